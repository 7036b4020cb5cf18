#include "ZuCore.h"

#include <array>
#include <cstddef>

namespace {

// The remainder of each byte value shifted through the polynomial 0x1021.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (int n = 0; n < 256; ++n) {
        uint16_t crc = static_cast<uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[static_cast<std::size_t>(n)] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint16_t ZuCoreCRC16(const unsigned char* data, int length) {
    uint16_t crc = 0xFFFF;
    if (data == nullptr) return crc;
    for (int i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[static_cast<uint8_t>((crc >> 8) ^ data[i])]);
    return crc;
}
