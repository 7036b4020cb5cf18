#include "ZuCore.h"

#include <array>
#include <cstddef>

namespace {

// Tables[k][n]: the remainder of byte value n followed by k zero bytes, shifted through
// the polynomial 0x1021; table 0 is the plain byte table.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrcTables() {
    std::array<std::array<uint16_t, 256>, 8> tables{};
    for (int n = 0; n < 256; ++n) {
        uint16_t crc = static_cast<uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        tables[0][static_cast<std::size_t>(n)] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t n = 0; n < 256; ++n) {
            const uint16_t before = tables[k - 1][n];
            tables[k][n] = static_cast<uint16_t>((before << 8) ^ tables[0][before >> 8]);
        }
    return tables;
}

constexpr auto kCrcTables = MakeCrcTables();

}  // namespace

uint16_t ZuCoreCRC16(const unsigned char* data, int length) {
    uint16_t crc = 0xFFFF;
    if (data == nullptr) return crc;
    const auto& t = kCrcTables;
    int i = 0;
    // Eight bytes at a time: the running remainder meets the first two of them.
    for (; i + 8 <= length; i += 8) {
        const unsigned char* b = data + i;
        crc = static_cast<uint16_t>(t[7][static_cast<uint8_t>((crc >> 8) ^ b[0])] ^
                                    t[6][static_cast<uint8_t>(crc ^ b[1])] ^ t[5][b[2]] ^ t[4][b[3]] ^
                                    t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][static_cast<uint8_t>((crc >> 8) ^ data[i])]);
    return crc;
}
