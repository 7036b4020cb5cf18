#pragma once

// Byte helpers and answer checks shared by the controller link's exchanges and transfers.

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/controller/VantoDevice.h"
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

inline VantoDevice::AnswerShape AckShape(uint8_t command) {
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

}  // namespace vanto_wire
