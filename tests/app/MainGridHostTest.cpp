/*
 * Checks that the main window hosts the fixture grid in its Groups pane and connects it to the
 * facade: changes of area, scene and fixtures, the question for rectangle ids and the frame's stop
 * link must all reach that one grid. The fixture fills an engine with three fixtures in two areas
 * before the frame is built. The single test then moves from state to state, each step using the
 * area, scene and selection left by the one before, so its steps cannot be reordered freely.
 */
#include "GridTestSupport.h"

#include <kit/KitApplication.h>
#include <kit/KitDockPane.h>
#include <shell/CMainFrame.h>
#include <client/LanguageTexts.h>

#include <QDir>
#include <QTest>

#include <filesystem>
#include "TestPicture.h"

namespace {

// The main window with the main fixture grid in its Groups pane.
class MainGridTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(std::filesystem::path(KitApplication::ProgramDirectory().toStdString()) /
                                                 "language.ini"),
                  0);
        LanguageTexts::Instance().SetLanguage("english");
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        engine->Model(1, "rgb");
        for (int id = 1; id <= 3; ++id)
            engine->Fixture(id, 40.0f * id, 40);
        // Fixture 3 belongs to area 5 alone, so it must be missing from the grid while area 4 is
        // current.
        engine->Area(4, {1, 2});
        engine->Area(5, {3});
        facade.AddObserver(&listener);
        frame = std::make_unique<CMainFrame>(facade);
        frame->resize(1280, 800);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void TearDown() override
    {
        frame.reset();
        // The listener is destroyed before the facade, so it is taken off the facade's list first.
        facade.RemoveObserver(&listener);
    }

    std::shared_ptr<GridEngine> engine = std::make_shared<GridEngine>();
    UIDataServer facade;
    SelectionListener listener;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainGridTest, TheGroupsPaneHoldsTheGridThatFollowsTheCurrentAreaAndScene)
{
    CGroupGrid* grid = frame->MainGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(frame->FindPane(CMainFrame::PaneGroups)->Window(), frame->GroupsPane());
    EXPECT_TRUE(frame->GroupsPane()->isAncestorOf(grid));
    EXPECT_TRUE(grid->isVisible());
    EXPECT_GT(grid->ClientSize().width(), 200);
    // Calling an empty function would throw, so its presence is checked first.
    ASSERT_TRUE(facade.windows.mainGrid);
    EXPECT_EQ(facade.windows.mainGrid(), grid);

    facade.SetCurrentArea(4);
    EXPECT_EQ(grid->cells.size(), 2u);
    EXPECT_TRUE(grid->SelectedIds().empty());

    // A new current scene: the grid plays it and selects every fixture for the timeline.
    engine->areas[4]->scenes[6] = nullptr;
    // Scene 6 was put straight into the engine, so the scenes list has no row for it. The test
    // says otherwise just for this one call and then puts the real function back.
    const auto scenesList = facade.windows.scenesListHasRows;
    facade.windows.scenesListHasRows = [] { return true; };  // the scenes list has a row
    listener.heard.clear();
    facade.SetCurrentScene(6);
    facade.windows.scenesListHasRows = scenesList;
    EXPECT_EQ(grid->SelectedIds(), (std::vector<int>{1, 2}));
    engine->ClearRequests();
    grid->PlayScene();
    ASSERT_FALSE(engine->Requests().empty());
    EXPECT_EQ(engine->Requests().front().command, "ScenePlay");
    EXPECT_NE(engine->Requests().front().json.find(R"("area_id":4,"scene_id":6)"), std::string::npos)
        << engine->Requests().front().json;
    EXPECT_EQ(grid->SelectedIds(), (std::vector<int>{1, 2}));
    ASSERT_FALSE(listener.heard.empty());
    // Only the last selection heard counts; others may have been announced on the way.
    EXPECT_EQ(listener.heard.back(), (std::vector<int>{1, 2}));

    // Fixtures changed elsewhere: the grid reloads.
    engine->areas[4]->fixture_ids = {1, 2, 3};
    facade.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
    EXPECT_EQ(grid->cells.size(), 3u);

    // The timeline reaches the rectangles, the frame stops a playing scene through the grid.
    grid->rectIds = {3, 9};
    // An index counted from 0: 1 picks the second id, 9.
    grid->selectedRect = 1;
    std::vector<int> ids;
    facade.GetRectIds(ids);
    EXPECT_EQ(ids, (std::vector<int>{9}));
    engine->ClearRequests();
    frame->links.stopScene();
    EXPECT_EQ(engine->Sent("SceneStop").size(), 1u);
    // The link takes no area, so the 4 comes from the area made current above.
    EXPECT_EQ(EventData(engine->Sent("SceneStop")[0]).GetInt("area_id"), 4);

    QImage picture(frame->size(), QImage::Format_RGB32);
    frame->render(&picture);
    EXPECT_TRUE(KeepTestPicture(picture, "mainframe-grid.png"));
    // The grid's cells show in the frame's picture where the grid is.
    const QPoint cell = grid->mapTo(frame.get(), grid->ToClient(QPoint(45, 45)));
    EXPECT_EQ(QColor(picture.pixel(cell)), QColor(105, 105, 200));
}

}  // namespace
