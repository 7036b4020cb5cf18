#pragma once

// Byte helpers and answer checks shared by the controller link's exchanges and transfers.

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/controller/VantoLink.h"
#include "output/controller/VantoRequest.h"
#include "output/links/DeviceFrame.h"

namespace vanto_wire {

inline void Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The four bytes of a u32 as repeated at `offset` of an answer's payload.
inline std::vector<std::pair<int, uint8_t>> Echoed(int offset, uint32_t value) {
    std::vector<std::pair<int, uint8_t>> echoes;
    for (int i = 0; i < 4; ++i) echoes.emplace_back(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return echoes;
}

inline vanto::AnswerShape AckShape(uint8_t command) {
    return {.command = static_cast<uint8_t>(command | DeviceFrame::kAnswerBit), .length = DeviceFrame::kMinLength + 1};
}

// A strict answer that is missing, cut short, of another command or not a 1: logged with
// what came, and 1.
inline int RefusedAnswer(uint8_t request, const ByteBuffer& answer) {
    DmxLog(kLogError, "VantoMng", "answer 0x%02X refused:%s", request | DeviceFrame::kAnswerBit,
           answer.Unread() > 0 ? HexDump(answer.Data(), answer.Unread()).c_str() : " nothing came");
    return zu::kFail;
}

// The strict reader over the unread bytes: command byte and payload into `out`.
inline bool ReadStrict(const ByteBuffer& answer, ByteBuffer* out) {
    return ParseDeviceFrame(answer.Data(), answer.Unread(), out);
}

inline uint32_t BlockCount(uint32_t size, uint32_t block) { return size / block + (size % block != 0 ? 1 : 0); }

inline int Percent(uint32_t i, uint32_t blocks) {
    return static_cast<int>(static_cast<uint64_t>(i) * 100u / blocks);
}

// Milliseconds until `until`, rounded up (negative once past).
inline int MsLeft(std::chrono::steady_clock::time_point until) {
    return static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
}

constexpr uint8_t kEchoAnswer = LinkStep::kEchoProbe | DeviceFrame::kAnswerBit;
// The kind the echo asks to upload: the project file, which every controller holds a kind for.
constexpr uint8_t kEchoKind = 0x80;

// The offset an answer of the echo's kind repeats; false for any other frame.
inline bool EchoOffset(const std::vector<uint8_t>& f, uint32_t* at) {
    constexpr size_t p = DeviceFrame::kHeaderBytes;
    if (f[4] != kEchoAnswer || f.size() < p + 8 || f[p] != kEchoKind) return false;
    *at = static_cast<uint32_t>(f[p + 3]) | (static_cast<uint32_t>(f[p + 4]) << 8) |
          (static_cast<uint32_t>(f[p + 5]) << 16) | (static_cast<uint32_t>(f[p + 6]) << 24);
    return true;
}

// An answer to an echo of the link's own: no bytes, at an offset where no file reaches. (An
// upload header's answer carries bytes, whatever its skipped length and offset hold.)
inline bool OwnEcho(const std::vector<uint8_t>& f, uint32_t* at) {
    constexpr size_t p = DeviceFrame::kHeaderBytes;
    return EchoOffset(f, at) && f.size() == DeviceFrame::kMinLength + 11 && f[p + 1] == 0 && f[p + 2] == 0 &&
           (*at & 0xF0000000u) == VantoLink::kEchoProbeOffset;
}

}  // namespace vanto_wire
