#pragma once

#include "kit/KitCalendarEvent.h"
#include "timeline/calendar/CronText.h"

#include <QString>

#include <optional>
#include <string>

namespace zuvaro::dmx {
class TimeTrigger;
}

// How a time trigger shows on the calendar, and the schedule text a calendar item stands
// for. Items last 10 minutes.
constexpr int kTriggerItemMinutes = 10;

// The entry's first time as a moment; invalid when a field has no value or the day and
// month form no real date.
QDateTime CronFirstMoment(const CronEntry& entry);

// "From %Y-%m-%d %H:%M" of the moment.
QString MakeFromText(const QDateTime& moment);

// The pattern of an entry with a starred day of month: daily when the day of week is
// starred too (or, with allDaysDaily, names all seven days), else weekly on its days.
// Starts at the entry's first time; none for an entry without such a start.
std::optional<KitCalendarRecurrence> MakeTriggerPattern(const CronEntry& entry, int triggerId, bool allDaysDaily);

// The item of a trigger: id, start and 10 minutes, subject, location, body "Body", label 1,
// and a series for a starred day of month. None when the text does not parse or names no
// real first time.
std::optional<KitCalendarEvent> MakeTriggerEvent(const zuvaro::dmx::TimeTrigger& trigger, const QString& subject,
                                                 bool allDaysDaily);

// The schedule text of an item: the once form for an item that is no series, the daily or
// weekly form for a series; empty for a series of another kind.
std::string EventToCron(const KitCalendarEvent& event);
