/*
 * Shows calendar events by month or in day columns and lets the user move, copy, resize and rename
 * them. Populate reads the events of the shown days from the provider into perDay_, Relayout has
 * layout_ place them, and painting and hit testing both work from that placement. An edit changes
 * a copy of an event, hands it to the provider and calls Populate to read the result back. While
 * held_ is above zero, reading and repainting wait for the last Release. The scroll bar and the
 * date picker follow the control and also steer it, so writes to them are guarded against coming
 * back as new changes.
 */
#include "kit/KitCalendarControl.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {
const QColor kBackground(0xFF, 0xFF, 0xFF);
const QColor kHeader(0xEC, 0xEF, 0xF4);
const QColor kHeaderText(0x33, 0x3B, 0x48);
const QColor kGridLine(0xD6, 0xDB, 0xE3);
const QColor kHourLine(0xB4, 0xBC, 0xC8);
const QColor kOtherMonth(0xF4, 0xF5, 0xF7);
const QColor kItemFill(0xD4, 0xE6, 0xFB);
const QColor kItemBar(0x2F, 0x6F, 0xBF);
const QColor kItemText(0x10, 0x20, 0x38);
const QColor kSelected(0xE0, 0x8A, 0x1E);
// Pixels the pointer must travel, across plus down, before a press becomes a drag; it keeps a
// slightly shaky click from moving an event.
constexpr int kDragThreshold = 5;
// Height in pixels of the strips at an event's top and bottom that resize it instead of moving it.
constexpr int kEdgeGrip = 4;
}  // namespace

KitCalendarControl::KitCalendarControl(QWidget* parent)
    : QWidget(parent), provider_(std::make_shared<KitCalendarMemoryStore>())
{
    provider_->Open();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
        // The layout's own slot comes back here when the bar is brought in step with it; the test
        // stops a needless second layout.
        if (value != layout_.ScrollSlot())
            ScrollToSlot(value);
    });
    layout_.SetDate(QDate::currentDate());
    Relayout();
}

KitCalendarControl::~KitCalendarControl() = default;

void KitCalendarControl::SetView(View view)
{
    if (layout_.GetView() == view)
        return;
    layout_.SetView(view);
    // Another view shows other days, so the events are read again and not merely rearranged.
    Populate();
    emit ViewChanged();
}

void KitCalendarControl::SetMonthCompressWeekend(bool compress)
{
    layout_.SetCompressWeekend(compress);
    // The events already read stay valid; only their arrangement changes.
    Relayout();
}

void KitCalendarControl::ShowDate(QDate day)
{
    if (!day.isValid())
        return;
    // Clamping needs first_ not to lie after last_, which SetDateRange ensures by refusing a
    // reversed range.
    day = std::clamp(day, first_, last_);
    layout_.SetDate(day);
    if (picker_ && picker_->selectedDate() != day) {
        // Without the blocker the picker's selectionChanged would call ShowDate again from inside
        // this call.
        const QSignalBlocker block(picker_);
        picker_->setSelectedDate(day);
    }
    Populate();
}

void KitCalendarControl::SetDateRange(QDate first, QDate last)
{
    if (!first.isValid() || !last.isValid() || last < first)
        return;
    first_ = first;
    last_ = last;
    if (picker_)
        picker_->setDateRange(first, last);
    // The shown day may now lie outside the range; ShowDate pulls it in and reads the days again,
    // since days that were empty may have events now.
    ShowDate(layout_.Date());
}

void KitCalendarControl::ScrollToSlot(int slot)
{
    layout_.SetScrollSlot(slot);
    Relayout();
}

void KitCalendarControl::SetDataProvider(std::shared_ptr<KitCalendarDataProvider> provider)
{
    // A null provider is replaced by an empty memory store, so the calendar goes on working
    // without outside data.
    provider_ = provider ? std::move(provider) : std::make_shared<KitCalendarMemoryStore>();
    Populate();
}

void KitCalendarControl::Populate()
{
    // While updates are held the request is just noted, so several changes in a row cost one read,
    // made by Release.
    if (held_ > 0) {
        pendingPopulate_ = true;
        return;
    }
    pendingPopulate_ = false;
    // perDay_ gets exactly one entry per shown day, empty ones included, so its positions keep
    // matching those of layout_.Days().
    perDay_.clear();
    for (const QDate& day : layout_.Days()) {
        // Days outside the range are shown empty.
        if (day < first_ || day > last_ || !provider_)
            perDay_.emplace_back();
        else
            perDay_.push_back(provider_->RetrieveDayEvents(day));
    }
    Relayout();
}

void KitCalendarControl::Relayout()
{
    // Size and margin go in before Arrange, which depends on them, and the scroll bar comes last
    // because it takes its range and value from the finished layout.
    layout_.SetSize(size());
    layout_.SetRightMargin(scroll_->sizeHint().width());
    layout_.SetScrollSlot(layout_.ScrollSlot());
    layout_.Arrange(perDay_);
    SyncScrollBar();
    // While held, the layout is kept current but not painted; Release asks for the repaint.
    if (held_ == 0)
        update();
}

void KitCalendarControl::SyncScrollBar()
{
    const bool grid = layout_.GetView() != KitCalendarLayout::Month;
    scroll_->setVisible(grid);
    if (!grid)
        return;
    const int w = scroll_->sizeHint().width();
    scroll_->setGeometry(width() - w, KitCalendarLayout::kHeaderHeight, w,
                         std::max(0, height() - KitCalendarLayout::kHeaderHeight));
    // setRange can clamp the old value and report it, which would scroll the layout to a position
    // that setValue is about to replace.
    const QSignalBlocker block(scroll_);
    scroll_->setRange(0, layout_.MaxScrollSlot());
    scroll_->setPageStep(layout_.VisibleSlots());
    scroll_->setValue(layout_.ScrollSlot());
}

void KitCalendarControl::Release()
{
    // Holds nest: with two contexts alive the first release takes the count from 2 to 1 and does
    // nothing, the second reaches 0 and refreshes. Populate must come after the count is 0, or it
    // would put itself off again.
    if (held_ > 0 && --held_ == 0) {
        if (pendingPopulate_)
            Populate();
        else
            update();
    }
}

KitCalendarControl::UpdateContext::UpdateContext(KitCalendarControl* control) : control_(control)
{
    // A null control makes the context do nothing, here and in the destructor.
    if (control_)
        control_->Hold();
}

KitCalendarControl::UpdateContext::~UpdateContext()
{
    if (control_)
        control_->Release();
}

// The pointer leads into the layout's list of placed events, so it must not be kept across a
// Relayout; mousePressEvent copies the event for that reason.
const KitCalendarEvent* KitCalendarControl::EventAt(QPoint point) const
{
    const KitCalendarLayout::Hit hit = layout_.HitTest(point);
    if (hit.part != KitCalendarLayout::HitEvent)
        return nullptr;
    return &layout_.Placed()[hit.eventIndex].event;
}

void KitCalendarControl::AttachDatePicker(QCalendarWidget* picker)
{
    // Cuts the old picker's connections to this control, so it can no longer change the shown day.
    if (picker_)
        disconnect(picker_, nullptr, this, nullptr);
    picker_ = picker;
    if (!picker_)
        return;
    // The range is set before connecting, so a selection it moves does not trigger a read of its
    // own. The control then takes over the picker's day, not the other way round.
    picker_->setDateRange(first_, last_);
    connect(picker_, &QCalendarWidget::selectionChanged, this, [this] { ShowDate(picker_->selectedDate()); });
    ShowDate(picker_->selectedDate());
}

void KitCalendarControl::resizeEvent(QResizeEvent*)
{
    Relayout();
}

// Works in two passes: split the format into pieces, then take out the year with the text that
// belongs to it. "dddd, MMMM d, yyyy" becomes "dddd, MMMM d", and "d 'de' MMMM 'de' yyyy" becomes
// "d 'de' MMMM".
QString KitCalendarControl::DateFormatWithoutYear(const QString& format)
{
    // The format as runs of one field letter (d, M, y) and the literal text between them,
    // quoted parts included.
    struct Piece {
        QString text;
        bool field = false;
    };
    std::vector<Piece> pieces;
    // Joins neighbouring text into one piece, so two text pieces never stand side by side. The
    // tests around the year below count on that.
    auto literal = [&pieces](const QString& text) {
        if (pieces.empty() || pieces.back().field)
            pieces.push_back({text, false});
        else
            pieces.back().text += text;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype end = i;
            while (end < format.size() && format[end] == c)
                ++end;
            pieces.push_back({format.mid(i, end - i), true});
            i = end;
        } else if (c == u'\'') {
            qsizetype end = i + 1;
            // Two quotes in a row inside quoted text stand for one quote character and are stepped
            // over together; a single quote ends the part.
            while (end < format.size() && !(format[end] == u'\'' && (end + 1 >= format.size() || format[end + 1] != u'\'')))
                end += format[end] == u'\'' ? 2 : 1;
            // If the closing quote is missing, `end` stops at the end of the format, and the min
            // keeps the length from reaching past it.
            literal(format.mid(i, std::min(end + 1, format.size()) - i));
            i = end + 1;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    // What goes with the year: the text between it and the fields before it when it ends
    // the date, and otherwise the text after it; in the middle, the text before it when
    // that is words of its own ("'de'") and the text after it only separates.
    auto words = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    };
    for (size_t y = 0; y < pieces.size();) {
        if (!pieces[y].field || !pieces[y].text.startsWith(u'y')) {
            ++y;
            continue;
        }
        // As text pieces are joined, of two pieces before the year at least one is a field; with a
        // single piece it has to be checked.
        const bool fieldBefore = y >= 2 || (y == 1 && pieces[0].field);
        const bool textBefore = y >= 1 && !pieces[y - 1].field;
        const bool textAfter = y + 1 < pieces.size() && !pieces[y + 1].field;
        // Skips one text piece after the year; whatever follows it must be a field.
        const bool fieldAfter = y + 1 + (textAfter ? 1 : 0) < pieces.size();
        size_t first = y, last = y;
        // The year is the last field. In "d MMMM yyyy" the space before it goes too; text after it
        // goes as well, since it belonged to the year.
        if (!fieldAfter) {
            if (textAfter)
                last = y + 1;
            if (textBefore && fieldBefore)
                first = y - 1;
        } else if (fieldBefore && textBefore && textAfter && words(pieces[y - 1].text) && !words(pieces[y + 1].text)) {
            // For "d 'de' MMMM 'de' yyyy, dddd" this removes " 'de' yyyy" and keeps the comma,
            // leaving "d 'de' MMMM, dddd".
            first = y - 1;
        } else if (textAfter) {
            last = y + 1;
        }
        pieces.erase(pieces.begin() + std::ptrdiff_t(first), pieces.begin() + std::ptrdiff_t(last) + 1);
        // The pieces behind the gap have moved down to `first`, so the search goes on there
        // without skipping one.
        y = first;
        // Two runs of text met where the year was: the first is kept.
        if (y > 0 && y < pieces.size() && !pieces[y].field && !pieces[y - 1].field)
            pieces.erase(pieces.begin() + std::ptrdiff_t(y));
    }
    QString out;
    for (const Piece& piece : pieces)
        out += piece.text;
    // Separators left at either end.
    static const QRegularExpression ends(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    return out.remove(ends);
}

// A single column has room for the full long date. Several columns get a short form in the
// locale's own field order: "dddd, MMMM d, yyyy" turns into "ddd, MMM d".
QString KitCalendarControl::DayHeaderText(const QDate& day, bool singleDay)
{
    const QLocale locale;
    if (singleDay)
        return locale.toString(day, QLocale::LongFormat);
    // The long format without the year and what joins it to the rest, with short names.
    QString format = DateFormatWithoutYear(locale.dateFormat(QLocale::LongFormat));
    format.replace(QStringLiteral("dddd"), QStringLiteral("ddd")).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(day, format);
}

// Paints back to front: background and header, then the month cells or the hour grid, then the
// events, and last the "+n" marks for events that found no room. The positions come from layout_,
// so what is drawn agrees with what HitTest finds.
void KitCalendarControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const std::vector<QDate> days = layout_.Days();
    const QLocale locale;
    const bool month = layout_.GetView() == KitCalendarLayout::Month;
    QFont bold = font();
    bold.setBold(true);

    p.fillRect(QRect(0, 0, width(), KitCalendarLayout::kHeaderHeight), kHeader);
    if (month) {
        for (int i = 0; i < 7; ++i) {
            const QRect box = layout_.HeaderRect(i);
            // Qt numbers weekdays from Monday = 1 to Sunday = 7, so column 0 is Monday.
            QString name = locale.dayName(i + 1, QLocale::LongFormat);
            // With a compressed weekend, column 5 carries both short names and column 6 gets no
            // heading.
            if (layout_.CompressWeekend() && i >= 5) {
                if (i == 6)
                    continue;
                name = locale.dayName(6, QLocale::ShortFormat) + "/" + locale.dayName(7, QLocale::ShortFormat);
            }
            p.setPen(kHeaderText);
            p.setFont(bold);
            p.drawText(box, Qt::AlignCenter, name);
        }
        const int shownMonth = layout_.Date().month();
        for (int d = 0; d < int(days.size()); ++d) {
            const QRect cell = layout_.DayRect(d);
            if (days[d].month() != shownMonth)
                p.fillRect(cell, kOtherMonth);
            p.setPen(kGridLine);
            // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's
            // size, hence the -1 to stay inside the cell.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            p.setPen(days[d].month() == shownMonth ? kHeaderText : kHourLine);
            p.setFont(bold);
            // The first of a month names its month, which marks where neighbouring months begin
            // among the cells.
            const QString label = days[d].day() == 1 ? locale.toString(days[d], QStringLiteral("MMM d"))
                                                     : QString::number(days[d].day());
            p.drawText(cell.adjusted(4, 1, -4, 0).topLeft() + QPoint(0, KitCalendarLayout::kDayBand - 6), label);
        }
    } else {
        const QRect grid = layout_.GridRect();
        const int first = layout_.ScrollSlot();
        p.setFont(font());
        for (int s = first; s < KitCalendarLayout::kSlotCount; ++s) {
            const QRect slot = layout_.SlotRect(0, s);
            // Slots run downwards, so the first one below the grid ends the loop.
            if (slot.top() > grid.bottom())
                break;
            // Two slots make an hour: slot 18 is 09:00 and gets a label and a line across the time
            // axis, slot 19 is 09:30 and gets a lighter line within the grid.
            const bool hour = s % 2 == 0;
            p.setPen(hour ? kHourLine : kGridLine);
            p.drawLine(hour ? 0 : grid.left(), slot.top(), width(), slot.top());
            if (hour) {
                p.setPen(kHeaderText);
                p.drawText(QRect(0, slot.top() + 2, KitCalendarLayout::kTimeAxisWidth - 6, KitCalendarLayout::kSlotHeight),
                           Qt::AlignRight | Qt::AlignTop, QTime(s / 2, 0).toString(QStringLiteral("HH:mm")));
            }
        }
        p.setPen(kHourLine);
        p.drawLine(grid.left(), 0, grid.left(), height());
        for (int d = 0; d < int(days.size()); ++d) {
            const QRect column = layout_.DayRect(d);
            p.setPen(kHourLine);
            p.drawLine(column.right(), 0, column.right(), height());
            p.setPen(kHeaderText);
            p.setFont(bold);
            p.drawText(layout_.HeaderRect(d), Qt::AlignCenter, DayHeaderText(days[d], days.size() == 1));
        }
        p.setPen(kHourLine);
        p.drawLine(0, KitCalendarLayout::kHeaderHeight, width(), KitCalendarLayout::kHeaderHeight);
    }

    p.setFont(font());
    for (const KitCalendarLayout::PlacedEvent& placed : layout_.Placed()) {
        const QRect r = placed.rect;
        // -1 stands for no selection, so the second test keeps an event whose id is -1 from being
        // drawn as selected.
        const bool selected = placed.event.id == selectedId_ && selectedId_ >= 0;
        p.fillRect(r, kItemFill);
        p.fillRect(QRect(r.left(), r.top(), 4, r.height()), kItemBar);
        p.setPen(selected ? kSelected : kItemBar);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        // A second frame one pixel further in makes the selected border two pixels wide.
        if (selected)
            p.drawRect(r.adjusted(1, 1, -2, -2));
        p.setPen(kItemText);
        // One line per line of height: time and subject, then the location; each cut short
        // with an ellipsis when the item is narrow.
        const QRect textArea = r.adjusted(7, 1, -3, -1);
        QStringList lines{placed.event.start.time().toString(QStringLiteral("HH:mm")) + " " + placed.event.subject};
        if (!month && !placed.event.location.isEmpty())
            lines << placed.event.location;
        const int lineHeight = p.fontMetrics().height();
        // The first line is drawn even in a very low item; the second needs room for both. With a
        // line height of 15, a text area of 30 shows the location and one of 29 does not.
        for (int i = 0; i < lines.size() && (i == 0 || (i + 1) * lineHeight <= textArea.height()); ++i)
            p.drawText(QRect(textArea.left(), textArea.top() + i * lineHeight, textArea.width(), lineHeight),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(lines[i], Qt::ElideRight, textArea.width()));
    }
    p.setPen(kHeaderText);
    for (const KitCalendarLayout::MoreMark& more : layout_.MoreMarks())
        p.drawText(more.rect.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+%1").arg(more.hidden));
}

// Lets listeners veto an edit by setting the flag. It is a local variable, so slots must be
// connected directly and must not keep the pointer.
bool KitCalendarControl::AskEdit(int operation, const KitCalendarEvent& event)
{
    bool cancel = false;
    emit BeforeEditOperation(operation, event, &cancel);
    return !cancel;
}

void KitCalendarControl::mousePressEvent(QMouseEvent* event)
{
    // Taking the focus also closes an open subject editor, whose editingFinished then discards the
    // typed text.
    setFocus();
    drag_ = Drag();
    const KitCalendarEvent* item = EventAt(event->position().toPoint());
    selectedId_ = item ? item->id : -1;
    update();
    // Presses of other buttons still change the selection above, but do not prepare a drag.
    if (!item || event->button() != Qt::LeftButton)
        return;
    drag_.pressed = true;
    drag_.origin = event->position().toPoint();
    // A copy, because the placed events may be rearranged before the button is released.
    drag_.event = *item;
    drag_.operation = event->modifiers() & Qt::ControlModifier ? EditDragCopy : EditDragMove;
    // Month cells have no time scale, so resizing is offered in the day columns alone.
    if (layout_.GetView() != KitCalendarLayout::Month) {
        const KitCalendarLayout::Hit hit = layout_.HitTest(drag_.origin);
        // EventAt found an event at this same point and nothing was laid out since, so the index
        // is valid.
        const QRect r = layout_.Placed()[hit.eventIndex].rect;
        // With the top edge at 100, presses at y = 100 to 103 resize the beginning. The top is
        // tested first and wins in very low items, and either edge overrides Ctrl.
        if (drag_.origin.y() - r.top() < kEdgeGrip)
            drag_.operation = EditResizeBegin;
        else if (r.bottom() - drag_.origin.y() < kEdgeGrip)
            drag_.operation = EditResizeEnd;
    }
}

void KitCalendarControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_.pressed || drag_.active)
        return;
    // 3 pixels across and 2 down add up to 5 and start the drag.
    if ((event->position().toPoint() - drag_.origin).manhattanLength() < kDragThreshold)
        return;
    // Series are changed through their master, not by dragging an occurrence.
    if (drag_.event.IsRecurring() || !AskEdit(drag_.operation, drag_.event)) {
        // Forgetting the press means the listeners are asked once per press and not again on each
        // further move.
        drag_.pressed = false;
        return;
    }
    drag_.active = true;
    // Relies on the order of the operation values: both resize operations must come after move and
    // copy.
    setCursor(drag_.operation >= EditResizeBegin ? Qt::SizeVerCursor : Qt::SizeAllCursor);
}

void KitCalendarControl::mouseReleaseEvent(QMouseEvent* event)
{
    // Remembered before the flags are cleared, so the drag is over before FinishDrag changes any
    // data. Releasing another button also ends the drag, without an edit.
    const bool active = drag_.active;
    drag_.pressed = false;
    drag_.active = false;
    unsetCursor();
    if (active && event->button() == Qt::LeftButton)
        FinishDrag(event->position().toPoint());
}

void KitCalendarControl::FinishDrag(QPoint point)
{
    const KitCalendarLayout::Hit hit = layout_.HitTest(point);
    if (!hit.day.isValid() || !provider_)
        return;
    KitCalendarEvent changed = drag_.event;
    // Measured before the start moves, so the length survives: 10:00 to 11:30 is 90 minutes, and
    // dropped at 14:00 the event ends at 15:30.
    const int minutes = changed.DurationMinutes();
    switch (drag_.operation) {
    case EditDragMove:
    case EditDragCopy:
        // A hit with a day but no time changes the date and keeps the event's time of day.
        changed.start = hit.time.isValid() ? hit.time : QDateTime(hit.day, changed.start.time());
        changed.SetDurationMinutes(minutes);
        break;
    case EditResizeBegin:
        // The new beginning must stay before the end; otherwise the drop is ignored and nothing is
        // stored.
        if (!hit.time.isValid() || hit.time >= changed.end)
            return;
        changed.start = hit.time;
        break;
    case EditResizeEnd: {
        // The slot under the pointer is included: dropped on a half-hour slot that begins at
        // 10:00, the event ends at 10:30. An invalid time stays invalid through addSecs and is
        // refused next.
        const QDateTime end = hit.time.addSecs(KitCalendarLayout::kSlotMinutes * 60);
        if (!hit.time.isValid() || end <= changed.start)
            return;
        changed.end = end;
        break;
    }
    default:
        return;
    }
    if (drag_.operation == EditDragCopy) {
        // Clears the original's id, so the copy is stored as an event of its own.
        changed.id = -1;
        int id = -1;
        provider_->CreateEvent(changed, &id);
    } else {
        provider_->UpdateEvent(changed);
    }
    Populate();
}

void KitCalendarControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked(event->position().toPoint());
}

void KitCalendarControl::contextMenuEvent(QContextMenuEvent* event)
{
    const KitCalendarEvent* item = EventAt(event->pos());
    // The event under the pointer is selected before the signal goes out, so a menu opened by a
    // listener acts on it; over empty space the selection is cleared.
    selectedId_ = item ? item->id : -1;
    update();
    emit RightClicked(event->pos());
}

void KitCalendarControl::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120, and smaller movements round to 0 and are ignored. Turning up is
    // positive and leads back: a delta of 240 goes two months back, or four slots (two hours) up.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    if (layout_.GetView() == KitCalendarLayout::Month)
        ShowDate(layout_.Date().addMonths(-steps));
    else
        ScrollToSlot(layout_.ScrollSlot() - 2 * steps);
}

void KitCalendarControl::keyPressEvent(QKeyEvent* event)
{
    // Keys the open editor does not use come up to this widget. They end here, so F2 cannot open a
    // second editor.
    if (subjectEditor_)
        return;
    if (event->key() == Qt::Key_F2 && selectedId_ >= 0) {
        BeginSubjectEdit(EditSubjectByF2);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Works on the selected event as placed in the present layout; an event that is not placed has no
// rectangle for the editor, and nothing happens.
void KitCalendarControl::BeginSubjectEdit(int operation)
{
    auto it = std::find_if(layout_.Placed().begin(), layout_.Placed().end(),
                           [this](const KitCalendarLayout::PlacedEvent& p) { return p.event.id == selectedId_; });
    if (it == layout_.Placed().end() || !AskEdit(operation, it->event))
        return;
    // Remembers which event is being edited; EndSubjectEdit takes its id from here.
    drag_.event = it->event;
    subjectEditor_ = new QLineEdit(it->event.subject, this);
    subjectEditor_->setGeometry(it->rect.left() + 5, it->rect.top(), it->rect.width() - 5,
                                std::max(it->rect.height(), KitCalendarLayout::kLineHeight + 4));
    // Return sends returnPressed first and editingFinished after it. The first call saves and
    // clears subjectEditor_, so the second finds nothing to do. Losing the focus sends
    // editingFinished alone and discards the text.
    connect(subjectEditor_, &QLineEdit::returnPressed, this, [this] { EndSubjectEdit(true); });
    connect(subjectEditor_, &QLineEdit::editingFinished, this, [this] { EndSubjectEdit(false); });
    subjectEditor_->show();
    subjectEditor_->setFocus();
}

void KitCalendarControl::EndSubjectEdit(bool keep)
{
    if (!subjectEditor_)
        return;
    QLineEdit* editor = subjectEditor_;
    // Cleared before hide(), because hiding takes the focus away and the resulting editingFinished
    // would otherwise enter this method again.
    subjectEditor_ = nullptr;
    const QString subject = editor->text();
    editor->hide();
    // The editor is still sending the signal that led here, so it must not be deleted at once.
    editor->deleteLater();
    if (!keep || !provider_)
        return;
    // Reads the event again and changes its subject alone, so times taken from the placed copy do
    // not overwrite the stored ones. An event deleted meanwhile is not brought back.
    std::optional<KitCalendarEvent> stored = provider_->ReadEvent(drag_.event.id);
    if (!stored)
        return;
    stored->subject = subject;
    provider_->UpdateEvent(*stored);
    Populate();
}
