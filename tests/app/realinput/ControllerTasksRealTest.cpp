// The device tasks and the device pane of the whole program against the simulated
// controller on the network, through the X server's mouse and keyboard: a stop while the
// controller has not yet confirmed a file, a firmware update of a megabyte, an upload
// into a folder that is not there, and a controller switched on after the program started.
// In every case the window takes the user's input and repaints while the controller is
// waited for. Pictures: realinput-controller-*.png in the test output folder.

#include "ProgramGestures.h"
#include "RealInput.h"

#include "../../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "ProgramFolder.h"
#include "TaskLines.h"

#include <client/ConnectType.h>
#include <client/JsonRequest.h>
#include <client/LanguageTexts.h>
#include <client/TaskProgressMessage.h>
#include <client/UIDataServer.h>
#include <devices/CDownloadSceneDialog.h>
#include <devices/CUpdateFirmwareDialog.h>
#include <devices/CUploadProjectDialog.h>
#include <devices/TaskProgressList.h>
#include <kit/KitBrowseEdit.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitStatusBar.h>
#include <shell/CConnectDlg.h>
#include <shell/CMainFrame.h>
#include <shell/DeviceLook.h>

#include "core/effects/EffectStaticForRGB.h"
#include "core/manager/DmxMng.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include <ResultCodes.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Switches a simulated controller on again at the ports it had. Another program's socket on
// the machine may hold one of them for a while after the controller let it go: each is tried
// again until it is free.
bool SwitchOn(SimController& sim, int udpPort, int tcpPort, const std::string& address = "127.0.0.1")
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool udpOn = false;
    bool tcpOn = false;
    for (;;) {
        udpOn = udpOn || sim.StartUdp(udpPort, address) == udpPort;
        tcpOn = tcpOn || sim.StartTcp(tcpPort, address) == tcpPort;
        if ((udpOn && tcpOn) || std::chrono::steady_clock::now() >= until)
            return udpOn && tcpOn;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace fs = std::filesystem;
using realinput::Driver;

constexpr uint8_t kTransferEdge = 0x07;  // a transfer's start and end
constexpr uint8_t kEndEdge = 2;          // its first payload byte at the end
constexpr uint8_t kUploadRequest = 0x0A;
constexpr uint8_t kDisableDecode = 0x0B;

std::string English(const char* key)
{
    const char* text = LanguageTexts::BuiltInText(key);
    return text != nullptr ? text : "";
}

// Keeps the own text of every line a task window hears, and what the message boxes asked,
// also after the window has gone.
class HeardLines : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == WM_TASK_PROGRESS) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(OwnText(static_cast<TaskProgressEvent*>(event)->Message().text));
        }
        return QObject::eventFilter(watched, event);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

class RealControllerTasks : public testing::Test, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::Fill(folder, "english", false);
        // The controller on USB is not there: the program works with the one on the network.
        rig.UnplugUsb();
    }
    void TearDown() override
    {
        rig.sim.Release();
        KitMessageBox::SetResponder({});
        CloseProgram();
        QDir::setCurrent(outputFolder);
    }

    // The program chooses the network controller the connection dialog lists; with
    // `storedNetwork` the settings name the network as the kind chosen last.
    void Start(bool storedNetwork)
    {
        if (storedNetwork)
            folder.Write(AppSettings::kFileName,
                         "[showguide]\nshow=0\n[currentLanguage]\nlanguage=english\n[connectType]\n1=3\n");
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<EngineLink>(), [](CConnectDlg& dialog) {
            return dialog.NetworkButton()->isEnabled() ? dialog.NetworkButton() : nullptr;
        }));
        ASSERT_EQ(facade->connectType, kConnectNetwork);
        frame->move(0, 0);
        frame->show();
        KitMessageBox::SetResponder([this](const KitMessageBox::Request& request) {
            std::lock_guard<std::mutex> lock(askedMutex);
            asked.push_back(request.text.toStdString());
            askedWhileRunning.push_back(facade->deviceTask && facade->deviceTask->running);
            return int(KitMessageBox::AnswerYes);
        });
    }

    std::vector<std::string> Asked()
    {
        std::lock_guard<std::mutex> lock(askedMutex);
        return asked;
    }

    // A show of four lamps and one long scene in the area "Stage", saved and opened.
    void BuildShow()
    {
        ASSERT_EQ(facade->Send("DmxQControllerAddFixtureModel", R"({"id":900,"name":"RGB","metas":[1,3]})"), 0);
        std::vector<int> lamps;
        for (int i = 0; i < 4; ++i) {
            JsonRequest lamp;
            lamp.AddInt("universe_id", 1);
            lamp.AddInt("addr", 1 + 3 * i);
            lamp.AddInt("model_id", 900);
            lamp.AddInt("pos_x", 20 + 30 * i);
            lamp.AddInt("pos_y", 20);
            int id = -1;
            ASSERT_EQ(facade->Send("AddFixture", lamp, [&id](EventData* reply) { id = reply->GetInt("id"); }), 0);
            lamps.push_back(id);
        }
        JsonRequest stage;
        stage.AddInt("id", -1);
        stage.AddString("name", "Stage");
        stage.AddIntArray("fixture_ids", lamps);
        int areaId = -1;
        ASSERT_EQ(facade->Send("AddArea", stage, [&](EventData* reply) { areaId = reply->GetInt("id"); }), 0);
        JsonRequest look;
        look.AddInt("area_id", areaId);
        look.AddInt("id", -1);
        look.AddString("name", "Long look");
        int sceneId = -1;
        ASSERT_EQ(facade->Send("AddScene", look, [&](EventData* reply) { sceneId = reply->GetInt("id"); }), 0);
        {
            std::lock_guard<std::recursive_mutex> hold(facade->engine->EngineLock());
            zuvaro::dmx::Scene* scene = facade->GetScene(areaId, sceneId);
            ASSERT_NE(scene, nullptr);
            auto* colour = new zuvaro::dmx::EffectStaticForRGB(scene);
            colour->tick_s = 0;
            colour->tick_e = 1500;  // a minute: the universe's show image is some ten kilobytes
            colour->r = 200;
            colour->fixture_ids = lamps;
            int effectId = 0;
            ASSERT_EQ(scene->AddEffect(colour, &effectId), 0);
            for (int lamp : lamps) {
                zuvaro::dmx::Role* role = nullptr;
                ASSERT_EQ(facade->engine->GetOrAddRole(areaId, scene->id, lamp, role), 0);
                int slot = 0;
                ASSERT_EQ(scene->AddEffectToRole(lamp, 0, colour, &slot), 0);
            }
            scene->UpdateDuration();
        }
        const fs::path project = work.path / "show.dmx";
        JsonRequest save;
        save.AddString("path", project.string());
        ASSERT_EQ(facade->Send("SaveToFile", save), 0);
        ASSERT_TRUE(commands->LoadProject(QString::fromStdString(project.string()), false));
        facade->SetCurrentArea(areaId);
    }

    QString DevicePane() { return frame->StatusBar()->PaneText(CMainFrame::kDevicePaneId); }

    const QString outputFolder = QDir::currentPath();
    // The scans ask the simulated controller alone.
    EnvOverride discovery{"ZU_DISCOVERY_ADDRS", "127.0.0.1"};
    ControllerRig rig;
    TempFolder folder;
    TempFolder work;
    std::mutex askedMutex;
    std::vector<std::string> asked;
    std::vector<bool> askedWhileRunning;
};

// The controller holds back its confirmation of universe 1's show image. Escape, confirmed,
// asks the task to stop: the dialog stays, says that it waits for the controller to confirm
// the file, repaints and takes a click on a step box meanwhile, and goes once the controller
// has answered and the task has taken the stop. The controller holds the image whole and
// nothing of the later steps; the last line says what that means.
TEST_F(RealControllerTasks, StopWhileTheControllerConfirmsAFileKeepsTheWindowAnswering)
{
    Start(false);
    if (HasFatalFailure())
        return;
    BuildShow();
    if (HasFatalFailure())
        return;
    HeardLines heard;
    rig.sim.Hold(kTransferEdge, kEndEdge);
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        realinput::ClickRibbonButton(d, frame->RibbonBar(), CMainFrame::ID_DOWNLOAD_SCENE);
        auto* dialog = qobject_cast<CDownloadSceneDialog*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        d.Gui([&] { dialog->installEventFilter(&heard); });
        // Without the project file the first file sent is universe 1's show image.
        QCheckBox* project = d.Gui([&] { return dialog->StepBox(CDownloadSceneDialog::IDC_PROJECT_DATA); });
        d.Click(project, d.Gui([&] { return QPoint(8, project->height() / 2); }));  // on its box
        ASSERT_FALSE(d.Gui([&] { return dialog->StepBox(CDownloadSceneDialog::IDC_PROJECT_DATA)->isChecked(); }));
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(dialog, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE); }));
        ASSERT_TRUE(d.WaitUntil([&] { return rig.sim.Held() == 1; }, 30000)) << "the end of the image never came";

        TaskProgressList* list = d.Gui([&] { return dialog->ProgressList(); });
        const QImage before = d.Screen(list);
        d.Key(XK_Escape);
        const std::string waiting = English("ID_TASK_STOP_WAIT");
        ASSERT_TRUE(d.WaitUntil([&] {
            const auto texts = ListTexts(list);
            return !texts.empty() && texts.back() == waiting;
        })) << d.Gui([&] { return ListTexts(list); }).size();
        EXPECT_TRUE(d.Gui([&] { return dialog->isVisible(); }));
        EXPECT_EQ(rig.sim.Held(), 1);
        // Painted: the list on the screen shows the new line.
        d.Settle();
        EXPECT_NE(d.Screen(list), before);
        // Input is taken while the answer is awaited.
        QCheckBox* links = d.Gui([&] { return dialog->StepBox(CDownloadSceneDialog::IDC_SCENE_JUMP_INFO); });
        d.Click(links, d.Gui([&] { return QPoint(8, links->height() / 2); }));
        EXPECT_TRUE(d.WaitUntil([&] { return !links->isChecked(); }));
        EXPECT_EQ(rig.sim.Held(), 1) << "the window answered only once the controller had";
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-controller-stop-waits.png")));

        rig.sim.Release();
        EXPECT_TRUE(d.WaitForNoModal(30000));
    });
    EXPECT_EQ(Asked(), std::vector<std::string>{LanguageTexts::Instance().GetText("ID_DOWNSCEN_STOPMSG").toStdString()});
    EXPECT_FALSE(facade->deviceTask->running);
    EXPECT_EQ(facade->deviceTask->result, zu::kCancelled);
    const auto received = rig.sim.State().received;
    EXPECT_EQ(received.count(0x00), 1u);  // universe 1's image, confirmed
    EXPECT_EQ(received.count(0x01), 0u);  // nothing after the stop
    const auto lines = heard.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "failed, error code 13: " + English("ID_CONTROLLER_TWO_SHOWS"));
}

// A megabyte of firmware goes to the controller, in 8,192 blocks of which the controller
// takes one every ten milliseconds or more, while the dialog shows its progress; a click on
// Cancel meanwhile is answered at once (the update cannot be stopped) and the update runs
// on to its end.
TEST_F(RealControllerTasks, FirmwareUpdateShowsItsProgressAndTheWindowAnswers)
{
    Start(false);
    if (HasFatalFailure())
        return;
    const std::vector<uint8_t> firmware = RandomBytes(1024 * 1024, 11);
    const fs::path file = work.path / "firmware.bin";
    work.Write("firmware.bin", std::string(firmware.begin(), firmware.end()));
    std::vector<int> bars;
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        QAction* action = d.Gui([&] { return frame->Commands()->Action(CMainFrame::ID_UPDATE_FIRMWARE); });
        realinput::ClickApplicationMenuEntry(d, d.Gui([&] { return frame->RibbonBar(); }), action);
        auto* dialog = qobject_cast<CUpdateFirmwareDialog*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        d.Click(d.Gui([&] { return dialog->FirmwarePath()->Edit(); }));
        d.Type(QString::fromStdString(file.string()));
        d.Click(d.Gui([&] { return dialog->UpdateButton(); }));
        QProgressBar* bar = d.Gui([&] { return dialog->ProgressBar(); });
        ASSERT_TRUE(d.WaitUntil([&] { return bar->value() > 0; }, 60000));
        bars.push_back(d.Gui([&] { return bar->value(); }));
        const QImage early = d.Screen(bar);
        d.Click(d.Gui([&] { return dialog->CancelButton(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return !Asked().empty(); }));
        EXPECT_TRUE(d.Gui([&] { return dialog->isVisible(); }));
        const int first = bars.back();
        ASSERT_TRUE(d.WaitUntil([&] { return bar->value() >= first + 10 || !facade->deviceTask->running; }, 60000));
        bars.push_back(d.Gui([&] { return bar->value(); }));
        EXPECT_NE(d.Screen(bar), early);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-controller-firmware.png")));
        ASSERT_TRUE(d.WaitUntil([&] { return Asked().size() == 2; }, 240000));
        EXPECT_EQ(d.Gui([&] { return ListTexts(dialog->ProgressList()).back(); }), "Firmware update has finished");
        EXPECT_EQ(d.Gui([&] { return bar->value(); }), 100);
        d.Click(d.Gui([&] { return dialog->CancelButton(); }));
        EXPECT_TRUE(d.WaitForNoModal());
    });
    const LanguageTexts& texts = LanguageTexts::Instance();
    EXPECT_EQ(Asked(), (std::vector<std::string>{texts.GetText("ID_FIRMWARE_BUSY").toStdString(),
                                                 texts.GetText("ID_FIRMWARE_SUCE").toStdString()}));
    ASSERT_FALSE(askedWhileRunning.empty());
    EXPECT_TRUE(askedWhileRunning.front()) << "Cancel was answered only after the update";
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_LT(bars[0], bars[1]);
    EXPECT_EQ(rig.sim.State().firmware, firmware);
    EXPECT_EQ(rig.sim.State().firmware_end, 1);
}

// The folder typed into the upload dialog is not there: the dialog says so by its name and
// nothing is asked of the controller.
TEST_F(RealControllerTasks, UploadIntoAMissingFolderNamesIt)
{
    Start(false);
    if (HasFatalFailure())
        return;
    const fs::path missing = work.path / "Documents";
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        realinput::ClickRibbonButton(d, frame->RibbonBar(), CMainFrame::ID_UPLOAD_SCENE);
        auto* dialog = qobject_cast<CUploadProjectDialog*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        QLineEdit* edit = d.Gui([&] { return dialog->SaveDirectory()->Edit(); });
        d.Click(edit);
        d.SelectAllAndType(QString::fromStdString(missing.string()));
        d.Click(d.Gui([&] { return dialog->UploadButton(); }));
        const std::string said = "failed, error code 1: the folder " + missing.string() +
                                 " does not exist: nothing was uploaded; choose another folder";
        EXPECT_TRUE(d.WaitUntil([&] {
            const auto texts = ListTexts(dialog->ProgressList());
            return !texts.empty() && texts.back() == said && !facade->deviceTask->running;
        })) << (ListTexts(dialog->ProgressList()).empty() ? "" : ListTexts(dialog->ProgressList()).back());
        EXPECT_TRUE(d.Gui([&] { return dialog->UploadButton()->isEnabled(); }));
        d.Key(XK_Escape);
        EXPECT_TRUE(d.WaitForNoModal());
    });
    // Upload requests at offsets from 0xF0000000 on are the link's echoes, not a file's.
    size_t file_requests = 0;
    for (const auto& f : rig.sim.Requests(kUploadRequest)) file_requests += f.size() >= 13 && f[11] < 0xF0 ? 1 : 0;
    EXPECT_EQ(file_requests, 0u);
    EXPECT_FALSE(fs::exists(missing));
}

// The controller is off while the program starts (the network was the kind chosen last):
// the device pane says so. Switched on, it is found and reached without a restart, and the
// pane says so.
TEST_F(RealControllerTasks, ControllerSwitchedOnLaterIsFound)
{
    rig.sim.Stop();
    Start(true);
    if (HasFatalFailure())
        return;
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        EXPECT_EQ(d.Gui([&] { return DevicePane(); }), QString::fromUtf8(CMainFrame::kDeviceDisconnectedText));
        rig.sim.ClearTranscript();
        ASSERT_TRUE(SwitchOn(rig.sim, rig.udp_port, rig.tcp_port));
        EXPECT_TRUE(d.WaitUntil([&] { return DevicePane() == QString::fromUtf8(CMainFrame::kDeviceConnectedText); },
                                60000))
            << d.Gui([&] { return DevicePane(); }).toStdString();
        EXPECT_EQ(d.Gui([&] { return frame->Commands()->IconId(CMainFrame::ID_TOOL_CONNECT); }),
                  int(CMainFrame::ID_TOOL_CONNECT));
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-controller-switched-on.png")));
    });
    // Reached: it was told to stop its own show, and takes the program's commands.
    EXPECT_FALSE(rig.sim.Requests(kDisableDecode).empty());
    EXPECT_EQ(facade->Send("DmxQControllerKeyPress", R"({"key":3})"), zu::kOk);
    EXPECT_EQ(rig.sim.State().keys, std::vector<uint16_t>{3});
}

// The search for the network controller and its watch, in the whole program.
class RealDeviceLook : public RealControllerTasks {
protected:
    DeviceLook* Look() const { return frame->Look(); }
    QString Connected() const { return QString::fromUtf8(CMainFrame::kDeviceConnectedText); }
    QString Disconnected() const { return QString::fromUtf8(CMainFrame::kDeviceDisconnectedText); }
};

// Quit while the controller is searched for (it is off): the window goes and the search
// with it; nothing is searched for afterwards.
TEST_F(RealDeviceLook, QuitDuringASearchEndsIt)
{
    rig.sim.Stop();
    Start(true);
    if (HasFatalFailure())
        return;
    KitMessageBox::SetResponder(realinput::AnswerNo());  // nothing to save
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        ASSERT_TRUE(d.WaitUntil([&] { return Look()->Searching() && Look()->Running(); }, 30000))
            << "no search came";
        QAction* quit = d.Gui([&] { return frame->Commands()->Action(CMainFrame::ID_APP_EXIT); });
        realinput::ClickApplicationMenuEntry(d, d.Gui([&] { return frame->RibbonBar(); }), quit);
        EXPECT_TRUE(d.WaitUntil([&] { return !frame->isVisible(); }));
        EXPECT_TRUE(d.WaitUntil([&] { return !Look()->Active() && !Look()->Running(); }))
            << "active " << d.Gui([&] { return Look()->Active(); });
    });
}

// Connected and idle, the chosen controller is switched off: within a few seconds the
// device pane says so, and once it is back, that it is there again.
TEST_F(RealDeviceLook, ChosenControllerSwitchedOffWhileIdleIsShownGone)
{
    Start(false);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(facade->chosenNetworkDevice, "127.0.0.1");
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        ASSERT_TRUE(d.WaitUntil([&] { return DevicePane() == Connected(); }));
        rig.sim.Stop();
        EXPECT_TRUE(d.WaitUntil([&] { return DevicePane() == Disconnected(); }, 15000))
            << d.Gui([&] { return DevicePane(); }).toStdString();
        EXPECT_EQ(d.Gui([&] { return frame->Commands()->IconId(CMainFrame::ID_TOOL_CONNECT); }),
                  CMainFrame::kDisconnectedIconId);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-controller-gone-idle.png")));
        ASSERT_TRUE(SwitchOn(rig.sim, rig.udp_port, rig.tcp_port));
        EXPECT_TRUE(d.WaitUntil([&] { return DevicePane() == Connected(); }, 60000))
            << d.Gui([&] { return DevicePane(); }).toStdString();
    });
    EXPECT_EQ(facade->chosenNetworkDevice, "127.0.0.1");
}

// Nothing was found at start-up, so the search takes the first controller that answers.
// While a search that has found one is under way, the user chooses another in the
// connection dialog, which is off just then: that one stays chosen, in the program and in
// the engine, and is reached once it is switched on.
TEST_F(RealDeviceLook, ControllerChosenDuringASearchStaysChosen)
{
    EnvOverride both("ZU_DISCOVERY_ADDRS", "127.0.0.1,127.0.0.2");
    rig.sim.Stop();
    Start(true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(facade->chosenNetworkDevice.empty());
    // The search finds the first controller and is held there until the user has chosen;
    // the searches after it are the program's own.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool entered = false;
    bool open = false;
    int searchesAfter = 0;
    frame->Look()->SetScan([&](const std::vector<std::string>& targets, const std::function<bool()>& stop) {
        std::unique_lock<std::mutex> lock(gateMutex);
        if (open) {
            ++searchesAfter;
            lock.unlock();
            return DeviceLook::Discover(targets, stop);
        }
        entered = true;
        while (!open && !stop())
            gateChanged.wait_for(lock, std::chrono::milliseconds(50));
        return std::string("127.0.0.1");
    });
    auto gate = [&](auto read) {
        std::lock_guard<std::mutex> lock(gateMutex);
        return read();
    };
    ASSERT_TRUE(SwitchOn(rig.sim, rig.udp_port, rig.tcp_port));
    SimController chosen;
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        ASSERT_TRUE(d.WaitUntil([&] { return gate([&] { return entered; }); }, 30000)) << "no search came";
        d.Gui([&] {
            QMetaObject::invokeMethod(frame, [&] {
                CConnectDlg dialog(*facade, QString::fromStdString(folder.path.string()), frame);
                dialog.SetDevices({{}, {"127.0.0.1", "127.0.0.2"}});
                dialog.SetConnectType(kConnectNetwork);
                dialog.exec();
            }, Qt::QueuedConnection);
        });
        auto* dialog = qobject_cast<CConnectDlg*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        QComboBox* list = d.Gui([&] { return dialog->NetworkList(); });
        d.Click(list);
        ASSERT_NE(d.WaitForPopup(), nullptr);
        d.Key(XK_Down);
        d.Key(XK_Return);
        ASSERT_TRUE(d.WaitUntil([&] { return list->currentText() == QStringLiteral("127.0.0.2"); }));
        d.Click(d.Gui([&] { return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }));
        ASSERT_TRUE(d.WaitForNoModal());
        gate([&] { return open = true; });
        gateChanged.notify_all();
        // The held search has ended once the next one has begun.
        ASSERT_TRUE(d.WaitUntil([&] { return gate([&] { return searchesAfter > 0; }); }, 30000));
        EXPECT_EQ(d.Gui([&] { return facade->chosenNetworkDevice; }), "127.0.0.2");
        EXPECT_EQ(d.Gui([&] { return DevicePane(); }), Disconnected());

        ASSERT_TRUE(SwitchOn(chosen, rig.udp_port, rig.tcp_port, "127.0.0.2"));
        EXPECT_TRUE(d.WaitUntil([&] { return DevicePane() == Connected(); }, 60000))
            << d.Gui([&] { return DevicePane(); }).toStdString();
        // The search uses what this test holds: it ends before the test does.
        d.Gui([&] {
            Look()->Stop();
            Look()->SetScan(&DeviceLook::Discover);
        });
        EXPECT_TRUE(d.WaitUntil([&] { return !Look()->Running(); }));
    });
    EXPECT_EQ(facade->chosenNetworkDevice, "127.0.0.2");
    // The engine speaks to the one chosen.
    EXPECT_EQ(facade->Send("DmxQControllerKeyPress", R"({"key":5})"), zu::kOk);
    EXPECT_EQ(chosen.State().keys, std::vector<uint16_t>{5});
    EXPECT_TRUE(rig.sim.State().keys.empty());
}

// Runs the shell command in the network namespace of the thread `tid`; the caller's thread
// stays where it is.
bool RunInNamespaceOf(pid_t tid, const std::string& command)
{
    bool ran = false;
    std::thread([&] {
        const int fd = open(("/proc/self/task/" + std::to_string(tid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (setns(fd, CLONE_NEWNET) == 0)
            ran = std::system(command.c_str()) == 0;
        close(fd);
    }).join();
    return ran;
}

// The program in a network namespace of its own, the controller in another, joined by a
// pair of virtual interfaces whose controller end is its cable. Pulled out, a download fails
// and the device pane says the controller is gone; put back, the pane says it is there
// again without a restart, nothing of the failed download has reached the controller, and
// the next download arrives whole.
TEST_F(RealControllerTasks, CablePulledDuringADownloadAndPutBack)
{
    if (std::system("/usr/sbin/ip -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "iproute2 is not installed";
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    if (unshare(CLONE_NEWNET) != 0) {
        close(home);
        GTEST_SKIP() << "no network namespace can be made here";
    }
    // The program's threads are made from this one from now on; it goes home at the end.
    struct GoHome {
        int fd;
        ~GoHome()
        {
            setns(fd, CLONE_NEWNET);
            close(fd);
        }
    } goHome{home};
    ASSERT_EQ(std::system("/usr/sbin/ip link set lo up"), 0);

    SimController sim;
    std::promise<pid_t> controllerThread;
    std::promise<bool> cabled;
    std::promise<std::pair<int, int>> ports;  // UDP, TCP
    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    std::thread controller([&] {
        if (unshare(CLONE_NEWNET) != 0 || std::system("/usr/sbin/ip link set lo up") != 0) {
            controllerThread.set_value(0);
            return;
        }
        controllerThread.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
        std::pair<int, int> bound{0, 0};
        if (cabled.get_future().get() &&
            std::system("/usr/sbin/ip addr add 10.88.0.2/24 dev zu88b && /usr/sbin/ip link set zu88b up") == 0)
            bound = {sim.StartUdpInOwnNamespace(0), sim.StartTcpInOwnNamespace(0)};
        ports.set_value(bound);
        finished.wait();
        sim.Stop();
    });
    struct Join {
        std::promise<void>& done;
        std::thread& thread;
        ~Join()
        {
            done.set_value();
            thread.join();
        }
    } join{done, controller};
    const pid_t other = controllerThread.get_future().get();
    if (other == 0)
        GTEST_SKIP() << "no network namespace can be made here";
    // The program knows the controller's hardware address for good, as across a switch whose
    // far cable is pulled: what it sends meanwhile is lost on the way, not held back until the
    // address is learnt again.
    const bool linked =
        std::system(("/usr/sbin/ip link add zu88a type veth peer name zu88b address 02:88:00:00:00:02 && "
                     "/usr/sbin/ip link set zu88b netns " + std::to_string(other) +
                     " && /usr/sbin/ip addr add 10.88.0.1/24 dev zu88a && /usr/sbin/ip link set zu88a up && "
                     "/usr/sbin/ip neigh replace 10.88.0.2 lladdr 02:88:00:00:00:02 dev zu88a nud permanent")
                        .c_str()) == 0;
    cabled.set_value(linked);
    ASSERT_TRUE(linked);
    const auto [udpPort, tcpPort] = ports.get_future().get();
    ASSERT_GT(udpPort, 0);
    ASSERT_GT(tcpPort, 0);
    EnvOverride udpEnv("ZU_UDP_PORT", udpPort);
    EnvOverride tcpEnv("ZU_TCP_PORT", tcpPort);
    EnvOverride scanned("ZU_DISCOVERY_ADDRS", "10.88.0.2");
    auto cable = [other](bool in) {
        return RunInNamespaceOf(other, std::string("/usr/sbin/ip link set zu88b ") + (in ? "up" : "down"));
    };

    Start(false);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(facade->chosenNetworkDevice, "10.88.0.2");
    BuildShow();
    if (HasFatalFailure())
        return;
    HeardLines heard;
    size_t startsAtTheFailure = 0;
    const QString connected = QString::fromUtf8(CMainFrame::kDeviceConnectedText);
    const QString disconnected = QString::fromUtf8(CMainFrame::kDeviceDisconnectedText);
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        ASSERT_TRUE(d.WaitUntil([&] { return DevicePane() == connected; }));
        realinput::ClickRibbonButton(d, frame->RibbonBar(), CMainFrame::ID_DOWNLOAD_SCENE);
        auto* dialog = qobject_cast<CDownloadSceneDialog*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        d.Gui([&] { dialog->installEventFilter(&heard); });
        QPushButton* download =
            d.Gui([&] { return KitIds::Find<QPushButton>(dialog, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE); });

        ASSERT_TRUE(cable(false));
        d.Click(download);
        auto ended = [&] {
            const auto texts = ListTexts(dialog->ProgressList());
            return !facade->deviceTask->running && !texts.empty() &&
                   (texts.back() == "Download has finished" || texts.back().rfind("failed", 0) == 0);
        };
        ASSERT_TRUE(d.WaitUntil(ended, 120000));
        const std::string failed = d.Gui([&] { return ListTexts(dialog->ProgressList()).back(); });
        EXPECT_EQ(failed.rfind("failed, error code ", 0), 0u) << failed;
        EXPECT_NE(failed.find(English("ID_CONTROLLER_TWO_SHOWS")), std::string::npos) << failed;
        EXPECT_TRUE(d.WaitUntil([&] { return DevicePane() == disconnected; }));
        startsAtTheFailure = sim.Requests(kTransferEdge).size();

        ASSERT_TRUE(cable(true));
        EXPECT_TRUE(d.WaitUntil([&] { return DevicePane() == connected; }, 60000))
            << d.Gui([&] { return DevicePane(); }).toStdString();
        EXPECT_EQ(sim.Requests(kTransferEdge).size(), startsAtTheFailure)
            << "a request of the failed download reached the controller";
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-controller-cable-back.png")));

        d.Click(download);
        ASSERT_TRUE(d.WaitUntil(ended, 120000));
        EXPECT_EQ(d.Gui([&] { return ListTexts(dialog->ProgressList()).back(); }), "Download has finished");
        d.Key(XK_Escape);
        EXPECT_TRUE(d.WaitForNoModal());
    });
    const auto received = sim.State().received;
    ASSERT_EQ(received.count(0x80), 1u);
    EXPECT_EQ(received.count(0x00), 1u);
    EXPECT_EQ(received.count(0x93), 1u);
    CloseProgram();  // before the program's namespace goes
}

}  // namespace
