/*
 * Parses six-field cron text into bit sets, answers questions about the result and writes the
 * program's own schedule texts. ParseCronEntry pulls characters through a Reader and hands each
 * field to ReadList, which splits it at commas and lets ReadItem set the bits. The current
 * character is passed along by reference, so each step must leave it on the first character it did
 * not use. The writers produce text that the parser reads back, with weekday numbers and mask bits
 * both counted from Sunday.
 */
#include "timeline/calendar/CronText.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

namespace {

// Lies outside 0 to 255, so no byte of the text can be taken for the end.
constexpr int kEnd = -1;
constexpr size_t kLongestToken = 99;

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The position is the day number, so Sunday stands at both 0 and 7. A lookup finds the first one
// and gives 0.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The text as a stream of characters ending in kEnd.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}
    // The cast keeps bytes above 127 positive; as a signed char, byte 255 would equal kEnd, and
    // other negative values are not allowed in std::isalnum.
    int Next() { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : kEnd; }

private:
    // Only a reference, so the string must outlive the Reader.
    const std::string& text_;
    size_t pos_ = 0;
};

struct Names {
    const char* const* table = nullptr;
    int count = 0;
};

bool IsBlank(int ch) { return ch == ' ' || ch == '\t'; }
bool IsAlnum(int ch) { return ch != kEnd && std::isalnum(ch); }

// One value: a name of the table or a decimal number (an empty token is 0).
bool ReadValue(Reader& in, int& ch, int low, Names names, long long& value)
{
    std::string token;
    while (IsAlnum(ch)) {
        token.push_back(char(ch));
        if (token.size() > kLongestToken)
            return false;
        ch = in.Next();
    }
    for (int i = 0; i < names.count; ++i)
        if (strcasecmp(token.c_str(), names.table[i]) == 0) {
            value = low + i;
            return true;
        }
    value = 0;
    for (char c : token) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        // Capping at INT_MAX keeps long digit runs from overflowing. The capped number is still
        // above the range of each field, so it is refused as a value.
        value = std::min<long long>(INT_MAX, value * 10 + (c - '0'));
    }
    return true;
}

template <size_t N>
bool ReadItem(Reader& in, int& ch, std::bitset<N>& bits, int low, int high, Names names)
{
    long long first = 0;
    long long last = 0;
    if (ch == '*') {
        first = low;
        last = high;
        ch = in.Next();
        if (ch == kEnd)
            return false;
    } else {
        if (!ReadValue(in, ch, low, names, first))
            return false;
        // A single value ends here, before any step is looked at: "5/10" sets only 5, and ReadList
        // skips the rest.
        if (ch != '-') {
            if (first < low || first > high)
                return false;
            bits.set(size_t(first - low));
            return true;
        }
        ch = in.Next();
        if (ch == kEnd || !ReadValue(in, ch, low, names, last))
            return false;
    }
    long long step = 1;
    if (ch == '/') {
        ch = in.Next();
        // Steps take numbers only, hence the empty name table. A step of 0 would keep the loop
        // below from ending.
        if (ch == kEnd || !ReadValue(in, ch, low, Names{}, step) || step == 0)
            return false;
    }
    for (long long v = first; v <= last; v += step) {
        if (v < low || v > high)
            return false;
        bits.set(size_t(v - low));
    }
    return true;
}

// One field; leaves `ch` on the first character of the next field.
template <size_t N>
bool ReadList(Reader& in, int& ch, std::bitset<N>& bits, int low, int high, Names names = {})
{
    bits.reset();
    if (!ReadItem(in, ch, bits, low, high, names))
        return false;
    while (ch == ',') {
        ch = in.Next();
        if (!ReadItem(in, ch, bits, low, high, names))
            return false;
    }
    while (ch != kEnd && !IsBlank(ch) && ch != '\n')
        ch = in.Next();
    while (IsBlank(ch))
        ch = in.Next();
    return ch != kEnd;
}

template <size_t N>
int FirstSet(const std::bitset<N>& bits, int low)
{
    for (size_t i = 0; i < N; ++i)
        if (bits.test(i))
            return low + int(i);
    return -1;
}

}  // namespace

CronEntry* ParseCronEntry(const std::string& text, CronEntry* entry)
{
    if (entry == nullptr)
        return nullptr;
    // The added newline ends the last field, so ReadList does not meet kEnd there and fail. With
    // only five fields the year is read from this newline as 0, which is below 2000, and the text
    // is refused.
    const std::string copy = text + "\n";
    Reader in(copy);
    int ch = in.Next();
    // Skips blank lines and lines starting with "#"; a text with nothing else reaches kEnd and
    // gives null.
    for (;;) {
        while (IsBlank(ch))
            ch = in.Next();
        if (ch == '\n') {
            ch = in.Next();
        } else if (ch == '#') {
            while (ch != '\n' && ch != kEnd)
                ch = in.Next();
            ch = in.Next();
        } else {
            break;
        }
    }
    if (ch == kEnd)
        return nullptr;
    // Filled locally and copied out at the end, so a failed parse leaves the caller's entry
    // untouched.
    CronEntry e;
    // The text has no seconds field; without this bit CronFirstTime would report -1 for the
    // second.
    e.second.set(0);
    if (!ReadList(in, ch, e.minute, 0, 59) || !ReadList(in, ch, e.hour, 0, 23))
        return nullptr;
    if (ch == '*')
        e.flags |= CronEntry::DomStar;
    if (!ReadList(in, ch, e.dayOfMonth, 1, 31) || !ReadList(in, ch, e.month, 1, 12, Names{kMonthNames, 12}))
        return nullptr;
    if (ch == '*')
        e.flags |= CronEntry::DowStar;
    if (!ReadList(in, ch, e.dayOfWeek, 0, 7, Names{kDayNames, 8}) || !ReadList(in, ch, e.year, 2000, 2099))
        return nullptr;
    // Both Sunday bits are kept equal because CronMatchesDay tests only 0 to 6: "5-7" has to match
    // Sunday as day 0.
    if (e.dayOfWeek.test(0) || e.dayOfWeek.test(7)) {
        e.dayOfWeek.set(0);
        e.dayOfWeek.set(7);
    }
    *entry = e;
    return entry;
}

CronTimes CronFirstTime(const CronEntry& entry)
{
    // The order must follow CronTimeIndex. Each minimum is taken on its own: "30 8 * * 1 *" gives
    // weekday 1 with 1 January 2000, which was a Saturday.
    return {FirstSet(entry.second, 0),     FirstSet(entry.minute, 0), FirstSet(entry.hour, 0),
            FirstSet(entry.dayOfMonth, 1), FirstSet(entry.month, 1),  FirstSet(entry.dayOfWeek, 0),
            FirstSet(entry.year, 2000)};
}

bool CronMatchesDay(const CronEntry& entry, int day, int month, int dayOfWeek, int year)
{
    if (year < 2000 || year > 2099 || day < 1 || day > 31 || month < 1 || month > 12 || dayOfWeek < 0 ||
        dayOfWeek > 6)
        return false;
    if (!entry.month.test(size_t(month - 1)) || !entry.year.test(size_t(year - 2000)))
        return false;
    const bool dow = entry.dayOfWeek.test(size_t(dayOfWeek));
    const bool dom = entry.dayOfMonth.test(size_t(day - 1));
    // With a plain star in one day field the other one decides. With none, either is enough: "0 8
    // 13 * 5 *" fires on each 13th and on each Friday.
    if (entry.flags & (CronEntry::DomStar | CronEntry::DowStar))
        return dow && dom;
    return dow || dom;
}

std::string CronOnceText(const QDateTime& moment)
{
    // 24 December 2025 at 08:05 gives "5 8 24 12 * 2025", without leading zeros. The starred
    // weekday makes the date alone decide in CronMatchesDay.
    const QDate d = moment.date();
    const QTime t = moment.time();
    return std::to_string(t.minute()) + " " + std::to_string(t.hour()) + " " + std::to_string(d.day()) + " " +
           std::to_string(d.month()) + " * " + std::to_string(d.year());
}

std::string CronDailyText(QTime time)
{
    return std::to_string(time.minute()) + " " + std::to_string(time.hour()) + " * * * *";
}

std::string CronWeeklyText(QTime time, int weekdayMask)
{
    return std::to_string(time.minute()) + " " + std::to_string(time.hour()) + " * * " + CronDayList(weekdayMask) +
           " *";
}

std::string CronDayList(int weekdayMask)
{
    weekdayMask &= 127;
    // No day and all seven days both give a star, so the list is never empty. Otherwise mask 42
    // gives "1,3,5".
    if (weekdayMask == 127 || weekdayMask == 0)
        return "*";
    std::string list;
    for (int day = 0; day < 7; ++day)
        if (weekdayMask & (1 << day))
            list += (list.empty() ? "" : ",") + std::to_string(day);
    return list;
}

int CronWeekdayMask(const CronEntry& entry)
{
    int mask = 0;
    for (int day = 0; day < 7; ++day)
        if (entry.dayOfWeek.test(size_t(day)))
            mask |= 1 << day;
    // Parsed entries already have bit 0 set with bit 7; this covers an entry filled in another
    // way.
    if (entry.dayOfWeek.test(7))
        mask |= 1;
    return mask;
}
