/*
 * Drives the groups pane and the sort, matrix and area dialogs through clicks, drags, keys and
 * toolbar buttons, then compares what the widgets show with what the engine holds. The tests build
 * a project through the facade first, open the pane or dialog on it, act, and read the result
 * back. Fixture ids follow the order of the positions given, starting at 1, so the expected id
 * lists can be read off those positions. Pane, grid and engine share state through the facade, and
 * a test that changes that state directly sends the matching event itself when an open pane has to
 * hear of it.
 */
#include "ProjectFlag.h"
#include "AppTestFiles.h"
#include "GridTestSupport.h"
#include "PaneTestProject.h"

#include <kit/KitDockPane.h>
#include <kit/KitMessageBox.h>
#include <shell/CMainFrame.h>

#include <kit/KitReportGrid.h>
#include <kit/KitToolBar.h>
#include <layout/CAreasPane.h>
#include <layout/CEditArea.h>
#include <layout/CFixtureSort.h>
#include <layout/CGroupGrid.h>
#include <layout/CGroupsPane.h>
#include <layout/CListBoxCH.h>
#include <layout/MatrixLayoutDlg.h>

#include "core/model/Fixture.h"
#include "core/model/Group.h"

#include <QComboBox>
#include <QDir>
#include <QCoreApplication>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <set>
#include "TestPicture.h"

namespace {

// Settles the widgets between an action and its checks. Checks that a closed editor is gone depend
// on it.
void Pump()
{
    // Handling one event can post another, so a few rounds are run instead of one.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Outside a running event loop, processEvents leaves deleteLater objects alive, so their
    // deferred deletes are delivered here by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A real engine with RGB fixtures at chosen positions, all in one area.
class LayoutEditorTest : public testing::Test {
protected:
    // The project is built by the member initialisers, before this runs, so a failed start is
    // reported here through its flag and the test body is skipped.
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        // Expected texts such as "Group 1" are written in English, so the language is fixed before
        // each test.
        UseEnglishTexts();
    }
    // Fixtures at the positions, in one new area that becomes current; returns the area.
    int MakeArea(const std::vector<QPoint>& positions, const std::string& name = "Stage")
    {
        std::vector<int> ids;
        for (QPoint p : positions) {
            // The start channel leaves three channels per fixture and is computed before the id is
            // stored: the first gets 1, the second 4, and the fifth 1 + 3 * 4 = 13.
            const int id = project.AddFixture(PaneTestProject::kRgb, 1 + 3 * int(ids.size()));
            zuvaro::dmx::Fixture* fixture = facade.GetFixture(id);
            // The place is written straight into the model, without a command, so a pane has to be
            // made or told afterwards to show it.
            fixture->pos_x = float(p.x());
            fixture->pos_y = float(p.y());
            ids.push_back(id);
        }
        const int area = project.AddArea(name, ids);
        // With several calls, the area made last is the current one.
        facade.SetCurrentArea(area);
        return area;
    }
    std::vector<int> GroupFixtures(int area, int group)
    {
        const zuvaro::dmx::Group* g = facade.GetGroup(area, group);
        // A missing group reads as {-1}, which keeps it apart from a group that exists but has no
        // fixtures.
        return g ? g->fixture_ids : std::vector<int>{-1};
    }
    std::string GroupName(int area, int group)
    {
        const zuvaro::dmx::Group* g = facade.GetGroup(area, group);
        return g ? g->name : "(none)";
    }
    // A left click at a content point of a grid (a band of no size, or a press on a box).
    static void ClickGrid(CGroupGrid& grid, QPoint content)
    {
        // The mouse handlers take client coordinates while the tests think in content ones, so the
        // point is converted first.
        const QPoint p = grid.ToClient(content);
        grid.LeftButtonDown(p);
        grid.LeftButtonUp(p);
        Pump();
    }
    // Drags from one content point to another with a single move in between. Unlike ClickGrid it
    // does not pump, so the checks after it see what the handlers did directly.
    static void Band(CGroupGrid& grid, QPoint from, QPoint to)
    {
        grid.LeftButtonDown(grid.ToClient(from));
        grid.MouseMove(grid.ToClient(to));
        grid.LeftButtonUp(grid.ToClient(to));
    }

    // Must stay above the project, which is built with a reference to it; members are built in
    // this order and destroyed in reverse.
    UIDataServer facade;
    PaneTestProject project{facade};
};

// Adds the pane itself. Tests make their area before calling MakePane, so the pane opens on an
// area that is already current.
class GroupsPaneTest : public LayoutEditorTest {
protected:
    // The pane is sized but not shown. Tests that need real visibility, for an in-place editor or
    // for closing, call show() themselves.
    std::unique_ptr<CGroupsPane> MakePane()
    {
        auto pane = std::make_unique<CGroupsPane>(facade);
        pane->resize(760, 420);
        pane->ApplyLanguage();
        return pane;
    }
    // Takes a height in the list's viewport, not a row number: 10 falls in the first row and 40 in
    // the second.
    static void ClickRow(CListBoxCH& list, int y)
    {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(30, y));
    }
};

TEST_F(GroupsPaneTest, BandedFixturesBecomeAGroupWhoseRowSelectsThemAgain)
{
    // Fixtures 1, 2, 3 lie right to left so the band meets 3 first; 4 stays outside.
    const int area = MakeArea({{140, 40}, {220, 40}, {60, 40}, {60, 200}});
    auto pane = MakePane();
    CGroupGrid& grid = *pane->Grid();
    // The band spans x 50 to 260 and y 30 to 80. It meets the boxes at x 60, 140 and 220, while
    // fixture 4 at y 200 lies below it.
    Band(grid, {50, 30}, {260, 80});
    // From left to right the boxes are 3, 1, 2, yet the selection comes out in id order, and the
    // new group takes over that order.
    ASSERT_EQ(grid.SelectedIds(), (std::vector<int>{1, 2, 3}));

    // Buttons are addressed by position: 0 adds, 1 deletes, 2 renames, 3 orders, 9 locks and 13
    // lays out a matrix. Inserting a button shifts these numbers throughout the tests.
    QToolButton* add = pane->GroupsToolBar()->Button(0);
    ASSERT_TRUE(add->isEnabled());
    add->click();
    ASSERT_EQ(pane->GroupsList()->RowCount(), 1);
    EXPECT_EQ(pane->GroupsList()->GetItemText(0), "Group 1");
    EXPECT_EQ(pane->GroupIds(), (std::vector<int>{1}));
    EXPECT_EQ(GroupName(area, 1), "Group 1");
    EXPECT_EQ(GroupFixtures(area, 1), (std::vector<int>{1, 2, 3}));

    // Delete, rename and order wait for a group to be chosen.
    EXPECT_FALSE(pane->GroupsToolBar()->Button(1)->isEnabled());
    // The grid is emptied first, so the selection checked next can only come from the click on the
    // row.
    grid.UnselectAll();
    ClickRow(*pane->GroupsList(), 10);
    EXPECT_EQ(grid.SelectedIds(), (std::vector<int>{1, 2, 3}));
    for (int button : {1, 2, 3})
        EXPECT_TRUE(pane->GroupsToolBar()->Button(button)->isEnabled()) << button;

    // A click below the last row picks the last row.
    grid.UnselectAll();
    ClickRow(*pane->GroupsList(), 300);
    EXPECT_EQ(pane->GroupsList()->CurrentRow(), 0);
    EXPECT_EQ(grid.SelectedIds(), (std::vector<int>{1, 2, 3}));

    // A reload lists the engine's groups.
    facade.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
    EXPECT_EQ(pane->GroupsList()->GetItemText(0), "Group 1");

    // The reload showed the area afresh, with nothing chosen; deleting the chosen group
    // removes its row and the engine's group.
    EXPECT_FALSE(pane->GroupsToolBar()->Button(1)->isEnabled());
    ClickRow(*pane->GroupsList(), 10);
    pane->GroupsToolBar()->Button(1)->click();
    EXPECT_EQ(pane->GroupsList()->RowCount(), 0);
    // The row alone would not prove the deletion, so the engine is asked as well.
    EXPECT_EQ(facade.GetGroup(area, 1), nullptr);
    EXPECT_FALSE(pane->GroupsToolBar()->Button(1)->isEnabled());
}

TEST_F(GroupsPaneTest, RenamingInPlaceReachesTheEngineUnlessEscaped)
{
    // The cases below run one after another on the same group, and each starts from the name and
    // fixtures the previous one left.
    const int area = MakeArea({{40, 40}, {120, 40}, {200, 40}});
    auto pane = MakePane();
    // The editor is checked with isVisible(), which is true only when its parents are shown too.
    pane->show();
    CGroupGrid& grid = *pane->Grid();
    grid.SelectFixtures({1, 2});
    pane->OnCommand(CGroupsPane::CmdAdd);

    struct Case {
        const char* name;
        bool fixturesGone;  // the group's fixtures left the area: a click selects none
        Qt::Key key;
        std::string shown;
        std::string engineName;
        std::vector<int> fixtures;
    } cases[] = {
        {"escape", false, Qt::Key_Escape, "Group 1", "Group 1", {1, 2}},
        {"enter with a new selection", false, Qt::Key_Return, "Front", "Front", {3}},
        {"tab without a selection keeps the fixtures", true, Qt::Key_Tab, "Back", "Back", {99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fixturesGone) {
            // The group is pointed at fixture 99, which does not exist here. Clicking its row then
            // finds nothing to select, and the rename has to leave {99} alone instead of storing
            // an empty list.
            JsonRequest gone;
            gone.AddInt("area_id", area);
            gone.AddInt("id", 1);
            gone.AddIntArray("fixture_ids", {99});
            ASSERT_EQ(facade.Send("UpdateGroup", gone), 0);
        }
        ClickRow(*pane->GroupsList(), 10);
        // Runs after the row click, which selects the group's own fixtures. Confirming the name
        // then stores {3} as the group's fixtures, while Escape drops both the text and this
        // selection.
        if (!c.fixturesGone)
            grid.SelectFixtures({3});
        EXPECT_EQ(grid.SelectedIds().empty(), c.fixturesGone);
        ASSERT_TRUE(pane->GroupsToolBar()->Button(2)->isEnabled());
        pane->GroupsToolBar()->Button(2)->click();
        // The editor is looked up among the viewport's children, the same place that is searched
        // after the key to see that it has gone.
        auto* editor = pane->GroupsList()->viewport()->findChild<CLBEditorWnd*>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isVisible());
        // In the escape case a different text is typed, so a name that leaked through would show
        // up as "Ignored".
        editor->setText(QString::fromStdString(c.shown == "Group 1" ? "Ignored" : c.shown));
        QTest::keyClick(editor, c.key);
        // The editor may still exist right after the key; pumping delivers its deferred delete
        // before the lookup below.
        Pump();
        EXPECT_EQ(pane->GroupsList()->GetItemText(0).toStdString(), c.shown);
        EXPECT_EQ(GroupName(area, 1), c.engineName);
        EXPECT_EQ(GroupFixtures(area, 1), c.fixtures);
        EXPECT_EQ(pane->GroupsList()->viewport()->findChild<CLBEditorWnd*>(), nullptr);
    }

    // No editor opens on a row that is not there, and none is left behind.
    auto* stray = new CLBEditorWnd(pane->GroupsList());
    // The list holds one row, so index 5 is out of range. BeginEdit refuses, and the test does not
    // delete the editor itself.
    EXPECT_FALSE(stray->BeginEdit(5));
    Pump();
    EXPECT_EQ(pane->GroupsList()->viewport()->findChild<CLBEditorWnd*>(), nullptr);

    // A row keeps at most 99 characters.
    pane->GroupsList()->AddItem(QString(150, QLatin1Char('x')));
    EXPECT_EQ(pane->GroupsList()->GetItemText(1).size(), 99);
}

TEST_F(GroupsPaneTest, FixturesOrderOffersTheGroupsFixturesStillInTheAreaAndSendsTheNewOrder)
{
    const int area = MakeArea({{40, 40}, {120, 40}, {200, 40}, {40, 120}, {120, 120}, {200, 120}});
    auto pane = MakePane();
    // Group 1 gets fixtures 1 to 3 and group 2 gets 4 and 6, so only the second is touched when
    // fixture 6 leaves.
    pane->Grid()->SelectFixtures({1, 2, 3});
    pane->OnCommand(CGroupsPane::CmdAdd);
    pane->Grid()->SelectFixtures({4, 6});
    pane->OnCommand(CGroupsPane::CmdAdd);
    // Fixture 6 leaves the area.
    JsonRequest update;
    update.AddInt("id", area);
    update.AddIntArray("fixture_ids", {1, 2, 3, 4, 5});
    // The update replaces the area's whole fixture list, so leaving out 6 is what removes it.
    ASSERT_EQ(facade.Send("UpdateArea", update), 0);

    std::vector<int> offered;
    bool notifying = true;
    // Takes the place of the order dialog. The ids come in and go back through the same vector,
    // and returning true counts as confirming.
    pane->runFixtureOrder = [&](std::vector<int>& ids) {
        offered = ids;
        notifying = facade.notifyGridSelection;
        std::reverse(ids.begin(), ids.end());
        return true;
    };
    ClickRow(*pane->GroupsList(), 40);
    pane->GroupsToolBar()->Button(3)->click();
    // Group 2 still names 4 and 6, but 6 is no longer in the area and is not offered.
    EXPECT_EQ(offered, (std::vector<int>{4}));
    EXPECT_FALSE(notifying);
    EXPECT_TRUE(facade.notifyGridSelection);

    ClickRow(*pane->GroupsList(), 10);
    pane->GroupsToolBar()->Button(3)->click();
    EXPECT_EQ(offered, (std::vector<int>{1, 2, 3}));
    // The engine keeps the order it is sent, {3, 2, 1}, and does not sort it. The name survives
    // because only the order was changed.
    EXPECT_EQ(GroupFixtures(area, 1), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(GroupName(area, 1), "Group 1");
}

TEST_F(GroupsPaneTest, MatrixOffersTheDivisorsAndLaysTheChosenShapeOut)
{
    // Twelve fixtures in one line, x 40 to 480 at y 40, so the start has twelve different x values
    // and a single y.
    std::vector<QPoint> positions;
    for (int i = 0; i < 12; ++i)
        positions.push_back({40 + 40 * i, 40});
    MakeArea(positions);
    auto pane = MakePane();
    pane->Grid()->SelectAll();
    EXPECT_TRUE(pane->GroupsToolBar()->Button(13)->isEnabled());
    std::vector<int> offered;
    // Replaces the matrix dialog and picks 3 rows by 4 columns, which uses exactly the 12 selected
    // fixtures.
    pane->runMatrix = [&](const std::vector<int>& choices, int& rows, int& columns) {
        offered = choices;
        rows = 3;
        columns = 4;
        return true;
    };
    pane->GroupsToolBar()->Button(13)->click();
    EXPECT_EQ(offered, (std::vector<int>{1, 2, 3, 4, 6, 12}));
    // Sets keep each coordinate once, so their sizes give the number of columns and rows: 4 and 3,
    // where the original line would give 12 and 1.
    std::set<float> xs, ys;
    for (int id = 1; id <= 12; ++id) {
        xs.insert(facade.GetFixture(id)->pos_x);
        ys.insert(facade.GetFixture(id)->pos_y);
    }
    EXPECT_EQ(xs.size(), 4u);
    EXPECT_EQ(ys.size(), 3u);

    // Locked, the layouts are off whatever is selected.
    pane->GroupsToolBar()->Button(9)->click();
    // The lock is kept on the grid, which both tabs share, so the lock button on the rectangle
    // toolbar shows it as well.
    EXPECT_TRUE(pane->Grid()->layoutLocked);
    EXPECT_TRUE(pane->RectsToolBar()->Button(3)->isChecked());
    EXPECT_FALSE(pane->GroupsToolBar()->Button(13)->isEnabled());
    pane->GroupsToolBar()->Button(9)->click();
    EXPECT_FALSE(pane->Grid()->layoutLocked);
    EXPECT_TRUE(pane->GroupsToolBar()->Button(13)->isEnabled());
}

TEST_F(GroupsPaneTest, RectanglesListTheAreasAndGoOnlyWhenTheEngineLetsThem)
{
    const int area = MakeArea({{40, 40}});
    // The ids leave a gap on purpose, so row, index and id cannot be mixed up. Rectangle 2 spans x
    // 60 to 120 and rectangle 5 spans 150 to 210.
    for (int id : {2, 5}) {
        JsonRequest rect;
        rect.AddInt("area_id", area);
        rect.AddInt("id", id);
        rect.AddInt("l", 30 * id);
        rect.AddInt("t", 90);
        rect.AddInt("r", 30 * id + 60);
        rect.AddInt("b", 150);
        ASSERT_EQ(facade.Send("AddRect", rect), 0);
    }
    auto pane = MakePane();
    PanelListener listener;
    facade.AddObserver(&listener);
    pane->Tabs()->setCurrentIndex(CGroupsPane::TabRects);
    // The pane has not been shown, so isVisible() would be false for both lists; isVisibleTo()
    // tells which one would appear with the pane.
    EXPECT_TRUE(pane->RectsList()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->GroupsList()->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->Grid()->fixtureMode);
    EXPECT_EQ(pane->RectsList()->GetItemText(0), "Rect 2");
    EXPECT_EQ(pane->RectsList()->GetItemText(1), "Rect 5");
    // The next id is one above the highest in use, 5 + 1 = 6. Counting the rectangles would give
    // 3, and after more additions would run into 5.
    EXPECT_EQ(pane->Grid()->nextRectId, 6);
    EXPECT_EQ(pane->Grid()->rects[1], (GridRect{150, 90, 210, 150}));

    // No scene is current: the engine keeps the rectangle and so does the pane.
    ClickRow(*pane->RectsList(), 40);
    // This is an index into the grid's rectangles, not an id: index 1 is rectangle 5.
    EXPECT_EQ(pane->Grid()->selectedRect, 1);
    EXPECT_TRUE(pane->RectsToolBar()->Button(1)->isEnabled());
    EXPECT_EQ(listener.events.back(), (PanelListener::Event{PanelEvent::FixtureSelectionChanged, 0}));
    pane->RectsToolBar()->Button(1)->click();
    EXPECT_EQ(pane->RectsList()->RowCount(), 2);

    // The scene is set first and announced afterwards, so the pane reads the new scene when the
    // event reaches it.
    facade.SetCurrentScene(project.AddScene(area, "Show"));
    facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    ClickRow(*pane->RectsList(), 40);
    // The scene's part of the rectangle carries an effect.
    JsonRequest effect;
    // These fields name the rectangle's part in the scene; fixture -1 and meta 0 are the same
    // values the pane sends for a rectangle.
    effect.AddInt("area_id", area);
    effect.AddInt("scene_id", facade.CurrentSceneId());
    effect.AddInt("fixture_id", -1);
    effect.AddInt("meta_id", 0);
    effect.AddInt("rect_id", 5);
    int effects = -1;
    // The result goes back to -1 before each request, so an engine that gives no answer is not
    // taken for a count of zero.
    auto count = [&] {
        effects = -1;
        facade.Send("GetCountOfEffect", effect, [&](EventData* r) { effects = r->GetInt("count"); });
        return effects;
    };
    // Asking makes the scene's part of the rectangle, which the engine needs to delete it.
    ASSERT_EQ(count(), 0);
    pane->RectsToolBar()->Button(1)->click();
    EXPECT_EQ(pane->RectsList()->RowCount(), 1);
    // The grid's ids and boxes are parallel lists, so both must lose the entry along with the row.
    EXPECT_EQ(pane->Grid()->rectIds, (std::vector<int>{2}));
    EXPECT_EQ(pane->Grid()->rects.size(), 1u);
    EXPECT_FALSE(pane->RectsToolBar()->Button(1)->isEnabled());
    std::vector<int> left;
    facade.Send("ForEachRect", "{\"area_id\":" + std::to_string(area) + "}",
                [&](EventData* r) { left.push_back(r->GetInt("id")); });
    // Asks the engine itself, to show that rectangle 5 is gone there and rectangle 2 was left
    // alone.
    EXPECT_EQ(left, (std::vector<int>{2}));

    // Back on the fixtures: the timeline hears it, no rectangle stays selected.
    listener.events.clear();
    pane->Tabs()->setCurrentIndex(CGroupsPane::TabFixtures);
    EXPECT_TRUE(pane->Grid()->fixtureMode);
    EXPECT_EQ(pane->Grid()->selectedRect, -1);
    // Comparing the whole list, cleared just before the switch, also catches an event sent twice.
    EXPECT_EQ(listener.events, (std::vector<PanelListener::Event>{{PanelEvent::FixtureSelectionChanged, 0}}));
    // The listener is a local and has to be taken off the facade before it is destroyed.
    facade.RemoveObserver(&listener);

    // Escape does not close the pane.
    pane->show();
    QTest::keyClick(pane.get(), Qt::Key_Escape);
    EXPECT_TRUE(pane->isVisible());
}

TEST(GroupsPaneRectDeleteTest, TheRectanglesEffectsGoByTheIdsTheEngineLists)
{
    // Here the engine is scripted: it plays back the answers set below and records each request,
    // so the exact messages can be compared.
    auto engine = std::make_shared<GridEngine>();
    UIDataServer facade;
    facade.SetEngineLink(engine);
    ASSERT_EQ(facade.Init(), 0);
    engine->Model(1, "rgb");
    engine->Fixture(1, 40, 40);
    engine->Area(3, {1});
    engine->AnswerWith("ForEachRect", {R"({"id":4,"l":30,"t":30,"r":90,"b":90})"});
    // Two ids that are neither consecutive nor start at 1, so a deletion by position would send
    // the wrong numbers.
    engine->AnswerWith("ForEachEffect", {R"({"id":7})", R"({"id":11})"});
    engine->AnswerWith("DelRect", {});
    facade.SetCurrentArea(3);
    facade.SetCurrentScene(2);
    CGroupsPane pane(facade);
    pane.resize(600, 400);
    pane.Tabs()->setCurrentIndex(CGroupsPane::TabRects);
    QTest::mouseClick(pane.RectsList()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
    pane.RectsToolBar()->Button(1)->click();
    // The requests are compared as text, so the order of the keys counts along with their values.
    EXPECT_EQ(engine->Sent("ForEachEffect"),
              (std::vector<std::string>{R"({"area_id":3,"scene_id":2,"fixture_id":-1,"meta_id":0,"rect_id":4})"}));
    // One deletion is sent for each listed effect. It repeats the fields of the query and puts the
    // listed id in effect_id, while id stays -1.
    EXPECT_EQ(engine->Sent("DelEffect"),
              (std::vector<std::string>{
                  R"({"area_id":3,"scene_id":2,"fixture_id":-1,"meta_id":0,"rect_id":4,"id":-1,"effect_id":7})",
                  R"({"area_id":3,"scene_id":2,"fixture_id":-1,"meta_id":0,"rect_id":4,"id":-1,"effect_id":11})"}));
    EXPECT_EQ(engine->Sent("DelRect"), (std::vector<std::string>{R"({"area_id":3,"scene_id":2,"id":4})"}));
    EXPECT_EQ(pane.RectsList()->RowCount(), 0);
}

// Dragged fixtures go to their new places through the engine, which marks the project, and
// closing asks to save it.
TEST_F(GroupsPaneTest, DraggedFixturesMarkTheProjectSoClosingAsksToSave)
{
    MakeArea({{40, 40}, {200, 40}});
    auto pane = MakePane();
    CGroupGrid& grid = *pane->Grid();
    facade.projectPath = QStringLiteral("/shows/stage.dmx");
    // Clears the mark left by building the project, so a later mark can only come from the grid.
    SetProjectModified(facade, false);

    // A click on a fixture selects it and changes nothing; a drag moves it.
    ClickGrid(grid, {50, 50});
    ASSERT_EQ(grid.SelectedIds(), (std::vector<int>{1}));
    EXPECT_FALSE(facade.IsModified());
    // The press at (50, 50) is inside fixture 1's box. Moving by (60, 40) carries its place from
    // (40, 40) to (100, 80).
    const QPoint from = grid.ToClient(QPoint(50, 50));
    grid.LeftButtonDown(from);
    grid.MouseMove(from + QPoint(60, 40));
    grid.LeftButtonUp(from + QPoint(60, 40));
    EXPECT_EQ(facade.GetFixture(1)->pos_x, 100.0f);
    EXPECT_EQ(facade.GetFixture(1)->pos_y, 80.0f);
    EXPECT_TRUE(facade.IsModified());

    std::vector<QString> asked;
    // Records the text of each box and answers No, so closing the frame does not wait for a
    // person. It is declared before the frame and so outlives it.
    KitMessageBox::Scope answers([&](const KitMessageBox::Request& r) {
        asked.push_back(r.text);
        return int(KitMessageBox::AnswerNo);
    });
    CMainFrame frame(facade);
    frame.show();
    // Answering No lets the window close without saving; comparing the whole list then shows that
    // exactly one question was asked.
    EXPECT_TRUE(frame.close());
    EXPECT_EQ(asked, std::vector<QString>{LanguageTexts::Instance().GetText("ID_MAINFREAM_SAVE")});
}

// After a load the current area is none until one is chosen: the pane shows nothing of the
// project before, offers no rectangle, and takes the area chosen next even when its id is
// the one it showed.
TEST_F(GroupsPaneTest, AfterALoadThePaneFollowsTheCurrentArea)
{
    const int area = MakeArea({{40, 40}, {200, 40}});
    TempFolder folder;
    const std::string file = (folder.path / "stage.dmx").string();
    // Saved before the group is made, so the file holds the area and its fixtures but no group.
    ASSERT_EQ(facade.Send("SaveToFile", "{\"path\":\"" + file + "\"}"), 0);
    auto pane = MakePane();
    facade.NotifyObservers(nullptr, PanelEvent::CurrentAreaChanged, 0);
    pane->Grid()->SelectFixtures({1, 2});
    pane->OnCommand(CGroupsPane::CmdAdd);
    ASSERT_EQ(pane->GroupsList()->RowCount(), 1);

    // The load, as the project commands run it: panes reset, then everyone told.
    ASSERT_EQ(facade.Send("LoadFromFile", "{\"path\":\"" + file + "\"}"), 0);
    ASSERT_EQ(facade.CurrentAreaId(), -1);
    // The pane has to let go of the old area before ProjectLoaded is sent, otherwise it could
    // still act on an area from the project before.
    pane->FollowCurrentArea();
    facade.NotifyObservers(nullptr, PanelEvent::ProjectLoaded, 0);
    EXPECT_EQ(pane->AreaId(), -1);
    EXPECT_EQ(pane->GroupsList()->RowCount(), 0);
    EXPECT_TRUE(pane->Grid()->cells.empty());
    pane->Tabs()->setCurrentIndex(CGroupsPane::TabRects);
    EXPECT_FALSE(pane->RectsToolBar()->Button(0)->isEnabled());

    // The user picks the area again: the pane reloads it and a rectangle drawn lands in it.
    facade.SetCurrentArea(area);
    facade.NotifyObservers(nullptr, PanelEvent::CurrentAreaChanged, 0);
    // The id equals the one shown before the load. The pane still has to load it again, because it
    // was reset to -1 in between.
    EXPECT_EQ(pane->AreaId(), area);
    EXPECT_EQ(pane->Grid()->cells.size(), 2u);
    EXPECT_EQ(pane->GroupsList()->RowCount(), 0);  // the group was never saved
    ASSERT_TRUE(pane->RectsToolBar()->Button(0)->isEnabled());
    pane->RectsToolBar()->Button(0)->click();
    CGroupGrid& grid = *pane->Grid();
    // With the add button pressed, this drag draws a rectangle instead of a selection band.
    grid.LeftButtonDown(grid.ToClient(QPoint(30, 120)));
    grid.MouseMove(grid.ToClient(QPoint(95, 185)));
    grid.LeftButtonUp(grid.ToClient(QPoint(95, 185)));
    std::vector<int> rects;
    facade.Send("ForEachRect", "{\"area_id\":" + std::to_string(area) + "}",
                [&](EventData* r) { rects.push_back(r->GetInt("id")); });
    // The area had no rectangles, so the first one drawn gets id 1.
    EXPECT_EQ(rects, std::vector<int>{1});
    EXPECT_EQ(pane->RectsList()->RowCount(), 1);
}

TEST_F(GroupsPaneTest, TheEditorTabShowsTheGroupsPaneWithItsGridAndARectangle)
{
    std::vector<QPoint> positions;
    // Two rows of four: x runs from 40 to 160, fixtures 1 to 4 at y 40 and 5 to 8 at y 80. The
    // rectangle starts at x 240, clear of them.
    for (int i = 0; i < 8; ++i)
        positions.push_back({40 + 40 * (i % 4), 40 + 40 * (i / 4)});
    const int area = MakeArea(positions);
    JsonRequest rect;
    rect.AddInt("area_id", area);
    rect.AddInt("id", 1);
    rect.AddInt("l", 240);
    rect.AddInt("t", 30);
    rect.AddInt("r", 390);
    rect.AddInt("b", 120);
    ASSERT_EQ(facade.Send("AddRect", rect), 0);
    facade.SetCurrentScene(project.AddScene(area, "Show"));
    CMainFrame frame(facade);
    frame.ApplyLanguage();
    frame.resize(1400, 860);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    auto* pane = dynamic_cast<CGroupsPane*>(frame.GroupsPane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(frame.FindPane(CMainFrame::PaneGroups)->Window(), pane);
    // The frame's main grid is the pane's own grid, not a second one, so a selection made in
    // either place is the same.
    EXPECT_EQ(frame.MainGrid(), pane->Grid());
    facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    pane->Grid()->SelectFixtures({1, 2, 3, 4});
    pane->OnCommand(CGroupsPane::CmdAdd);
    pane->Grid()->SelectFixtures({5, 6});
    pane->OnCommand(CGroupsPane::CmdAdd);
    QTest::mouseClick(pane->GroupsList()->viewport(), Qt::LeftButton, {}, QPoint(30, 40));
    Pump();
    QImage groups(frame.size(), QImage::Format_RGB32);
    frame.render(&groups);
    EXPECT_TRUE(KeepTestPicture(groups, "mainframe-groups-fixtures.png"));
    pane->Tabs()->setCurrentIndex(CGroupsPane::TabRects);
    QTest::mouseClick(pane->RectsList()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
    Pump();
    QImage picture(frame.size(), QImage::Format_RGB32);
    frame.render(&picture);
    EXPECT_TRUE(KeepTestPicture(picture, "mainframe-groups.png"));
    // The rectangle's orange frame shows where the grid puts it.
    const QPoint corner = pane->Grid()->mapTo(&frame, pane->Grid()->ToClient(QPoint(300, 30)));
    // The sampled point (300, 30) lies on the rectangle's top edge, which runs from x 240 to 390
    // at y 30. Mapping it through the grid into the frame also checks where the grid is placed.
    EXPECT_EQ(QColor(picture.pixel(corner)), QColor(229, 121, 72));
    const QPoint row = pane->RectsList()->viewport()->mapTo(&frame, QPoint(6, 6));
    EXPECT_EQ(QColor(picture.pixel(row)), QColor(CListBoxCH::kSelectedColor));
}

// While a scene plays the groups pane is disabled and looks it, like the other panes: its
// chosen group turns grey instead of staying orange (mainframe-playing.png).
TEST_F(GroupsPaneTest, WhileAScenePlaysTheGroupsPaneLooksDisabled)
{
    const int area = MakeArea({{40, 40}, {80, 40}, {120, 40}, {160, 40}});
    facade.SetCurrentScene(project.AddScene(area, "Show"));
    CMainFrame frame(facade);
    frame.ApplyLanguage();
    frame.resize(1400, 860);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    auto* pane = dynamic_cast<CGroupsPane*>(frame.GroupsPane());
    ASSERT_NE(pane, nullptr);
    facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    pane->Grid()->SelectFixtures({1, 2});
    pane->OnCommand(CGroupsPane::CmdAdd);
    pane->Grid()->SelectFixtures({3, 4});
    pane->OnCommand(CGroupsPane::CmdAdd);
    QTest::mouseClick(pane->GroupsList()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
    Pump();
    const QPoint row = pane->GroupsList()->viewport()->mapTo(&frame, QPoint(6, 6));
    // Renders the frame anew on each call, so every check sees the state at that moment.
    auto shot = [&frame] {
        QImage image(frame.size(), QImage::Format_RGB32);
        frame.render(&image);
        return image;
    };
    EXPECT_EQ(QColor(shot().pixel(row)), QColor(CListBoxCH::kSelectedColor));

    // Playback is only announced here, no scene really runs; the event is enough to disable the
    // panes.
    facade.DispatchEvent(PanelEvent::PlaybackStarted, 0);
    Pump();
    const QImage playing = shot();
    EXPECT_TRUE(KeepTestPicture(playing, "mainframe-playing.png"));
    EXPECT_FALSE(pane->GroupsList()->isEnabled());
    EXPECT_FALSE(frame.AreasPane()->isEnabled());
    EXPECT_EQ(QColor(playing.pixel(row)), QColor(CListBoxCH::kDisabledSelectedColor));
    // No row of the list is orange any more.
    const QRect list(pane->GroupsList()->viewport()->mapTo(&frame, QPoint(0, 0)), pane->GroupsList()->viewport()->size());
    // Both group rows are scanned pixel by pixel, since one sample could miss orange left
    // elsewhere. Each comparison adds 1 when it matches.
    int orange = 0;
    for (int y = list.top(); y < list.top() + 2 * CListBoxCH::kRowHeight; ++y)
        for (int x = list.left(); x < list.right(); ++x)
            orange += QColor(playing.pixel(x, y)) == QColor(CListBoxCH::kSelectedColor);
    EXPECT_EQ(orange, 0);

    facade.DispatchEvent(PanelEvent::PlaybackStopped, 0);
    Pump();
    // The orange returns without a new click, so disabling the pane did not lose the chosen group.
    EXPECT_EQ(QColor(shot().pixel(row)), QColor(CListBoxCH::kSelectedColor));
}

TEST_F(GroupsPaneTest, ToolbarTipsAndTabsFollowTheLanguage)
{
    MakeArea({{40, 40}});
    auto pane = MakePane();
    EXPECT_EQ(pane->GroupsToolBar()->ButtonCount(), 14);
    EXPECT_EQ(pane->RectsToolBar()->ButtonCount(), 4);
    EXPECT_EQ(pane->GroupsToolBar()->ButtonTooltip(12), "Rectangle");
    EXPECT_EQ(pane->RectsToolBar()->ButtonTooltip(0), "Add rectangle");
    EXPECT_EQ(pane->Tabs()->tabText(1), "Rectangles");
    LanguageTexts::Instance().SetLanguage("chinese");
    // The texts are fetched again only when the pane is told to, so switching the language needs
    // this call as well.
    pane->ApplyLanguage();
    EXPECT_EQ(pane->Tabs()->tabText(0), QString::fromUtf8("灯具"));
    EXPECT_EQ(pane->GroupsToolBar()->ButtonTooltip(13), QString::fromUtf8("矩阵"));
    // The language belongs to a shared instance and would otherwise stay Chinese after this test.
    LanguageTexts::Instance().SetLanguage("english");
}

// ------------------------------------------------------------------------------------------

TEST(MatrixLayoutDlgTest, ChoosingOneSideOfTheMatrixPicksTheOther)
{
    // The edges are covered too: a prime offers only 1 and itself, and zero fixtures offer
    // nothing.
    struct Case {
        int fixtures;
        std::vector<int> offered;
    } cases[] = {{12, {1, 2, 3, 4, 6, 12}}, {7, {1, 7}}, {1, {1}}, {0, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(MatrixLayoutDlg::Divisors(c.fixtures), c.offered) << c.fixtures;

    const std::vector<int> choices = MatrixLayoutDlg::Divisors(12);
    MatrixLayoutDlg dialog(choices, choices);
    QComboBox* rows = dialog.RowBox();
    QComboBox* columns = dialog.ColumnBox();
    ASSERT_EQ(rows->count(), 6);
    // The dialog opens on a single row holding all 12 fixtures.
    EXPECT_EQ(rows->currentText(), "1");
    EXPECT_EQ(columns->currentText(), "12");
    // setCurrentIndex does not emit activated(), which Qt keeps for choices by the user, so the
    // signal is emitted by hand. Index 2 is 3 rows, which leaves 12 / 3 = 4 columns.
    rows->setCurrentIndex(2);
    emit rows->activated(2);
    EXPECT_EQ(columns->currentText(), "4");
    // The other way round: index 4 is 6 columns, so the rows become 12 / 6 = 2.
    columns->setCurrentIndex(4);
    emit columns->activated(4);
    EXPECT_EQ(rows->currentText(), "2");
    // The boxes already show a shape, but the results stay 0 until the dialog is accepted. A
    // cancelled dialog keeps them at 0.
    EXPECT_EQ(dialog.Rows(), 0);
    dialog.accept();
    EXPECT_EQ(dialog.Rows(), 2);
    EXPECT_EQ(dialog.Columns(), 6);

    MatrixLayoutDlg cancelled(choices, choices);
    cancelled.reject();
    EXPECT_EQ(cancelled.Rows(), 0);
    EXPECT_EQ(cancelled.Columns(), 0);
}

// ------------------------------------------------------------------------------------------

class FixtureSortTest : public LayoutEditorTest {
protected:
    // Reads the ids from the third column, top to bottom, as the order the user sees.
    std::vector<std::string> ListedIds(const CFixtureSort& dialog)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i)
            ids.push_back(dialog.List()->topLevelItem(i)->text(2).toStdString());
        return ids;
    }
};

TEST_F(FixtureSortTest, RecordingPutsTheClickedFixturesFirstAndNumbersThem)
{
    std::vector<QPoint> positions;
    for (int i = 0; i < 9; ++i)
        positions.push_back({40 + 50 * (i % 5), 40 + 60 * (i / 5)});
    MakeArea(positions);
    // The list keeps the order given, neither sorted by id nor by place.
    CFixtureSort dialog(facade, {5, 9, 2});
    dialog.resize(680, 460);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(ListedIds(dialog), (std::vector<std::string>{"5", "9", "2"}));
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), "RGB");
    // Fixture 5 starts at 1 + 3 * 4 = 13 and has three channels, hence 13-15.
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), "13-15");

    // Up on the first row changes nothing.
    dialog.OnListClick(0);
    dialog.ToolBar()->Button(0)->click();
    EXPECT_EQ(ListedIds(dialog), (std::vector<std::string>{"5", "9", "2"}));

    CGroupGrid& grid = *dialog.Grid();
    // Button 3 starts recording and button 4 ends it. Moving rows is off meanwhile, because the
    // clicks decide the order.
    dialog.ToolBar()->Button(3)->click();
    EXPECT_FALSE(dialog.ToolBar()->Button(0)->isEnabled());
    EXPECT_FALSE(dialog.ToolBar()->Button(3)->isEnabled());
    // Gives a point 5 inside the box's top left corner, which is enough to hit it.
    auto centre = [&](int id) {
        const GridRect box = grid.cells.at(id).Box();
        return QPoint(box.left + 5, box.top + 5);
    };
    ClickGrid(grid, centre(2));
    ClickGrid(grid, centre(2));  // twice: recorded once
    ClickGrid(grid, centre(5));
    // Recorded fixtures come first in click order; 9 has not been clicked yet and keeps its place
    // behind them.
    EXPECT_EQ(ListedIds(dialog), (std::vector<std::string>{"2", "5", "9"}));
    // Each mark pairs a fixture id with its position counted from 0. The second click on 2 added
    // no mark.
    EXPECT_EQ(grid.orderMarks, (std::vector<std::pair<int, int>>{{2, 0}, {5, 1}}));
    const QImage picture = grid.RenderBackBuffer();
    // The colour is sampled 2 to the left of the click point, still inside the box. Fixture 9 is
    // checked the same way to show that unrecorded boxes lack it.
    for (int id : {2, 5})
        EXPECT_EQ(QColor(picture.pixel(grid.ToClient(centre(id)) + QPoint(-2, 0))), QColor(43, 123, 229)) << id;
    EXPECT_NE(QColor(picture.pixel(grid.ToClient(centre(9)) + QPoint(-2, 0))), QColor(43, 123, 229));
    EXPECT_TRUE(KeepTestPicture(picture, "fixture-order.png"));
    QImage window(dialog.size(), QImage::Format_RGB32);
    dialog.render(&window);
    EXPECT_TRUE(KeepTestPicture(window, "fixture-order-dialog.png"));

    ClickGrid(grid, centre(9));
    EXPECT_EQ(grid.orderMarks.back(), (std::pair<int, int>{9, 2}));
    dialog.ToolBar()->Button(4)->click();
    EXPECT_FALSE(dialog.Recording());
    EXPECT_TRUE(dialog.ToolBar()->Button(0)->isEnabled());
    // Ending the recording clears the marks from the grid but leaves the recorded order in the
    // list.
    EXPECT_TRUE(grid.orderMarks.empty());

    dialog.accept();
    EXPECT_EQ(dialog.FixtureIds(), (std::vector<int>{2, 5, 9}));

    CFixtureSort cancelled(facade, {5, 9, 2});
    cancelled.OnListClick(0);
    // Moving the first row down swaps 5 and 9. Rejecting then gives back the order the dialog was
    // opened with.
    cancelled.OnCommand(CFixtureSort::CmdDown);
    EXPECT_EQ(ListedIds(cancelled), (std::vector<std::string>{"9", "5", "2"}));
    cancelled.reject();
    EXPECT_EQ(cancelled.FixtureIds(), (std::vector<int>{5, 9, 2}));
}

// ------------------------------------------------------------------------------------------

class EditAreaTest : public LayoutEditorTest {
protected:
    // Each row comes back as its columns joined by a bar, so "Front|2" is area Front with two
    // fixtures.
    std::vector<std::string> Rows(const CEditArea& dialog) { return ShownRows(*dialog.List()); }
    std::vector<int> AreaFixtures(int area) { return facade.GetArea(area)->fixture_ids; }
};

TEST_F(EditAreaTest, AClickedFixtureMovesIntoTheEditedArea)
{
    const int front = MakeArea({{40, 40}, {120, 40}}, "Front");
    const int back = MakeArea({{200, 40}}, "Back");
    PanelListener listener;
    facade.AddObserver(&listener);
    {
        CEditArea dialog(facade);
        dialog.show();
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Front|2", "Back|1"}));
        // The dialog starts on the first listed area, although Back was made last and is the
        // current one.
        EXPECT_EQ(dialog.Grid()->editedAreaId, front);
        // Fixtures of all areas are on the grid, two from Front and one from Back; otherwise one
        // could not be clicked over from another area.
        EXPECT_EQ(dialog.Grid()->cells.size(), 3u);

        // Hits fixture 3 at (200, 40). It leaves Back as it enters Front, so a fixture is not in
        // both.
        ClickGrid(*dialog.Grid(), {205, 45});
        EXPECT_EQ(AreaFixtures(front), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(AreaFixtures(back), (std::vector<int>{}));
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Front|3", "Back|0"}));

        // Choosing Back edits Back; the fixture moves back out of Front.
        dialog.List()->SelectRow(dialog.List()->topLevelItem(1));
        EXPECT_EQ(dialog.Grid()->editedAreaId, back);
        // Hits fixture 1 at (40, 40), which now moves from Front to Back.
        ClickGrid(*dialog.Grid(), {45, 45});
        EXPECT_EQ(AreaFixtures(back), (std::vector<int>{1}));
        EXPECT_EQ(AreaFixtures(front), (std::vector<int>{2, 3}));
        EXPECT_EQ(dialog.Grid()->editedAreaId, back);

        // The toolbar empties the focused area.
        dialog.ToolBar()->Button(0)->click();
        // Emptying Back releases fixture 1 without handing it to Front, which stays at two.
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Front|2", "Back|0"}));

        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        QImage picture(dialog.size(), QImage::Format_RGB32);
        dialog.render(&picture);
        EXPECT_TRUE(KeepTestPicture(picture, "area-editor.png"));

        // Drops the events from editing, so the list below holds only what closing the dialog
        // sends.
        listener.events.clear();
        dialog.reject();
        // Changes were sent: the panes hear of them even on Cancel.
        EXPECT_EQ(listener.events, (std::vector<PanelListener::Event>{{PanelEvent::FixturesChanged, 0}}));
    }
    {
        CEditArea untouched(facade);
        listener.events.clear();
        // Cancelling without any change tells nobody, while accepting sends the event even when
        // nothing was changed.
        untouched.reject();
        EXPECT_TRUE(listener.events.empty());
        CEditArea confirmed(facade);
        confirmed.accept();
        EXPECT_EQ(listener.events, (std::vector<PanelListener::Event>{{PanelEvent::FixturesChanged, 0}}));
    }
    facade.RemoveObserver(&listener);
}

TEST_F(EditAreaTest, OnlyTheGlobalAreaListsNothingAndMarksNoArea)
{
    CEditArea dialog(facade);
    // No area has been made in this test, so the list is empty and the edited area stays at 0.
    EXPECT_TRUE(Rows(dialog).empty());
    EXPECT_EQ(dialog.Grid()->editedAreaId, 0);
    EXPECT_EQ(dialog.List()->ColumnCaption(1), "Number of fixtures");
}

}  // namespace
