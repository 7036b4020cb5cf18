#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariantMap>

// How an item repeats: not at all, every n days, or every n weeks on the days of a mask
// (Sunday 1, Monday 2, Tuesday 4 ... Saturday 64). A series starts at a date and has no end.
struct KitCalendarRecurrence {
    enum Type { None, Daily, Weekly };
    enum Day { Sunday = 1, Monday = 2, Tuesday = 4, Wednesday = 8, Thursday = 16, Friday = 32, Saturday = 64 };
    static constexpr int kAllDays = 127;

    Type type = None;
    int interval = 1;
    int weekdayMask = 0;
    int patternId = 0;
    int masterId = 0;
    QDate startDate;
    QTime startTime;
    int durationMinutes = 0;

    // Whether an occurrence falls on the day.
    bool OccursOn(QDate day) const;
    // The mask bit of a date's weekday.
    static int DayBit(QDate day) { return 1 << (day.dayOfWeek() % 7); }
};

// One calendar item. A series is stored once (its master); the days it falls on give
// occurrences: copies of the master with that day's start and `state` Occurrence.
struct KitCalendarEvent {
    enum State { NotRecurring, Master, Occurrence };

    int id = -1;  // below 0: not stored yet
    QDateTime start;
    QDateTime end;
    QString subject;
    QString location;
    QString body;
    int label = 0;       // a colour mark; 0 none
    int scheduleId = -1;
    QVariantMap properties;  // the caller's own named values
    State state = NotRecurring;
    KitCalendarRecurrence recurrence;  // meaningful for Master and Occurrence

    bool IsRecurring() const { return state != NotRecurring; }
    int DurationMinutes() const { return int(start.secsTo(end) / 60); }
    void SetDurationMinutes(int minutes) { end = start.addSecs(qint64(minutes) * 60); }
    // Makes the item a series with the pattern (a master keeping its id and times).
    void MakeSeries(const KitCalendarRecurrence& pattern);
    void StopSeries();
    // The master's occurrence on a day.
    KitCalendarEvent OccurrenceOn(QDate day) const;
};
