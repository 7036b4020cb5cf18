/*
 * Offers a handle-based interface to an RDM controller on a USB HID device. A handle is created,
 * connected, used for sending and polling, and finally destroyed. Sending builds a packet and
 * writes it as reports; reading gathers reports into a message, decodes it and flattens it into a
 * fixed-size answer. Requests and answers are not paired here: the transaction number of a
 * response is not compared. A failed read or write marks the link lost, and both directions then
 * refuse to work until the next connect.
 */
#include "ZuRdm.h"

#include "RdmPacket.h"
#include "ZuHid.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The controller's own UID (a prototype manufacturer id).
constexpr rdm::Uid kControllerUid{0x7FF0, 0x00000001};

}  // namespace

// State behind one handle. A null device means not connected; lost means a device is held but its
// link failed. The transaction number wraps from 255 to 0 and carries on across reconnects.
struct ZuRdm {
    std::unique_ptr<ZuHidDevice> device;
    rdm::Reassembler incoming;
    uint8_t transaction = 0;
    bool lost = false;
};

// The caller owns the new handle and gives it back with ZuRdmDestory.
int ZuRdmCreate(ZuRdm** handle)
{
    if (handle == nullptr)
        return kZuRdmBadArgument;
    *handle = new ZuRdm;
    return kZuRdmOk;
}

int ZuRdmConnect(ZuRdm* handle, uint16_t vendorId, uint16_t productId)
{
    if (handle == nullptr)
        return kZuRdmBadHandle;
    if (vendorId == 0 || productId == 0)
        return kZuRdmNoDevice;
    handle->device = ZuHidGetBackend().Open(vendorId, productId);
    handle->lost = false;
    // A fresh reassembler drops any half-received message of the previous link, which must not be
    // continued with reports from the new one.
    handle->incoming = rdm::Reassembler();
    return handle->device ? kZuRdmOk : kZuRdmNoDevice;
}

int ZuRdmSendMsg(ZuRdm* handle, uint8_t startCode, uint32_t deviceId, uint16_t manufacturerId, uint16_t subDevice,
                 uint8_t commandClass, uint16_t parameterId, uint8_t length, const uint8_t* data, int capacity)
{
    if (handle == nullptr)
        return kZuRdmBadHandle;
    // A null data pointer is accepted only with length 0, which is how ZuRdmSend calls in.
    if (startCode != rdm::kStartCode || (length > 0 && data == nullptr) || length > capacity)
        return kZuRdmBadArgument;
    if (!handle->device)
        return kZuRdmNotLinked;
    if (handle->lost)
        return kZuRdmLinkLost;
    rdm::Packet packet;
    packet.destination = {manufacturerId, deviceId};
    packet.source = kControllerUid;
    packet.transaction = handle->transaction++;
    packet.portOrResponse = 1;
    packet.subDevice = subDevice;
    packet.commandClass = commandClass;
    packet.pid = parameterId;
    packet.data.assign(data, data + length);
    for (const auto& report : rdm::SplitReports(rdm::Encode(packet))) {
        uint8_t out[rdm::kReportSize + 1] = {0};  // report id 0 first
        std::memcpy(out + 1, report.data(), report.size());
        // A failure part way leaves the earlier reports of this message already written; nothing
        // is sent again.
        if (handle->device->Write(out, sizeof out) < 0) {
            handle->lost = true;
            return kZuRdmLinkLost;
        }
    }
    return kZuRdmOk;
}

int ZuRdmSend(ZuRdm* handle, uint8_t startCode, uint32_t deviceId, uint16_t manufacturerId, uint16_t subDevice,
              uint8_t commandClass, uint16_t parameterId)
{
    return ZuRdmSendMsg(handle, startCode, deviceId, manufacturerId, subDevice, commandClass, parameterId, 0, nullptr,
                        0);
}

namespace {

// The answer packet of one response; false for a message that is not one.
bool ToAnswer(const rdm::Packet& p, uint8_t* out)
{
    // Clears the whole answer first, so out needs room for kZuRdmPacketSize bytes, and fields not
    // set below read as zero. This happens even when the result is false.
    std::memset(out, 0, kZuRdmPacketSize);
    // The interface's own discovery report is answered with the UID of the sender, high byte
    // first, in bytes 2 to 7.
    if (p.commandClass == rdm::kDiscoveryResponse && p.pid == rdm::kInterfaceDiscovery) {
        out[0] = uint8_t(p.pid >> 8);
        out[1] = uint8_t(p.pid);
        out[2] = uint8_t(p.source.manufacturer >> 8);
        out[3] = uint8_t(p.source.manufacturer);
        for (int k = 0; k < 4; ++k)
            out[4 + k] = uint8_t(p.source.device >> (24 - 8 * k));
        return true;
    }
    const size_t carried = std::min<size_t>(p.data.size(), kZuRdmMaxCarried);
    const bool ack = p.portOrResponse == rdm::kAck;
    if (p.commandClass == rdm::kSetResponse) {
        out[2] = ack ? 0xFF : 0x00;
        out[3] = p.portOrResponse;
    } else if (p.commandClass == rdm::kGetResponse) {
        // Byte 2 gives the full data size and byte 3 how much of it is copied, so a caller can
        // tell when the data was cut to kZuRdmMaxCarried.
        out[2] = uint8_t(p.data.size());
        out[3] = uint8_t(carried);
        out[4] = p.portOrResponse;
        if (!ack) {
            out[5] = 0;
            return true;  // parameter id 0: nothing to show
        }
    } else {
        return false;
    }
    // Reached by set responses of any type and by acknowledged get responses; both place their
    // data from byte 6 on.
    out[0] = uint8_t(p.pid >> 8);
    out[1] = uint8_t(p.pid);
    out[5] = uint8_t(carried);
    std::copy_n(p.data.begin(), carried, out + 6);
    return true;
}

}  // namespace

// Polls without waiting: gives kZuRdmPacketSize when an answer was written to buffer, 0 when no
// more reports wait. A message that is still incomplete stays in the handle, and a later call goes
// on with it.
int ZuRdmRead(ZuRdm* handle, uint8_t* buffer)
{
    if (handle == nullptr || buffer == nullptr)
        return kZuRdmBadHandle;
    if (!handle->device)
        return kZuRdmNotLinked;
    if (handle->lost)
        return kZuRdmLinkLost;
    for (;;) {
        uint8_t report[rdm::kReportSize + 1] = {0};
        const int n = handle->device->ReadTimeout(report, sizeof report, 0);
        if (n < 0) {
            handle->lost = true;
            return kZuRdmLinkLost;
        }
        if (n == 0)
            return 0;
        const auto message = handle->incoming.Add(report, size_t(n));
        if (!message)
            continue;
        const auto packet = rdm::Decode(message->data(), message->size());
        // Damaged messages, those addressed to another UID and those that are not responses are
        // skipped, and the loop moves on to the next report.
        if (packet && packet->destination == kControllerUid && ToAnswer(*packet, buffer))
            return kZuRdmPacketSize;
    }
}

int ZuRdmDisconnect(ZuRdm* handle)
{
    if (handle == nullptr)
        return kZuRdmBadHandle;
    // Only the device is released; the handle stays valid and can be connected again.
    handle->device.reset();
    return kZuRdmOk;
}

int ZuRdmDestory(ZuRdm* handle)
{
    if (handle == nullptr)
        return kZuRdmBadHandle;
    // Releases a device that is still connected as well, so no disconnect is needed before. The
    // handle must not be used afterwards.
    delete handle;
    return kZuRdmOk;
}
