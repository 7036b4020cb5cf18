/*
 * Drives the scenes pane as a user would, with toolbar clicks, drop-down choices, typed names and
 * drags, and compares the rows shown with what the engine holds. Requests go through a
 * `UIDataServer`, which the pane and a recording listener both observe, so the tests can also
 * check which changes were told. The fixture creates an area, shows the pane and makes that area
 * current; tests then add scenes directly to the project and refill the list. Message boxes are
 * answered by a handler that keeps each request for inspection.
 */
#include "PaneTestProject.h"
#include "QStringPrinter.h"

#include <kit/KitApplication.h>
#include <kit/KitMessageBox.h>
#include <kit/KitToolBar.h>
#include <layout/CScenesPane.h>
#include <client/LanguageTexts.h>
#include <shell/ProjectCommands.h>
#include <client/UIDataServer.h>

#include "AppTestFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>
#include "TestPicture.h"

namespace {

using Rows = std::vector<std::string>;
using Ports = std::vector<std::pair<int, int>>;
using Event = PanelListener::Event;

// The scenes pane showing area 2 of a demo engine project, with message boxes answered.
class ScenesPaneTest : public ::testing::Test {
protected:
    // The hooks and the listener are in place before the area is made current, and the window is
    // exposed before any test sends mouse input to it.
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        area = project.AddArea("Stage");
        facade.AddObserver(&listener);
        pane.CreatePane();
        pane.links.emptyTimeline = [this] { ++timelineEmptied; };
        pane.resize(640, 360);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        ShowArea(area);
    }

    // What the areas pane does when a row is selected.
    void ShowArea(int id)
    {
        // The pane is not called directly: it learns of the area through the server's notice, as
        // it would in the program.
        facade.SetCurrentArea(id);
    }
    // Scenes added through the project do not reach the list by themselves, so it is refilled. The
    // recorded events are dropped afterwards, and a test begins with none. In a fresh area the ids
    // count from 1 in the order given.
    void AddScenes(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            project.AddScene(area, name);
        pane.Refill();
        listener.events.clear();
    }
    KitReportGrid* Grid() { return pane.Report(); }
    QTreeWidgetItem* Row(int index) { return Grid()->topLevelItem(index); }
    // Presses the toolbar button for a command. As in the other helpers, a failed ASSERT leaves
    // only the helper, and the calling test goes on.
    void Click(int command)
    {
        QToolButton* button = pane.ToolBar()->Button(pane.ToolBar()->IndexOf(command));
        ASSERT_NE(button, nullptr) << command;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The user picks an entry of a drop-down cell.
    void Choose(int row, int column, const char* caption)
    {
        ASSERT_TRUE(Grid()->EditCell(Row(row), column));
        auto* combo = OpenEditor<QComboBox>(*Grid());
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(QString::fromUtf8(caption));
        ASSERT_GE(index, 0) << caption;
        // Changing the index in code does not send `activated`, which Qt keeps for choices made by
        // the user, so the next line sends it by hand.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        // Lets work queued by the choice run, so that the caller reads the rows as they are
        // afterwards.
        QCoreApplication::processEvents();
    }
    void Rename(int row, const char* text)
    {
        Grid()->setCurrentItem(Row(row));
        Click(CScenesPane::ID_RENAME_SCENE);
        auto* editor = OpenEditor<QLineEdit>(*Grid());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        // The old text has to go first: typing an empty string presses no keys, and the editor
        // would otherwise commit the old name and leave the empty case untested.
        editor->del();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // The scene ids in display order, taken from the data stored with each row rather than from
    // its text.
    std::vector<int> RowIds()
    {
        std::vector<int> ids;
        for (QTreeWidgetItem* row : Grid()->TopLevelRows())
            ids.push_back(Grid()->ItemData(row, CScenesPane::ItemName));
        return ids;
    }

    // Declared first because the project and the pane take a reference to it; destruction runs in
    // reverse, so the server outlives both.
    UIDataServer facade;
    PaneTestProject project{facade};
    PanelListener listener;
    CScenesPane pane{facade};
    // Replaced in SetUp. Several tests write the area id 2 straight into their requests and
    // therefore depend on this area getting that id.
    int area = -1;
    int timelineEmptied = 0;
    // Must come before `answering`, whose handler appends to it.
    std::vector<KitMessageBox::Request> boxes;
    // Answers boxes without a user while the fixture lives: Yes to a Yes/No question, OK to
    // anything else.
    KitMessageBox::Scope answering{[this](const KitMessageBox::Request& request) {
        boxes.push_back(request);
        return int(request.buttons == KitMessageBox::YesNo ? KitMessageBox::AnswerYes : KitMessageBox::AnswerOk);
    }};
};

TEST_F(ScenesPaneTest, AddNamesScenesInTurnAndMakesTheNewOneCurrent)
{
    EXPECT_EQ(Grid()->topLevelItemCount(), 0);
    for (const char* expected : {"Scenes1", "Scenes2"}) {
        // Cleared in each round, so the comparison below proves that one click sends one notice
        // and not one for every scene so far.
        listener.events.clear();
        Click(CScenesPane::ID_ADD_SCENE);
        const QList<QTreeWidgetItem*> selected = Grid()->SelectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.front()->text(CScenesPane::ColName), QString::fromUtf8(expected));
        EXPECT_EQ(facade.CurrentSceneId(), Grid()->ItemData(selected.front(), CScenesPane::ItemName));
        ASSERT_NE(facade.GetCurrentScene(), nullptr);
        EXPECT_EQ(facade.GetCurrentScene()->name, expected);
        EXPECT_EQ(listener.events, (std::vector<Event>{{PanelEvent::CurrentSceneChanged, 0}}));
    }
    // The fields are index, name, duration, loops, next, stop and port, and the stop field is
    // empty. A new scene names itself as the next one.
    EXPECT_EQ(ShownRows(*Grid()), (Rows{"0|Scenes1|0.00s|Always loop|Scenes1||Default", "1|Scenes2|0.00s|Always loop|Scenes2||Default"}));
    EXPECT_TRUE(facade.IsModified());
}

TEST_F(ScenesPaneTest, DuplicateCutsTheNameBeforeCopyAndCountsOn)
{
    AddScenes({"Show"});
    Grid()->SelectRow(Row(0));
    // The second round copies "Show Copy 1". Its ending is cut before the number is chosen, giving
    // "Show Copy 2" and not "Show Copy 1 Copy 1".
    for (const char* expected : {"Show Copy 1", "Show Copy 2"}) {
        Click(CScenesPane::ID_COPY_SCENE);  // the copy just made is selected
        ASSERT_EQ(Grid()->SelectedRows().size(), 1);
        EXPECT_EQ(Grid()->SelectedRows().front()->text(CScenesPane::ColName), QString::fromUtf8(expected));
    }
    EXPECT_EQ(project.Scenes(area), (std::vector<std::pair<int, std::string>>{{1, "Show"}, {2, "Show Copy 1"}, {3, "Show Copy 2"}}));
}

TEST_F(ScenesPaneTest, RowsShowIndexDurationLoopsNextAndPort)
{
    AddScenes({"Intro", "Chase", "Finale"});
    // Durations are stored at 25 units to the second: 250 shows as 10.00s, and the 1 set further
    // down as 0.04s.
    project.Scene(area, 1)->timeline_duration = 250;
    project.Scene(area, 2)->cycles = 3;
    project.Scene(area, 2)->next_scene_id = 3;
    // Port 4 is tied to scene 3 by a trigger request, since the port is not a field of the scene
    // itself.
    facade.Send("UpdateTrigger", R"({"area_id":2,"id":4,"scene_id":3})");
    pane.Refill();
    EXPECT_EQ(ShownRows(*Grid()), (Rows{"0|Intro|10.00s|Always loop|Intro||Default",
                                         "1|Chase|0.00s|3 Loops|Finale||Default",
                                         "2|Finale|0.00s|Always loop|Finale||Port:4"}));

    // A scene that changed elsewhere shows its new duration when that is told.
    project.Scene(area, 3)->timeline_duration = 1;
    // There is no refill here, so the row has to take up the new duration from the notice alone.
    facade.NotifyObservers(nullptr, PanelEvent::SceneUpdated, 0);
    EXPECT_EQ(Row(2)->text(CScenesPane::ColDuration), QStringLiteral("0.04s"));

    // Deleting the first: the index counts positions, the ids stay.
    Grid()->SelectRow(Row(0));
    Click(CScenesPane::ID_DELETE_SCENE);
    EXPECT_EQ(RowIds(), (std::vector<int>{2, 3}));
    EXPECT_EQ(Row(0)->text(CScenesPane::ColIndex), QStringLiteral("0"));
    EXPECT_EQ(Row(1)->text(CScenesPane::ColIndex), QStringLiteral("1"));
    EXPECT_TRUE(Grid()->SelectedRows().isEmpty());
}

TEST_F(ScenesPaneTest, EditsChangeTheEditedSceneWhicheverRowIsSelected)
{
    AddScenes({"Intro", "Chase", "Finale"});
    // `shown` is the whole list after the edit. The cases build on each other: the 12 loops set
    // first are still expected in the later rows.
    struct Case {
        int row;
        int column;
        const char* choice;
        Rows shown;
    };
    const Case cases[] = {
        {1, CScenesPane::ColLoops, "12 Loops",
         {"0|Intro|0.00s|Always loop|Intro||Default", "1|Chase|0.00s|12 Loops|Chase||Default",
          "2|Finale|0.00s|Always loop|Finale||Default"}},
        {1, CScenesPane::ColNext, "Intro",
         {"0|Intro|0.00s|Always loop|Intro||Default", "1|Chase|0.00s|12 Loops|Intro||Default",
          "2|Finale|0.00s|Always loop|Finale||Default"}},
        {2, CScenesPane::ColLoops, "7 Loops",
         {"0|Intro|0.00s|Always loop|Intro||Default", "1|Chase|0.00s|12 Loops|Intro||Default",
          "2|Finale|0.00s|7 Loops|Finale||Default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // A different row from the edited one is selected each time, so an edit applied to the
        // selection would change Intro and be noticed.
        Grid()->SelectRow(Row(0));
        Choose(c.row, c.column, c.choice);
        EXPECT_EQ(ShownRows(*Grid()), c.shown);
        EXPECT_TRUE(Grid()->SelectedRows().isEmpty());  // the list was filled anew
    }
    // The engine is checked as well as the text: "Always loop" is stored as 0 cycles, and Next as
    // a scene id.
    EXPECT_EQ(project.Scene(area, 2)->cycles, 12);
    EXPECT_EQ(project.Scene(area, 2)->next_scene_id, 1);
    EXPECT_EQ(project.Scene(area, 3)->cycles, 7);
    EXPECT_EQ(project.Scene(area, 1)->cycles, 0);

    // Renaming goes to the edited row too; an empty name keeps the old one.
    Grid()->SelectRow(Row(0));
    Rename(2, "Big finish");
    EXPECT_EQ(project.Scene(area, 3)->name, "Big finish");
    EXPECT_EQ(Row(2)->text(CScenesPane::ColName), QStringLiteral("Big finish"));
    Rename(1, "");
    EXPECT_EQ(project.Scene(area, 2)->name, "Chase");
    EXPECT_EQ(Row(1)->text(CScenesPane::ColName), QStringLiteral("Chase"));
    // The Next list follows the names.
    ASSERT_EQ(Grid()->ColumnChoices(CScenesPane::ColNext).size(), 3);
    EXPECT_EQ(Grid()->ColumnChoices(CScenesPane::ColNext)[2].caption, QStringLiteral("Big finish"));
    // The choice carries the scene id as its value and the name only as its caption, so renaming a
    // scene does not break links to it.
    EXPECT_EQ(Grid()->ColumnChoices(CScenesPane::ColNext)[2].value, 3);
}

TEST_F(ScenesPaneTest, EachSceneHoldsAtMostOnePortAndAPortOnlyOneScene)
{
    AddScenes({"Intro", "Chase"});
    // `ports` lists pairs of port and scene id after the choice, ordered by port, and `refused`
    // tells whether a message is expected.
    struct Case {
        int row;
        const char* choice;
        Ports ports;
        bool refused;
    };
    // The state carries over from case to case. Scene 1 moves from port 3 to 5, which frees port
    // 3, and so scene 2 can take it in the fifth case.
    const Case cases[] = {
        {0, "Port:3", {{3, 1}}, false},
        {0, "Port:5", {{5, 1}}, false},          // the old port goes
        {1, "Port:5", {{5, 1}}, true},           // held by another scene
        {0, "Port:5", {{5, 1}}, true},           // its own port
        {1, "Port:3", {{3, 2}, {5, 1}}, false},
        {0, "Default", {{3, 2}}, false},         // no port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.choice);
        // Messages from earlier cases must not count towards this one.
        boxes.clear();
        Choose(c.row, CScenesPane::ColPort, c.choice);
        EXPECT_EQ(project.Ports(area), c.ports);
        // Also guards the reads of boxes[0] below, which need an entry.
        ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes[0].text, QStringLiteral("this port has been used!"));
            EXPECT_EQ(boxes[0].caption, QStringLiteral("ZuvaroStagora"));
            EXPECT_EQ(boxes[0].buttons, KitMessageBox::Ok);
        }
        // The list shows what the engine holds, also after a refusal.
        for (int row = 0; row < 2; ++row) {
            // Works out the expected text from the port pairs. Scene ids start at 1 and rows at 0,
            // hence row + 1.
            QString shown = QStringLiteral("Default");
            for (const auto& [port, scene] : c.ports)
                if (scene == row + 1)
                    shown = QStringLiteral("Port:%1").arg(port);
            EXPECT_EQ(Row(row)->text(CScenesPane::ColPort), shown) << row;
        }
    }
}

TEST_F(ScenesPaneTest, DeletingASceneTakesItsPortAndClearsItIfCurrent)
{
    AddScenes({"Intro", "Chase", "Finale"});
    facade.Send("UpdateTrigger", R"({"area_id":2,"id":7,"scene_id":2})");
    facade.Send("UpdateTrigger", R"({"area_id":2,"id":9,"scene_id":3})");
    // Selecting the row also makes scene 2 current, which is what the delete below has to undo.
    pane.SelectSceneById(2);
    ASSERT_EQ(facade.CurrentSceneId(), 2);

    Click(CScenesPane::ID_DELETE_SCENE);
    ASSERT_EQ(boxes.size(), 1u);  // asked first, answered Yes
    EXPECT_EQ(boxes[0].buttons, KitMessageBox::YesNo);
    EXPECT_EQ(RowIds(), (std::vector<int>{1, 3}));
    // Port 7 went with its scene, while port 9 still belongs to scene 3.
    EXPECT_EQ(project.Ports(area), (Ports{{9, 3}}));
    // The deleted scene was current: it is current no longer, and the timeline is empty.
    EXPECT_EQ(facade.CurrentSceneId(), -1);
    EXPECT_EQ(facade.GetCurrentScene(), nullptr);
    EXPECT_EQ(timelineEmptied, 1);

    // Deleting a scene that is not current (another part made scene 3 current) leaves it.
    Grid()->SelectRow(Row(0));
    // Selecting the row has just made scene 1 current. This moves the current scene to 3 while the
    // row stays selected, so the delete hits a scene that is not current.
    facade.SetCurrentScene(3);
    Click(CScenesPane::ID_DELETE_SCENE);
    EXPECT_EQ(facade.CurrentSceneId(), 3);
    EXPECT_EQ(timelineEmptied, 1);

    // A delete the engine refuses keeps the port: the scene went elsewhere, its row stayed.
    ASSERT_EQ(facade.engine->DelSceneOfArea(area, 3), 0);
    Grid()->SelectRow(Row(0));
    Click(CScenesPane::ID_DELETE_SCENE);
    EXPECT_EQ(project.Ports(area), (Ports{{9, 3}}));
    EXPECT_EQ(RowIds(), (std::vector<int>{3}));

    // The last scene: nothing is current any more.
    project.AddScene(area, "Last");
    pane.Refill();
    pane.SelectSceneById(RowIds().back());
    // The row count is read once, so a delete that removes nothing ends in a failed check below
    // and not in an endless loop.
    for (int i = Grid()->topLevelItemCount(); i > 0; --i) {
        Grid()->SelectRow(Row(0));
        Click(CScenesPane::ID_DELETE_SCENE);
    }
    EXPECT_EQ(Grid()->topLevelItemCount(), 0);
    EXPECT_EQ(facade.CurrentSceneId(), -1);
}

TEST_F(ScenesPaneTest, MovesSwapIdsAndNextLinksAndPortsFollow)
{
    AddScenes({"Intro", "Chase", "Finale"});
    project.Scene(area, 1)->next_scene_id = 2;
    facade.Send("UpdateTrigger", R"({"area_id":2,"id":1,"scene_id":1})");
    pane.Refill();

    Grid()->SelectRow(Row(1));
    // Scene ids follow position, so the swap gives Chase the id 1 and Intro the id 2. Intro's next
    // link changes from 2 to 1 and still leads to Chase, and port 1 changes from scene 1 to 2 to
    // stay with Intro.
    Click(CScenesPane::ID_MOVE_SCENE_UP);
    EXPECT_EQ(ShownRows(*Grid()), (Rows{"0|Chase|0.00s|Always loop|Chase||Default",
                                         "1|Intro|0.00s|Always loop|Chase||Port:1",
                                         "2|Finale|0.00s|Always loop|Finale||Default"}));
    ASSERT_EQ(Grid()->SelectedRows().size(), 1);
    EXPECT_EQ(Grid()->SelectedRows().front()->text(CScenesPane::ColName), QStringLiteral("Chase"));

    // The first up and the last down keep their ids and are selected again.
    for (int command : {CScenesPane::ID_MOVE_SCENE_UP, CScenesPane::ID_MOVE_SCENE_DOWN}) {
        const int row = command == CScenesPane::ID_MOVE_SCENE_UP ? 0 : 2;
        Grid()->SelectRow(Row(row));
        Click(command);
        ASSERT_EQ(Grid()->SelectedRows().size(), 1);
        // Row() is read after the click, so the selection is compared with an item of the list as
        // it now stands.
        EXPECT_EQ(Grid()->SelectedRows().front(), Row(row));
    }

    // Nothing selected: nothing moves, the list is filled anew without selection.
    pane.Refill();
    Click(CScenesPane::ID_MOVE_SCENE_DOWN);
    EXPECT_EQ(project.Scenes(area), (std::vector<std::pair<int, std::string>>{{1, "Chase"}, {2, "Intro"}, {3, "Finale"}}));
    EXPECT_TRUE(Grid()->SelectedRows().isEmpty());
}

TEST_F(ScenesPaneTest, FollowsTheCurrentAreaAndKeepsItsAreaAcrossAnAreasReload)
{
    AddScenes({"Intro"});
    const int other = project.AddArea("Balcony");
    project.AddScene(other, "Far");
    ShowArea(other);
    EXPECT_EQ(pane.AreaId(), other);
    EXPECT_EQ(ShownRows(*Grid()), (Rows{"0|Far|0.00s|Always loop|Far||Default"}));

    // The same area told again changes nothing.
    project.AddScene(other, "Near");
    ShowArea(other);
    // The engine holds two scenes by now. One row shows that being told the same area again did
    // not refill the list.
    EXPECT_EQ(Grid()->topLevelItemCount(), 1);

    // After the areas were listed anew the rows stay and requests still name the shown area.
    facade.NotifyObservers(nullptr, PanelEvent::AreasReloaded, 0);
    EXPECT_EQ(pane.AreaId(), other);
    Click(CScenesPane::ID_ADD_SCENE);
    EXPECT_EQ(project.Scenes(other).size(), 3u);
    // ... and the same area told next fills the list.
    facade.NotifyObservers(nullptr, PanelEvent::AreasReloaded, 0);
    project.AddScene(other, "Later");
    ShowArea(other);
    EXPECT_EQ(Grid()->topLevelItemCount(), 4);

    // Its own notices it never hears.
    pane.Notify(&pane, PanelEvent::CurrentAreaChanged, reinterpret_cast<intptr_t>(&area));
    EXPECT_EQ(pane.AreaId(), other);
}

TEST_F(ScenesPaneTest, SelectingARowMakesItsSceneCurrentEveryTime)
{
    AddScenes({"Intro", "Chase"});
    // Going back to row 0 must send a notice again. One event per round also shows that filling or
    // selecting does not send it twice.
    for (int row : {0, 1, 0}) {
        listener.events.clear();
        Grid()->SelectRow(Row(row));
        EXPECT_EQ(facade.CurrentSceneId(), row + 1);
        ASSERT_NE(facade.GetCurrentScene(), nullptr);
        EXPECT_EQ(facade.GetCurrentScene()->id, row + 1);
        EXPECT_EQ(listener.events, (std::vector<Event>{{PanelEvent::CurrentSceneChanged, 0}}));
    }
}

// A move by any client of the engine: the current scene and area stay the objects they were
// under their new ids, and the change is told. A reset leaves none current and says so.
TEST_F(ScenesPaneTest, TheCurrentSceneAndAreaFollowMovesAndAResetIsTold)
{
    AddScenes({"Intro", "Chase"});
    Grid()->SelectRow(Row(1));
    ASSERT_EQ(facade.CurrentSceneId(), 2);
    listener.events.clear();
    // The request goes straight to the server, not through the toolbar. Chase changes from id 2 to
    // 1, and the current scene id has to change with it or it would now mean Intro.
    ASSERT_EQ(facade.Send("MoveUpScene", "{\"area_id\":" + std::to_string(area) + ",\"id\":2}"), 0);
    EXPECT_EQ(facade.CurrentSceneId(), 1);
    EXPECT_EQ(facade.GetCurrentScene()->name, "Chase");
    EXPECT_EQ(listener.events, (std::vector<Event>{{PanelEvent::CurrentSceneChanged, 0}}));

    const int hall = project.AddArea("Hall");
    facade.SetCurrentArea(hall);
    listener.events.clear();
    // Hall and Stage trade ids, so `area` now names Hall and `hall` names Stage. The notice
    // carries the new id, and the pane takes it over.
    ASSERT_EQ(facade.Send("MoveUpArea", "{\"id\":" + std::to_string(hall) + "}"), 0);
    EXPECT_EQ(facade.CurrentAreaId(), area);
    EXPECT_EQ(facade.GetCurrentArea()->name, "Hall");
    EXPECT_EQ(listener.events, (std::vector<Event>{{PanelEvent::CurrentAreaChanged, area}}));
    EXPECT_EQ(pane.AreaId(), area);

    // Stage, now under Hall's former id, with Chase current; then a reset.
    facade.SetCurrentArea(hall);
    Grid()->SelectRow(Row(0));
    ASSERT_EQ(facade.CurrentSceneId(), 1);
    listener.events.clear();
    ASSERT_EQ(facade.Send("Reset"), 0);
    EXPECT_EQ(facade.CurrentAreaId(), -1);
    EXPECT_EQ(facade.CurrentSceneId(), -1);
    // The order matters to observers: the area goes first, then the scene, and the modified flag
    // is told last.
    EXPECT_EQ(listener.events,
              (std::vector<Event>{{PanelEvent::CurrentAreaChanged, -1}, {PanelEvent::CurrentSceneChanged, 0},
                                  {PanelEvent::ModifiedChanged, 0}}));
    EXPECT_EQ(Grid()->topLevelItemCount(), 0);
}

TEST_F(ScenesPaneTest, SavedProjectKeepsThePortChosenHere)
{
    AddScenes({"Intro", "Chase"});
    Choose(1, CScenesPane::ColPort, "Port:3");
    TempFolder folder;
    const std::string path = (folder.path / "ports.dmx").string();
    ASSERT_EQ(facade.Send("SaveToFile", "{\"path\":\"" + path + "\"}"), 0);
    // Clears the engine, so that the port found after loading can only have come from the file.
    facade.Send("Reset", "{}");
    EXPECT_TRUE(project.Ports(area).empty());

    ASSERT_EQ(facade.Send("LoadFromFile", "{\"path\":\"" + path + "\"}"), 0);
    // The reset left no area current and the pane empty. The loaded area has its old id again, so
    // it can be shown with the same number.
    ShowArea(area);
    EXPECT_EQ(project.Ports(area), (Ports{{3, 2}}));
    EXPECT_EQ(Row(1)->text(CScenesPane::ColPort), QStringLiteral("Port:3"));
}

TEST_F(ScenesPaneTest, RowsDragOntoTheCalendarOnlyInTheCalendarLayout)
{
    AddScenes({"Intro", "Chase"});
    std::vector<SceneDragData> drops;
    // Takes the place of the calendar and records what would have been dropped there.
    pane.Report()->dropOnCalendar = [&](const SceneDragData& data) { drops.push_back(data); };
    QWidget* viewport = Grid()->viewport();
    auto drag = [&](QPoint from, QPoint to) {
        // Events are sent to the viewport itself, so moves and the release still arrive when their
        // position lies outside it.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // Moves in five steps, the last landing exactly on `to`, because a drag starts only once
        // the pointer has travelled with the button held.
        for (int step = 1; step <= 5; ++step)
            send(QEvent::MouseMove, from + (to - from) * step / 5, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    };
    const int nameX = Grid()->columnViewportPosition(CScenesPane::ColName) + 10;
    const QPoint chase(nameX, Grid()->visualItemRect(Row(1)).center().y());
    // Well beyond the viewport on both axes, so the release cannot count as a drop on the list.
    const QPoint outside(viewport->width() + 200, viewport->height() + 80);

    drag(chase, outside);  // the editing layout
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(pane.Report()->m_bDragging, 0);

    // The switch between the two layouts: the same gesture that did nothing above now yields a
    // drop.
    pane.Report()->m_bDragToCalendar = 1;
    Grid()->SelectRow(Row(1));
    drag(chase, outside);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].name, "Chase");
    EXPECT_EQ(drops[0].sceneId, 2);
    // Drop coordinates are global, since the receiver is another widget and cannot use the
    // viewport's own.
    EXPECT_EQ(QPoint(drops[0].x, drops[0].y), viewport->mapToGlobal(outside));
    EXPECT_EQ(pane.Report()->m_bDragging, 0);
}

TEST_F(ScenesPaneTest, ToolbarAndColumnsFollowTheLanguage)
{
    KitToolBar* bar = pane.ToolBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->ButtonCount(), 6);
    const char* english[] = {"Index", "Name", "Duration", "Always loop", "Next", "Stop", "Port"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Grid()->ColumnCaption(i), QString::fromUtf8(english[i])) << i;
    LanguageTexts::Instance().SetLanguage("chinese");
    pane.ApplyLanguage();
    const LanguageTexts& texts = LanguageTexts::Instance();
    // The toolbar takes its tooltips from texts that are partly named after areas; the list
    // follows the order of the buttons.
    const char* tips[] = {"ID_ADDAREA", "ID_COPYSCENES", "ID_DELETEAREA", "ID_RENAMEAREA", "ID_PREAREA", "ID_NEXTAREA"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bar->ButtonTooltip(i), texts.GetText(tips[i])) << i;
    EXPECT_EQ(Grid()->ColumnCaption(0), texts.GetText("ID_SCENES_COLUMNS00"));
    EXPECT_EQ(Grid()->ColumnCaption(6), texts.GetText("ID_SCENES_COLUMNS06"));
    // Compared with a literal as well, because the lookups above would also agree if both sides
    // returned the same wrong text.
    EXPECT_EQ(Grid()->ColumnCaption(6), QStringLiteral("端口"));
    // The texts are a single shared instance, so the language is put back for tests that run
    // later.
    LanguageTexts::Instance().SetLanguage("english");
}

// A 300-character name is cut in its column and shows whole on hover; Duration, loops, Next,
// Stop and Port stay in view, and what they show is not cut (it has no tooltip).
TEST_F(ScenesPaneTest, ALongNameIsCutSoTheOtherColumnsStayInView)
{
    // 12 characters of text and 288 times x make 300.
    const std::string name = "Shop window " + std::string(288, 'x');
    AddScenes({name.c_str(), "Short"});
    // Column widths may be settled by posted events, so these are delivered before anything is
    // measured.
    QCoreApplication::sendPostedEvents();
    KitReportGrid* grid = Grid();
    // Hovers over a cell and returns its tooltip, or an empty string when none appears.
    auto tipAt = [&](int row, int column) {
        QToolTip::hideText();  // it goes after a moment
        // Without this wait, a tooltip still fading from the previous cell would be taken for the
        // answer of this one.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        const QPoint at(grid->columnViewportPosition(column) + 20, grid->visualItemRect(Row(row)).center().y());
        QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const int visible = grid->viewport()->width();
    for (int column = CScenesPane::ColDuration; column <= CScenesPane::ColPort; ++column) {
        // The right edge of each column has to lie within the viewport, or the user would need to
        // scroll sideways to reach it.
        EXPECT_LE(grid->columnViewportPosition(column) + grid->columnWidth(column), visible) << column;
        if (column != CScenesPane::ColNext) {  // which may show the long name too
            for (int row : {0, 1})
                EXPECT_EQ(tipAt(row, column), QString()) << column << " " << row;
        }
    }
    EXPECT_EQ(tipAt(0, CScenesPane::ColName), QString::fromStdString(name));
    // A name that fits gets no tooltip, so a tooltip is a sign that text was cut.
    EXPECT_EQ(tipAt(1, CScenesPane::ColName), QString());
    QToolTip::hideText();
    KeepTestPicture(grid->grab(), "scenes-long-name.png");
}

}  // namespace
