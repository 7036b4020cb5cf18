#pragma once

#include "CPlaceholderPane.h"
#include "ICalendarViewModes.h"

// The calendar pane's window until the calendar view itself is there: it follows the Day,
// Week and Month commands and names the view it would show.
class CPlaceholderCalendarView : public CPlaceholderPane, public ICalendarViewModes {
    Q_OBJECT
public:
    explicit CPlaceholderCalendarView(const QString& title, QWidget* parent = nullptr);

    ViewKind ActiveView() const override { return view_; }
    void SetActiveView(ViewKind kind) override;
    void SetMonthCompressWeekend(bool compress) override { compressWeekend_ = compress; }
    bool MonthCompressWeekend() const { return compressWeekend_; }
    void Refresh() override;
    void DropSceneAt(const SceneDragData*) override {}
    int RefreshCount() const { return refreshes_; }

private:
    ViewKind view_ = DayView;
    bool compressWeekend_ = true;
    int refreshes_ = 0;
};
