/*
 * Builds controller frames, reads them back strictly or leniently, and turns bytes into
 * hexadecimal text. Building writes the header with a zero length, adds the payload, patches the
 * length in and closes with the checksum, which must come last because it covers the patched
 * length too. The strict reader copies command and payload out; the lenient one moves the answer's
 * own cursor and trims its end.
 */
#include "output/links/DeviceFrame.h"

#include <algorithm>

ByteBuffer BuildDeviceFrame(uint8_t address, uint8_t command, const uint8_t* payload, int length) {
    if (payload == nullptr || length < 0) length = 0;
    ByteBuffer frame(std::max(1024, length + DeviceFrame::kMinLength));
    const int total = length + DeviceFrame::kMinLength;
    // The chain stops at the first failure. Length() + 1 counts the checksum still to come: a
    // 3-byte payload has 8 bytes stored here and gets length 9.
    bool ok = total <= 0xFFFF && frame.AppendU8(DeviceFrame::kStart) && frame.AppendU8(address) &&
              frame.AppendU16(0) && frame.AppendU8(command) && frame.Append(payload, length) &&
              frame.PutU16(2, static_cast<uint16_t>(frame.Length() + 1));
    if (ok) {
        uint8_t sum = 0;
        for (int i = 0; i < frame.Length(); ++i) sum = static_cast<uint8_t>(sum + frame.Bytes()[i]);
        // FB 01 06 00 04 sums to 0x06 modulo 256, so the checksum is 0xFA. A sum of 0 gives 0x100,
        // which the cast turns into 0.
        ok = frame.AppendU8(static_cast<uint8_t>(0x100 - sum));
    }
    if (!ok) frame.Clear();
    return frame;
}

bool ParseDeviceFrame(const uint8_t* data, int n, ByteBuffer* out) {
    if (data == nullptr || n <= 0 || out == nullptr) return false;
    int start = 0;
    while (start < n && data[start] != DeviceFrame::kStart) ++start;
    if (start == n) return false;
    const int left = n - start;  // bytes from the 0xFB on
    if (left < 4) return false;  // no length field
    const int length = data[start + 2] | (data[start + 3] << 8);
    // The claimed length must have arrived in full; bytes behind the frame are allowed and
    // ignored.
    if (length < DeviceFrame::kMinLength || length - 4 > left - 4) return false;
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[start + i]);
    if (sum != 0) return false;
    // Skips start, address and length, and leaves the checksum off: length 9 appends 4 bytes, the
    // command and 3 of payload.
    return out->Append(data + start + 4, length - 5);
}

bool SeekAnswerPayload(ByteBuffer& answer, uint16_t* length, int max_payload) {
    for (;;) {
        if (answer.Unread() < 1) return false;
        if (answer.ReadU8() == DeviceFrame::kStart) break;
    }
    if (answer.Unread() < 4) return false;  // address, length and command must be there
    answer.Skip(1);
    const int claimed = answer.ReadU16();
    answer.Skip(1);
    if (claimed < DeviceFrame::kMinLength) return false;
    // A claimed length of 20 means 14 payload bytes; if 10 are left, the payload is 10. In a whole
    // frame this also leaves the checksum out.
    int payload = std::min(claimed - DeviceFrame::kMinLength, answer.Unread());
    if (max_payload >= 0) payload = std::min(payload, max_payload);
    answer.KeepUnread(payload);
    if (length != nullptr) *length = static_cast<uint16_t>(DeviceFrame::kMinLength + payload);
    return true;
}

namespace {
// Fixed ASCII ranges, so the text does not change with the locale as std::isalnum could.
bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

std::string HexDump(const uint8_t* bytes, int n) {
    if (bytes == nullptr || n <= 0) return {};
    const int shown = std::min(n, 16);
    std::string text;
    for (int i = 0; i < shown; ++i) {
        text += ' ';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    text += "  ";
    // Bytes 41 00 give " 41 00  A." in total.
    for (int i = 0; i < shown; ++i) text += IsAlnum(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    return text;
}

std::string BytesToHex(const uint8_t* bytes, int n) {
    std::string text;
    if (bytes == nullptr || n <= 0) return text;
    text.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}
