#include "ZuCore.h"

uint16_t ZuCoreCRC16(const unsigned char* data, int length) {
    uint16_t crc = 0xFFFF;
    if (data == nullptr) return crc;
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}
