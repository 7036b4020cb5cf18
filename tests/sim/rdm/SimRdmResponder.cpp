/*
 * Acts as one RDM fixture: it decodes the bytes on the line, drops what is not addressed to it,
 * and answers from its own fields. Discovery is handled first and returns on its own; GET and SET
 * build an answer that is encoded at the end. Un-muting, muting and accepted SETs change the state
 * that later requests see. There is no locking here: the interface calls Receive with its own
 * mutex held.
 */
#include "SimRdmResponder.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Reads six bytes, high byte first, so that UIDs compare as numbers: 7A 70 00 00 00 11 gives
// 0x7A7000000011.
uint64_t Uid48(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The list sent for a supported-parameters GET. Keep it in step with the GET cases in Receive.
const uint16_t kSupported[] = {rdm::kSupportedParameters, rdm::kDeviceInfo, rdm::kManufacturerLabel,
                               rdm::kDeviceLabel, rdm::kDmxStartAddress, rdm::kIdentifyDevice};

}  // namespace

SimRdmResponder::SimRdmResponder(rdm::Uid id) : uid(id) {}

rdm::Packet SimRdmResponder::Reply(const rdm::Packet& request, uint8_t type, std::vector<uint8_t> data) const
{
    rdm::Packet r;
    r.destination = request.source;
    r.source = uid;
    r.transaction = request.transaction;
    r.portOrResponse = type;
    r.subDevice = request.subDevice;
    // In RDM a response class is the request class plus one: GET is 0x20 and its response 0x21.
    // The transaction number is echoed so that the host can pair the two.
    r.commandClass = uint8_t(request.commandClass + 1);
    r.pid = request.pid;
    r.data = std::move(data);
    return r;
}

rdm::Packet SimRdmResponder::Nack(const rdm::Packet& request, uint16_t reason) const
{
    std::vector<uint8_t> data;
    Put16(data, reason);
    return Reply(request, rdm::kNackReason, data);
}

std::optional<std::vector<uint8_t>> SimRdmResponder::Receive(const std::vector<uint8_t>& bytes)
{
    const auto request = rdm::Decode(bytes.data(), bytes.size());
    if (!request)
        return std::nullopt;
    const rdm::Packet& q = *request;
    const bool forMe = q.destination == uid;
    // Broadcasts go to everyone or to one manufacturer. A fixture 7A70:00000011 accepts
    // FFFF:FFFFFFFF and 7A70:FFFFFFFF, but not 0483:FFFFFFFF.
    const bool broadcast = q.destination.device == 0xFFFFFFFF &&
                           (q.destination.manufacturer == 0xFFFF || q.destination.manufacturer == uid.manufacturer);
    if (!forMe && !broadcast)
        return std::nullopt;

    if (q.commandClass == rdm::kDiscovery) {
        switch (q.pid) {
        case rdm::kDiscUniqueBranch: {
            // A muted fixture stays out of the search, which lets the others be heard.
            if (muted || q.data.size() != 12)
                return std::nullopt;
            const uint64_t lower = Uid48(q.data.data());
            const uint64_t upper = Uid48(q.data.data() + 6);
            // Both bounds belong to the range, so a branch whose bounds are equal still finds its
            // one UID.
            if (uid.Value() < lower || uid.Value() > upper)
                return std::nullopt;
            // Discovery replies have their own encoding and are sent although the request was a
            // broadcast, unlike the other answers.
            return rdm::EncodeDiscoveryReply(uid);
        }
        case rdm::kDiscMute:
        case rdm::kDiscUnMute: {
            // Set before the address check, so a broadcast un-mute takes effect on every fixture
            // without a reply.
            muted = q.pid == rdm::kDiscMute;
            if (!forMe)
                return std::nullopt;
            return rdm::Encode(Reply(q, rdm::kAck, {0x00, 0x00}));  // control field
        }
        default:
            return std::nullopt;
        }
    }

    rdm::Packet answer;
    if (q.commandClass == rdm::kGet) {
        std::vector<uint8_t> d;
        switch (q.pid) {
        case rdm::kDeviceInfo:
            // The fields are packed in a fixed order and add up to 19 bytes; adding, dropping or
            // moving one shifts what the host reads after it.
            Put16(d, 0x0100);  // protocol 1.0
            Put16(d, modelId);
            Put16(d, category);
            // The 32-bit version goes out high half first: 0x01020304 is sent as 0x0102, then
            // 0x0304.
            Put16(d, uint16_t(softwareVersion >> 16));
            Put16(d, uint16_t(softwareVersion));
            Put16(d, footprint);
            d.push_back(personality);
            d.push_back(personalityCount);
            Put16(d, startAddress);
            Put16(d, 0);  // sub-devices
            d.push_back(sensorCount);
            answer = Reply(q, rdm::kAck, d);
            break;
        case rdm::kManufacturerLabel:
            answer = Reply(q, rdm::kAck, std::vector<uint8_t>(manufacturerLabel.begin(), manufacturerLabel.end()));
            break;
        case rdm::kDeviceLabel:
            answer = Reply(q, rdm::kAck, std::vector<uint8_t>(deviceLabel.begin(), deviceLabel.end()));
            break;
        case rdm::kSupportedParameters:
            for (uint16_t pid : kSupported)
                Put16(d, pid);
            answer = Reply(q, rdm::kAck, d);
            break;
        case rdm::kDmxStartAddress:
            Put16(d, startAddress);
            answer = Reply(q, rdm::kAck, d);
            break;
        case rdm::kIdentifyDevice:
            answer = Reply(q, rdm::kAck, {uint8_t(identify ? 1 : 0)});
            break;
        default:
            answer = Nack(q, rdm::kUnknownPid);
        }
    } else if (q.commandClass == rdm::kSet && writeProtected) {
        // Tested before the parameter is looked at, so with write protection on every SET gets
        // this reason and changes nothing.
        answer = Nack(q, rdm::kWriteProtect);
    } else if (q.commandClass == rdm::kSet) {
        switch (q.pid) {
        case rdm::kDmxStartAddress: {
            if (q.data.size() != 2) {
                answer = Nack(q, rdm::kFormatError);
                break;
            }
            // High byte first: 01 00 is address 256. 02 00 is 512, the last one accepted, and 02
            // 01 is 513 and out of range.
            const uint16_t address = uint16_t((q.data[0] << 8) | q.data[1]);
            if (address < 1 || address > 512) {
                answer = Nack(q, rdm::kDataOutOfRange);
                break;
            }
            startAddress = address;
            answer = Reply(q, rdm::kAck, {});
            break;
        }
        case rdm::kIdentifyDevice:
            // Needs exactly one byte, 0 or 1. Both a wrong length and a larger value are answered
            // as a format error.
            if (q.data.size() != 1 || q.data[0] > 1) {
                answer = Nack(q, rdm::kFormatError);
                break;
            }
            identify = q.data[0] == 1;
            // Counts each accepted SET, even one that repeats the current state; refused ones do
            // not count.
            ++identifyChanges;
            answer = Reply(q, rdm::kAck, {});
            break;
        default:
            // Parameters that can only be read, such as the labels, end up here along with unknown
            // ones.
            answer = Nack(q, rdm::kUnsupportedClass);
        }
    } else {
        answer = Nack(q, rdm::kUnsupportedClass);
    }
    if (!forMe)
        return std::nullopt;  // a broadcast is carried out but never answered
    return rdm::Encode(answer);
}
