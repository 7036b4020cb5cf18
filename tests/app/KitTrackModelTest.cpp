#include "CoveredStrip.h"

#include <kit/KitAccessible.h>
#include <kit/KitTrackControl.h>
#include <kit/KitTrackModel.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Two caption columns of 120 pixels and a track of 600 pixels showing frames 0..600, so one
// frame is one pixel and frame f sits at x = 240 + f.
class TrackModel : public testing::Test {
protected:
    void SetUp() override
    {
        model.SetSize(840, model.headerHeight + 3 * model.rowHeight);
        model.SetTimeLineRange(0, 600);
        model.SetViewRange(0, 600);
        for (int r = 0; r < 2; ++r)
            model.AddRecord(std::make_unique<KitTrackRecord>(QStringLiteral("Par"), QStringLiteral("RGB"), r));
        model.blockChanged = [this](KitTrackBlock* b) { changed.push_back(b); };
    }
    KitTrackBlock* AddBlock(int row, int position, int length)
    {
        auto* block = new KitTrackBlock;
        block->position = position;
        block->length = length;
        model.Record(row)->Item()->Add(block);
        block->rect = block->LayoutRect(model, model.CellRect(row, 2));
        return block;
    }
    void Drag(int mode, int pixels)
    {
        model.StartGroup();
        model.CreateDragBlocks();
        model.SetDragStart(QPoint(500, 100));
        model.OnMoveBlock(QPoint(500 + pixels, 100), mode);
        model.ReleaseDragBlocks();
        model.EndGroup();
    }

    KitTrackModel model;
    std::vector<KitTrackBlock*> changed;
};

TEST_F(TrackModel, MapsFramesToPixelsAndHitsRowsColumnsAndBlocks)
{
    EXPECT_EQ(model.PositionToTrack(0), 240);
    EXPECT_EQ(model.PositionToTrack(25), 265);
    EXPECT_EQ(model.TrackToPosition(265), 25);
    model.SetViewRange(100, 400);  // two pixels a frame
    EXPECT_EQ(model.PositionToTrack(125), 290);
    EXPECT_EQ(model.TrackToPosition(291), 125);
    model.SetViewRange(0, 600);

    KitTrackBlock* block = AddBlock(1, 50, 100);
    const int rowY = model.headerHeight + model.rowHeight + model.rowHeight / 2;
    const KitTrackModel::Hit onBlock = model.HitTest(QPoint(240 + 60, rowY));
    EXPECT_EQ(onBlock.record, 1);
    EXPECT_EQ(onBlock.column, 2);
    EXPECT_EQ(onBlock.block, block);
    const KitTrackModel::Hit past = model.HitTest(QPoint(240 + 150, rowY));
    EXPECT_EQ(past.record, 1);
    EXPECT_EQ(past.block, nullptr);
    const KitTrackModel::Hit caption = model.HitTest(QPoint(130, rowY));
    EXPECT_EQ(caption.column, 1);
    EXPECT_EQ(caption.block, nullptr);
    EXPECT_TRUE(model.HitTest(QPoint(300, 5)).header);
    EXPECT_EQ(model.HitTest(QPoint(300, model.headerHeight + 2 * model.rowHeight + 3)).record, -1);
}

// One block of 100 frames at 200 on row 0, with a neighbour ending at 150 and one starting
// at 400; the time line ends at 600.
TEST_F(TrackModel, MovesAndResizesInWholeFramesWithinTheRoom)
{
    struct Case {
        int mode;
        int pixels;
        int position;
        int length;
    };
    const Case cases[] = {
        {KitTrackModel::DragMove, 25, 225, 100},    // 25 frames right
        {KitTrackModel::DragMove, -30, 170, 100},
        {KitTrackModel::DragMove, -200, 150, 100},  // stops at the neighbour's end
        {KitTrackModel::DragMove, 300, 300, 100},   // stops at the next neighbour
        {KitTrackModel::DragLeft, -20, 180, 120},
        {KitTrackModel::DragLeft, -100, 150, 150},
        {KitTrackModel::DragLeft, 150, 299, 1},     // never shorter than one frame
        {KitTrackModel::DragRight, 40, 200, 140},
        {KitTrackModel::DragRight, 500, 200, 200},
        {KitTrackModel::DragRight, -300, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " by " << c.pixels);
        model.RemoveAllRecords();
        SetUp();
        AddBlock(0, 50, 100);
        KitTrackBlock* block = AddBlock(0, 200, 100);
        AddBlock(0, 400, 50);
        model.Select(block);
        changed.clear();
        Drag(c.mode, c.pixels);
        EXPECT_EQ(block->position, c.position);
        EXPECT_EQ(block->length, c.length);
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0], block);
    }
}

TEST_F(TrackModel, KeepsTheEndsOfTheTimeLineAndLockedBlocks)
{
    KitTrackBlock* first = AddBlock(0, 10, 50);
    KitTrackBlock* last = AddBlock(1, 500, 80);
    model.Select(first);
    Drag(KitTrackModel::DragMove, -40);
    EXPECT_EQ(first->position, 0);
    model.ClearSelection();
    model.Select(last);
    Drag(KitTrackModel::DragMove, 100);
    EXPECT_EQ(last->position, 520);  // ends at 600
    Drag(KitTrackModel::DragRight, 100);
    EXPECT_EQ(last->length, 80);

    model.SetLocked(true);
    changed.clear();
    Drag(KitTrackModel::DragMove, -100);
    EXPECT_EQ(last->position, 520);
    EXPECT_TRUE(changed.empty());
}

TEST_F(TrackModel, MovesTheWholeSelectionByOneShiftAndUndoesTheDragAtOnce)
{
    KitTrackBlock* a = AddBlock(0, 100, 50);
    KitTrackBlock* b = AddBlock(1, 30, 50);
    model.Select(a);
    model.Select(b);
    // b has 30 frames of room on the left: both move by 30 only.
    model.StartGroup();
    model.CreateDragBlocks();
    model.SetDragStart(QPoint(500, 0));
    model.OnMoveBlock(QPoint(490, 0), KitTrackModel::DragMove);
    model.OnMoveBlock(QPoint(450, 0), KitTrackModel::DragMove);
    model.ReleaseDragBlocks();
    model.EndGroup();
    EXPECT_EQ(a->position, 70);
    EXPECT_EQ(b->position, 0);

    changed.clear();
    ASSERT_TRUE(model.CanUndo());
    model.Undo();
    EXPECT_EQ(a->position, 100);
    EXPECT_EQ(b->position, 30);
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_FALSE(model.CanUndo());
}

// A block placed or resized outside a drag ends the undo steps that would take that back or
// put a block where it now lies, and the older ones with them; newer steps stay undoable.
TEST_F(TrackModel, AChangeOutsideADragEndsTheStepsItContradicts)
{
    struct Case {
        const char* what;
        bool bOnOtherRow;      // b sits on row 1, else on row 0 after a
        int aLength;           // a's length set outside a drag (a: 100..150 after the drags)
        bool newBlockAtOldB;   // a block added where b stood before its drag
        bool aStepUndoable;    // a's drag can still be undone
        bool bStepUndoable;    // b's drag (the newer step) can still be undone
    } cases[] = {
        {"a's length after both drags", true, 125, false, false, true},
        {"a's length unchanged", true, 50, false, true, true},
        {"a grows over where b stood", false, 250, false, false, false},
        {"a grows up to where b stood", false, 200, false, false, true},
        {"a new block where b stood: the older step goes too", true, 50, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.RemoveAllRecords();
        for (int r = 0; r < 2; ++r)
            model.AddRecord(std::make_unique<KitTrackRecord>(QStringLiteral("Par"), QStringLiteral("RGB"), r));
        KitTrackBlock* a = AddBlock(0, 75, 50);
        KitTrackBlock* b = AddBlock(c.bOnOtherRow ? 1 : 0, 300, 50);
        model.Select(a);
        Drag(KitTrackModel::DragMove, 25);  // a: 75 -> 100
        model.ClearSelection();
        model.Select(b);
        Drag(KitTrackModel::DragMove, 100);  // b: 300 -> 400
        model.ClearSelection();
        ASSERT_EQ(a->position, 100);
        ASSERT_EQ(b->position, 400);

        if (a->length != c.aLength) {
            a->length = c.aLength;
            model.EndStepsAgainst(a);
        }
        if (c.newBlockAtOldB) {
            KitTrackBlock* added = AddBlock(b->Row() == a->Row() ? 0 : 1, 310, 20);
            model.EndStepsAgainst(added);
        }
        const int steps = (c.aStepUndoable ? 1 : 0) + (c.bStepUndoable ? 1 : 0);
        for (int i = 0; i < steps; ++i) {
            ASSERT_TRUE(model.CanUndo());
            model.Undo();
        }
        EXPECT_FALSE(model.CanUndo());
        EXPECT_EQ(b->position, c.bStepUndoable ? 300 : 400);
        EXPECT_EQ(a->position, c.aStepUndoable ? 75 : 100);
        EXPECT_EQ(a->length, c.aLength);  // never taken back
    }
}

TEST_F(TrackModel, MergedCaptionsAndMarkersAndForgottenBlocks)
{
    model.AddRecord(std::make_unique<KitTrackRecord>(QStringLiteral("Bar"), QStringLiteral("Single"), 0));
    model.MergeCaption(0, 1);
    EXPECT_EQ(model.CaptionSpan(1), std::make_pair(0, 1));
    EXPECT_EQ(model.CaptionSpan(2), std::make_pair(2, 2));

    KitTrackModel::Marker* marker = model.AddMarker(40, QStringLiteral("1.60s"));
    ASSERT_EQ(model.Markers().size(), 1u);
    EXPECT_EQ(model.Markers()[0]->position, 40);
    model.RemoveMarker(marker);
    EXPECT_TRUE(model.Markers().empty());

    KitTrackBlock* block = AddBlock(0, 0, 10);
    model.Select(block);
    int selectionChanges = 0;
    model.selectionChanged = [&] { ++selectionChanges; };
    model.Record(0)->Item()->Remove(block);
    EXPECT_TRUE(model.SelectedBlocks().empty());
    EXPECT_EQ(selectionChanges, 1);
}

// The view moves sideways inside the range without changing its width; a frame outside it
// brings it a page on; a shorter range pulls a view beyond it back.
TEST_F(TrackModel, ScrollsTheViewWithinTheRangeAndFollowsAPosition)
{
    int viewChanges = 0;
    model.viewChanged = [&] { ++viewChanges; };
    model.SetTimeLineRange(0, 1500);
    model.SetViewRange(0, 1485);
    EXPECT_EQ(model.ScrollMaximum(), 15);
    model.ScrollViewTo(1000);  // as far as the range allows
    EXPECT_EQ(model.ViewStart(), 15);
    EXPECT_EQ(model.ViewEnd(), 1500);
    model.ScrollViewTo(-40);
    EXPECT_EQ(model.ViewStart(), 0);
    EXPECT_EQ(viewChanges, 3);  // the first call set the view, the others moved it

    model.SetViewRange(0, 500);
    struct Step {
        int wheel;  // angle delta of one turn
        int start;
    };
    // A notch moves a tenth of the view; towards the user means later.
    for (const Step& s : {Step{-120, 50}, Step{-240, 150}, Step{120, 100}, Step{360, 0}}) {
        model.ScrollViewBy(model.WheelScrollFrames(s.wheel));
        EXPECT_EQ(model.ViewStart(), s.start) << s.wheel;
        EXPECT_EQ(model.ViewWidth(), 500);
    }

    model.FollowPosition(499);  // inside: nothing moves
    EXPECT_EQ(model.ViewStart(), 0);
    model.FollowPosition(500);
    EXPECT_EQ(model.ViewStart(), 500);
    model.FollowPosition(1400);  // the last page stops at the range's end
    EXPECT_EQ(model.ViewStart(), 1000);
    EXPECT_EQ(model.ViewEnd(), 1500);
    model.FollowPosition(0);
    EXPECT_EQ(model.ViewStart(), 0);

    model.ScrollViewTo(900);
    model.SetTimeLineRange(0, 750);
    EXPECT_EQ(model.ViewStart(), 250);
    EXPECT_EQ(model.ViewEnd(), 750);
}

// Caption columns are dragged by their header edge, never below their minimum nor so wide
// that the track loses its last 100 pixels; the rows stop above the footer.
TEST_F(TrackModel, CaptionColumnsResizeBetweenTheirMinimumAndTheTrack)
{
    model.SetColumnMinWidth(0, 80);
    model.SetColumnMinWidth(1, 80);
    const int y = model.headerHeight / 2;
    EXPECT_EQ(model.ColumnDividerAt(QPoint(120, y)), 0);
    EXPECT_EQ(model.ColumnDividerAt(QPoint(243, y)), 1);
    EXPECT_EQ(model.ColumnDividerAt(QPoint(245, y)), -1);
    EXPECT_EQ(model.ColumnDividerAt(QPoint(120, model.headerHeight + 5)), -1);  // only on the header
    EXPECT_EQ(model.ColumnDividerAt(QPoint(839, y)), -1);                       // the track never

    struct Case {
        int column, width, expected;
    };
    for (const Case& c : {Case{0, 60, 80}, Case{0, 150, 150}, Case{1, 900, 840 - 150 - 100}, Case{1, 95, 95}}) {
        model.ResizeColumn(c.column, c.width);
        EXPECT_EQ(model.ColumnWidth(c.column), c.expected) << c.column << " " << c.width;
    }
    EXPECT_EQ(model.ColumnRect(2).left(), 150 + 95);
    EXPECT_EQ(model.PositionToTrack(0), 245);

    model.footerHeight = 16;
    EXPECT_EQ(model.RowsRect().bottom(), model.Height() - 16 - 1);
    EXPECT_EQ(model.VisibleRowCount(), 2);
}

// A block added to a row of a shown model asks the control for a repaint at once.
TEST_F(TrackModel, AddingABlockRedrawsTheControl)
{
    int redraws = 0;
    model.changed = [&] { ++redraws; };
    AddBlock(1, 20, 30);
    EXPECT_EQ(redraws, 1);
}

// Blocks added out of their order: the row keeps them by position for neighbours and for the
// blocks that reach into a stretch of frames, also after a move changed the places.
TEST_F(TrackModel, KeepsTheBlocksInPositionOrderForNeighboursAndStretches)
{
    KitTrackItem* row = model.Record(0)->Item();
    KitTrackBlock* c = AddBlock(0, 300, 50);  // 300-350
    KitTrackBlock* a = AddBlock(0, 0, 100);   // 0-100
    KitTrackBlock* b = AddBlock(0, 100, 50);  // 100-150
    EXPECT_EQ(row->ByPosition(), (std::vector<KitTrackBlock*>{a, b, c}));
    EXPECT_EQ(row->Neighbour(a, -1), nullptr);
    EXPECT_EQ(row->Neighbour(a, 1), b);
    EXPECT_EQ(row->Neighbour(c, -1), b);
    EXPECT_EQ(row->Neighbour(c, 1), nullptr);

    const struct {
        int from, to;
        std::pair<int, int> blocks;  // [first, last) of the position order
    } cases[] = {
        {0, 600, {0, 3}},   {50, 60, {0, 1}},  {99, 101, {0, 2}}, {100, 101, {1, 2}},
        {150, 300, {2, 2}}, {150, 301, {2, 3}}, {349, 350, {2, 3}}, {350, 600, {3, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row->BlocksIn(c.from, c.to), c.blocks) << c.from << ".." << c.to;

    // A block moved along: the stretches follow; a place or a length set from outside
    // changes the order and the stretches at once.
    model.Select(b);
    Drag(KitTrackModel::DragMove, 100);
    EXPECT_EQ(b->position, 200);
    EXPECT_EQ(row->BlocksIn(150, 200), std::make_pair(1, 1));
    EXPECT_EQ(row->BlocksIn(200, 201), std::make_pair(1, 2));
    row->Remove(a);
    c->position = 0;
    EXPECT_EQ(row->ByPosition(), (std::vector<KitTrackBlock*>{c, b}));
    EXPECT_EQ(row->Neighbour(b, -1), c);
    b->length = 400;  // 200-600
    EXPECT_EQ(row->BlocksIn(550, 551), std::make_pair(1, 2));
    EXPECT_EQ(model.HitTest(QPoint(240 + 550, model.CellRect(0, 2).center().y())).block, b);
}

// A control of one row on a track of 600 pixels, the time line 60,000 frames long.
class TrackPaint : public testing::Test {
protected:
    void SetUp() override
    {
        control.resize(840, 44 + 2 * 30 + 20);
        model.SetSize(control.width(), control.height());
        model.SetTimeLineRange(0, 60000);
        auto record = std::make_unique<KitTrackRecord>(QStringLiteral("Par"), QStringLiteral("RGB"), 0);
        row = record->Item();
        model.AddRecord(std::move(record));
    }
    // The control painted with frames viewStart..viewEnd in view.
    QImage Shown(int viewStart, int viewEnd)
    {
        model.SetViewRange(viewStart, viewEnd);
        return control.Snapshot();
    }
    // The middle of the pixels a frame is painted on.
    int Middle(int frame) const
    {
        const int x = model.PositionToTrack(frame);
        return x + (model.PositionToTrack(frame + 1) - x - 1) / 2;
    }
    // Checks that a click and the accessibility lookup at the point give the block; its
    // accessible description.
    QString HitAndNamed(QPoint at, const KitTrackBlock* block) const
    {
        EXPECT_EQ(model.HitTest(at).block, block);
        const int named = control.AccessibleItemAt(at);
        EXPECT_EQ(named, 1 + block->Index());
        KitAccessibleItems::Item item;
        EXPECT_TRUE(control.AccessibleItem(named, item));
        return item.description;
    }

    KitTrackControl control;
    KitTrackModel& model = control.Model();
    KitTrackItem* row = nullptr;
};

// A control painted with the whole range in view, then with a stretch of it: a click hits
// the block painted under it now, never one that stood there at the earlier view; of blocks
// narrower than a pixel only a few of each pixel are painted.
TEST_F(TrackPaint, HitsWhatWasPaintedLastAndPaintsTheNarrowBlocksOfAPixelOnce)
{
    // 6,000 blocks of 10 frames, added last first; the whole range is 100 frames a pixel.
    struct CountingBlock : KitTrackBlock {
        void Draw(QPainter& painter, const KitTrackModel& m, QRect box, bool selected) override
        {
            ++draws;
            KitTrackBlock::Draw(painter, m, box, selected);
        }
        int draws = 0;
    };
    std::vector<CountingBlock*> blocks;
    for (int i = 5999; i >= 0; --i) {
        auto* block = new CountingBlock;
        block->position = i * 10;
        block->length = 10;
        row->Add(block);
        blocks.push_back(block);
    }
    model.SetViewRange(0, 60000);
    control.Snapshot();
    int drawn = 0;
    for (CountingBlock* block : blocks)
        drawn += block->draws;
    // At most the first block of a pixel and the one that reaches its right edge.
    EXPECT_LE(drawn, 2 * (model.ColumnWidth(2) + 1));
    EXPECT_GT(drawn, model.ColumnWidth(2) / 2);

    // Frames 0-600 in view, a frame a pixel, then frames 30,000-30,600 at the same pixels:
    // the block under x holds the frame x shows now.
    model.SetViewRange(0, 600);
    control.Snapshot();
    model.SetViewRange(30000, 30600);
    control.Snapshot();
    const int y = model.CellRect(0, 2).center().y();
    for (int frame : {30000, 30005, 30299, 30590}) {
        const KitTrackBlock* hit = model.HitTest(QPoint(model.PositionToTrack(frame), y)).block;
        ASSERT_NE(hit, nullptr) << frame;
        EXPECT_EQ(hit->position, frame / 10 * 10) << frame;
    }
}

// A block that says where it is covered, as the program's blocks do in words.
struct CoverTellingBlock : KitTrackBlock {
    QString CoveredText(const std::vector<Cover>& covers) const override
    {
        QStringList parts;
        for (const Cover& c : covers)
            parts << QStringLiteral("%1-%2 %3").arg(c.from).arg(c.to).arg(c.by ? c.by->caption : QString());
        return parts.join(QLatin1Char(';'));
    }
};

// Blocks of a row that overlap: frames 200-300 (added first), 0-1000 over it, then 10-20 and
// 30-40 over that. At every zoom and scroll the pixel painted, the block hit and the item the
// accessibility lookup names are the same one, the block that plays there: of those covering
// the frame the one added first. The block next under it shows in a dimmed, hatched strip
// along its bottom edge, which a click and the lookup give to that block, and whose
// accessible description names where it is covered and by what. A row of many short blocks
// under one long block stays painted and hit as well.
TEST_F(TrackPaint, OverlappingBlocksArePaintedHitAndNamedAsTheyPlay)
{
    const struct {
        int position, length;
        QColor colour;
    } added[] = {
        {200, 100, QColor(240, 240, 240)}, {0, 1000, QColor(220, 30, 30)},  {10, 10, QColor(30, 200, 30)},
        {30, 10, QColor(30, 30, 220)},     {2000, 58000, QColor(200, 200, 0)},
    };
    std::vector<KitTrackBlock*> blocks;
    for (const auto& a : added) {
        auto* block = new CoverTellingBlock;
        block->position = a.position;
        block->length = a.length;
        block->color = a.colour;
        block->caption = QStringLiteral("B%1").arg(blocks.size());
        row->Add(block);
        blocks.push_back(block);
    }
    // 2,900 blocks of 10 frames over the long yellow one, in greys.
    for (int i = 0; i < 2900; ++i) {
        auto* block = new CoverTellingBlock;
        block->position = 2000 + 20 * i;
        block->length = 10;
        block->color = QColor(100 + i % 50, 100 + i % 50, 100 + i % 50);
        row->Add(block);
        blocks.push_back(block);
    }
    const struct {
        int viewStart, viewEnd, frame;
        int block;  // the index of the block that plays, -1 none
        int under;  // the index of the block in the covered strip, -1 none
        const char* covered;  // the accessible description of the block in the strip
    } cases[] = {
        {0, 1500, 500, 1, -1, "200-300 B0"},
        {0, 1500, 250, 0, 1, "200-300 B0"},
        {0, 1500, 1400, -1, -1, ""},
        {0, 100, 15, 1, 2, "10-20 B1"},
        {0, 100, 35, 1, 3, "30-40 B1"},
        {0, 100, 25, 1, -1, "200-300 B0"},
        {35, 635, 36, 1, 3, "30-40 B1"},
        {35, 635, 100, 1, -1, "200-300 B0"},
        {35, 635, 500, 1, -1, "200-300 B0"},
        {100, 700, 500, 1, -1, "200-300 B0"},
        {100, 700, 250, 0, 1, "200-300 B0"},
        {900, 1500, 950, 1, -1, "200-300 B0"},
        {30000, 30600, 30005, 4, 5 + 1400, "30000-30010 B4"},
        {30000, 30600, 30015, 4, -1, ""},
        {59000, 60000, 59999, 4, -1, ""},
        {0, 60000, 59990, 4, -1, ""},
        {1900, 2500, 2015, 4, -1, ""},
        {1900, 2500, 2005, 4, 5, "2000-2010 B4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.viewStart << "-" << c.viewEnd << ", frame " << c.frame);
        const QImage shown = Shown(c.viewStart, c.viewEnd);
        const int middle = Middle(c.frame);
        const QRect cell = model.CellRect(0, 2);
        const QPoint at(middle, cell.top() + 6);
        KitTrackBlock* top = c.block < 0 ? nullptr : blocks[size_t(c.block)];
        EXPECT_EQ(model.HitTest(at).block, top);
        EXPECT_EQ(control.AccessibleItemAt(at), top ? 1 + c.block : 0);
        if (top) {
            EXPECT_EQ(shown.pixelColor(at).rgb(), top->color.rgb());
        }
        KitTrackBlock* under = c.under < 0 ? top : blocks[size_t(c.under)];
        if (!under)
            continue;
        const QRect strip = under->CoveredRect(model, cell);
        const QPoint inStrip(middle, strip.center().y());
        EXPECT_EQ(HitAndNamed(inStrip, under), QString::fromUtf8(c.covered));
        if (c.under < 0) {
            EXPECT_EQ(shown.pixelColor(inStrip).rgb(), top->color.rgb());
            continue;
        }
        int from = c.viewStart, to = c.viewEnd;
        for (const KitTrackBlock::Cover& cover : row->Covers(under))
            if (cover.from <= c.frame && c.frame < cover.to) {
                from = std::max(from, cover.from);
                to = std::min(to, cover.to);
            }
        const auto [light, dark] = CoveredPixels(shown, strip, model.PositionToTrack(from), model.PositionToTrack(to),
                                                 under->color);
        EXPECT_GT(light, 0);
        EXPECT_GT(dark, 0);
    }
    // Frames far into the long block, found without the blocks before it reaching there.
    EXPECT_EQ(row->BlocksIn(59000, 59500).first, 4);
    EXPECT_EQ(row->NextReaching(5, 5 + 2900, 59000), 5 + 2850);
    // The long red block is covered where the one added before it plays; the first plays
    // whole.
    EXPECT_EQ(row->Covers(blocks[1]).size(), 1u);
    EXPECT_TRUE(row->Covers(blocks[0]).empty());

    // The tooltip over the green block's strip says where it is covered.
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    model.SetViewRange(0, 100);
    const QRect strip = blocks[2]->CoveredRect(model, model.CellRect(0, 2));
    const QPoint onStrip(model.PositionToTrack(15), strip.center().y());
    QHelpEvent help(QEvent::ToolTip, onStrip, control.mapToGlobal(onStrip));
    QApplication::sendEvent(&control, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("10-20 B1"));
    QToolTip::hideText();
}

// Blocks added A 100-200, B 0-300, C 50-250, D 150-400: three of them cover 100-150 and
// 200-250, four 150-200. A stretch keeps every block under the one that plays, in the order
// they would play; each covered block is told where it is covered and by which block.
TEST(TrackStretches, KeepEveryBlockUnderTheOneThatPlays)
{
    KitTrackItem row;
    const std::pair<int, int> spans[] = {{100, 100}, {0, 300}, {50, 200}, {150, 250}};
    std::vector<KitTrackBlock*> b;
    for (const auto& [position, length] : spans) {
        auto* block = new KitTrackBlock;
        block->position = position;
        block->length = length;
        row.Add(block);
        b.push_back(block);
    }
    using Under = std::vector<KitTrackBlock*>;
    const struct {
        int from, to;
        std::vector<std::tuple<int, int, KitTrackBlock*, Under>> stretches;
    } cases[] = {
        {0, 500,
         {{0, 50, b[1], {}},
          {50, 100, b[1], {b[2]}},
          {100, 150, b[0], {b[1], b[2]}},
          {150, 200, b[0], {b[1], b[2], b[3]}},
          {200, 250, b[1], {b[2], b[3]}},
          {250, 300, b[1], {b[3]}},
          {300, 400, b[3], {}}}},
        {120, 180, {{120, 150, b[0], {b[1], b[2]}}, {150, 180, b[0], {b[1], b[2], b[3]}}}},
        {160, 170, {{160, 170, b[0], {b[1], b[2], b[3]}}}},
        {400, 500, {}},
    };
    std::vector<KitTrackItem::Stretch> out;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        KitTrackItem::Stretches(b, c.from, c.to, out);
        ASSERT_EQ(out.size(), c.stretches.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const auto& [from, to, top, under] = c.stretches[i];
            EXPECT_EQ(out[i].from, from) << i;
            EXPECT_EQ(out[i].to, to) << i;
            EXPECT_EQ(out[i].top, top) << i;
            EXPECT_EQ(out[i].under, under) << i;
        }
    }
    // Where each is covered: what plays there, never a block that lies under it too.
    auto covers = [&](KitTrackBlock* block) {
        std::vector<std::tuple<int, int, const KitTrackBlock*>> list;
        for (const KitTrackBlock::Cover& c : row.Covers(block))
            list.emplace_back(c.from, c.to, c.by);
        return list;
    };
    using Covers = std::vector<std::tuple<int, int, const KitTrackBlock*>>;
    EXPECT_EQ(covers(b[0]), Covers{});
    EXPECT_EQ(covers(b[1]), (Covers{{100, 200, b[0]}}));
    EXPECT_EQ(covers(b[2]), (Covers{{50, 100, b[1]}, {100, 200, b[0]}, {200, 250, b[1]}}));
    EXPECT_EQ(covers(b[3]), (Covers{{150, 200, b[0]}, {200, 300, b[1]}}));
}

// The blocks of the stretch test on a painted control, and eight blocks over frames 500-550:
// at every zoom each block under the one that plays has a strip of its own there, painted in
// its colour dimmed and hatched, which a click and the accessibility lookup give to it and
// whose description names where it is covered; the block that plays shows above them.
TEST_F(TrackPaint, EveryCoveredBlockShowsAndIsHitInAStripOfItsOwn)
{
    model.SetTimeLineRange(0, 6000);
    const QColor colours[] = {QColor(240, 240, 240), QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220),
                              QColor(230, 200, 0),   QColor(0, 200, 200), QColor(200, 0, 200), QColor(250, 130, 0),
                              QColor(0, 0, 0),       QColor(120, 60, 0),  QColor(0, 110, 60),  QColor(140, 140, 255)};
    std::vector<std::pair<int, int>> spans = {{100, 100}, {0, 300}, {50, 200}, {150, 250}};
    for (int i = 0; i < 8; ++i)
        spans.emplace_back(500, 50);
    std::vector<KitTrackBlock*> blocks;
    for (const auto& [position, length] : spans) {
        auto* block = new CoverTellingBlock;
        block->position = position;
        block->length = length;
        block->color = colours[blocks.size()];
        block->caption = QStringLiteral("B%1").arg(blocks.size());
        row->Add(block);
        blocks.push_back(block);
    }
    const struct {
        int viewStart, viewEnd, frame;
        int top;
        std::vector<int> under;  // next under the one that plays first
    } cases[] = {
        {0, 600, 125, 0, {1, 2}},        {0, 600, 175, 0, {1, 2, 3}},         {0, 600, 225, 1, {2, 3}},
        {0, 600, 75, 1, {2}},            {0, 600, 350, 3, {}},                {90, 210, 149, 0, {1, 2}},
        {90, 210, 150, 0, {1, 2, 3}},    {140, 160, 150, 0, {1, 2, 3}},       {195, 215, 200, 1, {2, 3}},
        {0, 6000, 175, 0, {1, 2, 3}},    {0, 600, 520, 4, {5, 6, 7, 8, 9, 10, 11}},
        {490, 560, 549, 4, {5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.viewStart << "-" << c.viewEnd << ", frame " << c.frame);
        const QImage shown = Shown(c.viewStart, c.viewEnd);
        const int middle = Middle(c.frame);
        const QRect cell = model.CellRect(0, 2);
        KitTrackBlock* top = blocks[size_t(c.top)];
        const QPoint onTop(middle, cell.top() + 6);
        EXPECT_EQ(model.HitTest(onTop).block, top);
        EXPECT_EQ(shown.pixelColor(onTop).rgb(), top->color.rgb());
        // The pixels of the frame's stretch: the frames the same blocks cover.
        int from = c.viewStart, to = c.viewEnd;
        for (const KitTrackBlock* b : blocks)
            for (int edge : {int(b->position), b->position + b->length}) {
                if (edge <= c.frame)
                    from = std::max(from, edge);
                else
                    to = std::min(to, edge);
            }
        const int lanes = int(c.under.size());
        const QRect box = top->LayoutRect(model, cell);
        int above = cell.bottom();  // the lowest row the next strip may take
        for (int depth = 1; depth <= lanes; ++depth) {
            SCOPED_TRACE(testing::Message() << "depth " << depth);
            KitTrackBlock* under = blocks[size_t(c.under[size_t(depth - 1)])];
            const QRect strip = under->CoveredRect(model, cell, depth, lanes);
            ASSERT_GE(strip.height(), KitTrackBlock::kMinCoveredHeight);
            // Each strip lies inside the row and the box of the one that plays, above the
            // strip of the block next under it.
            EXPECT_GE(strip.top(), box.top());
            EXPECT_LE(strip.bottom(), above);
            above = strip.top() - 1;
            const QString description = HitAndNamed(QPoint(middle, strip.center().y()), under);
            EXPECT_TRUE(description.contains(QStringLiteral(" B%1").arg(top->Index()))) << description.toStdString();
            const int left = model.PositionToTrack(from);
            const int right = model.PositionToTrack(to);
            const auto [light, dark] = CoveredPixels(shown, strip, left, right, under->color);
            EXPECT_GT(light, 0);
            // Hatch lines cross a strip of a few rows within 8 pixels.
            if (strip.height() > 2 && right - left >= 8) {
                EXPECT_GT(dark, 0);
            }
        }
        // Above the strips a click gives the block that plays.
        if (lanes > 0) {
            EXPECT_EQ(model.HitTest(QPoint(middle, above)).block, top);
        }
    }
    // The description of each names every stretch where it is covered.
    KitAccessibleItems::Item item;
    ASSERT_TRUE(control.AccessibleItem(1 + 2, item));
    EXPECT_EQ(item.description, QStringLiteral("50-100 B1;100-200 B0;200-250 B1"));
    ASSERT_TRUE(control.AccessibleItem(1 + 11, item));
    EXPECT_EQ(item.description, QStringLiteral("500-550 B4"));
}

// A row caption wider than its 120-pixel column is drawn cut with an ellipsis, as the font
// elides it, and shows whole as the cell's tooltip; one that fits has no tooltip.
TEST(TrackCaptions, CutCaptionEndsInAnEllipsisAndShowsWholeAsTooltip)
{
    KitTrackControl control;
    KitTrackModel& rows = control.Model();
    const QString grouped = QStringLiteral("RGB[001...012](x12)");
    rows.AddRecord(std::make_unique<KitTrackRecord>(grouped, QStringLiteral("R"), 0));
    rows.AddRecord(std::make_unique<KitTrackRecord>(QStringLiteral("RGB.3"), QStringLiteral("G"), 1));
    rows.SetColumnWidth(0, 120);
    rows.SetColumnWidth(1, 120);
    control.resize(700, 200);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    ASSERT_GT(control.fontMetrics().horizontalAdvance(grouped), 120 - 10) << "the caption fits: nothing to cut";

    const QRect cell = rows.CellRect(0, 0);
    const QRect text = cell.adjusted(6, 1, -4, -2);
    QImage expected(text.size(), QImage::Format_ARGB32);
    expected.fill(control.PaintManager()->captionColor);
    {
        QPainter painter(&expected);
        painter.setFont(control.font());
        painter.setPen(control.PaintManager()->textColor);
        painter.drawText(QRect(QPoint(0, -1), cell.adjusted(6, 0, -4, 0).size()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         control.fontMetrics().elidedText(grouped, Qt::ElideRight, cell.width() - 10));
    }
    const QImage shown = control.Snapshot().copy(text).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown, expected);

    auto tipAt = [&](QPoint at) {
        QToolTip::hideText();  // it goes after a moment
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        QHelpEvent help(QEvent::ToolTip, at, control.mapToGlobal(at));
        QApplication::sendEvent(&control, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(cell.center()), grouped);
    EXPECT_EQ(tipAt(rows.CellRect(1, 0).center()), QString());
    QToolTip::hideText();
}

// Rows "Fixture n" / "RGB", each with two blocks "Effect n.1" at frame 10 and "Effect n.2" at
// frame 300, 50 frames long, on a control showing frames 0..600 on a 600-pixel track.
void FillTimeline(KitTrackControl& control, int rows)
{
    control.resize(840, 44 + 10 * 30 + 20);
    KitTrackModel& model = control.Model();
    model.SetSize(control.width(), control.height());
    model.SetTimeLineRange(0, 600);
    model.SetViewRange(0, 600);
    for (int r = 1; r <= rows; ++r) {
        auto record = std::make_unique<KitTrackRecord>(QStringLiteral("Fixture %1").arg(r), QStringLiteral("RGB"), r);
        for (int b = 1; b <= 2; ++b) {
            auto* block = new KitTrackBlock;
            block->position = b == 1 ? 10 : 300;
            block->length = 50;
            block->caption = QStringLiteral("Effect %1.%2").arg(r).arg(b);
            record->Item()->Add(block);
        }
        model.AddRecord(std::move(record));
    }
}

// What a screen reader asks of the timeline again and again: the child count, name, role,
// place and state of the rows on screen and of their blocks, and the item under a point. The
// answers are checked on the way. Returns how often the captions were made.
int QueryTimeline(int rows)
{
    KitInstallAccessibleItems();
    KitTrackControl control;
    FillTimeline(control, rows);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&control);
    EXPECT_NE(tree, nullptr);
    if (tree == nullptr)
        return -1;
    // The rows stand under the control, each row's blocks under the row.
    const int widgets = tree->childCount() - rows;
    EXPECT_GE(widgets, 0);
    const KitTrackModel& model = control.Model();
    const int rowY = model.CellRect(1, 2).center().y();
    for (int round = 0; round < 25; ++round) {
        EXPECT_EQ(tree->childCount(), widgets + rows);
        for (int r = 0; r < 10; ++r) {
            QAccessibleInterface* row = tree->child(widgets + r);
            EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Fixture %1, RGB").arg(r + 1));
            EXPECT_EQ(row->role(), QAccessible::Row);
            EXPECT_FALSE(row->rect().isEmpty()) << r;
            EXPECT_EQ(row->parent(), tree);
            EXPECT_EQ(tree->indexOfChild(row), widgets + r);
            EXPECT_EQ(row->childCount(), 2);
            for (int b = 0; b < 2; ++b) {
                QAccessibleInterface* block = row->child(b);
                EXPECT_EQ(block->text(QAccessible::Name), QStringLiteral("Effect %1.%2").arg(r + 1).arg(b + 1));
                EXPECT_EQ(block->role(), QAccessible::Cell);
                EXPECT_TRUE(row->rect().contains(block->rect())) << r << "." << b;
                EXPECT_EQ(block->parent(), row);
                EXPECT_EQ(row->indexOfChild(block), b);
                EXPECT_EQ(tree->indexOfChild(block), -1);
                block->state();
            }
        }
        // Row 2's second block, its empty track, then the last row's name.
        const QPoint onBlock = control.mapToGlobal(QPoint(model.PositionToTrack(320), rowY));
        const QPoint onRow = control.mapToGlobal(QPoint(model.PositionToTrack(200), rowY));
        QAccessibleInterface* second = tree->child(widgets + 1);
        EXPECT_EQ(tree->childAt(onBlock.x(), onBlock.y()), second);
        EXPECT_EQ(second->childAt(onBlock.x(), onBlock.y()), second->child(1));
        EXPECT_EQ(tree->childAt(onRow.x(), onRow.y()), second);
        EXPECT_EQ(second->childAt(onRow.x(), onRow.y()), nullptr);
        QAccessibleInterface* last = tree->child(widgets + rows - 1);
        EXPECT_EQ(last->child(1)->text(QAccessible::Name), QStringLiteral("Effect %1.2").arg(rows));
        EXPECT_TRUE(last->child(1)->rect().isEmpty());  // scrolled away
    }
    return model.CaptionRebuilds();
}

// Answers come from captions kept with the rows: the 3,000-row timeline is answered with the
// same work as the 30-row one, its captions made once, never the whole list per query.
TEST(TrackAccessibility, QueriesOfALargeTimelineDoTheWorkOfASmallOne)
{
    EXPECT_EQ(QueryTimeline(30), 1);
    EXPECT_EQ(QueryTimeline(3000), 1);
}

// The names of the rows and their blocks as the tree lists them: "row: block, block|...".
QString TreeNames(QAccessibleInterface* tree, int widgets)
{
    QStringList rows;
    for (int i = widgets; i < tree->childCount(); ++i) {
        QAccessibleInterface* row = tree->child(i);
        QStringList blocks;
        for (int b = 0; b < row->childCount(); ++b)
            blocks << row->child(b)->text(QAccessible::Name);
        rows << row->text(QAccessible::Name) + QStringLiteral(": ") + blocks.join(QStringLiteral(", "));
    }
    return rows.join(QStringLiteral("|"));
}

// Rows and blocks added or taken away show in the next answer; a renamed block at once.
TEST(TrackAccessibility, AnswersFollowTheRowsAndBlocks)
{
    KitInstallAccessibleItems();
    KitTrackControl control;
    FillTimeline(control, 3);
    KitTrackModel& model = control.Model();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(tree, nullptr);
    const int widgets = tree->childCount() - 3;
    EXPECT_EQ(TreeNames(tree, widgets), QStringLiteral("Fixture 1, RGB: Effect 1.1, Effect 1.2|"
                                                       "Fixture 2, RGB: Effect 2.1, Effect 2.2|"
                                                       "Fixture 3, RGB: Effect 3.1, Effect 3.2"));
    EXPECT_EQ(model.CaptionRebuilds(), 1);

    KitTrackItem* second = model.Record(1)->Item();
    second->Remove(second->Block(0));
    second->Block(0)->caption.clear();
    second->Block(0)->tooltip = QStringLiteral("Tip");
    model.AddRecord(std::make_unique<KitTrackRecord>(QStringLiteral("Dimmer"), QString(), 9));
    EXPECT_EQ(TreeNames(tree, widgets), QStringLiteral("Fixture 1, RGB: Effect 1.1, Effect 1.2|Fixture 2, RGB: Tip|"
                                                       "Fixture 3, RGB: Effect 3.1, Effect 3.2|Dimmer: "));
    EXPECT_EQ(model.CaptionRebuilds(), 2);
    model.Select(model.Record(2)->Item()->Block(1));
    EXPECT_TRUE(tree->child(widgets + 2)->child(1)->state().selected);
    EXPECT_FALSE(tree->child(widgets + 2)->child(0)->state().selected);

    model.RemoveAllRecords();
    EXPECT_EQ(tree->childCount(), widgets);
}

// A day-long row holds thousands of blocks: the control lists only its rows, and every block
// is reached under its own row, by its place and under its point, the first and last ones too.
TEST(TrackAccessibility, EveryBlockIsReachedUnderItsRow)
{
    KitInstallAccessibleItems();
    KitTrackControl control;
    control.resize(840, 200);
    KitTrackModel& model = control.Model();
    model.SetSize(control.width(), control.height());
    const int counts[] = {0, 1, 15000, 7};
    const int frames = 15000 * 4;
    model.SetTimeLineRange(0, frames);
    model.SetViewRange(0, frames);
    for (int r = 0; r < 4; ++r) {
        auto record = std::make_unique<KitTrackRecord>(QStringLiteral("Row %1").arg(r), QString(), r);
        for (int b = 0; b < counts[r]; ++b) {
            auto* block = new KitTrackBlock;
            block->position = b * 4;
            block->length = 4;
            block->caption = QStringLiteral("B%1.%2").arg(r).arg(b);
            record->Item()->Add(block);
        }
        model.AddRecord(std::move(record));
    }
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(tree, nullptr);
    const int widgets = tree->childCount() - 4;
    ASSERT_GE(widgets, 0);
    int reached = 0;
    for (int r = 0; r < 4; ++r) {
        QAccessibleInterface* row = tree->child(widgets + r);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->childCount(), counts[r]);
        for (int b = 0; b < counts[r]; ++b) {
            QAccessibleInterface* block = row->child(b);
            ASSERT_NE(block, nullptr);
            reached += block->text(QAccessible::Name) == QStringLiteral("B%1.%2").arg(r).arg(b) &&
                       block->parent() == row && row->indexOfChild(block) == b;
        }
        EXPECT_EQ(row->child(counts[r]), nullptr);
    }
    EXPECT_EQ(reached, 15000 + 1 + 7);
    // A block of 4 frames in a 60,000-frame view has no pixel of its own; the row's last
    // block, made wide, is found under its point.
    KitTrackBlock* wide = model.Record(3)->Item()->Block(6);
    wide->length = frames / 2;
    control.Snapshot();
    const QPoint on = control.mapToGlobal(QPoint(model.PositionToTrack(frames / 4), model.CellRect(3, 2).center().y()));
    QAccessibleInterface* row = tree->child(widgets + 3);
    EXPECT_EQ(tree->childAt(on.x(), on.y()), row);
    EXPECT_EQ(row->childAt(on.x(), on.y()), row->child(6));
}

}  // namespace
