#pragma once

#include <cstdint>
#include <string>

#include "output/links/ByteBuffer.h"

// The frame every controller link carries:
//   FB | address | u16 length L (whole frame) | command | payload (L - 6) | checksum
// The checksum makes all L bytes sum to 0 modulo 256. Answers carry command + 0x80.
namespace DeviceFrame {
constexpr uint8_t kStart = 0xFB;
constexpr int kHeaderBytes = 5;      // start, address, length, command
constexpr int kMinLength = 6;        // a frame without payload
constexpr int kMaxPayload = 1024;    // pipes cut longer payloads
constexpr uint8_t kAnswerBit = 0x80;
// The most one transfer to or from a controller carries: a controller announcing a larger
// upload is refused, and so is a larger file to download.
constexpr uint32_t kMaxTransferBytes = 64u << 20;
}  // namespace DeviceFrame

// Command bytes of the requests a controller link carries.
namespace device_command {
enum Command : uint8_t {
    kControl = 0x01,
    kControlWithAck = 0x02,
    kQuery = 0x03,
    kScanOnlineDevice = 0x04,
    kQueryTaskProgress = 0x05,
    kQueryOnlineDevice = 0x06,
    kAssignAddr = 0x07,  // also a transfer's start and end
    kSendBlock = 0x08,
    kSetState = 0x09,
    kUpload = 0x0A,
    kDecode = 0x0B,
    kQueryDeviceInfo = 0x0C,
    kKeyPress = 0x0D,
    kFirmwareStart = 0x10,
    kFirmwareData = 0x11,
    kFirmwareEnd = 0x12,
    kWritePortTrigger = 0x30,
};
}  // namespace device_command

// Builds a frame; the buffer starts at 1024 bytes and grows for longer payloads. An
// empty buffer (Length() 0) when it could not be built.
ByteBuffer BuildDeviceFrame(uint8_t address, uint8_t command, const uint8_t* payload, int length);

// The strict reader: the first 0xFB in data must start a whole frame whose length field
// is at least 6 and whose checksum holds. Appends the command byte and the payload to
// `out`; false when there is no such frame.
bool ParseDeviceFrame(const uint8_t* data, int n, ByteBuffer* out);

// The lenient reader: moves the read position past the first 0xFB, the address, the
// length and the command, onto the first payload byte; the checksum is not tested.
// False when no 0xFB comes, the header is cut short or the length field is below 6.
// The unread part is then cut to the payload that really arrived, at most L - 6 bytes
// and at most max_payload (when >= 0), and *length receives 6 + that payload count:
// the frame's length as far as it can be trusted.
bool SeekAnswerPayload(ByteBuffer& answer, uint16_t* length, int max_payload = -1);

// " %02X" for each of the first 16 bytes, two blanks, then each of those bytes as
// itself when it is a letter or a digit, else ".". Empty for null or n <= 0.
std::string HexDump(const uint8_t* bytes, int n);

// Two upper-case hexadecimal digits per byte, no separators.
std::string BytesToHex(const uint8_t* bytes, int n);
