/*
 * Translates between a trigger's cron text and the calendar item that shows it. MakeTriggerEvent
 * parses the text, takes the earliest moment from CronFirstMoment and, for a starred day of month,
 * adds the series built by MakeTriggerPattern. EventToCron goes the other way but writes neither
 * the start date nor the interval of a series, so an item read back starts at the first moment of
 * its text.
 */
#include "timeline/calendar/TriggerCalendarItem.h"

#include "core/model/TimeTrigger.h"

QString MakeFromText(const QDateTime& moment)
{
    return QStringLiteral("From ") + moment.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QDateTime CronFirstMoment(const CronEntry& entry)
{
    const CronTimes t = CronFirstTime(entry);
    // The weekday is left out because it plays no part in the date; MakeTriggerPattern checks for
    // an entry without weekdays.
    for (int index : {CronSecond, CronMinute, CronHour, CronDay, CronMonth, CronYear})
        if (t[index] < 0)
            return {};  // QDate takes -1 as a year before Christ
    const QDate date(t[CronYear], t[CronMonth], t[CronDay]);
    const QTime time(t[CronHour], t[CronMinute], t[CronSecond]);
    // Catches days the month does not have, such as 30 February from "0 8 30 2 * 2025".
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

std::optional<KitCalendarRecurrence> MakeTriggerPattern(const CronEntry& entry, int triggerId, bool allDaysDaily)
{
    const QDateTime first = CronFirstMoment(entry);
    if (!first.isValid() || !(entry.flags & CronEntry::DomStar))
        return std::nullopt;
    KitCalendarRecurrence pattern;
    const int mask = CronWeekdayMask(entry);
    // "0 9 * * 0,1,2,3,4,5,6 *" has all seven days but no star: daily with allDaysDaily, otherwise
    // weekly on seven days.
    if ((entry.flags & CronEntry::DowStar) || (allDaysDaily && mask == KitCalendarRecurrence::kAllDays)) {
        pattern.type = KitCalendarRecurrence::Daily;
    } else {
        if (mask == 0)
            return std::nullopt;  // a series on no day never shows
        pattern.type = KitCalendarRecurrence::Weekly;
        pattern.weekdayMask = mask;
    }
    pattern.interval = 1;
    pattern.patternId = triggerId;
    // The trigger's id doubles as the master's id, so the edit dialog can get from an occurrence
    // to the master and from there to the trigger.
    pattern.masterId = triggerId;
    // For "30 8 * * 1,3 *" this is 1 January 2000, the start of the year range, not the first
    // matching weekday.
    pattern.startDate = first.date();
    pattern.startTime = first.time();
    pattern.durationMinutes = kTriggerItemMinutes;
    return pattern;
}

std::optional<KitCalendarEvent> MakeTriggerEvent(const zuvaro::dmx::TimeTrigger& trigger, const QString& subject,
                                                 bool allDaysDaily)
{
    CronEntry entry;
    if (!ParseCronEntry(trigger.cron, &entry))
        return std::nullopt;
    const QDateTime first = CronFirstMoment(entry);
    if (!first.isValid())
        return std::nullopt;
    KitCalendarEvent event;
    event.id = trigger.id;
    if (entry.flags & CronEntry::DomStar) {
        std::optional<KitCalendarRecurrence> pattern = MakeTriggerPattern(entry, trigger.id, allDaysDaily);
        if (!pattern)
            return std::nullopt;
        event.MakeSeries(*pattern);
    }
    event.start = first;
    event.SetDurationMinutes(kTriggerItemMinutes);
    event.subject = subject;
    event.location = MakeFromText(event.start);
    event.body = QStringLiteral("Body");
    event.label = 1;
    return event;
}

std::string EventToCron(const KitCalendarEvent& event)
{
    // A one-off is written from its start, a series from its recurrence alone, so a new time for a
    // series must be set in recurrence.startTime.
    if (event.state == KitCalendarEvent::NotRecurring)
        return CronOnceText(event.start);
    switch (event.recurrence.type) {
    case KitCalendarRecurrence::Daily:
        return CronDailyText(event.recurrence.startTime);
    case KitCalendarRecurrence::Weekly:
        return CronWeeklyText(event.recurrence.startTime, event.recurrence.weekdayMask);
    default:
        // BuildCron sends no request for an empty text.
        return {};
    }
}
