// The time of a time trigger typed into its dialog through the X server, in English and in
// Chinese: digits typed after Ctrl+A, or after a click on the hours or the minutes, set the
// time the trigger keeps, as the arrow keys do; an hour digit from 3 to 9 is the whole hour,
// and a digit that fits nowhere is told under the field and changes nothing. The digits come
// as keys (also full-width ones, as a Chinese input method in full-width mode types them), as
// an input method's committed text, and pasted with Ctrl+V: each form gives the same time.
// Pictures: realinput-trigger-time-*.png in the test output folder.
#include "ProgramGestures.h"
#include "ProjectFlag.h"
#include "RealInput.h"

#include "PaneTestProject.h"
#include "QStringPrinter.h"

#include <client/LanguageTexts.h>
#include <kit/KitCalendarControl.h>
#include <kit/KitIds.h>
#include <kit/KitRibbonBar.h>
#include <shell/CMainFrame.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CTimeTriggerSimpleEditDlg.h>
#include <timeline/calendar/TypedTimeEdit.h>

#include "core/model/Area.h"
#include "core/model/TimeTrigger.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

namespace {

using realinput::Driver;

struct TimeCase {
    const char* name;
    enum Start { SelectAll, ClickHours, ClickMinutes } start;
    const char* typed;  // UTF-8
    QTime shown;
    const char* cron;
    const char* refused;  // the character told as refused at the end (UTF-8), empty for none
    // How the text comes: keys through the server, one input-method commit of the whole
    // text, or the clipboard pasted with Ctrl+V through the server.
    enum Form { Keys, Commit, Paste, MenuPaste } form = Keys;
};

using TimeParam = std::tuple<TimeCase, const char*>;  // and the language

std::string CaseName(const testing::TestParamInfo<TimeParam>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

// The area "Stage" whose scene "Evening" a time trigger starts once, on Wednesday
// 16 December 2026 at 19:00.
class TriggerTimeReal : public testing::TestWithParam<TimeParam> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        LanguageTexts::Instance().SetLanguage(std::get<1>(GetParam()));
        area = project.AddArea("Stage", {project.AddFixture(PaneTestProject::kRgb, 1)});
        const int scene = project.AddScene(area, "Evening");
        JsonRequest add;
        add.AddInt("area_id", area);
        add.AddInt("scene_id", scene);
        add.AddString("cron", "0 19 16 12 * 2026");
        ASSERT_EQ(facade.Send("AddTimeTrigger", add), 0);
        facade.SetCurrentArea(area);
        SetProjectModified(facade, false);
        frame = std::make_unique<CMainFrame>(facade);
        frame->ApplyLanguage();
        frame->move(0, 0);
        frame->resize(1400, 900);
        frame->show();
    }
    void TearDown() override
    {
        frame.reset();
        LanguageTexts::Instance().SetLanguage("english");
    }
    std::string Cron()
    {
        const zuvaro::dmx::Area* a = facade.GetArea(area);
        return a && a->time_triggers.size() == 1 ? a->time_triggers.begin()->second->cron : std::string();
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    int area = -1;
    std::unique_ptr<CMainFrame> frame;
};

TEST_P(TriggerTimeReal, DigitsTypedIntoTheTimeSetIt)
{
    const TimeCase& c = std::get<0>(GetParam());
    const QString language = QString::fromLatin1(std::get<1>(GetParam()));
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame.get()));
        QTabBar* tabs = d.Gui([&] { return frame->RibbonBar()->TabBar(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CMainFrame::TabCalendar).center(); }));
        auto* view = d.Gui([&] { return dynamic_cast<CCalendarView*>(frame->CalendarViewWindow()); });
        ASSERT_TRUE(d.WaitUntil([&] { return view && view->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(realinput::ClickRibbonButton(d, frame->RibbonBar(), CMainFrame::ID_CALENDAR_DAY));
        KitCalendarControl* calendar = d.Gui([&] { return view->Calendar(); });
        d.Gui([&] {
            calendar->ShowDate(QDate(2026, 12, 16));
            calendar->ScrollToSlot(34);
        });
        ASSERT_TRUE(d.WaitUntil([&] { return calendar->Layout().Placed().size() == 1u; }));
        d.DoubleClick(calendar, d.Gui([&] { return calendar->Layout().Placed()[0].rect.center(); }));
        QWidget* dialog = d.WaitForModal();
        ASSERT_NE(dialog, nullptr);
        auto* time = d.Gui([&] { return KitIds::Find<QTimeEdit>(dialog, CTimeTriggerSimpleEditDlg::IdTime); });
        ASSERT_NE(time, nullptr);
        ASSERT_EQ(d.Gui([&] { return time->time(); }), QTime(19, 0));

        // Where the hours and the minutes are drawn: over "1" and over the first "0" of "19:00".
        const auto [hours, minutes] = d.Gui([&] {
            QLineEdit* line = time->findChild<QLineEdit*>();
            const QPoint left = line->mapTo(time, QPoint(0, line->height() / 2));
            const QFontMetrics metrics(line->font());
            const int margin = line->contentsMargins().left() + line->textMargins().left() + 2;
            return std::pair{left + QPoint(margin + metrics.horizontalAdvance(QStringLiteral("1")) / 2, 0),
                             left + QPoint(margin + metrics.horizontalAdvance(QStringLiteral("19:0")), 0)};
        });
        switch (c.start) {
        case TimeCase::SelectAll:
            d.Click(time, hours);
            d.Key(XK_a, Qt::ControlModifier);
            break;
        case TimeCase::ClickHours: d.Click(time, hours); break;
        case TimeCase::ClickMinutes: d.Click(time, minutes); break;
        }
        const QString typed = QString::fromUtf8(c.typed);
        switch (c.form) {
        case TimeCase::Keys: d.Type(typed); break;
        case TimeCase::Commit:
            // What an input method hands the focused widget once the user commits.
            d.Gui([&] {
                QInputMethodEvent commit;
                commit.setCommitString(typed);
                QObject* focused = QGuiApplication::focusObject();
                EXPECT_EQ(focused, time);
                if (focused)
                    QCoreApplication::sendEvent(focused, &commit);
            });
            break;
        case TimeCase::Paste:
            d.Gui([&] { QGuiApplication::clipboard()->setText(typed); });
            d.Key(XK_v, Qt::ControlModifier);
            break;
        case TimeCase::MenuPaste: {
            // The field's own menu, opened with the right button where the entry began.
            d.Gui([&] { QGuiApplication::clipboard()->setText(typed); });
            d.Click(time, c.start == TimeCase::ClickMinutes ? minutes : hours, Driver::Right);
            auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
            ASSERT_NE(menu, nullptr);
            const QPoint paste = d.Gui([&] {
                QAction* action = TypedTimeEdit::PasteAction(*menu);
                return action != nullptr && action->isEnabled() ? menu->actionGeometry(action).center() : QPoint(-1, -1);
            });
            ASSERT_NE(paste, QPoint(-1, -1)) << "the menu offers no Paste";
            d.Click(menu, paste);
            break;
        }
        }
        EXPECT_TRUE(d.WaitUntil([&] { return time->time() == c.shown; }))
            << d.Gui([&] { return time->time().toString().toStdString(); });
        if (*c.refused) {
            // Told under the field in the language shown, with the character as it came;
            // the time stays.
            const QString told =
                LanguageTexts::Instance().GetText("ID_TRIGGER_TIME_REFUSED").arg(QString::fromUtf8(c.refused));
            EXPECT_TRUE(d.WaitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == told; }))
                << d.Gui([&] { return QToolTip::text().toStdString(); });
            EXPECT_EQ(d.Gui([&] { return time->time(); }), c.shown);
        } else {
            // A refusal told on the way goes with the next digit taken.
            EXPECT_TRUE(d.WaitUntil([&] { return !QToolTip::isVisible(); }))
                << d.Gui([&] { return QToolTip::text().toStdString(); });
        }
        EXPECT_TRUE(Driver::SavePicture(
            d.Screen(), QStringLiteral("realinput-trigger-time-%1-%2.png").arg(QString::fromLatin1(c.name), language)));
        d.Click(d.Gui([&] { return static_cast<QWidget*>(KitIds::Find<QPushButton>(dialog, CTimeTriggerSimpleEditDlg::IdOk)); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_TRUE(d.WaitUntil([&] { return Cron() == c.cron; })) << d.Gui([&] { return Cron(); });
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerTimeReal,
    testing::Combine(
        testing::Values(TimeCase{"SelectAll1800", TimeCase::SelectAll, "1800", QTime(18, 0), "0 18 16 12 * 2026", ""},
                        TimeCase{"SelectAll945", TimeCase::SelectAll, "945", QTime(9, 45), "45 9 16 12 * 2026", ""},
                        TimeCase{"SelectAll730", TimeCase::SelectAll, "730", QTime(7, 30), "30 7 16 12 * 2026", ""},
                        TimeCase{"SelectAll0730", TimeCase::SelectAll, "0730", QTime(7, 30), "30 7 16 12 * 2026", ""},
                        TimeCase{"SelectAll2215", TimeCase::SelectAll, "2215", QTime(22, 15), "15 22 16 12 * 2026", ""},
                        TimeCase{"SelectAll9", TimeCase::SelectAll, "9", QTime(9, 0), "0 9 16 12 * 2026", ""},
                        // The second 9 would be a tens of minutes past 5: refused, told, nothing changes.
                        TimeCase{"SelectAll99Refused", TimeCase::SelectAll, "99", QTime(9, 0), "0 9 16 12 * 2026", "9"},
                        TimeCase{"Hours2215", TimeCase::ClickHours, "2215", QTime(22, 15), "15 22 16 12 * 2026", ""},
                        TimeCase{"Hours07", TimeCase::ClickHours, "07", QTime(7, 0), "0 7 16 12 * 2026", ""},
                        TimeCase{"Hours24Refused", TimeCase::ClickHours, "24", QTime(2, 0), "0 2 16 12 * 2026", "4"},
                        TimeCase{"Minutes45", TimeCase::ClickMinutes, "45", QTime(19, 45), "45 19 16 12 * 2026", ""},
                        TimeCase{"Minutes7Refused", TimeCase::ClickMinutes, "7", QTime(19, 0), "0 19 16 12 * 2026", "7"},
                        TimeCase{"HoursPast23Refused", TimeCase::ClickHours, "2905", QTime(20, 5), "5 20 16 12 * 2026", ""}),
        testing::Values("english", "chinese")),
    CaseName);

// The same entries in the other forms a keyboard, an input method or the clipboard gives.
INSTANTIATE_TEST_SUITE_P(
    Forms, TriggerTimeReal,
    testing::Combine(
        testing::Values(
            TimeCase{"WideKeys945", TimeCase::SelectAll, "９４５", QTime(9, 45), "45 9 16 12 * 2026", "", TimeCase::Keys},
            TimeCase{"WideKeysHours24Refused", TimeCase::ClickHours, "２４", QTime(2, 0), "0 2 16 12 * 2026", "４",
                     TimeCase::Keys},
            TimeCase{"Commit945", TimeCase::SelectAll, "945", QTime(9, 45), "45 9 16 12 * 2026", "", TimeCase::Commit},
            TimeCase{"WideCommit945", TimeCase::SelectAll, "９４５", QTime(9, 45), "45 9 16 12 * 2026", "",
                     TimeCase::Commit},
            TimeCase{"WideCommit99Refused", TimeCase::SelectAll, "９９", QTime(9, 0), "0 9 16 12 * 2026", "９",
                     TimeCase::Commit},
            TimeCase{"Paste945", TimeCase::SelectAll, "945", QTime(9, 45), "45 9 16 12 * 2026", "", TimeCase::Paste},
            TimeCase{"PasteWithColon2215", TimeCase::SelectAll, "22:15", QTime(22, 15), "15 22 16 12 * 2026", "",
                     TimeCase::Paste},
            TimeCase{"WidePasteMinutes45", TimeCase::ClickMinutes, "４５", QTime(19, 45), "45 19 16 12 * 2026", "",
                     TimeCase::Paste},
            TimeCase{"PasteMinutes7Refused", TimeCase::ClickMinutes, "7", QTime(19, 0), "0 19 16 12 * 2026", "7",
                     TimeCase::Paste},
            TimeCase{"PasteWordsRefused", TimeCase::SelectAll, "x9", QTime(19, 0), "0 19 16 12 * 2026", "x",
                     TimeCase::Paste},
            TimeCase{"MenuPasteWide945", TimeCase::SelectAll, "９４５", QTime(9, 45), "45 9 16 12 * 2026", "",
                     TimeCase::MenuPaste}),
        testing::Values("english", "chinese")),
    CaseName);

}  // namespace
