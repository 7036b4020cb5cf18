#pragma once

struct SceneDragData;

// What the main frame and the scenes list need of the calendar view.
class ICalendarViewModes {
public:
    enum ViewKind { DayView, WeekView, MonthView };

    virtual ~ICalendarViewModes() = default;
    virtual ViewKind ActiveView() const = 0;
    virtual void SetActiveView(ViewKind kind) = 0;
    // Whether the month view draws Saturday and Sunday in one shared cell.
    virtual void SetMonthCompressWeekend(bool compress) = 0;
    virtual void Refresh() = 0;
    // A scene dragged out of the scenes list and released at the record's screen point.
    virtual void DropSceneAt(const SceneDragData* data) = 0;
};
