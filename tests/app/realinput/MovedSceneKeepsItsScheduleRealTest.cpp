// What is set for a scene or an area stays with it when the lists reorder, with the mouse and
// keyboard of an X server: a scene moved up in the scenes list keeps its daily time trigger
// and its port (the engine, the compiled time-trigger table, the calendar and the saved file
// name the same scene, also after a rename), a block deleted on the timeline after the move
// leaves the scene shown, and Play after an area moved up plays the current area's scene. The program runs in Demo on the shipped "RGB wash rig" template.
// Pictures: realinput-schedule-*.png in the test output folder.
#include "ProgramGestures.h"
#include "RealInput.h"

#include "DemoProgramTest.h"

#include <kit/KitCalendarControl.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitToolBar.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupGrid.h>
#include <layout/CScenesPane.h>
#include <client/IPanelObserver.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <shell/CMainFrame.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/calendar/CCalendarView.h>

#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "output/links/ByteBuffer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

constexpr int kGlobalArea = 1;
constexpr int kWarmWash = 1;
constexpr int kCoolWash = 2;

QJsonObject ReadProject(const fs::path& file)
{
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

bool WriteProject(const fs::path& file, const QJsonObject& project)
{
    QFile out(QString::fromStdString(file.string()));
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(project).toJson()) > 0;
}

// A grid cell's live colour as the grid keeps it: red in the low byte.
uint32_t Packed(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

class RealScheduleFollows : public DemoProgramTest {
protected:
    void SetUp() override { StartDemo(false); }

    KitReportGrid* AreaRows(Driver& d) { return d.Gui([&] { return frame->AreasPane()->Report(); }); }
    KitReportGrid* SceneRows(Driver& d) { return d.Gui([&] { return frame->ScenesPane()->Report(); }); }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    void Picture(Driver& d, const char* name)
    {
        const QImage image = d.Screen(d.Gui([&] { return static_cast<QWidget*>(frame); }));
        EXPECT_TRUE(Driver::SavePicture(image, QStringLiteral("realinput-schedule-%1.png").arg(QString::fromUtf8(name))));
    }
    void ShowTab(Driver& d, int tab)
    {
        QTabBar* tabs = d.Gui([&] { return frame->RibbonBar()->TabBar(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(tab).center(); }));
    }
    // The title bar's Save of the project under a new name in the work folder.
    void SaveAs(Driver& d, const char* name, const fs::path& saved)
    {
        const QString folderName = QString::fromStdString(work.path.string());
        d.Gui([&] { commands->SetNewProjectPath(folderName, QString::fromLatin1(name)); });
        QToolButton* save = d.Gui([&] {
            return KitIds::Find<QToolButton>(frame->RibbonBar()->QuickAccessBar(), CMainFrame::ID_FILE_SAVE);
        });
        ASSERT_NE(save, nullptr);
        d.Click(save);
        ASSERT_TRUE(d.WaitUntil([&] { return fs::exists(saved) && !facade->IsModified(); }));
    }
    KitTrackModel& Rows() const { return Timelines()->TrackControl()->Model(); }
    int BlockCount(int row) const { return Rows().RecordCount() > row ? Rows().Record(row)->Item()->BlockCount() : -1; }
    // The effects on a fixture's first channel group in a scene of the global area, as the
    // engine tells them.
    std::vector<std::string> EffectsOn(int scene, int fixture)
    {
        std::vector<std::string> effects;
        const std::string request = R"({"area_id":1,"scene_id":)" + std::to_string(scene) +
                                    R"(,"fixture_id":)" + std::to_string(fixture) + R"(,"meta_id":0})";
        facade->Send("ForEachEffect", request,
                     [&](EventData* reply) { effects.push_back(reply->json); });
        return effects;
    }
    // The compiled time-trigger table of the global area (what CRON.BIN holds).
    std::string TimeTriggerTable()
    {
        ByteBuffer table(4096);
        EXPECT_EQ(facade->engine->WriteTimeTriggerTable(kGlobalArea, table), 0);
        return std::string(reinterpret_cast<const char*>(table.Data()), size_t(table.Unread()));
    }

    TempFolder work;
    KitMessageBox::Scope answering{realinput::AnswerNo()};
};

// Cool wash starts every day at 22:00 and on port 3. Moved up with the scenes list's Up, it
// becomes the first scene (id 1, index 0) and takes both along: the engine, the compiled
// table, the list's Port column, the month view and the saved file all name Cool wash; renamed
// to Evening, the calendar shows the new name at once.
TEST_F(RealScheduleFollows, ASceneMovedUpKeepsItsTimeTriggerAndPort)
{
    const fs::path saved = work.path / "evening.dmx";
    ASSERT_TRUE(commands->LoadProject(QString::fromStdString(Template().string()), true));
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        d.Gui([&] {
            ASSERT_EQ(facade->Send("AddTimeTrigger", R"({"area_id":1,"scene_id":2,"cron":"0 22 * * * *"})"), 0);
            ASSERT_EQ(facade->Send("UpdateTrigger", R"({"area_id":1,"id":3,"scene_id":2})"), 0);
        });
        if (HasFatalFailure())
            return;
        realinput::ClickGridRow(d, AreaRows(d), 0);
        KitReportGrid* scenes = SceneRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 2; }));
        ASSERT_EQ(d.Gui([&] { return TimeTriggerTable(); }), "0 22 * * * * 1\n");

        // The calendar in its month view shows the trigger under Cool wash on every day.
        ShowTab(d, CMainFrame::TabCalendar);
        auto* view = d.Gui([&] { return dynamic_cast<CCalendarView*>(frame->CalendarViewWindow()); });
        ASSERT_TRUE(d.WaitUntil([&] { return view && view->isVisible(); }));
        KitCalendarControl* calendar = d.Gui([&] { return view->Calendar(); });
        const QDate day(2026, 5, 14);
        d.Gui([&] {
            view->SetActiveView(ICalendarViewModes::MonthView);
            view->SetMonthCompressWeekend(false);
            calendar->ShowDate(day);
        });
        auto subjects = [&] {
            QStringList shown;
            for (const KitCalendarLayout::PlacedEvent& placed : calendar->Layout().Placed())
                if (placed.event.start.date().month() == day.month())
                    shown << placed.event.subject;
            shown.removeDuplicates();
            return shown;
        };
        ASSERT_TRUE(d.WaitUntil([&] { return subjects() == QStringList{QStringLiteral("Cool wash")}; }))
            << subjects().join(QLatin1Char(',')).toStdString();

        // Cool wash moved up in the editor's scenes list.
        ShowTab(d, CMainFrame::TabEditor);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->isVisible(); }));
        realinput::ClickGridRow(d, scenes, 1, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentSceneId() == kCoolWash; }));
        KitToolBar* bar = d.Gui([&] { return frame->ScenesPane()->ToolBar(); });
        realinput::ClickToolButton(d, bar, CScenesPane::ID_MOVE_SCENE_UP);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItem(0)->text(CScenesPane::ColName) == "Cool wash"; }));
        Picture(d, "moved-up");
        d.Gui([&] {
            EXPECT_EQ(facade->CurrentSceneId(), kWarmWash);
            EXPECT_EQ(facade->GetScene(kGlobalArea, kWarmWash)->name, "Cool wash");
            const zuvaro::dmx::Area* area = facade->GetArea(kGlobalArea);
            ASSERT_EQ(area->time_triggers.size(), 1u);
            EXPECT_EQ(area->time_triggers.begin()->second->scene_id, kWarmWash);
            ASSERT_EQ(area->triggers.count(3), 1u);
            EXPECT_EQ(area->triggers.at(3)->scene_id, kWarmWash);
            EXPECT_EQ(scenes->topLevelItem(0)->text(CScenesPane::ColPort), QStringLiteral("Port:3"));
            EXPECT_EQ(scenes->topLevelItem(1)->text(CScenesPane::ColPort), QStringLiteral("Default"));
        });
        // The compiled table starts the scene at index 0: Cool wash.
        EXPECT_EQ(d.Gui([&] { return TimeTriggerTable(); }), "0 22 * * * * 0\n");

        // Renamed to Evening with the list's Rename and the keyboard.
        realinput::ClickToolButton(d, bar, CScenesPane::ID_RENAME_SCENE);
        ASSERT_TRUE(d.WaitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
        d.SelectAllAndType(QStringLiteral("Evening"));
        d.Key(XK_Return);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->GetScene(kGlobalArea, kWarmWash)->name == "Evening"; }));

        ShowTab(d, CMainFrame::TabCalendar);
        ASSERT_TRUE(d.WaitUntil([&] { return view->isVisible(); }));
        EXPECT_TRUE(d.WaitUntil([&] { return subjects() == QStringList{QStringLiteral("Evening")}; }))
            << subjects().join(QLatin1Char(',')).toStdString();
        d.Gui([&] {
            // Every day of the month, the first days before today's date too.
            int days = 0;
            for (const KitCalendarLayout::PlacedEvent& placed : calendar->Layout().Placed())
                days += placed.event.start.date().month() == day.month();
            EXPECT_EQ(days, day.daysInMonth());
        });
        Picture(d, "renamed-calendar");

        ASSERT_NO_FATAL_FAILURE(SaveAs(d, "evening", saved));
    });
    const QJsonObject area = ReadProject(saved)[QStringLiteral("areas")].toArray()[0].toObject();
    const QJsonArray times = area[QStringLiteral("time_triggers")].toArray();
    ASSERT_EQ(times.size(), 1);
    EXPECT_EQ(times[0].toObject()[QStringLiteral("scene_id")].toInt(), kWarmWash);
    EXPECT_EQ(times[0].toObject()[QStringLiteral("cron")].toString(), QStringLiteral("0 22 * * * *"));
    const QJsonArray ports = area[QStringLiteral("triggers")].toArray();
    ASSERT_EQ(ports.size(), 1);
    EXPECT_EQ(ports[0].toObject()[QStringLiteral("scene_id")].toInt(), kWarmWash);
    QString named;
    for (const QJsonValue& scene : area[QStringLiteral("scenes")].toArray())
        if (scene.toObject()[QStringLiteral("id")].toInt() == kWarmWash)
            named = scene.toObject()[QStringLiteral("name")].toString();
    EXPECT_EQ(named, QStringLiteral("Evening"));
}

// Cool wash shown on the timeline, then moved up with the scenes list's Up: it takes Warm
// wash's id and stays shown. Its first block clicked and deleted with the Delete key leaves
// Cool wash; Warm wash keeps every effect.
TEST_F(RealScheduleFollows, ABlockDeletedAfterTheSceneMovedUpLeavesTheSceneShown)
{
    ASSERT_TRUE(commands->LoadProject(QString::fromStdString(Template().string()), true));
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        realinput::ClickGridRow(d, AreaRows(d), 0);
        KitReportGrid* scenes = SceneRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 2; }));
        realinput::ClickGridRow(d, scenes, 1, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentSceneId() == kCoolWash && BlockCount(0) > 0; }));
        const int fixture = d.Gui([&] { return facade->timelineRows[0].ids.front(); });
        const std::vector<std::string> warm = d.Gui([&] { return EffectsOn(kWarmWash, fixture); });
        const std::vector<std::string> cool = d.Gui([&] { return EffectsOn(kCoolWash, fixture); });
        const size_t warmCount = d.Gui([&] { return facade->GetScene(kGlobalArea, kWarmWash)->effects.size(); });
        const size_t coolCount = d.Gui([&] { return facade->GetScene(kGlobalArea, kCoolWash)->effects.size(); });
        ASSERT_FALSE(warm.empty());
        ASSERT_EQ(int(cool.size()), d.Gui([&] { return BlockCount(0); }));

        KitToolBar* bar = d.Gui([&] { return frame->ScenesPane()->ToolBar(); });
        realinput::ClickToolButton(d, bar, CScenesPane::ID_MOVE_SCENE_UP);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItem(0)->text(CScenesPane::ColName) == "Cool wash"; }));
        ASSERT_EQ(d.Gui([&] { return facade->CurrentSceneId(); }), kWarmWash);
        ASSERT_EQ(d.Gui([&] { return BlockCount(0); }), int(cool.size()));

        TimelineTrackControl* track = d.Gui([&] { return Timelines()->TrackControl(); });
        auto* block = d.Gui([&] { return Rows().Record(0)->Item()->Block(0); });
        d.Click(track, d.Gui([&] { return block->rect.center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return Rows().IsSelected(block); }));
        d.Key(XK_Delete);
        ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) == int(cool.size()) - 1; }));
        Picture(d, "moved-up-block-deleted");
        d.Gui([&] {
            // Ids after the move: Cool wash is 1, Warm wash 2.
            EXPECT_EQ(EffectsOn(kWarmWash, fixture), std::vector<std::string>(cool.begin() + 1, cool.end()));
            EXPECT_EQ(facade->GetScene(kGlobalArea, kWarmWash)->effects.size(), coolCount - 1);
            EXPECT_EQ(EffectsOn(kCoolWash, fixture), warm);
            EXPECT_EQ(facade->GetScene(kGlobalArea, kCoolWash)->effects.size(), warmCount);
        });
    });
}

// Two areas of the rig, Stage (its scene orange) and Hall (its scene blue). Hall's scene
// chosen, Hall moved up above Stage (the two exchange ids), then Play: the grid lights blue.
TEST_F(RealScheduleFollows, PlayAfterAnAreaMovedUpPlaysTheCurrentAreasScene)
{
    // The rig's two scenes, each alone in an area of its own.
    QJsonObject project = ReadProject(Template());
    QJsonArray areas = project[QStringLiteral("areas")].toArray();
    const QJsonObject global = areas[0].toObject();
    const QJsonArray rigScenes = global[QStringLiteral("scenes")].toArray();
    for (const auto& [id, name, scene] : {std::tuple{2, "Stage", 0}, std::tuple{3, "Hall", 1}}) {
        QJsonObject area = global;
        area[QStringLiteral("id")] = id;
        area[QStringLiteral("name")] = QString::fromLatin1(name);
        QJsonObject only = rigScenes[scene].toObject();
        only[QStringLiteral("id")] = 1;
        only[QStringLiteral("next_scene_id")] = 1;
        area[QStringLiteral("scenes")] = QJsonArray{only};
        areas.append(area);
    }
    project[QStringLiteral("areas")] = areas;
    const fs::path show = work.path / "two-rooms.dmx";
    ASSERT_TRUE(WriteProject(show, project));
    ASSERT_TRUE(commands->LoadProject(QString::fromStdString(show.string()), false));

    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        KitReportGrid* areaRows = AreaRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return areaRows->topLevelItemCount() == 3; }));
        realinput::ClickGridRow(d, areaRows, 2);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentAreaId() == 3; }));
        KitReportGrid* scenes = SceneRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 1; }));
        realinput::ClickGridRow(d, scenes, 0, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentSceneId() == 1; }));

        realinput::ClickToolButton(d, d.Gui([&] { return frame->AreasPane()->ToolBar(); }), CAreasPane::ID_MOVE_AREA_UP);
        ASSERT_TRUE(d.WaitUntil([&] {
            return facade->CurrentAreaId() == 2 && facade->GetCurrentArea() && facade->GetCurrentArea()->name == "Hall";
        }));
        ASSERT_EQ(d.Gui([&] { return facade->GetArea(3)->name; }), "Stage");

        CGroupGrid* grid = d.Gui([&] { return frame->MainGrid(); });
        QWidget* play = d.Gui([&] { return Timelines()->ToolBar()->widgetForAction(Timelines()->Action(CTimelinesPane::BtnPlay)); });
        ASSERT_NE(play, nullptr);
        d.Click(play);
        auto lit = [&] {
            const auto cell = grid->cells.find(1);
            return cell != grid->cells.end() ? cell->second.liveColor : 0u;
        };
        ASSERT_TRUE(d.WaitUntil([&] { return lit() != 0; })) << "nothing played";
        Picture(d, "area-moved-play");
        EXPECT_EQ(d.Gui(lit), Packed(60, 120, 255)) << "Stage's orange would be " << Packed(255, 140, 40);
        QWidget* stop = d.Gui([&] { return Timelines()->ToolBar()->widgetForAction(Timelines()->Action(CTimelinesPane::BtnStop)); });
        d.Click(stop);
        EXPECT_TRUE(d.WaitUntil([&] { return facade->stopped; }));
    });
}

}  // namespace
