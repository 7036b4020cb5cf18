#pragma once

#include <QDateTime>
#include <QTime>

#include <array>
#include <bitset>
#include <string>

// A time trigger's schedule: six fields (minute, hour, day of month, month, day of week,
// year) parsed into one bit set per field, bit n standing for the field's lowest value + n.
struct CronEntry {
    enum Flags { DomStar = 1, DowStar = 2 };  // the day field began with "*"

    std::bitset<60> second;
    std::bitset<60> minute;
    std::bitset<24> hour;
    std::bitset<31> dayOfMonth;  // from 1
    std::bitset<12> month;       // from 1
    std::bitset<8> dayOfWeek;    // 0 and 7 both Sunday
    std::bitset<100> year;       // from 2000
    int flags = 0;
};

// Fills `entry` from the text and returns it, or returns null when the text is no valid
// schedule (then nothing of the entry may be used).
CronEntry* ParseCronEntry(const std::string& text, CronEntry* entry);

// The smallest value of each field: second, minute, hour, day of month, month, day of
// week, year; -1 for a field without any value.
using CronTimes = std::array<int, 7>;
CronTimes CronFirstTime(const CronEntry& entry);
enum CronTimeIndex { CronSecond, CronMinute, CronHour, CronDay, CronMonth, CronWeekday, CronYear };

// Whether the entry fires on the date at some time; dayOfWeek 0 is Sunday.
bool CronMatchesDay(const CronEntry& entry, int day, int month, int dayOfWeek, int year);

// The three forms the program writes. Weekday masks: Sunday 1, Monday 2 ... Saturday 64.
std::string CronOnceText(const QDateTime& moment);
std::string CronDailyText(QTime time);
std::string CronWeeklyText(QTime time, int weekdayMask);
std::string CronDayList(int weekdayMask);
// The mask of the entry's day-of-week values.
int CronWeekdayMask(const CronEntry& entry);
