/*
 * Builds a small lighting project, opens the real main window on it and checks what the editor
 * panes show. SetUp fills the project before it creates the window, and TearDown destroys the
 * window while the project and facade still exist. ChooseStage drives the path most checks rest
 * on: selecting an area fills the scenes list, and selecting a scene there sets the facade's
 * current ids. Results are read back as cell texts, widget geometry or pixels of a grabbed image.
 * Texts come from the shared LanguageTexts instance, so a test that changes it puts English back.
 */
#include "PaneTestProject.h"
#include "QStringPrinter.h"

#include <kit/KitApplication.h>
#include <kit/KitDockPane.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitToolBar.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupsPane.h>
#include <layout/CListBoxCH.h>
#include <layout/CScenesPane.h>
#include <timeline/CEffectsPane.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackControl.h>
#include <shell/CMainFrame.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>

#include <QDir>
#include <QAction>
#include <QHeaderView>
#include <QScrollBar>
#include <QImage>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include "TestPicture.h"

namespace {

// The main window on a demo engine whose project has two areas and three scenes.
class EditorPanesTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns early and gtest then skips the test body but still runs
    // TearDown, where resetting an empty frame does nothing.
    void SetUp() override
    {
        // Each test destroys its main window; by default Qt may quit the application once the last
        // window closes, which would disturb the tests that follow.
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        std::vector<int> stage;
        for (int addr : {1, 4, 7, 10})
            stage.push_back(project.AddFixture(PaneTestProject::kRgb, addr));
        for (int addr : {13, 14})
            stage.push_back(project.AddFixture(PaneTestProject::kDimmer, addr));
        // The fixture at address 1 stays in the project but outside the area, so Stage holds three
        // RGB fixtures (4, 7, 10) and two dimmers (13, 14).
        stage.erase(stage.begin());
        area = project.AddArea("Stage", stage);
        for (const char* name : {"Opening", "Chase", "Finale"})
            project.AddScene(area, name);
        // Scenes are addressed by id, counted from 1 in the order they were added. Durations are
        // in units of 1/25 second: 250 is shown as 10.00s, 1125 as 45.00s and 3000 as 120.00s.
        project.Scene(area, 1)->timeline_duration = 250;
        project.Scene(area, 2)->timeline_duration = 1125;
        project.Scene(area, 2)->cycles = 3;
        project.Scene(area, 2)->next_scene_id = 3;
        project.Scene(area, 3)->timeline_duration = 3000;
        // The area id is written out as 2, so the trigger texts expected in the scenes list depend
        // on Stage getting that id. Scene 2 is given no trigger on purpose, to show the default
        // text.
        facade.Send("UpdateTrigger", R"({"area_id":2,"id":1,"scene_id":1})");
        facade.Send("UpdateTrigger", R"({"area_id":2,"id":2,"scene_id":3})");

        frame = std::make_unique<CMainFrame>(facade);
        // The fixed size decides how wide the docked panes become, on which the column and pixel
        // checks depend.
        frame->resize(1600, 900);
        frame->show();
        // Clicks and grabs need a window that is really on screen and laid out, so nothing goes on
        // before it is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        ASSERT_NE(frame->AreasPane(), nullptr);
        ASSERT_NE(frame->ScenesPane(), nullptr);
    }
    void TearDown() override { frame.reset(); }

    void SelectTab(int index)
    {
        QTabBar* tabs = frame->RibbonBar()->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }
    // Selects Stage, the row after the global area, and then its second scene, Chase. The order
    // matters because the scenes list is empty until an area is chosen; the count check also keeps
    // topLevelItem(1) from being null.
    void ChooseStage()
    {
        KitReportGrid* areas = frame->AreasPane()->Report();
        areas->SelectRow(areas->topLevelItem(1));
        KitReportGrid* scenes = frame->ScenesPane()->Report();
        ASSERT_EQ(scenes->topLevelItemCount(), 3);
        scenes->SelectRow(scenes->topLevelItem(1));
    }

    // Declaration order matters: project is constructed with facade, and members are destroyed in
    // reverse, so facade outlives both project and frame.
    UIDataServer facade;
    PaneTestProject project{facade};
    int area = -1;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(EditorPanesTest, AreasAndScenesPanesShowTheProjectAndFollowTheTabs)
{
    CAreasPane* areas = frame->AreasPane();
    CScenesPane* scenes = frame->ScenesPane();
    EXPECT_EQ(frame->FindPane(CMainFrame::PaneAreas)->Window(), areas);
    EXPECT_EQ(frame->FindPane(CMainFrame::PaneScenes)->Window(), scenes);
    EXPECT_EQ(ShownRows(*areas->Report())[0], "Global area||||");
    EXPECT_EQ(areas->Report()->topLevelItemCount(), 2);
    EXPECT_EQ(scenes->Report()->topLevelItemCount(), 0);  // no area chosen yet

    ChooseStage();
    EXPECT_EQ(facade.CurrentAreaId(), area);
    EXPECT_EQ(facade.CurrentSceneId(), 2);
    // Each string is one row with its cells joined by a bar. Chase has 3 cycles and next scene 3,
    // hence "3 Loops" and "Finale"; the scenes with no next scene set show their own name there.
    EXPECT_EQ(ShownRows(*scenes->Report()), (std::vector<std::string>{"0|Opening|10.00s|Always loop|Opening||Port:1",
                                                                        "1|Chase|45.00s|3 Loops|Finale||Default",
                                                                        "2|Finale|120.00s|Always loop|Finale||Port:2"}));

    // The Calendar tab shows the same lists without toolbars; scenes can be dragged from it.
    EXPECT_GT(areas->ToolBar()->height(), 0);
    EXPECT_EQ(scenes->Report()->m_bDragToCalendar, 0);
    SelectTab(CMainFrame::TabCalendar);
    // The Calendar tab's panes hold the very same widgets as the Editor tab's, so rows survive the
    // switch while toolbar and drag mode must be changed back and forth.
    EXPECT_EQ(frame->FindPane(CMainFrame::PaneCalendarAreas)->Window(), areas);
    EXPECT_EQ(frame->FindPane(CMainFrame::PaneCalendarScenes)->Window(), scenes);
    EXPECT_EQ(areas->ToolBar()->height(), 0);
    EXPECT_EQ(scenes->ToolBar()->height(), 0);
    // With the toolbar collapsed the list moves up to the top of the pane.
    EXPECT_EQ(scenes->Report()->y(), 0);
    EXPECT_EQ(scenes->Report()->m_bDragToCalendar, 1);
    EXPECT_EQ(scenes->Report()->topLevelItemCount(), 3);
    SelectTab(CMainFrame::TabEditor);
    EXPECT_GT(scenes->ToolBar()->height(), 0);
    EXPECT_EQ(scenes->Report()->m_bDragToCalendar, 0);

    // While a scene plays the lists and their buttons take no input.
    facade.DispatchEvent(PanelEvent::PlaybackStarted, 0);
    EXPECT_FALSE(scenes->ToolBar()->Button(0)->isEnabled());
    EXPECT_FALSE(areas->Report()->isEnabled());
    facade.DispatchEvent(PanelEvent::PlaybackStopped, 0);
    EXPECT_TRUE(scenes->ToolBar()->Button(0)->isEnabled());

    // Before a project is loaded the scenes list is emptied.
    frame->ResetAreasView();
    EXPECT_EQ(scenes->Report()->topLevelItemCount(), 0);
    EXPECT_EQ(scenes->AreaId(), -1);
}

// The Editor tab for a person to look at (build tree: editor-panes.png).
TEST_F(EditorPanesTest, RendersTheEditorTabWithTwoAreasAndThreeScenes)
{
    ChooseStage();
    frame->AreasPane()->Report()->topLevelItem(1)->child(1)->setExpanded(true);  // Stage's RGB fixtures
    // Runs the event loop so that the expanded rows are laid out and painted before the grab.
    QTest::qWait(50);
    const QImage image = frame->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(image, "editor-panes.png"));

    // Both lists draw their rows and toolbars: dark text on light rows, icons in colour.
    for (QWidget* pane : {static_cast<QWidget*>(frame->AreasPane()), static_cast<QWidget*>(frame->ScenesPane())}) {
        // The image is of the whole frame, so the pane's corner is mapped into frame coordinates
        // first.
        const QRect rows(pane->mapTo(frame.get(), QPoint(0, 0)), pane->size());
        int dark = 0;
        int light = 0;
        // Samples 80 by 116 pixels, 9280 in all, starting below the pane's top. Greys from 90 to
        // 200 count as neither dark nor light, so blurred glyph edges do not matter.
        for (int y = rows.top() + 60; y < rows.top() + 140; ++y)
            for (int x = rows.left() + 4; x < rows.left() + 120; ++x) {
                const int g = qGray(image.pixel(x, y));
                dark += g < 90;
                light += g > 200;
            }
        EXPECT_GT(dark, 40);
        EXPECT_GT(light, 2000);
    }
    KitToolBar* bar = frame->ScenesPane()->ToolBar();
    const QRect add(bar->Button(0)->mapTo(frame.get(), QPoint(0, 0)), bar->Button(0)->size());
    bool green = false;
    for (int y = add.top(); y <= add.bottom(); ++y)
        for (int x = add.left(); x <= add.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Low red and blue are required as well, since white or light grey pixels also have a
            // high green value.
            green = green || (c.green() > 140 && c.red() < 100 && c.blue() < 120);
        }
    EXPECT_TRUE(green);  // the Add icon's green disc
}

// At its docked size the areas list shows all five columns whole, with the longest names
// cut rather than a sideways scroll bar, in both languages.
TEST_F(EditorPanesTest, TheAreasPanesFiveColumnsFitItsDockedSize)
{
    ChooseStage();
    CAreasPane* areas = frame->AreasPane();
    KitReportGrid* report = areas->Report();
    // Opens the global area down to its second level, so the widths are checked with indented rows
    // on show.
    report->topLevelItem(0)->setExpanded(true);
    for (int i = 0; i < report->topLevelItem(0)->childCount(); ++i)
        report->topLevelItem(0)->child(i)->setExpanded(true);
    for (const char* language : {"english", "chinese"}) {
        LanguageTexts::Instance().SetLanguage(language);
        areas->ApplyLanguage();
        QTest::qWait(50);
        QHeaderView* header = report->header();
        ASSERT_EQ(header->count(), 5);
        // The right edge of the last column must lie within the viewport; on failure the message
        // lists the column widths.
        EXPECT_LE(header->sectionPosition(4) + header->sectionSize(4), report->viewport()->width())
            << language << " " << header->sectionSize(0) << " " << header->sectionSize(1) << " " << header->sectionSize(2)
            << " " << header->sectionSize(3) << " " << header->sectionSize(4) << " min " << header->minimumSectionSize();
        EXPECT_FALSE(report->horizontalScrollBar()->isVisible()) << language;
        // Fitting must not cost the captions: a caption 40 pixels wide needs a column of at least
        // 48.
        for (int c = 0; c < 5; ++c)
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(report->ColumnCaption(c)) + 8)
                << language << " " << c;
    }
    LanguageTexts::Instance().SetLanguage("english");
    areas->ApplyLanguage();
    const QImage image = areas->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(image, "areas-pane-docked.png"));
}

// A language file that lacks keys leaves no control of the panes nameless: each shows the
// built-in English text, and the keys it has still win.
TEST_F(EditorPanesTest, KeysMissingFromTheLanguageLeaveTheBuiltInTexts)
{
    LanguageTexts& texts = LanguageTexts::Instance();
    // Only this one key is supplied, so "Title" must come from the parsed text and the other
    // captions checked below from the built-in ones.
    texts.Parse("[english]\nID_AREA_COLUMNS01=Title\n");
    texts.SetLanguage("english");
    frame->ApplyLanguage();
    KitReportGrid* areas = frame->AreasPane()->Report();
    KitReportGrid* scenes = frame->ScenesPane()->Report();
    auto* groups = dynamic_cast<CGroupsPane*>(frame->GroupsPane());
    auto* timelines = qobject_cast<CTimelinesPane*>(frame->TimelinesPane());
    CEffectsPane* effects = frame->EffectsPane();
    // Both casts give null for a pane of another type, so this must come before the pointers are
    // used.
    ASSERT_TRUE(groups && timelines && effects);
    EXPECT_EQ(areas->accessibleName(), QStringLiteral("Areas"));
    EXPECT_EQ(areas->ColumnCaption(0), QStringLiteral("Title"));
    EXPECT_EQ(areas->ColumnCaption(1), QStringLiteral("Address"));
    EXPECT_EQ(frame->AreasPane()->ToolBar()->ButtonTooltip(0), QStringLiteral("Add"));
    EXPECT_EQ(scenes->accessibleName(), QStringLiteral("Scenes"));
    EXPECT_EQ(scenes->ColumnCaption(3), QStringLiteral("Always loop"));
    EXPECT_EQ(groups->GroupsList()->accessibleName(), QStringLiteral("Groups"));
    EXPECT_EQ(groups->Tabs()->tabText(CGroupsPane::TabRects), QStringLiteral("Rectangles"));
    EXPECT_EQ(groups->GroupsToolBar()->ButtonTooltip(4), QStringLiteral("Select all"));
    EXPECT_EQ(effects->EffectsList()->accessibleName(), QStringLiteral("Effects"));
    EXPECT_EQ(effects->EffectsList()->item(0)->text(), QStringLiteral("Static"));
    EXPECT_EQ(effects->Tabs()->tabText(CEffectsPane::TabMatrix), QStringLiteral("Matrix Effects"));
    EXPECT_EQ(timelines->TrackControl()->accessibleName(), QStringLiteral("Timeline"));
    EXPECT_EQ(timelines->Action(CTimelinesPane::BtnSize)->toolTip(), QStringLiteral("Size"));
    // Loads the full English texts again for whatever runs next in this process.
    ASSERT_TRUE(UseEnglishTexts());
}

}  // namespace
