// Choosing fixtures is no edit, through the X server: "Select all" in the groups pane and
// scene switches over scenes that hold every fixture leave the project unmodified and Ctrl+S
// writes the same bytes; a scene that held none of them takes them in as the timeline shows
// them, and the project says it is modified.
#include "DemoProgramTest.h"
#include "ProgramGestures.h"
#include "RealInput.h"

#include <client/UIDataServer.h>
#include <kit/KitApplication.h>
#include <kit/KitReportGrid.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupsPane.h>
#include <layout/CScenesPane.h>
#include <shell/CMainFrame.h>
#include <shell/CZuvaroOrvinApp.h>
#include <shell/ProjectCommands.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackControl.h>

#include "core/model/Scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RealSelection : public DemoProgramTest {
protected:
    // Ctrl+S reaches the program as its main lets it.
    void SetUp() override
    {
        if (auto* application = KitApplication::Instance())
            application->SetKeyHook([this](const KitApplication::KeyPress& press) {
                return app && app->PreTranslateMessage(press);
            });
    }
    void TearDown() override
    {
        if (auto* application = KitApplication::Instance())
            application->SetKeyHook({});
        DemoProgramTest::TearDown();
    }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    KitReportGrid* Scenes(Driver& d) const { return d.Gui([&] { return frame->ScenesPane()->Report(); }); }
    // The scene of the row (scene id row + 1) chosen; the timeline shows it, with the rows
    // given when they are not -1.
    void ChooseScene(Driver& d, int row, int rows = -1)
    {
        realinput::ClickGridRow(d, Scenes(d), row, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] {
            return facade->CurrentSceneId() == row + 1 && Timelines()->ShowsCurrentScene() &&
                   (rows == -1 || Timelines()->TrackControl()->Model().RecordCount() == rows);
        })) << row;
    }
};

TEST_F(RealSelection, SelectAllAndSceneSwitchesLeaveTheSavedFileAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo(false));
    const fs::path show = folder.path / "wash.dmx";
    fs::copy_file(Template(), show);
    ASSERT_TRUE(commands->LoadProject(QString::fromStdString(show.string()), false));
    // A third scene that holds no fixture yet.
    ASSERT_EQ(facade->Send("AddScene", R"({"area_id":1,"name":"Empty"})"), 0);
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        d.Key(XK_s, Qt::ControlModifier);
        ASSERT_TRUE(d.WaitUntil([&] { return !facade->IsModified(); }));
        const std::string saved = Bytes(show);
        const size_t parts = d.Gui([&] { return facade->GetScene(1, 1)->roles.size(); });
        ASSERT_EQ(parts, 8u);

        realinput::ClickGridRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        ASSERT_TRUE(d.WaitUntil([&] { return frame->ScenesPane()->Report()->topLevelItemCount() == 3; }));
        ASSERT_NO_FATAL_FAILURE(ChooseScene(d, 0));
        auto* groups = d.Gui([&] { return qobject_cast<CGroupsPane*>(frame->GroupsPane()); });
        realinput::ClickToolButton(d, d.Gui([&] { return groups->GroupsToolBar(); }), CGroupsPane::CmdSelectAll);
        // Eight fixtures of one model with the same effects: one row per channel group.
        ASSERT_TRUE(d.WaitUntil([&] { return Timelines()->TrackControl()->Model().RecordCount() > 0; }));
        const int rows = d.Gui([&] { return Timelines()->TrackControl()->Model().RecordCount(); });
        for (int row : {1, 0, 1})
            ASSERT_NO_FATAL_FAILURE(ChooseScene(d, row, rows));
        EXPECT_FALSE(d.Gui([&] { return facade->IsModified(); }));
        d.Key(XK_s, Qt::ControlModifier);
        d.Settle();
        EXPECT_EQ(Bytes(show), saved);

        // The scene without fixtures: showing the selection gives each of them an empty part
        // there, which a save keeps, so the project is modified.
        ASSERT_NO_FATAL_FAILURE(ChooseScene(d, 2));
        EXPECT_TRUE(d.WaitUntil([&] { return facade->IsModified(); }));
        EXPECT_EQ(d.Gui([&] { return facade->GetScene(1, 3)->roles.size(); }), 8u);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(frame), QStringLiteral("realinput-selection-modified.png")));
    });
}

}  // namespace
