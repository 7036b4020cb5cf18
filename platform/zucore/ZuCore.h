#pragma once

#include <cstdint>

// 16-bit checksum of a show image: CRC-16 with polynomial 0x1021, initial value 0xFFFF,
// no reflection and no final XOR. Null data or a length <= 0 gives the initial value.
uint16_t ZuCoreCRC16(const unsigned char* data, int length);
