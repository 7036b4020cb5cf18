#include "QStringPrinter.h"

#include <layout/PatchGridLogic.h>

#include <gtest/gtest.h>

TEST(PatchGridLogicTest, ChannelsAndCellsOfTheGrid)
{
    const struct {
        QPoint point;
        int channel;
    } points[] = {{{0, 0}, 1},      {{23, 32}, 1},     {{24, 0}, 2},     {{767, 0}, 32}, {{0, 33}, 33},
                  {{767, 527}, 512}, {{768, 10}, -1},  {{10, 528}, -1},  {{-1, 5}, -1}};
    for (const auto& p : points)
        EXPECT_EQ(PatchGridLogic::ChannelAtPoint(p.point), p.channel) << p.point.x() << "," << p.point.y();

    EXPECT_EQ(PatchGridLogic::CellRect(0, 1), QRect(0, 0, 24, 33));
    EXPECT_EQ(PatchGridLogic::CellRect(33, 3), QRect(24, 33, 72, 33));
}

TEST(PatchGridLogicTest, StripsAreCutAtEveryRowEnd)
{
    PatchRecord wide;
    wide.first = 29;  // address 30, 40 channels
    wide.last = 68;
    int head = 0;
    EXPECT_EQ(PatchGridLogic::StripRects(wide, &head),
              (std::vector<QRect>{QRect(29 * 24, 0, 3 * 24, 33), QRect(0, 33, 768, 33), QRect(0, 66, 5 * 24, 33)}));
    EXPECT_EQ(head, 3);
    PatchRecord twoRows;
    twoRows.first = 29;  // address 30, 10 channels
    twoRows.last = 38;
    EXPECT_EQ(PatchGridLogic::StripRects(twoRows),
              (std::vector<QRect>{QRect(29 * 24, 0, 3 * 24, 33), QRect(0, 33, 7 * 24, 33)}));
    PatchRecord toTheEnd;
    toTheEnd.first = 480;  // the universe's last row, whole
    toTheEnd.last = 511;
    EXPECT_EQ(PatchGridLogic::StripRects(toTheEnd), (std::vector<QRect>{QRect(0, 15 * 33, 768, 33)}));

    PatchRecord inRow;
    inRow.first = 0;
    inRow.last = 31;
    EXPECT_EQ(PatchGridLogic::StripRects(inRow), (std::vector<QRect>{QRect(0, 0, 768, 33)}));

    PatchRecord single;
    single.fixtureId = 7;
    single.first = single.last = 4;
    single.modelName = "Dimmer";
    EXPECT_EQ(PatchGridLogic::Label(single), QString("\ns.7"));
    inRow.fixtureId = 2;
    inRow.modelName = "Pixel";
    EXPECT_EQ(PatchGridLogic::Label(inRow), QString("\nPixel.2"));
}

TEST(PatchGridLogicTest, SelectionDragLimitsAndDropCollisions)
{
    PatchGridLogic logic;
    logic.AppendToSelection(4);
    logic.AppendToSelection(9);
    logic.AppendToSelection(4);
    EXPECT_EQ(logic.SelectedIds(), (std::vector<int>{4, 9}));
    EXPECT_TRUE(logic.IsAmongBandSelection(9));
    logic.SelectOnly(9);
    EXPECT_EQ(logic.SelectedIds(), (std::vector<int>{9}));
    EXPECT_FALSE(logic.IsAmongBandSelection(9));  // a click selection counts no band

    EXPECT_FALSE(PatchGridLogic::StepFits(1, 10, -1));
    EXPECT_FALSE(PatchGridLogic::StepFits(500, 512, 1));
    EXPECT_TRUE(PatchGridLogic::StepFits(2, 511, -1));

    // A fixture moved from 10-12 to 12-14 (d = 2): its own old cells do not collide.
    OccupancyTable table = EmptyOccupancy();
    for (int slot = 9; slot <= 11; ++slot)
        table[slot] = 1;
    EXPECT_FALSE(PatchGridLogic::Collides(table, {12, 3}, 2));
    table[13] = 1;  // channel 14 taken by another fixture
    EXPECT_TRUE(PatchGridLogic::Collides(table, {12, 3}, 2));

    // A rubber band touches cells with its edges.
    EXPECT_TRUE(PatchGridLogic::SpanTouches(2, 1, QRect(QPoint(48, 0), QPoint(60, 10))));
    EXPECT_FALSE(PatchGridLogic::SpanTouches(2, 1, QRect(QPoint(49, 0), QPoint(60, 10))));
    EXPECT_TRUE(PatchGridLogic::SpanContains(33, 2, QPoint(30, 40)));
}

// A label goes into the first part of a strip that holds it whole, else into the widest.
TEST(PatchGridLogicTest, ALabelStaysWholeInOnePart)
{
    const std::vector<QRect> parts = {PatchGridLogic::CellRect(29, 3), PatchGridLogic::CellRect(32, 5)};  // 72, 120
    const struct {
        int width;
        int part;
    } cases[] = {{30, 0}, {70, 0}, {71, 1}, {118, 1}, {200, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(PatchGridLogic::LabelPart(parts, c.width), c.part) << c.width;
    EXPECT_EQ(PatchGridLogic::LabelPart({PatchGridLogic::CellRect(0, 2), PatchGridLogic::CellRect(32, 2)}, 100), 0);

    // The numbers keep clear of the cells' sides.
    EXPECT_EQ(PatchGridLogic::FirstNumberBox(), QRect(3, 0, 18, 33));
    EXPECT_EQ(PatchGridLogic::LastNumberBox(4), QRect(75, 0, 18, 33));
}

// Each channel cell is named on its own: its number, then the label of every fixture on it,
// selected with its fixture; the cell under a point is found without listing them all.
TEST(PatchGridLogicTest, ChannelCellsAreNamedOneAtATime)
{
    PatchGridLogic logic;
    PatchRecord wide;
    wide.fixtureId = 7;
    wide.first = 29;
    wide.last = 68;
    wide.modelName = QStringLiteral("Par");
    PatchRecord single;
    single.fixtureId = 9;
    single.first = single.last = 511;
    single.modelName = QStringLiteral("Dimmer");
    logic.records = {wide, single};
    logic.SelectOnly(7);
    const struct {
        int index;
        bool exists;
        QString caption;
        bool selected;
    } cases[] = {{0, true, "1", false},         {29, true, "30 Par.7", true}, {68, true, "69 Par.7", true},
                 {69, true, "70", false},       {511, true, "512 s.9", false}, {512, false, "", false},
                 {-1, false, "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        KitAccessibleItems::Item item;
        ASSERT_EQ(logic.CaptionItem(c.index, item), c.exists);
        if (!c.exists)
            continue;
        EXPECT_EQ(item.caption, c.caption);
        EXPECT_EQ(item.selected, c.selected);
        EXPECT_EQ(item.rect, PatchGridLogic::CellRect(c.index, 1));
        EXPECT_EQ(PatchGridLogic::CaptionItemAt(item.rect.center()), c.index);
    }
    EXPECT_EQ(PatchGridLogic::CaptionItemCount(), 512);
    EXPECT_EQ(PatchGridLogic::CaptionItemAt(QPoint(768, 10)), -1);
}
