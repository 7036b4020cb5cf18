/*
 * Runs the calendar view, its store of items and its trigger dialog against a test engine that
 * keeps triggers as schedule texts and logs the commands it receives. Tests put triggers into the
 * engine, act on the widgets by drops, clicks, menus or notifications, and then compare the logged
 * JSON with the items in the store or layout. The view is built on first use, so triggers added
 * before that are read at construction, while later changes made directly in the engine need a
 * notification. Result fields on the engine make it refuse an add, an update or a delete.
 */
#include "QStringPrinter.h"
#include "TriggerAreaEngine.h"

#include <kit/KitContextMenu.h>
#include <kit/KitIds.h>
#include <client/IPanelObserver.h>
#include <client/SceneDragData.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CDatePickerPane.h>
#include <timeline/calendar/CTimeTriggerSimpleEditDlg.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace {

// Compared exactly with a pixel of the grabbed picture in the rendering test, so a new item fill
// colour has to be entered here as well.
const QColor kItemFill(0xD4, 0xE6, 0xFB);

class CalendarViewTest : public testing::Test {
protected:
    // Scenes 4 and 6 are the ones with names; the first test relies on scene 9 being absent.
    void SetUp() override
    {
        env.AddScene(4, "Sunrise");
        env.AddScene(6, "Evening");
    }
    // Creates the view on the first call and returns the same one afterwards. Calendar(), Store()
    // and the helpers built on them come through here, so whichever is called first fixes the
    // moment at which the engine's triggers are first read.
    CCalendarView& View()
    {
        if (!view) {
            view = std::make_unique<CCalendarView>(env.facade);
            view->resize(900, 26 + 24 * 24);
            view->show();
        }
        return *view;
    }
    KitCalendarControl* Calendar() { return View().Calendar(); }
    KitCalendarDataProvider* Store() { return Calendar()->DataProvider(); }
    // Asks the store and not the layout, so items scrolled out of sight count too. The ids come
    // back in the store's order, and the callers compare that order as well.
    std::vector<int> IdsOn(QDate day)
    {
        std::vector<int> ids;
        for (const KitCalendarEvent& e : Store()->RetrieveDayEvents(day))
            ids.push_back(e.id);
        return ids;
    }
    // The day view of a date scrolled so the hour is the first row.
    void ShowDay(QDate day, int hour, ICalendarViewModes::ViewKind kind = ICalendarViewModes::DayView)
    {
        View().SetActiveView(kind);
        Calendar()->ShowDate(day);
        // Slots are half hours, so hour 12 is slot 24.
        Calendar()->ScrollToSlot(hour * 2);
    }
    // Finds the centre of a half-hour slot from the column of the day and the row of the time:
    // 14:00 is row 28 and 7:30 is row 15. The day has to be among those shown, as the search
    // otherwise yields an index one past the last column.
    QPoint SlotPoint(QDate day, QTime time)
    {
        const std::vector<QDate> days = Calendar()->Layout().Days();
        const int index = int(std::find(days.begin(), days.end(), day) - days.begin());
        return Calendar()->Layout().SlotRect(index, time.hour() * 2 + time.minute() / 30).center();
    }
    // Hands the drop straight to the view without simulating a drag. The point is given in
    // calendar coordinates and turned into screen coordinates, which are what the drag data
    // carries; it may lie outside the calendar on purpose.
    void Drop(QPoint calendarPoint, int sceneId)
    {
        const QPoint screen = Calendar()->mapToGlobal(calendarPoint);
        SceneDragData data{screen.x(), screen.y(), "", sceneId};
        View().DropSceneAt(&data);
    }
    // Takes the first placed item with the id, so for a series it is the first occurrence in the
    // layout. An id that is not shown is recorded as a failure, but the test goes on with the
    // point (0, 0).
    QPoint ItemPoint(int id)
    {
        for (const KitCalendarLayout::PlacedEvent& p : Calendar()->Layout().Placed())
            if (p.event.id == id)
                return p.rect.center();
        ADD_FAILURE() << "item " << id << " not shown";
        return {};
    }

    // Has to stay declared before the view: members are destroyed in reverse order, so the view
    // goes first, while the facade it was given still exists.
    TriggerAreaEngine env;
    std::unique_ptr<CCalendarView> view;
};

TEST_F(CalendarViewTest, ShowsEachReadableTriggerAsAnItemOrSeries)
{
    env.AddTrigger(1, 4, "30 8 15 6 * 2024");
    env.AddTrigger(2, 4, "0 20 * * * *");
    // The missing scene does not hide the trigger; its item appears with an empty subject.
    env.AddTrigger(3, 9, "0 20 * * 1,3 *");  // scene 9 does not exist
    // A list naming all seven weekdays is expected back as a daily series with mask 0, not as a
    // weekly one with every day set.
    env.AddTrigger(4, 6, "0 20 * * 0,1,2,3,4,5,6 *");
    env.AddTrigger(5, 4, "not a schedule");
    env.AddTrigger(6, 4, "10-5 8 * * * *");   // no minute at all
    env.AddTrigger(7, 4, "0 8 31 2 * 2025");  // no such day
    env.AddTrigger(8, 4, "0 8 * * 6-1 *");    // no weekday at all
    env.AddTrigger(9, 4, "0 8 15 6 * 2024-");  // no year at all

    // A one-off trigger has a moment but no length, and its item is given ten minutes: 8:30 to
    // 8:40.
    const std::optional<KitCalendarEvent> once = Store()->ReadEvent(1);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->state, KitCalendarEvent::NotRecurring);
    EXPECT_EQ(once->start, QDateTime(QDate(2024, 6, 15), QTime(8, 30)));
    EXPECT_EQ(once->end, QDateTime(QDate(2024, 6, 15), QTime(8, 40)));
    EXPECT_EQ(once->subject, QStringLiteral("Sunrise"));
    EXPECT_EQ(once->location, QStringLiteral("From 2024-06-15 08:30"));
    EXPECT_EQ(once->body, QStringLiteral("Body"));

    const struct {
        int id;
        KitCalendarRecurrence::Type type;
        int mask;
        QString subject;
    } series[] = {{2, KitCalendarRecurrence::Daily, 0, "Sunrise"},
                  {3, KitCalendarRecurrence::Weekly, KitCalendarRecurrence::Monday | KitCalendarRecurrence::Wednesday, ""},
                  {4, KitCalendarRecurrence::Daily, 0, "Evening"}};
    for (const auto& row : series) {
        const std::optional<KitCalendarEvent> e = Store()->ReadEvent(row.id);
        ASSERT_TRUE(e) << row.id;
        EXPECT_EQ(e->state, KitCalendarEvent::Master) << row.id;
        EXPECT_EQ(e->recurrence.type, row.type) << row.id;
        EXPECT_EQ(e->recurrence.weekdayMask, row.mask) << row.id;
        // The schedules of a series carry no date, so each one starts on the first day of the
        // supported range, 2000-01-01.
        EXPECT_EQ(e->recurrence.startDate, QDate(2000, 1, 1)) << row.id;
        EXPECT_EQ(e->recurrence.startTime, QTime(20, 0)) << row.id;
        EXPECT_EQ(e->subject, row.subject) << row.id;
    }
    for (int absent : {5, 6, 7, 8, 9})
        EXPECT_FALSE(Store()->ReadEvent(absent)) << absent;

    // Trigger 1 shows on its own date alone, trigger 3 on the Monday but not on the Saturday or
    // Tuesday, and the two daily ones on all three days.
    EXPECT_EQ(IdsOn(QDate(2024, 6, 15)), (std::vector<int>{1, 2, 4}));  // Saturday
    EXPECT_EQ(IdsOn(QDate(2024, 6, 17)), (std::vector<int>{2, 3, 4}));  // Monday
    EXPECT_EQ(IdsOn(QDate(2024, 6, 18)), (std::vector<int>{2, 4}));     // Tuesday
    // Unreadable triggers stay with the engine.
    EXPECT_EQ(env.area.time_triggers.size(), 9u);
    EXPECT_TRUE(env.Sent("DelTimeTrigger").empty());
}

TEST_F(CalendarViewTest, ADroppedSceneBecomesAOneOffTriggerOnTheSlot)
{
    // With 12:00 as the first row, the 14:00 slot lies four rows below it.
    ShowDay(QDate(2025, 3, 3), 12);
    Drop(SlotPoint(QDate(2025, 3, 3), QTime(14, 0)), 4);
    // The schedule fields are minute, hour, day, month, weekday and year, so 14:00 on 3 March 2025
    // becomes "0 14 3 3 * 2025". The weekday stays open because the date already fixes the day.
    EXPECT_EQ(env.Sent("AddTimeTrigger"),
              std::vector<std::string>{R"({"area_id":3,"scene_id":4,"cron":"0 14 3 3 * 2025"})"});
    // No notification is sent by the test in between, so the drop itself has to bring the new item
    // into the layout.
    ASSERT_EQ(Calendar()->Layout().Placed().size(), 1u);
    const KitCalendarEvent& item = Calendar()->Layout().Placed()[0].event;
    EXPECT_EQ(item.id, 1);
    EXPECT_EQ(item.start, QDateTime(QDate(2025, 3, 3), QTime(14, 0)));
    EXPECT_EQ(item.end, QDateTime(QDate(2025, 3, 3), QTime(14, 10)));
    EXPECT_EQ(item.subject, QStringLiteral("Sunrise"));
    EXPECT_EQ(item.location, QStringLiteral("From 2025-03-03 14:00"));
    EXPECT_EQ(env.area.time_triggers.at(1)->cron, "0 14 3 3 * 2025");

    // The week view's slots take drops too.
    ShowDay(QDate(2025, 3, 3), 6, ICalendarViewModes::WeekView);
    // 6 March is the Thursday of the shown week; the date must come from the column hit and not
    // from the 3 March passed to ShowDay.
    Drop(SlotPoint(QDate(2025, 3, 6), QTime(7, 30)), 6);
    EXPECT_EQ(env.Sent("AddTimeTrigger").back(), R"({"area_id":3,"scene_id":6,"cron":"30 7 6 3 * 2025"})");
    EXPECT_EQ(IdsOn(QDate(2025, 3, 6)), std::vector<int>{2});
}

TEST_F(CalendarViewTest, DropsOffTheTimeGridOrRefusedByTheEngineLeaveNothing)
{
    ShowDay(QDate(2025, 3, 3), 12, ICalendarViewModes::MonthView);
    Drop(Calendar()->Layout().DayRect(10).center(), 4);  // a month cell
    ShowDay(QDate(2025, 3, 3), 12);
    Drop(QPoint(20, 100), 4);                               // the time axis
    Drop(QPoint(300, 5), 4);                                // the header
    Drop(QPoint(300, 5000), 4);                             // outside
    // The last week of 2099 runs into 2100, which no schedule can name.
    ShowDay(QDate(2099, 12, 31), 12, ICalendarViewModes::WeekView);
    // 1 January 2100 is the Friday after Thursday 31 December 2099, so the point is a real slot of
    // the shown week. The drop has to be turned down for its year, not for its position.
    Drop(SlotPoint(QDate(2100, 1, 1), QTime(14, 0)), 4);
    EXPECT_TRUE(env.Sent("AddTimeTrigger").empty());

    // From here the engine refuses. The command is still sent and logged once, but neither an item
    // nor a trigger may remain from it.
    env.addResult = 1;
    ShowDay(QDate(2025, 3, 3), 12);
    Drop(SlotPoint(QDate(2025, 3, 3), QTime(14, 0)), 4);
    EXPECT_EQ(env.Sent("AddTimeTrigger").size(), 1u);
    EXPECT_TRUE(IdsOn(QDate(2025, 3, 3)).empty());
    EXPECT_TRUE(env.area.time_triggers.empty());
}

TEST_F(CalendarViewTest, DeleteOnAnOccurrenceRemovesTheWholeTriggerOnceTheEngineDid)
{
    env.AddTrigger(3, 4, "0 20 * * 1,3 *");
    env.AddTrigger(5, 6, "0 21 * * * *");
    ShowDay(QDate(2024, 6, 17), 19, ICalendarViewModes::WeekView);
    int menus = 0;
    // Answers the menu in place of a user: it receives the entries that would be shown, and the
    // command it returns counts as the choice. The counter tells whether a menu was asked for at
    // all.
    KitContextMenu::Scope answer([&](const QList<KitContextMenu::Entry>& entries, QPoint) {
        ++menus;
        EXPECT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].caption, QStringLiteral("Delete"));
        EXPECT_EQ(entries[1].caption, QStringLiteral("Edit"));
        return int(CCalendarView::kCommandDelete);
    });
    auto rightClick = [&](QPoint point) {
        // sendEvent delivers the event before it returns, so the checks can follow directly after
        // a right click.
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, Calendar()->mapToGlobal(point));
        QApplication::sendEvent(Calendar(), &event);
    };

    // Tuesday at 23:00 is free, as trigger 3 runs on Monday and Wednesday and trigger 5 at 21:00.
    rightClick(SlotPoint(QDate(2024, 6, 18), QTime(23, 0)));  // empty space: no menu
    EXPECT_EQ(menus, 0);

    env.deleteResult = 1;  // refused: the item stays
    // The click hits one occurrence, yet the command names the trigger's id. After the refusal
    // Wednesday still lists both series, which shows that the item is not removed ahead of the
    // engine's answer.
    rightClick(ItemPoint(3));
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(env.Sent("DelTimeTrigger"), std::vector<std::string>{R"({"area_id":3,"id":3})"});
    EXPECT_EQ(IdsOn(QDate(2024, 6, 19)), (std::vector<int>{3, 5}));

    env.deleteResult = 0;
    rightClick(ItemPoint(3));
    EXPECT_EQ(env.Sent("DelTimeTrigger").size(), 2u);
    // Wednesday and Monday are both checked because deleting through one occurrence has to clear
    // the others too.
    EXPECT_EQ(IdsOn(QDate(2024, 6, 19)), std::vector<int>{5});
    EXPECT_EQ(IdsOn(QDate(2024, 6, 17)), std::vector<int>{5});
    EXPECT_EQ(env.area.time_triggers.count(3), 0u);
}

TEST_F(CalendarViewTest, AnAreaChangeOrAProjectLoadShowsTheNewTriggers)
{
    env.AddTrigger(1, 4, "30 8 15 6 * 2024");
    View();
    EXPECT_EQ(IdsOn(QDate(2024, 6, 15)), std::vector<int>{1});

    // A second area living on this test's stack. The engine's answer to GetArea carries its
    // address as text, so it has to outlive every use the view makes of it.
    zuvaro::dmx::Area other(nullptr);
    other.id = 5;
    auto* trigger = new zuvaro::dmx::TimeTrigger();
    trigger->id = 2;
    trigger->cron = "0 9 15 6 * 2024";
    other.time_triggers[2] = trigger;
    env.engine->AnswerWith("GetArea", {R"({"object":")" + PointerText(&other) + R"("})"});
    env.facade.SetCurrentArea(5);
    int id = 5;
    // This event passes the area id by address inside the integer parameter, so the variable must
    // exist for the whole call.
    env.facade.NotifyObservers(nullptr, PanelEvent::CurrentAreaChanged, reinterpret_cast<intptr_t>(&id));
    EXPECT_EQ(IdsOn(QDate(2024, 6, 15)), std::vector<int>{2});

    // The text is changed behind the view's back. The area stays the same this time, so only the
    // ProjectLoaded event can make the store read it again and move the item to the 16th.
    trigger->cron = "0 9 16 6 * 2024";
    env.facade.NotifyObservers(nullptr, PanelEvent::ProjectLoaded, 0);
    EXPECT_TRUE(IdsOn(QDate(2024, 6, 15)).empty());
    EXPECT_EQ(IdsOn(QDate(2024, 6, 16)), std::vector<int>{2});
    env.facade.NotifyObservers(nullptr, PanelEvent::SceneUpdated, 0);  // others change nothing
    EXPECT_EQ(IdsOn(QDate(2024, 6, 16)), std::vector<int>{2});
    // The fixture would destroy the view after this function has ended, when the local area is
    // already gone. Dropping the view here keeps it from outliving the area it shows.
    view.reset();
}

TEST_F(CalendarViewTest, RefusesDragsResizesAndInPlaceEditsOfItems)
{
    // Operations 1 to 8 are cancelled, while 0 and 9 just outside that range pass. The same
    // operations under another notification code must leave the flag alone, which is why it is
    // reset to false before the second call.
    for (int operation = 0; operation <= 9; ++operation) {
        bool cancel = false;
        View().OnBeforeEditOperation(CCalendarView::kNotifyBeforeEdit, operation, &cancel);
        EXPECT_EQ(cancel, operation >= 1 && operation <= 8) << operation;
        cancel = false;
        View().OnBeforeEditOperation(0x298D, operation, &cancel);
        EXPECT_FALSE(cancel) << operation;
    }
    // A real drag leaves the item where it is.
    env.AddTrigger(1, 4, "0 13 3 3 * 2025");
    // The loop above has already created the view, so the trigger added afterwards has to be
    // announced before its item exists.
    View().Notify(nullptr, PanelEvent::ProjectLoaded, 0);
    ShowDay(QDate(2025, 3, 3), 12);
    const QPoint from = ItemPoint(1);
    QTest::mousePress(Calendar(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Calendar(), from + QPoint(0, 30));
    QTest::mouseMove(Calendar(), from + QPoint(0, 60));
    QTest::mouseRelease(Calendar(), Qt::LeftButton, {}, from + QPoint(0, 60));
    // The pointer moved 60 pixels down. An accepted drag would show as a later start in the store
    // or as an update sent to the engine, so both are checked.
    EXPECT_EQ(Store()->ReadEvent(1)->start.time(), QTime(13, 0));
    EXPECT_TRUE(env.Sent("UpdateTimeTrigger").empty());
}

// The dialog's controls by id.
template <typename T>
T* Control(QWidget* dialog, int id)
{
    T* found = KitIds::Find<T>(dialog, id);
    EXPECT_NE(found, nullptr) << id;
    return found;
}

// Reads the seven weekday boxes in order from Monday, relying on their ids being consecutive. The
// flag picks what is reported: true for whether each box is enabled, false for whether it is
// ticked.
std::vector<bool> Ticks(QWidget* dialog, bool enabled)
{
    std::vector<bool> out;
    for (int i = 0; i < 7; ++i) {
        auto* box = Control<QCheckBox>(dialog, CTimeTriggerSimpleEditDlg::IdMonday + i);
        out.push_back(enabled ? box->isEnabled() : box->isChecked());
    }
    return out;
}

TEST_F(CalendarViewTest, DoubleClickOpensTheDialogOnTheItemAndOkWritesItsSchedule)
{
    env.AddTrigger(1, 4, "30 8 15 6 * 2024");
    ShowDay(QDate(2024, 6, 15), 8);
    bool checked = false;
    // Has to be queued before the double click, because the dialog is modal and the click does not
    // return until it closes. The timer fires inside the dialog's own event loop, where the lambda
    // inspects the controls and presses OK to end that loop.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A failed ASSERT leaves only the lambda and not the test, so the flag set further down
        // proves that the checks ran.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Trigger"));
        EXPECT_TRUE(Control<QRadioButton>(dialog, CTimeTriggerSimpleEditDlg::IdOnce)->isChecked());
        EXPECT_EQ(Control<QTimeEdit>(dialog, CTimeTriggerSimpleEditDlg::IdTime)->time(), QTime(8, 30));
        auto* date = Control<QDateEdit>(dialog, CTimeTriggerSimpleEditDlg::IdDate);
        EXPECT_EQ(date->date(), QDate(2024, 6, 15));
        EXPECT_TRUE(date->isEnabled());
        EXPECT_EQ(date->minimumDate(), QDate(2000, 1, 1));
        EXPECT_EQ(date->maximumDate(), QDate(2099, 12, 31));
        EXPECT_EQ(Ticks(dialog, true), std::vector<bool>(7, false));
        checked = true;
        QTest::mouseClick(Control<QPushButton>(dialog, CTimeTriggerSimpleEditDlg::IdOk), Qt::LeftButton);
    });
    QTest::mouseDClick(Calendar(), Qt::LeftButton, {}, ItemPoint(1));
    EXPECT_TRUE(checked);
    // OK without any change has to write back the very schedule that was read.
    EXPECT_EQ(env.Sent("UpdateTimeTrigger"),
              std::vector<std::string>{R"({"area_id":3,"id":1,"scene_id":4,"cron":"30 8 15 6 * 2024"})"});
    EXPECT_EQ(Store()->ReadEvent(1)->start, QDateTime(QDate(2024, 6, 15), QTime(8, 30)));
    EXPECT_EQ(IdsOn(QDate(2024, 6, 15)), std::vector<int>{1});

    // Edit on the item's menu opens the same dialog; here it moves the trigger to 10:00.
    KitContextMenu::Scope chooseEdit([](const QList<KitContextMenu::Entry>&, QPoint) {
        return int(CCalendarView::kCommandEdit);
    });
    // Queued ahead of the menu event for the same reason as above. Only the time is altered, so
    // the date part "15 6 * 2024" must survive in the schedule sent.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        Control<QTimeEdit>(dialog, CTimeTriggerSimpleEditDlg::IdTime)->setTime(QTime(10, 0));
        QTest::mouseClick(Control<QPushButton>(dialog, CTimeTriggerSimpleEditDlg::IdOk), Qt::LeftButton);
    });
    const QPoint point = ItemPoint(1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, Calendar()->mapToGlobal(point));
    QApplication::sendEvent(Calendar(), &event);
    EXPECT_EQ(env.Sent("UpdateTimeTrigger").back(), R"({"area_id":3,"id":1,"scene_id":4,"cron":"0 10 15 6 * 2024"})");
    // A hold on the calendar's updates must not outlast the edit; the layout read next already has
    // to contain the item at its new time.
    EXPECT_FALSE(Calendar()->UpdatesHeld());
    ASSERT_EQ(Calendar()->Layout().Placed().size(), 1u);
    EXPECT_EQ(Calendar()->Layout().Placed()[0].event.start.time(), QTime(10, 0));
}

TEST_F(CalendarViewTest, TheDialogShowsAWeeklySeriesWithItsDays)
{
    env.AddTrigger(3, 4, "0 20 * * 1,3 *");
    // Asking for a day yields the occurrence on it, here a Monday, whereas ReadEvent yields the
    // series. The dialog opened on this occurrence still has to show both days of the series.
    const std::vector<KitCalendarEvent> monday = Store()->RetrieveDayEvents(QDate(2024, 6, 17));
    ASSERT_EQ(monday.size(), 1u);
    CTimeTriggerSimpleEditDlg dialog(monday[0], Calendar(), env.facade);
    EXPECT_TRUE(Control<QRadioButton>(&dialog, CTimeTriggerSimpleEditDlg::IdWeekly)->isChecked());
    EXPECT_EQ(Control<QTimeEdit>(&dialog, CTimeTriggerSimpleEditDlg::IdTime)->time(), QTime(20, 0));
    // Schedules count weekdays from Sunday as 0, but the boxes start at Monday. Days 1 and 3 are
    // therefore the first and third box.
    EXPECT_EQ(Ticks(&dialog, false), (std::vector<bool>{true, false, true, false, false, false, false}));
    EXPECT_EQ(Ticks(&dialog, true), std::vector<bool>(7, true));
    EXPECT_FALSE(Control<QDateEdit>(&dialog, CTimeTriggerSimpleEditDlg::IdDate)->isEnabled());

    // Switching modes enables what the mode uses.
    QTest::mouseClick(Control<QRadioButton>(&dialog, CTimeTriggerSimpleEditDlg::IdDaily), Qt::LeftButton);
    EXPECT_EQ(Ticks(&dialog, true), std::vector<bool>(7, false));
    EXPECT_FALSE(Control<QDateEdit>(&dialog, CTimeTriggerSimpleEditDlg::IdDate)->isEnabled());
    QTest::mouseClick(Control<QRadioButton>(&dialog, CTimeTriggerSimpleEditDlg::IdOnce), Qt::LeftButton);
    EXPECT_TRUE(Control<QDateEdit>(&dialog, CTimeTriggerSimpleEditDlg::IdDate)->isEnabled());
}

// One edit made in the dialog: the schedule before it, the input, and the schedule and recurrence
// expected after it.
struct EditCase {
    const char* name;
    const char* cron;  // the trigger before
    // Offset from IdOnce to the radio button to click: 0 for once, 1 for daily, 2 for weekly.
    int mode;
    QTime time;
    std::vector<int> days;  // boxes to tick, 0 Monday
    const char* sent;
    KitCalendarRecurrence::Type type;
    int mask;
};

// googletest finds this overload through the type's namespace and prints the case's name instead
// of its raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class TriggerDialogEdits : public CalendarViewTest, public testing::WithParamInterface<EditCase> {};

// Works on the dialog without running it modally: the controls are set directly, and clicking OK
// sets the result that is checked. The scene is not part of the edit, so its id 6 and the subject
// "Evening" must come through unchanged.
TEST_P(TriggerDialogEdits, OkWritesTheScheduleAndChangesTheItem)
{
    const EditCase& c = GetParam();
    env.AddTrigger(1, 6, c.cron);
    const std::optional<KitCalendarEvent> item = Store()->ReadEvent(1);
    ASSERT_TRUE(item);
    CTimeTriggerSimpleEditDlg dialog(*item, Calendar(), env.facade);
    auto* mode = Control<QRadioButton>(&dialog, CTimeTriggerSimpleEditDlg::IdOnce + c.mode);
    QTest::mouseClick(mode, Qt::LeftButton);
    Control<QTimeEdit>(&dialog, CTimeTriggerSimpleEditDlg::IdTime)->setTime(c.time);
    // The dialog starts with the trigger's own days ticked, for "1,3" Monday and Wednesday.
    // Clearing all boxes first leaves exactly the days of the case.
    for (int i = 0; i < 7; ++i)
        Control<QCheckBox>(&dialog, CTimeTriggerSimpleEditDlg::IdMonday + i)->setChecked(false);
    for (int day : c.days)
        Control<QCheckBox>(&dialog, CTimeTriggerSimpleEditDlg::IdMonday + day)->setChecked(true);
    QTest::mouseClick(Control<QPushButton>(&dialog, CTimeTriggerSimpleEditDlg::IdOk), Qt::LeftButton);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(env.Sent("UpdateTimeTrigger"),
              std::vector<std::string>{std::string(R"({"area_id":3,"id":1,"scene_id":6,"cron":")") + c.sent + "\"}"});
    const std::optional<KitCalendarEvent> changed = Store()->ReadEvent(1);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->IsRecurring(), c.type != KitCalendarRecurrence::None);
    EXPECT_EQ(changed->recurrence.type, c.type);
    EXPECT_EQ(changed->recurrence.weekdayMask, c.mask);
    EXPECT_EQ(changed->subject, QStringLiteral("Evening"));
    // The engine holds the text written.
    EXPECT_EQ(env.area.time_triggers.at(1)->cron, c.sent);
}

constexpr int kMon = KitCalendarRecurrence::Monday;
constexpr int kSat = KitCalendarRecurrence::Saturday;
constexpr int kSun = KitCalendarRecurrence::Sunday;

// Box numbers and schedule numbers differ: WeekendOnly ticks boxes 5 and 6, Saturday and Sunday,
// and expects "0,6" because Sunday is 0 and the list is ascending. The mask 62 is 2 + 4 + 8 + 16 +
// 32, one bit for each of the five working days. SeriesBackToOnce expects 1 January 2000, since a
// series has no date of its own and falls back on its start date.
INSTANTIATE_TEST_SUITE_P(
    Schedules, TriggerDialogEdits,
    testing::Values(
        EditCase{"OnceToDaily", "30 8 15 6 * 2024", 1, QTime(20, 0), {}, "0 20 * * * *", KitCalendarRecurrence::Daily, 0},
        // Every day of the week is a daily schedule, and so the item shows it.
        EditCase{"WeeklyWithoutDays", "30 8 15 6 * 2024", 2, QTime(20, 0), {}, "0 20 * * * *",
                 KitCalendarRecurrence::Daily, 0},
        EditCase{"WeekendOnly", "0 20 * * * *", 2, QTime(6, 45), {5, 6}, "45 6 * * 0,6 *",
                 KitCalendarRecurrence::Weekly, kSat | kSun},
        EditCase{"WorkingDays", "0 20 * * 1,3 *", 2, QTime(7, 0), {0, 1, 2, 3, 4}, "0 7 * * 1,2,3,4,5 *",
                 KitCalendarRecurrence::Weekly, 62},
        EditCase{"MondayAndWeekend", "0 20 * * * *", 2, QTime(7, 5), {0, 5, 6}, "5 7 * * 0,1,6 *",
                 KitCalendarRecurrence::Weekly, kMon | kSat | kSun},
        EditCase{"SeriesBackToOnce", "0 20 * * 1,3 *", 0, QTime(9, 15), {}, "15 9 1 1 * 2000",
                 KitCalendarRecurrence::None, 0}));

TEST_F(CalendarViewTest, AnOccurrenceEditsItsSeriesAndARefusalChangesNoItem)
{
    env.AddTrigger(3, 4, "0 20 * * 1,3 *");
    const std::vector<KitCalendarEvent> monday = Store()->RetrieveDayEvents(QDate(2024, 6, 17));
    ASSERT_EQ(monday.size(), 1u);
    {
        CTimeTriggerSimpleEditDlg dialog(monday[0], Calendar(), env.facade);
        QTest::mouseClick(Control<QRadioButton>(&dialog, CTimeTriggerSimpleEditDlg::IdDaily), Qt::LeftButton);
        // Writes the schedule directly, without going through the OK button.
        dialog.BuildCron();
    }
    EXPECT_EQ(env.Sent("UpdateTimeTrigger").back(), R"({"area_id":3,"id":3,"scene_id":4,"cron":"0 20 * * * *"})");
    // The dialog was opened on a Monday, and now the Tuesday has the item too: the edit changed
    // the series and not just that occurrence.
    EXPECT_EQ(IdsOn(QDate(2024, 6, 18)), std::vector<int>{3});

    // Refused by the engine, or no longer in the area: the item stays as it was.
    env.updateResult = 1;
    // Two ways to fail. In the first pass the engine gets the command and refuses it, so the log
    // grows by one; in the second the trigger is missing from the area and no command may be sent
    // at all.
    for (bool gone : {false, true}) {
        if (gone) {
            // Taken out without a notification, so the calendar still holds the item and the
            // dialog can be opened on it. The map stores plain pointers, hence the delete before
            // the erase.
            delete env.area.time_triggers.at(3);
            env.area.time_triggers.erase(3);
        }
        const size_t sent = env.Sent("UpdateTimeTrigger").size();
        CTimeTriggerSimpleEditDlg dialog(*Store()->ReadEvent(3), Calendar(), env.facade);
        QTest::mouseClick(Control<QRadioButton>(&dialog, CTimeTriggerSimpleEditDlg::IdWeekly), Qt::LeftButton);
        // Ticks Friday. A weekly choice without days is written as a daily schedule, which the
        // item already has, so without this tick the check below could not tell a refused edit
        // from an applied one.
        Control<QCheckBox>(&dialog, CTimeTriggerSimpleEditDlg::IdMonday + 4)->setChecked(true);
        dialog.BuildCron();
        EXPECT_EQ(env.Sent("UpdateTimeTrigger").size(), sent + (gone ? 0 : 1)) << gone;
        EXPECT_EQ(Store()->ReadEvent(3)->recurrence.type, KitCalendarRecurrence::Daily) << gone;
    }
    // Cancel sends nothing.
    const size_t sent = env.Sent("UpdateTimeTrigger").size();
    CTimeTriggerSimpleEditDlg dialog(*Store()->ReadEvent(3), Calendar(), env.facade);
    QTest::mouseClick(Control<QPushButton>(&dialog, CTimeTriggerSimpleEditDlg::IdCancel), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(env.Sent("UpdateTimeTrigger").size(), sent);
}

// Scenes renamed or moved in the scenes list: every item names the scene its trigger starts now.
TEST_F(CalendarViewTest, ItemsNameTheSceneTheirTriggerStartsAfterARenameOrMove)
{
    env.AddTrigger(1, 4, "0 20 * * * *");
    env.AddTrigger(2, 6, "30 8 15 6 * 2024");
    View();
    auto subjects = [&] {
        std::vector<std::string> out;
        for (const KitCalendarEvent& e : Store()->RetrieveDayEvents(QDate(2024, 6, 15)))
            out.push_back(e.subject.toStdString());
        return out;
    };
    ASSERT_EQ(subjects(), (std::vector<std::string>{"Sunrise", "Evening"}));
    env.area.scenes.at(4)->name = "Dawn";
    // After the swap trigger 1 starts scene 6 and trigger 2 starts scene 4, now called "Dawn". The
    // expected subjects need both the new name and the new assignment.
    std::swap(env.area.time_triggers.at(1)->scene_id, env.area.time_triggers.at(2)->scene_id);
    env.facade.NotifyObservers(nullptr, PanelEvent::ScenesChanged, 0);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"Evening", "Dawn"}));
}

// A one-off trigger made daily in the dialog shows on every day of the month view, the days
// before its former date too, as it does when the file is opened again.
TEST_F(CalendarViewTest, ASeriesMadeInTheDialogShowsOnEveryDayOfTheMonth)
{
    env.AddTrigger(1, 6, "0 22 15 3 * 2026");
    ShowDay(QDate(2026, 3, 15), 0, ICalendarViewModes::MonthView);
    // The trigger's date, 15 March 2026, is a Sunday, and the count further down wants all 31
    // days, weekends included.
    View().SetMonthCompressWeekend(false);
    // Collects the days of March on which the layout places the trigger. The month test leaves out
    // days of neighbouring months that the view may show as well.
    auto daysShown = [&] {
        std::set<int> days;
        for (const KitCalendarLayout::PlacedEvent& placed : Calendar()->Layout().Placed())
            if (placed.event.id == 1 && placed.event.start.date().month() == 3)
                days.insert(placed.event.start.date().day());
        return days;
    };
    ASSERT_EQ(daysShown(), std::set<int>{15});
    {
        CTimeTriggerSimpleEditDlg dialog(*Store()->ReadEvent(1), Calendar(), env.facade);
        QTest::mouseClick(Control<QRadioButton>(&dialog, CTimeTriggerSimpleEditDlg::IdDaily), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(&dialog, CTimeTriggerSimpleEditDlg::IdOk), Qt::LeftButton);
    }
    EXPECT_EQ(env.area.time_triggers.at(1)->cron, "0 22 * * * *");
    EXPECT_EQ(daysShown().size(), 31u);
    EXPECT_EQ(IdsOn(QDate(2026, 3, 1)), std::vector<int>{1});
    const std::optional<KitCalendarEvent> item = Store()->ReadEvent(1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->subject, QStringLiteral("Evening"));
}

// The three views for a person to look at (build tree: calendar-day.png, calendar-week.png,
// calendar-month.png); an item's fill shows where each view puts a trigger.
TEST_F(CalendarViewTest, RendersTheDayWeekAndMonthViews)
{
    env.AddTrigger(1, 4, "30 8 5 3 * 2025");
    env.AddTrigger(2, 6, "0 20 * * 1,3 *");
    // Triggers 3 and 4 fall into the same half hour of 5 March, a Wednesday, on which the series
    // of trigger 2 runs too. The picture thus shows items sharing a slot.
    env.AddTrigger(3, 4, "0 9 5 3 * 2025");
    env.AddTrigger(4, 6, "15 9 5 3 * 2025");
    env.AddTrigger(5, 4, "0 12 * * 6 *");
    View().resize(1100, 640);
    const struct {
        ICalendarViewModes::ViewKind kind;
        const char* file;
        int hour;
    } views[] = {{ICalendarViewModes::DayView, "calendar-day.png", 8},
                 {ICalendarViewModes::WeekView, "calendar-week.png", 8},
                 {ICalendarViewModes::MonthView, "calendar-month.png", 8}};
    for (const auto& row : views) {
        ShowDay(QDate(2025, 3, 5), row.hour, row.kind);
        if (row.kind == ICalendarViewModes::MonthView)
            View().SetMonthCompressWeekend(false);
        const QImage image = View().grab().toImage();
        EXPECT_TRUE(KeepTestPicture(image, row.file)) << row.file;
        const QPoint item = ItemPoint(3);
        const QRect rect = std::find_if(Calendar()->Layout().Placed().begin(), Calendar()->Layout().Placed().end(),
                                        [](const auto& p) { return p.event.id == 3; })->rect;
        // Samples the fill three pixels inside the right edge and, below, the differently coloured
        // strip at the left edge. The rectangle is in calendar coordinates but the picture is of
        // the whole view, so this holds only while the calendar sits at the view's top left
        // corner.
        EXPECT_EQ(image.pixelColor(rect.right() - 3, item.y()), kItemFill) << row.file;
        EXPECT_EQ(image.pixelColor(rect.left() + 1, item.y()), QColor(0x2F, 0x6F, 0xBF)) << row.file;
    }

    // The trigger dialog on the weekly series (calendar-trigger-dialog.png): every control
    // lies wholly inside it.
    CTimeTriggerSimpleEditDlg dialog(*Store()->ReadEvent(2), Calendar(), env.facade);
    dialog.show();
    const QImage picture = dialog.grab().toImage();
    EXPECT_TRUE(KeepTestPicture(picture, "calendar-trigger-dialog.png"));
    // Looked up as plain widgets because the controls are of different types. Each position is
    // mapped to the dialog before the comparison, so controls nested in other widgets are judged
    // correctly too.
    for (int id : {1, 2, 1154, 1161, 1162, 1163, 1164, 1168, 1068, 1074}) {
        QWidget* control = KitIds::Find<QWidget>(&dialog, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_TRUE(dialog.rect().contains(QRect(control->mapTo(&dialog, QPoint(0, 0)), control->size()))) << id;
        // A control narrower than its minimum hint could cut off its text even though it lies
        // inside the dialog.
        EXPECT_GE(control->width(), control->minimumSizeHint().width()) << id;
    }
}

}  // namespace

namespace {

TEST(DatePickerPane, TheMonthCalendarFillsThePaneAndStaysWithinTheCentury)
{
    CDatePickerPane pane;
    pane.show();
    // Two sizes show that the picker follows a resize and does not merely start out right. Pending
    // events are processed first so that the new geometry has been applied.
    for (QSize size : {QSize(320, 260), QSize(430, 380)}) {
        pane.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(pane.Picker()->geometry(), QRect(QPoint(0, 0), size));
    }
    EXPECT_EQ(KitIds::Find<QCalendarWidget>(&pane, CDatePickerPane::IdPicker), pane.Picker());
    // The date lies beyond the range. The check accepts either a clamped or an ignored selection,
    // as long as nothing after 2099 ends up selected.
    pane.Picker()->setSelectedDate(QDate(2150, 5, 1));
    EXPECT_LE(pane.Picker()->selectedDate(), QDate(2099, 12, 31));
    EXPECT_EQ(pane.Picker()->minimumDate(), QDate(2000, 1, 1));
}

}  // namespace
