#include <gtest/gtest.h>

#include <random>

#include "ByteText.h"
#include "EngineHarness.h"
#include "RenderProject.h"
#include "ShowImageTestUtil.h"
#include "ZuCore.h"
#include "core/effects/EffectStaticForRGB.h"

using namespace zuvaro::dmx;

namespace {

std::vector<Row> Repeat(const Row& row, int n) { return std::vector<Row>(static_cast<size_t>(n), row); }

// The records of one row repeated n times.
std::string RepeatedHex(const Row& row, int n) {
    ByteBuffer out(64);
    SectionEncoder encoder(out);
    for (int i = 0; i < n; ++i) encoder.AddTick(row.data());
    encoder.Finish();
    return Hex(out.Data() + 56, static_cast<size_t>(out.Unread() - 56));
}

std::string RecordsHex(const std::vector<Row>& ticks) { return Hex(RecordsOf(EncodeSection(ticks))); }

}  // namespace

TEST(SectionEncoder, UnchangedTicksMergeIntoHolds) {
    // 3000 ticks of one colour: one record, hold 3000, the run as a pattern of 3.
    EXPECT_EQ(RepeatedHex(Levels({{1, 10}, {2, 20}, {3, 30}}), 3000),
              "0A 00 00 00 B8 0B 01 86 00 0A 14 1E");
    // Nothing driven for 70000 ticks: records without operations, the hold capped at 65534.
    EXPECT_EQ(RepeatedHex(Levels({}), 70000), "04 00 00 00 FE FF 04 00 00 00 72 11");
    // Levels within 5 of the record's first tick are absorbed; 106 is 6 away from 100.
    std::vector<Row> drift;
    for (int v : {100, 105, 95, 106}) drift.push_back(Levels({{1, v}}));
    EXPECT_EQ(RecordsHex(drift), "08 00 00 00 03 00 01 82 00 64 08 00 00 00 01 00 01 82 00 6A");
}

TEST(SectionEncoder, ARowForManyTicksAtOnceGivesTheBytesOfEachTickInTurn) {
    Row fade_start = Levels({});
    fade_start[1] = Fading(60, 10, 0);
    struct Case {
        Row before, row;
        int64_t n;
    };
    const Case cases[] = {
        {Levels({}), Levels({}), 70000},                             // holds past the longest
        {Levels({{1, 10}}), Levels({{1, 10}, {2, 20}}), 3000},       // a new record, then its hold
        {Levels({{1, 100}}), Levels({{1, 103}}), 200000},            // absorbed into the held record
        {Levels({{1, 10}}), fade_start, 25},                         // fade records and their skipped ticks
        {fade_start, Levels({{3, 1}}), 5},                           // first ticks fall in the fade
    };
    for (const Case& c : cases) {
        ByteBuffer each(64), at_once(64);
        SectionEncoder one(each), many(at_once);
        one.AddTick(c.before.data());
        many.AddTick(c.before.data());
        for (int64_t i = 0; i < c.n; ++i) one.AddTick(c.row.data());
        many.AddTicks(c.row.data(), c.n);
        one.Finish();
        many.Finish();
        EXPECT_EQ(Hex(at_once.Data(), static_cast<size_t>(at_once.Unread())),
                  Hex(each.Data(), static_cast<size_t>(each.Unread())))
            << c.n;
        EXPECT_EQ(many.RecordCount(), one.RecordCount());
    }
}

TEST(SectionEncoder, RunsAsPatternsOrRawLevels) {
    struct Case {
        std::vector<int> values;
        const char* op;
    };
    const Case cases[] = {
        {{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, "01 0C 01 07 07 07 07 07 07"},  // pattern of 6, twice
        {{1, 2, 3, 4, 5}, "01 8A 00 01 02 03 04 05"},                            // pattern of 5, once
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "01 80 05 01 02 03 04 05 06 07 08 09 0A 0B"},  // raw
    };
    for (const Case& c : cases) {
        std::map<int, int> levels;
        for (size_t i = 0; i < c.values.size(); ++i) levels[static_cast<int>(i) + 1] = c.values[i];
        const std::string header = Hex(std::vector<uint8_t>{static_cast<uint8_t>(Bytes(c.op).size() + 4), 0});
        EXPECT_EQ(RecordsHex({Levels(levels)}), header + " 00 00 01 00 " + c.op);
    }

    // 64 driven channels: runs of 63 and 1.
    std::map<int, int> wide;
    for (int ch = 1; ch <= 64; ++ch) wide[ch] = ch;
    const std::vector<uint8_t> records = RecordsOf(EncodeSection({Levels(wide)}));
    ASSERT_EQ(records.size(), 6u + 3 + 63 + 3 + 1);
    EXPECT_EQ(Hex(records.data() + 6, 3), "01 80 1F");
    EXPECT_EQ(Hex(records.data() + 72, 4), "40 82 00 40");
}

TEST(SectionEncoder, CommonFadeWritesFadeAndSkipsItsTicks) {
    // Channels 1 and 2 fade over a segment of 10 ticks, then hold; channel 3 stays 0.
    std::vector<Row> ticks;
    for (int t = 0; t < 15; ++t) {
        Row row = Levels({{3, 0}});
        const int pos = t < 10 ? t : 9;
        row[1] = Fading(50 + 150 * pos / 9, 10, pos);
        row[2] = Fading(10 + 10 * pos / 9, 10, pos);
        if (t >= 10) row[1] = ChannelStep::Level(200), row[2] = ChannelStep::Level(20);
        ticks.push_back(row);
    }
    // Fade 8 and hold 1 from the segment's first tick; ticks 1..8 skipped; then the
    // segment's last tick holds with the steady ticks after it.
    EXPECT_EQ(RecordsHex(ticks), "0A 00 08 00 01 00 01 86 00 32 0A 00 0A 00 00 00 06 00 01 86 00 C8 14 00");

    // A segment of one tick would give a negative fade: no fade, and it merges.
    Row one = Levels({});
    one[1] = Fading(60, 1, 0);
    EXPECT_EQ(RecordsHex({one, Levels({{1, 60}})}), "08 00 00 00 02 00 01 82 00 3C");
}

TEST(SectionEncoder, ChannelFiveHundredTwelveIsNamed) {
    // Alone: the run takes channel 511 along with its own level.
    EXPECT_EQ(RecordsHex({Levels({{512, 9}})}), "09 00 00 00 01 00 FF 85 00 00 09");
    // At the end of a full run: the run before gives up its last level.
    std::map<int, int> tail;
    for (int ch = 449; ch <= 512; ++ch) tail[ch] = ch - 400;
    const std::vector<uint8_t> records = RecordsOf(EncodeSection({Levels(tail)}));
    ASSERT_EQ(records.size(), 6u + 3 + 62 + 3 + 2);
    EXPECT_EQ(Hex(records.data() + 6, 3), "C1 01 1F");
    EXPECT_EQ(Hex(records.data() + 71, 5), "FF 85 00 6F 70");
    const auto played = Play(ImageOf({EncodeSection({Levels(tail)})}));
    ASSERT_EQ(played.size(), 1u);
    for (int ch = 449; ch <= 512; ++ch) EXPECT_EQ(played[0].levels[ch], ch - 400) << ch;
}

TEST(SectionEncoder, OverlongRecordIsSplitAtOperations) {
    // 256 single channels with gaps: 1024 bytes of operations, more than one record holds.
    std::map<int, int> sparse;
    for (int ch = 1; ch <= 511; ch += 2) sparse[ch] = 7;
    uint32_t count = 0;
    const std::vector<uint8_t> section = EncodeSection(Repeat(Levels(sparse), 3), &count);
    const std::vector<uint8_t> records = RecordsOf(section);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(records.size(), 6u + 254 * 4 + 6 + 2 * 4);
    EXPECT_EQ(Hex(records.data(), 6), "FC 03 00 00 00 00");  // 1016 bytes, lasting no tick
    EXPECT_EQ(Hex(records.data() + 1022, 6), "0C 00 00 00 03 00");
    const auto played = Play(ImageOf({section}));
    ASSERT_EQ(played.size(), 2u);
    for (int ch = 1; ch <= 512; ++ch) EXPECT_EQ(played[1].levels[ch], ch % 2 ? 7 : 0) << ch;
}

// Random ticks (repeats, gaps, channel 512, fragmented frames) encoded and played back
// tick by tick give the driven levels of every tick.
TEST(SectionEncoder, PlaybackGivesBackEveryTick) {
    std::mt19937 rng(20240611);
    std::vector<Row> ticks;
    while (ticks.size() < 600) {
        Row row(513);
        const int style = static_cast<int>(rng() % 3);
        for (int ch = 1; ch <= 512; ++ch) {
            const bool driven = style == 0 ? true : style == 1 ? (ch % 2 == 1 || ch == 512) : (rng() % 4 != 0);
            if (driven) row[static_cast<size_t>(ch)] = ChannelStep::Level(static_cast<int>(rng() % 16) * 17);
        }
        const int repeat = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < repeat; ++i) ticks.push_back(row);
    }
    const auto played = Play(ImageOf({EncodeSection(ticks)}));
    size_t tick = 0;
    for (const PlayedRecord& r : played) {
        ASSERT_EQ(r.fade_ms, 0);
        for (int h = 0; h < r.hold_ms / 40; ++h, ++tick) {
            ASSERT_LT(tick, ticks.size());
            for (int ch = 1; ch <= 512; ++ch) {
                if (ticks[tick][ch].flags != 0) {
                    ASSERT_EQ(r.levels[ch], ticks[tick][ch].value) << tick << " " << ch;
                }
            }
        }
    }
    EXPECT_EQ(tick, ticks.size());
}

class ShowImageBuild : public ::testing::Test {
protected:
    std::vector<uint8_t> Build(int universe_id, int* rc = nullptr, std::function<bool(int)> progress = {}) {
        // The image goes after what the buffer already holds, read or not.
        ByteBuffer out(4);
        out.AppendU16(0xABCD);
        out.ReadU8();
        const int result = mng.BuildDeviceImage(1, universe_id, out, std::move(progress));
        if (rc != nullptr) *rc = result;
        EXPECT_EQ(out.Data()[0], 0xAB);
        return std::vector<uint8_t>(out.Data() + 1, out.Data() + out.Unread());
    }
    // The expected image: header with the checksum filled in from bytes 6 on.
    static std::vector<uint8_t> WithChecksum(std::vector<uint8_t> image) {
        const uint16_t crc = ZuCoreCRC16(image.data() + 6, static_cast<int>(image.size()) - 6);
        image[4] = static_cast<uint8_t>(crc);
        image[5] = static_cast<uint8_t>(crc >> 8);
        return image;
    }

    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject project{mng};
};

TEST_F(ShowImageBuild, EmptySceneOfTwoMinutes) {
    project.scene->timeline_duration = 3000;
    std::string block;
    for (int i = 0; i < 56; ++i) block += " 00";
    const auto expected = WithChecksum(Bytes("5A 55 53 00 00 00 01 00 00 00 01 00 5E 00 00 00"
                                             " 01 00 04 00 20 00 00 00 3E 00 00 00 3E 00 00 00" +
                                             block + " 04 00 00 00 B8 0B"));
    EXPECT_EQ(Hex(Build(1)), Hex(expected));
}

TEST_F(ShowImageBuild, OneRedFixtureForOneSecond) {
    const int model = project.AddModel({3});
    Fixture* f = project.AddFixture(model, 1, 1);
    auto* red = project.AddEffect<EffectStaticForRGB>(0, 25);
    red->r = 255;
    project.Link(f, 0, red);

    std::string block;
    for (int i = 0; i < 56; ++i) block += " 00";
    const auto expected = WithChecksum(Bytes("5A 55 53 00 00 00 01 00 00 00 01 00 64 00 00 00"
                                             " 01 00 04 00 20 00 00 00 44 00 00 00 44 00 00 00" +
                                             block + " 0A 00 00 00 19 00 01 86 00 FF 00 00"));
    EXPECT_EQ(Hex(Build(1)), Hex(expected));
    // Universe 2 has no fixture: the same ticks without operations.
    const std::vector<uint8_t> other = Build(2);
    EXPECT_EQ(Hex(std::vector<uint8_t>(other.end() - 6, other.end())), "04 00 00 00 19 00");
    // No such universe row at all.
    EXPECT_EQ(Build(300).size(), other.size());
}

// An effect that runs past the scene's length plays on to its end, as the player plays it.
TEST_F(ShowImageBuild, EffectsBeyondTheScenesLengthAreCompiled) {
    Fixture* f = project.AddFixture(project.AddModel({3}), 1, 1);
    auto* red = project.AddEffect<EffectStaticForRGB>(0, 25);
    red->r = 255;
    project.Link(f, 0, red);
    ASSERT_EQ(project.scene->timeline_length, 1500);
    struct Case {
        int ticks;
        std::string records;
    };
    const Case cases[] = {
        {3000, "0A 00 00 00 B8 0B 01 86 00 FF 00 00"},
        {70000, "0A 00 00 00 FE FF 01 86 00 FF 00 00 0A 00 00 00 72 11 01 86 00 FF 00 00"},
    };
    for (const Case& c : cases) {
        red->tick_e = c.ticks;
        project.scene->timeline_duration = c.ticks;
        const std::vector<uint8_t> image = Build(1);
        ASSERT_GT(image.size(), 88u);
        // After the header, one directory entry and the pattern block.
        EXPECT_EQ(Hex(std::vector<uint8_t>(image.begin() + 88, image.end())), c.records) << c.ticks;
    }
}

TEST_F(ShowImageBuild, ProgressPerSceneAndStop) {
    for (int i = 0; i < 3; ++i) {
        auto* s = new Scene(project.area);
        int id = 0, next = -1;
        ASSERT_EQ(mng.AddSceneToArea(1, s, &id, &next, 0), 0);
    }
    std::vector<int> seen;
    int rc = -1;
    const auto image = Build(1, &rc, [&](int percent) {
        seen.push_back(percent);
        return false;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_EQ(image[10], 4);

    seen.clear();
    const auto stopped = Build(1, &rc, [&](int percent) {
        seen.push_back(percent);
        return percent == 50;
    });
    EXPECT_EQ(rc, 13);
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50}));

    ByteBuffer out(16);
    EXPECT_EQ(mng.BuildDeviceImage(42, 1, out, {}), 1);
    EXPECT_EQ(out.Length(), 0);
}

// The image's records, played tick by tick, give the frames that the fixtures' own
// rendering gives for the universe.
TEST_F(ShowImageBuild, PlaybackMatchesTheRenderedFrames) {
    const int rgb = project.AddModel({3});
    const int mixed = project.AddModel({1, 3});
    Fixture* a = project.AddFixture(rgb, 1, 1);
    Fixture* edge = project.AddFixture(rgb, 1, 511);  // blue lies past 512
    Fixture* b = project.AddFixture(mixed, 1, 20);
    Fixture* other = project.AddFixture(rgb, 2, 1);   // another universe, same addresses
    const int colours[][3] = {{255, 0, 0}, {0, 200, 0}, {10, 20, 250}, {90, 90, 90}};
    // Overlaps: a long effect in the first slot of `edge` hides its later ones; one in
    // the last slot of `a` shows only where a's short effects leave a gap.
    auto* grey = project.AddEffect<EffectStaticForRGB>(0, 36);
    grey->r = grey->g = grey->b = 60;
    project.Link(edge, 0, grey);
    for (int i = 0; i < 12; ++i) {
        for (Fixture* f : {a, edge, b, other}) {
            if (f == a && (i == 5 || i == 6)) continue;
            auto* e = project.AddEffect<EffectStaticForRGB>(i * 3, i * 3 + 3);
            const int* c = colours[(i + f->addr) % 4];
            e->r = static_cast<uint8_t>(c[0]), e->g = static_cast<uint8_t>(c[1]), e->b = static_cast<uint8_t>(c[2]);
            project.Link(f, f == b ? 1 : 0, e);
        }
    }
    auto* white = project.AddEffect<EffectStaticForRGB>(0, 36);
    white->r = white->g = white->b = 255;
    project.Link(a, 0, white);

    // Also with a scene length that ends amid the effects: the player plays them on.
    for (int length : {1500, 20}) {
        SCOPED_TRACE(length);
        project.scene->timeline_length = length;
        const auto played = Play(Build(1));
        UniverseTable table = MakeUniverseTable();
        int tick = 0;
        for (const PlayedRecord& r : played) {
            ASSERT_EQ(r.fade_ms, 0);
            for (int h = 0; h < r.hold_ms / 40; ++h, ++tick) {
                EXPECT_EQ(r.levels[511], 60) << tick;
                if (tick >= 15 && tick < 21) {
                    EXPECT_EQ(Hex(&r.levels[1], 3), "FF FF FF") << tick;
                }
                table[1].assign(513, ChannelStep{});
                for (int id : {a->id, edge->id, b->id, other->id})
                    mng.RenderFixture(1, project.scene->id, id, tick, table);
                for (int ch = 1; ch <= 512; ++ch) {
                    if (table[1][ch].flags != 0) {
                        ASSERT_EQ(r.levels[ch], table[1][ch].value) << tick << " " << ch;
                    }
                }
            }
        }
        EXPECT_EQ(tick, 36);
    }
}
