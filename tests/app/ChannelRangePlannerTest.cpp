/*
 * Checks the planning of fixture batches on a universe of 512 channels, along with the channel
 * suggestions and the reading of typed input. Each batch case builds an occupancy table and lets
 * the planner mark it, then asks the same table for the next free place, so the suggestion depends
 * on what the batch has just taken.
 */
#include "QStringPrinter.h"

#include <layout/ChannelRangePlanner.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Channels count from 1 and table slots from 0, so channel 10 is marked in slot 9.
OccupancyTable Taken(const std::vector<int>& channels)
{
    OccupancyTable table = EmptyOccupancy();
    for (int channel : channels)
        table[channel - 1] = 1;
    return table;
}

struct BatchCase {
    const char* name;
    std::vector<int> taken;  // channels taken before the patch
    int first, length, count;
    int wantFirst, wantCount;
    ChannelRangePlanner::Message wantMessage;
    int wantSuggestion;  // first free channel for the same model afterwards
};

}  // namespace

TEST(ChannelRangePlannerTest, BatchesPlaceFixturesAndStopWhereTheUniverseSays)
{
    using P = ChannelRangePlanner;
    // With 3 and 7 taken and a length of 3, starts 1 to 3 all touch channel 3. The fixture lands
    // on 4 to 6, and the next three free channels begin at 8.
    const BatchCase cases[] = {
        {"empty universe, four RGB from 1", {}, 1, 3, 4, 1, 4, P::NoMessage, 13},
        {"single fixture at 10 cuts the batch", {10}, 1, 3, 4, 1, 3, P::ChannelsTaken, 11},
        {"fixtures at 3 and 7: one lands at 4", {3, 7}, 1, 3, 1, 4, 1, P::ChannelsTaken, 8},
        {"the universe end cuts silently", {}, 510, 3, 2, 510, 1, P::NoMessage, 1},
        {"a gap of two is skipped", {5}, 3, 3, 1, 6, 1, P::NoMessage, 1},
        {"no model chosen yet", {}, 1, 0, 1, 0, 0, P::NoRoom, -1},
        {"nothing fits from the first channel on", {511}, 510, 3, 1, 0, 0, P::NoRoom, 1},
        {"no first channel typed", {}, 0, 3, 1, 0, 0, P::NoRoom, 1},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        OccupancyTable table = Taken(c.taken);
        const OccupancyTable before = table;
        const P::Batch batch = P::PlanBatch(table, c.first, c.length, c.count);
        EXPECT_EQ(batch.firstChannel, c.wantFirst);
        EXPECT_EQ(batch.count, c.wantCount);
        EXPECT_EQ(batch.message, c.wantMessage);
        EXPECT_EQ(P::FirstFreeChannel(table, c.length), c.wantSuggestion);
        // Exactly the placed fixtures' channels became taken.
        int marked = 0;
        for (int slot = 0; slot < kUniverseChannels; ++slot) {
            if (table[slot] == before[slot])
                continue;
            ++marked;
            EXPECT_GE(slot + 1, batch.firstChannel);
            EXPECT_LT(slot + 1, batch.firstChannel + batch.count * c.length);
        }
        // Together with the range checks above, an equal count means that every channel of the
        // batch was free before and is marked now.
        EXPECT_EQ(marked, batch.count * c.length);
    }
}

TEST(ChannelRangePlannerTest, SuggestionsAndTypedChannels)
{
    OccupancyTable full;
    full.fill(1);
    EXPECT_EQ(ChannelRangePlanner::FirstFreeChannel(full, 1), -1);
    // Channel 3 is free but alone between 2 and 4, so a length of 2 has to start at 5, while a
    // length of 1 fits at 3.
    EXPECT_EQ(ChannelRangePlanner::FirstFreeChannel(Taken({1, 2, 4}), 2), 5);
    EXPECT_EQ(ChannelRangePlanner::FirstFreeChannel(Taken({1, 2, 4}), 1), 3);

    // The drop-down offers every single free channel, also in gaps too short for a model.
    const QStringList free = ChannelRangePlanner::FreeChannelTexts(Taken({1, 3}));
    ASSERT_EQ(free.size(), kUniverseChannels - 2);
    EXPECT_EQ(free.mid(0, 3), (QStringList{"2", "4", "5"}));

    // Spaces around a number are accepted; anything else that is not a whole positive number gives
    // 0, the value the batch cases use for a channel not typed.
    const struct {
        const char* text;
        int channel;
    } typed[] = {{"12", 12}, {" 7 ", 7}, {"", 0}, {"abc", 0}, {"0", 0}, {"-3", 0}, {"4x", 0}};
    for (const auto& t : typed)
        EXPECT_EQ(ChannelRangePlanner::ParseFirstChannel(QString::fromUtf8(t.text)), t.channel) << t.text;

    EXPECT_EQ(ChannelRangePlanner::ClampCount(0), 1);
    EXPECT_EQ(ChannelRangePlanner::ClampCount(600), 512);
    EXPECT_EQ(ChannelRangePlanner::ClampCount(33), 33);
}
