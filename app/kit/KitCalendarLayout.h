#pragma once
#include "kit/KitAccessible.h"
#include "kit/KitCalendarEvent.h"

#include <QRect>
#include <QSize>

#include <vector>

// Geometry of a calendar control, apart from painting: the days a view shows, where each
// day, time slot and item lies, and what is under a point. The day and week views are
// time grids of half-hour slots under a header of dates, scrolled by whole slots; the
// month view is six weeks of day cells, Monday first, optionally with Saturday and Sunday
// sharing one column.
class KitCalendarLayout {
public:
    enum View { Day, Week, Month };
    enum HitPart { HitNone, HitHeader, HitTimeSlot, HitDayCell, HitEvent };
    struct Hit {
        HitPart part = HitNone;
        QDate day;
        QDateTime time;       // valid only on a time slot (and on an item in a time grid)
        int eventIndex = -1;  // into Placed()
    };
    struct PlacedEvent {
        KitCalendarEvent event;
        QRect rect;
    };
    // Items of a month cell that did not fit.
    struct MoreMark {
        QDate day;
        int hidden = 0;
        QRect rect;
    };

    static constexpr int kSlotMinutes = 30;
    static constexpr int kSlotCount = 24 * 60 / kSlotMinutes;
    static constexpr int kHeaderHeight = 26;
    static constexpr int kTimeAxisWidth = 58;
    static constexpr int kSlotHeight = 24;
    static constexpr int kDayBand = 20;  // a month cell's date line
    static constexpr int kLineHeight = 18;

    void SetView(View view) { view_ = view; }
    View GetView() const { return view_; }
    void SetSize(QSize size) { size_ = size; }
    QSize Size() const { return size_; }
    void SetDate(QDate date) { date_ = date; }
    QDate Date() const { return date_; }
    void SetCompressWeekend(bool compress) { compressWeekend_ = compress; }
    // Width kept free at the right of the time grids (for a scroll bar).
    void SetRightMargin(int margin) { rightMargin_ = margin; }
    bool CompressWeekend() const { return compressWeekend_; }

    // Time grids: the first slot shown, kept so the grid stays full.
    void SetScrollSlot(int slot);
    int ScrollSlot() const { return scrollSlot_; }
    int VisibleSlots() const;
    int MaxScrollSlot() const;

    // The days shown, in date order.
    std::vector<QDate> Days() const;
    // A day's area: its column below the header (time grids) or its cell (month).
    QRect DayRect(int dayIndex) const;
    // The header box of a day column (time grids) or of a weekday name (month, index 0-6).
    QRect HeaderRect(int index) const;
    // A half-hour slot of a day column; empty outside the time grids.
    QRect SlotRect(int dayIndex, int slot) const;
    QRect GridRect() const;  // the area of day columns or cells

    // Places the items of each day (indexed like Days()).
    void Arrange(const std::vector<std::vector<KitCalendarEvent>>& perDay);
    const std::vector<PlacedEvent>& Placed() const { return placed_; }
    const std::vector<MoreMark>& MoreMarks() const { return more_; }

    Hit HitTest(QPoint point) const;

    // A placed item for the accessibility tree: the start time and subject as painted, then
    // the location; the item with the selected id is marked selected. False: no such item.
    bool CaptionItem(int index, int selectedId, KitAccessibleItems::Item& out) const;
    // The placed item under a point, the last placed on top; -1 none.
    int CaptionItemAt(QPoint point) const;

private:
    int DayCount() const;
    int Columns() const;  // month view
    QDate FirstDay() const;

    View view_ = Day;
    QSize size_;
    QDate date_ = QDate(2000, 1, 1);
    bool compressWeekend_ = true;
    int rightMargin_ = 0;
    int scrollSlot_ = 16;
    std::vector<PlacedEvent> placed_;
    std::vector<MoreMark> more_;
};
