/*
 * Checks how a six-field cron text (minute, hour, day, month, weekday, year) becomes a CronEntry
 * and what is then worked out from it. A table of texts runs through one parameterized test, which
 * compares the minute bits as plain numbers. Later tests parse an entry and ask it for its first
 * time, its matching days or its weekday mask; the last one writes texts and parses one back.
 */
#include <timeline/calendar/CronText.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bit 0 stands for the field's lowest value, so low shifts the indexes: with low = 1, month bits 0
// and 11 read as {1, 12}.
template <size_t N>
std::vector<int> Values(const std::bitset<N>& bits, int low)
{
    std::vector<int> out;
    for (size_t i = 0; i < N; ++i)
        if (bits.test(i))
            out.push_back(low + int(i));
    return out;
}

struct ParseCase {
    const char* text;
    bool valid;
    std::vector<int> minutes;  // checked when valid
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ParseCase's namespace;
// a failing row then shows its text instead of raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CronParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CronParse, AcceptsOrRefusesTheText)
{
    const ParseCase& c = GetParam();
    CronEntry entry;
    CronEntry* parsed = ParseCronEntry(c.text, &entry);
    ASSERT_EQ(parsed != nullptr, c.valid);
    if (c.valid) {
        EXPECT_EQ(parsed, &entry);
        EXPECT_EQ(Values(entry.minute, 0), c.minutes);
        EXPECT_EQ(Values(entry.second, 0), std::vector<int>{0});
    }
}

// An empty list item counts as 0: ",5" gives minutes 0 and 5, but is refused for the day, whose
// values start at 1. Years run from 2000 to 2099, a step of 0 is refused, and 10-5 is accepted
// though it selects no minute. Blank and # lines before the entry are skipped, and words after the
// sixth field are ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, CronParse,
    testing::Values(ParseCase{"30 8 15 6 * 2024", true, {30}}, ParseCase{"0 8 * * * *", true, {0}},
                    ParseCase{"0 8 * * *", false, {}}, ParseCase{"*/15 * * * * *", true, {0, 15, 30, 45}},
                    ParseCase{"0-59/0 * * * * *", false, {}}, ParseCase{"10-5 * * * * *", true, {}},
                    ParseCase{"5/10,7 8 * * * *", true, {5}}, ParseCase{",5 8 * * * *", true, {0, 5}},
                    ParseCase{"0 8 * ,5 * *", false, {}}, ParseCase{"0 8 * January * *", false, {}},
                    ParseCase{"0 8 * * * 1999", false, {}}, ParseCase{"0 8 * * * 2100", false, {}},
                    ParseCase{"\n  # a note\n\t\n5 8 * * * * and words after", true, {5}},
                    ParseCase{"", false, {}}, ParseCase{"   \n# only a note", false, {}},
                    ParseCase{"60 8 * * * *", false, {}}, ParseCase{"0 8 * * 8 *", false, {}},
                    ParseCase{"1-3,58-59/1 8 * * * *", true, {1, 2, 3, 58, 59}},
                    ParseCase{"0 8 * * * 99999999999999999999", false, {}},
                    ParseCase{"0 8 * * * 2024-", true, {0}}, ParseCase{"0 8 * * * *\n", true, {0}}));

TEST(CronText, LongTokensFailFromAHundredCharacters)
{
    CronEntry entry;
    // Leading zeros leave the number at 2024 in both texts, so the token's length alone decides.
    EXPECT_EQ(ParseCronEntry("0 8 * * * " + std::string(96, '0') + "2024", &entry), nullptr);  // 100 digits
    EXPECT_NE(ParseCronEntry("0 8 * * * " + std::string(95, '0') + "2024", &entry), nullptr);  // 99
}

TEST(CronText, NamesAndStarsSetTheirFields)
{
    CronEntry entry;
    ASSERT_TRUE(ParseCronEntry("0 8 * Jan,dec * *", &entry));
    EXPECT_EQ(Values(entry.month, 1), (std::vector<int>{1, 12}));
    EXPECT_EQ(entry.flags, CronEntry::DomStar | CronEntry::DowStar);

    // Sunday as 0, 7 or its name is one value: both bits set.
    for (const char* text : {"0 8 * * 7 *", "0 8 * * 0 *", "0 8 * * sun *"}) {
        CronEntry sunday;
        ASSERT_TRUE(ParseCronEntry(text, &sunday)) << text;
        EXPECT_EQ(Values(sunday.dayOfWeek, 0), (std::vector<int>{0, 7})) << text;
        EXPECT_EQ(sunday.flags, CronEntry::DomStar) << text;
    }
    // The entry still holds the first text's months and star flags, so the parser has to clear
    // them for the flags to come out as 0.
    ASSERT_TRUE(ParseCronEntry("0 8 13 * Mon-Wed *", &entry));
    EXPECT_EQ(Values(entry.dayOfWeek, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(entry.flags, 0);
}

TEST(CronText, FirstTimeIsTheSmallestValueOfEachField)
{
    CronEntry entry;
    ASSERT_TRUE(ParseCronEntry("30 8 15 6 * 2024", &entry));
    EXPECT_EQ(CronFirstTime(entry), (CronTimes{0, 30, 8, 15, 6, 0, 2024}));
    ASSERT_TRUE(ParseCronEntry("0 20 * * 1,3 *", &entry));
    // The fields are taken one by one, so the result need not be a real date: 1 January 2000 was a
    // Saturday, yet the weekday here is 1.
    EXPECT_EQ(CronFirstTime(entry), (CronTimes{0, 0, 20, 1, 1, 1, 2000}));
    ASSERT_TRUE(ParseCronEntry("10-5 8 * * * *", &entry));
    EXPECT_EQ(CronFirstTime(entry)[CronMinute], -1);
    ASSERT_TRUE(ParseCronEntry("0 8 * * * 2024-", &entry));  // the range 2024-0 names no year
    EXPECT_EQ(CronFirstTime(entry)[CronYear], -1);
}

TEST(CronText, DayMatchesFollowTheStarRule)
{
    struct Day {
        int day, month, year;
    };
    auto matching = [](const char* text, int month, int year) {
        CronEntry entry;
        std::vector<int> days;
        if (!ParseCronEntry(text, &entry))
            return days;
        const QDate first(year, month, 1);
        // Qt counts from Monday as 1 to Sunday as 7; the remainder by 7 turns Sunday into the 0
        // that CronMatchesDay takes.
        for (QDate d = first; d.month() == month; d = d.addDays(1))
            if (CronMatchesDay(entry, d.day(), d.month(), d.dayOfWeek() % 7, d.year()))
                days.push_back(d.day());
        return days;
    };
    EXPECT_EQ(matching("30 8 15 6 * 2024", 6, 2024), std::vector<int>{15});
    EXPECT_TRUE(matching("30 8 15 6 * 2024", 6, 2025).empty());
    EXPECT_TRUE(matching("30 8 15 6 * 2024", 7, 2024).empty());
    // With both day and weekday restricted, either is enough: the Fridays 7, 14, 21 and 28, and
    // Thursday the 13th.
    EXPECT_EQ(matching("0 8 13 * 5 *", 6, 2024), (std::vector<int>{7, 13, 14, 21, 28}));
    EXPECT_EQ(matching("0 20 * * 1,3 *", 6, 2024), (std::vector<int>{3, 5, 10, 12, 17, 19, 24, 26}));
    EXPECT_EQ(matching("0 20 * * * *", 2, 2099).size(), 28u);
    EXPECT_EQ(matching("0 20 * * * *", 1, 2000).size(), 31u);

    CronEntry every;
    ASSERT_TRUE(ParseCronEntry("0 20 * * * *", &every));
    // A star still matches only inside the field's range, and weekday 7, which a text may use for
    // Sunday, is refused here.
    EXPECT_FALSE(CronMatchesDay(every, 31, 12, 5, 1999));
    EXPECT_FALSE(CronMatchesDay(every, 1, 1, 5, 2100));
    EXPECT_FALSE(CronMatchesDay(every, 0, 1, 5, 2024));
    EXPECT_FALSE(CronMatchesDay(every, 1, 13, 5, 2024));
    EXPECT_FALSE(CronMatchesDay(every, 1, 1, 7, 2024));
}

TEST(CronText, WritesTheOnceDailyAndWeeklyForms)
{
    EXPECT_EQ(CronOnceText(QDateTime(QDate(2025, 3, 3), QTime(14, 0))), "0 14 3 3 * 2025");
    EXPECT_EQ(CronOnceText(QDateTime(QDate(2024, 6, 15), QTime(8, 30))), "30 8 15 6 * 2024");
    EXPECT_EQ(CronDailyText(QTime(20, 0)), "0 20 * * * *");
    // Bit n of the mask is weekday n with Sunday as 0, so 1 + 2 + 64 gives days 0, 1 and 6.
    EXPECT_EQ(CronWeeklyText(QTime(7, 5), 1 | 2 | 64), "5 7 * * 0,1,6 *");
    const struct {
        int mask;
        const char* list;
    } lists[] = {{127, "*"}, {0, "*"}, {1 | 64, "0,6"}, {2 | 4 | 8 | 16 | 32, "1,2,3,4,5"}, {2 | 8, "1,3"}};
    for (const auto& row : lists)
        EXPECT_EQ(CronDayList(row.mask), row.list) << row.mask;

    // What is written reads back as the same days.
    CronEntry entry;
    ASSERT_TRUE(ParseCronEntry(CronWeeklyText(QTime(7, 5), 1 | 2 | 64), &entry));
    // Sunday comes back as bit 0 alone, although parsing sets weekday bits 0 and 7.
    EXPECT_EQ(CronWeekdayMask(entry), 1 | 2 | 64);
}

}  // namespace
