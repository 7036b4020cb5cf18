#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ByteText.h"
#include "ShowImageTestUtil.h"

namespace {

// An image of one section whose directory entry says what `entry` holds.
std::vector<uint8_t> WithEntry(const std::string& entry, size_t body) {
    std::vector<uint8_t> image = Bytes("5A 55 53 00 00 00 01 00 00 00 01 00 00 00 00 00 " + entry);
    image.resize(image.size() + body, 0);
    return image;
}

}  // namespace

TEST(ShowFileReader, SceneCountAndSectionChoice) {
    std::vector<std::string> replies;
    auto record = [&](EventData* r) { replies.push_back(r->json); };
    const std::vector<uint8_t> ten(10, 0);
    ShowFileReader::ReportSceneCount(ten.data(), 10, record);
    EXPECT_TRUE(replies.empty());
    const auto image = ImageOf({Section(""), Section(""), Section("")});
    ShowFileReader::ReportSceneCount(image.data(), static_cast<int>(image.size()), record);
    EXPECT_EQ(replies, std::vector<std::string>{R"({"scene_count":3})"});

    ShowFileReader reader;
    EXPECT_TRUE(reader.Open(image.data(), static_cast<int>(image.size()), 2, {}));
    EXPECT_FALSE(reader.Open(image.data(), static_cast<int>(image.size()), 3, {}));
    EXPECT_FALSE(reader.Open(image.data(), static_cast<int>(image.size()), -1, {}));
    EXPECT_FALSE(reader.Open(ten.data(), 10, 0, {}));
}

TEST(ShowFileReader, RecordsApplyToTheLevelsThatStay) {
    const auto image = ImageOf({Section(
        // Fade 8, hold 1: pattern AA BB CC four times from channel 10.
        "0A 00 08 00 01 00 0A 06 02 AA BB CC "
        // No fade field (the last fade holds), hold 2: channel 30 raw.
        "06 04 02 00 1E 80 00 55 "
        // Slot 2 of the block (its length 9 read as 7) once from channel 100.
        "07 00 00 00 01 00 64 A0 00 "
        // A pattern of one level ten times from 510: what lies past 512 is dropped.
        "08 00 00 00 01 00 FE 03 05 11 "
        // Five raw levels of which the record holds two.
        "09 00 00 00 01 00 C8 80 02 01 02",
        "00 00 00 00 00 00 00 00 09 01 02 03 04 05 06 07")});
    const auto played = Play(image);
    ASSERT_EQ(played.size(), 5u);

    EXPECT_EQ(played[0].fade_ms, 320);
    EXPECT_EQ(played[0].hold_ms, 40);
    EXPECT_EQ(Hex(&played[0].levels[9], 14), "00 AA BB CC AA BB CC AA BB CC AA BB CC 00");

    EXPECT_EQ(played[1].fade_ms, 320);
    EXPECT_EQ(played[1].hold_ms, 80);
    EXPECT_EQ(played[1].levels[30], 0x55);
    EXPECT_EQ(played[1].levels[21], 0xCC);

    EXPECT_EQ(Hex(&played[2].levels[99], 9), "00 01 02 03 04 05 06 07 00");
    EXPECT_EQ(Hex(&played[3].levels[509], 4), "00 11 11 11");
    EXPECT_EQ(Hex(&played[4].levels[200], 6), "01 02 00 00 00 00");
}

TEST(ShowFileReader, DamagedSectionsAreRefusedOrEnd) {
    ShowFileReader reader;
    struct Case {
        const char* entry;
        size_t body;
        bool opens;
    };
    const Case cases[] = {
        {"00 00 04 00 20 00 00 00 38 00 00 00 38 00 00 00", 56, true},    // pattern block alone
        {"00 00 04 00 20 00 00 00 39 00 00 00 39 00 00 00", 56, false},   // one byte past the end
        {"00 00 04 00 F0 FF FF FF 20 00 00 00 20 00 00 00", 56, false},   // offset + size wraps in 32 bits
        {"00 00 04 00 20 00 00 00 10 00 00 00 10 00 00 00", 56, false},   // shorter than its pattern block
        {"00 00 00 00 20 00 00 00 10 00 00 00 10 00 00 00", 56, true},    // no block: records only
        {"00 00 04 00 20 00", 0, false},                                   // directory cut short
    };
    for (const Case& c : cases) {
        const auto image = WithEntry(c.entry, c.body);
        EXPECT_EQ(reader.Open(image.data(), static_cast<int>(image.size()), 0, {}), c.opens) << c.entry;
    }

    // A stray byte after the last record ends the section without a report.
    int reports = 0;
    const auto image = ImageOf({Section("04 00 00 00 01 00 7F")});
    ASSERT_TRUE(reader.Open(image.data(), static_cast<int>(image.size()), 0, [&](EventData*) { ++reports; }));
    for (int i = 0; i < 10 && reader.HasMore(); ++i) reader.NextFrame();
    EXPECT_FALSE(reader.HasMore());
    EXPECT_EQ(reports, 1);
}

// Random and damaged images: every step consumes bytes, nothing is read outside them.
TEST(ShowFileReader, RandomBytesNeverHangOrCrash) {
    std::mt19937 rng(7411);
    const auto valid = ImageOf({Section("0A 00 08 00 01 00 0A 06 02 AA BB CC 06 04 02 00 1E 80 00 55"),
                                Section("07 00 00 00 01 00 64 A0 00", "09 01 02 03 04 05 06 07")});
    ShowFileReader reader;
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image;
        if (round % 2 == 0) {
            image = valid;
            for (int flips = 1 + static_cast<int>(rng() % 8); flips > 0; --flips)
                image[rng() % image.size()] = static_cast<uint8_t>(rng());
        } else {
            image.resize(rng() % 400);
            for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
            if (image.size() >= 16) image[10] = static_cast<uint8_t>(rng() % 4), image[11] = 0;
        }
        int sections = 0;
        if (!ShowFileReader::SectionCount(image.data(), static_cast<int>(image.size()), sections)) continue;
        for (int s = 0; s < std::min(sections, 8); ++s) {
            if (!reader.Open(image.data(), static_cast<int>(image.size()), s, [](EventData*) {})) continue;
            ++opened;
            while (reader.HasMore()) {
                const int before = reader.Remaining();
                reader.NextFrame();
                ASSERT_LT(reader.Remaining(), before);
            }
        }
    }
    EXPECT_GT(opened, 100);
}
