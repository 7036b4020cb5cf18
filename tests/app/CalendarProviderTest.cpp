/*
 * Tests a calendar data provider that presents cron time triggers as calendar items.
 * TriggerAreaEngine supplies the facade, the area's trigger map and a record of the commands sent.
 * Reads turn cron strings into items and patterns, while creating, updating and deleting items go
 * the other way, as JSON commands. The provider needs its trigger map before it has triggers to
 * serve: the fixture sets one, and the first test does not.
 */
#include "QStringPrinter.h"
#include "TriggerAreaEngine.h"

#include <timeline/calendar/CCalendarDataProviderCron.h>
#include <DmxLog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the provider's order, so the comparisons check the sequence as well as the contents.
std::vector<int> Ids(const std::vector<KitCalendarEvent>& events)
{
    std::vector<int> ids;
    for (const KitCalendarEvent& e : events)
        ids.push_back(e.id);
    return ids;
}

// Trigger 1 exists in the engine, but the facade's provider was given no trigger map here. It is
// open, yet finds nothing by day or id, and a refused update must not send a command.
TEST(CalendarProvider, AsTheFacadeMakesItItServesNothing)
{
    TriggerAreaEngine env;
    env.AddTrigger(1, 4, "0 8 * * * *");
    const std::shared_ptr<KitCalendarDataProvider>& provider = env.facade.calendarProvider;
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(provider->IsOpen());
    EXPECT_TRUE(provider->RetrieveDayEvents(QDate(2024, 6, 17)).empty());
    EXPECT_FALSE(provider->ReadEvent(1));
    EXPECT_FALSE(provider->ReadPattern(1));
    KitCalendarEvent item;
    item.id = 1;
    EXPECT_FALSE(provider->UpdateEvent(item));
    EXPECT_TRUE(env.engine->Commands().empty());
}

// The provider is handed a pointer to the map inside env, so env is declared first: members are
// destroyed in reverse order, and the provider's reference here goes before the map does.
class CalendarProviderTest : public testing::Test {
protected:
    void SetUp() override
    {
        env.AddScene(4, "Sunrise");
        provider = std::make_shared<CCalendarDataProviderCron>(env.facade);
        provider->Open();
        provider->SetTriggerMap(&env.area.time_triggers);
    }
    TriggerAreaEngine env;
    std::shared_ptr<CCalendarDataProviderCron> provider;
};

TEST_F(CalendarProviderTest, ADayGivesTheTriggersThatFireOnIt)
{
    // The fields are minute, hour, day, month, weekday and year. Trigger 2 fires daily at 20:00,
    // trigger 1 once on 15 June 2024 at 08:30, and trigger 3 on Mondays and Wednesdays at 08:00.
    env.AddTrigger(2, 4, "0 20 * * * *");
    env.AddTrigger(1, 4, "30 8 15 6 * 2024");
    env.AddTrigger(3, 4, "0 8 * * 1,3 *");
    env.AddTrigger(4, 4, "broken");
    std::vector<std::string> logged;
    DmxLogSetObserver([&](int level, const std::string& tag, const std::string& text) {
        if (tag == "CronDP" && level == kLogInfo)
            logged.push_back(text);
    });
    const std::vector<KitCalendarEvent> saturday = provider->RetrieveDayEvents(QDate(2024, 6, 15));
    // The observer refers to a local list, so it is removed before that goes out of scope, and
    // before the further reads below could add entries.
    DmxLogSetObserver({});
    EXPECT_EQ(logged, std::vector<std::string>{"DoRetrieveDayEvents(2024-06_15)"});
    // Items come in id order, not in the order added or by time; the unreadable trigger 4 is left
    // out without spoiling the rest.
    ASSERT_EQ(Ids(saturday), (std::vector<int>{1, 2}));
    EXPECT_EQ(saturday[0].subject, QStringLiteral("Sunrise"));
    EXPECT_EQ(saturday[0].location, QStringLiteral("From 2024-06-15 08:30"));
    EXPECT_EQ(saturday[0].DurationMinutes(), 10);
    EXPECT_EQ(Ids(provider->RetrieveDayEvents(QDate(2024, 6, 16))), std::vector<int>{2});
    EXPECT_EQ(Ids(provider->RetrieveDayEvents(QDate(2024, 6, 17))), (std::vector<int>{2, 3}));  // Monday
    EXPECT_EQ(Ids(provider->RetrieveDayEvents(QDate(2099, 12, 30))), (std::vector<int>{2, 3}));  // a Wednesday
    // Even the daily trigger gives nothing here, so an open year field does not reach back without
    // limit.
    EXPECT_TRUE(provider->RetrieveDayEvents(QDate(1999, 12, 27)).empty());

    // Reads by id: a series item of the weekly trigger and its pattern.
    const std::optional<KitCalendarEvent> weekly = provider->ReadEvent(3);
    ASSERT_TRUE(weekly);
    EXPECT_EQ(weekly->state, KitCalendarEvent::Master);
    const std::optional<KitCalendarRecurrence> pattern = provider->ReadPattern(3);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->type, KitCalendarRecurrence::Weekly);
    EXPECT_EQ(pattern->weekdayMask, KitCalendarRecurrence::Monday | KitCalendarRecurrence::Wednesday);
    // A trigger whose cron cannot be read gives the same empty result as an id that does not
    // exist.
    EXPECT_FALSE(provider->ReadEvent(4));
    EXPECT_FALSE(provider->ReadEvent(9));
}

TEST_F(CalendarProviderTest, ChangesBecomeTriggerCommands)
{
    KitCalendarEvent item;
    item.start = QDateTime(QDate(2025, 3, 3), QTime(14, 0));
    item.SetDurationMinutes(10);
    int id = -1;
    ASSERT_TRUE(provider->CreateEvent(item, &id));
    EXPECT_EQ(id, 1);
    // The start of a single item fills every field but the weekday: 14:00 on 3 March 2025 becomes
    // 0 14 3 3 * 2025. No scene is chosen yet, so -1 is sent.
    EXPECT_EQ(env.Sent("AddTimeTrigger"),
              std::vector<std::string>{R"({"area_id":3,"scene_id":-1,"cron":"0 14 3 3 * 2025"})"});
    env.addResult = 1;
    EXPECT_FALSE(provider->CreateEvent(item, &id));

    // A weekly series writes its days; the trigger's own scene goes with it.
    env.area.time_triggers.at(1)->scene_id = 4;
    KitCalendarRecurrence pattern;
    pattern.type = KitCalendarRecurrence::Weekly;
    pattern.weekdayMask = KitCalendarRecurrence::Monday | KitCalendarRecurrence::Saturday | KitCalendarRecurrence::Sunday;
    pattern.startTime = QTime(7, 5);
    item.id = 1;
    item.MakeSeries(pattern);
    // 07:05 gives 5 7, and the days are written in ascending order with Sunday as 0. Day, month
    // and year stay open, although item.start still holds a date.
    EXPECT_TRUE(provider->UpdateEvent(item));
    EXPECT_EQ(env.Sent("UpdateTimeTrigger"),
              std::vector<std::string>{R"({"area_id":3,"id":1,"scene_id":4,"cron":"5 7 * * 0,1,6 *"})"});
    item.id = 7;
    EXPECT_FALSE(provider->UpdateEvent(item));  // no such trigger
    // Still the one earlier command: the unknown id was refused before anything was sent.
    EXPECT_EQ(env.Sent("UpdateTimeTrigger").size(), 1u);

    item.id = 1;
    EXPECT_TRUE(provider->DeleteEvent(item));
    EXPECT_EQ(env.Sent("DelTimeTrigger"), std::vector<std::string>{R"({"area_id":3,"id":1})"});
    EXPECT_TRUE(env.area.time_triggers.empty());
}

TEST_F(CalendarProviderTest, CreatedPatternsAreKeptByTheirMastersId)
{
    env.AddTrigger(5, 4, "0 20 * * * *");
    KitCalendarRecurrence pattern;
    pattern.type = KitCalendarRecurrence::Weekly;
    pattern.weekdayMask = KitCalendarRecurrence::Friday;
    pattern.masterId = 5;
    int id = -1;
    ASSERT_TRUE(provider->CreatePattern(pattern, &id));
    EXPECT_EQ(id, 5);
    // The trigger's own cron is daily, so Friday can only come from the pattern just created; it
    // takes precedence over the one read from the cron.
    EXPECT_EQ(provider->ReadPattern(5)->weekdayMask, KitCalendarRecurrence::Friday);
    ASSERT_NE(provider->FindCachedPattern(5), nullptr);
    EXPECT_EQ(provider->FindCachedPattern(6), nullptr);
}

}  // namespace
