#pragma once

// What the main frame's Day, Week and Month commands need of the calendar view.
class ICalendarViewModes {
public:
    enum ViewKind { DayView, WeekView, MonthView };

    virtual ~ICalendarViewModes() = default;
    virtual ViewKind ActiveView() const = 0;
    virtual void SetActiveView(ViewKind kind) = 0;
    // Whether the month view draws Saturday and Sunday in one shared cell.
    virtual void SetMonthCompressWeekend(bool compress) = 0;
    virtual void Refresh() = 0;
};
