/*
 * Keeps the chosen calendar view and writes its name into the pane's note, which the base class
 * paints; no calendar content is drawn.
 */
#include "CPlaceholderCalendarView.h"

namespace {
QString ViewName(ICalendarViewModes::ViewKind kind)
{
    switch (kind) {
    case ICalendarViewModes::WeekView:
        return QStringLiteral("Week");
    case ICalendarViewModes::MonthView:
        return QStringLiteral("Month");
    // DayView ends here, as does a value outside the enumeration.
    default:
        return QStringLiteral("Day");
    }
}
}  // namespace

CPlaceholderCalendarView::CPlaceholderCalendarView(const QString& title, QWidget* parent)
    : CPlaceholderPane(title, 0, parent)
{
    SetNote(ViewName(view_));
}

void CPlaceholderCalendarView::SetActiveView(ViewKind kind)
{
    view_ = kind;
    SetNote(ViewName(kind));
}

void CPlaceholderCalendarView::Refresh()
{
    ++refreshes_;
    update();
}
