#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// RDM (ANSI E1.20) messages on the wire, and the way they travel over the 64-byte reports
// of the USB RDM interface.

namespace rdm {

constexpr uint8_t kStartCode = 0xCC;
constexpr uint8_t kSubStartCode = 0x01;

enum CommandClass : uint8_t {
    kDiscovery = 0x10,
    kDiscoveryResponse = 0x11,
    kGet = 0x20,
    kGetResponse = 0x21,
    kSet = 0x30,
    kSetResponse = 0x31,
};

enum ResponseType : uint8_t { kAck = 0x00, kAckTimer = 0x01, kNackReason = 0x02, kAckOverflow = 0x03 };

enum Pid : uint16_t {
    kDiscUniqueBranch = 0x0001,
    kDiscMute = 0x0002,
    kDiscUnMute = 0x0003,
    kSupportedParameters = 0x0050,
    kDeviceInfo = 0x0060,
    kManufacturerLabel = 0x0081,
    kDeviceLabel = 0x0082,
    kDmxStartAddress = 0x00F0,
    kIdentifyDevice = 0x1000,
    // The interface's own discovery request and report.
    kInterfaceDiscovery = 0x8000,
};

enum NackReason : uint16_t { kUnknownPid = 0x0000, kFormatError = 0x0001, kUnsupportedClass = 0x0005,
                             kDataOutOfRange = 0x0006, kWriteProtect = 0x0008 };

// A 48-bit unique id: manufacturer (16 bits) then device (32 bits).
struct Uid {
    uint16_t manufacturer = 0;
    uint32_t device = 0;
    uint64_t Value() const { return (uint64_t(manufacturer) << 32) | device; }
    static Uid FromValue(uint64_t v) { return {uint16_t(v >> 32), uint32_t(v)}; }
    bool IsBroadcast() const { return device == 0xFFFFFFFF; }
    bool operator==(const Uid&) const = default;
};
constexpr Uid kBroadcast{0xFFFF, 0xFFFFFFFF};

struct Packet {
    Uid destination;
    Uid source;
    uint8_t transaction = 0;
    uint8_t portOrResponse = 0;  // port id in a request, response type in a response
    uint8_t messageCount = 0;
    uint16_t subDevice = 0;
    uint8_t commandClass = 0;
    uint16_t pid = 0;
    std::vector<uint8_t> data;  // at most 231 bytes
};

constexpr size_t kMaxData = 231;

// The message with its checksum; data beyond 231 bytes is cut.
std::vector<uint8_t> Encode(const Packet& packet);
// Nothing for a message that is short, inconsistent or has a wrong checksum.
std::optional<Packet> Decode(const uint8_t* bytes, size_t length);

// The 24-byte answer to DISC_UNIQUE_BRANCH: preamble, separator, the encoded UID and its
// encoded checksum.
std::vector<uint8_t> EncodeDiscoveryReply(const Uid& uid);
// Nothing when the reply is damaged (as when two devices answered at once).
std::optional<Uid> DecodeDiscoveryReply(const uint8_t* bytes, size_t length);

// Reports of the USB link: byte 0 the message length, byte 1 the fragment number, then up
// to 62 bytes of the message.
constexpr size_t kReportSize = 64;
constexpr size_t kFragmentSize = kReportSize - 2;
std::vector<std::array<uint8_t, kReportSize>> SplitReports(const std::vector<uint8_t>& message);

// Puts messages together from their reports, in order. A report out of order starts over.
class Reassembler {
public:
    // The finished message when this report completes one.
    std::optional<std::vector<uint8_t>> Add(const uint8_t* report, size_t length);

private:
    std::vector<uint8_t> message_;
    size_t expected_ = 0;
    int next_ = 0;
};

}  // namespace rdm
