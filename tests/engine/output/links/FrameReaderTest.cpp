#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "ByteText.h"
#include "output/links/DeviceFrame.h"
#include "output/links/FrameReader.h"

namespace {

using Bytes_ = std::vector<uint8_t>;

Bytes_ FrameOf(uint8_t command, const Bytes_& payload) {
    ByteBuffer b = BuildDeviceFrame(0x05, command, payload.data(), static_cast<int>(payload.size()));
    return Bytes_(b.Bytes(), b.Bytes() + b.Length());
}

Bytes_ Join(std::initializer_list<Bytes_> parts) {
    Bytes_ out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds `stream` in pieces cut at `cuts` (ascending offsets) and takes every frame after
// each piece; a frame is never given out before its last byte came.
std::vector<std::string> Read(const Bytes_& stream, const std::vector<size_t>& cuts, FrameReader* reader = nullptr) {
    FrameReader own;
    FrameReader& r = reader != nullptr ? *reader : own;
    std::vector<std::string> frames;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        r.Feed(stream.data() + from, end - from);
        from = end;
        Bytes_ f;
        while (r.Next(&f)) frames.push_back(Hex(f.data(), f.size()));
    }
    return frames;
}

std::string HexOf(const Bytes_& b) { return Hex(b.data(), b.size()); }

// Query answers whose values hold the image of a whole frame, a frame with a wrong sum, a
// start byte whose length field is impossible or lies.
const Bytes_ kAnswer = FrameOf(0x83, {0, 0, 0xFB, 0x00, 0x06, 0x00, 0x00, 0xFF, 1, 2, 3});
const Bytes_ kAck = FrameOf(0x8D, {1});
const Bytes_ kInfo = FrameOf(0x8C, {5, 2, 1, 0xFB, 0x00, 0x06, 0x00, 0x00, 0xFF});

struct ReaderCase {
    const char* name;
    Bytes_ stream;
    std::vector<std::string> frames;
};

Bytes_ BadSum(Bytes_ f) {
    f.back() ^= 0x5A;
    return f;
}

const std::vector<ReaderCase>& Cases() {
    static const std::vector<ReaderCase> cases = {
        {"frames back to back", Join({kAnswer, kAck, kInfo}), {HexOf(kAnswer), HexOf(kAck), HexOf(kInfo)}},
        {"noise before, between and after", Join({{0x00, 0x13, 0xFB}, kAck, {0xFB, 0x00, 0x02, 0x00}, kAnswer, {0x77}}),
         {HexOf(kAck), HexOf(kAnswer)}},
        {"a wrong sum, then a frame", Join({BadSum(kAck), kAnswer}), {HexOf(kAnswer)}},
        {"values holding a frame inside a frame with a wrong sum", Join({BadSum(kInfo), kAck}),
         {"FB 00 06 00 00 FF", HexOf(kAck)}},
        {"a start whose length claims a real frame's bytes",
         Join({{0xFB, 0x00, 0x14, 0x00, 0x8D}, kAck, {1, 2, 3, 4, 5, 6, 7, 8}, kInfo}),
         {HexOf(kAck), HexOf(kInfo)}},
        {"length fields below 6 and beyond any frame", Join({{0xFB, 0x00, 0x05, 0x00}, {0xFB, 0xFF, 0xFF, 0xFF}, kAck}),
         {HexOf(kAck)}},
    };
    return cases;
}

}  // namespace

// Whatever pieces the bytes arrive in (every single cut, every pair of cuts, USB's 64-byte
// reports, byte by byte), the same whole frames come out, each found from its start.
TEST(FrameReader, GivesTheSameFramesForEveryCutOfTheStream) {
    for (const ReaderCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.stream, {}), c.frames);
        for (size_t a = 1; a < c.stream.size(); ++a) {
            ASSERT_EQ(Read(c.stream, {a}), c.frames) << "cut at " << a;
            for (size_t b = a + 1; b < c.stream.size(); ++b) ASSERT_EQ(Read(c.stream, {a, b}), c.frames) << a << "," << b;
        }
        std::vector<size_t> reports, bytes;
        for (size_t at = 64; at < c.stream.size(); at += 64) reports.push_back(at);
        for (size_t at = 1; at < c.stream.size(); ++at) bytes.push_back(at);
        EXPECT_EQ(Read(c.stream, reports), c.frames);
        EXPECT_EQ(Read(c.stream, bytes), c.frames);
    }
}

// A frame is judged only once whole: its values' frame image is never given out while the
// rest is still coming, and what it lacks is told.
TEST(FrameReader, JudgesAFrameOnlyOnceWhole) {
    FrameReader r;
    Bytes_ f;
    r.Feed(kAnswer.data(), 9);  // up to the image's start inside the values
    EXPECT_FALSE(r.Next(&f));
    EXPECT_EQ(r.Missing(), static_cast<int>(kAnswer.size()) - 9);
    r.Feed(kAnswer.data() + 9, 6);  // the whole image
    EXPECT_FALSE(r.Next(&f));
    EXPECT_TRUE(r.Pending());
    r.Feed(kAnswer.data() + 15, kAnswer.size() - 15);
    ASSERT_TRUE(r.Next(&f));
    EXPECT_EQ(HexOf(f), HexOf(kAnswer));
    EXPECT_FALSE(r.Pending());
    EXPECT_EQ(r.Missing(), 0);
}

// A start whose claimed rest never comes holds the frames behind it back until the link
// falls silent; then they come out, and nothing of the false start.
TEST(FrameReader, GivesUpAStartWhoseRestNeverComes) {
    FrameReader r;
    const Bytes_ stream = Join({{0xFB, 0x00, 0x00, 0x04, 0x8D}, kAck, kInfo});
    r.Feed(stream.data(), stream.size());
    Bytes_ f;
    EXPECT_FALSE(r.Next(&f));
    r.GiveUpPending();
    std::vector<std::string> frames;
    while (r.Next(&f)) frames.push_back(HexOf(f));
    EXPECT_EQ(frames, (std::vector<std::string>{HexOf(kAck), HexOf(kInfo)}));
    EXPECT_FALSE(r.Pending());
    r.Clear();
    r.Feed(kAck.data(), 3);
    r.Clear();  // a link opened anew: the rest of that frame never comes
    r.Feed(kInfo.data(), kInfo.size());
    ASSERT_TRUE(r.Next(&f));
    EXPECT_EQ(HexOf(f), HexOf(kInfo));
}

// Endless noise is dropped as it comes: what the reader holds stays bounded, and a frame
// behind it is found.
TEST(FrameReader, HoldsNoiseBounded) {
    FrameReader r;
    Bytes_ noise(64 * 1024);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i % 2 ? 0xFF : 0xFB);
    Bytes_ f;
    for (int i = 0; i < 40; ++i) {
        r.Feed(noise.data(), noise.size());
        EXPECT_FALSE(r.Next(&f));
    }
    EXPECT_GE(r.Dropped(), 40u * noise.size() - 8);
    r.Feed(kAck.data(), kAck.size());
    ASSERT_TRUE(r.Next(&f));
    EXPECT_EQ(HexOf(f), HexOf(kAck));
}

// Each frame carries the bound of the piece its first byte came in: a frame cut over two
// pieces the first one's, frames behind noise and behind many handled bytes their own.
TEST(FrameReader, TellsEachFrameTheBoundOfItsFirstByte) {
    using Time = FrameReader::Time;
    const Time t0{};
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    const Bytes_ a = FrameOf(0x89, {1}), b = FrameOf(0x8A, Bytes_(12, 2)), c = FrameOf(0x83, Bytes_(900, 3));
    FrameReader r;
    r.Feed(a.data(), a.size(), at(1));
    r.Feed(b.data(), 5, at(2));  // b's start
    const Bytes_ rest = Join({Bytes_(b.begin() + 5, b.end()), {0x00, 0x11}, c});
    r.Feed(rest.data(), rest.size(), at(3));
    Bytes_ f;
    std::vector<std::pair<uint8_t, Time>> got;
    Time when{};
    while (r.Next(&f, &when)) got.emplace_back(f[4], when);
    // Many frames later (the handled bytes go), each still with its own bound.
    for (int i = 0; i < 8; ++i) {
        r.Feed(c.data(), c.size(), at(10 + i));
        ASSERT_TRUE(r.Next(&f, &when));
        got.emplace_back(f[4], when);
    }
    const std::vector<std::pair<uint8_t, Time>> expected = {{0x89, at(1)},  {0x8A, at(2)},  {0x83, at(3)},
                                                            {0x83, at(10)}, {0x83, at(11)}, {0x83, at(12)},
                                                            {0x83, at(13)}, {0x83, at(14)}, {0x83, at(15)},
                                                            {0x83, at(16)}, {0x83, at(17)}};
    EXPECT_EQ(got, expected);
}

// The time a frame had come by is its last byte's piece's: a frame cut over two pieces the
// second one's, and none where that piece's bytes may have waited unwatched.
TEST(FrameReader, TellsEachFrameWhenItsLastByteHadCome) {
    using Time = FrameReader::Time;
    const Time t0 = std::chrono::steady_clock::now();
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    const Bytes_ a = FrameOf(0x89, {1}), b = FrameOf(0x8A, Bytes_(12, 2)), c = FrameOf(0x83, Bytes_(30, 3));
    FrameReader r;
    r.Feed(a.data(), a.size(), at(0), at(1));
    r.Feed(b.data(), 5, at(1), at(2));  // b's start
    const Bytes_ rest(b.begin() + 5, b.end());
    r.Feed(rest.data(), rest.size(), at(2), at(3));
    r.Feed(c.data(), c.size(), at(3), Time{});  // waited unwatched
    Bytes_ f;
    std::vector<std::pair<uint8_t, Time>> got;
    Time after{}, by{};
    while (r.Next(&f, &after, &by)) got.emplace_back(f[4], by);
    const std::vector<std::pair<uint8_t, Time>> expected = {{0x89, at(1)}, {0x8A, at(3)}, {0x83, Time{}}};
    EXPECT_EQ(got, expected);
}
