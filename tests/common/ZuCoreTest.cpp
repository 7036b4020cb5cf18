#include <gtest/gtest.h>

#include "ZuCore.h"

TEST(ZuCore, Crc16OfKnownBytes) {
    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(ZuCoreCRC16(check, 9), 0x29B1);
    const unsigned char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(ZuCoreCRC16(zeros, 4), 0x84C0);
    EXPECT_EQ(ZuCoreCRC16(check, 0), 0xFFFF);
    EXPECT_EQ(ZuCoreCRC16(nullptr, 9), 0xFFFF);
}
