// One show made in the program's own windows, from the start in Demo to the files a
// controller receives, in each language; every step leaves a picture (journey-NN-*.png,
// journey-zh-NN-*.png in Chinese) in the test output folder.

#include "../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "PaneTestProject.h"
#include "QStringPrinter.h"
#include "TaskLines.h"

#include <devices/CDownloadSceneDialog.h>
#include <devices/TaskProgressList.h>
#include <kit/KitApplication.h>
#include <kit/KitApplicationMenu.h>
#include <kit/KitCalendarControl.h>
#include <kit/KitCalendarDataProvider.h>
#include <kit/KitCalendarLayout.h>
#include <kit/KitComboBox.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitFileDialog.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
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
#include <layout/CXTPScenesReportControl.h>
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
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/RgbColorEditor.h>
#include <timeline/EffectAdd.h>
#include <timeline/EffectDialog.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControlItem.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CDatePickerPane.h>
#include <timeline/calendar/CTimeTriggerSimpleEditDlg.h>

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/Group.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Scene.h"
#include "core/model/Trigger.h"
#include "ProgramFolder.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace {

namespace fs = std::filesystem;

// The engine library as the program makes it: in demo mode for the first start, looking
// for controllers on USB (the simulated one behind the fake HID back end) for the second.
class JourneyEngineLink : public EngineLink {
public:
    // The flag is fixed for the life of the link, so a start in the other mode needs a new link
    // object, which StartProgram makes.
    explicit JourneyEngineLink(bool usb) : usb_(usb) {}
    // Only the mode is replaced, and only when usb_ is false; the link string goes through
    // unchanged. With usb_ true the mode the program asked for reaches the engine as it is.
    int Create(DmxMng** out, std::string mode, std::string link) override
    {
        return EngineLink::Create(out, usb_ ? mode : std::string("demo"), link);
    }

private:
    bool usb_;
};

// A round may queue work that needs another round, such as a repaint after a layout change, hence
// three by default. Conditions polled by WaitFor pass 1 because they are repeated anyway.
void Pump(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// Runs `act` on the next modal window once it is open (a modal dialog's own loop runs it).
void WhenModal(std::function<void(QWidget*)> act)
{
    // The lambda below is not mutable, so the count lives behind a shared pointer: ++*tries
    // changes the int and leaves the captured pointer alone.
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    // The pending timer holds the poll; the poll itself only refers back weakly.
    std::weak_ptr<std::function<void()>> self = poll;
    *poll = [act = std::move(act), tries, self] {
        // The call must come before the click that opens the dialog, because that click does not
        // return while the dialog's loop runs.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            QPointer<QWidget> open(modal);
            act(modal);
            // A failed step must not leave the test waiting on the dialog.
            if (open && QApplication::activeModalWidget() == open)
                open->close();
            // No new timer is set here, so one call serves one dialog.
            return;
        }
        // The poll looks 200 times at most, 10 ms apart, so it gives up after about two seconds.
        // In that case `act` is dropped silently, and it is the test's later checks on the result
        // that fail.
        if (auto again = self.lock(); again && ++*tries < 200)
            QTimer::singleShot(10, [again] { (*again)(); });
    };
    // Even a zero timer waits for an event loop, so WhenModal returns first and the caller can go
    // on to open the dialog.
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// `at` is in the target's own coordinates. `buttons` is the state after the event: the left button
// for a press or a drag move, none for the release.
void MouseOn(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    // Qt expects a move to name no button as its cause; the held button shows in `buttons` alone.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Press at `from`, move in steps, release at `to` (points of the widget).
void Drag(QWidget* target, QPoint from, QPoint to)
{
    // All events go to the one widget, as they would while it holds the mouse, so `to` may lie
    // outside it. From (0,0) to (100,50) the moves are (20,10), (40,20) and so on up to (100,50),
    // so the target has seen a move before the release arrives there.
    MouseOn(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step)
        MouseOn(target, QEvent::MouseMove, from + (to - from) * step / 5, Qt::LeftButton);
    MouseOn(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The test parameter is the language name, given to the program folder and asked about by
// Chinese(). Both starts of the program use the same `folder`, which is how the recent project
// list outlives the restart, while the saved show lies apart in `work`.
class ShowJourney : public testing::TestWithParam<const char*>, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        // The test closes the main window and starts the program again within one QApplication;
        // without this, closing the last window would ask the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, GetParam(), false);
        // This is just the path; the file appears when the test runs Save As.
        show = work.path / "journey.dmx";
    }
    // This also runs when an ASSERT has ended the test halfway, so it undoes every process-wide
    // setting the journey may have left behind: dialog runner, language, current directory and
    // network scan.
    void TearDown() override
    {
        // A runner left over from a failed step would hold references to locals of the finished
        // test body.
        EffectAddDialogRunner() = nullptr;
        CloseProgram();
        LanguageTexts::Instance().SetLanguage("english");
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    bool Chinese() const { return std::string(GetParam()) == "chinese"; }

    // Starts the program in the folder; the connection dialog is answered with `choose`.
    void StartProgram(bool usb, std::function<QToolButton*(CConnectDlg&)> choose)
    {
        // An ASSERT in a helper leaves just the helper. The test body carries on, so it checks the
        // connection type itself after the second start.
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<JourneyEngineLink>(usb), choose));
        frame->show();
        // Clicks and pictures below depend on real widget geometry, so the window has to be on
        // screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        Pump();
    }

    // Without `window` the main frame is drawn. The step is padded to two digits: step 3 named
    // "matrix" gives journey-03-matrix.png, or journey-zh-03-matrix.png in Chinese. A picture that
    // cannot be kept is reported but does not stop the journey.
    void Picture(int step, const char* name, QWidget* window = nullptr)
    {
        Pump();
        QWidget* shown = window ? window : frame;
        QImage image(shown->size(), QImage::Format_RGB32);
        shown->render(&image);
        const QString file = QStringLiteral("journey-%1%2-%3.png")
                                 .arg(Chinese() ? QStringLiteral("zh-") : QString())
                                 .arg(step, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromUtf8(name));
        EXPECT_TRUE(KeepTestPicture(image, file)) << file.toStdString();
    }

    // Expected captions are looked up in the language now set, so the same checks hold for both
    // parameters.
    QString Text(const char* key) const { return LanguageTexts::Instance().GetText(key); }
    void RunCommand(int id) { frame->Commands()->Execute(id); }
    // The cast gives null when the pane is of another type; the test asserts on the result before
    // its first use.
    CGroupsPane* Groups() const { return dynamic_cast<CGroupsPane*>(frame->GroupsPane()); }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    void SelectTab(int index)
    {
        QTabBar* tabs = frame->RibbonBar()->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        Pump();
    }
    static void ClickTool(KitToolBar* bar, int command)
    {
        QToolButton* button = bar->Button(bar->IndexOf(command));
        ASSERT_NE(button, nullptr) << command;
        QTest::mouseClick(button, Qt::LeftButton);
        Pump();
    }
    // The search goes through child rows too and wants the whole text to match. With duplicate
    // names the first match wins, and with none the result is null, which ClickRow does not
    // accept.
    static QTreeWidgetItem* RowNamed(KitReportGrid* grid, const QString& name, int column = 0)
    {
        const auto found = grid->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, column);
        return found.isEmpty() ? nullptr : found.front();
    }
    static void ClickRow(KitReportGrid* grid, QTreeWidgetItem* row, int column = 0)
    {
        // Scrolling has to come before the rectangle is read, since visualItemRect answers in
        // viewport coordinates that move with the scroll position.
        grid->scrollToItem(row);
        const QRect cell = grid->visualItemRect(row);  // column 0 after the branch arrows
        const QPoint at(column == 0 ? cell.left() + 10 : grid->columnViewportPosition(column) + 10, cell.center().y());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        Pump();
    }
    // The user picks an entry of a drop-down cell of the scenes list.
    static void ChooseInCell(KitReportGrid* grid, QTreeWidgetItem* row, int column, const QString& caption)
    {
        // The cell's combo box exists only while the cell is being edited, so the editor is opened
        // first and then looked up.
        ASSERT_TRUE(grid->EditCell(row, column));
        auto* combo = OpenEditor<QComboBox>(*grid);
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(caption);
        ASSERT_GE(index, 0) << caption.toStdString();
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
        // It is emitted by hand so that code listening for the user's choice runs.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
        Pump();
    }
    // A click on a fixture's box of a grid (the content point just inside its corner).
    static void ClickFixture(CGroupGrid* grid, const zuvaro::dmx::Fixture* fixture)
    {
        // Fixture positions are content coordinates; ToClient turns them into the point the button
        // handlers take.
        const QPoint p = grid->ToClient(QPoint(int(fixture->pos_x) + 5, int(fixture->pos_y) + 5));
        grid->LeftButtonDown(p);
        grid->LeftButtonUp(p);
        Pump();
    }
    std::vector<int> FixtureIds() const
    {
        std::vector<int> ids;
        // The callback fills a local vector that is returned on the next line, so this relies on
        // Send making all its callbacks before it returns. Scenes() below relies on the same.
        facade->Send("ForEachFixture", "{}", [&](EventData* r) { ids.push_back(r->GetInt("id")); });
        return ids;
    }
    std::vector<std::string> Scenes(int area) const
    {
        std::vector<std::string> names;
        JsonRequest request;
        request.AddInt("area_id", area);
        facade->Send("ForEachScene", request, [&](EventData* r) { names.push_back(r->GetString("name")); });
        return names;
    }
    // The colour the main grid paints at the centre of a fixture's box.
    QColor GridColourOf(int fixture)
    {
        CGroupGrid* grid = frame->MainGrid();
        const zuvaro::dmx::Fixture* f = facade->GetFixture(fixture);
        const QImage picture = grid->grab().toImage();
        const QPoint p = grid->ToClient(QPoint(int(f->pos_x) + 12, int(f->pos_y) + 12));
        // The grabbed image is measured in device pixels. On a screen with a ratio of 2 the widget
        // point (40,30) is pixel (80,60).
        return picture.pixelColor(p * picture.devicePixelRatio());
    }
    // Drags an item of the effects list onto the timeline's track at the frame on the row.
    void DropEffect(int item, int row, int frameAt)
    {
        CEffectList* list = frame->EffectsPane()->EffectsList();
        TimelineTrackControl* track = Timelines()->TrackControl();
        // The cell rectangle supplies the height of the row and PositionToTrack the horizontal
        // place of the frame; the extra 2 pixels keep the point just to the right of that frame's
        // edge.
        KitTrackModel& model = track->Model();
        const QRect cell = model.CellRect(row, 2);
        const QPoint target = track->mapToGlobal(QPoint(model.PositionToTrack(frameAt) + 2, cell.center().y()));
        const QPoint from = list->visualItemRect(list->item(item)).center();
        // The list's viewport receives the whole drag, so the target goes from track to global to
        // viewport coordinates and usually ends up outside the list.
        Drag(list->viewport(), from, list->viewport()->mapFromGlobal(target));
        Pump();
    }

    // Read when the fixture is constructed, before the program starts, so that TearDown can go
    // back to it.
    const QString outputFolder = QDir::currentPath();
    TempFolder folder;
    TempFolder work;
    fs::path show;
    std::vector<QString> boxes;
    // Message boxes are answered Yes without being shown, so a question cannot block the run.
    // `boxes` is declared earlier and therefore destroyed later than this scope, whose lambda
    // writes to it.
    KitMessageBox::Scope answering{[this](const KitMessageBox::Request& request) {
        boxes.push_back(request.text);
        return int(KitMessageBox::AnswerYes);
    }};
};

// The steps build on one another, so ASSERT guards what later steps need and EXPECT the rest.
// WhenModal is set up before each click that opens a modal dialog. Pointers to panes and rows
// belong to the running frame and must be fetched again after the restart.
TEST_P(ShowJourney, AShowMadeInTheWindowsPlaysSavesReopensAndReachesTheController)
{
    StartProgram(false, [](CConnectDlg& dialog) { return dialog.DemoButton(); });
    EXPECT_EQ(facade->connectType, kConnectDemo);
    EXPECT_EQ(frame->RibbonBar()->TabCaption(CMainFrame::TabEditor), Text("ID_RIBBONBAR_EDIT"));
    EXPECT_EQ(frame->StatusBar()->PanePlainText(CMainFrame::kDevicePaneId), Text("ID_DEVICE_DISCONNECTED"));
    Picture(1, "start");

    // Twelve RGB fixtures from the library, patched with the form.
    WhenModal([this](QWidget* modal) {
        auto* patch = qobject_cast<CPatchManager*>(modal);
        // A failed ASSERT here leaves just the lambda; WhenModal then closes the dialog, and the
        // fixture count below stops the test.
        ASSERT_NE(patch, nullptr);
        const auto models = patch->ModelTree()->findItems(QStringLiteral("RGB"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(models.isEmpty());
        patch->ModelTree()->setCurrentItem(models.front());
        KitIds::Find<QSpinBox>(patch, CPatchManager::IdCountEdit)->setValue(12);
        QTest::mouseClick(KitIds::Find<QPushButton>(patch, CPatchManager::IdPatchButton), Qt::LeftButton);
        Picture(2, "patch", patch);
        QTest::mouseClick(KitIds::Find<QPushButton>(patch, CPatchManager::IdOkButton), Qt::LeftButton);
    });
    // The click returns once the patch dialog has closed, so the fixtures can be counted straight
    // away.
    QTest::mouseClick(frame->RibbonBar()->FindButton(CMainFrame::ID_ADD_FIXTURE), Qt::LeftButton);
    const std::vector<int> fixtures = FixtureIds();
    ASSERT_EQ(fixtures.size(), 12u);
    // Each RGB fixture takes three channels and they are patched without gaps, so the addresses
    // run 1, 4, 7 and so on to 34.
    for (size_t i = 0; i < fixtures.size(); ++i)
        EXPECT_EQ(facade->GetFixture(fixtures[i])->addr, int(1 + 3 * i)) << i;

    // The global area on the grid, laid out as four columns of three rows.
    CAreasPane* areas = frame->AreasPane();
    QTreeWidgetItem* global = areas->Report()->topLevelItem(0);
    ASSERT_NE(global, nullptr);
    ClickRow(areas->Report(), global);
    CGroupsPane* groups = Groups();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->Grid()->cells.size(), 12u);
    ClickTool(groups->GroupsToolBar(), CGroupsPane::CmdSelectAll);
    WhenModal([](QWidget* modal) {
        auto* matrix = dynamic_cast<MatrixLayoutDlg*>(modal);
        ASSERT_NE(matrix, nullptr);
        // Choosing three rows must make the dialog work out the columns itself: 12 fixtures / 3
        // rows = 4. As in ChooseInCell, activated is emitted by hand.
        const int three = matrix->RowBox()->findText(QStringLiteral("3"));
        matrix->RowBox()->setCurrentIndex(three);
        emit matrix->RowBox()->activated(three);
        EXPECT_EQ(matrix->ColumnBox()->currentText(), QStringLiteral("4"));
        matrix->accept();
    });
    ClickTool(groups->GroupsToolBar(), CGroupsPane::CmdMatrix);
    // Distinct x values count the columns and distinct y values the rows. The sets compare floats
    // exactly, so fixtures of one column must have the very same x.
    std::set<float> xs, ys;
    for (int id : fixtures) {
        xs.insert(facade->GetFixture(id)->pos_x);
        ys.insert(facade->GetFixture(id)->pos_y);
    }
    EXPECT_EQ(xs.size(), 4u);
    EXPECT_EQ(ys.size(), 3u);
    Picture(3, "matrix");

    // A new area with every fixture clicked into it on the area editor.
    ClickTool(areas->ToolBar(), CAreasPane::ID_INSERT_AREA);
    // Inserting an area also makes it the current one, which is how its id is learned. The id is
    // used up to the end, after the reopening too, so it has to survive in the project file.
    const int stage = facade->CurrentAreaId();
    ASSERT_GT(stage, 1);
    WhenModal([this, &fixtures](QWidget* modal) {
        auto* editor = qobject_cast<CEditArea*>(modal);
        ASSERT_NE(editor, nullptr);
        // The positions are read afresh for each click, so they are those the matrix layout has
        // just set.
        for (int id : fixtures)
            ClickFixture(editor->Grid(), facade->GetFixture(id));
        Picture(4, "area", editor);
        editor->accept();
    });
    QTest::mouseClick(frame->RibbonBar()->FindButton(CMainFrame::ID_EDIT_AREA_FIXTURE), Qt::LeftButton);
    EXPECT_EQ(facade->GetArea(stage)->fixture_ids.size(), 12u);
    // The row is found by the area's name in the engine, as the caption may depend on the
    // language.
    ClickRow(areas->Report(), RowNamed(areas->Report(), QString::fromStdString(facade->GetArea(stage)->name)));
    ASSERT_EQ(facade->CurrentAreaId(), stage);

    // A group of the whole matrix.
    ClickTool(groups->GroupsToolBar(), CGroupsPane::CmdSelectAll);
    ClickTool(groups->GroupsToolBar(), CGroupsPane::CmdAdd);
    ASSERT_EQ(groups->GroupsList()->RowCount(), 1);
    const zuvaro::dmx::Group* group = facade->GetGroup(stage, groups->GroupIds().front());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->fixture_ids.size(), 12u);

    // Two scenes; the first goes on to the second and starts from port 1.
    CScenesPane* scenes = frame->ScenesPane();
    ClickTool(scenes->ToolBar(), CScenesPane::ID_ADD_SCENE);
    ClickTool(scenes->ToolBar(), CScenesPane::ID_ADD_SCENE);
    KitReportGrid* sceneRows = scenes->Report();
    ASSERT_EQ(sceneRows->topLevelItemCount(), 2);
    // The name is taken from the list instead of being written out here, and kept as a copy: it
    // picks the next scene now and is compared again after the restart.
    const QString second = sceneRows->topLevelItem(1)->text(CScenesPane::ColName);
    ChooseInCell(sceneRows, sceneRows->topLevelItem(0), CScenesPane::ColNext, second);
    ChooseInCell(sceneRows, sceneRows->topLevelItem(0), CScenesPane::ColPort, Text("ID_SCENES_PORT").arg(1));
    EXPECT_EQ(sceneRows->topLevelItem(0)->text(CScenesPane::ColNext), second);
    // The two new scenes are expected to have the ids 1 and 2 in this area, in the order they were
    // added.
    EXPECT_EQ(facade->GetScene(stage, 1)->next_scene_id, 2);
    ASSERT_EQ(facade->GetArea(stage)->triggers.count(1), 1u);
    EXPECT_EQ(facade->GetArea(stage)->triggers.at(1)->scene_id, 1);
    Picture(5, "scenes");

    // The first scene on the time line, its rows those of the group.
    ClickRow(sceneRows, sceneRows->topLevelItem(0), CScenesPane::ColName);
    ASSERT_EQ(facade->CurrentSceneId(), 1);
    QTest::mouseClick(groups->GroupsList()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
    Pump();
    CTimelinesPane* timeline = Timelines();
    ASSERT_NE(timeline, nullptr);
    KitTrackModel& rows = timeline->TrackControl()->Model();
    ASSERT_GT(rows.RecordCount(), 0);

    // Four effects dropped one after another on the colour row, four seconds each; the
    // static is orange.
    std::vector<QString> kinds;
    // The runner stands in for running the effect dialog: it gets each dialog, sets its values and
    // returns the result code. It captures locals by reference, so it is reset as soon as the
    // drops are done.
    EffectAddDialogRunner() = [&](EffectDialog& dialog) {
        kinds.push_back(dialog.windowTitle());
        if (kinds.size() == 1) {  // the dialog as it opens
            dialog.show();
            Picture(6, "static-dialog", &dialog);
            dialog.hide();
        }
        dialog.m_durationMs = 4000;
        // Only a dialog of this colour type gets the orange; the other kinds keep their own values
        // apart from the duration.
        if (auto* colour = dynamic_cast<CustomColorV2Dialog*>(&dialog)) {
            colour->m_red = 255;
            colour->m_green = 60;
            colour->m_blue = 0;
        }
        return int(QDialog::Accepted);
    };
    // The drops land at frames 0, 125, 250 and 375 of row 0, so the list's first item becomes the
    // block at the start.
    for (int item = 0; item < 4; ++item)
        DropEffect(item, 0, item * 125);
    EffectAddDialogRunner() = nullptr;
    ASSERT_EQ(kinds.size(), 4u);
    ASSERT_EQ(rows.Record(0)->Item()->BlockCount(), 4);
    EXPECT_EQ(facade->GetScene(stage, 1)->effects.size(), 4u);
    Picture(7, "effects");

    // The static edited: a double click opens its dialog filled from the engine; blue now.
    auto* staticBlock = static_cast<TimelineTrackBlock*>(rows.Record(0)->Item()->Block(0));
    int edited = 0;
    EffectAddDialogRunner() = [&](EffectDialog& dialog) {
        ++edited;
        dialog.show();
        auto* colour = dynamic_cast<CustomColorV2Dialog*>(&dialog);
        // Should another kind of dialog open, it is rejected; the colour check after the double
        // click then fails without a null pointer being used.
        if (!colour)
            return int(QDialog::Rejected);
        // The orange set when the effect was dropped must come back through the editor before it
        // is replaced.
        EXPECT_EQ(colour->Editor()->Color(), MakeColorRef(255, 60, 0));
        colour->Editor()->SetColor(MakeColorRef(0, 128, 255));
        Picture(8, "edit-dialog", &dialog);
        dialog.hide();
        return int(QDialog::Accepted);
    };
    QTest::mouseDClick(timeline->TrackControl(), Qt::LeftButton, {}, staticBlock->rect.center());
    EffectAddDialogRunner() = nullptr;
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(staticBlock->color, QColor(0, 128, 255));

    // Played, the grid shows the edited colour on every fixture.
    const QColor before = GridColourOf(fixtures[0]);
    timeline->Action(CTimelinesPane::BtnPlay)->trigger();
    // The limits leave room around the edited colour (0,128,255) for rounding in the output. The
    // old orange (255,60,0) already fails on red. Events are pumped in the condition because the
    // grid changes through the event loop.
    ASSERT_TRUE(WaitFor([&] {
        Pump(1);
        const QColor now = GridColourOf(fixtures[5]);
        return now.red() < 60 && now.green() > 100 && now.green() < 160 && now.blue() > 200;
    }, 10000));
    EXPECT_NE(GridColourOf(fixtures[0]), before);
    Picture(9, "playing");
    timeline->Action(CTimelinesPane::BtnStop)->trigger();
    // Stopping takes effect later than the click, so the test waits for the engine's side to
    // report it before it goes on.
    ASSERT_TRUE(WaitFor([&] { Pump(1); return facade->stopped; }, 5000));

    // A weekly trigger: the first scene dragged onto the calendar, then made weekly.
    SelectTab(CMainFrame::TabCalendar);
    auto* calendarView = dynamic_cast<CCalendarView*>(frame->CalendarView());
    ASSERT_NE(calendarView, nullptr);
    KitCalendarControl* calendar = calendarView->Calendar();
    // Month and day names in the window's language.
    auto* picker = dynamic_cast<CDatePickerPane*>(frame->DatePickerPane());
    ASSERT_NE(picker, nullptr);
    // The English run compares with the system locale, so the expected name is that of the machine
    // and not necessarily "December".
    EXPECT_EQ(picker->Picker()->locale().monthName(12), Chinese() ? QStringLiteral("十二月") : QLocale::system().monthName(12));
    calendar->ShowDate(QDate::currentDate());
    // Slots are half hours: 16 is 08:00, which leaves slot 19 (19 x 30 min = 09:30) in view for
    // the drop.
    calendar->ScrollToSlot(16);  // the drop goes to 09:30; the picture shows the evening
    const QRect slot = calendar->Layout().SlotRect(0, 19);  // 09:30 today
    QWidget* viewport = sceneRows->viewport();
    // As in DropEffect, the scene list's viewport gets the whole drag, so the calendar point is
    // expressed in its coordinates.
    const QPoint onCalendar = viewport->mapFromGlobal(calendar->mapToGlobal(slot.center()));
    const QPoint firstRow(sceneRows->columnViewportPosition(CScenesPane::ColName) + 10,
                          sceneRows->visualItemRect(sceneRows->topLevelItem(0)).center().y());
    sceneRows->SelectRow(sceneRows->topLevelItem(0));
    Drag(viewport, firstRow, onCalendar);
    Pump();
    ASSERT_EQ(facade->GetArea(stage)->time_triggers.size(), 1u);
    // The id is kept to show that the dialog changes this trigger and does not add another.
    const int triggerId = facade->GetArea(stage)->time_triggers.begin()->first;
    ASSERT_EQ(calendar->Layout().Placed().size(), 1u);
    WhenModal([this](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), Text("ID_TRIGGER_TITLE"));
        EXPECT_EQ(KitIds::Find<QCheckBox>(dialog, CTimeTriggerSimpleEditDlg::IdMonday)->text(), Text("ID_TRIGGER_MONDAY"));
        QTest::mouseClick(KitIds::Find<QRadioButton>(dialog, CTimeTriggerSimpleEditDlg::IdWeekly), Qt::LeftButton);
        // The seven day boxes have consecutive ids from Monday on. Each is set explicitly, so a
        // day ticked beforehand is cleared and just Monday (0) and Friday (4) remain.
        for (int day = 0; day < 7; ++day)
            KitIds::Find<QCheckBox>(dialog, CTimeTriggerSimpleEditDlg::IdMonday + day)->setChecked(day == 0 || day == 4);
        KitIds::Find<QTimeEdit>(dialog, CTimeTriggerSimpleEditDlg::IdTime)->setTime(QTime(19, 30));
        Picture(10, "trigger-dialog", dialog);
        QTest::mouseClick(KitIds::Find<QPushButton>(dialog, CTimeTriggerSimpleEditDlg::IdOk), Qt::LeftButton);
    });
    QTest::mouseDClick(calendar, Qt::LeftButton, {}, calendar->Layout().Placed()[0].rect.center());
    // Minute 30, hour 19, any day and month, weekdays 1 and 5. The date and the 09:30 of the drop
    // are gone from the expression.
    EXPECT_EQ(facade->GetArea(stage)->time_triggers.at(triggerId)->cron, "30 19 * * 1,5 *");
    QTest::mouseClick(frame->RibbonBar()->FindButton(CMainFrame::ID_CALENDAR_WEEK), Qt::LeftButton);
    // Slot 34 is 17:00, so the trigger at 19:30 (slot 39) comes into view.
    calendar->ScrollToSlot(34);
    Picture(11, "calendar");
    SelectTab(CMainFrame::TabEditor);

    // Saved under a name of our own.
    {
        // The chooser replaces the file dialog just inside these braces, so the command has to run
        // within them.
        KitFileDialog::Scope chooser([this](const KitFileDialog::Request&) {
            return QString::fromStdString(show.string());
        });
        RunCommand(CMainFrame::ID_FILE_SAVE_AS);
    }
    ASSERT_TRUE(fs::exists(show));
    EXPECT_FALSE(facade->IsModified());
    // From here on the frame's panes, rows and models fetched above are gone; `areas` and
    // `sceneRows` are assigned again below.
    CloseProgram();

    // Started again with the controller on USB, the recent project brings everything back.
    ControllerRig rig;
    StartProgram(true, [](CConnectDlg& dialog) {
        return dialog.UsbButton()->isEnabled() ? dialog.UsbButton() : nullptr;
    });
    ASSERT_EQ(facade->connectType, kConnectUsb) << "the simulated controller was not found";
    EXPECT_TRUE(facade->deviceConnected);
    EXPECT_EQ(frame->StatusBar()->PanePlainText(CMainFrame::kDevicePaneId), Text("ID_DEVICE_CONNECTED"));
    QAction* recent = nullptr;
    // The entry is matched by the file name it contains, as its text may hold more than that. The
    // full path is compared once the project is open.
    for (int i = 0; i < frame->SystemPopup()->ItemCount(); ++i)
        if (frame->SystemPopup()->Item(i)->text().contains(QStringLiteral("journey.dmx")))
            recent = frame->SystemPopup()->Item(i);
    ASSERT_NE(recent, nullptr);
    recent->trigger();
    Pump();
    ASSERT_EQ(facade->projectPath, QString::fromStdString(show.string()));
    areas = frame->AreasPane();
    // The global area and the one added by hand; the latter is row 1.
    EXPECT_EQ(areas->Report()->topLevelItemCount(), 2);
    EXPECT_EQ(FixtureIds().size(), 12u);
    ASSERT_NE(facade->GetArea(stage), nullptr);
    ClickRow(areas->Report(), areas->Report()->topLevelItem(1));
    sceneRows = frame->ScenesPane()->Report();
    ASSERT_EQ(sceneRows->topLevelItemCount(), 2);
    EXPECT_EQ(sceneRows->topLevelItem(0)->text(CScenesPane::ColNext), second);
    EXPECT_EQ(sceneRows->topLevelItem(0)->text(CScenesPane::ColPort), Text("ID_SCENES_PORT").arg(1));
    EXPECT_EQ(Groups()->GroupsList()->RowCount(), 1);
    ClickRow(sceneRows, sceneRows->topLevelItem(0), CScenesPane::ColName);
    QTest::mouseClick(Groups()->GroupsList()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
    Pump();
    ASSERT_GT(Timelines()->TrackControl()->Model().RecordCount(), 0);
    EXPECT_EQ(Timelines()->TrackControl()->Model().Record(0)->Item()->BlockCount(), 4);
    ASSERT_EQ(facade->GetArea(stage)->time_triggers.size(), 1u);
    EXPECT_EQ(facade->GetArea(stage)->time_triggers.begin()->second->cron, "30 19 * * 1,5 *");
    Picture(12, "reopened");

    // Downloaded to the controller: the project file and the compiled tables arrive.
    WhenModal([this](QWidget* modal) {
        auto* download = qobject_cast<CDownloadSceneDialog*>(modal);
        ASSERT_NE(download, nullptr);
        EXPECT_EQ(download->StepBox(CDownloadSceneDialog::IDC_SCENE_DATA)->text(), Text("ID_DOWNLOAD_SCENE_DATA"));
        EXPECT_EQ(KitIds::Find<QPushButton>(download, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DRIVE)->text(),
                  Text("ID_DOWNLOAD_TO_DIR"));
        // The transfer runs as a task while the dialog stays open. The wait is made inside the
        // dialog's own loop, and accept() follows it so that the dialog does not close before the
        // end is shown.
        QTest::mouseClick(KitIds::Find<QPushButton>(download, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE),
                          Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] {
            return TaskEndShown(*facade->deviceTask, download->ProgressList());
        }));
        Picture(13, "download", download);
        download->accept();
    });
    QTest::mouseClick(frame->RibbonBar()->FindButton(CMainFrame::ID_DOWNLOAD_SCENE), Qt::LeftButton);
    // A copy of what arrived, keyed by the kind byte, so the checks below all look at one state.
    const auto received = rig.sim.State().received;
    ASSERT_EQ(received.count(0x80), 1u);
    // The project file as it stands on disk (the download saves it first when it changed).
    EXPECT_TRUE(std::string(received.at(0x80).begin(), received.at(0x80).end()) == ReadWhole(show));
    // The kind is streamed as an int because a uint8_t would be printed as a character.
    for (uint8_t kind : {0x00, 0x91, 0x92, 0x90, 0x93})
        EXPECT_EQ(received.count(kind), 1u) << int(kind);
    // The table is searched as raw bytes: the names of both scenes must occur somewhere in it,
    // wherever its layout puts them.
    const std::string names(received.at(0x93).begin(), received.at(0x93).end());
    EXPECT_NE(names.find(Scenes(stage).front()), std::string::npos);
    EXPECT_NE(names.find(Scenes(stage).back()), std::string::npos);
}

// The language doubles as the test's name suffix, so a further one must consist of letters, digits
// or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Languages, ShowJourney, testing::Values("english", "chinese"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
