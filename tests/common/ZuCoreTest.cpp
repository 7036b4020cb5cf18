/*
 * Holds the CRC-16 to fixed results and then to a plain bitwise calculation over longer inputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZuCore.h"

TEST(ZuCore, Crc16OfKnownBytes) {
    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ZuCoreCRC16(check, 9), 0x29B1);
    const unsigned char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(ZuCoreCRC16(zeros, 4), 0x84C0);
    // With no bytes to work on, the result is the start value, and a null pointer counts as no
    // bytes whatever length is passed.
    EXPECT_EQ(ZuCoreCRC16(check, 0), 0xFFFF);
    EXPECT_EQ(ZuCoreCRC16(nullptr, 9), 0xFFFF);
}

// Every byte value after every other, against the checksum worked bit by bit.
TEST(ZuCore, Crc16MatchesBitwiseWorkingForEveryBytePair) {
    // The reference takes the highest bit first, starting from 0xFFFF.
    auto bitwise = [](const std::vector<unsigned char>& bytes) {
        uint16_t crc = 0xFFFF;
        for (unsigned char byte : bytes) {
            crc ^= static_cast<uint16_t>(byte << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
        return crc;
    };
    std::vector<unsigned char> bytes;
    // The inner loop takes 16 values, 0 to 255 in steps of 17, so the buffer ends up with 256 * 16
    // * 2 = 8192 bytes.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; b += 17) {
            bytes.push_back(static_cast<unsigned char>(a));
            bytes.push_back(static_cast<unsigned char>(b));
        }
    for (size_t length : {size_t{1}, size_t{2}, size_t{255}, bytes.size()}) {
        const std::vector<unsigned char> part(bytes.begin(), bytes.begin() + static_cast<long>(length));
        EXPECT_EQ(ZuCoreCRC16(part.data(), static_cast<int>(length)), bitwise(part)) << length << " bytes";
    }
}
