/*
 * Drives the main window through its ribbon, menus, panes, status bar and close handling, and
 * checks what shows and which hooks ran. The fixture puts a facade over a recording engine, builds
 * and shows a frame, and gives it project commands that only note their calls. A test then sets
 * the project state and the answer for message boxes, clicks or runs a command id, and compares
 * the recorded calls, boxes and engine requests. The language texts, the key hook and the
 * desktop's URL handler are process-wide, so a test that changes them depends on their being set
 * again or removed.
 */
#include "ProjectFlag.h"
#include "AppTestFiles.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"
#include "TestPicture.h"

#include <kit/KitApplication.h>
#include <kit/KitApplicationMenu.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitDockPane.h>
#include <kit/KitFileDialog.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitPaneManager.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitSleeper.h>
#include <kit/KitStatusBar.h>
#include <layout/CAreasPane.h>
#include <layout/CScenesPane.h>
#include <shell/CChildView.h>
#include <shell/CMainFrame.h>
#include <client/IPanelObserver.h>
#include <client/LanguageTexts.h>
#include <shell/TypedWordBuffer.h>
#include <client/UIDataServer.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CDatePickerPane.h>
#include <timeline/CEffectsPane.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackControl.h>

#include <QAction>
#include <QCalendarWidget>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Takes the URLs the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // In the order of the requests; empty means that no URL reached this object.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by the string "Open" through the meta-object, so a rename
    // or another parameter list breaks the test only at run time. That lookup is also why the
    // class needs Q_OBJECT and the moc include at the end.
    void Open(const QUrl& url) { opened.append(url); }
};

namespace {

// Sleeps 5 ms in each of up to 2000 rounds, so it gives up after ten seconds at the earliest.
// Events are processed in between, because work that another thread queues for this one would
// never run during a plain sleep.
bool PumpUntil(const std::function<bool()>& done)
{
    for (int round = 0; round < 2000 && !done(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop leaves after its last round without asking again, so a condition met in that round
    // is caught here. The condition may be asked once more after it was true and must therefore
    // have no side effects.
    return done();
}

// Expected messages come from the same language texts as the program's, so a new wording in the
// language file does not break a comparison.
QString Text(const char* key) { return LanguageTexts::Instance().GetText(key); }

// The main window as start-up builds it, with a recording engine, answered message boxes
// and project commands that record what they are asked and save as a test tells them.
class MainFrameTest : public ::testing::Test {
protected:
    // Saves gives the project its path and marks it unchanged; Cancelled leaves both as they were,
    // as after a dismissed dialog or a failed write.
    enum SaveOutcome { Saves, Cancelled };

    void SetUp() override
    {
        // Several tests close the frame. By Qt's default the last window to close makes the
        // application quit, which would disturb the tests that run after it in the same process.
        QApplication::setQuitOnLastWindowClosed(false);
        ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(KitApplication::ProgramDirectory().toStdString()) /
                                                 "language.ini"),
                  0);
        LanguageTexts::Instance().SetLanguage("english");
        // Set before Init, so that the facade already talks to the recording engine while it
        // initialises.
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        engine->AnswerWith("SaveToFile", {});
        engine->AnswerWith("UpdateArea", {});
        engine->ClearRequests();

        frame = std::make_unique<CMainFrame>(facade);
        frame->SetProgramDirectory(QString::fromStdString(programDir.path.string()));
        CMainFrame::ProjectFileHooks project;
        project.isProjectEmpty = [this] { return projectEmpty; };
        project.newProject = [this] { calls.push_back("new"); };
        project.openProject = [this] { calls.push_back("open"); };
        // Saves under the present path: a project that was never saved keeps its empty path even
        // when this succeeds, and only the Save As hook gives it a file.
        project.saveProject = [this] { Save("save", facade.projectPath); };
        project.saveProjectAs = [this] { Save("saveAs", QStringLiteral("/shows/saved.dmx")); };
        project.loadProject = [this](const QString& path, bool skipRecent) {
            // A load of /shows/b.dmx is noted as "load /shows/b.dmx", and with the flag set as
            // "load /shows/b.dmx skip", so a comparison also catches a wrong flag.
            calls.push_back("load " + path.toStdString() + (skipRecent ? " skip" : ""));
        };
        project.openRecentFile = [this](int command) { calls.push_back("recent " + std::to_string(command)); };
        frame->SetProjectFileHooks(project);
        // Replaces the frame's own way of stopping a scene, so that the stop appears in calls, in
        // order with the saves, and not as an engine request.
        frame->links.stopScene = [this] { calls.push_back("stopScene"); };
        frame->links.runDownloadDialog = [this] { calls.push_back("downloadDialog"); };
        frame->resize(1280, 800);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // The areas list asked for the areas when it was first shown.
        engine->ClearRequests();
    }

    void TearDown() override
    {
        frame.reset();
        // A test's hook refers to local variables of the test body. The hook is held by the
        // application and would outlive them, so it is emptied before the next test can send a
        // key.
        KitApplication::Instance()->SetKeyHook({});
    }

    // Notes the request first, so a cancelled save is still seen in calls. An empty project is
    // left untouched even under Saves: its path stays "" and its modified flag stays as it was.
    void Save(const char* name, const QString& path)
    {
        calls.push_back(name);
        if (saveOutcome == Saves && !projectEmpty) {
            facade.projectPath = path;
            SetProjectModified(facade, false);
        }
    }

    // The project as it stands: its file ("" never saved) and whether it changed since.
    void Project(const char* path, bool modified, bool empty = false)
    {
        facade.projectPath = QString::fromUtf8(path);
        SetProjectModified(facade, modified);
        projectEmpty = empty;
    }

    // Dispatches on the test's own thread. The playback test sends the same codes from a second
    // thread through SendEngineEvent.
    void Play(bool playing) { facade.DispatchEvent(playing ? PanelEvent::PlaybackStarted : PanelEvent::PlaybackStopped, 0); }

    // Goes through the command registry and needs no visible button. False means the command did
    // not run, as for 118, which has no handler.
    bool Run(int command) { return frame->Commands()->Execute(command); }
    QToolButton* Button(int command) const { return frame->RibbonBar()->FindButton(command); }
    KitDockPane* Pane(int id) const { return frame->FindPane(id); }
    // Goes through the pane managers of all tabs, so a pane left showing from another tab would
    // turn up in the set and fail the comparison. A pane must be both open and visible to count.
    std::set<int> OpenPanes() const
    {
        std::set<int> open;
        for (int tab = 0; tab < CMainFrame::kTabCount; ++tab)
            for (KitDockPane* pane : frame->PaneManager(tab)->Panes())
                if (pane->IsOpen() && pane->isVisible())
                    open.insert(pane->Id());
        return open;
    }
    // Clicks the middle of the tab as a user would, so a disabled ribbon ignores it; the playback
    // test relies on that. The index counts hidden tabs too: Calendar is the second tab shown but
    // has index 2.
    void SelectTab(int index)
    {
        QTabBar* tabs = frame->RibbonBar()->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    // The folder the frame takes for the program's own. It holds nothing but what a test writes,
    // which is how the tests choose between a present and an absent manual or firmware program.
    TempFolder programDir;
    std::vector<std::string> calls;
    bool projectEmpty = false;
    SaveOutcome saveOutcome = Saves;
    std::vector<KitMessageBox::Request> boxes;
    // Read when a box comes up, so a test may change it between two commands.
    int answer = KitMessageBox::AnswerYes;
    // While this scope lives, message boxes are answered here and do not wait for a user. Each
    // request is kept before the answer is given, so boxes holds them in the order asked.
    KitMessageBox::Scope answering{[this](const KitMessageBox::Request& request) {
        boxes.push_back(request);
        return answer;
    }};
    // The last member, hence the first to be destroyed: the hooks and links it holds refer to the
    // members above, and it works on the facade.
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, RibbonShowsTheEditorAndCalendarTabsAndItsButtonsWithTheirCommands)
{
    KitRibbonBar* ribbon = frame->RibbonBar();
    // Five tabs exist but two show. The hidden ones keep their places, so Debug is at index 4
    // before it is ever revealed.
    ASSERT_EQ(ribbon->TabCount(), 5);
    std::vector<QString> shown;
    for (int i = 0; i < ribbon->TabCount(); ++i)
        if (ribbon->IsTabVisible(i))
            shown.push_back(ribbon->TabCaption(i));
    EXPECT_EQ(shown, (std::vector<QString>{"Editor", "Calendar"}));
    EXPECT_EQ(ribbon->TabCaption(4), QStringLiteral("Debug"));
    EXPECT_EQ(ribbon->TabIndexById(CMainFrame::kDebugTabId), 4);

    // Built-in captions; commands whose windows are not there yet, and those without a
    // handler at all (date picker, print), show disabled.
    const struct {
        int id;
        const char* caption;
        bool enabled;
    } buttons[] = {{129, "Add fixture(s)", true},  {149, "Areas", true},           {131, "Download scene", true},
                   {132, "Upload scene", true},    {32845, "Device state", true},  {150, "Rdm Functions", true},
                   {151, "Update Firmware", true}, {130, "Day", true},             {116, "Week", true},
                   {117, "Month", true},           {118, "Date picker", false}};
    for (const auto& row : buttons) {
        QToolButton* button = Button(row.id);
        ASSERT_NE(button, nullptr) << row.id;
        EXPECT_EQ(button->text(), QString::fromUtf8(row.caption)) << row.id;
        EXPECT_EQ(button->isEnabled(), row.enabled) << row.id;
        EXPECT_FALSE(button->icon().isNull()) << row.id;
    }

    KitApplicationMenu* menu = frame->SystemPopup();
    const struct {
        const char* text;
        bool enabled;
    } items[] = {{"New\tCtrl+N", true},  {"Open\tCtrl+O", true},    {"Save\tCtrl+S", true},
                 {"Save as...", true},     {"Add fixture(s)", true},  {"Update Firmware", true},
                 {"Print\tCtrl+P", false}, {"Quit", true},            {"Recent file", false},
                 {"Find DMX Addr", true}};
    // Stops the test on a wrong count, since the loop below uses each Item(i) without asking
    // whether it exists.
    ASSERT_EQ(menu->ItemCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(menu->Item(i)->text(), QString::fromUtf8(items[i].text)) << i;
        EXPECT_EQ(menu->Item(i)->isEnabled(), items[i].enabled) << i;
    }
    EXPECT_EQ(frame->LanguagePopup()->text(), QStringLiteral("Language"));
    EXPECT_EQ(frame->HelpPopup()->menu()->actions().at(0)->text(), QStringLiteral("Help"));
    EXPECT_TRUE(frame->HelpPopup()->menu()->actions().at(0)->isEnabled());

    // The quick-access buttons run the project commands; the connect button does nothing.
    QTest::mouseClick(KitIds::Find<QToolButton>(ribbon->QuickAccessBar(), 32906), Qt::LeftButton);
    QTest::mouseClick(KitIds::Find<QToolButton>(ribbon->QuickAccessBar(), 32856), Qt::LeftButton);
    QTest::mouseClick(Button(32845), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"new", "open"}));
    // The two project hooks only note their names, so a request here would come from the frame's
    // own handling of one of the three clicks.
    EXPECT_TRUE(engine->Requests().empty());
    EXPECT_TRUE(boxes.empty());

    // Without project commands New, Open, Save and Save As have nothing to run.
    frame->SetProjectFileHooks({});
    // New and Open ran a moment ago. That they are disabled now shows that the commands follow the
    // hooks as they stand, not as they were when the frame was built.
    for (int id : {32906, 32856, 32926, 32855})
        EXPECT_FALSE(frame->Commands()->IsEnabled(id)) << id;
}

TEST_F(MainFrameTest, TypingTheHiddenWordRevealsTheDebugTabWithItsPane)
{
    TypedWordBuffer typed;
    // Hands the typed characters to the buffer one at a time; Type returns true on the character
    // that completes the word. The lambda refers to the buffer in this function, so it is of use
    // only while the test runs.
    KitApplication::Instance()->SetKeyHook([&](const KitApplication::KeyPress& press) {
        for (QChar ch : press.text)
            if (typed.Type(ch.unicode(), "plaxomer"))
                frame->RevealDebugTab();
        return false;
    });
    frame->ChildView()->setFocus();
    // Cut by the 20-character limit, the word does not count.
    QTest::keyClicks(frame->ChildView(), "abcdefghijklmnopqrstplaxomer");
    EXPECT_FALSE(frame->RibbonBar()->IsTabVisible(4));
    // The letters a to t are exactly 20, so above the limit fell right where the word began. Typed
    // again on its own the word is found: an attempt that was cut does not spoil the next one.
    QTest::keyClicks(frame->ChildView(), "plaxomer");
    ASSERT_TRUE(frame->RibbonBar()->IsTabVisible(4));
    EXPECT_EQ(frame->RibbonBar()->TabIndexById(918), 4);
    // Revealing the Debug tab must leave the other two hidden tabs hidden.
    EXPECT_FALSE(frame->RibbonBar()->IsTabVisible(1));
    EXPECT_FALSE(frame->RibbonBar()->IsTabVisible(3));

    SelectTab(4);
    EXPECT_EQ(OpenPanes(), (std::set<int>{148}));
    ASSERT_NE(frame->DebugDialog(), nullptr);
    EXPECT_EQ(Pane(148)->Window(), frame->DebugDialog());
    EXPECT_EQ(KitIds::Of(frame->DebugDialog()), 422);
    EXPECT_EQ(Pane(148)->Title(), QStringLiteral("Debug"));

    // The panel's add-scene button runs the scenes pane's command.
    engine->ClearRequests();
    auto* addScene = KitIds::Find<QPushButton>(frame->DebugDialog(), 1282);
    ASSERT_NE(addScene, nullptr);
    addScene->click();
    // Only the presence of AddScene is checked, since the click may bring further requests with
    // it.
    const std::vector<std::string> commands = engine->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AddScene"), commands.end());
}

TEST_F(MainFrameTest, RdmButtonAndFindAddressItemOpenTheirDialogs)
{
    std::vector<std::string> opened;
    // The links are looked up when a command runs, so it is enough to set them on the finished
    // frame.
    frame->links.runRdmEditor = [&opened] { opened.push_back("rdm"); };
    frame->links.runFindDmxAddress = [&opened] { opened.push_back("find"); };
    EXPECT_TRUE(Run(CMainFrame::ID_EDIT_RDM));
    EXPECT_TRUE(Run(CMainFrame::ID_FIND_DMX_ADDRESS));
    EXPECT_EQ(opened, (std::vector<std::string>{"rdm", "find"}));
}

TEST_F(MainFrameTest, EditorPanesShowAtStartAndTheCalendarTabSharesTheListWindows)
{
    EXPECT_EQ(OpenPanes(), (std::set<int>{101, 102, 103, 104, 105}));
    // Areas and Scenes share the window id 314, so the id cannot tell them apart; the comparison
    // of the window pointers does.
    const struct {
        int id;
        const char* title;
        QWidget* window;
        int windowId;
    } editor[] = {{101, "Areas", frame->AreasPane(), 314},      {102, "Scenes", frame->ScenesPane(), 314},
                  {103, "Groups", frame->GroupsPane(), 318},    {104, "Effects", frame->EffectsPane(), 322},
                  {105, "Timelines", frame->TimelinesPane(), 350}};
    for (const auto& row : editor) {
        ASSERT_NE(row.window, nullptr) << row.id;
        EXPECT_EQ(Pane(row.id)->Title(), QString::fromUtf8(row.title)) << row.id;
        EXPECT_EQ(Pane(row.id)->Window(), row.window) << row.id;
        EXPECT_EQ(KitIds::Of(row.window), row.windowId) << row.id;
        // Only the Areas pane, 101, is expected to have no tab colour; for the other four the
        // right side is true.
        EXPECT_EQ(Pane(row.id)->TabColor().isValid(), row.id != 101) << row.id;
    }
    // Nothing of the Calendar tab is made before it is first selected.
    EXPECT_EQ(frame->CalendarView(), nullptr);
    EXPECT_EQ(frame->DatePickerPane(), nullptr);
    EXPECT_FALSE(frame->TabSwitched());
    // Kept to show that the Calendar tab takes over these very windows and makes no second pair:
    // pane 108 must hold what 101 held, and 109 what 102 held.
    QWidget* areas = frame->AreasPane();
    QWidget* scenes = frame->ScenesPane();

    SelectTab(2);
    EXPECT_EQ(OpenPanes(), (std::set<int>{108, 109, 110, 111}));
    EXPECT_EQ(Pane(108)->Window(), areas);
    EXPECT_EQ(Pane(109)->Window(), scenes);
    EXPECT_EQ(Pane(110)->Title(), QStringLiteral("Datepicker"));
    EXPECT_EQ(Pane(111)->Title(), QStringLiteral("Calendar"));
    QWidget* datePicker = frame->DatePickerPane();
    QWidget* calendar = frame->CalendarViewWindow();
    ASSERT_NE(datePicker, nullptr);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(Pane(110)->Window(), datePicker);
    EXPECT_EQ(KitIds::Of(datePicker), 358);
    EXPECT_EQ(Pane(111)->Window(), calendar);
    // Qt hides a widget that gets a new parent until it is shown again, so a list moved between
    // tabs has to be made visible after the move.
    EXPECT_TRUE(areas->isVisible());

    SelectTab(0);
    EXPECT_EQ(OpenPanes(), (std::set<int>{101, 102, 103, 104, 105}));
    EXPECT_EQ(Pane(101)->Window(), areas);
    EXPECT_EQ(Pane(102)->Window(), scenes);
    SelectTab(2);
    // A second visit must find the same objects as the first. Windows made anew at each visit
    // would lose the view and the date chosen in them.
    EXPECT_EQ(frame->DatePickerPane(), datePicker);
    EXPECT_EQ(frame->CalendarViewWindow(), calendar);
}

TEST(MainFramePanes, SizesFollowTheScreen)
{
    // PaneSize needs no window, only an id and a screen size, so this test does without the
    // fixture. The widths add up to the screen: 374 + 698 + 848 = 1920 for panes 101, 102 and 103,
    // and 374 + 1546 = 1920 for 104 and 105.
    const QSize screen(1920, 1080);
    const struct {
        int id;
        QSize size;
    } rows[] = {{101, {374, 454}}, {104, {374, 635}}, {105, {1546, 635}}, {102, {698, 454}},
                {103, {848, 454}}, {108, {758, 454}}, {110, {524, 635}},  {111, {1546, 635}},
                {109, {1546, 635}}, {106, {1920, 440}}, {107, {1920, 640}}, {113, {740, 1080}},
                {115, {640, 1080}}, {148, {1920, 1080}}, {999, {}}};
    // An unknown id such as 999 expects a default QSize, which is -1 by -1 and invalid, not zero
    // by zero.
    for (const auto& row : rows)
        EXPECT_EQ(CMainFrame::PaneSize(row.id, screen), row.size) << row.id;
}

TEST_F(MainFrameTest, CalendarCommandsSwitchTheCalendarViewOnceItExists)
{
    EXPECT_TRUE(Run(117));  // no calendar yet: nothing to switch
    SelectTab(2);
    auto* view = dynamic_cast<CCalendarView*>(frame->CalendarView());
    ASSERT_NE(view, nullptr);
    view->resize(900, 600);  // as its pane gives it on screen
    KitCalendarControl* calendar = view->Calendar();
    EXPECT_EQ(view->ActiveView(), ICalendarViewModes::DayView);
    // The date picker beside it chooses the days shown.
    auto* picker = dynamic_cast<CDatePickerPane*>(frame->DatePickerPane());
    ASSERT_NE(picker, nullptr);
    picker->Picker()->setSelectedDate(QDate(2025, 3, 3));
    // One picked date gives one day in the day view; the week view further down makes seven days
    // of the same choice.
    EXPECT_EQ(calendar->Layout().Days(), std::vector<QDate>{QDate(2025, 3, 3)});

    QTest::mouseClick(Button(116), Qt::LeftButton);
    EXPECT_EQ(view->ActiveView(), ICalendarViewModes::WeekView);
    EXPECT_EQ(calendar->ActiveView(), KitCalendarLayout::Week);
    EXPECT_EQ(calendar->Layout().Days().size(), 7u);
    QTest::mouseClick(Button(117), Qt::LeftButton);
    EXPECT_EQ(view->ActiveView(), ICalendarViewModes::MonthView);
    EXPECT_FALSE(calendar->MonthCompressWeekend());
    // Month again while shown reads the items afresh: one stored meanwhile appears.
    KitCalendarEvent item;
    // The layout must later show this same id 5, so the provider has to keep the id it is given.
    item.id = 5;
    item.start = QDateTime(QDate(2025, 3, 12), QTime(9, 0));
    item.SetDurationMinutes(10);
    int id = -1;
    // Writes to the provider without telling the control, so the layout stays empty until the next
    // click on Month. 12 March lies in the month of the date picked above; in another month it
    // would not be placed.
    calendar->DataProvider()->CreateEvent(item, &id);
    EXPECT_TRUE(calendar->Layout().Placed().empty());
    QTest::mouseClick(Button(117), Qt::LeftButton);
    ASSERT_EQ(calendar->Layout().Placed().size(), 1u);
    EXPECT_EQ(calendar->Layout().Placed()[0].event.id, 5);
    QTest::mouseClick(Button(130), Qt::LeftButton);
    EXPECT_EQ(view->ActiveView(), ICalendarViewModes::DayView);
    // The date picker's command stays without a handler even now that its pane exists.
    EXPECT_FALSE(Run(118));
}

TEST_F(MainFrameTest, PlaybackLocksTheEditorsAndTheRibbonUntilItStops)
{
    // The Timelines pane is left out because it must stay enabled: playback is stopped from there.
    std::vector<QWidget*> locked = {frame->AreasPane(), frame->ScenesPane(), frame->GroupsPane(), frame->EffectsPane()};
    // Sends the event from a second thread, as a player would. This thread keeps processing events
    // until the flag is set and joins only then; if the send waits for this thread, joining at
    // once would leave both waiting for each other.
    auto sendFromPlayer = [this](int code) {
        std::atomic<bool> done{false};
        std::thread player([&] {
            facade.SendEngineEvent(code, 0);
            done = true;
        });
        // Must not become an ASSERT: that would return before join, and destroying a std::thread
        // that can still be joined ends the whole process.
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        player.join();
    };
    for (int round = 0; round < 2; ++round) {  // a repeated event changes nothing more
        sendFromPlayer(PanelEvent::PlaybackStarted);
        EXPECT_FALSE(facade.stopped);
        EXPECT_FALSE(frame->RibbonBar()->isEnabled());
        EXPECT_FALSE(Button(131)->isEnabled());
        for (QWidget* editor : locked)
            EXPECT_FALSE(editor->isEnabled());
        EXPECT_TRUE(frame->TimelinesPane()->isEnabled());
        // The timeline keeps Stop and Pause and locks its blocks.
        auto* timelines = qobject_cast<CTimelinesPane*>(frame->TimelinesPane());
        ASSERT_NE(timelines, nullptr);
        EXPECT_FALSE(timelines->IsStopped());
        EXPECT_FALSE(timelines->Action(CTimelinesPane::BtnPlay)->isEnabled());
        EXPECT_TRUE(timelines->Action(CTimelinesPane::BtnStop)->isEnabled());
        EXPECT_TRUE(timelines->TrackControl()->Model().IsLocked());
    }
    SelectTab(2);  // the ribbon is locked: the click does nothing
    EXPECT_EQ(OpenPanes(), (std::set<int>{101, 102, 103, 104, 105}));
    // The same codes arriving as notifications act the same way.
    facade.NotifyObservers(nullptr, PanelEvent::PlaybackStopped, 0);
    // Checked without processing events, so the observers must have acted by the time
    // NotifyObservers returns.
    EXPECT_TRUE(frame->RibbonBar()->isEnabled());
    facade.NotifyObservers(nullptr, PanelEvent::PlaybackStarted, 0);
    EXPECT_FALSE(frame->RibbonBar()->isEnabled());

    for (int round = 0; round < 2; ++round) {
        sendFromPlayer(PanelEvent::PlaybackStopped);
        EXPECT_TRUE(facade.stopped);
        EXPECT_TRUE(frame->RibbonBar()->isEnabled());
        EXPECT_TRUE(Button(131)->isEnabled());
        // Unlocking must restore the former state and not enable everything: 118 was disabled
        // before playback began.
        EXPECT_FALSE(Button(118)->isEnabled());
        for (QWidget* editor : locked)
            EXPECT_TRUE(editor->isEnabled());
    }
}

TEST_F(MainFrameTest, ClosingAsksToSaveAndStaysOpenWhenTheSaveDidNotHappen)
{
    // A row gives the project state, the answer and the save's outcome, then what must follow. The
    // question comes when the project has no file or has changed, so "" asks even when unchanged.
    // Yes runs Save As for a project without a file and Save for one that has it.
    const struct {
        const char* name;
        const char* path;
        bool modified;
        bool empty;
        int answer;
        SaveOutcome outcome;
        bool asked;
        std::vector<std::string> calls;
        bool closed;
    } rows[] = {
        {"saved and unchanged", "/shows/a.dmx", false, false, KitMessageBox::AnswerYes, Saves, false, {}, true},
        {"never saved, No", "", false, false, KitMessageBox::AnswerNo, Saves, true, {}, true},
        {"never saved, Yes", "", false, false, KitMessageBox::AnswerYes, Saves, true, {"saveAs"}, true},
        {"never saved, Save As cancelled", "", true, false, KitMessageBox::AnswerYes, Cancelled, true, {"saveAs"}, false},
        {"changed, Yes", "/shows/a.dmx", true, false, KitMessageBox::AnswerYes, Saves, true, {"save"}, true},
        {"changed, save failed", "/shows/a.dmx", true, false, KitMessageBox::AnswerYes, Cancelled, true, {"save"}, false},
        {"empty project, Yes", "", false, true, KitMessageBox::AnswerYes, Saves, true, {"saveAs"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Closing only hides the frame, which the fixture still owns, so one frame serves all
        // rows. Each row sets its whole state again, since the row before may have changed path
        // and flag.
        frame->show();
        Project(row.path, row.modified, row.empty);
        answer = row.answer;
        saveOutcome = row.outcome;
        calls.clear();
        boxes.clear();

        // The hooks return nothing, so the frame can judge a save only by the state it leaves.
        // After a cancelled Save As the path is still "" and the window stays. In the last row the
        // path stays "" too, yet the window closes, because the project is empty.
        EXPECT_EQ(frame->close(), row.closed);
        EXPECT_EQ(frame->isVisible(), !row.closed);
        EXPECT_EQ(calls, row.calls);
        // Ends the test on a wrong count, as boxes[0] is read next.
        ASSERT_EQ(boxes.size(), row.asked ? 1u : 0u);
        if (row.asked) {
            EXPECT_EQ(boxes[0].text, Text("ID_MAINFREAM_SAVE"));
            EXPECT_EQ(boxes[0].buttons, KitMessageBox::YesNo);
            EXPECT_EQ(boxes[0].caption, QStringLiteral("ZuvaroStagora"));
        }
    }
}

TEST_F(MainFrameTest, ClosingWhileAScenePlaysStopsItAfterTheQuestion)
{
    Project("/shows/a.dmx", true);
    Play(true);
    answer = KitMessageBox::AnswerNo;
    Run(CMainFrame::ID_APP_EXIT);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(boxes.size(), 1u);
    // The answer No skips both save hooks, but the playing scene is stopped all the same.
    EXPECT_EQ(calls, (std::vector<std::string>{"stopScene"}));
}

// A firmware update cannot be stopped: closing the program while it runs asks first, No
// keeps the window, and once the update has ended nothing is asked about it.
TEST_F(MainFrameTest, ClosingDuringAFirmwareUpdateAsksFirst)
{
    // Atomic because the engine's answer waits for it on another thread while the test sets it
    // here. Until then the update counts as running.
    std::atomic<bool> release{false};
    engine->Answer("DmxQControllerUpdateFirmware", [&](EventData*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    // A saved and unchanged project rules out the save question, so the one box expected below can
    // only be about the firmware.
    Project("/shows/a.dmx", false);
    QObject window;
    facade.StartFirmwareUpdate(&window, QStringLiteral("/firmware/v2.bin"));
    // The update starts in the background. Closing before the engine has received the command
    // could come too early to meet a running update.
    ASSERT_TRUE(PumpUntil([&] { return !engine->Requests().empty(); }));
    answer = KitMessageBox::AnswerNo;
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("ID_FIRMWARE_QUIT"));
    EXPECT_EQ(boxes[0].buttons, KitMessageBox::YesNo);

    release = true;
    // Releasing the answer does not end the task at once: the test waits until running is false
    // and processes events meanwhile, in case the end is reported to this thread.
    ASSERT_TRUE(PumpUntil([&] { return !facade.deviceTask->running; }));
    boxes.clear();
    // The answer is still No, so a question asked now would keep the window open and show up here.
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(boxes.empty());
    facade.EndTaskWindow(&window);
}

TEST_F(MainFrameTest, DownloadNeedsFixturesAndASavedProject)
{
    Project("", false, true);
    QTest::mouseClick(Button(131), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("ID_MAINFREAM_DOWN"));
    EXPECT_EQ(boxes[0].buttons, KitMessageBox::Ok);
    EXPECT_TRUE(calls.empty());

    Project("", true);
    saveOutcome = Cancelled;
    Run(131);
    // Unlike closing, downloading calls the Save hook even when the project has no file. The save
    // was cancelled, the project is still unsaved, and so the dialog must not follow.
    EXPECT_EQ(calls, (std::vector<std::string>{"save"}));

    calls.clear();
    Project("/shows/a.dmx", true);
    saveOutcome = Saves;
    Run(131);
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "downloadDialog"}));
    // Still the one box from the empty project: downloading saves without asking.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainFrameTest, UploadAndFirmwareCommandsRunTheirDialogsOverTheFrame)
{
    for (const auto& [command, dialog] : {std::pair{132, 467}, std::pair{32937, 469}}) {
        // Stays -1 when no modal dialog is found, so that round fails and cannot pass on an id
        // left from the round before.
        int shown = -1;
        // Run does not return while the modal dialog is open, so its closing is queued beforehand.
        // The timer fires inside the dialog's own event loop, notes the window id and closes it;
        // without this the test would hang.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = KitIds::Of(modal);
                modal->close();
            }
        });
        EXPECT_TRUE(Run(command)) << command;
        EXPECT_EQ(shown, dialog) << command;
    }
}

TEST_F(MainFrameTest, FirmwareProgramStartsOnlyForASavedProjectAndFromItsFolder)
{
    // No: nothing happens.
    Project("", true);
    answer = KitMessageBox::AnswerNo;
    Run(151);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("ID_UPDATEFIRMWARE_MSG"));
    EXPECT_EQ(boxes[0].buttons, KitMessageBox::YesNo);
    EXPECT_TRUE(calls.empty());

    // Yes, but the save was cancelled: the program stays, nothing is started.
    answer = KitMessageBox::AnswerYes;
    saveOutcome = Cancelled;
    boxes.clear();
    Run(151);
    EXPECT_EQ(calls, (std::vector<std::string>{"save"}));
    // Only the firmware question was shown: a cancelled save ends the command quietly, without the
    // failure message.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(frame->isVisible());

    // Saved, but there is no firmware program folder: the failure message.
    Project("/shows/a.dmx", false);
    boxes.clear();
    Run(151);
    // The first box is the firmware question, answered Yes; the second, read below, is the failure
    // message.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, Text("ID_CREATE_MSG"));
    EXPECT_EQ(boxes[1].buttons, KitMessageBox::YesNo);
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainFrameTest, FirmwareProgramStartsWithoutArgumentsAndTheWindowClosesUnasked)
{
    const fs::path marker = programDir.path / "started";
    // A shell script under the name the frame looks for. It writes its argument count and its
    // working folder to the marker; the quotes keep a temporary path with spaces in one piece.
    const fs::path program = programDir.Write("FirmwareProgram/Trivanel.exe",
                                              "#!/bin/sh\necho \"$# $(pwd -P)\" > '" + marker.string() + "'\n");
    // A file must carry the execute right before it can be started as a program.
    fs::permissions(program, fs::perms::owner_all);
    Project("/shows/a.dmx", true);
    Play(true);

    Run(151);
    // The program runs on its own, so its output has to be awaited. The shell creates the marker
    // before echo writes to it, so the wait is for content and not for the file.
    ASSERT_TRUE(PumpUntil([&] { return !ReadWhole(marker).empty(); }));
    // The 0 shows that no arguments were passed. The folder is the test's own current folder, so
    // the program inherits it and does not start inside FirmwareProgram.
    EXPECT_EQ(ReadWhole(marker), "0 " + fs::current_path().string() + "\n");
    // The scene is stopped before the project is saved. The command does the save itself, so the
    // closing that follows finds an unchanged project and has nothing to ask.
    EXPECT_EQ(calls, (std::vector<std::string>{"stopScene", "save"}));
    ASSERT_EQ(boxes.size(), 1u);  // the firmware question only, no save question
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainFrameTest, StatusBarTitleAndIdleText)
{
    KitStatusBar* bar = frame->StatusBar();
    EXPECT_EQ(KitIds::Of(bar), 0xE801);
    EXPECT_EQ(KitIds::Of(frame->ChildView()), 0xE900);
    EXPECT_EQ(bar->PanePlainText(CMainFrame::kDevicePaneId), QStringLiteral("Device connected"));
    EXPECT_LT(bar->Pane(CMainFrame::kPathPaneId)->x(), bar->Pane(CMainFrame::kDevicePaneId)->x());
    EXPECT_EQ(bar->MessageText(), QStringLiteral("Ready"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("DMX(%1)").arg(GetProductVersionText()));

    frame->SetProjectTitle(QStringLiteral("/home/me/shows/stage.dmx"));
    // The title takes only the file name while the path pane shows the whole path. A bare
    // stage.dmx further down therefore gives the same title.
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("[stage.dmx] - DMX(%1)").arg(GetProductVersionText()));
    EXPECT_EQ(bar->PanePlainText(CMainFrame::kPathPaneId), QStringLiteral("/home/me/shows/stage.dmx"));
    EXPECT_FALSE(bar->Pane(CMainFrame::kPathPaneId)->isHidden());
    frame->SetProjectTitle(QString());  // no project path: no empty box beside the device pane
    EXPECT_TRUE(bar->Pane(CMainFrame::kPathPaneId)->isHidden());
    frame->SetProjectTitle(QStringLiteral("stage.dmx"));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("[stage.dmx] - DMX(%1)").arg(GetProductVersionText()));

    std::vector<QString> duringWait;
    // The flashed text stands only while the project is unchanged, so the flag is cleared first.
    SetProjectModified(facade, false);
    {
        // Takes the place of the pause inside FlashStatusText and reads the bar during it. One
        // entry with an empty text shows that the old message is cleared, then one wait follows,
        // and only after it the new text appears.
        KitSleeper::Scope sleeper([&](int) { duringWait.push_back(bar->MessageText()); });
        frame->FlashStatusText(QStringLiteral("Saved"));
    }
    EXPECT_EQ(duringWait, (std::vector<QString>{QString()}));
    EXPECT_EQ(bar->MessageText(), QStringLiteral("Saved"));
    // "Saved" stands while the project is as saved and gives way to the idle text as soon
    // as the facade tells that the project changed again.
    SetProjectModified(facade, false);
    // Runs any queued updates, so that the text is seen to survive them.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->MessageText(), QStringLiteral("Saved"));
    SetProjectModified(facade, true);
    // The change takes effect at once; no events are processed in between.
    EXPECT_EQ(bar->MessageText(), QStringLiteral("Ready"));

    // The idle text follows the language the window shows, from the language file.
    LanguageTexts& texts = LanguageTexts::Instance();
    ASSERT_EQ(texts.Load(std::filesystem::path(KitApplication::ProgramDirectory().toStdString()) / "language.ini"), 0);
    texts.SetLanguage("chinese");
    // SetLanguage changes the shared texts and ApplyLanguage brings the window in line with them,
    // so both are needed, in this order.
    frame->ApplyLanguage();
    EXPECT_EQ(frame->GetMessageString(CMainFrame::kIdleMessageId), QStringLiteral("就绪"));
    // Qt sends an empty status tip when the pointer leaves an item that has one. The frame must
    // answer it with the idle text and not with a blank bar.
    QStatusTipEvent idle{QString()};
    QCoreApplication::sendEvent(frame.get(), &idle);
    EXPECT_EQ(bar->MessageText(), QStringLiteral("就绪"));
    texts.SetLanguage("english");
    frame->ApplyLanguage();
    EXPECT_EQ(frame->GetMessageString(CMainFrame::kIdleMessageId), QStringLiteral("Ready"));
    EXPECT_EQ(frame->GetMessageString(57665), QString());
}

TEST_F(MainFrameTest, OpeningAProjectAndTheManual)
{
    {
        // Answers the file dialog in the user's place: it checks what was asked for and returns
        // the chosen path.
        KitFileDialog::Scope chooser([](const KitFileDialog::Request& request) {
            EXPECT_EQ(request.kind, KitFileDialog::OpenFile);
            EXPECT_EQ(request.filter, QStringLiteral("DMX(*.dmx)|*.dmx|All Files(*.*)|*.*||"));
            return QStringLiteral("/shows/b.dmx");
        });
        EXPECT_TRUE(frame->OpenProjectDialog());
    }
    {
        // An empty path means the user cancelled. Nothing may be loaded then, which the comparison
        // of calls below confirms by its single load entry.
        KitFileDialog::Scope chooser([](const KitFileDialog::Request&) { return QString(); });
        EXPECT_FALSE(frame->OpenProjectDialog());
    }
    // A recent file runs the recent-file command of its place in the list.
    frame->SystemPopup()->SetRecentFiles({"/shows/a.dmx", "/shows/c.dmx"});
    // The files take the place of the disabled "Recent file" entry at position 8, so position 9 is
    // the second one, /shows/c.dmx.
    frame->SystemPopup()->Item(9)->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"load /shows/b.dmx", "recent 57617"}));

    // No manual beside the program: Help says so and opens nothing.
    UrlRecorder desktop;
    // Sends file URLs to the recorder, so no viewer is started. The handler is process-wide and is
    // removed below, before the recorder goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "Open");
    boxes.clear();
    frame->HelpPopup()->menu()->actions().at(0)->trigger();
    EXPECT_TRUE(desktop.opened.isEmpty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Text("ID_HELP_NOMANUAL"));
    // If the key had no text, both sides of the comparison above could be empty and still agree;
    // this rules that out.
    EXPECT_FALSE(boxes[0].text.isEmpty());

    // With the manual in its place, Help opens it and asks nothing.
    const fs::path manual = programDir.Write("ScanLibrary/oem/DMX-UserManual.pdf", "%PDF-1.4\n");
    boxes.clear();
    frame->HelpPopup()->menu()->actions().at(0)->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0].toLocalFile(), QString::fromStdString(manual.string()));
}

// The main window for a person to look at (build tree: mainframe.png, mainframe-calendar.png).
TEST_F(MainFrameTest, RendersLikeAProgram)
{
    frame->SetProjectTitle(QStringLiteral("/home/me/shows/stage.dmx"));
    frame->resize(1440, 900);
    // Gives the resized window time to lay out and paint itself before the picture is taken.
    QTest::qWait(50);
    const QImage editor = frame->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(editor, "mainframe.png"));
    SelectTab(2);
    QTest::qWait(50);
    const QImage calendar = frame->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(calendar, "mainframe-calendar.png"));

    // A dark ribbon header over a light group band, light pane windows, different tabs.
    EXPECT_LT(qGray(editor.pixel(editor.width() / 2, 6)), 120);
    // The picture starts at the frame's top left corner, so the pane's centre has to be turned
    // into frame coordinates first.
    const QPoint inAreas = frame->AreasPane()->mapTo(frame.get(), frame->AreasPane()->rect().center());
    // qGray runs from 0 for black to 255 for white: below 120 counts as dark here and above 200 as
    // light, which leaves room for small changes of colour.
    EXPECT_GT(qGray(editor.pixel(inAreas)), 200);
    EXPECT_NE(editor, calendar);
}

}  // namespace

#include "MainFrameTest.moc"
