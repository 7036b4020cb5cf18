/*
 * Works out which days a repeating item falls on and builds the copy that stands for it on such a
 * day.
 */
#include "kit/KitCalendarEvent.h"

bool KitCalendarRecurrence::OccursOn(QDate day) const
{
    if (type == None || !day.isValid() || !startDate.isValid() || day < startDate)
        return false;
    // An interval below 1 counts as 1, which also keeps the modulo from dividing by zero.
    const qint64 step = interval < 1 ? 1 : interval;
    if (type == Daily)
        return startDate.daysTo(day) % step == 0;
    if ((weekdayMask & DayBit(day)) == 0)
        return false;
    // Weeks counted from the Sunday that opens the start date's week.
    const QDate firstSunday = startDate.addDays(-(startDate.dayOfWeek() % 7));
    // With an interval of 2 and a Wednesday start, the Sunday 4 days later is in week 1 and is
    // skipped.
    return (firstSunday.daysTo(day) / 7) % step == 0;
}

void KitCalendarEvent::MakeSeries(const KitCalendarRecurrence& pattern)
{
    state = Master;
    recurrence = pattern;
    if (recurrence.masterId == 0)
        recurrence.masterId = id;
}

void KitCalendarEvent::StopSeries()
{
    state = NotRecurring;
    recurrence = KitCalendarRecurrence();
}

KitCalendarEvent KitCalendarEvent::OccurrenceOn(QDate day) const
{
    KitCalendarEvent occurrence = *this;
    occurrence.state = Occurrence;
    const int minutes = recurrence.durationMinutes > 0 ? recurrence.durationMinutes : DurationMinutes();
    // The start must be set before the duration, since the end is computed from it.
    occurrence.start = QDateTime(day, recurrence.startTime.isValid() ? recurrence.startTime : start.time());
    occurrence.SetDurationMinutes(minutes);
    return occurrence;
}
