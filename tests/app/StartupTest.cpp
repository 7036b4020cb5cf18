/*
 * Starts the program object in a temporary folder, with an engine that records its requests and a
 * connection dialog answered by the test's own code, and checks what a user and the engine would
 * see. A test first fills the fixture's fields (devices, answer, hooks), then calls MakeApp and
 * InitInstance, which leads through the dialog to the main window. InitInstance gives -1 when the
 * main window is there, 1 when the dialog was cancelled and 0 when another instance holds the
 * folder. Two further tests drive the connection dialog alone, without the program around it.
 * Where the device scan has to be late, a promise holds it back until the test releases it.
 */
#include "AppTestFiles.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"

#include <kit/KitApplication.h>
#include <kit/KitApplicationMenu.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitDockPane.h>
#include <kit/KitFileDialog.h>
#include <kit/KitIds.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitStatusBar.h>
#include <layout/CGroupsPane.h>
#include <layout/CScenesPane.h>
#include <timeline/CEffectsPane.h>
#include <shell/AppSettings.h>
#include <shell/CConnectDlg.h>
#include <shell/CMainFrame.h>
#include <shell/CZuvaroOrvinApp.h>
#include <client/LanguageTexts.h>
#include <shell/ProjectCommands.h>
#include <client/UIDataServer.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <future>
#include <utility>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace fs = std::filesystem;

namespace {

// One start of the program in a folder of its own, with a recording engine that finds the
// devices a test gives it.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests show and destroy main windows within one process; without this, closing the last
        // one would make Qt ask the shared application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        engine = std::make_shared<RecordingEngine>();
        // The device lists are read when the scan is answered, not when the handler is set, so a
        // test may fill them after SetUp. One USB device "/dev/hidraw3" gives
        // {"usb":["/dev/hidraw3"],"network":[]}. The names go into the JSON unescaped, so they
        // must hold no quotes or backslashes.
        engine->Answer("ScanConnectedDevice", [this](EventData* request) {
            if (holdScan)
                holdScan();
            std::string usb, network;
            for (const std::string& d : usbDevices)
                usb += (usb.empty() ? "\"" : ",\"") + d + "\"";
            for (const std::string& d : networkDevices)
                network += (network.empty() ? "\"" : ",\"") + d + "\"";
            RecordingEngine::Reply(request, "{\"usb\":[" + usb + "],\"network\":[" + network + "]}");
            return zu::kOk;
        });
        engine->Answer("DmxQControllerLinked", [this](EventData* request) {
            RecordingEngine::Reply(request, linked ? "{\"linked\":1}" : "{\"linked\":0}");
            return zu::kOk;
        });
        // Loading succeeds without looking at the file, which is why "{}" will do as a project in
        // these tests.
        engine->Answer("LoadFromFile", [](EventData*) { return zu::kOk; });
        engine->Answer("DmxQControllerAddFixtureModel", [](EventData*) { return zu::kOk; });
    }

    // Builds one program on the given facade and engine. Settings are read from the temporary
    // folder, so a test that needs stored values must write the file before calling this.
    std::unique_ptr<CZuvaroOrvinApp> MakeApp(UIDataServer& facade, std::shared_ptr<RecordingEngine> link)
    {
        auto settings = std::make_unique<AppSettings>();
        settings->Load(SettingsFile());
        auto commands = std::make_unique<ProjectCommands>(facade, *settings);
        CZuvaroOrvinApp::Options options;
        // The temporary folder stands as program folder, so the library and the language file are
        // found only if a test copies them there. The lock lies there too, so two programs made by
        // one test compete for it.
        options.programDirectory = QString::fromStdString(folder.path.string());
        options.lockDirectory = options.programDirectory;
        options.engineLink = link;
        options.enterProgramDirectory = false;
        options.showMainWindow = false;
        // Takes the place of running the dialog. The order is fixed: first the hook that sees the
        // dialog before the scan is waited for, then the wait, then the snapshot in the shown...
        // fields, and last the test's answer. The snapshot therefore tells what was offered, not
        // what was chosen. Without an answer the dialog counts as cancelled.
        options.runConnectDialog = [this](CConnectDlg& dialog) {
            if (shownBeforeScan)
                shownBeforeScan(dialog);
            if (dialogWaits)
                dialog.WaitForScan();
            dialogsShown++;
            shownKind = dialog.ConnectType();
            usbEnabled = dialog.UsbButton()->isEnabled();
            usbListed = dialog.UsbList()->count();
            return answer ? answer(dialog) : int(QDialog::Rejected);
        };
        auto app = std::make_unique<CZuvaroOrvinApp>(facade, *settings, *commands, options);
        // The program was given references to these objects. Moving the pointers into the fixture
        // leaves the objects where they are and keeps them alive longer than the program a test
        // holds in a local variable.
        settingsKept.push_back(std::move(settings));
        commandsKept.push_back(std::move(commands));
        return app;
    }

    fs::path SettingsFile() const { return folder.path / AppSettings::kFileName; }
    // Tells whether the command was sent at least once since the requests were last cleared.
    bool Sent(const std::string& command) const
    {
        const auto names = engine->Commands();
        return std::find(names.begin(), names.end(), command) != names.end();
    }

    TempFolder folder;
    std::shared_ptr<RecordingEngine> engine;
    UIDataServer facade;
    std::vector<std::string> usbDevices;
    std::vector<std::string> networkDevices;
    std::function<void()> holdScan;                           // runs on the scan's thread
    std::function<void(CConnectDlg&)> shownBeforeScan;        // the dialog as it first shows
    bool dialogWaits = true;                                  // the dialog stays until the scan answers
    bool linked = false;
    std::function<int(CConnectDlg&)> answer;
    int dialogsShown = 0;
    int shownKind = 0;
    // This and the count below start with values the tests do not expect, so a dialog that never
    // ran cannot pass for one that was checked.
    bool usbEnabled = true;
    int usbListed = -1;
    std::vector<std::unique_ptr<AppSettings>> settingsKept;
    std::vector<std::unique_ptr<ProjectCommands>> commandsKept;
};

// Returns the dialog's own result instead of assuming Accepted, because accept() can refuse and
// leave the dialog open.
int ClickOk(QToolButton* picture, CConnectDlg& dialog)
{
    picture->click();
    dialog.accept();
    return dialog.result();
}

TEST_F(StartupTest, CancelEndsWithOneAndWritesNoSettings)
{
    // No answer is set, so the dialog is cancelled.
    auto app = MakeApp(facade, engine);
    EXPECT_EQ(app->InitInstance({}), 1);
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_FALSE(fs::exists(SettingsFile()));
    // The engine is created even though the user then cancels, since the dialog needs its scan.
    EXPECT_EQ(engine->createdMode, "usb");
    EXPECT_FALSE(Sent("DmxQControllerDisableDecode"));
}

TEST_F(StartupTest, DemoStartShowsDisconnectedFrameAndWritesTheChoice)
{
    // The fixture library beside the program is registered with the engine.
    const fs::path library = KitApplication::ProgramDirectory().toStdString() + "/ScanLibrary";
    ASSERT_TRUE(fs::is_directory(library));
    fs::copy(library, folder.path / "ScanLibrary", fs::copy_options::recursive);
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    auto app = MakeApp(facade, engine);
    ASSERT_EQ(app->InitInstance({}), -1);
    const auto requests = engine->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().command, "DmxQControllerAddFixtureModel");
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the JSON and leaves the id open.
    EXPECT_EQ(requests.front().json.rfind("{\"id\":", 0), 0u);

    // Without controllers Demo is offered first and USB cannot be chosen.
    EXPECT_EQ(shownKind, kConnectDemo);
    EXPECT_FALSE(usbEnabled);
    CMainFrame* frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral("DMX(")));
    EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(frame->StatusBar()->PaneText(CMainFrame::kDevicePaneId).contains(QStringLiteral("Device disconnected")));
    EXPECT_EQ(facade.connectType, kConnectDemo);
    AppSettings written;
    // Read back from disk, where the cancelled start of the test before leaves no file at all.
    ASSERT_TRUE(written.Load(SettingsFile()));
    EXPECT_EQ(written.ConnectType(), kConnectDemo);

    // Demo never tells a controller to stop or resume its own show, nor watches one.
    EXPECT_FALSE(Sent("DmxQControllerDisableDecode"));
    EXPECT_FALSE(Sent("DmxQControllerWatchLink"));
    // The exit is run as well, because resuming the controller's show would be sent only then.
    app->ExitInstance(0);
    EXPECT_FALSE(Sent("DmxQControllerEnableDecode"));
}

TEST_F(StartupTest, UsbStartBlacksOutAsksForTheLinkAndResumesAtExit)
{
    // A found device and a working link are two things: the scan lists this controller, while
    // linked stays false.
    usbDevices = {"/dev/hidraw3"};
    answer = [](CConnectDlg& dialog) {
        dialog.accept();  // USB is the kind offered when a controller is found
        return dialog.result();
    };
    auto app = MakeApp(facade, engine);
    ASSERT_EQ(app->InitInstance({}), -1);
    EXPECT_EQ(shownKind, kConnectUsb);
    EXPECT_EQ(usbListed, 1);
    EXPECT_EQ(facade.connectType, kConnectUsb);

    const auto requests = engine->Requests();
    auto disable = std::find_if(requests.begin(), requests.end(),
                                [](const auto& r) { return r.command == "DmxQControllerDisableDecode"; });
    ASSERT_NE(disable, requests.end());
    // Checked before the next request is read, as the stop command could be the last one recorded.
    ASSERT_NE(disable + 1, requests.end());
    EXPECT_EQ((disable + 1)->command, "DmxQControllerControl");
    // Builds "[0,0,...,0]" with 1024 zeros; the first has no comma before it.
    const std::string zeros = "[" + [] {
        std::string s;
        for (int i = 0; i < 1024; ++i)
            s += i == 0 ? "0" : ",0";
        return s;
    }() + "]";
    // The blackout must follow directly after the stop command and starts at address 1.
    EXPECT_EQ((disable + 1)->json, "{\"start_addr\":1,\"light_data\":" + zeros + "}");
    // The link was asked for and is not there: the status says so.
    EXPECT_TRUE(Sent("DmxQControllerLinked"));
    EXPECT_TRUE(app->MainFrame()->StatusBar()->PaneText(CMainFrame::kDevicePaneId).contains(
        QStringLiteral("Device disconnected")));
    EXPECT_FALSE(facade.deviceConnected);

    // Cleared so that the size check below proves the exit sends exactly one request.
    engine->ClearRequests();
    app->ExitInstance(0);
    ASSERT_EQ(engine->Requests().size(), 1u);
    EXPECT_EQ(engine->Requests()[0].json, "{\"scene_index\":-1}");
    EXPECT_EQ(engine->Requests()[0].command, "DmxQControllerEnableDecode");
}

// Once a controller is chosen, the device pane follows what the engine's commands find.
TEST_F(StartupTest, DevicePaneFollowsTheEngineOnceAControllerIsChosen)
{
    usbDevices = {"/dev/hidraw3"};
    answer = [](CConnectDlg& dialog) {
        dialog.accept();
        return dialog.result();
    };
    EventData::Callback watch;
    // The handler keeps the callback of the watch request, so the test can play the engine and
    // report link changes whenever it likes.
    engine->Answer("DmxQControllerWatchLink", [&watch](EventData* request) {
        watch = request->callback;
        return zu::kOk;
    });
    auto app = MakeApp(facade, engine);
    ASSERT_EQ(app->InitInstance({}), -1);
    auto pane = [&] { return app->MainFrame()->StatusBar()->PaneText(CMainFrame::kDevicePaneId); };
    EXPECT_EQ(pane(), QString::fromUtf8(CMainFrame::kDeviceDisconnectedText));  // not linked at start
    // Calling an empty std::function would throw, so the test stops here if no watch was asked
    // for.
    ASSERT_TRUE(watch);

    EventData reached("{\"connected\":1}");
    watch(&reached);
    // The pane may change only once the event loop runs, so the check waits, for five seconds at
    // most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane() == QString::fromUtf8(CMainFrame::kDeviceConnectedText); }, 5000));
    EventData gone("{\"connected\":0}");
    watch(&gone);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane() == QString::fromUtf8(CMainFrame::kDeviceDisconnectedText); }, 5000));
    app->ExitInstance(0);
}

TEST_F(StartupTest, StoredChoiceOutsideTheKindsFallsBackToUsb)
{
    // "3" is a valid kind and stays. "7" and "0" lie outside the kinds and "x" is no number, and
    // all three give USB, although no controller is found. A start with nothing stored offers Demo
    // in that case.
    for (const auto& [stored, expected] : std::vector<std::pair<std::string, int>>{
             {"3", kConnectNetwork}, {"7", kConnectUsb}, {"0", kConnectUsb}, {"x", kConnectUsb}}) {
        SCOPED_TRACE(stored);
        folder.Write(AppSettings::kFileName, "[connectType]\n1=" + stored + "\n");
        // Each pass has its own facade and engine, so no kind or device is carried over from the
        // pass before.
        UIDataServer own;
        auto app = MakeApp(own, std::make_shared<RecordingEngine>());
        EXPECT_EQ(app->InitInstance({}), 1);
        EXPECT_EQ(shownKind, expected);
    }
}

TEST_F(StartupTest, ProjectOnTheCommandLineIsOpened)
{
    // The value 0 leaves the start guide wanted; a ticked "don't show again" box writes 1. That
    // the guide stays away in the first half is therefore due to the project named on the command
    // line.
    folder.Write(AppSettings::kFileName, "[showguide]\nshow=0\n[recentFile]\n1=/shows/old.dmx\n");
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    int guides = 0;
    const fs::path project = folder.Write("my shows/first show.dmx", "{}");
    auto app = MakeApp(facade, engine);
    app->showStartGuide = [&guides] { ++guides; };
    ASSERT_EQ(app->InitInstance({QString::fromStdString(project.string())}), -1);
    EXPECT_EQ(guides, 0);
    ASSERT_TRUE(Sent("LoadFromFile"));
    EXPECT_EQ(facade.projectPath, QString::fromStdString(project.string()));
    EXPECT_TRUE(app->MainFrame()->windowTitle().startsWith(QStringLiteral("[first show.dmx] - DMX(")));
    AppSettings written;
    ASSERT_TRUE(written.Load(SettingsFile()));
    // The opened project takes the first place and the one stored before moves down to the second.
    EXPECT_EQ(written.RecentFile(1), project.string());
    EXPECT_EQ(written.RecentFile(2), "/shows/old.dmx");

    // Two names open nothing; the start guide's place is taken instead.
    UIDataServer other;
    auto second = std::make_shared<RecordingEngine>();
    // This engine did not pass through SetUp, so it needs its own handler for the fixture models.
    second->Answer("DmxQControllerAddFixtureModel", [](EventData*) { return zu::kOk; });
    // The first program has to be gone by now. One still alive in the same folder makes
    // InitInstance return 0, as SecondInstanceEndsBeforeTouchingTheEngine shows.
    app.reset();
    auto again = MakeApp(other, second);
    again->showStartGuide = [&guides] { ++guides; };
    ASSERT_EQ(again->InitInstance({QStringLiteral("a.dmx"), QStringLiteral("b.dmx")}), -1);
    EXPECT_EQ(guides, 1);
    const auto names = second->Commands();
    EXPECT_EQ(std::count(names.begin(), names.end(), "LoadFromFile"), 0);
}

// Every text of the window that the language file holds, in the stored language.
TEST_F(StartupTest, StoredLanguageTextsTheWholeWindowAtStart)
{
    const fs::path texts = KitApplication::ProgramDirectory().toStdString() + "/language.ini";
    ASSERT_TRUE(fs::exists(texts));
    // The program folder is the temporary one, so the shipped texts have to lie there.
    fs::copy_file(texts, folder.path / "language.ini");
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    // English comes last, which also leaves the language texts, shared by the whole process, in
    // English for the tests that follow.
    for (const char* language : {"chinese", "english"}) {
        SCOPED_TRACE(language);
        folder.Write(AppSettings::kFileName, std::string("[showguide]\nshow=0\n[currentLanguage]\nlanguage=") + language + "\n");
        UIDataServer server;
        auto app = MakeApp(server, engine);
        ASSERT_EQ(app->InitInstance({}), -1);
        CMainFrame* frame = app->MainFrame();
        // The expected texts come from the same source the window uses, which shows that each
        // place asks for the right key. The literal texts further down prove that the language
        // itself was loaded.
        const LanguageTexts& lang = LanguageTexts::Instance();
        KitCommandRegistry* c = frame->Commands();
        EXPECT_EQ(frame->RibbonBar()->TabCaption(CMainFrame::TabEditor), lang.GetText("ID_RIBBONBAR_EDIT"));
        EXPECT_EQ(frame->RibbonBar()->TabCaption(CMainFrame::TabCalendar), lang.GetText("ID_RIBBONBAR_CALENDAR"));
        EXPECT_EQ(c->Caption(CMainFrame::ID_ADD_FIXTURE), lang.GetText("ID_ADD_FIXTURE"));
        EXPECT_EQ(c->Tooltip(CMainFrame::ID_ADD_FIXTURE), lang.GetText("ID_ADD_FIXTURE_TIPS"));
        EXPECT_EQ(c->Caption(CMainFrame::ID_FILE_NEW), lang.GetText("ID_NEWDMXFILE"));
        EXPECT_EQ(c->Caption(CMainFrame::ID_APP_EXIT), lang.GetText("ID_APP_EXIT"));
        EXPECT_EQ(c->Caption(CMainFrame::ID_CALENDAR_MONTH), lang.GetText("ID_CALENDAR_MONTH"));
        EXPECT_EQ(frame->LanguagePopup()->text(), lang.GetText("ID_LANGUAGE"));
        EXPECT_EQ(frame->FindPane(CMainFrame::PaneTimelines)->Title(), lang.GetText("ID_TIMELINE"));
        EXPECT_EQ(frame->FindPane(CMainFrame::PaneDatePicker)->Title(), lang.GetText("ID_DATAPICKER"));
        // Shown as the program shows it, every editor pane has its window, in its language.
        frame->setWindowState(Qt::WindowNoState);
        frame->resize(1600, 900);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        for (int pane : {CMainFrame::PaneAreas, CMainFrame::PaneScenes, CMainFrame::PaneGroups,
                         CMainFrame::PaneEffects, CMainFrame::PaneTimelines})
            EXPECT_NE(frame->FindPane(pane)->Window(), nullptr) << pane;
        EXPECT_EQ(frame->FindPane(CMainFrame::PaneGroups)->Window(), frame->GroupsPane());
        // Fixed texts for each language. Without them the comparisons above would also pass if
        // both sides fell back to the same wrong text.
        if (std::string(language) == "chinese") {
            EXPECT_EQ(frame->RibbonBar()->TabCaption(CMainFrame::TabEditor), QStringLiteral("编辑"));
            EXPECT_EQ(frame->FindPane(CMainFrame::PaneAreas)->Title(), QStringLiteral("区域"));
            auto* effects = frame->EffectsPane();
            ASSERT_NE(effects, nullptr);
            EXPECT_EQ(effects->EffectsList()->item(0)->text(), lang.GetText("ID_EFFECT_STATIC"));
            EXPECT_TRUE(KeepTestPicture(frame->grab(), "mainframe-chinese.png"));
        }
        else {
            EXPECT_EQ(c->Caption(CMainFrame::ID_FILE_NEW), QStringLiteral("New"));
            EXPECT_EQ(c->Tooltip(CMainFrame::ID_ADD_FIXTURE), QStringLiteral("Patch fixtures from the library to DMX universes"));
        }
        app->ExitInstance(0);
    }
}

// A first start (no language stored) keeps the texts the windows are built with: the
// application menu with its shortcut hints, the pane titles of the program's own.
TEST_F(StartupTest, FirstStartKeepsTheBuiltInTexts)
{
    fs::copy_file(KitApplication::ProgramDirectory().toStdString() + "/language.ini", folder.path / "language.ini");
    // Only the guide's setting is stored, with 1 to keep it away, and no language: this is what
    // makes it a first start for the texts.
    folder.Write(AppSettings::kFileName, "[showguide]\nshow=1\n");
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    auto app = MakeApp(facade, engine);
    ASSERT_EQ(app->InitInstance({}), -1);
    CMainFrame* frame = app->MainFrame();
    KitCommandRegistry* c = frame->Commands();
    // Qt takes the part after the tab as the shortcut hint and draws it at the right edge of the
    // menu.
    EXPECT_EQ(c->Action(CMainFrame::ID_FILE_NEW)->text(), QStringLiteral("New\tCtrl+N"));
    EXPECT_EQ(frame->FindPane(CMainFrame::PaneTimelines)->Title(), QStringLiteral("Timelines"));
    EXPECT_EQ(frame->FindPane(CMainFrame::PaneDatePicker)->Title(), QStringLiteral("Datepicker"));
    // The dialogs made later speak English.
    EXPECT_EQ(LanguageTexts::Instance().GetLanguage(), "english");

    frame->setWindowState(Qt::WindowNoState);
    frame->resize(1400, 860);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    KitApplicationMenu* menu = frame->SystemPopup();
    // Sent by hand, so the menu does the work it does before opening without a popup really being
    // shown.
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* item : menu->actions())
        items << item->text();
    EXPECT_TRUE(items.contains(QStringLiteral("New\tCtrl+N"))) << items.join(QLatin1Char('|')).toStdString();
    // The menu was never shown, so it is given its proper size before the picture is taken.
    menu->adjustSize();
    EXPECT_TRUE(KeepTestPicture(menu->grab(), "first-start-menu.png"));
    EXPECT_TRUE(KeepTestPicture(frame->grab(), "first-start-mainframe.png"));
    app->ExitInstance(0);
}

TEST_F(StartupTest, LanguageSwitchIsStoredAndSurvivesARestart)
{
    fs::copy_file(KitApplication::ProgramDirectory().toStdString() + "/language.ini", folder.path / "language.ini");
    folder.Write(AppSettings::kFileName, "[showguide]\nshow=0\n");
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    {
        // The scope ends the first program before the second one starts; both use the same lock
        // folder.
        UIDataServer server;
        auto app = MakeApp(server, engine);
        ASSERT_EQ(app->InitInstance({}), -1);
        // No language is stored yet, so this is the text the ribbon is built with.
        EXPECT_EQ(app->MainFrame()->RibbonBar()->TabCaption(0), QStringLiteral("Editor"));
        ASSERT_TRUE(app->MainFrame()->Commands()->Execute(CMainFrame::ID_LANGUAGE_CHINESE));
        EXPECT_EQ(app->MainFrame()->RibbonBar()->TabCaption(0), QStringLiteral("编辑"));
        app->ExitInstance(0);
    }
    AppSettings written;
    // The switch must be on disk by now, because the second start knows nothing but this file.
    ASSERT_TRUE(written.Load(SettingsFile()));
    EXPECT_EQ(written.Language(), "chinese");
    UIDataServer server;
    auto again = MakeApp(server, engine);
    ASSERT_EQ(again->InitInstance({}), -1);
    EXPECT_EQ(again->MainFrame()->RibbonBar()->TabCaption(0), QStringLiteral("编辑"));
    again->MainFrame()->StatusBar()->ShowIdleText();  // the next idle moment
    EXPECT_EQ(again->MainFrame()->StatusBar()->MessageText(), QStringLiteral("就绪"));
    // The texts are shared by the whole process. Without the switch back, Chinese would stay in
    // force for whatever runs next.
    ASSERT_TRUE(again->MainFrame()->Commands()->Execute(CMainFrame::ID_LANGUAGE_ENGLISH));
    again->ExitInstance(0);
}

TEST_F(StartupTest, ApplicationMenuListsTheRecentProjects)
{
    folder.Write(AppSettings::kFileName, "[showguide]\nshow=0\n");
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    auto app = MakeApp(facade, engine);
    ASSERT_EQ(app->InitInstance({}), -1);
    // The list of the last MakeApp call, so these are the very commands the program under test
    // uses.
    ProjectCommands& commands = *commandsKept.back();
    std::vector<QString> opened;
    for (const char* name : {"a.dmx", "b.dmx", "c.dmx", "d.dmx", "e.dmx"}) {
        opened.push_back(QString::fromStdString(folder.Write(name, "{}").string()));
        ASSERT_TRUE(commands.LoadProject(opened.back(), false));
    }
    KitApplicationMenu* menu = app->MainFrame()->SystemPopup();
    emit menu->aboutToShow();
    // Newest first, four at most, each its own command.
    const QStringList listed = menu->RecentFiles();
    ASSERT_EQ(listed.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // The newest project was opened last: entry 0 is opened[4], e.dmx, and entry 3 is
        // opened[1], b.dmx. The oldest, a.dmx, has dropped out.
        EXPECT_EQ(listed[i], opened[4 - i]);
        bool found = false;
        // Each entry must be found under its own command id, counted up from ID_FILE_MRU_FIRST: 0
        // for the newest, 3 for the oldest shown.
        for (QAction* item : menu->actions())
            if (KitIds::Of(item) == CMainFrame::ID_FILE_MRU_FIRST + i) {
                found = true;
                EXPECT_TRUE(item->isEnabled());
                // Only the end is compared, so the entry may carry something in front of the path.
                EXPECT_TRUE(item->text().endsWith(opened[4 - i]));
            }
        EXPECT_TRUE(found) << i;
    }
}

// Loading a project empties the scenes list before the areas are listed anew.
TEST_F(StartupTest, LoadingAProjectResetsTheListsThatFollowTheCurrentArea)
{
    folder.Write(AppSettings::kFileName, "[showguide]\nshow=0\n");
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    auto app = MakeApp(facade, engine);
    ASSERT_EQ(app->InitInstance({}), -1);
    app->MainFrame()->show();
    CScenesPane* scenes = app->MainFrame()->ScenesPane();
    ASSERT_NE(scenes, nullptr);
    int area = 5;
    facade.SetCurrentArea(area);
    // The area travels as the address of the local variable, so it must stay alive until the
    // observers have been told.
    facade.NotifyObservers(nullptr, PanelEvent::CurrentAreaChanged, reinterpret_cast<intptr_t>(&area));
    // Both panes must really follow area 5 first, or the -1 after the load would prove nothing.
    ASSERT_EQ(scenes->AreaId(), 5);
    auto* groups = qobject_cast<CGroupsPane*>(app->MainFrame()->GroupsPane());
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->AreaId(), 5);

    // From here on only requests made by the load are recorded, so a ForEachArea from the start
    // cannot be mistaken for a new one.
    engine->ClearRequests();
    ASSERT_TRUE(commandsKept.back()->LoadProject(QString::fromStdString(folder.Write("show.dmx", "{}").string()), false));
    EXPECT_EQ(scenes->AreaId(), -1);
    EXPECT_EQ(groups->AreaId(), -1);
    // The panes let go of the old area before the load and list the loaded areas after it.
    const auto names = engine->Commands();
    const auto load = std::find(names.begin(), names.end(), "LoadFromFile");
    ASSERT_NE(load, names.end());
    // The search begins at the load itself, so an area listing sent before it would not count.
    EXPECT_NE(std::find(load, names.end(), "ForEachArea"), names.end());
}

TEST_F(StartupTest, SecondInstanceEndsBeforeTouchingTheEngine)
{
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    // Kept alive to the end of the test, since it must still hold the lock when the second program
    // starts in the same folder.
    auto first = MakeApp(facade, engine);
    ASSERT_EQ(first->InitInstance({}), -1);

    UIDataServer other;
    auto secondEngine = std::make_shared<RecordingEngine>();
    auto second = MakeApp(other, secondEngine);
    // The first start has already shown its dialog, so the count begins again at 0 for the second.
    dialogsShown = 0;
    EXPECT_EQ(second->InitInstance({}), 0);
    // The recording engine keeps this value until it is created; a start that gets further leaves
    // "usb" here.
    EXPECT_EQ(secondEngine->createdMode, "(none)");
    EXPECT_TRUE(secondEngine->Requests().empty());
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(second->MainFrame(), nullptr);
}

TEST_F(StartupTest, KeysDumpRevealDebugAndKeepNewAndOpenOutOfDialogs)
{
    answer = [](CConnectDlg& dialog) { return ClickOk(dialog.DemoButton(), dialog); };
    auto app = MakeApp(facade, engine);
    ASSERT_EQ(app->InitInstance({}), -1);
    int consoles = 0;
    // Replaced before any key is sent, so that no real console opens and the calls can be counted.
    app->openConsole = [&consoles] { ++consoles; };
    engine->ClearRequests();

    KitRibbonBar* ribbon = app->MainFrame()->RibbonBar();
    // The tab is looked up by its id, because its position is not fixed here; a negative index
    // would mean there is no such tab.
    const int debugTab = ribbon->TabIndexById(CMainFrame::kDebugTabId);
    ASSERT_GE(debugTab, 0);
    EXPECT_FALSE(ribbon->IsTabVisible(debugTab));
    for (const char c : std::string("plaxomer")) {
        KitApplication::KeyPress press;
        press.text = QString(QLatin1Char(c));
        // Each letter is only watched, not taken: false lets it go on to the window that has the
        // focus.
        EXPECT_FALSE(app->PreTranslateMessage(press));
    }
    EXPECT_TRUE(ribbon->IsTabVisible(debugTab));
    EXPECT_EQ(consoles, 1);
    KitApplication::KeyPress d;
    d.text = QStringLiteral("d");
    app->PreTranslateMessage(d);
    // The list holds nothing but the dump, so the letters typed before, none of them a "d", sent
    // no command.
    EXPECT_EQ(engine->Commands(), std::vector<std::string>{"DumpState"});

    // Under a modal dialog Ctrl+O and Ctrl+N go to the dialog; outside they are taken.
    KitFileDialog::Scope noFiles([](const KitFileDialog::Request&) { return QString(); });
    for (const int key : {int(Qt::Key_O), int(Qt::Key_N)}) {
        KitApplication::KeyPress press;
        press.key = key;
        press.modifiers = Qt::ControlModifier;
        press.modalOpen = true;
        EXPECT_FALSE(app->PreTranslateMessage(press));
    }
    KitApplication::KeyPress open;
    open.key = Qt::Key_O;
    open.modifiers = Qt::ControlModifier;
    EXPECT_TRUE(app->PreTranslateMessage(open));
}

TEST(ConnectDialogTest, ListsDevicesShowsLogoAndHandsTheChoiceOver)
{
    TempFolder folder;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    fs::create_directories(folder.path / "ScanLibrary/oem");
    // The logo is saved under the path the dialog itself looks for, inside the folder given to it.
    ASSERT_TRUE(logo.save(QString::fromStdString((folder.path / CConnectDlg::kLogoPath).string())));

    auto engine = std::make_shared<RecordingEngine>();
    engine->Answer("SetCurrentDevice", [](EventData*) { return zu::kOk; });
    UIDataServer facade;
    facade.SetEngineLink(engine);
    ASSERT_EQ(facade.Init(), zu::kOk);
    // Set before the dialog is made, because it fills its lists from the facade; no scan is
    // started in this test.
    facade.networkDevices = {"127.0.0.1", "127.0.0.2"};
    CConnectDlg dialog(facade, QString::fromStdString(folder.path.string()));
    ASSERT_NE(dialog.Logo(), nullptr);
    EXPECT_FALSE(dialog.Logo()->pixmap().isNull());
    EXPECT_FALSE(dialog.UsbButton()->isEnabled());
    EXPECT_TRUE(dialog.NetworkButton()->isEnabled());
    ASSERT_EQ(dialog.NetworkList()->count(), 2);
    dialog.NetworkList()->setCurrentIndex(1);
    dialog.NetworkButton()->click();
    EXPECT_TRUE(dialog.NetworkButton()->isChecked());
    // The tiles exclude each other: choosing one clears the other.
    EXPECT_FALSE(dialog.DemoButton()->isChecked());
    dialog.accept();
    EXPECT_EQ(facade.connectType, kConnectNetwork);
    const auto requests = engine->Requests();
    ASSERT_GE(requests.size(), 2u);
    // The order counts: the engine must know the device before a command for that device follows.
    EXPECT_EQ(requests[0].command, "SetCurrentDevice");
    EXPECT_EQ(requests[0].json, "{\"type\":\"network\",\"path\":\"127.0.0.2\"}");
    EXPECT_EQ(requests[1].command, "DmxQControllerDisableDecode");

    // A stored kind whose devices are gone stays chosen: highlighted, but greyed.
    UIDataServer bareFacade;
    bareFacade.SetEngineLink(engine);
    ASSERT_EQ(bareFacade.Init(), zu::kOk);
    CConnectDlg stored(bareFacade, QString::fromStdString(folder.path.string()));
    stored.SetConnectType(kConnectNetwork);
    stored.resize(900, 420);
    // The tiles are grabbed as pictures, because the highlight of a greyed tile can be seen only
    // in its pixels.
    const QImage tile = stored.NetworkButton()->grab().toImage();
    const QImage unchosen = stored.UsbButton()->grab().toImage();
    EXPECT_FALSE(stored.NetworkButton()->isEnabled());
    EXPECT_TRUE(stored.NetworkButton()->isChecked());
    // Six pixels from the left edge at half height, away from the middle of the tile, to meet its
    // fill colour.
    const QColor chosenFill = tile.pixelColor(6, tile.height() / 2);
    const QColor plainFill = unchosen.pixelColor(6, unchosen.height() / 2);
    // Lightness runs from 0 to 255, so the chosen tile must be more than 40 steps darker than the
    // plain one. The next check asks for a blue tone, which a merely darker grey would not have.
    EXPECT_LT(chosenFill.lightness(), plainFill.lightness() - 40) << chosenFill.name().toStdString();
    EXPECT_GT(chosenFill.blue(), chosenFill.red() + 20) << chosenFill.name().toStdString();

    // Without a logo file there is no logo.
    TempFolder bare;
    CConnectDlg plain(facade, QString::fromStdString(bare.path.string()));
    EXPECT_EQ(plain.Logo(), nullptr);
}

// The list fills in while OK is held down: the press began on an empty list, so the
// release hands nothing over and the dialog asks the user to look at the list; the next OK
// hands over the controller it shows.
TEST(ConnectDialogTest, ListFillingUnderAPressedOkIsLookedAtFirst)
{
    auto engine = std::make_shared<RecordingEngine>();
    engine->Answer("SetCurrentDevice", [](EventData*) { return zu::kOk; });
    UIDataServer facade;
    facade.SetEngineLink(engine);
    ASSERT_EQ(facade.Init(), zu::kOk);
    TempFolder folder;
    CConnectDlg dialog(facade, QString::fromStdString(folder.path.string()));
    dialog.SetConnectType(kConnectNetwork);
    std::promise<void> release;
    // A shared future can be copied, which the scan function needs if it is stored as a
    // std::function; a plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    dialog.StartScan(
        [released] {
            // Holds the scan until the test has pressed the button, so the list is certain to be
            // empty at the press.
            released.wait();
            return CConnectDlg::Devices{{}, {"127.0.0.7", "127.0.0.8"}};
        },
        false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.NetworkList()->placeholderText(), QStringLiteral("Searching..."));

    // Press and release are sent apart, so the scan can finish between them while the button is
    // down.
    QTest::mousePress(dialog.OkButton(), Qt::LeftButton);
    release.set_value();
    // Waiting runs the event loop, and through it the scan's answer reaches the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ScanDone(); }, 10000));
    QTest::mouseRelease(dialog.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.Note()->text(), QString::fromUtf8(LanguageTexts::BuiltInText("ID_CONNECT_LIST_CHANGED")));
    EXPECT_TRUE(dialog.Note()->isVisible());
    // No request at all has gone out, so no controller was chosen behind the user's back.
    EXPECT_TRUE(engine->Requests().empty());
    EXPECT_TRUE(KeepTestPicture(dialog.grab(), "connect-list-filled-under-ok.png"));

    // The list settles on its first entry, and exactly this address must appear in the request
    // after the second click.
    ASSERT_EQ(dialog.NetworkList()->currentText(), QStringLiteral("127.0.0.7"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    const auto requests = engine->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].command, "SetCurrentDevice");
    EXPECT_EQ(requests[0].json, R"({"type":"network","path":"127.0.0.7"})");
}

}  // namespace

// The connection dialog is there before the device scan answers; the lists fill in then, and
// a USB controller found becomes the offered kind unless the user chose one.
TEST_F(StartupTest, ConnectDialogShowsBeforeTheScanAnswers)
{
    // Without a click the found controller moves the offer from Demo to USB. With a click on Demo
    // the user's choice stands, although the same controller is found.
    for (bool clickDemo : {false, true}) {
        SCOPED_TRACE(clickDemo);
        usbDevices = {"/dev/hidraw3"};
        networkDevices = {"127.0.0.5"};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Takes a copy of the future, since the hook runs on the scan's thread.
        holdScan = [released] { released.wait(); };
        bool emptyAtFirst = false;
        int kindAtFirst = -1;
        shownBeforeScan = [&](CConnectDlg& dialog) {
            emptyAtFirst = !dialog.ScanDone() && dialog.UsbList()->count() == 0 && dialog.NetworkList()->count() == 0 &&
                           !dialog.UsbButton()->isEnabled();
            kindAtFirst = dialog.ConnectType();
            if (clickDemo)
                dialog.DemoButton()->click();
            // Released only after the first look, so the state noted above is certain to be the
            // one before the answer. The wait that follows in MakeApp's hook would otherwise never
            // end.
            release.set_value();
        };
        answer = [](CConnectDlg& dialog) { return int(QDialog::Rejected); };
        UIDataServer facade2;
        auto app = MakeApp(facade2, engine);
        EXPECT_EQ(app->InitInstance({}), 1);
        EXPECT_TRUE(emptyAtFirst);
        // At first no device is known, so Demo is offered in both passes.
        EXPECT_EQ(kindAtFirst, kConnectDemo);
        EXPECT_EQ(shownKind, clickDemo ? kConnectDemo : kConnectUsb);
        EXPECT_EQ(usbListed, 1);
        // The found addresses reach the facade even though the dialog is cancelled.
        EXPECT_EQ(facade2.networkDevices, networkDevices);
        app->ExitInstance(1);
    }
}

// After OK the main window comes without waiting for the device scan: the dialog hands over
// what it shows. OK with the network kind while its list is still filling is not taken: the
// dialog says so, and once the list shows the controllers the one the user sees is handed
// over, never one the user did not see. Answers that come later still reach the facade.
TEST_F(StartupTest, OkHandsOverWhatTheDialogShowsWithoutWaitingForTheScan)
{
    struct Case {
        const char* stored;  // the stored kind; "" clicks Demo
        int kind;
    };
    // Demo and USB are accepted at once while the scan is still held; the network kind needs a
    // second OK. Demo runs first, when no settings file exists yet.
    for (const Case& c : {Case{"", kConnectDemo}, Case{"2", kConnectUsb}, Case{"3", kConnectNetwork}}) {
        SCOPED_TRACE(c.kind);
        if (*c.stored != 0)
            folder.Write(AppSettings::kFileName, std::string("[connectType]\n1=") + c.stored + "\n");
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        holdScan = [released] { released.wait(); };
        // Keeps MakeApp's hook from waiting for the scan, which is still held and would block the
        // dialog for good.
        dialogWaits = false;
        bool releasedInDialog = false;
        auto isReleased = std::make_shared<bool>(false);
        // Setting a promise twice throws, and the scan can be released from the dialog, from the
        // end of the pass or from the guard below. The shared flag lets only the first call
        // through.
        const auto letScanAnswer = [release, isReleased] {
            if (!std::exchange(*isReleased, true))
                release->set_value();
        };
        answer = [&](CConnectDlg& dialog) {
            if (*c.stored == 0)
                dialog.DemoButton()->click();
            dialog.accept();
            if (c.kind == kConnectNetwork) {
                // Nothing listed yet: not taken, and the dialog says why.
                EXPECT_NE(dialog.result(), int(QDialog::Accepted));
                EXPECT_FALSE(dialog.Note()->isHidden());
                EXPECT_EQ(dialog.Note()->text(), QString::fromUtf8(LanguageTexts::BuiltInText("ID_CONNECT_STILL_FILLING")));
                EXPECT_EQ(dialog.NetworkList()->placeholderText(), QStringLiteral("Searching..."));
                releasedInDialog = true;
                letScanAnswer();
                EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.ScanDone(); }, 10000));
                // The user sees the list and picks its second controller.
                EXPECT_EQ(dialog.NetworkList()->count(), 2);
                dialog.NetworkList()->setCurrentIndex(1);
                // This second OK is taken, because the list is filled and the user has picked an
                // entry. It also hides the note again.
                dialog.accept();
                EXPECT_TRUE(dialog.Note()->isHidden());
            }
            return dialog.result();
        };
        // Each pass has its own engine, so the requests counted below belong to this start only.
        auto own = std::make_shared<RecordingEngine>();
        own->Answer("ScanConnectedDevice", [this](EventData* request) {
            holdScan();
            RecordingEngine::Reply(request, R"({"usb":["/dev/hidraw3"],"network":["127.0.0.5","127.0.0.6"]})");
            return zu::kOk;
        });
        own->Answer("SetCurrentDevice", [](EventData*) { return zu::kOk; });
        UIDataServer started;
        auto app = MakeApp(started, own);
        // A guard for early returns: the deleter of a shared_ptr runs at the end of the scope even
        // for a null pointer. Declared after app, it goes first, so a failed ASSERT releases the
        // scan before the program is destroyed.
        const std::shared_ptr<void> answerAtLast(nullptr, [letScanAnswer](void*) { letScanAnswer(); });
        ASSERT_EQ(app->InitInstance({}), -1);
        EXPECT_EQ(started.connectType, c.kind);
        EXPECT_EQ(releasedInDialog, c.kind == kConnectNetwork);
        const auto requests = own->Requests();
        const auto chosen = std::find_if(requests.begin(), requests.end(),
                                         [](const auto& r) { return r.command == "SetCurrentDevice"; });
        if (c.kind == kConnectNetwork) {
            ASSERT_NE(chosen, requests.end());
            // The address is that of the second entry, the one picked in the dialog, and the count
            // below shows that no other device was set before or after it.
            EXPECT_EQ(chosen->json, R"({"type":"network","path":"127.0.0.6"})");
            EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.command == "SetCurrentDevice"; }),
                      1);
        } else {
            // USB was accepted with an empty list, so there was no device to name and none is set
            // on the engine.
            EXPECT_EQ(chosen, requests.end());
            EXPECT_TRUE(started.networkDevices.empty());  // the main window came first
        }
        // For Demo and USB the scan is released only here, after the main window; for the network
        // kind it already was, and the call does nothing.
        letScanAnswer();
        // The answers that come after the main window reach the facade all the same.
        EXPECT_TRUE(QTest::qWaitFor([&] { return started.networkDevices.size() == 2; }, 5000));
        EXPECT_EQ(started.usbDevices, std::vector<std::string>{"/dev/hidraw3"});
        // The program ends here, so the next pass can start in the same folder.
        app.reset();
    }
}
