// One show made in the program's windows with the mouse and keyboard of an X server, in
// each language: every click, drag, double click and key below goes through the server
// (XTest). The checks read the screen, the engine's replies and the saved project file.
// Pictures: realinput-journey[-zh]-NN-*.png in the test output folder.

#include "ProgramGestures.h"
#include "RealInput.h"

#include "../../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "TaskLines.h"
#include "QStringPrinter.h"

#include <devices/CDownloadSceneDialog.h>
#include <devices/TaskProgressList.h>
#include <kit/KitApplication.h>
#include <kit/KitApplicationMenu.h>
#include <kit/KitCalendarControl.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitCalendarLayout.h>
#include <kit/KitIds.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitStatusBar.h>
#include <kit/KitToolBar.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CEditArea.h>
#include <layout/CGroupGrid.h>
#include <layout/CGroupsPane.h>
#include <layout/CListBoxCH.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <layout/CScenesPane.h>
#include <layout/MatrixLayoutDlg.h>
#include <shell/AppSettings.h>
#include <shell/CConnectDlg.h>
#include <shell/CMainFrame.h>
#include <shell/CZuvaroOrvinApp.h>
#include <client/EngineLink.h>
#include <client/LanguageTexts.h>
#include <shell/ProjectCommands.h>
#include <client/UIDataServer.h>
#include <timeline/CEffectsPane.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/ColorHsv.h>
#include <timeline/ColorMiXingDlg.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/EffectDialog.h>
#include <timeline/RgbColorEditor.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/TimelineTrackControlItem.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CTimeTriggerSimpleEditDlg.h>

#include "core/model/Area.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/Group.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "ProgramFolder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTest>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

// An engine link that fixes the mode at Create: with usb_ false whatever mode was asked for
// becomes "demo", with usb_ true the caller's mode goes through as it came. The link argument is
// passed on unchanged in both cases.
class JourneyEngineLink : public EngineLink {
public:
    explicit JourneyEngineLink(bool usb) : usb_(usb) {}
    int Create(DmxMng** out, std::string mode, std::string link) override
    {
        return EngineLink::Create(out, usb_ ? mode : std::string("demo"), link);
    }

private:
    bool usb_;
};

// A button of a window by its caption (accelerator marks left out).
QAbstractButton* ButtonCaptioned(QWidget* root, const QString& caption)
{
    // Both captions lose their '&' before they are compared, so "&OK" matches "OK". remove() edits
    // the string in place, hence the copy of the constant caption. Hidden buttons are passed over,
    // the first match wins, and nullptr means no visible button has the caption.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == QString(caption).remove(QLatin1Char('&')))
            return button;
    return nullptr;
}

// Compares each channel on its own, not the sum of the differences: with a tolerance of 40, (225,
// 90, 30) counts as near (255, 60, 0), since each channel is off by 30. Alpha is left out.
bool Near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Holds what has to outlast one run of the program. The test starts the program twice, and the
// second run reads the file the first one saved at `show`. The parameter is the language name,
// which also goes into the picture names.
class RealShowJourney : public testing::TestWithParam<const char*>, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        // The script closes the main window in the middle of the test and a second program start
        // follows under the same QApplication. With Qt's default the last window to close would
        // ask the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, GetParam(), false);
        // The project is saved in a temporary folder apart from the one the program is started in.
        show = work.path / "journey.dmx";
    }
    void TearDown() override
    {
        // The program is closed first, also when a failed assert left it open. After it the
        // process-wide state is put back: language, current directory and network scan, which the
        // next language's run in this process would otherwise inherit.
        CloseProgram();
        LanguageTexts::Instance().SetLanguage("english");
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    // Only the picture names depend on this; the steps and checks are the same in both languages.
    bool Chinese() const { return std::string(GetParam()) == "chinese"; }
    // Expected captions are looked up by key in the language now set, so one comparison serves
    // both runs.
    QString Text(const char* key) const { return LanguageTexts::Instance().GetText(key); }

    // The program started in the folder (GUI thread); the connection dialog takes `choose`.
    void StartProgram(bool usb, std::function<QToolButton*(CConnectDlg&)> choose)
    {
        // A failed assert leaves only this function, not the test. The callers therefore check
        // `frame` themselves before they go on.
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<JourneyEngineLink>(usb), choose));
        // With no window manager to place it, the window is put at the screen's corner before it
        // is shown.
        frame->move(0, 0);
        frame->show();
    }

    // ---- steps of the script (driver thread) ----

    void Picture(Driver& d, int step, const char* name, QWidget* window = nullptr)
    {
        // Without a window the picture is of the main frame, whose pointer is read on the GUI
        // thread.
        const QImage image = window ? d.Screen(window) : d.Screen(d.Gui([&] { return static_cast<QWidget*>(frame); }));
        // The step is padded to two digits so that the files sort in script order: step 1 "start"
        // gives realinput-journey-01-start.png, and realinput-journey-zh-01-start.png in the
        // Chinese run.
        const QString file = QStringLiteral("realinput-journey-%1%2-%3.png")
                                 .arg(Chinese() ? QStringLiteral("zh-") : QString())
                                 .arg(step, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromUtf8(name));
        EXPECT_TRUE(Driver::SavePicture(image, file)) << file.toStdString();
    }
    // The picture left when a step fails.
    QString FailedName(const char* step) const
    {
        // For example, "drop" in the Chinese run gives realinput-journey-zh-failed-drop.png. There
        // is no step number, so a later failure of the same step in that language writes the same
        // name.
        return QStringLiteral("realinput-journey-%1failed-%2.png")
            .arg(Chinese() ? QStringLiteral("zh-") : QString(), QString::fromUtf8(step));
    }
    void WaitForFrame(Driver& d) { ShowAndActivate(d, frame); }
    void ClickTool(Driver& d, KitToolBar* bar, int command) { ClickToolButton(d, bar, command); }
    void ClickRibbon(Driver& d, int command) { ClickRibbonButton(d, frame->RibbonBar(), command); }
    void SelectTab(Driver& d, int index)
    {
        // The tab's rectangle is in the tab bar's own coordinates, which is what Click takes. A
        // tab that does not open is recorded, but the script goes on, as this is an EXPECT.
        QTabBar* tabs = d.Gui([&] { return frame->RibbonBar()->TabBar(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(index).center(); }));
        EXPECT_TRUE(d.WaitUntil([&] { return tabs->currentIndex() == index; }));
    }
    void ClickRow(Driver& d, KitReportGrid* grid, std::function<QTreeWidgetItem*()> row, int column = 0)
    {
        // The row is handed on as a function, so the tree item is not looked up here on the
        // script's thread.
        ClickGridRow(d, grid, row, column);
    }
    // Opens a drop-down and clicks its entry of that caption.
    void ChooseInCombo(Driver& d, QComboBox* combo, const QString& caption)
    {
        // A list that is already open, as it may be for a drop-down inside a grid cell, must not
        // be clicked again: the click would go to the popup and could close it.
        if (!d.Gui([] { return QApplication::activePopupWidget() != nullptr; }))
            d.Click(combo);
        ASSERT_NE(d.WaitForPopup(), nullptr);
        QAbstractItemView* view = d.Gui([&] { return combo->view(); });
        // findText wants the whole caption and gives -1 when no entry has it. The assert below
        // then leaves this helper only, so a caller that depends on the choice wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        const int index = d.Gui([&] { return combo->findText(caption); });
        ASSERT_GE(index, 0) << caption.toStdString();
        const QPoint at = d.Gui([&] {
            // The index is built from the combo's own column and root, so it names the entry the
            // list shows. Scrolling has to come before visualRect: the rectangle follows the
            // scroll position, and an entry out of view would give a point outside the list.
            const QModelIndex item = view->model()->index(index, combo->modelColumn(), view->rootIndex());
            view->scrollTo(item);
            return view->visualRect(item).center();
        });
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // view around it.
        d.Click(d.Gui([&] { return view->viewport(); }), at);
        // An open popup takes the mouse, so the next step's click would be lost to it. The helper
        // returns only after the list is gone or the wait has timed out.
        EXPECT_TRUE(d.WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }
    // The user picks an entry of a drop-down cell of the scenes list: a click opens the cell.
    void ChooseInCell(Driver& d, KitReportGrid* grid, int row, int column, const QString& caption)
    {
        ClickRow(d, grid, [&] { return grid->topLevelItem(row); }, column);
        QComboBox* combo = nullptr;
        // The cell's drop-down does not exist until the click is handled, so it is searched for on
        // each poll. The search takes the first QComboBox under the viewport, which must be the
        // one of the cell just opened.
        const bool opened = d.WaitUntil([&] {
            combo = grid->viewport()->findChild<QComboBox*>();
            return combo && combo->isVisible();
        });
        // The picture is taken before the assert, which leaves the function.
        if (!opened)
            Driver::SavePicture(d.Screen(), FailedName("cell"));
        ASSERT_TRUE(opened);
        ChooseInCombo(d, combo, caption);
    }
    void TypeInto(Driver& d, QWidget* field, const QString& text)
    {
        // The click gives the field the focus; SelectAllAndType sends its keys to whatever has it.
        d.Click(field);
        d.SelectAllAndType(text);
    }
    // Runs a command of the application menu.
    void ApplicationMenu(Driver& d, std::function<bool(QAction*)> which)
    {
        QToolButton* button = d.Gui([&] { return frame->RibbonBar()->ApplicationButton(); });
        d.Click(button);
        QWidget* popup = d.WaitForPopup();
        ASSERT_NE(popup, nullptr);
        KitApplicationMenu* menu = d.Gui([&] { return frame->SystemPopup(); });
        // Makes sure the popup that came up is the application menu and no other, as the click
        // point below is worked out in this menu's coordinates.
        ASSERT_EQ(popup, menu);
        const QPoint at = d.Gui([&] {
            for (QAction* action : menu->actions())
                if (which(action))
                    return menu->actionGeometry(action).center();
            // (-1, -1) stands for "no such entry". An ASSERT cannot be used inside a function that
            // returns a value, so the check is made after it.
            return QPoint(-1, -1);
        });
        ASSERT_NE(at, QPoint(-1, -1));
        // Unlike ClickMenuEntry this does not wait for the popup to go: the command may open a
        // modal dialog, load a project or hide the frame, and each caller waits for the result it
        // expects.
        d.Click(menu, at);
    }
    // Clicks the entry of an open menu by its caption.
    void ClickMenuEntry(Driver& d, QWidget* popup, const QString& caption)
    {
        auto* menu = qobject_cast<QMenu*>(popup);
        ASSERT_NE(menu, nullptr);
        const QPoint at = d.Gui([&] {
            // The '&' marks are taken out of both texts, so the caption from the language table
            // matches with or without an accelerator.
            for (QAction* action : menu->actions())
                if (action->text().remove(QLatin1Char('&')) == QString(caption).remove(QLatin1Char('&')))
                    return menu->actionGeometry(action).center();
            return QPoint(-1, -1);
        });
        ASSERT_NE(at, QPoint(-1, -1)) << caption.toStdString();
        d.Click(menu, at);
        // The copy and paste steps open one menu after another; the wait keeps the second right
        // click from going to the first menu.
        EXPECT_TRUE(d.WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }
    std::vector<int> FixtureIds()
    {
        std::vector<int> ids;
        // The callback adds to a local vector by reference, so this counts on Send making all its
        // calls before it returns. The ids keep the engine's order, on which the address check in
        // Journey relies.
        facade->Send("ForEachFixture", "{}", [&](EventData* r) { ids.push_back(r->GetInt("id")); });
        return ids;
    }
    // These accessors read widgets and belong on the GUI thread: the script calls them inside
    // d.Gui or a WaitUntil condition. A pane of another type gives nullptr.
    CGroupsPane* Groups() const { return dynamic_cast<CGroupsPane*>(frame->GroupsPane()); }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    TimelineTrackControl* Track() const { return Timelines()->TrackControl(); }
    // The row is not checked here, so callers first make sure that RecordCount() is above it.
    KitTrackItem* Row(int row) const { return Track()->Model().Record(row)->Item(); }
    TimelineTrackBlock* Block(int row, int index) const
    {
        // The cast is unchecked and so is the index; the script waits for the row's BlockCount
        // before it asks for a block.
        return static_cast<TimelineTrackBlock*>(Row(row)->Block(index));
    }
    // The screen colour the main grid shows at a fixture's box.
    QColor GridColourOf(Driver& d, int fixture)
    {
        CGroupGrid* grid = d.Gui([&] { return frame->MainGrid(); });
        const QPoint p = d.Gui([&] {
            // The point lies 12 units in from the fixture's position on both axes, inside its box
            // and off the border. A fixture at (40, 20) is read at (52, 32), which ToClient turns
            // into a point of the widget.
            const zuvaro::dmx::Fixture* f = facade->GetFixture(fixture);
            return grid->ToClient(QPoint(int(f->pos_x) + 12, int(f->pos_y) + 12));
        });
        // The picture's origin is the grid's own top left corner, so the client point can index it
        // directly. It comes from the X server, so it shows what was really painted.
        const QImage seen = d.Screen(grid);
        return seen.pixelColor(p);
    }
    // Drags an item of an effects list onto the timeline's row at the frame; the kind's
    // dialog opens.
    QWidget* DropEffect(Driver& d, CEffectList* list, int item, int row, int frameAt,
                        std::function<void()> midway = {}, bool cancelled = false)
    {
        // The target is worked out from the model at the moment of the drop, so it fits the zoom
        // then in force. Column 2 is the cell that holds the blocks, and the two extra pixels keep
        // the pointer just past the frame's own edge.
        const QPoint to = d.Gui([&] {
            KitTrackModel& model = Track()->Model();
            const QRect cell = model.CellRect(row, 2);
            return Track()->mapToGlobal(QPoint(model.PositionToTrack(frameAt) + 2, cell.center().y()));
        });
        realinput::DragListItem(d, list, item, to, midway);
        // A cancelled drag should bring up no dialog, and WaitForModal would spend its whole
        // timeout before it said so. That case takes the shorter way below.
        if (!cancelled)
            return d.WaitForModal();
        // A dialog opens while the drop is handled: once the input is taken in, it is up.
        d.Settle();
        return d.Gui([] { return QApplication::activeModalWidget(); });
    }
    // The block's rectangle on the screen.
    QRect BlockOnScreen(Driver& d, int row, int index)
    {
        return d.Gui([&] {
            // Only the corner is mapped, since the size is the same on the screen. The result is a
            // snapshot: after a zoom, move or resize it has to be asked for again.
            const QRect r = Block(row, index)->rect;
            return QRect(Track()->mapToGlobal(r.topLeft()), r.size());
        });
    }

    void Journey();
    void Reopen(ControllerRig& rig, const std::string& saved);

    // Read when the fixture object is made, before SetUp and the first program start, so TearDown
    // has the directory to go back to.
    const QString outputFolder = QDir::currentPath();
    // Both folders belong to the fixture, so they stay in place while the program is closed and
    // started again.
    TempFolder folder;
    TempFolder work;
    fs::path show;
};

TEST_P(RealShowJourney, AShowMadeWithRealInputPlaysSavesAndReopens)
{
    StartProgram(false, [](CConnectDlg& dialog) { return dialog.DemoButton(); });
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(facade->connectType, kConnectDemo);
    Journey();
    // An assert that fails in the script ends only the script. Without this check the test would
    // go on to read a project that may never have been saved.
    if (HasFatalFailure())
        return;
    // The bytes are kept here, before the second program has touched the file, for the checks on
    // what the first one wrote.
    const std::string saved = ReadWhole(show);
    CloseProgram();

    // Started again with the controller on USB, the recent project brings everything back.
    ControllerRig rig;
    // The simulated controller is created before the program, so that it is there when the
    // connection dialog looks for devices. The button is given only when it is enabled; otherwise
    // nullptr, and the connectType check below reports it.
    StartProgram(true, [](CConnectDlg& dialog) { return dialog.UsbButton()->isEnabled() ? dialog.UsbButton() : nullptr; });
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(facade->connectType, kConnectUsb) << "the simulated controller was not found";
    Reopen(rig, saved);
}

// The steps build on each other: fixtures, matrix, area, group, scenes, effects, playback,
// trigger, save. Moving one changes what the later ones find, such as row 0 of a list or scene id
// 1. Widget pointers and ids are fetched on the GUI thread and then used from the script.
void RealShowJourney::Journey()
{
    int stage = 0;
    std::vector<int> fixtures;
    QString secondScene;
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        Picture(d, 1, "start");

        // Twelve RGB fixtures from the library's model tree, patched with the form.
        ASSERT_NO_FATAL_FAILURE(ClickRibbon(d, CMainFrame::ID_ADD_FIXTURE));
        auto* patch = qobject_cast<CPatchManager*>(d.WaitForModal());
        ASSERT_NE(patch, nullptr);
        CPatchListCtrl* tree = d.Gui([&] { return patch->ModelTree(); });
        QTreeWidgetItem* rgb = d.Gui([&] {
            // The search is recursive because the model lies inside folders, and exact so that
            // longer names containing RGB do not match.
            const auto models = tree->findItems(QStringLiteral("RGB"), Qt::MatchExactly | Qt::MatchRecursive);
            return models.isEmpty() ? nullptr : models.front();
        });
        ASSERT_NE(rgb, nullptr);
        // Its folders opened by double clicks, then the model clicked.
        for (;;) {
            // Walks from the model up and gives the one closed folder that can be seen: it is at
            // the top or its parent is open. With two closed folders A > B around the model, the
            // first pass opens A, the second B, and the third finds none and ends the loop.
            QTreeWidgetItem* closed = d.Gui([&]() -> QTreeWidgetItem* {
                for (QTreeWidgetItem* up = rgb->parent(); up; up = up->parent())
                    if (!up->isExpanded() && (!up->parent() || up->parent()->isExpanded()))
                        return up;
                return nullptr;
            });
            if (!closed)
                break;
            // visualItemRect is in viewport coordinates and is read again on each pass, as opening
            // a folder shifts the rows below it.
            d.DoubleClick(d.Gui([&] { return tree->viewport(); }),
                          d.Gui([&] { return tree->visualItemRect(closed).center(); }));
            // Without this wait the next pass could still see the folder closed and double click
            // it shut again. The assert also keeps the loop from running for ever when a folder
            // does not open.
            ASSERT_TRUE(d.WaitUntil([&] { return closed->isExpanded(); }));
        }
        d.Click(d.Gui([&] { return tree->viewport(); }), d.Gui([&] { return tree->visualItemRect(rgb).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return tree->currentItem() == rgb; }));
        TypeInto(d, d.Gui([&] { return KitIds::Find<QSpinBox>(patch, CPatchManager::IdCountEdit); }), QStringLiteral("12"));
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(patch, CPatchManager::IdPatchButton); }));
        Picture(d, 2, "patch", patch);
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(patch, CPatchManager::IdOkButton); }));
        ASSERT_TRUE(d.WaitForNoModal());
        fixtures = d.Gui([&] { return FixtureIds(); });
        // An assert and not an expectation, because later steps index the list directly, up to
        // fixtures[5].
        ASSERT_EQ(fixtures.size(), 12u);
        d.Gui([&] {
            // Each RGB fixture takes three channels and they are patched without gaps: the first
            // starts at address 1, the second at 4 and the twelfth at 1 + 3 * 11 = 34.
            for (size_t i = 0; i < fixtures.size(); ++i)
                EXPECT_EQ(facade->GetFixture(fixtures[i])->addr, int(1 + 3 * i)) << i;
        });

        // The global area as a matrix of four columns and three rows.
        CAreasPane* areas = d.Gui([&] { return frame->AreasPane(); });
        KitReportGrid* areaRows = d.Gui([&] { return areas->Report(); });
        ClickRow(d, areaRows, [&] { return areaRows->topLevelItem(0); });
        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        ASSERT_NE(groups, nullptr);
        // The grid has to show all twelve fixtures before "Select all" is clicked, or the matrix
        // would be laid out with fewer.
        EXPECT_TRUE(d.WaitUntil([&] { return groups->Grid()->cells.size() == 12u; }));
        KitToolBar* groupTools = d.Gui([&] { return groups->GroupsToolBar(); });
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, groupTools, CGroupsPane::CmdSelectAll));
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, groupTools, CGroupsPane::CmdMatrix));
        auto* matrix = dynamic_cast<MatrixLayoutDlg*>(d.WaitForModal());
        ASSERT_NE(matrix, nullptr);
        ChooseInCombo(d, d.Gui([&] { return matrix->RowBox(); }), QStringLiteral("3"));
        // The column box is not touched: for twelve fixtures, choosing three rows must set it to
        // 12 / 3 = 4.
        EXPECT_EQ(d.Gui([&] { return matrix->ColumnBox()->currentText(); }), QStringLiteral("4"));
        d.Click(d.Gui([&] { return ButtonCaptioned(matrix, LanguageTexts::Instance().GetControlText("IDC_OK")); }));
        ASSERT_TRUE(d.WaitForNoModal());
        d.Gui([&] {
            // Counts the distinct coordinates: twelve fixtures in a 4 by 3 matrix have four x and
            // three y values. The floats are compared exactly, so fixtures of one column must
            // share the very same x.
            std::set<float> xs, ys;
            for (int id : fixtures) {
                xs.insert(facade->GetFixture(id)->pos_x);
                ys.insert(facade->GetFixture(id)->pos_y);
            }
            EXPECT_EQ(xs.size(), 4u);
            EXPECT_EQ(ys.size(), 3u);
        });
        Picture(d, 3, "matrix");

        // A new area with every fixture clicked into it on the area editor.
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, d.Gui([&] { return areas->ToolBar(); }), CAreasPane::ID_INSERT_AREA));
        // The insert command makes the new area the current one, which is how the script learns
        // its id. An id of 1 or less would mean the selection had not moved to a new area.
        stage = d.Gui([&] { return facade->CurrentAreaId(); });
        ASSERT_GT(stage, 1);
        ASSERT_NO_FATAL_FAILURE(ClickRibbon(d, CMainFrame::ID_EDIT_AREA_FIXTURE));
        auto* editor = qobject_cast<CEditArea*>(d.WaitForModal());
        ASSERT_NE(editor, nullptr);
        CGroupGrid* editorGrid = d.Gui([&] { return editor->Grid(); });
        for (int id : fixtures)
            d.Click(editorGrid, d.Gui([&] {
                // The point is five units inside the fixture's box, mapped by the editor's own
                // grid, whose scale and origin need not be those of the main grid.
                const zuvaro::dmx::Fixture* f = facade->GetFixture(id);
                return editorGrid->ToClient(QPoint(int(f->pos_x) + 5, int(f->pos_y) + 5));
            }));
        Picture(d, 4, "area", editor);
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(editor, CEditArea::kOkId); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return facade->GetArea(stage)->fixture_ids.size(); }), 12u);
        // The new area stays the chosen one. Its row is already selected: a click on it would
        // open its name for editing a moment later, in the middle of the next steps.
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentAreaId() == stage; }));

        // A group of the whole matrix.
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, groupTools, CGroupsPane::CmdSelectAll));
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, groupTools, CGroupsPane::CmdAdd));
        // Later steps click the groups list at its first row, so the list must hold exactly this
        // one group.
        ASSERT_TRUE(d.WaitUntil([&] { return groups->GroupsList()->RowCount() == 1; }));
        EXPECT_EQ(d.Gui([&] { return facade->GetGroup(stage, groups->GroupIds().front())->fixture_ids.size(); }), 12u);

        // Two scenes; the first goes on to the second and starts from port 1.
        CScenesPane* scenes = d.Gui([&] { return frame->ScenesPane(); });
        KitToolBar* sceneTools = d.Gui([&] { return scenes->ToolBar(); });
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, sceneTools, CScenesPane::ID_ADD_SCENE));
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, sceneTools, CScenesPane::ID_ADD_SCENE));
        KitReportGrid* sceneRows = d.Gui([&] { return scenes->Report(); });
        ASSERT_TRUE(d.WaitUntil([&] { return sceneRows->topLevelItemCount() == 2; }));
        // The name is read from the row and not spelled out, so the drop-down is searched for the
        // very text the list shows.
        secondScene = d.Gui([&] { return sceneRows->topLevelItem(1)->text(CScenesPane::ColName); });
        ASSERT_NO_FATAL_FAILURE(ChooseInCell(d, sceneRows, 0, CScenesPane::ColNext, secondScene));
        ASSERT_NO_FATAL_FAILURE(ChooseInCell(d, sceneRows, 0, CScenesPane::ColPort, Text("ID_SCENES_PORT").arg(1)));
        EXPECT_TRUE(d.WaitUntil([&] { return sceneRows->topLevelItem(0)->text(CScenesPane::ColNext) == secondScene; }));
        d.Gui([&] {
            // Scene ids count from 1 in the order of adding: row 0 is scene 1 and row 1 is scene
            // 2. Port 1 must then start scene 1.
            EXPECT_EQ(facade->GetScene(stage, 1)->next_scene_id, 2);
            // Guards the at(1) below, which would throw without the entry. It leaves only this
            // inner function, so the script itself goes on.
            ASSERT_EQ(facade->GetArea(stage)->triggers.count(1), 1u);
            EXPECT_EQ(facade->GetArea(stage)->triggers.at(1)->scene_id, 1);
        });
        Picture(d, 5, "scenes");

        // The first scene on the time line, its rows those of the group.
        ClickRow(d, sceneRows, [&] { return sceneRows->topLevelItem(0); }, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentSceneId() == 1; }));
        // The point falls in the first row of the list. Choosing the group is what gives the time
        // line its rows, hence the wait before Row(0) is used.
        d.Click(d.Gui([&] { return groups->GroupsList()->viewport(); }), QPoint(30, 10));
        ASSERT_TRUE(d.WaitUntil([&] { return Track()->Model().RecordCount() > 0; }));

        // The four kinds dropped one after another on the colour row; the static is orange.
        CEffectList* effects = d.Gui([&] { return frame->EffectsPane()->EffectsList(); });
        std::vector<QString> kinds;
        for (int item = 0; item < 4; ++item) {
            // The first block goes to frame 0 and each later one starts ten frames after the end
            // of the last: a block at 0 with length 100 puts the next at 110. The gap keeps a drop
            // from landing on an existing block.
            const int at = d.Gui([&] {
                KitTrackItem* row = Row(0);
                if (row->BlockCount() == 0)
                    return 0;
                KitTrackBlock* last = row->Block(row->BlockCount() - 1);
                return last->position + last->length + 10;
            });
            // `at` is a frame number, so it stays right when the zoom changes; DropEffect turns it
            // into a screen point afterwards. The later frames have to be on the screen to be
            // dropped on.
            if (item == 2) {
                // The zoom slider dragged to its left end: the whole time line in view.
                QSlider* zoom = d.Gui([&] { return Timelines()->ZoomSlider(); });
                const QPoint handle = d.Gui([&] {
                    // The slider's initStyleOption is protected, so the option is filled in by
                    // hand. The style needs the range, value and orientation to tell where it
                    // draws the handle.
                    QStyleOptionSlider option;
                    option.initFrom(zoom);
                    option.orientation = zoom->orientation();
                    option.minimum = zoom->minimum();
                    option.maximum = zoom->maximum();
                    option.sliderPosition = zoom->value();
                    option.sliderValue = zoom->value();
                    return zoom->mapToGlobal(
                        zoom->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, zoom).center());
                });
                // The drag goes 200 pixels to the left, and a slider stops at its minimum however
                // far the pointer goes on.
                d.Drag(handle, handle - QPoint(200, 0), 8);
                EXPECT_TRUE(d.WaitUntil([&] { return zoom->value() < 5; })) << d.Gui([&] { return zoom->value(); });
            }
            if (item == 0) {
                // A second press during the drag cancels it: no dialog, no block.
                EXPECT_EQ(DropEffect(d, effects, 0, 0, at, [&] {
                    // The right button goes down and up again in the middle of the drag, while the
                    // left one is held, so it is not left pressed for the real drop that follows.
                    d.Press(Driver::Right);
                    d.Release(Driver::Right);
                }, true), nullptr);
                // The row has to be empty still: `at` was worked out before the cancelled drag and
                // is used again for the real one.
                EXPECT_EQ(d.Gui([&] { return Row(0)->BlockCount(); }), 0);
            }
            // Escape during the drag is ignored: the drop still opens the kind's dialog.
            QWidget* dialog = DropEffect(d, effects, item, 0, at, [&] {
                if (item == 0)
                    d.Key(XK_Escape);
            });
            if (!dialog)
                Driver::SavePicture(d.Screen(), FailedName("drop"));
            ASSERT_NE(dialog, nullptr) << "no dialog for kind " << item << " at frame " << at;
            // The titles are collected to show, after the loop, that four different dialogs came
            // up and not the same one twice.
            kinds.push_back(d.Gui([&] { return dialog->windowTitle(); }));
            if (item == 0) {
                auto* colour = dynamic_cast<CustomColorV2Dialog*>(dialog);
                ASSERT_NE(colour, nullptr);
                RgbColorEditor* rgb = d.Gui([&] { return colour->Editor(); });
                const char* values[] = {"255", "60", "0"};
                for (int c = 0; c < 3; ++c) {
                    // The Tab after each value takes the focus out of the edit and so ends the
                    // entry before the next field is typed into.
                    TypeInto(d, d.Gui([&] { return rgb->Edit(c); }), QString::fromLatin1(values[c]));
                    d.Key(XK_Tab);
                }
                EXPECT_TRUE(d.WaitUntil([&] { return rgb->Color() == MakeColorRef(255, 60, 0); }));
                // The fade in the middle: its handle is then free of the block's edges.
                d.Click(d.Gui([&] { return colour->FadeButton(1); }));
                Picture(d, 6, "static-dialog", dialog);
            }
            if (auto* mixing = dynamic_cast<ColorMiXingDlg*>(dialog)) {
                // A pattern must be chosen first: the first of the list.
                QComboBox* patterns = d.Gui([&] { return mixing->TypeList(); });
                // The entry's own text is read and passed back, so the first pattern is found in
                // either language.
                ChooseInCombo(d, patterns, d.Gui([&] { return patterns->itemText(0); }));
                EXPECT_TRUE(d.WaitUntil([&] { return mixing->OkButton()->isEnabled(); }));
            }
            // The cast is unchecked: each of the four kinds must open a dialog derived from
            // EffectDialog.
            d.Click(d.Gui([&] { return static_cast<EffectDialog*>(dialog)->OkButton(); }));
            if (!d.WaitForNoModal()) {
                Driver::SavePicture(d.Screen(), FailedName("ok"));
                FAIL() << "the dialog of kind " << item << " stays open";
            }
            // One block more for each kind dropped. The next pass reads the last block to place
            // its own, so it must be in the row by then.
            ASSERT_TRUE(d.WaitUntil([&] { return Row(0)->BlockCount() == item + 1; })) << item;
            // Drawn at once: the block's place on the screen is no longer the empty row.
            if (item == 0) {
                const QRect block = BlockOnScreen(d, 0, 0);
                const QImage seen = d.Screen();
                // The pixel is three in from the block's top right corner, away from the fade
                // handle in the middle. The wide tolerance of 40 leaves room for the way the block
                // is shaded.
                const QColor shown = seen.pixelColor(block.right() - 3, block.top() + 3);
                EXPECT_TRUE(Near(shown, QColor(255, 60, 0), 40)) << shown.name().toStdString();
            }
        }
        EXPECT_EQ(std::set<QString>(kinds.begin(), kinds.end()).size(), 4u);
        EXPECT_EQ(d.Gui([&] { return facade->GetScene(stage, 1)->effects.size(); }), 4u);
        TimelineTrackControl* track = d.Gui([&] { return Track(); });
        d.SavePicture(d.Screen(track), Chinese() ? QStringLiteral("realinput-timeline-zh-four-kinds.png")
                                                   : QStringLiteral("realinput-timeline-four-kinds.png"));
        Picture(d, 7, "effects");

        // After the drops a click still reaches the program: the calendar tab opens.
        SelectTab(d, CMainFrame::TabCalendar);
        SelectTab(d, CMainFrame::TabEditor);

        // The last block moved to the right, then its right edge dragged out; Ctrl+Z takes
        // the resize back.
        const int lastPosition = d.Gui([&] { return Block(0, 3)->position; });
        // A drag from the middle of a block moves it, while one that starts a pixel inside its
        // right edge resizes it.
        QRect last = BlockOnScreen(d, 0, 3);
        d.Drag(last.center(), last.center() + QPoint(40, 0), 6);
        // Only the direction is checked, as the number of frames in 40 pixels depends on the zoom.
        ASSERT_TRUE(d.WaitUntil([&] { return Block(0, 3)->position > lastPosition; }));
        d.Gui([&] {
            TimelineTrackBlock* block = Block(0, 3);
            ASSERT_NE(block->GetEffect(), nullptr);
            // The engine's effect has to follow the block: its start tick must equal the position
            // drawn.
            EXPECT_EQ(block->GetEffect()->tick_s, block->position);
        });
        const int lastLength = d.Gui([&] { return Block(0, 3)->length; });
        // Asked for again because the move has shifted the block; the old rectangle's right edge
        // would no longer be the block's.
        last = BlockOnScreen(d, 0, 3);
        d.Drag(QPoint(last.right() - 1, last.center().y()), QPoint(last.right() + 40, last.center().y()), 6);
        ASSERT_TRUE(d.WaitUntil([&] { return Block(0, 3)->length > lastLength; }));
        d.Key(XK_z, Qt::ControlModifier);
        // The undo must bring back the exact length from before the resize, not just a shorter
        // block.
        EXPECT_TRUE(d.WaitUntil([&] { return Block(0, 3)->length == lastLength; }));

        // The static's fade handle dragged to the right: a longer fade.
        const double fade = d.Gui([&] { return Block(0, 0)->fadeFraction; });
        const QRect handle = d.Gui([&] {
            const QRect r = Block(0, 0)->GetFadeHandleRect();
            return QRect(track->mapToGlobal(r.topLeft()), r.size());
        });
        // An empty rectangle would mean that the block offers no fade handle, and the drag would
        // take hold of something else.
        ASSERT_GT(handle.width(), 0);
        d.Drag(handle.center(), handle.center() + QPoint(30, 0), 6);
        EXPECT_TRUE(d.WaitUntil([&] { return Block(0, 0)->fadeFraction > fade + 0.05; }))
            << fade << " " << d.Gui([&] { return Block(0, 0)->fadeFraction; }) << " handle " << handle.x() << ","
            << handle.width() << " block " << BlockOnScreen(d, 0, 0).x() << "," << BlockOnScreen(d, 0, 0).width();

        // The static edited: a double click opens its dialog filled from the engine; blue now.
        const QRect staticBlock = BlockOnScreen(d, 0, 0);
        // Three quarters along the block keeps the point away from the edges that resize it: a
        // block at 100 with width 80 is clicked at 160.
        d.DoubleClickAt(QPoint(staticBlock.left() + staticBlock.width() * 3 / 4, staticBlock.center().y()));
        auto* edit = dynamic_cast<CustomColorV2Dialog*>(d.WaitForModal());
        ASSERT_NE(edit, nullptr);
        RgbColorEditor* editing = d.Gui([&] { return edit->Editor(); });
        // The colour typed when the block was made must come back from the engine before it is
        // changed.
        EXPECT_EQ(d.Gui([&] { return editing->Color(); }), MakeColorRef(255, 60, 0));
        const char* blue[] = {"0", "128", "255"};
        for (int c = 0; c < 3; ++c) {
            TypeInto(d, d.Gui([&] { return editing->Edit(c); }), QString::fromLatin1(blue[c]));
            d.Key(XK_Tab);
        }
        Picture(d, 8, "edit-dialog", edit);
        d.Click(d.Gui([&] { return edit->OkButton(); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_TRUE(d.WaitUntil([&] { return Block(0, 0)->color == QColor(0, 128, 255); }));

        // Copied from its menu, pasted on the row's free part, the copy deleted with the key.
        d.ClickAt(QPoint(staticBlock.left() + staticBlock.width() * 3 / 4, staticBlock.center().y()), Driver::Right);
        QWidget* menu = d.WaitForPopup();
        ASSERT_NE(menu, nullptr);
        ClickMenuEntry(d, menu, Text("ID_BLOCK_COPY"));
        // The point is 20 frames past the end of the last block: a block at 300 with length 100
        // gives frame 420. There the right click meets the row and not a block, so its menu offers
        // to paste.
        const QPoint freePart = d.Gui([&] {
            KitTrackModel& model = Track()->Model();
            const QRect cell = model.CellRect(0, 2);
            KitTrackBlock* end = Block(0, 3);
            return track->mapToGlobal(QPoint(model.PositionToTrack(end->position + end->length + 20), cell.center().y()));
        });
        d.ClickAt(freePart, Driver::Right);
        menu = d.WaitForPopup();
        ASSERT_NE(menu, nullptr);
        ClickMenuEntry(d, menu, Text("ID_BLOCK_PASTE"));
        ASSERT_TRUE(d.WaitUntil([&] { return Row(0)->BlockCount() == 5; }));
        EXPECT_EQ(d.Gui([&] { return facade->GetScene(stage, 1)->effects.size(); }), 5u);
        // The copy is the fifth block, so its index is 4. The click selects it, and the Delete key
        // acts on what is selected.
        const QRect copy = BlockOnScreen(d, 0, 4);
        d.ClickAt(copy.center());
        d.Key(XK_Delete);
        ASSERT_TRUE(d.WaitUntil([&] { return Row(0)->BlockCount() == 4; }));
        EXPECT_EQ(d.Gui([&] { return facade->GetScene(stage, 1)->effects.size(); }), 4u);

        // Played, the grid shows the edited colour on every fixture; paused, the play
        // position holds; stopped, the grid goes back.
        const QColor before = GridColourOf(d, fixtures[5]);
        QToolBar* transport = d.Gui([&] { return Timelines()->ToolBar(); });
        // Gives the toolbar button that stands for the command, so that playback is started by a
        // click and not by triggering the action.
        auto button = [&](int which) {
            return d.Gui([&] { return transport->widgetForAction(Timelines()->Action(which)); });
        };
        d.Click(button(CTimelinesPane::BtnPlay));
        EXPECT_TRUE(d.WaitUntil([&] { return !facade->stopped; }));
        QColor playing;
        // A WaitUntil condition runs on the GUI thread, while this colour is read through the
        // driver from the script, so the script does its own polling. 200 tries with 50 ms between
        // them give playback at least ten seconds to reach the colour.
        for (int tries = 0; tries < 200; ++tries) {
            playing = GridColourOf(d, fixtures[5]);
            if (Near(playing, QColor(0, 128, 255), 40))
                break;
            d.Pause(50);
        }
        // `playing` keeps the last colour seen, so a failure names it.
        EXPECT_TRUE(Near(playing, QColor(0, 128, 255), 40)) << playing.name().toStdString();
        Picture(d, 9, "playing");
        d.Click(button(CTimelinesPane::BtnPause));
        EXPECT_TRUE(d.WaitUntil([&] { return Timelines()->PauseChecked(); }));
        // The position is read once the pause has shown on the button; 400 ms later it must be the
        // very same.
        const int held = d.Gui([&] { return Track()->Model().TimeLinePosition(); });
        d.Pause(400);
        EXPECT_EQ(d.Gui([&] { return Track()->Model().TimeLinePosition(); }), held);
        d.Click(button(CTimelinesPane::BtnStop));
        EXPECT_TRUE(d.WaitUntil([&] { return facade->stopped; }));
        EXPECT_TRUE(d.WaitUntil([&] { return !Timelines()->PauseChecked(); }));
        QColor after;
        for (int tries = 0; tries < 100; ++tries) {
            after = GridColourOf(d, fixtures[5]);
            // The tolerance is much tighter than for the playing colour, since the grid should
            // return to what the same pixel showed before the start.
            if (Near(after, before, 8))
                break;
            d.Pause(50);
        }
        EXPECT_TRUE(Near(after, before, 8)) << after.name().toStdString() << " " << before.name().toStdString();

        // A weekly trigger: the first scene dragged onto today's calendar, then made weekly
        // in the trigger dialog.
        SelectTab(d, CMainFrame::TabCalendar);
        auto* calendarView = d.Gui([&] { return dynamic_cast<CCalendarView*>(frame->CalendarView()); });
        ASSERT_NE(calendarView, nullptr);
        KitCalendarControl* calendar = d.Gui([&] { return calendarView->Calendar(); });
        // Slots are half hours counted from midnight, so slot 19 is 09:30. Scrolling to slot 16,
        // 08:00, brings it into view before its rectangle is mapped to the screen.
        d.Gui([&] {
            calendar->ShowDate(QDate::currentDate());
            calendar->ScrollToSlot(16);
        });
        const QPoint slot = d.Gui([&] { return calendar->mapToGlobal(calendar->Layout().SlotRect(0, 19).center()); });
        // The point is ten pixels into the name column; the other columns open drop-downs when
        // they are clicked.
        const QPoint firstRow = d.Gui([&] {
            return sceneRows->viewport()->mapToGlobal(
                QPoint(sceneRows->columnViewportPosition(CScenesPane::ColName) + 10,
                       sceneRows->visualItemRect(sceneRows->topLevelItem(0)).center().y()));
        });
        d.ClickAt(firstRow);
        d.Drag(firstRow, slot, 12);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->GetArea(stage)->time_triggers.size() == 1u; }));
        // The engine has the trigger first, the calendar lays it out afterwards. Placed()[0] below
        // needs the second.
        ASSERT_TRUE(d.WaitUntil([&] { return calendar->Layout().Placed().size() == 1u; }));
        const int triggerId = d.Gui([&] { return facade->GetArea(stage)->time_triggers.begin()->first; });
        d.DoubleClick(calendar, d.Gui([&] { return calendar->Layout().Placed()[0].rect.center(); }));
        QWidget* trigger = d.WaitForModal();
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(d.Gui([&] { return trigger->windowTitle(); }), Text("ID_TRIGGER_TITLE"));
        d.Click(d.Gui([&] { return KitIds::Find<QRadioButton>(trigger, CTimeTriggerSimpleEditDlg::IdWeekly); }));
        for (int day = 0; day < 7; ++day) {
            // The check boxes are found by adding the day to the id of Monday, so the seven ids
            // must follow each other.
            QCheckBox* box = d.Gui([&] { return KitIds::Find<QCheckBox>(trigger, CTimeTriggerSimpleEditDlg::IdMonday + day); });
            const bool wanted = day == 0 || day == 4;
            // A click toggles the box, so it is made only where the state differs from the wanted
            // one. That gives Monday and Friday whatever days were ticked when the dialog opened.
            if (d.Gui([&] { return box->isChecked(); }) != wanted)
                d.Click(box, d.Gui([&] { return QPoint(8, box->height() / 2); }));
            EXPECT_EQ(d.Gui([&] { return box->isChecked(); }), wanted) << day;
        }
        auto* time = d.Gui([&] { return KitIds::Find<QTimeEdit>(trigger, CTimeTriggerSimpleEditDlg::IdTime); });
        // The hour stepped up by the arrow key from the 09:30 of the drop.
        d.Click(time, d.Gui([&] { return QPoint(8, time->height() / 2); }));
        // The click at the left put the cursor in the hour section, so each key adds one hour: ten
        // presses from 9 to 19, with the minutes left at 30.
        for (int hour = 9; hour < 19; ++hour)
            d.Key(XK_Up);
        EXPECT_TRUE(d.WaitUntil([&] { return time->time() == QTime(19, 30); }))
            << d.Gui([&] { return time->time().toString().toStdString(); });
        Picture(d, 11, "trigger-dialog", trigger);
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(trigger, CTimeTriggerSimpleEditDlg::IdOk); }));
        ASSERT_TRUE(d.WaitForNoModal());
        // Minute 30, hour 19, and weekdays 1 and 5 from the boxes for day 0 and day 4. The id is
        // unchanged, so the dialog has edited the trigger and not added another.
        EXPECT_EQ(d.Gui([&] { return facade->GetArea(stage)->time_triggers.at(triggerId)->cron; }), "30 19 * * 1,5 *");
        ASSERT_NO_FATAL_FAILURE(ClickRibbon(d, CMainFrame::ID_CALENDAR_WEEK));
        Picture(d, 12, "calendar");
        SelectTab(d, CMainFrame::TabEditor);

        // Saved under a name of our own through the file chooser, then the program quits.
        ApplicationMenu(d, [&](QAction* action) { return action == frame->Commands()->Action(CMainFrame::ID_FILE_SAVE_AS); });
        QWidget* chooser = d.WaitForModal();
        ASSERT_NE(chooser, nullptr);
        // Typing the path relies on Qt's own file dialog; a chooser of the desktop would not be
        // one of the program's widgets.
        ASSERT_NE(qobject_cast<QFileDialog*>(chooser), nullptr);
        // Nothing is clicked first, so the chooser must open with the focus in its file name
        // field. The full path gives the folder along with the name.
        d.SelectAllAndType(QString::fromStdString(show.string()));
        d.Key(XK_Return);
        ASSERT_TRUE(d.WaitForNoModal());
        // The file may exist before it is completely written, so the wait also asks for the
        // project to count as saved. That also lets the exit below go without a question.
        ASSERT_TRUE(d.WaitUntil([&] { return fs::exists(show) && !facade->IsModified(); }));
        ApplicationMenu(d, [&](QAction* action) { return action == frame->Commands()->Action(CMainFrame::ID_APP_EXIT); });
        // The condition reads the frame after the exit command, so it counts on the window being
        // hidden and not yet deleted.
        EXPECT_TRUE(d.WaitUntil([&] { return !frame->isVisible(); }));
    });
}

// Expects the second program run, connected to the rig's controller. `saved` is the file as the
// first run left it. The checks after Run are reached even when the script stops early at an
// assert, so one cause can show up as several failures.
void RealShowJourney::Reopen(ControllerRig& rig, const std::string& saved)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        EXPECT_EQ(d.Gui([&] { return frame->StatusBar()->PanePlainText(CMainFrame::kDevicePaneId); }),
                  Text("ID_DEVICE_CONNECTED"));
        // The recent project is found by the file name within the entry's text, as the entry may
        // show more than the name.
        ApplicationMenu(d, [](QAction* action) { return action->text().contains(QStringLiteral("journey.dmx")); });
        // The untitled project of the start, unchanged, goes without a question.
        if (!d.WaitUntil([&] { return facade->projectPath == QString::fromStdString(show.string()); })) {
            Driver::SavePicture(d.Screen(), FailedName("reopen"));
            FAIL() << "not reopened: " << d.Gui([&] { return facade->projectPath.toStdString(); });
        }
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
        CAreasPane* areas = d.Gui([&] { return frame->AreasPane(); });
        KitReportGrid* areaRows = d.Gui([&] { return areas->Report(); });
        // Two areas: the global one in row 0 and the one made by the script in row 1.
        ASSERT_TRUE(d.WaitUntil([&] { return areaRows->topLevelItemCount() == 2; }));
        EXPECT_EQ(d.Gui([&] { return FixtureIds().size(); }), 12u);
        ClickRow(d, areaRows, [&] { return areaRows->topLevelItem(1); });
        KitReportGrid* sceneRows = d.Gui([&] { return frame->ScenesPane()->Report(); });
        ASSERT_TRUE(d.WaitUntil([&] { return sceneRows->topLevelItemCount() == 2; }));
        d.Gui([&] {
            EXPECT_EQ(sceneRows->topLevelItem(0)->text(CScenesPane::ColPort), Text("ID_SCENES_PORT").arg(1));
            EXPECT_EQ(sceneRows->topLevelItem(0)->text(CScenesPane::ColNext),
                      sceneRows->topLevelItem(1)->text(CScenesPane::ColName));
            EXPECT_EQ(Groups()->GroupsList()->RowCount(), 1);
        });
        ClickRow(d, sceneRows, [&] { return sceneRows->topLevelItem(0); }, CScenesPane::ColName);
        d.Click(d.Gui([&] { return Groups()->GroupsList()->viewport(); }), QPoint(30, 10));
        if (!d.WaitUntil([&] { return Track()->Model().RecordCount() > 0 && Row(0)->BlockCount() == 4; })) {
            Driver::SavePicture(d.Screen(), FailedName("rows"));
            // -1 means that the time line has no rows at all, 0 that the first row is there but
            // empty.
            FAIL() << "blocks on the first row: "
                   << d.Gui([&] { return Track()->Model().RecordCount() > 0 ? Row(0)->BlockCount() : -1; });
        }
        EXPECT_TRUE(d.WaitUntil([&] { return Block(0, 0)->color == QColor(0, 128, 255); }));
        d.Gui([&] {
            // The id is read again, as Journey's own variable ended with the first script.
            const int stage = facade->CurrentAreaId();
            ASSERT_EQ(facade->GetArea(stage)->time_triggers.size(), 1u);
            EXPECT_EQ(facade->GetArea(stage)->time_triggers.begin()->second->cron, "30 19 * * 1,5 *");
        });
        Picture(d, 13, "reopened");

        // Downloaded to the controller: the project file as saved and the compiled tables.
        ASSERT_NO_FATAL_FAILURE(ClickRibbon(d, CMainFrame::ID_DOWNLOAD_SCENE));
        auto* download = qobject_cast<CDownloadSceneDialog*>(d.WaitForModal());
        ASSERT_NE(download, nullptr);
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(download, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE); }));
        EXPECT_TRUE(d.WaitUntil([&] { return TaskEndShown(*facade->deviceTask, download->ProgressList()); },
                                30000));
        Picture(d, 14, "download", download);
        d.Key(XK_Escape);
        d.WaitForNoModal();

        // A rectangle drawn round the matrix on the groups pane's second page, and the matrix
        // effect dragged onto its row.
        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        // Also fetched anew from the engine, after the project was loaded from the file.
        const std::vector<int> fixtures = d.Gui([&] { return FixtureIds(); });
        QTabBar* groupTabs = d.Gui([&] { return groups->Tabs(); });
        d.Click(groupTabs, d.Gui([&] { return groupTabs->tabRect(CGroupsPane::TabRects).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return groups->ShowsRects(); }));
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, d.Gui([&] { return groups->RectsToolBar(); }), CGroupsPane::CmdRectAdd));
        CGroupGrid* groupGrid = d.Gui([&] { return groups->Grid(); });
        const QRect around = d.Gui([&] {
            QRect box;
            for (int id : fixtures) {
                const zuvaro::dmx::Fixture* f = facade->GetFixture(id);
                // Each fixture adds only the one pixel of its top left corner, and joining with
                // the empty start rectangle gives just that pixel. The box therefore spans the
                // corners and not the whole fixtures.
                box |= QRect(groupGrid->ToClient(QPoint(int(f->pos_x), int(f->pos_y))), QSize(1, 1));
            }
            return QRect(groupGrid->mapToGlobal(box.topLeft()), box.size());
        });
        // The end goes 40 pixels past the last corner because the box stops there; without that
        // the right column and the bottom row would hardly be touched.
        d.Drag(around.topLeft() + QPoint(2, 2), around.bottomRight() + QPoint(40, 40), 8);
        ASSERT_TRUE(d.WaitUntil([&] { return groups->RectsList()->RowCount() == 1; }));
        d.Click(d.Gui([&] { return groups->RectsList()->viewport(); }), QPoint(30, 10));
        QTabBar* effectTabs = d.Gui([&] { return frame->EffectsPane()->Tabs(); });
        d.Click(effectTabs, d.Gui([&] { return effectTabs->tabRect(CEffectsPane::TabMatrix).center(); }));
        // Both are needed for the drop: a row to take the effect and an item in the list that can
        // be dragged.
        ASSERT_TRUE(d.WaitUntil([&] {
            return Track()->Model().RecordCount() > 0 && !frame->EffectsPane()->MatrixList()->Draggable().empty();
        }));
        CEffectList* matrixKinds = d.Gui([&] { return frame->EffectsPane()->MatrixList(); });
        // The colour row's effects lie under the rectangle: replacing them is asked first.
        auto* question = qobject_cast<QMessageBox*>(DropEffect(d, matrixKinds, 0, 0, 0));
        ASSERT_NE(question, nullptr);
        d.Click(d.Gui([&]() -> QAbstractButton* {
            for (QAbstractButton* button : question->buttons())
                if (question->buttonRole(button) == QMessageBox::YesRole)
                    return button;
            return nullptr;
        }));
        // The question may still count as the active modal window for a moment after the click, so
        // the poll goes on until a window of the right class is there. WaitForModal then makes
        // sure that same dialog is shown, active and exposed.
        ColorMiXingDlg* matrixDialog = nullptr;
        ASSERT_TRUE(d.WaitUntil(
            [&] { return (matrixDialog = qobject_cast<ColorMiXingDlg*>(QApplication::activeModalWidget())) != nullptr; }));
        ASSERT_EQ(d.WaitForModal(), matrixDialog);
        QComboBox* matrixPatterns = d.Gui([&] { return matrixDialog->TypeList(); });
        ChooseInCombo(d, matrixPatterns, d.Gui([&] { return matrixPatterns->itemText(0); }));
        d.Click(d.Gui([&] { return matrixDialog->OkButton(); }));
        ASSERT_TRUE(d.WaitForNoModal());
        // The four blocks of the colour row have given way to the one matrix effect.
        ASSERT_TRUE(d.WaitUntil([&] { return Row(0)->BlockCount() == 1; }));
        EXPECT_EQ(d.Gui([&] { return Block(0, 0)->previewKind; }), TimelineTrackBlock::Matrix);
        EXPECT_TRUE(d.Gui([&] {
            // Looks for the effect in the engine as well, since the block's preview kind only
            // tells what the time line draws.
            for (const auto& effect : facade->GetScene(facade->CurrentAreaId(), 1)->effects)
                if (std::string(effect.second->ClassName()).find("Matrix") != std::string::npos)
                    return true;
            return false;
        }));
        Picture(d, 15, "matrix-effect");
        d.Click(effectTabs, d.Gui([&] { return effectTabs->tabRect(CEffectsPane::TabEffects).center(); }));
        d.Click(groupTabs, d.Gui([&] { return groupTabs->tabRect(CGroupsPane::TabFixtures).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return !groups->ShowsRects(); }));
    });
    // One copy of what the simulated controller took in, made after the script has ended, so all
    // checks below look at the same state.
    const auto received = rig.sim.State().received;
    // Guards the at(0x80) calls on the next line.
    ASSERT_EQ(received.count(0x80), 1u);
    // The matrix effect was added after the download and is not saved, so the file on disk is
    // still the one that was sent. Comparing inside EXPECT_TRUE keeps a failure from printing both
    // files in full.
    EXPECT_TRUE(std::string(received.at(0x80).begin(), received.at(0x80).end()) == ReadWhole(show));
    // What Save wrote: the weekly trigger and the four effects of the colour row.
    EXPECT_NE(saved.find("30 19 * * 1,5 *"), std::string::npos);
    // These are searched for in the bytes read before the program was started again, so they show
    // what the first run saved.
    for (const char* kind : {"EffectStaticForRGB", "EffectGradientForRGB", "EffectCurveForRGB", "EffectColorMixing"})
        EXPECT_NE(saved.find(kind), std::string::npos) << kind;
    // The kind is turned into an int for the message, as a uint8_t would be printed as a
    // character.
    for (uint8_t kind : {0x00, 0x91, 0x92, 0x90, 0x93})
        EXPECT_EQ(received.count(kind), 1u) << int(kind);
}

// Runs the whole journey once for each language. The function makes the language the end of the
// test's name in place of a number; names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, RealShowJourney, testing::Values("english", "chinese"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
