// The language switched from the ribbon's Language popup, through the X server, with the
// calendar open and a scene on the timeline: the date picker keeps Monday as the first day
// and highlights the day the calendar shows, the blocks' captions and the application menu's
// shortcut hints follow every switch, and every pane's title is the same after a switch to
// Chinese and back. Pictures: realinput-language-*.png in the test output
// folder.
#include "DemoProgramTest.h"
#include "ProgramGestures.h"
#include "QStringPrinter.h"
#include "RealInput.h"

#include <client/LanguageTexts.h>
#include <kit/KitApplicationMenu.h>
#include <kit/KitCalendarControl.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitDockPane.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CScenesPane.h>
#include <shell/CMainFrame.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CDatePickerPane.h>

#include <QCalendarWidget>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using realinput::Driver;

// Helpers marked as GUI thread touch widgets directly and are called inside d.Gui or a wait's
// condition. Those that take the Driver belong to the script and make their own d.Gui calls.
class RealLanguageSwitch : public DemoProgramTest {
protected:
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }

    // The captions of the blocks of the timeline's first row (GUI thread).
    QStringList Captions() const
    {
        QStringList captions;
        // Row 0 is read without a check, so the caller first makes sure that the model has a
        // record.
        KitTrackItem* row = Timelines()->TrackControl()->Model().Record(0)->Item();
        for (int b = 0; b < row->BlockCount(); ++b)
            captions << row->Block(b)->caption;
        return captions;
    }

    // The Language popup opened and its entry of the command clicked.
    void SwitchTo(Driver& d, int command)
    {
        d.Click(d.Gui([&] { return frame->LanguagePopup(); }));
        auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
        // ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test as well.
        ASSERT_NE(menu, nullptr);
        QAction* entry = d.Gui([&] { return frame->Commands()->Action(command); });
        // actionGeometry is in the menu's own coordinates, which is why the click is given
        // relative to the menu.
        d.Click(menu, d.Gui([&] { return menu->actionGeometry(entry).center(); }));
        d.Settle();
    }

    // The title of every pane of every tab (GUI thread).
    QStringList PaneTitles() const
    {
        QStringList titles;
        // The order matters: the test reads index 2 as the timelines' title and index 8 as the
        // date picker's. A pane that is not found gives an empty title and keeps its place, so
        // later indexes do not shift.
        for (int id : {CMainFrame::PaneAreas, CMainFrame::PaneEffects, CMainFrame::PaneTimelines, CMainFrame::PaneScenes,
                       CMainFrame::PaneGroups, CMainFrame::PaneLiveScenes, CMainFrame::PaneLiveUser,
                       CMainFrame::PaneCalendarAreas, CMainFrame::PaneDatePicker, CMainFrame::PaneCalendar,
                       CMainFrame::PaneCalendarScenes, CMainFrame::PaneStandAloneAreasScenes, CMainFrame::PaneStandAlone,
                       CMainFrame::PaneStandAloneGroups, CMainFrame::PaneStandAlonePages})
            titles << (frame->FindPane(id) ? frame->FindPane(id)->Title() : QString());
        return titles;
    }

    // The date picker as the user sees it: the weekday of its first column and the date of
    // its highlighted cell.
    struct PickerShows {
        Qt::DayOfWeek firstDay;
        // A model index that is not valid also reports column -1, so a picker without a current
        // cell cannot match a weekday.
        int highlightedColumn = -1;
        QString highlightedText;
    };
    PickerShows Picker(Driver& d)
    {
        return d.Gui([&] {
            QCalendarWidget* picker = qobject_cast<CDatePickerPane*>(frame->DatePickerPane())->Picker();
            // QCalendarWidget has no public access to its day table, so it is found by the object
            // name Qt gives it. Its current cell is compared because selectedDate() would tell the
            // date but not the column it is drawn in.
            auto* days = picker->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
            const QModelIndex current = days->currentIndex();
            return PickerShows{picker->firstDayOfWeek(), current.column(), current.data().toString()};
        });
    }
};

TEST_F(RealLanguageSwitch, PickerCaptionsAndMenuHintsFollowEverySwitch)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo(true));
    // Kept as a copy from before any switch, to compare with the captions in Chinese and after the
    // return to English.
    const QString staticEnglish = LanguageTexts::Instance().GetText("ID_EFFECT_STATIC");
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        realinput::ClickGridRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        realinput::ClickGridRow(d, d.Gui([&] { return frame->ScenesPane()->Report(); }), 0, CScenesPane::ColName);
        // The record count is tested first because Captions() reads row 0 unchecked. The area and
        // then the scene have to be chosen before the timeline has blocks to caption.
        ASSERT_TRUE(d.WaitUntil([&] {
            return Timelines()->TrackControl()->Model().RecordCount() > 0 && !Captions().isEmpty();
        }));
        EXPECT_EQ(d.Gui([&] { return Captions().value(0); }), staticEnglish);
        const QStringList titlesEnglish = d.Gui([&] { return PaneTitles(); });
        EXPECT_EQ(titlesEnglish.value(2), QStringLiteral("Timelines"));
        EXPECT_EQ(titlesEnglish.value(8), QStringLiteral("Datepicker"));

        // The calendar in its day view on Tuesday 15 December 2026.
        QTabBar* tabs = d.Gui([&] { return frame->RibbonBar()->TabBar(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CMainFrame::TabCalendar).center(); }));
        auto* view = d.Gui([&] { return dynamic_cast<CCalendarView*>(frame->CalendarViewWindow()); });
        // The null test is part of the condition, so a view of another type ends in a failed wait
        // and not in a crash.
        ASSERT_TRUE(d.WaitUntil([&] { return view && view->isVisible(); }));
        realinput::ClickRibbonButton(d, frame->RibbonBar(), CMainFrame::ID_CALENDAR_DAY);
        KitCalendarControl* calendar = d.Gui([&] { return view->Calendar(); });
        // The 15th appears once in a month's grid, whereas a day near either end could also come
        // from a neighbouring month.
        const QDate tuesday(2026, 12, 15);
        // The date is set in the picker alone; the wait below shows that the calendar follows it.
        d.Gui([&] { qobject_cast<CDatePickerPane*>(frame->DatePickerPane())->Picker()->setSelectedDate(tuesday); });
        ASSERT_TRUE(d.WaitUntil([&] { return calendar->ShownDate() == tuesday; }));
        auto expectPickerRight = [&](const char* when) {
            SCOPED_TRACE(when);
            const PickerShows shown = Picker(d);
            EXPECT_EQ(shown.firstDay, Qt::Monday);
            // dayOfWeek() counts from Monday as 1, so Tuesday is 2 and belongs in column 1. Were
            // the week to start on Sunday after a switch, the same day would stand in column 2.
            EXPECT_EQ(shown.highlightedColumn, tuesday.dayOfWeek() - 1);
            EXPECT_EQ(shown.highlightedText, QStringLiteral("15"));
            EXPECT_EQ(d.Gui([&] { return calendar->ShownDate(); }), tuesday);
        };
        expectPickerRight("english");

        ASSERT_NO_FATAL_FAILURE(SwitchTo(d, CMainFrame::ID_LANGUAGE_CHINESE));
        ASSERT_EQ(LanguageTexts::Instance().GetLanguage(), "chinese");
        expectPickerRight("chinese");
        EXPECT_TRUE(Driver::SavePicture(d.Screen(frame), QStringLiteral("realinput-language-chinese-calendar.png")));
        const QString staticChinese = LanguageTexts::Instance().GetText("ID_EFFECT_STATIC");
        // If both languages had the same text, the caption check below would pass without any
        // switch of the blocks.
        ASSERT_NE(staticChinese, staticEnglish);
        // The scene is not chosen again after the switch, so the existing timeline has to renew
        // its captions by itself.
        EXPECT_EQ(d.Gui([&] { return Captions().value(0); }), staticChinese);
        const QStringList titlesChinese = d.Gui([&] { return PaneTitles(); });
        // Two empty titles are equal as well, so a pane that is missing in both languages fails
        // here too.
        for (qsizetype i = 0; i < titlesEnglish.size(); ++i)
            EXPECT_NE(titlesChinese.value(i), titlesEnglish.value(i)) << "pane " << i << " kept its English title";

        // The application menu: the captions in Chinese, each key still beside its command.
        auto menuTexts = [&](const char* picture) {
            d.Click(d.Gui([&] { return frame->RibbonBar()->ApplicationButton(); }));
            auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
            EXPECT_NE(menu, nullptr);
            QStringList texts;
            // The lambda returns a value, so ASSERT cannot be used in it. The empty list returned
            // here makes the caller's comparison fail.
            if (!menu)
                return texts;
            EXPECT_TRUE(Driver::SavePicture(d.Screen(menu), QString::fromLatin1(picture)));
            texts = d.Gui([&] {
                QStringList all;
                // The first three entries are New, Open and Save, in the order of the lists
                // compared below.
                for (int i = 0; i < 3; ++i)
                    all << frame->SystemPopup()->Item(i)->text();
                return all;
            });
            d.Key(XK_Escape);
            // The next step clicks elsewhere in the window, and a popup still open would take that
            // click for itself.
            d.WaitUntil([] { return QApplication::activePopupWidget() == nullptr; });
            return texts;
        };
        const LanguageTexts& texts = LanguageTexts::Instance();
        // In an action's text the tab separates the caption from the shortcut hint. The caption is
        // looked up in the language now chosen, while the part after the tab has to stay the same,
        // as in "New\tCtrl+N" for English.
        EXPECT_EQ(menuTexts("realinput-language-chinese-menu.png"),
                  (QStringList{texts.GetText("ID_NEWDMXFILE") + "\tCtrl+N", texts.GetText("ID_OPEN_FILE") + "\tCtrl+O",
                               texts.GetText("ID_SAVE_FILE") + "\tCtrl+S"}));

        ASSERT_NO_FATAL_FAILURE(SwitchTo(d, CMainFrame::ID_LANGUAGE_ENGLISH));
        ASSERT_EQ(LanguageTexts::Instance().GetLanguage(), "english");
        expectPickerRight("english again");
        EXPECT_EQ(d.Gui([&] { return Captions().value(0); }), staticEnglish);
        // Whole lists are compared, so a single pane left in Chinese, or given another English
        // title than at the start, fails.
        EXPECT_EQ(d.Gui([&] { return PaneTitles(); }), titlesEnglish) << "a pane's title differs after switching back";
        // Here the captions are written out, so the check does not depend on the text table as the
        // Chinese one does.
        EXPECT_EQ(menuTexts("realinput-language-english-menu.png"),
                  (QStringList{QStringLiteral("New\tCtrl+N"), QStringLiteral("Open\tCtrl+O"), QStringLiteral("Save\tCtrl+S")}));
    });
}

}  // namespace
