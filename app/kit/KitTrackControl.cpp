/*
 * Draws the track model and turns mouse, wheel and key input into calls on it. The model reports
 * back through callbacks set in the constructor, which repaint, sync the scroll bar or emit
 * signals. A paint goes from the background and ruler to the rows with their blocks, then the
 * markers and, on top, the cursor; dirty_ carries the rectangle to paint to the helpers. A drag
 * runs from BeginTracking through TrackStep, called as the mouse moves, to EndTracking, with
 * points in screen coordinates.
 */
#include "kit/KitTrackControl.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

KitTrackPaintManager::KitTrackPaintManager()
{
    // The control picks colours by index: 0 header, 1 ruler band, 2 even rows, 3 odd rows, 9
    // background. A replacement manager has to keep these places filled.
    trackColors = {QColor(210, 210, 210), QColor(190, 190, 190), QColor(245, 245, 245), QColor(238, 238, 238),
                   QColor(96, 96, 96),    QColor(200, 215, 235), QColor(250, 250, 250), QColor(225, 225, 225),
                   QColor(255, 255, 255), QColor(230, 230, 230)};
}

QString KitTrackPaintManager::GetTickLabel(int frames, QColor&, int&) const { return QString::number(frames); }

void KitTrackPaintManager::DrawTimeRuler(QPainter& painter, const KitTrackControl& control)
{
    const KitTrackModel& m = control.Model();
    const QRect band = m.TimeHeaderRect().adjusted(0, m.headerHeight / 2, 0, 0);
    painter.fillRect(band, trackColors[1]);
    // Whole frames per tick, so that ticks lie at least about 60 pixels apart: at 0.5 pixels per
    // frame a tick comes every 120 frames, at 100 pixels per frame every frame. The lower bound of
    // 0.001 avoids a division by zero.
    const int step = std::max(1, int(std::ceil(60.0 / std::max(0.001, m.PixelsPerFrame()))));
    painter.setPen(textColor);
    // Starting on a multiple of the step keeps the ticks on the same frames while the view
    // scrolls. With a step of 120 and a view from 250, the first is 240; it falls left of the band
    // and is skipped.
    for (int p = (m.ViewStart() / step) * step; p <= m.ViewEnd(); p += step) {
        const int x = m.PositionToTrack(p);
        if (x < band.left())
            continue;
        QColor colour = textColor;
        int len = 6;
        painter.fillRect(QRect(x, band.bottom() - len, 1, len), colour);
        painter.drawText(QRect(x + 2, band.top(), 60, band.height() - len), Qt::AlignLeft | Qt::AlignVCenter,
                         GetTickLabel(p, colour, len));
    }
}

KitTrackControl::KitTrackControl(QWidget* parent) : QWidget(parent), paint_(std::make_unique<KitTrackPaintManager>())
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);  // the resize cursor over a caption column's edge
    setMinimumSize(320, 120);
    timeScroll_ = new QScrollBar(Qt::Horizontal, this);
    timeScroll_->setObjectName(QStringLiteral("timeScrollBar"));
    timeScroll_->setAccessibleName(tr("Time line position"));
    model_.footerHeight = timeScroll_->sizeHint().height();
    connect(timeScroll_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!syncingScroll_)
            model_.ScrollViewTo(value);
    });
    model_.changed = [this] {
        SyncScrollBar();
        update();
    };
    model_.cursorMoved = [this](int was) {
        // Only the strips of the cursor's old and new pixel change.
        const int from = model_.PositionToTrack(was);
        const int to = model_.PositionToTrack(model_.TimeLinePosition());
        // Several frames can share a pixel when zoomed out; such a move changes nothing on screen.
        if (from == to)
            return;
        update(CursorStrip(from));
        update(CursorStrip(to));
    };
    model_.blockChanged = [this](KitTrackBlock* block) { emit BlockChanged(block); };
    model_.selectionChanged = [this] { emit SelectionChanged(); };
    // Hooked to the signal rather than the callback, so that the emit in mousePressEvent reaches
    // the accessibility tree too.
    connect(this, &KitTrackControl::SelectionChanged, this, [this] { NotifyAccessibleSelection(this); });
    model_.viewChanged = [this] {
        SyncScrollBar();
        emit ViewChanged();
    };
    model_.SetSize(width(), height());
    SyncScrollBar();
}

void KitTrackControl::SyncScrollBar()
{
    const QRect track = model_.ColumnRect(2);
    timeScroll_->setGeometry(track.left(), height() - model_.footerHeight, track.width(), model_.footerHeight);
    // setRange and setValue can both emit valueChanged, setRange with an old value merely clamped
    // to the new range. The flag keeps these from scrolling the model while its own state is being
    // copied to the bar.
    syncingScroll_ = true;
    timeScroll_->setRange(model_.ScrollMinimum(), model_.ScrollMaximum());
    timeScroll_->setPageStep(std::max(1, model_.ViewWidth()));
    timeScroll_->setSingleStep(std::max(1, model_.ViewWidth() / 10));
    timeScroll_->setValue(model_.ViewStart());
    timeScroll_->setEnabled(model_.ScrollMaximum() > model_.ScrollMinimum());
    syncingScroll_ = false;
}

KitTrackControl::~KitTrackControl()
{
    // The callbacks capture this. Clearing them keeps the model, which is torn down after this
    // body, from calling into a widget that is already partly destroyed.
    model_.changed = nullptr;
    model_.cursorMoved = nullptr;
    model_.blockChanged = nullptr;
    model_.selectionChanged = nullptr;
    model_.viewChanged = nullptr;
}

// Takes ownership: the manager must come from new and belong to nobody else, and the previous one
// is deleted. Null keeps the current manager.
void KitTrackControl::SetPaintManager(KitTrackPaintManager* manager)
{
    if (!manager)
        return;
    paint_.reset(manager);
    paint_->RefreshMetrics();
    update();
}

QImage KitTrackControl::Snapshot()
{
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    render(&image);
    return image;
}

void KitTrackControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    model_.SetSize(width(), height());
    SyncScrollBar();
}

// Covers x - 6 to x + 7, one pixel more on each side than the cursor's head, which spans x - 5 to
// x + 6. A wider head needs a wider strip, or a move leaves traces behind.
QRect KitTrackControl::CursorStrip(int x) const { return QRect(x - 6, 0, 14, height()); }

void KitTrackControl::paintEvent(QPaintEvent* event)
{
    // Only what lies in the rectangle to paint is drawn (a cursor's move asks for its strip).
    dirty_ = event->rect();
    QPainter painter(this);
    const KitTrackPaintManager& pm = *paint_;
    painter.fillRect(rect(), pm.trackColors[9]);
    // Header: captions over the first two columns, the ruler over the track.
    painter.fillRect(model_.HeaderRect(), pm.trackColors[0]);
    painter.setPen(pm.gridColor);
    painter.drawLine(0, model_.headerHeight - 1, width(), model_.headerHeight - 1);
    painter.save();
    painter.setClipRect(model_.TimeHeaderRect() & dirty_);
    paint_->DrawTimeRuler(painter, *this);
    painter.restore();
    PaintRows(painter);
    PaintMarkers(painter);
    // The strip beside the scroll bar, under the caption columns.
    painter.fillRect(QRect(0, height() - model_.footerHeight, model_.ColumnRect(2).left(), model_.footerHeight),
                     pm.captionColor);
    // The cursor over the track column.
    const QRect track = model_.ColumnRect(2);
    const int x = model_.PositionToTrack(model_.TimeLinePosition());
    if (x >= track.left() && x <= track.right()) {
        painter.fillRect(QRect(x, 0, 2, height()), pm.cursorColor);
        QPolygon head;
        head << QPoint(x - 5, 0) << QPoint(x + 6, 0) << QPoint(x + 1, 7);
        painter.setBrush(pm.cursorColor);
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(head);
    }
}

void KitTrackControl::PaintRows(QPainter& painter)
{
    const KitTrackPaintManager& pm = *paint_;
    const QRect track = model_.ColumnRect(2);
    for (int r = model_.TopRow(); r < model_.RecordCount(); ++r) {
        const QRect cell = model_.CellRect(r, 2);
        // An empty cell means that the row lies below the visible area, and so do the rows after
        // it.
        if (cell.isEmpty())
            break;
        painter.fillRect(cell, r % 2 ? pm.trackColors[3] : pm.trackColors[2]);
        KitTrackRecord* record = model_.Record(r);
        // Column 1, then column 0 over its merged span.
        const QRect channel = model_.CellRect(r, 1);
        if (channel.intersects(dirty_)) {
            painter.fillRect(channel, pm.captionColor);
            painter.setPen(pm.textColor);
            const QRect channelText = CaptionTextRect(channel);
            painter.drawText(channelText, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(record->Caption(1), Qt::ElideRight, channelText.width()));
        }
        const auto span = model_.CaptionSpan(r);
        // A merged caption is painted once, by its first row, or by the top row when the span
        // began above the view. With a span of rows 2 to 5, top row 3 and a row height of 20, the
        // box is (5 - 3 + 1) * 20 = 60 pixels high.
        if ((span.first == r || r == model_.TopRow()) && model_.ColumnRect(0).intersects(dirty_)) {
            QRect caption = model_.CellRect(r, 0);
            caption.setBottom(std::min(height() - 1, caption.top() + (span.second - r + 1) * model_.rowHeight - 1));
            painter.fillRect(caption, pm.captionColor);
            painter.setPen(pm.textColor);
            const QRect captionText = CaptionTextRect(caption);
            painter.drawText(captionText, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(record->Caption(0), Qt::ElideRight, captionText.width()));
            painter.setPen(pm.gridColor);
            painter.drawLine(caption.left(), caption.bottom(), caption.right(), caption.bottom());
        }
        painter.setPen(pm.gridColor);
        // Starts at column 1, so the line does not cut through a caption merged over several rows
        // in column 0.
        painter.drawLine(channel.left(), channel.bottom(), track.right(), channel.bottom());
        // Blocks, clipped to the track column: only those in view that cover a pixel.
        if (track.intersects(dirty_)) {
            painter.save();
            painter.setClipRect(track & dirty_);
            PaintBlocks(painter, *record->Item(), cell);
            painter.restore();
        }
    }
    // Column dividers.
    painter.setPen(pm.gridColor);
    for (int c = 0; c < 2; ++c) {
        const int x = model_.ColumnRect(c).right();
        painter.drawLine(x, model_.headerHeight, x, height());
    }
}

// Gathers the blocks that cover at least a pixel in the area to paint, draws them from the last
// added to the first, then adds the covered strips. The first loop walks the position order and
// jumps over blocks too narrow to see, so a zoomed-out row with many blocks costs little more than
// its pixels.
void KitTrackControl::PaintBlocks(QPainter& painter, const KitTrackItem& item, const QRect& cell)
{
    const QRect track = model_.ColumnRect(2);
    const QRect area = cell & dirty_;
    if (area.isEmpty())
        return;
    const std::vector<KitTrackBlock*>& order = item.ByPosition();
    // One frame of margin on each side allows for rounding between pixels and frames, so that a
    // block touching the edge is not missed.
    const int from = model_.TrackToPosition(area.left()) - 1;
    const int to = model_.TrackToPosition(area.right() + 1) + 1;
    const auto [first, last] = item.BlocksIn(from, to);
    // A block narrower than a pixel paints nothing: of the blocks that start on its pixel
    // only those that reach the next pixel are looked at.
    shown_.clear();
    bool overlap = false;
    int reached = INT_MIN;
    for (int i = first; i < last;) {
        KitTrackBlock* block = order[size_t(i)];
        const int left = model_.PositionToTrack(block->position);
        if (model_.PositionToTrack(block->position + block->length) > left) {
            // The order is by start, so comparing with the furthest end so far is enough to find
            // an overlap. After a block over frames 0 to 10, one starting at 10 only touches it,
            // while one starting at 8 overlaps.
            overlap = overlap || block->position < reached;
            reached = std::max(reached, block->position + block->length);
            shown_.push_back(block);
            i = item.NextReaching(i + 1, last, from);
            continue;
        }
        int next = model_.TrackToPosition(left + 1);  // the first frame of the next pixel
        // TrackToPosition may round to a neighbouring frame, so the two loops settle on the exact
        // boundary. If frames 100 to 103 share a pixel, next ends up as 104.
        while (model_.PositionToTrack(next) <= left)
            ++next;
        while (model_.PositionToTrack(next - 1) > left)
            --next;
        // Index of the first block that starts on a later pixel, or last if there is none. The
        // search needs the blocks sorted by position.
        const int onPixel = int(std::lower_bound(order.begin() + i + 1, order.begin() + last, next,
                                                 [](const KitTrackBlock* b, int f) { return b->position < f; }) -
                                order.begin());
        // Among the blocks starting on this pixel, the search goes to one long enough to matter:
        // with next at 104, a block over 101 to 103 can be passed over, but one over 102 to 107
        // must be looked at. If none is left, the walk goes on from the next pixel with the
        // ordinary limit.
        i = item.NextReaching(i + 1, onPixel, std::max(from, next - 1));
        if (i == onPixel)
            i = item.NextReaching(onPixel, last, from);
    }
    // Where blocks overlap, the one that plays (added first) is painted on top.
    std::sort(shown_.begin(), shown_.end(), [](const KitTrackBlock* a, const KitTrackBlock* b) {
        return a->Index() > b->Index();
    });
    for (KitTrackBlock* block : shown_)
        block->Draw(painter, model_, block->LayoutRect(model_, cell), model_.IsSelected(block));
    // Every block under the one that plays shows in its covered strip there.
    if (!overlap)
        return;
    KitTrackItem::Stretches(shown_, from, to, stretches_);
    for (const KitTrackItem::Stretch& s : stretches_) {
        // The left edge is inclusive and the right one exclusive, hence the + 1 on QRect's
        // inclusive right(). If a block over frames 0 to 10 was added before one over 5 to 15, the
        // strip of the second runs from the pixel of frame 5 up to that of frame 10.
        const int left = std::max(model_.PositionToTrack(s.from), track.left());
        const int right = std::min(model_.PositionToTrack(s.to), track.right() + 1);
        const int lanes = int(s.under.size());
        for (int depth = 1; depth <= lanes && left < right; ++depth) {
            KitTrackBlock* under = s.under[size_t(depth - 1)];
            const QRect strip = under->CoveredRect(model_, cell, depth, lanes);
            // setClipRect replaces the clip set by PaintRows instead of narrowing it, so the area
            // and the track have to be part of this rectangle. The restore below brings the row's
            // clip back for the next strip.
            const QRect clip = QRect(left, strip.top(), right - left, strip.height()) & area & track;
            if (clip.isEmpty())
                continue;
            painter.save();
            painter.setClipRect(clip);
            under->DrawCovered(painter, model_, strip, model_.IsSelected(under));
            painter.restore();
        }
    }
}

void KitTrackControl::PaintMarkers(QPainter& painter)
{
    const KitTrackPaintManager& pm = *paint_;
    const QRect header = model_.TimeHeaderRect();
    for (const auto& marker : model_.Markers()) {
        const int x = model_.PositionToTrack(marker->position);
        if (x < header.left() || x > header.right())
            continue;
        painter.fillRect(QRect(x, 0, 1, height()), pm.markerColor);
        if (!marker->caption.isEmpty()) {
            const int w = painter.fontMetrics().horizontalAdvance(marker->caption) + 8;
            // Centred on the marker's line: a text 40 pixels wide gives a box of 48 that starts 24
            // pixels left of it.
            const QRect box(x - w / 2, 2, w, painter.fontMetrics().height() + 2);
            painter.fillRect(box, pm.markerColor);
            painter.setPen(QColor(255, 255, 255));
            painter.drawText(box, Qt::AlignCenter, marker->caption);
        }
    }
}

void KitTrackControl::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    const QPoint point = event->position().toPoint();
    // Kept in screen coordinates as the starting point that BeginTracking takes over.
    pressPoint_ = event->globalPosition().toPoint();
    if (event->button() == Qt::RightButton) {
        const KitTrackModel::Hit hit = model_.HitTest(point);
        KitTrackRecord* record = model_.Record(hit.record);
        emit RightClicked(record && hit.column == 2 ? record->Item() : nullptr, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Tested before the cells and the ruler, since a divider lies on their edge and the press
    // would otherwise go to them.
    if (const int divider = model_.ColumnDividerAt(point); divider >= 0) {
        resizing_ = divider;
        resizeStartX_ = point.x();
        resizeStartWidth_ = model_.ColumnWidth(divider);
        return;
    }
    const KitTrackModel::Hit hit = model_.HitTest(point);
    if (hit.header && hit.column == 2) {
        // A press near the ruler's end can map to a frame outside the time line, so the frame is
        // limited to its bounds.
        model_.SetTimeLinePosition(std::clamp(model_.TrackToPosition(point.x()), model_.TimeLineMin(),
                                              model_.TimeLineMax()));
        return;
    }
    KitTrackRecord* record = model_.Record(hit.record);
    if (record && hit.column == 2) {
        KitTrackClick click{this, model_.CellRect(hit.record, 2), point, event->modifiers()};
        // A row that returns true has dealt with the press, and the selection stays as the row
        // left it.
        if (record->Item()->OnLButtonDown(click))
            return;
    }
    // Empty space: the selection goes.
    if (!model_.SelectedBlocks().empty()) {
        model_.ClearSelection();
        emit SelectionChanged();
    }
}

void KitTrackControl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (resizing_ >= 0) {
        // Measured from the press and not from the previous move, so rounding or limits cannot add
        // up: a column 80 wide, pressed at x 100 and dragged to 130, is asked to become 110.
        model_.ResizeColumn(resizing_, resizeStartWidth_ + point.x() - resizeStartX_);
        return;
    }
    if (!tracking_) {
        // The pointer's shape changes only while no button is held.
        if (event->buttons() == Qt::NoButton) {
            if (model_.ColumnDividerAt(point) >= 0)
                setCursor(Qt::SplitHCursor);
            else
                unsetCursor();
        }
        return;
    }
    const QPoint screen = event->globalPosition().toPoint();
    // A repeated event at the same screen point would move nothing.
    if (screen == lastPoint_)
        return;
    lastPoint_ = screen;
    TrackStep(screen);
}

void KitTrackControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (resizing_ >= 0 && event->button() == Qt::LeftButton) {
        resizing_ = -1;
        return;
    }
    if (tracking_ && event->button() == Qt::LeftButton)
        EndTracking();
}

void KitTrackControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const KitTrackModel::Hit hit = model_.HitTest(point);
    KitTrackRecord* record = model_.Record(hit.record);
    if (record && hit.column == 2) {
        KitTrackClick click{this, model_.CellRect(hit.record, 2), point, event->modifiers()};
        record->Item()->OnDblClick(click);
    }
}

void KitTrackControl::keyPressEvent(QKeyEvent* event)
{
    if (tracking_) {
        if (event->key() == Qt::Key_Escape)
            EndTracking();
        return;  // no key reaches anything else during a drag
    }
    // The modifiers must be Ctrl alone, so Ctrl+Shift+Z goes on to the base class, as does Ctrl+Z
    // when there is nothing to undo.
    if (event->key() == Qt::Key_Z && event->modifiers() == Qt::ControlModifier && model_.CanUndo()) {
        model_.Undo();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KitTrackControl::wheelEvent(QWheelEvent* event)
{
    // Shift+wheel, or a sideways wheel, moves the view along the time line; the wheel
    // alone scrolls the rows.
    const QPoint delta = event->angleDelta();
    if (delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier)) {
        model_.ScrollViewBy(model_.WheelScrollFrames(delta.x() != 0 ? delta.x() : delta.y()));
        event->accept();
        return;
    }
    // One notch of a common wheel is 120 units, and turning it away from the user is positive: a
    // delta of 240 takes the top row from 7 to 5.
    const int steps = delta.y() / 120;
    if (steps != 0)
        model_.SetTopRow(model_.TopRow() - steps);
    event->accept();
}

// Painting and CutCaptionAt share this rectangle, so the tooltip with the full text appears for
// the captions that were elided. A cell 100 pixels wide leaves 90 for the text.
QRect KitTrackControl::CaptionTextRect(const QRect& cell) { return cell.adjusted(6, 0, -4, 0); }

// Gives the full caption when it is too wide for its cell, and an empty string when it fits or the
// point is not on a caption.
QString KitTrackControl::CutCaptionAt(QPoint point) const
{
    const KitTrackModel::Hit hit = model_.HitTest(point);
    if (hit.record < 0 || (hit.column != 0 && hit.column != 1))
        return {};
    const QString text = model_.Record(hit.record)->Caption(hit.column);
    const QRect cell = model_.CellRect(hit.record, hit.column);
    return fontMetrics().horizontalAdvance(text) > CaptionTextRect(cell).width() ? text : QString();
}

bool KitTrackControl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const KitTrackModel::Hit hit = model_.HitTest(help->pos());
        const QString cut = CutCaptionAt(help->pos());
        // A block's own tooltip comes first, with the text about its covered stretches on a new
        // line. The cut caption is used only when these give nothing, and with no text at all a
        // tip still showing is hidden.
        QString tip = hit.block ? hit.block->tooltip : QString();
        if (hit.block) {
            const KitTrackItem* row = hit.block->Row();
            const QString covered = row ? hit.block->CoveredText(row->Covers(hit.block)) : QString();
            if (!covered.isEmpty())
                tip = tip.isEmpty() ? covered : tip + QLatin1Char('\n') + covered;
        }
        if (!tip.isEmpty())
            QToolTip::showText(help->globalPos(), tip, this);
        else if (!cut.isEmpty())
            QToolTip::showText(help->globalPos(), cut, this);
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::UngrabMouse) {
        // When the grab is lost, the button's release may never arrive here, so the drag is closed
        // now.
        if (event->type() == QEvent::UngrabMouse && tracking_)
            EndTracking();
    }
    return QWidget::event(event);
}

// Opens a drag in the given mode. StartGroup, the mouse grab and the drag blocks are all undone in
// EndTracking, so every way out of a drag has to go through it.
void KitTrackControl::BeginTracking(int mode)
{
    tracking_ = true;
    trackingMode_ = mode;
    model_.StartGroup();
    // Keeps the moves and the release coming while the pointer is outside the widget.
    grabMouse();
    lastPoint_ = pressPoint_;
    model_.SetDragStart(lastPoint_);
    model_.CreateDragBlocks();
    setCursor(mode == KitTrackModel::DragMove ? moveCursor_ : sizeCursor_);
}

void KitTrackControl::TrackStep(QPoint screenPoint) { model_.OnMoveBlock(screenPoint, trackingMode_); }

void KitTrackControl::EndTracking()
{
    if (!tracking_)
        return;
    // Cleared before the grab is released, so that an UngrabMouse event arriving meanwhile finds
    // no drag and cannot run the steps below twice.
    tracking_ = false;
    releaseMouse();
    model_.ReleaseDragBlocks();
    model_.EndGroup();
    unsetCursor();
    update();
}
