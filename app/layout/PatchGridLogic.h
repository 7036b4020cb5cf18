#pragma once

#include "kit/KitAccessible.h"
#include "layout/PatchRecord.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

// What the patch grid knows without painting: the layout of the 512 channel cells, the
// fixtures drawn, the occupancy of every universe, the selection and the state of a drag.
class PatchGridLogic {
public:
    static constexpr int kCellWidth = 24;
    static constexpr int kCellHeight = 33;
    static constexpr int kColumns = 32;
    static constexpr int kRows = 16;
    static QSize GridSize() { return {kColumns * kCellWidth, kRows * kCellHeight}; }

    // 1-based channel under a point; -1 outside the grid of the given size.
    static int ChannelAtPoint(QPoint point, QSize client = GridSize());
    // The rectangle of n cells from a channel index, in one row (it may run past the right edge).
    static QRect CellRect(int index, int cells);

    // Where a record is drawn: one rectangle for every grid row the strip crosses, each
    // part after the first from column 0. `cutCells` gets the cells of the first part.
    static std::vector<QRect> StripRects(const PatchRecord& record, int* cutCells = nullptr);
    // The label's text: "\n<model name>.<id>", with "s" for a name when the fixture has one channel.
    static QString Label(const PatchRecord& record);
    // Texts keep this far from a cell's side, so the numbers of two strips that meet never
    // run into each other.
    static constexpr int kTextInset = 3;
    static constexpr int kLabelInset = 1;  // the label line, which only labels share
    // Where a strip's first and last channel numbers stand, in strip pixels (the first
    // left-aligned, the last right-aligned in its cell).
    static QRect FirstNumberBox();
    static QRect LastNumberBox(int cells);
    // The part of a strip that carries a label of the given width: the first part that
    // holds it whole, else the widest (the first of equals).
    static int LabelPart(const std::vector<QRect>& parts, int labelWidth);
    // Whether a fixture at `addr` with `count` channels has a cell that contains / touches.
    static bool SpanContains(int addr, int count, QPoint point);
    static bool SpanTouches(int addr, int count, const QRect& band);

    // The 512 cells for the accessibility tree, one at a time: the channel number, and the
    // label of the fixture that holds the channel (of the shown universe's records only).
    static constexpr int CaptionItemCount() { return kUniverseChannels; }
    bool CaptionItem(int index, KitAccessibleItems::Item& out) const;
    static int CaptionItemAt(QPoint point);  // -1 none

    // Universes: one occupancy table each.
    std::vector<OccupancyTable> occupancy;
    int universeIndex = 0;  // shown universe, 0-based
    OccupancyTable& Shown() { return occupancy.at(universeIndex); }
    bool HasShownTable() const { return universeIndex >= 0 && universeIndex < static_cast<int>(occupancy.size()); }

    std::vector<PatchRecord> records;
    void RemoveRecord(int fixtureId);
    void MoveRecord(int fixtureId, int addr);

    // Selection: ids filled from the front; the count is what a rubber band placed.
    FixtureIdSlots selection = EmptyIdSlots();
    int selectionCount = 0;
    bool IsSelected(int fixtureId) const;
    bool IsAmongBandSelection(int fixtureId) const;  // among the first selectionCount ids
    void SelectOnly(int fixtureId);
    void ClearSelection();
    void AppendToSelection(int fixtureId);  // once; counts the selection count up
    std::vector<int> SelectedIds() const;   // up to the first free slot

    // Drag state.
    bool draggingFixtures = false;
    QPoint mouseDown;
    int currentChannel = -1;
    int dragOffset = 0;
    bool rubberBand = false;
    QRect band;
    int temporaryFixture = -1;

    // One selected fixture of a drag: where it stands now and its length.
    struct Span {
        int addr = 0;
        int count = 0;
    };
    // Whether the selection, spanning lowest..highest, may move by step inside the universe.
    static bool StepFits(int lowest, int highest, int step);
    // Whether a moved fixture lands on a taken channel outside its own old span (moved by d).
    static bool Collides(const OccupancyTable& table, const Span& moved, int d);
};
