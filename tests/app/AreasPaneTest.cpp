/*
 * Drives the list of areas with selections and toolbar clicks and compares the rows shown, the
 * areas the engine holds and the events observers receive with what is expected. Tests build the
 * project directly through PaneTestProject, so a Refresh or an observer event follows before rows
 * are compared. The listener gathers events from the start, so a test clears it before the step
 * whose events it checks. Selecting a row also sets the facade's current area, which the scenes
 * pane follows.
 */
#include "PaneTestProject.h"
#include "QStringPrinter.h"

#include <kit/KitApplication.h>
#include <kit/KitToolBar.h>
#include <layout/CAreasPane.h>
#include <layout/CScenesPane.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Rows = std::vector<std::string>;
using IdNames = std::vector<std::pair<int, std::string>>;
using Event = PanelListener::Event;

// The areas pane and the scenes pane it resets, on a demo engine with the Global area and
// three more: A (2), B (3), C (4).
class AreasPaneTest : public ::testing::Test {
protected:
    // The language is set before the panes are built, and the scenes pane is created before the
    // areas pane, which is given its address.
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        facade.AddObserver(&listener);
        scenes.CreatePane();
        areas.CreatePane(&scenes);
        areas.resize(420, 360);
        areas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&areas));
    }

    // Ids follow the order of creation, so the first area added after the Global area gets 2.
    // Refresh leaves no row selected, and clearing the events hides the setup from later
    // comparisons.
    void AddAreas(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            project.AddArea(name);
        areas.Refresh();
        listener.events.clear();
    }
    KitReportGrid* Grid() { return areas.Report(); }
    IdNames AreaRows()
    {
        IdNames rows;
        for (QTreeWidgetItem* row : Grid()->TopLevelRows())
            rows.emplace_back(Grid()->ItemData(row, 0), row->text(0).toStdString());
        return rows;
    }
    QTreeWidgetItem* Row(const char* name)
    {
        // Searches all levels, so model and fixture rows are found too; of several rows with one
        // name the first found is taken.
        const QList<QTreeWidgetItem*> found = Grid()->findItems(QString::fromUtf8(name), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    void Select(const char* name)
    {
        QTreeWidgetItem* row = Row(name);
        ASSERT_NE(row, nullptr) << name;
        Grid()->SelectRow(row);
    }
    void Click(int command)
    {
        QToolButton* button = areas.ToolBar()->Button(areas.ToolBar()->IndexOf(command));
        ASSERT_NE(button, nullptr) << command;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::string SelectedName()
    {
        const QList<QTreeWidgetItem*> selected = Grid()->SelectedRows();
        return selected.isEmpty() ? std::string("(none)") : selected.front()->text(0).toStdString();
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    PanelListener listener;
    CScenesPane scenes{facade};
    CAreasPane areas{facade};
};

TEST_F(AreasPaneTest, GlobalAreaListsEveryFixtureByModelInByteOrder)
{
    const int rgbA = project.AddFixture(PaneTestProject::kRgb, 1);
    const int dimmer = project.AddFixture(PaneTestProject::kDimmer, 4);
    const int rgbB = project.AddFixture(PaneTestProject::kRgb, 5);
    project.AddArea("Stage", {rgbB, dimmer, rgbA});
    listener.events.clear();
    // Fixtures were patched: the list is built anew, and the other panes hear of it.
    facade.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);

    // Each fixture row shows name, channels and id. Models are sorted by name, so Dimmer comes
    // before RGB although channel 1 is RGB's. The number in a name counts within the model and
    // area: Stage holds ids 3, 2, 1, so id 3 on channels 5-7 is its RGB1, while in the Global area
    // that is RGB2.
    EXPECT_EQ(ShownRows(*Grid()), (Rows{"Global area||||",
                                         "  Dimmer||||",
                                         "    Dimmer1|4-4|2||",
                                         "  RGB||||",
                                         "    RGB1|1-3|1||",
                                         "    RGB2|5-7|3||",
                                         "Stage||||",
                                         "  Dimmer||||",
                                         "    Dimmer1|4-4|2||",
                                         "  RGB||||",
                                         "    RGB1|5-7|3||",  // the area's own order
                                         "    RGB2|1-3|1||"}));
    // The first event is the one sent above; the second comes from the pane once it has rebuilt
    // its list.
    EXPECT_EQ(listener.events, (std::vector<Event>{{PanelEvent::FixturesChanged, 0}, {PanelEvent::AreasReloaded, 0}}));
    EXPECT_EQ(SelectedName(), "(none)");

    // An area one of whose fixtures is gone shows none.
    project.Area(2)->fixture_ids.push_back(99);
    areas.Refresh();
    EXPECT_EQ(Row("Stage")->childCount(), 0);
    EXPECT_EQ(Row("Global area")->childCount(), 2);
}

TEST_F(AreasPaneTest, TheOnlyAreaStaysAndMovesLeaveNothingSelected)
{
    project.AddFixture(PaneTestProject::kRgb, 1);
    areas.Refresh();
    for (int command : {CAreasPane::ID_DELETE_AREA, CAreasPane::ID_MOVE_AREA_UP, CAreasPane::ID_MOVE_AREA_DOWN}) {
        Select("Global area");
        Click(command);
        EXPECT_EQ(AreaRows(), (IdNames{{1, "Global area"}})) << command;
        // A refused delete leaves the selection alone, while both moves clear it although nothing
        // has moved.
        EXPECT_EQ(SelectedName(), command == CAreasPane::ID_DELETE_AREA ? "Global area" : "(none)") << command;
    }
    EXPECT_EQ(project.Areas(), (IdNames{{1, "Global area"}}));
}

TEST_F(AreasPaneTest, AddPlacesTheNewAreaBelowTheSelectedOneAndMakesItCurrent)
{
    AddAreas({"Area 1", "Area 2"});
    Select("Area 1");
    listener.events.clear();
    Click(CAreasPane::ID_INSERT_AREA);

    // Ids follow position here: the new area takes 3 and Area 2 goes from 3 to 4. The number in
    // the new name is not its id; further down Area 4 has id 5.
    const IdNames expected{{1, "Global area"}, {2, "Area 1"}, {3, "Area 3"}, {4, "Area 2"}};
    EXPECT_EQ(AreaRows(), expected);
    EXPECT_EQ(project.Areas(), expected);
    EXPECT_EQ(SelectedName(), "Area 3");
    EXPECT_EQ(facade.CurrentAreaId(), 3);
    ASSERT_NE(facade.GetCurrentArea(), nullptr);
    EXPECT_EQ(facade.GetCurrentArea()->name, "Area 3");
    // The list is reloaded first and the new row selected after, so observers hear of area 3 only
    // once it is in the list.
    EXPECT_EQ(listener.events, (std::vector<Event>{{PanelEvent::AreasReloaded, 0}, {PanelEvent::CurrentAreaChanged, 3}}));
    EXPECT_TRUE(facade.IsModified());

    // With nothing selected the new area goes to the end.
    areas.Refresh();
    Click(CAreasPane::ID_INSERT_AREA);
    EXPECT_EQ(AreaRows().back(), (std::pair<int, std::string>{5, "Area 4"}));
    EXPECT_EQ(SelectedName(), "Area 4");
}

TEST_F(AreasPaneTest, DeleteSelectsTheFollowingAreaOrElseThePreviousOne)
{
    struct Case {
        const char* selected;
        IdNames left;
        const char* selectedAfter;
        int currentAfter;
    };
    // Ids are not closed up after a delete: without B, C keeps 4. The Global area cannot be
    // deleted, and a click with a model row selected deletes nothing, not even the area above it.
    const Case cases[] = {
        {"B", {{1, "Global area"}, {2, "A"}, {4, "C"}}, "C", 4},
        {"C", {{1, "Global area"}, {2, "A"}, {3, "B"}}, "B", 3},
        {"Global area", {{1, "Global area"}, {2, "A"}, {3, "B"}, {4, "C"}}, "Global area", 1},
        {"RGB", {{1, "Global area"}, {2, "A"}, {3, "B"}, {4, "C"}}, "RGB", 1},  // a model row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // Each case starts from the Global area alone, so the ids given by AddAreas begin at 2
        // again.
        facade.Send("Reset", "{}");
        project.AddFixture(PaneTestProject::kRgb, 1);
        AddAreas({"A", "B", "C"});
        Select(c.selected);
        Click(CAreasPane::ID_DELETE_AREA);
        EXPECT_EQ(AreaRows(), c.left);
        EXPECT_EQ(project.Areas(), c.left);
        EXPECT_EQ(SelectedName(), c.selectedAfter);
        EXPECT_EQ(facade.CurrentAreaId(), c.currentAfter);
    }
}

TEST_F(AreasPaneTest, MovesSwapIdsWithTheNeighbourAndSelectTheMovedArea)
{
    struct Case {
        const char* selected;
        int command;
        IdNames after;
        const char* selectedAfter;
    };
    const IdNames unchanged{{1, "Global area"}, {2, "A"}, {3, "B"}, {4, "C"}};
    // Ids belong to places: when B moves up it takes 2 and A takes 3. The Global area keeps place
    // 1, so A cannot move up and the selection is lost; C is last and stays selected.
    const Case cases[] = {
        {"B", CAreasPane::ID_MOVE_AREA_UP, {{1, "Global area"}, {2, "B"}, {3, "A"}, {4, "C"}}, "B"},
        {"B", CAreasPane::ID_MOVE_AREA_DOWN, {{1, "Global area"}, {2, "A"}, {3, "C"}, {4, "B"}}, "B"},
        {"A", CAreasPane::ID_MOVE_AREA_UP, unchanged, "(none)"},  // never above the Global area
        {"C", CAreasPane::ID_MOVE_AREA_DOWN, unchanged, "C"},      // already last: keeps its id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " " + std::to_string(c.command));
        facade.Send("Reset", "{}");
        AddAreas({"A", "B", "C"});
        Select(c.selected);
        Click(c.command);
        EXPECT_EQ(AreaRows(), c.after);
        EXPECT_EQ(project.Areas(), c.after);
        EXPECT_EQ(SelectedName(), c.selectedAfter);
    }
}

TEST_F(AreasPaneTest, RenameEditsTheAreaNameInPlace)
{
    const int fixture = project.AddFixture(PaneTestProject::kRgb, 1);
    project.AddArea("A", {fixture});
    AddAreas({"B"});
    for (const char* text : {"Front truss", ""}) {
        SCOPED_TRACE(text);
        // The second round finds the row by the name the first one gave it.
        Select(text[0] ? "A" : "Front truss");
        listener.events.clear();
        Click(CAreasPane::ID_RENAME_AREA);
        auto* editor = OpenEditor<QLineEdit>(*Grid());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        // Typing an empty text sends no key, so Backspace removes the selected name instead.
        if (!text[0])
            QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(project.Areas()[1], (std::pair<int, std::string>{2, text}));  // sent as typed, even empty
        EXPECT_EQ(Grid()->topLevelItem(1)->text(0), QString::fromUtf8(text));
        EXPECT_TRUE(listener.events.empty());  // no refresh, nobody told
    }
    // Model and fixture rows cannot be renamed.
    Grid()->SelectRow(Grid()->topLevelItem(1)->child(0));
    // The area's name is empty by now, so its model row is reached by index.
    Click(CAreasPane::ID_RENAME_AREA);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenEditor<QLineEdit>(*Grid()), nullptr);
}

TEST_F(AreasPaneTest, SelectingARowMakesItsAreaCurrentAndKeepsTheSceneWithinTheArea)
{
    const int fixture = project.AddFixture(PaneTestProject::kRgb, 1);
    project.AddArea("A", {fixture});
    const int scene = project.AddScene(2, "Intro");
    areas.Refresh();

    Select("A");
    EXPECT_EQ(facade.CurrentAreaId(), 2);
    ASSERT_EQ(scenes.AreaId(), 2);
    // The scene can be selected only after its area, as the pane lists the scenes of one area.
    scenes.SelectSceneById(scene);
    EXPECT_EQ(facade.CurrentSceneId(), scene);
    listener.events.clear();

    // A fixture row of the same area: the area is told again, the scene stays current.
    Grid()->SelectRow(Row("A")->child(0)->child(0));
    EXPECT_EQ(facade.CurrentAreaId(), 2);
    EXPECT_EQ(facade.CurrentSceneId(), scene);
    EXPECT_NE(facade.GetCurrentScene(), nullptr);
    EXPECT_EQ(listener.events, (std::vector<Event>{{PanelEvent::CurrentAreaChanged, 2}}));

    // A refresh leaves nothing selected and the current area as it was.
    areas.Refresh();
    EXPECT_EQ(facade.CurrentAreaId(), 2);

    // Another area: its scene is no longer current.
    Select("Global area");
    EXPECT_EQ(facade.CurrentAreaId(), 1);
    // -1 is the id for no scene: Intro belongs to area 2 and cannot stay current in area 1.
    EXPECT_EQ(facade.CurrentSceneId(), -1);
    EXPECT_EQ(facade.GetCurrentScene(), nullptr);
}

TEST_F(AreasPaneTest, ProjectLoadResetsTheScenesListThenListsTheNewAreas)
{
    AddAreas({"A"});
    project.AddScene(2, "Intro");
    Select("A");
    ASSERT_EQ(scenes.Report()->topLevelItemCount(), 1);
    int groupsReloaded = 0;
    int timelineEmptied = 0;
    // ResetView reaches other panes through these callbacks; the counters show that each runs
    // exactly once.
    areas.links.reloadGroups = [&] { ++groupsReloaded; };
    areas.links.emptyTimeline = [&] { ++timelineEmptied; };

    // Empties the scenes list and sets its area to -1, but leaves the areas for the ProjectLoaded
    // event to rebuild.
    areas.ResetView();
    EXPECT_EQ(scenes.AreaId(), -1);
    EXPECT_EQ(scenes.Report()->topLevelItemCount(), 0);
    EXPECT_EQ(groupsReloaded, 1);
    EXPECT_EQ(timelineEmptied, 1);
    EXPECT_EQ(AreaRows().size(), 2u);  // the areas list itself is untouched

    // Reset brings back the Global area alone; the area added next is in the engine only and
    // appears in the pane through the ProjectLoaded event.
    facade.Send("Reset", "{}");
    project.AddArea("Loaded");
    facade.NotifyObservers(nullptr, PanelEvent::ProjectLoaded, 0);
    EXPECT_EQ(AreaRows(), (IdNames{{1, "Global area"}, {2, "Loaded"}}));
}

TEST_F(AreasPaneTest, ToolbarAndColumnsFollowTheLanguage)
{
    KitToolBar* bar = areas.ToolBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->ButtonCount(), 5);
    // English comes last because the language is shared by the whole process and the fixed texts
    // below are English.
    for (const auto& language : {std::string("chinese"), std::string("english")}) {
        SCOPED_TRACE(language);
        LanguageTexts::Instance().SetLanguage(language);
        areas.ApplyLanguage();
        const LanguageTexts& texts = LanguageTexts::Instance();
        const char* tips[] = {"ID_ADDAREA", "ID_DELETEAREA", "ID_RENAMEAREA", "ID_PREAREA", "ID_NEXTAREA"};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(bar->ButtonTooltip(i), texts.GetText(tips[i])) << i;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Grid()->ColumnCaption(i), texts.GetText("ID_AREA_COLUMNS0" + std::to_string(i + 1))) << i;
    }
    // Fixed texts as well, since the loops above would also pass if both sides gave the same wrong
    // text.
    EXPECT_EQ(Grid()->ColumnCaption(0), QStringLiteral("Name"));
    EXPECT_EQ(bar->ButtonTooltip(3), QStringLiteral("Move up"));
}

}  // namespace
