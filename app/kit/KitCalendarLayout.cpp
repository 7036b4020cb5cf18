/*
 * Turns a view, a date and a size into rectangles for days, headers, slots and items. Arrange
 * takes the items per day and fills the placed list, which HitTest and the caption methods then
 * search, so it must run again after a change of size, view, date or scroll position. Day and week
 * views share one scrolled time grid; the month view uses six rows of cells.
 */
#include "kit/KitCalendarLayout.h"

#include <algorithm>

namespace {
// Qt numbers Monday 1 to Sunday 7, so a Thursday goes back 3 days and a Monday stays.
QDate MondayOnOrBefore(QDate day) { return day.addDays(1 - day.dayOfWeek()); }
}  // namespace

int KitCalendarLayout::DayCount() const
{
    switch (view_) {
    case Day:
        return 1;
    case Week:
        return 7;
    default:
        // Six whole weeks hold any month: 6 leading days and 31 of its own need 37 cells.
        return 42;
    }
}

int KitCalendarLayout::Columns() const { return compressWeekend_ ? 6 : 7; }

QDate KitCalendarLayout::FirstDay() const
{
    switch (view_) {
    case Day:
        return date_;
    case Week:
        return MondayOnOrBefore(date_);
    default:
        return MondayOnOrBefore(QDate(date_.year(), date_.month(), 1));
    }
}

std::vector<QDate> KitCalendarLayout::Days() const
{
    std::vector<QDate> days;
    const QDate first = FirstDay();
    for (int i = 0; i < DayCount(); ++i)
        days.push_back(first.addDays(i));
    return days;
}

QRect KitCalendarLayout::GridRect() const
{
    if (view_ == Month)
        return QRect(0, kHeaderHeight, size_.width(), std::max(0, size_.height() - kHeaderHeight));
    return QRect(kTimeAxisWidth, kHeaderHeight, std::max(0, size_.width() - kTimeAxisWidth - rightMargin_),
                 std::max(0, size_.height() - kHeaderHeight));
}

int KitCalendarLayout::VisibleSlots() const
{
    // A slot only partly in view is not counted, and at least one is reported even when the grid
    // has no height.
    return std::max(1, GridRect().height() / kSlotHeight);
}

int KitCalendarLayout::MaxScrollSlot() const { return std::max(0, kSlotCount - VisibleSlots()); }

// The limit depends on the current height, so a position set earlier is not checked again when the
// size changes.
void KitCalendarLayout::SetScrollSlot(int slot) { scrollSlot_ = std::clamp(slot, 0, MaxScrollSlot()); }

QRect KitCalendarLayout::DayRect(int dayIndex) const
{
    const QRect grid = GridRect();
    if (dayIndex < 0 || dayIndex >= DayCount())
        return {};
    if (view_ != Month) {
        const int n = DayCount();
        // Both edges come from the same formula, so neighbours meet without gaps and the rounding
        // is spread: a width of 100 over 7 days gives edges 0, 14, 28, 42, 57, 71, 85, 100.
        const int left = grid.left() + grid.width() * dayIndex / n;
        const int right = grid.left() + grid.width() * (dayIndex + 1) / n;
        return QRect(left, grid.top(), right - left, grid.height());
    }
    const int row = dayIndex / 7;
    const int weekday = dayIndex % 7;  // 0 Monday ... 6 Sunday
    const int cols = Columns();
    // With six columns Saturday and Sunday both land in the last one, and are split by height
    // below.
    const int col = std::min(weekday, cols - 1);
    const int left = grid.width() * col / cols;
    const int right = grid.width() * (col + 1) / cols;
    const int top = grid.top() + grid.height() * row / 6;
    const int bottom = grid.top() + grid.height() * (row + 1) / 6;
    QRect cell(left, top, right - left, bottom - top);
    if (compressWeekend_ && weekday >= 5) {
        const int half = cell.height() / 2;
        // Sunday takes the odd pixel: a cell 81 high gives Saturday 40 and Sunday 41.
        cell = weekday == 5 ? QRect(cell.left(), cell.top(), cell.width(), half)
                            : QRect(cell.left(), cell.top() + half, cell.width(), cell.height() - half);
    }
    return cell;
}

QRect KitCalendarLayout::HeaderRect(int index) const
{
    if (view_ != Month) {
        const QRect day = DayRect(index);
        return day.isEmpty() ? QRect() : QRect(day.left(), 0, day.width(), kHeaderHeight);
    }
    if (index < 0 || index > 6)
        return {};
    const int cols = Columns();
    const int col = std::min(index, cols - 1);
    const int left = size_.width() * col / cols;
    const int right = size_.width() * (col + 1) / cols;
    return QRect(left, 0, right - left, kHeaderHeight);
}

QRect KitCalendarLayout::SlotRect(int dayIndex, int slot) const
{
    if (view_ == Month || slot < 0 || slot >= kSlotCount)
        return {};
    const QRect day = DayRect(dayIndex);
    if (day.isEmpty())
        return {};
    // The result may lie above or below the grid when the slot is scrolled out of view.
    return QRect(day.left(), day.top() + (slot - scrollSlot_) * kSlotHeight, day.width(), kSlotHeight);
}

void KitCalendarLayout::Arrange(const std::vector<std::vector<KitCalendarEvent>>& perDay)
{
    placed_.clear();
    more_.clear();
    // Entry d of the input belongs to day d of Days(); entries beyond the shown days are ignored.
    const int n = std::min<int>(DayCount(), int(perDay.size()));
    for (int d = 0; d < n; ++d) {
        std::vector<KitCalendarEvent> events = perDay[d];
        // Stable, so items with the same start keep the order they came in.
        std::stable_sort(events.begin(), events.end(),
                         [](const KitCalendarEvent& a, const KitCalendarEvent& b) { return a.start < b.start; });
        const QRect day = DayRect(d);
        if (view_ == Month) {
            const int capacity = std::max(0, (day.height() - kDayBand - 2) / kLineHeight);
            const int count = int(events.size());
            // When not all fit, the last line is given up for the count of the rest: with room for
            // 4, four items are all shown, but six give 3 items and "3 more".
            const int shown = count > capacity ? std::max(0, capacity - 1) : count;
            for (int i = 0; i < shown; ++i)
                placed_.push_back({events[i], QRect(day.left() + 2, day.top() + kDayBand + i * kLineHeight,
                                                    day.width() - 4, kLineHeight - 2)});
            if (shown < count)
                more_.push_back({Days()[d], count - shown,
                                 QRect(day.left() + 2, day.top() + kDayBand + shown * kLineHeight, day.width() - 4,
                                       kLineHeight - 2)});
            continue;
        }
        // Time grid: each item takes the first lane free at its start; lanes share the width.
        const QDate date = FirstDay().addDays(d);
        struct Span {
            int top, bottom, lane;
        };
        std::vector<Span> spans;
        std::vector<int> laneEnds;
        // A group is a run of items linked by overlap; only its members share the width, so a lone
        // item later in the day gets the full column.
        size_t groupStart = 0;
        int groupEnd = -1;
        // Places the items from groupStart up to end. It has to wait until the group is complete,
        // because the lane count sets every member's width. Spans and events share their indexes,
        // so spans is kept across groups while the lanes start afresh.
        auto closeGroup = [&](size_t end) {
            const int lanes = std::max<int>(1, int(laneEnds.size()));
            for (size_t i = groupStart; i < end; ++i) {
                const Span& s = spans[i];
                const int left = day.left() + 2 + (day.width() - 4) * s.lane / lanes;
                const int right = day.left() + 2 + (day.width() - 4) * (s.lane + 1) / lanes;
                const int y = day.top() + s.top - scrollSlot_ * kSlotHeight;
                placed_.push_back({events[i], QRect(left, y, right - left - 1, s.bottom - s.top - 1)});
            }
            laneEnds.clear();
            groupStart = end;
        };
        for (size_t i = 0; i < events.size(); ++i) {
            const KitCalendarEvent& e = events[i];
            // An item begun on an earlier day fills this column from midnight, and one that runs
            // past the day goes down to 24:00.
            const int startMin = e.start.date() < date ? 0 : e.start.time().hour() * 60 + e.start.time().minute();
            const int endMin = e.end.date() > date ? 24 * 60 : e.end.time().hour() * 60 + e.end.time().minute();
            const int top = startMin * kSlotHeight / kSlotMinutes;
            // At least one slot high, so a very short item can still be seen and clicked. Overlap
            // is judged by this drawn height, not by the times alone.
            const int bottom = std::max(top + kSlotHeight, endMin * kSlotHeight / kSlotMinutes);
            // Items at 9-11, 10-12 and 11-12:30 form one group of two lanes, the third reusing
            // lane 0 as the first ends there; one at 13:00 starts a new group.
            if (top >= groupEnd && i > groupStart)
                closeGroup(i);
            int lane = 0;
            while (lane < int(laneEnds.size()) && laneEnds[lane] > top)
                ++lane;
            if (lane == int(laneEnds.size()))
                laneEnds.push_back(bottom);
            else
                laneEnds[lane] = bottom;
            spans.push_back({top, bottom, lane});
            groupEnd = std::max(groupEnd, bottom);
        }
        // The loop closes a group only when a later item follows it, so the last one is closed
        // here.
        closeGroup(events.size());
    }
    // Items scrolled out of a time grid are not shown.
    if (view_ != Month) {
        const QRect grid = GridRect();
        // Done after all days are placed; the indexes used by HitTest and the caption methods
        // count only the items left. The clipping below keeps items from reaching into the header.
        std::erase_if(placed_, [&](const PlacedEvent& p) { return !p.rect.intersects(grid); });
        for (PlacedEvent& p : placed_)
            p.rect = p.rect.intersected(grid);
    }
}

KitCalendarLayout::Hit KitCalendarLayout::HitTest(QPoint point) const
{
    Hit hit;
    if (!QRect(QPoint(0, 0), size_).contains(point))
        return hit;
    const std::vector<QDate> days = Days();
    if (point.y() < kHeaderHeight) {
        if (view_ == Month)
            return hit.part = HitHeader, hit;
        for (int d = 0; d < int(days.size()); ++d)
            if (HeaderRect(d).contains(point)) {
                hit.part = HitHeader;
                hit.day = days[d];
            }
        return hit;
    }
    int dayIndex = -1;
    for (int d = 0; d < int(days.size()); ++d)
        if (DayRect(d).contains(point)) {
            dayIndex = d;
            break;
        }
    if (dayIndex < 0)
        return hit;
    hit.day = days[dayIndex];
    if (view_ != Month) {
        // Counted from the scroll position: at scroll slot 16, a point two and a half slots down
        // is in slot 18.
        const int slot = scrollSlot_ + (point.y() - GridRect().top()) / kSlotHeight;
        if (slot >= 0 && slot < kSlotCount)
            hit.time = QDateTime(hit.day, QTime(0, 0).addSecs(slot * kSlotMinutes * 60));
    }
    // Backwards, so where rectangles overlap the item placed last wins. The day and time found
    // above stay set for an item too.
    for (int i = int(placed_.size()) - 1; i >= 0; --i)
        if (placed_[i].rect.contains(point)) {
            hit.part = HitEvent;
            hit.eventIndex = i;
            return hit;
        }
    hit.part = view_ == Month ? HitDayCell : HitTimeSlot;
    // Below the last slot of the day no time was set, so the part is none although the day is
    // filled in.
    if (hit.part == HitTimeSlot && !hit.time.isValid())
        hit.part = HitNone;
    return hit;
}

bool KitCalendarLayout::CaptionItem(int index, int selectedId, KitAccessibleItems::Item& out) const
{
    if (index < 0 || index >= int(placed_.size()))
        return false;
    const PlacedEvent& placed = placed_[size_t(index)];
    QString caption = placed.event.start.time().toString(QStringLiteral("HH:mm")) + " " + placed.event.subject;
    if (!placed.event.location.isEmpty())
        caption += ", " + placed.event.location;
    // The check for 0 or above keeps a selection of -1 from matching items not stored yet, whose
    // id is also -1. Occurrences of one series share an id and so are selected together.
    out = {caption, placed.rect, QAccessible::ListItem, selectedId >= 0 && placed.event.id == selectedId};
    return true;
}

int KitCalendarLayout::CaptionItemAt(QPoint point) const
{
    // Same backward search as HitTest, so both name the same item where rectangles overlap.
    for (int i = int(placed_.size()) - 1; i >= 0; --i)
        if (placed_[size_t(i)].rect.contains(point))
            return i;
    return -1;
}
