// The editors' mouse and keyboard gestures outside the whole-show journey, made through the
// X server's pointer and keyboard (XTest): dragging models onto the patch grid and fixtures
// on it, fixtures on the fixture grid, the area editor's clicks, the colour wheel and the
// screen-colour picker, the timeline's zoom slider, the scenes list's loop drop-down and the
// calendar's refusal to move an item. Checks read the engine, the screen and the controls.
#include "ProgramGestures.h"
#include "RealInput.h"

#include "AppTestFiles.h"

#include <kit/KitApplication.h>
#include <kit/KitCalendarControl.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CEditArea.h>
#include <layout/CGroupGrid.h>
#include <layout/CGroupsPane.h>
#include <layout/CPatchGrid.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <layout/CScenesPane.h>
#include <kit/KitToolBar.h>
#include <shell/AppSettings.h>
#include <shell/CConnectDlg.h>
#include <shell/CMainFrame.h>
#include <shell/CZuvaroOrvinApp.h>
#include <client/EngineLink.h>
#include <client/LanguageTexts.h>
#include <shell/ProjectCommands.h>
#include <client/UIDataServer.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/ColorPicker.h>
#include <timeline/ColorWheelWidget.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/RgbColorEditor.h>
#include <timeline/CZuColorFixed.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CDatePickerPane.h>

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/Scene.h"
#include "ProgramFolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QMenu>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

// Compares red, green and blue separately and ignores alpha. The tolerance is inclusive: with the
// default 12, a red of 100 matches 112 but not 113, and one channel out of range is enough to
// fail.
bool Near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The program in Demo with the shipped "RGB wash rig" template open: eight RGB fixtures on
// channels 1-24 of universe 1 in a row on the grid, the area "Global area" with the scenes
// "Warm wash" and "Cool wash", each with one static block per fixture row.
class RealGestures : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so TearDown has to cope
    // with a half-built fixture.
    void SetUp() override
    {
        // By default Qt ends the event loop when the last visible window closes, which could stop
        // the application while a test still needs it.
        QApplication::setQuitOnLastWindowClosed(false);
        // TearDown makes the matching ScanEveryInterface call; keep the two paired when changing
        // either.
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, "english", true);
        // The settings file is read from the temporary folder, so this has to come after Fill and
        // before the program object is built from the settings.
        settings.Load(folder.path / AppSettings::kFileName);
        const CZuvaroOrvinApp::Options options = program_folder::StartOptions(folder, std::make_shared<EngineLink>(), program_folder::Demo);
        app = std::make_unique<CZuvaroOrvinApp>(facade, settings, commands, options);
        // Only -1 lets the set-up go on. With any other result `frame` stays null and the test
        // body does not run.
        ASSERT_EQ(app->InitInstance({}), -1);
        frame = app->MainFrame();
        ASSERT_TRUE(commands.LoadProject(QString::fromStdString((folder.path / "template" / "RGB wash rig.dmx").string()), true));
        // Clears a maximised or full-screen state first, so that the position and size set next
        // are the ones the window gets.
        frame->setWindowState(Qt::WindowNoState);
        frame->move(0, 0);
        frame->resize(1500, 940);
        frame->show();
    }
    // Ends the program before its objects go, then puts the working directory back. The next
    // fixture reads its `outputFolder` from the current directory, so a directory left changed
    // here would send its pictures elsewhere.
    void TearDown() override
    {
        // `app` is null when SetUp failed before creating it; the reset below does nothing in that
        // case.
        if (app)
            app->ExitInstance(0);
        app.reset();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    void WaitForFrame(Driver& d) { ShowAndActivate(d, frame); }
    void ClickRibbon(Driver& d, int command) { ClickRibbonButton(d, frame->RibbonBar(), command); }
    void ClickRow(Driver& d, KitReportGrid* grid, int row, int column = 0) { ClickGridRow(d, grid, row, column); }
    // The first area and its first scene chosen in the panes: the grid and the timeline fill.
    void OpenFirstScene(Driver& d)
    {
        // The area comes first because the scenes pane lists the scenes of the chosen area; row 0
        // there is that area's first scene.
        ClickRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        ClickRow(d, d.Gui([&] { return frame->ScenesPane()->Report(); }), 0);
        // Callers take Record(0) of the track model straight afterwards, so the helper returns
        // only once the model has a record or the wait has failed.
        ASSERT_TRUE(d.WaitUntil([&] {
            auto* timelines = qobject_cast<CTimelinesPane*>(frame->TimelinesPane());
            return timelines && timelines->TrackControl()->Model().RecordCount() > 0;
        }));
    }
    // Id of the fixture of universe 1 at the address, -1 when none; its channel count.
    int FixtureAt(int addr, int* channels = nullptr)
    {
        // Goes through every fixture without stopping at a match. `channels` is written only on a
        // match, so the caller should set it beforehand.
        int id = -1;
        facade.Send("ForEachFixture", "{}", [&](EventData* r) {
            // Only the start address counts: for a three-channel fixture at 100, asking for 101 or
            // 102 gives -1.
            if (r->GetInt("universe_id") == 1 && r->GetInt("addr") == addr) {
                id = r->GetInt("id");
                if (channels)
                    *channels = r->GetInt("channel_count");
            }
        });
        return id;
    }
    std::vector<int> AreaFixtures(int area)
    {
        // Stays empty if the engine delivers no answer. The ids keep the engine's order, and
        // callers compare whole vectors, so the order matters as well as the content.
        std::vector<int> ids;
        facade.Send("GetArea", "{\"id\":" + std::to_string(area) + "}",
                    [&](EventData* r) { r->GetIntArray("fixture_ids", ids); });
        return ids;
    }
    // Share of a rectangle's pixels that have the colour.
    static double Share(const QImage& image, const QRect& rect, const QColor& colour)
    {
        // Both bounds are inclusive, since QRect's bottom and right are the last row and column
        // inside it. The colour must match exactly. An empty rectangle counts no pixels and gives
        // 0.0 instead of dividing by zero.
        int hits = 0, all = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x, ++all)
                hits += image.pixelColor(x, y) == colour;
        return all ? double(hits) / all : 0.0;
    }
    // Reads the colour from the texts of the three number fields, so a test checks what the user
    // sees. A text that is not a number counts as 0.
    static QColor Shown(const RgbColorEditor* editor)
    {
        return QColor(editor->Edit(0)->text().toInt(), editor->Edit(1)->text().toInt(), editor->Edit(2)->text().toInt());
    }

    // Read while the fixture is constructed, before SetUp starts the program, so it is still the
    // directory the tests were started in.
    const QString outputFolder = QDir::currentPath();
    TempFolder folder;
    UIDataServer facade;
    AppSettings settings;
    // Built from `facade` and `settings`, so it must stay declared after them.
    ProjectCommands commands{facade, settings};
    // Declared after the folder, the facade, the settings and the commands it is started with, so
    // even without the reset in TearDown it would be destroyed before them.
    std::unique_ptr<CZuvaroOrvinApp> app;
    CMainFrame* frame = nullptr;
    // As a member it spans SetUp and TearDown as well as the test body, so boxes raised while the
    // program starts or exits fall within it too.
    KitMessageBox::Scope answering{realinput::AnswerNo()};
};

// Follows one fixture by its id: created by a drop from the tree, moved by a second drag, and
// still there after the dialog closes.
TEST_F(RealGestures, ModelDraggedFromTheTreeOntoThePatchGridThenMovedThere)
{
    Driver::Run([&](Driver& d) {
        // An ASSERT inside a helper returns only from that helper; this wrapper makes the test
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ASSERT_NO_FATAL_FAILURE(ClickRibbon(d, CMainFrame::ID_ADD_FIXTURE));
        // The cast gives null for a dialog of another type as well as for none, so one check
        // covers both.
        auto* dialog = dynamic_cast<CPatchManager*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        CPatchListCtrl* tree = d.Gui([&] { return dialog->ModelTree(); });
        CPatchGrid* grid = d.Gui([&] { return dialog->Grid(); });
        const QPoint model = d.Gui([&] {
            const auto items = tree->findItems(QStringLiteral("RGB"), Qt::MatchExactly | Qt::MatchRecursive);
            if (items.isEmpty())
                return QPoint(-1, -1);
            // The item's rectangle is in viewport coordinates and depends on the scroll position,
            // so scrolling has to come first. For the same reason the drag starts from the tree's
            // viewport and not from the tree.
            tree->scrollToItem(items.first());
            return tree->visualItemRect(items.first()).center();
        });
        ASSERT_NE(model, QPoint(-1, -1));
        // Channels count from 1 and cells from 0: cell(100) is the centre of CellRect(99, 1).
        auto cell = [](int channel) { return PatchGridLogic::CellRect(channel - 1, 1).center(); };

        // From the tree onto channel 100: a three-channel fixture there, drawn as a strip.
        d.Drag(d.Gui([&] { return tree->viewport(); }), model, grid, cell(100), 12);
        int channels = 0;
        ASSERT_TRUE(d.WaitUntil([&] { return FixtureAt(100, &channels) != -1; }));
        EXPECT_EQ(channels, 3);
        d.Settle();
        const QImage patched = d.Screen(grid);
        // The three cells of channels 100 to 102, cut by 2 pixels at the sides and bottom and 20
        // at the top, so that mainly the strip's fill is measured.
        const QRect strip = PatchGridLogic::CellRect(99, 3).adjusted(2, 20, -2, -2);
        // The same shape over channels 200 to 202, where nothing is patched. It shows that the
        // light grey comes from the fixture and not from the grid itself.
        const QRect empty = PatchGridLogic::CellRect(199, 3).adjusted(2, 20, -2, -2);
        EXPECT_GT(Share(patched, strip, QColor(240, 240, 240)), 0.5);
        EXPECT_LT(Share(patched, empty, QColor(240, 240, 240)), 0.1);
        EXPECT_TRUE(Driver::SavePicture(patched, QDir(outputFolder).filePath(QStringLiteral("realinput-gesture-patch-grid.png"))));

        // The strip dragged by its middle cell to channel 151: the fixture now starts at 150.
        const int id = d.Gui([&] { return FixtureAt(100); });
        // The pointer holds the strip one cell after its start, and that offset is kept: dropping
        // on 151 gives a start of 151 - 1 = 150.
        d.Drag(grid, cell(101), grid, cell(151), 10);
        // Comparing ids shows that the same fixture moved; a new one made at 150 would have
        // another id.
        EXPECT_TRUE(d.WaitUntil([&] { return FixtureAt(150) == id; }));
        EXPECT_EQ(d.Gui([&] { return FixtureAt(100); }), -1);

        // OK keeps it.
        QWidget* ok = d.Gui([&] { return static_cast<QWidget*>(KitIds::Find<QPushButton>(dialog, CPatchManager::IdOkButton)); });
        ASSERT_NE(ok, nullptr);
        d.Click(ok);
        EXPECT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return FixtureAt(150); }), id);
    });
}

TEST_F(RealGestures, FixtureDraggedOnTheFixtureGridMovesOnScreenAndInTheProjectAndTheWheelScrolls)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        OpenFirstScene(d);
        CGroupGrid* grid = d.Gui([&] { return dynamic_cast<CGroupsPane*>(frame->GroupsPane())->Grid(); });
        // The click positions below rely on the fixtures being laid out, so the test waits for all
        // eight cells.
        ASSERT_TRUE(d.WaitUntil([&] { return grid->cells.size() == 8u; }));
        // A click on empty space leaves no fixture selected, a click on fixture 1 (at 10,10)
        // selects it alone, and a drag from it moves the selection.
        d.Click(grid, d.Gui([&] { return grid->ToClient(QPoint(200, 120)); }));
        const QPoint from = d.Gui([&] { return grid->ToClient(QPoint(25, 25)); });
        d.Click(grid, from);
        ASSERT_TRUE(d.WaitUntil([&] { return grid->SelectedIds() == std::vector<int>{1}; }));
        // The pointer grips the box at (25,25), not at its corner, so only the distance counts: 10
        // + 120 = 130 across and 10 + 90 = 100 down, each checked to within 2.
        d.Drag(grid, from, grid, from + QPoint(120, 90), 10);
        ASSERT_TRUE(d.WaitUntil([&] {
            const zuvaro::dmx::Fixture* f = facade.GetFixture(1);
            return f && std::abs(int(f->pos_x) - 130) <= 2 && std::abs(int(f->pos_y) - 100) <= 2;
        }));
        // The others stay.
        EXPECT_EQ(d.Gui([&] { return int(facade.GetFixture(2)->pos_x); }), 50);
        d.Settle();
        const QImage seen = d.Screen(grid);
        // This point lies 15 right and 2 down inside the box at its new place (130,100); the next
        // one lies inside the place it left at (10,10). Different colours there mean the box is no
        // longer drawn the same at both.
        const QPoint now = d.Gui([&] { return grid->ToClient(QPoint(145, 102)); });
        const QPoint before = d.Gui([&] { return grid->ToClient(QPoint(25, 15)); });
        EXPECT_NE(seen.pixelColor(now), seen.pixelColor(before));
        EXPECT_TRUE(Driver::SavePicture(seen, QDir(outputFolder).filePath(QStringLiteral("realinput-gesture-fixture-grid.png"))));

        // The wheel turned towards the user scrolls the plane up by two lines; away, back.
        const int top = d.Gui([&] { return grid->scrollY; });
        d.Wheel(grid, d.Gui([&] { return grid->ToClient(QPoint(300, 150)); }), -2);
        // Measured from the offset read just before, so the check does not depend on the plane
        // starting at 0.
        EXPECT_TRUE(d.WaitUntil([&] { return grid->scrollY == top + 2 * CGroupGridModel::kScrollLine; }));
        d.Wheel(grid, d.Gui([&] { return grid->ToClient(QPoint(300, 150)); }), 2);
        EXPECT_TRUE(d.WaitUntil([&] { return grid->scrollY == top; }));
    });
}

TEST_F(RealGestures, AreaEditorTakesTheFixturesOfARubberBandIntoTheChosenArea)
{
    // Runs at once and returns the id the engine gives the new area, which has no fixtures yet. It
    // stays -1 if no answer comes.
    const int stage = [&] {
        int id = -1;
        facade.Send("AddArea", R"({"id":-1,"name":"Stage","fixture_ids":[]})", [&](EventData* r) { id = r->GetInt("id"); });
        return id;
    }();
    // Id 1 belongs to the template's own area, so a new area must have a higher one; -1 fails here
    // too.
    ASSERT_GT(stage, 1);
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ASSERT_NO_FATAL_FAILURE(ClickRibbon(d, CMainFrame::ID_EDIT_AREA_FIXTURE));
        auto* editor = dynamic_cast<CEditArea*>(d.WaitForModal());
        ASSERT_NE(editor, nullptr);
        KitReportGrid* list = d.Gui([&] { return editor->List(); });
        CGroupGrid* grid = d.Gui([&] { return editor->Grid(); });
        // The project now has two areas, yet one row is expected. Row 0 is taken to be the new
        // area, and the check on the fixtures of `stage` below confirms it.
        ASSERT_TRUE(d.WaitUntil([&] { return list->topLevelItemCount() == 1; }));
        ClickRow(d, list, 0);
        // A band from above fixture 1 to below fixture 3 (boxes at x 10, 50, 90).
        const QPoint a = d.Gui([&] { return grid->ToClient(QPoint(4, 4)); });
        // The boxes are 40 apart, so a fourth would begin at 130; ending the band at 125 keeps it
        // out.
        const QPoint b = d.Gui([&] { return grid->ToClient(QPoint(125, 45)); });
        d.Drag(grid, a, grid, b, 10);
        EXPECT_TRUE(d.WaitUntil([&] { return AreaFixtures(stage) == std::vector<int>{1, 2, 3}; }));
        EXPECT_TRUE(d.WaitUntil([&] { return list->topLevelItem(0)->text(1) == QStringLiteral("3"); }));
        // Escape leaves the dialog open; OK closes it.
        d.Key(XK_Escape);
        // Nothing is expected to change, so there is no condition to wait for: the test lets the
        // program settle and then checks that the dialog is still there.
        d.Settle();
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), editor);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(KitIds::Find<QPushButton>(editor, CEditArea::kOkId)); }));
        EXPECT_TRUE(d.WaitForNoModal());
    });
}

TEST_F(RealGestures, ColourWheelAndScreenPickerSetTheStaticColour)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        OpenFirstScene(d);
        // A double click on the first row's block opens its static-colour dialog.
        TimelineTrackControl* track = d.Gui([&] { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane())->TrackControl(); });
        // The block's rectangle is worked out by the block itself from its row's cell in column 2,
        // the column that holds the blocks.
        const QPoint block = d.Gui([&] {
            KitTrackModel& model = track->Model();
            KitTrackBlock* first = model.Record(0)->Item()->Block(0);
            return first->LayoutRect(model, model.CellRect(0, 2)).center();
        });
        d.DoubleClick(track, block);
        auto* dialog = dynamic_cast<CustomColorV2Dialog*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        RgbColorEditor* editor = d.Gui([&] { return dialog->Editor(); });
        ColorWheelWidget* wheel = d.Gui([&] { return editor->Wheel(); });

        // A click on the wheel: the colour shown there becomes the colour.
        const QPoint centre = d.Gui([&] { return wheel->Model().Centre(); });
        const QPoint onWheel = centre + QPoint(60, -25);
        // The expected colour is read off the screen before the click, so the test needs no colour
        // formula of its own and nothing the click redraws can affect it.
        const QColor painted = d.Screen(wheel).pixelColor(onWheel);
        d.Click(wheel, onWheel);
        EXPECT_TRUE(d.WaitUntil([&] { return Near(Shown(editor), painted, 24); }))
            << d.Gui([&] { return Shown(editor).name().toStdString(); }) << " vs " << painted.name().toStdString();
        // A drag across it: the colour follows to where it ends.
        const QPoint end = centre + QPoint(-30, 55);
        // Read before the drag for the same reason; the button is released exactly on this point.
        const QColor endPainted = d.Screen(wheel).pixelColor(end);
        d.Drag(wheel, onWheel, wheel, end, 8);
        EXPECT_TRUE(d.WaitUntil([&] { return Near(Shown(editor), endPainted, 24); }))
            << d.Gui([&] { return Shown(editor).name().toStdString(); }) << " vs " << endPainted.name().toStdString();

        // The eyedropper, then a click on a quick colour: that colour, read from the screen.
        CZuColorFixed* swatch = d.Gui([&] { return editor->QuickSwatch(2); });
        // The point sampled here is the very one clicked later, so a tolerance of 2 is enough
        // where the wheel needs 24.
        const QColor target = d.Screen(swatch).pixelColor(QPoint(16, 10));
        d.Click(d.Gui([&] { return static_cast<QWidget*>(editor->PickButton()); }));
        // Without this wait the next click could reach the swatch itself, and the test could pass
        // without the picker taking part.
        ASSERT_TRUE(d.WaitUntil([&] { return editor->Picker()->isVisible(); }));
        // Given in screen coordinates because the click is meant for the picker, not for the
        // swatch beneath it.
        d.ClickAt(d.ToScreen(swatch, QPoint(16, 10)));
        EXPECT_TRUE(d.WaitUntil([&] { return Near(Shown(editor), target, 2); }))
            << d.Gui([&] { return Shown(editor).name().toStdString(); }) << " vs " << target.name().toStdString();
        EXPECT_FALSE(d.Gui([&] { return editor->Picker()->isVisible(); }));
        d.Key(XK_Escape);
        EXPECT_TRUE(d.WaitForNoModal());
    });
}

TEST_F(RealGestures, ZoomSliderDraggedWidensTheTimelineView)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        OpenFirstScene(d);
        auto* timelines = d.Gui([&] { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); });
        QSlider* zoom = d.Gui([&] { return timelines->ZoomSlider(); });
        TimelineTrackControl* track = d.Gui([&] { return timelines->TrackControl(); });
        // The visible span is the end minus the start of the view, so plain scrolling, which
        // shifts both alike, would not count as zooming.
        const int spanBefore = d.Gui([&] { return track->Model().ViewEnd() - track->Model().ViewStart(); });
        const int valueBefore = d.Gui([&] { return zoom->value(); });
        const QImage before = d.Screen(track);
        // The handle, where the style puts it.
        const QRect handle = d.Gui([&] {
            // The option is filled by hand because QSlider's own initStyleOption is protected. The
            // style needs range, position and orientation to place the handle.
            QStyleOptionSlider option;
            option.initFrom(zoom);
            option.orientation = zoom->orientation();
            option.minimum = zoom->minimum();
            option.maximum = zoom->maximum();
            option.sliderPosition = zoom->sliderPosition();
            option.sliderValue = zoom->value();
            option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
            return zoom->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, zoom);
        });
        // Heads for the end further from the current value so that there is room to move: a value
        // of 70 goes to x = 4, a value of 30 to 4 pixels from the right edge.
        const int target = valueBefore > 50 ? 4 : d.Gui([&] { return zoom->width() - 4; });
        d.Drag(zoom, handle.center(), zoom, QPoint(target, handle.center().y()), 10);
        EXPECT_TRUE(d.WaitUntil([&] { return zoom->value() != valueBefore; }));
        // Only a change is checked, because the direction depends on which end was chosen above.
        EXPECT_TRUE(d.WaitUntil([&] { return track->Model().ViewEnd() - track->Model().ViewStart() != spanBefore; }));
        d.Settle();
        EXPECT_NE(d.Screen(track), before);
    });
}

TEST_F(RealGestures, ScenesListLoopDropDownSetsTheSceneCycles)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ClickRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        KitReportGrid* scenes = d.Gui([&] { return static_cast<KitReportGrid*>(frame->ScenesPane()->Report()); });
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 2; }));
        // Built from the program's own text with the number put in, so it matches the drop-down's
        // entry and the grid's cell without wording fixed in the test.
        const QString two = d.Gui([] { return LanguageTexts::Instance().GetControlText("ID_SCENES_LOOPS").arg(2); });
        ClickRow(d, scenes, 1, CScenesPane::ColLoops);
        QComboBox* combo = nullptr;
        // The drop-down is looked up anew on each try, as it may not exist until the cell's click
        // has been handled.
        ASSERT_TRUE(d.WaitUntil([&] {
            combo = scenes->viewport()->findChild<QComboBox*>();
            return combo && combo->isVisible();
        }));
        // The first click may already have opened the list, and another click on the drop-down
        // would then close it.
        if (!d.Gui([] { return QApplication::activePopupWidget() != nullptr; }))
            d.Click(combo);
        ASSERT_NE(d.WaitForPopup(), nullptr);
        QAbstractItemView* view = d.Gui([&] { return combo->view(); });
        const QPoint at = d.Gui([&] {
            const int index = combo->findText(two);
            const QModelIndex item = view->model()->index(index, combo->modelColumn(), view->rootIndex());
            // The entry must be scrolled into view before its rectangle is read, or the click
            // could land outside the visible list.
            view->scrollTo(item);
            return view->visualRect(item).center();
        });
        d.Click(d.Gui([&] { return view->viewport(); }), at);
        EXPECT_TRUE(d.WaitUntil([&] {
            // Row 1 of the grid is scene 2 of area 1. The pointer is checked first, so a missing
            // scene counts as not yet done.
            const zuvaro::dmx::Scene* scene = facade.GetScene(1, 2);
            return scene && scene->cycles == 2;
        }));
        EXPECT_TRUE(d.WaitUntil([&] { return scenes->topLevelItem(1)->text(CScenesPane::ColLoops) == two; }));
    });
}

TEST_F(RealGestures, CalendarItemStaysWhereItIsWhenDragged)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ClickRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        QTabBar* tabs = d.Gui([&] { return frame->RibbonBar()->TabBar(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CMainFrame::TabCalendar).center(); }));
        auto* view = d.Gui([&] { return dynamic_cast<CCalendarView*>(frame->CalendarViewWindow()); });
        ASSERT_TRUE(d.WaitUntil([&] { return view && view->isVisible(); }));
        KitCalendarControl* calendar = d.Gui([&] { return view->Calendar(); });
        const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
        d.Gui([&] {
            // The item is made directly, not with the mouse, because only the drag is under test.
            // Showing its date and scrolling then bring it under the pointer's reach.
            view->CreateTrigger(start, QStringLiteral("Warm wash"), QString(), 0, 1);
            calendar->ShowDate(start.date());
            calendar->ScrollToSlot(16);
        });
        ASSERT_TRUE(d.WaitUntil([&] { return calendar->Layout().Placed().size() == 1u; }));
        const QRect item = d.Gui([&] { return calendar->Layout().Placed().front().rect; });
        // Four slots down is far enough that an accepted move would change the start time.
        d.Drag(calendar, item.center(), calendar, item.center() + QPoint(0, 4 * KitCalendarLayout::kSlotHeight), 10);
        d.Settle();
        // The refusal has to be silent: no dialog may be left open by the drag.
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
        // Read again from the triggers: the item keeps its time.
        d.Gui([&] { calendar->Populate(); });
        ASSERT_EQ(d.Gui([&] { return calendar->Layout().Placed().size(); }), 1u);
        EXPECT_EQ(d.Gui([&] { return calendar->Layout().Placed().front().event.start; }), start);
    });
}

TEST_F(RealGestures, CalendarItemMenuDeletesItsTriggerAndTheDatePickerChoosesTheDay)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ClickRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        QTabBar* tabs = d.Gui([&] { return frame->RibbonBar()->TabBar(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CMainFrame::TabCalendar).center(); }));
        auto* view = d.Gui([&] { return dynamic_cast<CCalendarView*>(frame->CalendarViewWindow()); });
        ASSERT_TRUE(d.WaitUntil([&] { return view && view->isVisible(); }));
        KitCalendarControl* calendar = d.Gui([&] { return view->Calendar(); });
        const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
        d.Gui([&] {
            view->CreateTrigger(start, QStringLiteral("Warm wash"), QString(), 0, 1);
            calendar->ShowDate(start.date());
            calendar->ScrollToSlot(16);
        });
        ASSERT_TRUE(d.WaitUntil([&] { return calendar->Layout().Placed().size() == 1u; }));
        // Confirms that the item stands for a trigger stored in the area, so the empty list at the
        // end really means a deletion.
        ASSERT_EQ(d.Gui([&] { return facade.GetArea(1)->time_triggers.size(); }), 1u);

        // The date picker: a click on the next day of its grid, then the Left key, choose
        // the days that the calendar shows.
        auto* pickerPane = d.Gui([&] { return dynamic_cast<CDatePickerPane*>(frame->DatePickerPane()); });
        ASSERT_NE(pickerPane, nullptr);
        QCalendarWidget* picker = d.Gui([&] { return pickerPane->Picker(); });
        // This is the object name Qt gives the day table inside QCalendarWidget. It is internal to
        // Qt, hence the null check that follows.
        auto* days = d.Gui([&] { return picker->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview")); });
        ASSERT_NE(days, nullptr);
        const QPoint next = d.Gui([&] {
            picker->setSelectedDate(start.date());  // a Monday: the next day is beside it
            // Selecting the date makes its cell the current one; the cell one column to the right
            // in the same row is 3 March.
            const QModelIndex today = days->currentIndex();
            return days->visualRect(today.sibling(today.row(), today.column() + 1)).center();
        });
        d.Click(d.Gui([&] { return days->viewport(); }), next);
        EXPECT_TRUE(d.WaitUntil([&] { return picker->selectedDate() == start.date().addDays(1); }));
        EXPECT_TRUE(d.WaitUntil([&] { return calendar->ShownDate() == start.date().addDays(1); }));
        // The key goes to the day table, which took the focus with the click. It steps back to 2
        // March, the day whose item is needed next.
        d.Key(XK_Left);
        EXPECT_TRUE(d.WaitUntil([&] { return calendar->ShownDate() == start.date(); }));

        // Right button on the item, then Delete on its menu: the trigger is gone.
        ASSERT_TRUE(d.WaitUntil([&] { return calendar->Layout().Placed().size() == 1u; }));
        // Read again because the calendar has shown another day in between and laid its items out
        // anew.
        const QRect item = d.Gui([&] { return calendar->Layout().Placed().front().rect; });
        d.Click(calendar, item.center(), Driver::Right);
        auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
        ASSERT_NE(menu, nullptr);
        const QPoint entry = d.Gui([&] {
            // The entry is found by its command number, not its text, so the language does not
            // matter. The point (-1,-1) stands for not found.
            for (QAction* action : menu->actions())
                if (action->data().toInt() == CCalendarView::kCommandDelete)
                    return menu->actionGeometry(action).center();
            return QPoint(-1, -1);
        });
        ASSERT_NE(entry, QPoint(-1, -1));
        // actionGeometry is relative to the menu, so the click is aimed at the menu widget.
        d.Click(menu, entry);
        EXPECT_TRUE(d.WaitUntil([&] { return facade.GetArea(1)->time_triggers.empty(); }));
        EXPECT_TRUE(d.WaitUntil([&] { return calendar->Layout().Placed().empty(); }));
    });
}

TEST_F(RealGestures, TimelineHeaderClickMovesTheCursorAndEscapeEndsABlockDrag)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        OpenFirstScene(d);
        TimelineTrackControl* track = d.Gui([&] { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane())->TrackControl(); });
        // A click on the time header puts the cursor on that frame.
        const QPoint header = d.Gui([&] {
            // Takes the frame halfway through the view, for example 50 when the view runs from 0
            // to 100, and steps one pixel right to stay off the boundary between two frames.
            KitTrackModel& m = track->Model();
            return QPoint(m.PositionToTrack(m.ViewStart() + (m.ViewEnd() - m.ViewStart()) / 2) + 1, m.TimeHeaderRect().center().y());
        });
        // Turning the pixel back into a frame gives the value to expect, so rounding in the first
        // conversion cannot upset the check.
        const int frameAt = d.Gui([&] { return track->Model().TrackToPosition(header.x()); });
        d.Click(track, header);
        EXPECT_TRUE(d.WaitUntil([&] { return track->Model().TimeLinePosition() == frameAt; }));

        // A block's left edge pressed and moved follows the pointer (the block fills its row,
        // so the edge is what moves); Escape with the button still down ends the drag, and
        // later moves leave the block as it is.
        KitTrackBlock* block = d.Gui([&] { return track->Model().Record(0)->Item()->Block(0); });
        const QRect box = d.Gui([&] { return block->LayoutRect(track->Model(), track->Model().CellRect(0, 2)); });
        const int startPosition = d.Gui([&] { return block->position; });
        const QPoint grip(box.left() + 2, box.center().y());
        // The drag is made step by step because Escape has to be pressed while the button is still
        // down. The six moves end 60 pixels to the right.
        d.MoveTo(track, grip);
        d.Press();
        for (int step = 1; step <= 6; ++step)
            d.MoveTo(track, grip + QPoint(10 * step, 0));
        d.Settle();
        EXPECT_TRUE(d.Gui([&] { return track->IsTracking(); }));
        // Kept as the value to compare with at the end: Escape leaves the block where the drag had
        // brought it and does not return it to its start.
        const int moved = d.Gui([&] { return block->position; });
        EXPECT_GT(moved, startPosition);
        d.Key(XK_Escape);
        EXPECT_TRUE(d.WaitUntil([&] { return !track->IsTracking(); }));
        // Twice as far as the drag went, so a block still following the pointer would clearly
        // move.
        d.MoveTo(track, grip + QPoint(120, 0));
        // The button is still down on the X server after Escape; left pressed, it would disturb
        // the input of later tests.
        d.Release();
        d.Settle();
        EXPECT_EQ(d.Gui([&] { return block->position; }), moved);
    });
}

}  // namespace
