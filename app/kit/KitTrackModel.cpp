/*
 * Keeps rows of blocks on a time line and carries out selection, dragging, undo and the list of
 * accessible items, turning frames into pixels and back on the way. Each row owns its blocks and
 * keeps a position order with a tree of block ends, which a changed start or length marks stale
 * and the next lookup makes again. A drag takes a snapshot with CreateDragBlocks and then works
 * out each OnMoveBlock step from it; the steps can be undone only when they run between StartGroup
 * and EndGroup. Selection, drag list and undo groups hold plain pointers to blocks, so Forget must
 * run before a block is destroyed. Results go out through optional callbacks such as changed,
 * blockChanged and selectionChanged.
 */
#include "kit/KitTrackModel.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>

// ---- blocks and rows ----

bool KitTrackBlock::IsLocked() const
{
    // A lock may sit on the block, its row or the whole model, and one of them is enough. A block
    // without a row has only its own flag.
    if (locked)
        return true;
    if (!row)
        return false;
    return row->locked || (row->Model() && row->Model()->IsLocked());
}

// Gives the block's box inside its track cell. A fixedHeight above zero wins over heightFraction;
// in a cell of 20 pixels a fraction of 0.5 gives 10, which sits 5 pixels down when the block is
// aligned neither to the top nor to the bottom.
QRect KitTrackBlock::LayoutRect(const KitTrackModel& model, const QRect& cell) const
{
    int top = cell.top();
    int bottom = cell.bottom() + 1;
    const int h = fixedHeight > 0 ? fixedHeight : int((bottom - top) * heightFraction);
    if (h != bottom - top) {
        if (alignment == AlignTop) {
            bottom = top + h;
        } else if (alignment == AlignBottom) {
            top = bottom - h;
        } else {
            top = (top + bottom - h) / 2;
            bottom = top + h;
        }
    }
    // The right edge is the pixel before the first frame after the block, so blocks that follow
    // each other touch without sharing a pixel. At 2 pixels per frame, position 10 and length 5
    // cover pixels 20 to 29 of the track column.
    const int left = model.PositionToTrack(position);
    const int right = model.PositionToTrack(position + length);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Setting the value it already has costs nothing. A real change marks the row's order stale before
// asking for a repaint, so that painting reads the new order.
KitTrackBlock::Frames& KitTrackBlock::Frames::operator=(int value)
{
    if (value == value_)
        return *this;
    value_ = value;
    if (block_ && block_->row) {
        block_->row->PlacesChanged();
        block_->row->RedrawControl();
    }
    return *this;
}

// Gives the strip at the bottom of a block that is covered by others; depth 1 is the next one
// under the top. With a box 60 pixels high and 3 lanes each strip is 10 high, unless
// kMinCoveredHeight is larger, and depths 1, 2 and 3 start 50, 40 and 30 pixels down.
QRect KitTrackBlock::CoveredRect(const KitTrackModel& model, const QRect& cell, int depth, int lanes) const
{
    // The next under: the lowest sixth of the block and a little of the row below it, clear
    // of a caption written in the block's middle. Deeper ones each a strip higher, thinner
    // when many share the lower half.
    if (depth < 1)
        return {};
    lanes = std::max(lanes, depth);
    const QRect box = LayoutRect(model, cell);
    const int inside = std::max(2, box.height() / 6);
    // The lowest strip may reach up to 2 pixels below the box, but leaves the last pixel line of
    // the cell free. It gets nothing extra when the box already fills the cell to the bottom.
    const int below = std::clamp(cell.bottom() - box.bottom() - 1, 0, 2);
    const int lane = std::max(kMinCoveredHeight, std::min(inside, box.height() / 2 / lanes));
    const int top = box.bottom() + 1 - depth * lane;
    if (depth == 1)
        return QRect(box.left(), top, box.width(), lane + below);
    // A strip that would rise above the box is dropped. The empty rectangle holds no point, so
    // HitTest passes over it as well.
    return top < box.top() ? QRect() : QRect(box.left(), top, box.width(), lane);
}

void KitTrackBlock::DrawCovered(QPainter& painter, const KitTrackModel&, QRect strip, bool selected)
{
    painter.fillRect(strip, color);
    HatchCovered(painter, strip, selected);
}

void KitTrackBlock::HatchCovered(QPainter& painter, const QRect& strip, bool selected)
{
    // The half-transparent grey lets the block's own colour show through, so the caller has to
    // fill the strip first, as DrawCovered does.
    painter.fillRect(strip, QColor(128, 128, 128, 120));
    painter.fillRect(strip, QBrush(QColor(0, 0, 0, 170), Qt::BDiagPattern));
    painter.setPen(selected ? QColor(0, 0, 0) : QColor(0, 0, 0, 150));
    painter.drawLine(strip.topLeft(), strip.topRight());
    if (selected)
        painter.drawRect(strip.adjusted(0, 0, -1, -1));
}

void KitTrackBlock::Draw(QPainter& painter, const KitTrackModel& model, QRect box, bool selected)
{
    painter.fillRect(box, color);
    // A caption is written only where it fits whole.
    const QRect textBox = box.adjusted(4, 0, -4, 0);
    if (!caption.isEmpty() && textBox.width() > 0 && painter.fontMetrics().horizontalAdvance(caption) <= textBox.width()) {
        painter.setPen(IsLocked() ? QColor(128, 128, 128) : QColor(0, 0, 0));
        painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
    if (selected) {
        painter.setPen(QColor(0, 0, 0));
        // A one-pixel pen draws the outline one pixel past the rectangle's size to the right and
        // below, hence the shrinking by one.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
    // Remembered for HitTest, which relies on the last painted rectangle when the row has no
    // model.
    rect = box;
}

KitTrackRecord::KitTrackRecord(const QString& caption, const QString& channelCaption, uint32_t data,
                               std::unique_ptr<KitTrackItem> item)
    : caption_(caption), channelCaption_(channelCaption), data_(data), item_(std::move(item))
{
    // A record without an item gets an empty one, so code that reaches through item_ needs no null
    // test.
    if (!item_)
        item_ = std::make_unique<KitTrackItem>();
    item_->record_ = this;
}

KitTrackRecord::~KitTrackRecord() = default;

// Takes ownership and puts the block last, which also makes it the last to play where blocks
// overlap. A null block is ignored.
void KitTrackItem::Add(KitTrackBlock* block)
{
    if (!block)
        return;
    block->row = this;
    block->index = int(blocks_.size());
    blocks_.emplace_back(block);
    PlacesChanged();
    if (model_)
        model_->RowsChanged();
    // A block added to a shown row is drawn at once.
    RedrawControl();
}

void KitTrackItem::RedrawControl() const
{
    if (model_)
        model_->Changed();
}

// Destroys the block if this row owns it; a pointer not found here changes nothing.
void KitTrackItem::Remove(KitTrackBlock* block)
{
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [block](const auto& b) { return b.get() == block; });
    if (it == blocks_.end())
        return;
    // Must come before the erase: the model's selection, drag list and undo groups still point at
    // the block, and the erase destroys it.
    if (model_)
        model_->Forget(block);
    blocks_.erase(it);
    PlacesChanged();
    if (model_)
        model_->RowsChanged();
    // An index is the block's place in blocks_, so those behind the gap move down: after removing
    // 1 of 0, 1, 2 the block numbered 2 becomes 1. The play order of the rest stays the same.
    for (size_t i = 0; i < blocks_.size(); ++i)
        blocks_[i]->index = int(i);
}

void KitTrackItem::RemoveAll()
{
    // The model must let go of every block before clear() destroys them.
    for (auto& b : blocks_)
        if (model_)
            model_->Forget(b.get());
    blocks_.clear();
    PlacesChanged();
    if (model_)
        model_->RowsChanged();
}

// Only marks the order stale. Until the next ByPosition call byPosition_ may still hold pointers
// to destroyed blocks, so read it through ByPosition and not directly.
void KitTrackItem::PlacesChanged() { orderValid_ = false; }

const std::vector<KitTrackBlock*>& KitTrackItem::ByPosition() const
{
    if (orderValid_)
        return byPosition_;
    byPosition_.clear();
    byPosition_.reserve(blocks_.size());
    for (const auto& b : blocks_)
        byPosition_.push_back(b.get());
    // The sort has to be stable: blocks_ is in the order of adding, and blocks with equal
    // positions must keep it.
    std::stable_sort(byPosition_.begin(), byPosition_.end(),
                     [](const KitTrackBlock* a, const KitTrackBlock* b) { return a->position < b->position; });
    for (size_t i = 0; i < byPosition_.size(); ++i)
        byPosition_[i]->rank = int(i);
    // The ends, as leaves of a tree whose every node keeps the largest end below it.
    size_t leaves = 1;
    // The number of leaves is a power of two, so node n has its children at 2n and 2n + 1 and the
    // root is 1. Three blocks give 4 leaves at places 4 to 7 of ends_. Unused leaves hold INT_MIN,
    // which lies after no frame, and an empty row still has one such leaf.
    while (leaves < byPosition_.size())
        leaves *= 2;
    ends_.assign(2 * leaves, INT_MIN);
    for (size_t i = 0; i < byPosition_.size(); ++i)
        ends_[leaves + i] = byPosition_[i]->position + byPosition_[i]->length;
    // Runs from the last inner node up to the root, so both children are filled before their
    // parent reads them.
    for (size_t node = leaves - 1; node > 0; --node)
        ends_[node] = std::max(ends_[2 * node], ends_[2 * node + 1]);
    orderValid_ = true;
    return byPosition_;
}

KitTrackBlock* KitTrackItem::Neighbour(const KitTrackBlock* block, int step) const
{
    if (!block || block->row != this)
        return nullptr;
    const std::vector<KitTrackBlock*>& order = ByPosition();
    // Added up as long long, so that a very large step cannot overflow before the range test.
    const long long at = static_cast<long long>(block->Rank()) + step;
    return at >= 0 && at < static_cast<long long>(order.size()) ? order[size_t(at)] : nullptr;
}

// With blocks [0, 100), [10, 20) and [50, 60), the frames [30, 50) give {0, 2}: the block at 50
// starts too late, and the first one reaches in. The second lies between the two places although
// it ended at 20. When no block reaches in, both places are equal.
std::pair<int, int> KitTrackItem::BlocksIn(int from, int to) const
{
    const std::vector<KitTrackBlock*>& order = ByPosition();
    const int last = int(std::lower_bound(order.begin(), order.end(), to,
                                          [](const KitTrackBlock* b, int frame) { return b->position < frame; }) -
                         order.begin());
    return {NextReaching(0, last, from), last};
}

// Searches the tree of ends from the root, leaving out whole parts that end too early.
int KitTrackItem::NextReaching(int first, int last, int frame) const
{
    ByPosition();
    const int leaves = int(ends_.size() / 2);
    last = std::min(last, leaves);
    if (first >= last)
        return std::max(first, last);
    // Down from the root, into the leftmost part of [first, last) whose largest end lies
    // after the frame.
    struct Span {
        int node, lo, hi;
    };
    // Each level down leaves at most one right half waiting, so the stack grows by one per level
    // and 64 places are more than an int-sized tree can need.
    Span stack[64];
    int depth = 0;
    stack[depth++] = {1, 0, leaves};
    while (depth > 0) {
        const Span s = stack[--depth];
        // Drops a part outside [first, last) or one whose largest end is not after the frame. A
        // part that stays may still fail lower down, when its large end belongs to a block outside
        // the range; the search then goes on with the next waiting part.
        if (s.hi <= first || last <= s.lo || ends_[size_t(s.node)] <= frame)
            continue;
        // The test above has already shown that this leaf's block ends after the frame. Left
        // halves are taken first, so it is also the first such place.
        if (s.hi - s.lo == 1)
            return s.lo;
        const int mid = (s.lo + s.hi) / 2;
        stack[depth++] = {2 * s.node + 1, mid, s.hi};  // the right half after the left
        stack[depth++] = {2 * s.node, s.lo, mid};
    }
    return last;
}

// Brings the order up to date first, because rank is written only by ByPosition. A block without a
// row has no rank and gives -1.
int KitTrackBlock::Rank() const
{
    if (!row)
        return -1;
    row->ByPosition();
    return rank;
}

KitTrackBlock* KitTrackItem::HitTest(QPoint point) const
{
    const KitTrackRecord* record = Record();
    if (!model_ || !record) {
        KitTrackBlock* top = nullptr;
        for (const auto& b : blocks_)
            if (!top && b->rect.contains(point))
                top = b.get();
        return top;
    }
    // Only the blocks that cover the frame of the point's pixel lie under it.
    const QRect cell = model_->CellRect(record->GetIndex(), 2);
    std::vector<KitTrackBlock*> covering;
    // FrameAt and not TrackToPosition: it agrees with PositionToTrack, from which the painted
    // boxes are made, so a click at a block's edge finds the block drawn there.
    BlocksAt(model_->FrameAt(point.x()), covering);
    const int lanes = int(covering.size()) - 1;
    // Strips are tried before whole boxes, since the box of the playing block would otherwise take
    // the click. Three blocks at the frame make 2 lanes, with depths 1 and 2; depth 0 is the one
    // that plays.
    for (int depth = 1; depth <= lanes; ++depth)
        if (covering[size_t(depth)]->CoveredRect(*model_, cell, depth, lanes).contains(point))
            return covering[size_t(depth)];
    // Goes in play order, so the playing block wins. Where its box is lower than the cell, a
    // taller block behind it can still be hit.
    for (KitTrackBlock* block : covering)
        if (block->LayoutRect(*model_, cell).contains(point))
            return block;
    return nullptr;
}

void KitTrackItem::BlocksAt(int frame, std::vector<KitTrackBlock*>& out) const
{
    out.clear();
    const std::vector<KitTrackBlock*>& order = ByPosition();
    const auto [first, last] = BlocksIn(frame, frame + 1);
    // Jumps from one block that ends after the frame to the next, passing over earlier ones that
    // have already ended.
    for (int i = first; i < last; i = NextReaching(i + 1, last, frame))
        out.push_back(order[size_t(i)]);
    std::sort(out.begin(), out.end(), [](const KitTrackBlock* a, const KitTrackBlock* b) { return a->Index() < b->Index(); });
}

// Walks over the starts and ends in frame order, keeping the set of blocks that cover the current
// frame. With A (index 0) at [10, 20) and B (index 1) at [0, 30) the result is B for [0, 10), A
// over B for [10, 20) and B for [20, 30). The set tells blocks apart by index, so the blocks must
// come from one row, each of them once.
void KitTrackItem::Stretches(const std::vector<KitTrackBlock*>& blocks, int from, int to, std::vector<Stretch>& out)
{
    out.clear();
    // Starts and ends in frame order; between two of them the same blocks cover every frame.
    std::vector<std::pair<int, KitTrackBlock*>> edges;
    edges.reserve(2 * blocks.size());
    for (KitTrackBlock* b : blocks) {
        const int start = std::max(from, int(b->position));
        const int end = std::min(to, b->position + b->length);
        // Blocks outside the range are left out here. A start is thus before its end, and the two
        // edges of a block can't fall in the same step below.
        if (start < end) {
            edges.emplace_back(start, b);
            edges.emplace_back(end, b);
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    auto byIndex = [](const KitTrackBlock* a, const KitTrackBlock* b) { return a->Index() < b->Index(); };
    std::set<KitTrackBlock*, decltype(byIndex)> covering(byIndex);
    for (size_t e = 0; e < edges.size();) {
        const int at = edges[e].first;
        // The first edge of a block puts it into the set and the second takes it out. All edges at
        // one frame are handled before a stretch is made, so their order among each other doesn't
        // matter.
        for (; e < edges.size() && edges[e].first == at; ++e)
            if (!covering.erase(edges[e].second))
                covering.insert(edges[e].second);
        // An empty set is a gap between blocks and makes no stretch.
        if (covering.empty() || e == edges.size())
            continue;
        KitTrackBlock* top = *covering.begin();
        const int next = edges[e].first;
        if (!out.empty() && out.back().to == at && out.back().top == top &&
            std::equal(out.back().under.begin(), out.back().under.end(), std::next(covering.begin()), covering.end())) {
            out.back().to = next;
            continue;
        }
        out.push_back({at, next, top, {}});
        out.back().under.assign(std::next(covering.begin()), covering.end());
    }
}

// Only blocks with a lower index can play over this one, so only those go into Stretches. A null
// block or one of another row gives an empty list.
std::vector<KitTrackBlock::Cover> KitTrackItem::Covers(const KitTrackBlock* block) const
{
    std::vector<KitTrackBlock::Cover> covers;
    if (!block || block->row != this)
        return covers;
    // The blocks added before it that reach into it decide what plays over it.
    const std::vector<KitTrackBlock*>& order = ByPosition();
    const int start = block->position;
    const int end = block->position + block->length;
    const auto [first, last] = BlocksIn(start, end);
    std::vector<KitTrackBlock*> before;
    for (int i = first; i < last; i = NextReaching(i + 1, last, start))
        if (order[size_t(i)]->Index() < block->Index())
            before.push_back(order[size_t(i)]);
    std::vector<Stretch> stretches;
    Stretches(before, start, end, stretches);
    for (const Stretch& s : stretches) {
        // Stretches also splits where only the blocks underneath change; here only the playing one
        // counts. If A plays over [0, 10) alone and over [10, 20) with B under it, the two become
        // one cover [0, 20) by A.
        if (!covers.empty() && covers.back().to == s.from && covers.back().by == s.top)
            covers.back().to = s.to;
        else
            covers.push_back({s.from, s.to, s.top});
    }
    return covers;
}

// ---- the model ----

KitTrackModel::KitTrackModel() = default;

KitTrackModel::~KitTrackModel()
{
    // Blocks go with their rows; nothing may point at them afterwards.
    selected_.clear();
    drag_.clear();
    undo_.clear();
}

void KitTrackModel::Changed() const
{
    if (changed)
        changed();
}

// The record must not be null. From here on its item reports to this model; blocks added to the
// item earlier were reported to nobody.
int KitTrackModel::AddRecord(std::unique_ptr<KitTrackRecord> record)
{
    record->index_ = int(records_.size());
    record->item_->model_ = this;
    records_.push_back(std::move(record));
    RowsChanged();
    return records_.back()->index_;
}

// The lists that point at blocks are emptied before the records, which own the blocks, go.
// Listeners are called last and so find the model already empty.
void KitTrackModel::RemoveAllRecords()
{
    const bool hadSelection = !selected_.empty();
    selected_.clear();
    drag_.clear();
    undo_.clear();
    // openGroup_ points into undo_, which has just been emptied. With the depth at 0, an EndGroup
    // still to come from an interrupted gesture does nothing.
    openGroup_ = nullptr;
    groupDepth_ = 0;
    records_.clear();
    RowsChanged();
    merges_.clear();
    topRow_ = 0;
    if (hadSelection && selectionChanged)
        selectionChanged();
    Changed();
}

KitTrackRecord* KitTrackModel::Record(int index) const
{
    return index >= 0 && index < int(records_.size()) ? records_[size_t(index)].get() : nullptr;
}

// Both rows must already exist, and a span of one row is ignored.
void KitTrackModel::MergeCaption(int first, int last)
{
    if (first < 0 || last >= int(records_.size()) || last <= first)
        return;
    merges_.emplace_back(first, last);
}

// Where spans overlap, the one merged first is taken. A row outside them all is a span of its own.
std::pair<int, int> KitTrackModel::CaptionSpan(int index) const
{
    for (const auto& span : merges_)
        if (index >= span.first && index <= span.second)
            return span;
    return {index, index};
}

// A new height changes how many rows fit, so the top row is clamped again. The frames in view stay
// the same, so a new width changes the pixels per frame.
void KitTrackModel::SetSize(int width, int height)
{
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    ClampTopRow();
}

void KitTrackModel::SetColumnWidth(int column, int width)
{
    if (column == 0 || column == 1) {
        columnWidth_[column] = std::max(columnMinWidth_[column], width);
        Changed();
    }
}

void KitTrackModel::SetColumnMinWidth(int column, int width)
{
    if (column == 0 || column == 1) {
        columnMinWidth_[column] = std::max(1, width);
        // Sends the present width through the new minimum, so a column that is now too narrow
        // widens at once.
        SetColumnWidth(column, columnWidth_[column]);
    }
}

int KitTrackModel::ColumnMinWidth(int column) const
{
    return column == 0 || column == 1 ? columnMinWidth_[column] : kMinTrackWidth;
}

void KitTrackModel::ResizeColumn(int column, int width)
{
    if (column != 0 && column != 1)
        return;
    // What is left after the other caption column and the smallest track column. In a very narrow
    // window this can fall below the column's own minimum, and then the minimum wins.
    const int most = width_ - columnWidth_[1 - column] - kMinTrackWidth;
    SetColumnWidth(column, std::max(columnMinWidth_[column], std::min(width, most)));
}

int KitTrackModel::ColumnDividerAt(QPoint point) const
{
    if (point.y() < 0 || point.y() >= headerHeight)
        return -1;
    for (int c = 0; c < 2; ++c) {
        // The edge is the first pixel of the next column, and 3 pixels on either side count as
        // well. Where two edges are close together, the left one is taken.
        const int edge = ColumnRect(c).left() + ColumnWidth(c);
        if (std::abs(point.x() - edge) <= 3)
            return c;
    }
    return -1;
}

int KitTrackModel::ColumnWidth(int column) const
{
    if (column == 0 || column == 1)
        return columnWidth_[column];
    // The track column gets the rest, at least one pixel. PixelsPerFrame therefore stays above
    // zero, which matters because TrackToPosition and SnapFrames divide by it.
    return std::max(1, width_ - columnWidth_[0] - columnWidth_[1]);
}

QRect KitTrackModel::ColumnRect(int column) const
{
    int left = 0;
    for (int c = 0; c < column; ++c)
        left += ColumnWidth(c);
    return QRect(left, headerHeight, ColumnWidth(column), std::max(0, height_ - headerHeight - footerHeight));
}

QRect KitTrackModel::HeaderRect() const { return QRect(0, 0, width_, headerHeight); }

QRect KitTrackModel::TimeHeaderRect() const
{
    const QRect track = ColumnRect(2);
    return QRect(track.left(), 0, track.width(), headerHeight);
}

QRect KitTrackModel::RowsRect() const
{
    return QRect(0, headerHeight, width_, std::max(0, height_ - headerHeight - footerHeight));
}

int KitTrackModel::VisibleRowCount() const
{
    // Counts whole rows, so 100 pixels with rows of 30 give 3. It is at least 1 even when not one
    // row fits.
    return rowHeight > 0 ? std::max(1, (height_ - headerHeight - footerHeight) / rowHeight) : 1;
}

void KitTrackModel::SetTopRow(int row)
{
    topRow_ = row;
    ClampTopRow();
    Changed();
}

void KitTrackModel::ClampTopRow()
{
    // The last row may not scroll up past the bottom: 10 rows with 4 visible let the top row go up
    // to 6.
    const int last = std::max(0, int(records_.size()) - VisibleRowCount());
    topRow_ = std::clamp(topRow_, 0, last);
}

// Empty for rows scrolled out above or starting at the footer or lower. A row that starts above
// the footer keeps its full height, even where it reaches into the footer.
QRect KitTrackModel::CellRect(int record, int column) const
{
    if (record < topRow_ || record >= int(records_.size()))
        return {};
    const QRect col = ColumnRect(column);
    const int top = headerHeight + (record - topRow_) * rowHeight;
    if (top >= height_ - footerHeight)
        return {};
    return QRect(col.left(), top, col.width(), rowHeight);
}

void KitTrackModel::SetTimeLineRange(int first, int last)
{
    rangeMin_ = first;
    rangeMax_ = std::max(first, last);
    // A view left beyond a shorter range comes back to its end.
    if (viewStart_ > ScrollMaximum())
        ScrollViewTo(ScrollMaximum());
    Changed();
}

// For a range of 0 to 1000 and a view 300 wide the last start is 700. A view wider than the range
// can only start at the range's beginning.
int KitTrackModel::ScrollMaximum() const { return std::max(rangeMin_, rangeMax_ - ViewWidth()); }

void KitTrackModel::ScrollViewTo(int start)
{
    const int width = ViewWidth();
    start = std::clamp(start, ScrollMinimum(), ScrollMaximum());
    // Scrolling against either end changes nothing and calls no listener. The width is passed on,
    // so a scroll keeps the zoom.
    if (start != viewStart_)
        SetViewRange(start, start + width);
}

// A mouse wheel notch is 120 units and moves by a tenth of the view: 30 frames in a view of 300,
// and half a notch moves 15. Turning the wheel away from the user goes back in time, hence the
// minus.
int KitTrackModel::WheelScrollFrames(int angleDelta) const
{
    const int notch = std::max(1, ViewWidth() / 10);
    return int(std::lround(-double(angleDelta) / 120.0 * notch));
}

void KitTrackModel::FollowPosition(int frame)
{
    if (frame >= viewStart_ && frame < viewEnd_)
        return;
    // Puts the frame at the start of the view, or as near as the end of the range allows. The
    // view's end is exclusive, so frame 300 already leaves the view [0, 300).
    ScrollViewTo(frame);
}

// Keeps the view at least one frame long, so there is no division by zero. It doesn't clamp to the
// time line range; ScrollViewTo does that.
void KitTrackModel::SetViewRange(int start, int end)
{
    viewStart_ = start;
    viewEnd_ = std::max(start + 1, end);
    if (viewChanged)
        viewChanged();
    Changed();
}

void KitTrackModel::SetTimeLinePosition(int frame)
{
    const int was = cursor_;
    cursor_ = frame;
    // The listener gets the old frame while cursor_ holds the new one, enough to repaint just
    // those two places. Without a listener a full change is reported.
    if (cursorMoved)
        cursorMoved(was);
    else
        Changed();
}

double KitTrackModel::PixelsPerFrame() const
{
    return double(ColumnWidth(2)) / double(std::max(1, viewEnd_ - viewStart_));
}

// Frames outside the view give pixels outside the column. Rounding down, and not towards zero,
// keeps the spacing even for frames before the view's start.
int KitTrackModel::PositionToTrack(int frame) const
{
    return ColumnRect(2).left() + int(std::floor((double(frame) - viewStart_) * PixelsPerFrame()));
}

int KitTrackModel::TrackToPosition(int x) const
{
    return viewStart_ + int(std::floor(double(x - ColumnRect(2).left()) / PixelsPerFrame()));
}

// Finds the frame whose first pixel is at or before x while the next frame starts after it,
// correcting rounding in TrackToPosition. Where several frames share a pixel it gives the last: at
// half a pixel per frame, frames 4 and 5 both start at pixel 2, and the result there is 5.
int KitTrackModel::FrameAt(int x) const
{
    int frame = TrackToPosition(x);
    while (PositionToTrack(frame + 1) <= x)
        ++frame;
    while (PositionToTrack(frame) > x)
        --frame;
    return frame;
}

KitTrackModel::Hit KitTrackModel::HitTest(QPoint point) const
{
    Hit hit;
    if (point.x() < 0 || point.x() >= width_ || point.y() < 0 || point.y() >= height_)
        return hit;
    for (int c = 0; c < 3; ++c) {
        const QRect col = ColumnRect(c);
        if (point.x() >= col.left() && point.x() <= col.right())
            hit.column = c;
    }
    if (point.y() < headerHeight) {
        hit.header = true;
        return hit;
    }
    const int row = topRow_ + (point.y() - headerHeight) / std::max(1, rowHeight);
    // Below the last row there is neither a record nor a column.
    if (row >= int(records_.size())) {
        hit.column = -1;
        return hit;
    }
    hit.record = row;
    if (hit.column == 2)
        hit.block = records_[size_t(row)]->Item()->HitTest(point);
    return hit;
}

bool KitTrackModel::IsSelected(const KitTrackBlock* block) const
{
    return std::find(selected_.begin(), selected_.end(), block) != selected_.end();
}

// A block is entered once however often it is selected. This reports changed but not
// selectionChanged, and so do Deselect and ClearSelection.
void KitTrackModel::Select(KitTrackBlock* block)
{
    if (block && !IsSelected(block))
        selected_.push_back(block);
    Changed();
}

void KitTrackModel::Deselect(KitTrackBlock* block)
{
    selected_.erase(std::remove(selected_.begin(), selected_.end(), block), selected_.end());
    Changed();
}

void KitTrackModel::ClearSelection()
{
    selected_.clear();
    Changed();
}

// Remembers where each selected block is when the drag starts. The steps add the whole mouse
// distance to these places, so rounding doesn't build up from step to step.
void KitTrackModel::CreateDragBlocks()
{
    drag_.clear();
    for (KitTrackBlock* block : selected_)
        drag_.push_back({block, block->position, block->length});
}

int KitTrackModel::SnapFrames(int pixels) const
{
    // Rounds to the nearest frame, halves away from zero: at 2 pixels per frame 5 pixels make 3
    // frames, and -5 make -3.
    return int(std::lround(double(pixels) / PixelsPerFrame()));
}

// Gives the room around a block: the time line range, cut down by the nearest block on each side.
// In the range 0 to 1000 a block at [100, 200), with neighbours ending at 80 and starting at 250,
// gets 80 and 250. A block that already overlaps the starting place sets no limit.
void KitTrackModel::BlockLimits(const KitTrackBlock* block, int startPosition, int startLength, int& left,
                                int& right) const
{
    left = rangeMin_;
    right = rangeMax_;
    const KitTrackItem* row = block->Row();
    if (!row)
        return;
    auto dragged = [this](const KitTrackBlock* b) {
        return std::any_of(drag_.begin(), drag_.end(), [b](const DragBlock& d) { return d.block == b; });
    };
    for (int i = 0; i < row->BlockCount(); ++i) {
        const KitTrackBlock* other = row->Block(i);
        // Blocks in the drag set no limit for each other.
        if (other == block || dragged(other))
            continue;
        const int end = other->position + other->length;
        if (end <= startPosition)
            left = std::max(left, end);
        else if (other->position >= startPosition + startLength)
            right = std::min(right, int(other->position));
    }
}

void KitTrackModel::OnMoveBlock(QPoint point, int mode)
{
    if (drag_.empty())
        return;
    int delta = SnapFrames(point.x() - dragStart_.x());
    // Moving keeps the blocks' arrangement: one shift that every block has room for.
    if (mode == DragMove) {
        for (const DragBlock& d : drag_) {
            if (d.block->IsLocked())
                continue;
            int left, right;
            BlockLimits(d.block, d.startPosition, d.startLength, left, right);
            // Each block narrows the shift further, so the tightest one decides: room for 50
            // frames in one block and 30 in another allows 30. The 0 in both bounds keeps them in
            // order and lets a block that starts outside its limits stay put.
            delta = std::clamp(delta, std::min(0, left - d.startPosition),
                               std::max(0, right - (d.startPosition + d.startLength)));
        }
    }
    std::vector<KitTrackBlock*> moved;
    for (const DragBlock& d : drag_) {
        KitTrackBlock* b = d.block;
        if (b->IsLocked() || (mode != DragMove && !b->IsResizable()))
            continue;
        int left, right;
        BlockLimits(b, d.startPosition, d.startLength, left, right);
        int position = d.startPosition;
        int length = d.startLength;
        if (mode == DragMove) {
            position += delta;
        } else if (mode == DragLeft) {
            const int end = d.startPosition + d.startLength;
            // The end stays fixed and at least one frame remains. With the end at 200, a left
            // limit of 80 and a maxLength of 90, the start can go from 110 to 199.
            position = std::clamp(d.startPosition + delta, std::max(left, end - b->maxLength), end - 1);
            length = end - position;
        } else {
            // The start stays fixed. From 100 with a right limit of 250 and a maxLength of 120,
            // the length can go from 1 to 120.
            length = std::clamp(d.startLength + delta, 1, std::min(b->maxLength, right - d.startPosition));
        }
        // A step that changes nothing for a block leaves no undo entry and calls no listener.
        if (position == b->position && length == b->length)
            continue;
        // Has to come before the two assignments, while the block still holds its old place.
        RecordUndo(b, b->position, b->length);
        b->position = position;
        b->length = length;
        moved.push_back(b);
    }
    // Listeners are called after all blocks have been set, so none of them sees a half-moved
    // arrangement.
    for (KitTrackBlock* b : moved)
        if (blockChanged)
            blockChanged(b);
    if (!moved.empty())
        Changed();
}

// The model owns the marker. Each is allocated on its own, so the returned pointer stays valid
// while markers_ grows, until RemoveMarker.
KitTrackModel::Marker* KitTrackModel::AddMarker(int position, const QString& caption)
{
    markers_.push_back(std::make_unique<Marker>(Marker{position, caption}));
    Changed();
    return markers_.back().get();
}

void KitTrackModel::RemoveMarker(Marker* marker)
{
    markers_.erase(std::remove_if(markers_.begin(), markers_.end(), [marker](const auto& m) { return m.get() == marker; }),
                   markers_.end());
    Changed();
}

// Groups may nest; only the outermost one opens an undo step. openGroup_ points into undo_, so
// code that adds or erases steps meanwhile must set it again.
void KitTrackModel::StartGroup()
{
    if (groupDepth_++ == 0) {
        undo_.emplace_back();
        openGroup_ = &undo_.back();
    }
}

void KitTrackModel::EndGroup()
{
    if (groupDepth_ == 0)
        return;
    if (--groupDepth_ == 0) {
        // A gesture that recorded nothing leaves no step behind.
        if (openGroup_ && openGroup_->empty())
            undo_.pop_back();
        openGroup_ = nullptr;
    }
}

void KitTrackModel::RecordUndo(KitTrackBlock* block, int position, int length)
{
    if (!openGroup_)
        return;
    // Only the first record of a block in a group counts. A drag from 10 over 12 to 15 records at
    // each step, and undo has to return to 10.
    for (const UndoEntry& e : *openGroup_)
        if (e.block == block)
            return;
    openGroup_->push_back({block, position, length});
}

// Drops the undo steps that can no longer be taken back because of where this block is now: those
// that hold the block itself, or would put another block of its row over it.
void KitTrackModel::EndStepsAgainst(const KitTrackBlock* block)
{
    // The group of a gesture still running is not looked at.
    const size_t closed = groupDepth_ != 0 && !undo_.empty() ? undo_.size() - 1 : undo_.size();
    const int end = block->position + block->length;
    auto contradicts = [&](const UndoEntry& e) {
        return e.block == block ||
               (e.block->Row() == block->Row() && e.position < end && block->position < e.position + e.length);
    };
    size_t last = 0;  // one past the newest step that contradicts, 0 none
    for (size_t i = closed; i > 0 && last == 0; --i)
        if (std::any_of(undo_[i - 1].begin(), undo_[i - 1].end(), contradicts))
            last = i;
    if (last == 0)
        return;
    // Undo runs from the newest step to the oldest, so everything older than the contradicting
    // step goes with it. If the second and fourth of five steps contradict, only the fifth is
    // left.
    undo_.erase(undo_.begin(), undo_.begin() + std::ptrdiff_t(last));
    // Erasing at the front may move the remaining groups in memory, so the pointer to the open one
    // is set again.
    if (groupDepth_ != 0)
        openGroup_ = &undo_.back();
}

void KitTrackModel::Undo()
{
    // Locked blocks stay where they are, an undo included.
    if (undo_.empty() || groupDepth_ != 0 || locked_)
        return;
    // All or nothing: one locked block keeps the whole step from running, and the step stays for
    // later.
    for (const UndoEntry& e : undo_.back())
        if (e.block->IsLocked())
            return;
    // The step leaves the list before listeners are called, so a listener that records or drops
    // steps doesn't disturb this loop.
    std::vector<UndoEntry> group = std::move(undo_.back());
    undo_.pop_back();
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
        it->block->position = it->position;
        it->block->length = it->length;
        if (blockChanged)
            blockChanged(it->block);
    }
    Changed();
}

// Removes every pointer the model holds to the block. The rows call it while the block still
// exists.
void KitTrackModel::Forget(KitTrackBlock* block)
{
    const bool wasSelected = IsSelected(block);
    selected_.erase(std::remove(selected_.begin(), selected_.end(), block), selected_.end());
    drag_.erase(std::remove_if(drag_.begin(), drag_.end(), [block](const DragBlock& d) { return d.block == block; }),
                drag_.end());
    // Only the entries go. The groups keep their places, so openGroup_ stays valid during a
    // gesture.
    for (auto& group : undo_)
        group.erase(std::remove_if(group.begin(), group.end(), [block](const UndoEntry& e) { return e.block == block; }),
                    group.end());
    if (wasSelected && selectionChanged)
        selectionChanged();
}

// Builds a flat list in which each row is followed by its blocks. Two rows with 2 and 0 blocks
// give itemRows_ 0, 0, 0, 1, and their first items are 0 and 3. The other caption methods rely on
// this numbering and call this first.
void KitTrackModel::KeepCaptions() const
{
    if (captionsValid_)
        return;
    captionsValid_ = true;
    ++captionRebuilds_;
    rowCaptions_.clear();
    itemRows_.clear();
    rowCaptions_.reserve(records_.size());
    for (int r = 0; r < RecordCount(); ++r) {
        const KitTrackRecord* record = Record(r);
        QStringList parts;
        for (int column = 0; column < 2; ++column)
            if (!record->Caption(column).isEmpty())
                parts << record->Caption(column);
        rowCaptions_.push_back({parts.join(QStringLiteral(", ")), int(itemRows_.size())});
        const KitTrackItem* item = record->Item();
        itemRows_.insert(itemRows_.end(), size_t(1 + (item ? item->BlockCount() : 0)), r);
    }
}

int KitTrackModel::CaptionItemCount() const
{
    KeepCaptions();
    return int(itemRows_.size());
}

bool KitTrackModel::CaptionItem(int index, KitAccessibleItems::Item& out) const
{
    KeepCaptions();
    if (index < 0 || index >= int(itemRows_.size()))
        return false;
    const int r = itemRows_[size_t(index)];
    const RowCaption& row = rowCaptions_[size_t(r)];
    const QRect cell = CellRect(r, 2);
    // The row's own item gives -1 and its blocks count from 0: with the first item at 3, item 5 is
    // block 1.
    const int blockIndex = index - row.firstItem - 1;
    if (blockIndex < 0) {
        // A row's item reaches from the left edge across the caption columns to the end of the
        // track. A row out of view keeps an empty rectangle.
        QRect box = cell;
        if (!cell.isEmpty())
            box.setLeft(0);
        out = {row.caption, box, QAccessible::Row, false};
        return true;
    }
    const KitTrackItem* track = records_[size_t(r)]->Item();
    const KitTrackBlock* block = track->Block(blockIndex);
    // Cut to the track column, because a block may run past either end of the view.
    const QRect box = cell.isEmpty() ? QRect() : block->LayoutRect(*this, cell).intersected(ColumnRect(2));
    out = {block->caption.isEmpty() ? block->tooltip : block->caption, box, QAccessible::Cell, IsSelected(block)};
    if (const std::vector<KitTrackBlock::Cover> covers = track->Covers(block); !covers.empty())
        out.description = block->CoveredText(covers);
    return true;
}

int KitTrackModel::CaptionItemAt(QPoint point) const
{
    KeepCaptions();
    // Only the row under the point can hold it; of its blocks the one painted there.
    if (point.y() < headerHeight || rowHeight <= 0)
        return -1;
    const int r = topRow_ + (point.y() - headerHeight) / rowHeight;
    if (r < 0 || r >= int(rowCaptions_.size()))
        return -1;
    const int first = rowCaptions_[size_t(r)].firstItem;
    const Hit hit = HitTest(point);
    if (hit.record == r && hit.block)
        return first + 1 + hit.block->Index();
    // With no block at the point, the row itself answers, but only if its rectangle holds the
    // point.
    KitAccessibleItems::Item item;
    return CaptionItem(first, item) && item.rect.contains(point) ? first : -1;
}

// A block's parent is its row's item. Rows have no parent and give -1, and so does an index out of
// range.
int KitTrackModel::CaptionParent(int index) const
{
    KeepCaptions();
    if (index < 0 || index >= int(itemRows_.size()))
        return -1;
    const int first = rowCaptions_[size_t(itemRows_[size_t(index)])].firstItem;
    return index == first ? -1 : first;
}

// A negative parent stands for the control, whose children are the rows. A block has none. For a
// row, the count is the distance to the next row's first item less one: first items 0 and 3 give
// 2.
int KitTrackModel::CaptionChildCount(int parent) const
{
    KeepCaptions();
    if (parent < 0)
        return int(rowCaptions_.size());
    if (parent >= int(itemRows_.size()))
        return 0;
    const size_t r = size_t(itemRows_[size_t(parent)]);
    if (rowCaptions_[r].firstItem != parent)
        return 0;
    const int end = r + 1 < rowCaptions_.size() ? rowCaptions_[r + 1].firstItem : int(itemRows_.size());
    return end - parent - 1;
}

int KitTrackModel::CaptionChild(int parent, int n) const
{
    if (n < 0 || n >= CaptionChildCount(parent))
        return -1;
    // CaptionChildCount has already brought the list up to date and checked the parent, so n can
    // be used directly.
    return parent < 0 ? rowCaptions_[size_t(n)].firstItem : parent + 1 + n;
}

int KitTrackModel::CaptionIndexInParent(int index) const
{
    const int parent = CaptionParent(index);
    if (parent >= 0)
        return index - parent - 1;
    // A row's place among its siblings is its row number. An index out of range has no parent
    // either, so it is sorted out here.
    return index >= 0 && index < int(itemRows_.size()) ? itemRows_[size_t(index)] : -1;
}
