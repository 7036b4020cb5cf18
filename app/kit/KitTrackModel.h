#pragma once

#include "kit/KitAccessible.h"
#include "kit/KitTrackItem.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The track control's state and logic without painting: rows with three columns (caption,
// channel caption, track), a time axis in whole frames with a range, a view and a cursor,
// blocks, hit tests, the block selection, moving and resizing with limits at the ends of
// the range and at the neighbours on the row, markers on the time header and undo groups.
class KitTrackModel {
public:
    enum DragMode { DragMove = 0, DragLeft = 1, DragRight = 2 };

    struct Marker {
        int position = 0;
        QString caption;
    };
    // What lies under a point.
    struct Hit {
        int record = -1;  // -1: no row
        int column = -1;  // 0, 1, 2 (track); -1: none
        KitTrackBlock* block = nullptr;
        bool header = false;  // on the time header above the rows
    };

    KitTrackModel();
    ~KitTrackModel();
    KitTrackModel(const KitTrackModel&) = delete;
    KitTrackModel& operator=(const KitTrackModel&) = delete;

    // Rows.
    int AddRecord(std::unique_ptr<KitTrackRecord> record);  // its index
    void RemoveAllRecords();
    int RecordCount() const { return int(records_.size()); }
    KitTrackRecord* Record(int index) const;
    // The first column shows one caption over the rows first..last.
    void MergeCaption(int first, int last);
    // The first and last row that share the caption of the row (the row itself when none).
    std::pair<int, int> CaptionSpan(int index) const;
    void Populate() { ClampTopRow(); }

    // Geometry (client pixels).
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetColumnWidth(int column, int width);  // columns 0 and 1; the track takes the rest
    int ColumnWidth(int column) const;
    // The narrowest a caption column may be made (columns 0 and 1).
    void SetColumnMinWidth(int column, int width);
    int ColumnMinWidth(int column) const;
    // A caption column dragged to a width: kept between its minimum and the width that
    // leaves the track kMinTrackWidth pixels.
    void ResizeColumn(int column, int width);
    static constexpr int kMinTrackWidth = 100;
    // The caption column whose right edge lies within 3 pixels of a point on the header;
    // -1 elsewhere (the track column is never resized).
    int ColumnDividerAt(QPoint point) const;
    QRect ColumnRect(int column) const;  // the whole height of the rows' area
    QRect HeaderRect() const;            // above the rows, over every column
    QRect TimeHeaderRect() const;        // the header over the track column
    QRect RowsRect() const;
    QRect CellRect(int record, int column) const;  // empty when the row is scrolled away
    int rowHeight = 30;
    int headerHeight = 44;
    int footerHeight = 0;  // below the rows: the time scroll bar
    void SetTopRow(int row);
    int TopRow() const { return topRow_; }
    int VisibleRowCount() const;

    // Time axis.
    void SetTimeLineRange(int first, int last);
    int TimeLineMin() const { return rangeMin_; }
    int TimeLineMax() const { return rangeMax_; }
    void SetViewRange(int start, int end);
    int ViewStart() const { return viewStart_; }
    int ViewEnd() const { return viewEnd_; }
    void SetTimeLinePosition(int frame);
    int TimeLinePosition() const { return cursor_; }
    // Frame → client x on the track column, and back (truncating toward the lower frame).
    int PositionToTrack(int frame) const;
    int TrackToPosition(int x) const;
    // The frame painted at client x: the last whose left edge lies at x or before.
    int FrameAt(int x) const;
    double PixelsPerFrame() const;

    // Sideways scrolling: the view keeps its width and moves within the time line range.
    int ViewWidth() const { return viewEnd_ - viewStart_; }
    int ScrollMinimum() const { return rangeMin_; }
    int ScrollMaximum() const;  // the last start at which the view still lies in the range
    void ScrollViewTo(int start);
    void ScrollViewBy(int frames) { ScrollViewTo(viewStart_ + frames); }
    // Frames one wheel notch (120) moves the view: a tenth of its width, at least one;
    // turning the wheel towards the user moves later.
    int WheelScrollFrames(int angleDelta) const;
    // Moves the view a page on when the frame lies outside it, so the frame shows at the
    // view's start (or as far towards it as the range allows).
    void FollowPosition(int frame);

    // Hit test.
    Hit HitTest(QPoint point) const;

    // The rows (their captions over the row) and the blocks (their caption, else their
    // tooltip) as the accessibility tree lists them, numbered row by row: a row, then its
    // blocks. A row holds its blocks; rows scrolled away have empty rectangles. Each answer
    // comes without going over the rows: the row captions and the place of every item are
    // kept and made again only after rows or blocks were added or taken away.
    int CaptionItemCount() const;
    bool CaptionItem(int index, KitAccessibleItems::Item& out) const;
    int CaptionItemAt(QPoint point) const;  // -1 none
    // The row item that holds a block item; -1 for a row.
    int CaptionParent(int index) const;
    // The items under `parent` (-1: the rows; a row: its blocks), and their number.
    int CaptionChildCount(int parent) const;
    int CaptionChild(int parent, int n) const;  // -1 none
    int CaptionIndexInParent(int index) const;
    // How often the kept captions were made.
    int CaptionRebuilds() const { return captionRebuilds_; }
    // Rows or blocks were added or taken away.
    void RowsChanged() { captionsValid_ = false; }

    // Selection.
    const std::vector<KitTrackBlock*>& SelectedBlocks() const { return selected_; }
    bool IsSelected(const KitTrackBlock* block) const;
    void Select(KitTrackBlock* block);
    void Deselect(KitTrackBlock* block);
    void ClearSelection();

    // Locks every block (a row's and the control's lock count as the block's).
    void SetLocked(bool locked) { locked_ = locked; }
    bool IsLocked() const { return locked_; }

    // Options.
    bool allowResize = true;
    bool allowMove = true;
    bool allowRowChange = false;  // blocks never change rows here
    bool suppressAdjust = false;

    // Dragging: the selected blocks as they stand when it starts.
    struct DragBlock {
        KitTrackBlock* block = nullptr;
        int startPosition = 0;
        int startLength = 0;
    };
    void CreateDragBlocks();
    void ReleaseDragBlocks() { drag_.clear(); }
    const std::vector<DragBlock>& DragBlocks() const { return drag_; }
    void SetDragStart(QPoint point) { dragStart_ = point; }
    QPoint DragStart() const { return dragStart_; }
    // Moves or resizes the drag blocks to where the point puts them, in whole frames and
    // within the limits; reports each block whose place changed.
    void OnMoveBlock(QPoint point, int mode);
    // Nearest whole frame of a frame offset measured in pixels.
    int SnapFrames(int pixels) const;
    // The room a block has on its row: [left, right) between the ends of the range and the
    // nearest blocks that are not dragged.
    void BlockLimits(const KitTrackBlock* block, int startPosition, int startLength, int& left, int& right) const;

    // Markers.
    Marker* AddMarker(int position, const QString& caption);
    void RemoveMarker(Marker* marker);
    const std::vector<std::unique_ptr<Marker>>& Markers() const { return markers_; }

    // Undo: the place of every block changed inside a group is restored by one Undo.
    void StartGroup();
    void EndGroup();
    bool CanUndo() const { return !undo_.empty() && !locked_; }
    void Undo();
    void ClearUndo() { undo_.clear(); }
    // Remembers a block's place before a change (once per open group).
    void RecordUndo(KitTrackBlock* block, int position, int length);
    // A block was placed or resized outside the undo groups (a dialog, an add). The steps
    // whose undo would take that back, or put a block of its row where it now lies, end,
    // and every older step with them: each was recorded on the places the newer ones left.
    void EndStepsAgainst(const KitTrackBlock* block);

    // Called when a block is taken off its row.
    void Forget(KitTrackBlock* block);

    // Signals.
    std::function<void(KitTrackBlock*)> blockChanged;  // after each move or resize step
    std::function<void()> selectionChanged;
    std::function<void()> viewChanged;
    std::function<void()> changed;                      // anything shown changed
    std::function<void(int was)> cursorMoved;           // the cursor alone moved; else changed

    // Tells the control that something shown changed.
    void Changed() const;

private:
    void ClampTopRow();
    struct UndoEntry {
        KitTrackBlock* block;
        int position;
        int length;
    };

    void KeepCaptions() const;

    std::vector<std::unique_ptr<KitTrackRecord>> records_;
    // The accessibility items: per row its joined caption and its first item (the row's
    // own, its blocks after it); each item's row.
    struct RowCaption {
        QString caption;
        int firstItem = 0;
    };
    mutable std::vector<RowCaption> rowCaptions_;
    mutable std::vector<int> itemRows_;
    mutable bool captionsValid_ = false;
    mutable int captionRebuilds_ = 0;
    std::vector<std::pair<int, int>> merges_;
    int width_ = 600;
    int height_ = 300;
    int columnWidth_[2] = {120, 120};
    int columnMinWidth_[2] = {1, 1};
    int topRow_ = 0;
    int rangeMin_ = 0;
    int rangeMax_ = 1500;
    int viewStart_ = 0;
    int viewEnd_ = 500;
    int cursor_ = 0;
    bool locked_ = false;
    std::vector<KitTrackBlock*> selected_;
    std::vector<DragBlock> drag_;
    QPoint dragStart_;
    std::vector<std::unique_ptr<Marker>> markers_;
    std::vector<std::vector<UndoEntry>> undo_;
    std::vector<UndoEntry>* openGroup_ = nullptr;
    int groupDepth_ = 0;
};
