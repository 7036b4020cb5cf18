/*
 * Turns RDM packets into checksummed bytes and back, does the same for the specially coded
 * discovery reply, and carries messages over fixed-size USB reports. Outgoing messages pass
 * through Encode and then SplitReports; incoming reports go through Reassembler::Add, whose
 * finished message is meant for Decode. Only the Reassembler keeps state between calls, so one
 * instance must see the reports of a single link in order.
 */
#include "RdmPacket.h"

#include <algorithm>

namespace rdm {

namespace {

// Writes the six bytes with the highest first: 0x7FF0 and device 1 become 7F F0 00 00 00 01.
// GetUid reads the same order.
void PutUid(std::vector<uint8_t>& out, const Uid& uid)
{
    out.push_back(uint8_t(uid.manufacturer >> 8));
    out.push_back(uint8_t(uid.manufacturer));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(uid.device >> shift));
}

Uid GetUid(const uint8_t* p)
{
    return {uint16_t((p[0] << 8) | p[1]), (uint32_t(p[2]) << 24) | (uint32_t(p[3]) << 16) | (uint32_t(p[4]) << 8) | p[5]};
}

constexpr size_t kHeader = 24;  // start code up to the parameter data length

}  // namespace

std::vector<uint8_t> Encode(const Packet& packet)
{
    // The cap keeps header plus data at 24 + 231 = 255, the largest value the one-byte length
    // field can hold.
    const size_t length = std::min(packet.data.size(), kMaxData);
    std::vector<uint8_t> out;
    out.reserve(kHeader + length + 2);
    out.push_back(kStartCode);
    out.push_back(kSubStartCode);
    out.push_back(uint8_t(kHeader + length));
    PutUid(out, packet.destination);
    PutUid(out, packet.source);
    out.push_back(packet.transaction);
    out.push_back(packet.portOrResponse);
    out.push_back(packet.messageCount);
    out.push_back(uint8_t(packet.subDevice >> 8));
    out.push_back(uint8_t(packet.subDevice));
    out.push_back(packet.commandClass);
    out.push_back(uint8_t(packet.pid >> 8));
    out.push_back(uint8_t(packet.pid));
    out.push_back(uint8_t(length));
    out.insert(out.end(), packet.data.begin(), packet.data.begin() + long(length));
    // Summed before the two checksum bytes are appended, since the sum covers everything from the
    // start code to the last data byte.
    uint16_t sum = 0;
    for (uint8_t b : out)
        sum = uint16_t(sum + b);
    out.push_back(uint8_t(sum >> 8));
    out.push_back(uint8_t(sum));
    return out;
}

std::optional<Packet> Decode(const uint8_t* bytes, size_t length)
{
    if (bytes == nullptr || length < kHeader + 2 || bytes[0] != kStartCode || bytes[1] != kSubStartCode)
        return std::nullopt;
    const size_t messageLength = bytes[2];
    // The length field leaves out the checksum, hence the 2 added here. Bytes after the checksum
    // are tolerated and ignored.
    if (messageLength < kHeader || messageLength + 2 > length)
        return std::nullopt;
    const size_t dataLength = bytes[23];
    // Both length fields must agree, so the data copied below stays inside the range already
    // checked against the input.
    if (kHeader + dataLength != messageLength)
        return std::nullopt;
    uint16_t sum = 0;
    for (size_t i = 0; i < messageLength; ++i)
        sum = uint16_t(sum + bytes[i]);
    if (bytes[messageLength] != uint8_t(sum >> 8) || bytes[messageLength + 1] != uint8_t(sum))
        return std::nullopt;
    Packet p;
    p.destination = GetUid(bytes + 3);
    p.source = GetUid(bytes + 9);
    p.transaction = bytes[15];
    p.portOrResponse = bytes[16];
    p.messageCount = bytes[17];
    p.subDevice = uint16_t((bytes[18] << 8) | bytes[19]);
    p.commandClass = bytes[20];
    p.pid = uint16_t((bytes[21] << 8) | bytes[22]);
    p.data.assign(bytes + kHeader, bytes + kHeader + dataLength);
    return p;
}

// Each byte travels twice, once with the bits of 0xAA forced on and once with those of 0x55, and
// ANDing the pair restores it: 0x12 is sent as BA 57, and BA & 57 is 12. The checksum adds up the
// coded bytes, not the plain ones, and is coded the same way.
std::vector<uint8_t> EncodeDiscoveryReply(const Uid& uid)
{
    std::vector<uint8_t> raw;
    PutUid(raw, uid);
    std::vector<uint8_t> out(7, 0xFE);
    out.push_back(0xAA);
    uint16_t sum = 0;
    for (uint8_t b : raw) {
        out.push_back(b | 0xAA);
        out.push_back(b | 0x55);
        sum = uint16_t(sum + (b | 0xAA) + (b | 0x55));
    }
    const uint8_t hi = uint8_t(sum >> 8);
    const uint8_t lo = uint8_t(sum);
    out.push_back(hi | 0xAA);
    out.push_back(hi | 0x55);
    out.push_back(lo | 0xAA);
    out.push_back(lo | 0x55);
    return out;
}

std::optional<Uid> DecodeDiscoveryReply(const uint8_t* bytes, size_t length)
{
    size_t i = 0;
    // The preamble may arrive shortened or be missing altogether; only the separator after it is
    // required.
    while (i < length && i < 7 && bytes[i] == 0xFE)
        ++i;
    if (i >= length || bytes[i] != 0xAA)
        return std::nullopt;
    ++i;
    // Twelve coded UID bytes and four coded checksum bytes must follow. The subtraction cannot
    // wrap, because i was below length before the increment.
    if (length - i < 16)
        return std::nullopt;
    const uint8_t* e = bytes + i;
    uint8_t raw[6];
    uint16_t sum = 0;
    for (int k = 0; k < 6; ++k) {
        raw[k] = uint8_t(e[2 * k] & e[2 * k + 1]);
        sum = uint16_t(sum + e[2 * k] + e[2 * k + 1]);
    }
    const uint16_t sent = uint16_t(((e[12] & e[13]) << 8) | (e[14] & e[15]));
    if (sent != sum)
        return std::nullopt;
    return GetUid(raw);
}

std::vector<std::array<uint8_t, kReportSize>> SplitReports(const std::vector<uint8_t>& message)
{
    std::vector<std::array<uint8_t, kReportSize>> reports;
    const size_t length = std::min<size_t>(message.size(), 255);
    size_t done = 0;
    int index = 0;
    // The body runs at least once, so an empty message still yields one report. A message of 100
    // bytes gives fragments of 62 and 38 bytes, the rest of the second report staying zero.
    do {
        std::array<uint8_t, kReportSize> r{};
        r[0] = uint8_t(length);
        r[1] = uint8_t(index++);
        const size_t n = std::min(kFragmentSize, length - done);
        std::copy_n(message.begin() + long(done), n, r.begin() + 2);
        reports.push_back(r);
        done += n;
    } while (done < length);
    return reports;
}

std::optional<std::vector<uint8_t>> Reassembler::Add(const uint8_t* report, size_t length)
{
    if (report == nullptr || length < 2)
        return std::nullopt;
    // Fragment 0 starts a new message whatever was pending, so a sender that breaks off and begins
    // again is followed.
    if (report[1] == 0) {
        message_.clear();
        expected_ = report[0];
        next_ = 0;
    } else if (report[1] != next_ || report[0] != expected_) {
        // With next_ back at 0, every later fragment is refused until a fragment 0 arrives.
        message_.clear();
        next_ = 0;
        return std::nullopt;
    }
    // The last term trims the padding: for a 100-byte message the second report adds 38 bytes, not
    // 62. It cannot go below zero, as message_ never grows past expected_.
    const size_t n = std::min({kFragmentSize, length - 2, expected_ - message_.size()});
    message_.insert(message_.end(), report + 2, report + 2 + n);
    ++next_;
    if (message_.size() < expected_)
        return std::nullopt;
    std::vector<uint8_t> done;
    // The swap hands the bytes over and leaves message_ empty for the next message.
    done.swap(message_);
    next_ = 0;
    return done;
}

}  // namespace rdm
