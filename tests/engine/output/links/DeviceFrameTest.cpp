#include <gtest/gtest.h>

#include <climits>

#include "ByteText.h"
#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"

namespace {

std::string Unread(const ByteBuffer& b) { return Hex(b.Data(), static_cast<size_t>(b.Unread())); }

ByteBuffer Holding(const std::vector<uint8_t>& bytes, int capacity = 64) {
    ByteBuffer b(capacity);
    b.Append(bytes.data(), static_cast<int>(bytes.size()));
    return b;
}

}  // namespace

TEST(ByteBuffer, ReadsLittleEndianAndNeverPastTheEnd) {
    ByteBuffer b = Holding(Bytes("01 02 03 04 05 06 07"));
    EXPECT_EQ(b.ReadU16(), 0x0201);
    EXPECT_EQ(b.ReadU32(), 0x06050403u);
    EXPECT_EQ(b.ReadU16(), 0);  // one byte left: nothing read
    EXPECT_EQ(b.Unread(), 1);
    EXPECT_EQ(b.ReadU32(), 0u);
    EXPECT_FALSE(b.Skip(2));
    EXPECT_EQ(b.ReadU8(), 0x07);
    EXPECT_EQ(b.ReadU8(), 0);
    EXPECT_EQ(b.Unread(), 0);
}

TEST(ByteBuffer, AppendReclaimsReadBytesBeforeGrowing) {
    std::vector<uint8_t> first(16), second(10, 0xEE);
    for (int i = 0; i < 16; ++i) first[i] = static_cast<uint8_t>(i);
    ByteBuffer b = Holding(first, 16);
    ASSERT_TRUE(b.Skip(12));
    ASSERT_TRUE(b.Append(second.data(), 10));
    EXPECT_EQ(b.Capacity(), 16);
    EXPECT_EQ(Unread(b), "0C 0D 0E 0F EE EE EE EE EE EE EE EE EE EE");

    ASSERT_TRUE(b.Append(second.data(), 10));  // 24 bytes: doubles once
    EXPECT_EQ(b.Capacity(), 32);
    EXPECT_EQ(b.Unread(), 24);
    EXPECT_EQ(b.ReadU32(), 0x0F0E0D0Cu);
}

TEST(ByteBuffer, AppendThatCannotBeHeldIsRefusedAndLosesNothing) {
    ByteBuffer b = Holding(Bytes("AA BB CC"), 16);
    const uint8_t byte = 0x11;
    EXPECT_FALSE(b.Append(&byte, INT_MAX));  // more than the buffer can ever hold
    EXPECT_FALSE(b.Append(&byte, -1));
    EXPECT_EQ(b.Capacity(), 16);
    EXPECT_EQ(Unread(b), "AA BB CC");
    EXPECT_TRUE(b.Append(nullptr, 5));  // nothing to add
    EXPECT_EQ(b.Unread(), 3);
}

// Room made up front takes the appends that follow without moving the stored bytes again;
// space handed out is filled in place; what cannot be had is refused with nothing lost.
TEST(ByteBuffer, ReservedRoomAndSpaceFilledInPlace) {
    ByteBuffer b = Holding(Bytes("01 02 03 04"), 4);
    ASSERT_TRUE(b.Skip(1));
    ASSERT_TRUE(b.Reserve(100));
    EXPECT_GE(b.Capacity() - b.Length(), 100);
    EXPECT_EQ(Unread(b), "02 03 04");
    const uint8_t* storage = b.Bytes();
    uint8_t* space = b.AppendSpace(3);
    ASSERT_NE(space, nullptr);
    space[0] = 0xA1, space[1] = 0xA2, space[2] = 0xA3;
    const std::vector<uint8_t> more(90, 0xEE);
    ASSERT_TRUE(b.Append(more.data(), 90));
    EXPECT_EQ(b.Bytes(), storage);  // nothing grew
    EXPECT_EQ(Hex(b.Data(), 6), "02 03 04 A1 A2 A3");
    EXPECT_EQ(b.Unread(), 96);

    ByteBuffer small = Holding(Bytes("AA BB"), 8);
    EXPECT_FALSE(small.Reserve(INT_MAX));
    EXPECT_FALSE(small.Reserve(-1));
    EXPECT_EQ(small.AppendSpace(INT_MAX), nullptr);
    EXPECT_EQ(small.AppendSpace(-1), nullptr);
    EXPECT_EQ(small.Capacity(), 8);
    EXPECT_EQ(Unread(small), "AA BB");

    // Storage of many megabytes (held on other terms) keeps its bytes as it grows and moves.
    ByteBuffer large = Holding(Bytes("5A 55 53"), 16);
    for (const int room : {9 << 20, 40 << 20}) {
        ASSERT_TRUE(large.Reserve(room));
        uint8_t* tail = large.AppendSpace(room);
        ASSERT_NE(tail, nullptr);
        tail[room - 1] = 0x77;
    }
    ByteBuffer moved = std::move(large);
    EXPECT_EQ(Hex(moved.Data(), 3), "5A 55 53");
    EXPECT_EQ(moved.Unread(), 3 + (9 << 20) + (40 << 20));
    EXPECT_EQ(moved.Data()[3 + (9 << 20) - 1], 0x77);
}

TEST(DeviceFrame, BuildsFramesByteForByte) {
    struct Case {
        uint8_t address, command;
        std::string payload, frame;
    } cases[] = {
        {0xFF, 0x0C, "", "FB FF 06 00 0C F4"},  // the discovery request
        {0xFF, 0x8C, "", "FB FF 06 00 8C 74"},
        {0x05, 0x0B, "02 FF FF", "FB 05 09 00 0B 02 FF FF EC"},
        {0x01, 0x0D, "01", "FB 01 07 00 0D 01 EF"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> payload = Bytes(c.payload);
        ByteBuffer f = BuildDeviceFrame(c.address, c.command, payload.data(), static_cast<int>(payload.size()));
        EXPECT_EQ(Hex(f.Bytes(), static_cast<size_t>(f.Length())), c.frame);
    }

    // A control frame: start address and 512 values, 520 bytes that sum to 0.
    std::vector<uint8_t> control(514, 0x7F);
    ByteBuffer f = BuildDeviceFrame(0xFF, 0x01, control.data(), 514);
    ASSERT_EQ(f.Length(), 520);
    EXPECT_EQ(Hex(f.Bytes(), 5), "FB FF 08 02 01");
    unsigned sum = 0;
    for (int i = 0; i < f.Length(); ++i) sum += f.Bytes()[i];
    EXPECT_EQ(sum % 256, 0u);
}

TEST(DeviceFrame, StrictReaderTakesOnlyWholeCheckedFrames) {
    struct Case {
        std::vector<uint8_t> input;
        bool ok;
        std::string out;
    } cases[] = {
        {Bytes("00 00 FB FF 06 00 8C 74"), true, "8C"},
        {Framed("FB 05 0C 00 8C 05 02 01 12 34 56"), true, "8C 05 02 01 12 34 56"},
        {Bytes("FB FF 06 00 8C 74 00 00 FB"), true, "8C"},  // what follows the frame is left
        // damaged
        {Bytes("00 00 FB FF 06 00 8C 75"), false, ""},       // checksum
        {Bytes("FB FF 08 00 8C 72"), false, ""},             // claims more bytes than came
        {Framed("FB FF 0D 00 8C 05 02 01 12 34"), false, ""},  // cut before its checksum
        {Bytes("FB FF 05 00 8C 75"), false, ""},             // length below 6
        {Bytes("FB FF 00 00 8C 7A"), false, ""},
        {Bytes("FB FF 06"), false, ""},                      // length field cut
        {Bytes("FB"), false, ""},
        {Bytes("00 01 02 03 04 05"), false, ""},             // no start byte
        {{}, false, ""},
    };
    for (const auto& c : cases) {
        ByteBuffer out(16);
        EXPECT_EQ(ParseDeviceFrame(c.input.data(), static_cast<int>(c.input.size()), &out), c.ok) << Hex(c.input);
        EXPECT_EQ(Unread(out), c.out) << Hex(c.input);
    }
    ByteBuffer out(16);
    EXPECT_FALSE(ParseDeviceFrame(nullptr, 6, &out));
}

TEST(DeviceFrame, LenientReaderGivesOnlyWhatArrived) {
    struct Case {
        std::vector<uint8_t> input;
        int max_payload;
        bool ok;
        int length;       // as reported
        std::string payload;  // unread after the reader
    } cases[] = {
        {Framed("00 FB FF 09 00 82 00 00 01"), -1, true, 9, "00 00 01"},
        {Framed("FB FF 06 00 84"), -1, true, 6, ""},
        // HID padding behind the frame is not payload
        {Bytes("FB FF 09 00 85 03 32 07 3C 00 00 00 00"), -1, true, 9, "03 32 07"},
        // the checksum is not looked at
        {Bytes("FB FF 09 00 82 00 00 01 00"), -1, true, 9, "00 00 01"},
        // claims two online-device entries (L = 20), one arrived
        {Bytes("FB FF 14 00 86 01 00 00 00 05 00"), -1, true, 12, "01 00 00 00 05 00"},
        // claims 1000 bytes of channel values, three arrived
        {Bytes("FB FF E8 03 83 00 00 AA BB CC"), -1, true, 11, "00 00 AA BB CC"},
        // more values than were asked for
        {Framed("FB FF 0E 00 83 00 00 01 02 03 04 05 06"), 5, true, 11, "00 00 01 02 03"},
        // refused
        {Bytes("00 00 00"), -1, false, 0, ""},
        {{}, -1, false, 0, ""},
        {Bytes("FB FF 09"), -1, false, 0, ""},     // header cut
        {Bytes("FB FF 05 00 82 00"), -1, false, 0, ""},  // length below 6
    };
    for (const auto& c : cases) {
        ByteBuffer answer = Holding(c.input);
        uint16_t length = 0;
        EXPECT_EQ(SeekAnswerPayload(answer, &length, c.max_payload), c.ok) << Hex(c.input);
        if (!c.ok) continue;
        EXPECT_EQ(length, c.length) << Hex(c.input);
        EXPECT_EQ(Unread(answer), c.payload) << Hex(c.input);
    }
}

TEST(DeviceFrame, HexTexts) {
    const std::vector<uint8_t> dot = Bytes("41 2E");
    EXPECT_EQ(HexDump(dot.data(), 2), " 41 2E  A.");
    std::vector<uint8_t> twenty(20, 0x30);
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += " 30";
    EXPECT_EQ(HexDump(twenty.data(), 20), sixteen + "  0000000000000000");
    EXPECT_EQ(HexDump(nullptr, 4), "");
    EXPECT_EQ(HexDump(dot.data(), 0), "");

    const std::vector<uint8_t> id = Bytes("0A FF");
    EXPECT_EQ(BytesToHex(id.data(), 2), "0AFF");
    EXPECT_EQ(BytesToHex(nullptr, 2), "");
}
