#include "../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"
#include "TaskLines.h"

#include <kit/KitCommandRegistry.h>
#include <kit/KitDeviceWatcher.h>
#include <kit/KitStatusBar.h>
#include <shell/CMainFrame.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <ResultCodes.h>
#include <ZuOS.h>
#include <output/cloud/CloudCredential.h>
#include <output/cloud/DeviceCloudServer.h>
#include "JsonTypes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QStatusTipEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace {

// The main window over a recording engine whose controller is plugged in or not.
class DeviceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(std::filesystem::path(ZuOSAppDir()) / "language.ini"), 0);
        LanguageTexts::Instance().SetLanguage("english");
        engine->Answer("DmxQControllerLinked", [this](EventData* r) {
            RecordingEngine::Reply(r, "{\"linked\":" + std::to_string(plugged ? 1 : 0) + "}");
            return 0;
        });
        engine->Answer("DmxQControllerConnected", [this](EventData* r) {
            RecordingEngine::Reply(r, "{\"connected\":" + std::to_string(connected ? 1 : 0) + "}");
            return 0;
        });
        engine->Answer("DmxQControllerConnect", [this](EventData*) {
            connected = true;
            return 0;
        });
        engine->Answer("DmxQControllerDisconnect", [this](EventData*) {
            connected = false;
            return 0;
        });
        engine->Answer("DmxQControllerDisableDecode", [](EventData*) { return 0; });
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        frame = std::make_unique<CMainFrame>(facade);
        engine->ClearRequests();
    }

    QString DevicePane() const { return frame->StatusBar()->PaneText(CMainFrame::kDevicePaneId); }
    int ConnectIcon() const { return frame->Commands()->IconId(CMainFrame::ID_TOOL_CONNECT); }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    std::unique_ptr<CMainFrame> frame;
    bool plugged = true;
    bool connected = false;
};

}  // namespace

TEST_F(DeviceConnectionTest, UsbControllerPluggedInAndPulledOut)
{
    facade.connectType = kConnectUsb;
    EXPECT_TRUE(frame->OnDeviceChange());
    EXPECT_EQ(engine->Commands(), (std::vector<std::string>{"DmxQControllerLinked", "DmxQControllerConnected",
                                                            "DmxQControllerConnect", "DmxQControllerDisableDecode"}));
    EXPECT_EQ(engine->Requests()[2].json, "");  // sent without request data
    EXPECT_TRUE(facade.deviceConnected);
    EXPECT_EQ(DevicePane(), QString::fromUtf8(CMainFrame::kDeviceConnectedText));
    EXPECT_EQ(ConnectIcon(), int(CMainFrame::ID_TOOL_CONNECT));

    // Another device comes and goes while linked: the decode is stopped again, no new connect.
    engine->ClearRequests();
    frame->OnDeviceChange();
    EXPECT_EQ(engine->Commands(), (std::vector<std::string>{"DmxQControllerLinked", "DmxQControllerConnected",
                                                            "DmxQControllerDisableDecode"}));

    plugged = false;
    engine->ClearRequests();
    frame->OnDeviceChange();
    EXPECT_EQ(engine->Commands(), (std::vector<std::string>{"DmxQControllerLinked", "DmxQControllerConnected",
                                                            "DmxQControllerDisconnect"}));
    EXPECT_FALSE(facade.deviceConnected);
    EXPECT_EQ(DevicePane(), QString::fromUtf8(CMainFrame::kDeviceDisconnectedText));
    EXPECT_EQ(ConnectIcon(), CMainFrame::kDisconnectedIconId);
}

TEST_F(DeviceConnectionTest, NetworkAndDemoConnectionsIgnoreDeviceChanges)
{
    for (int type : {kConnectNetwork, kConnectDemo}) {
        facade.connectType = type;
        const QString before = DevicePane();
        plugged = false;
        EXPECT_TRUE(frame->OnDeviceChange());
        EXPECT_TRUE(engine->Commands().empty()) << type;
        EXPECT_EQ(DevicePane(), before);
    }
}

TEST_F(DeviceConnectionTest, WatcherReportsDevicesArrivingAndLeaving)
{
    QStringList present{"hidraw0"};
    KitDeviceWatcher watcher(nullptr, [&] { return present; });
    QSignalSpy changes(&watcher, &KitDeviceWatcher::DevicesChanged);
    watcher.Poll();
    EXPECT_EQ(changes.count(), 0);
    present.append("hidraw1");
    watcher.Poll();
    watcher.Poll();
    EXPECT_EQ(changes.count(), 1);
    present.removeFirst();
    watcher.Poll();
    EXPECT_EQ(changes.count(), 2);

    // The frame's watcher runs the device-change handling.
    facade.connectType = kConnectUsb;
    emit frame->DeviceWatcher()->DevicesChanged();
    EXPECT_TRUE(facade.deviceConnected);
}

// The main window over the engine library with the simulated controller on USB; its
// watcher looks at a folder standing for the hidraw class folder.
TEST(DeviceConnectionSim, StatusBarFollowsTheControllerPulledOutAndPluggedIn)
{
    UseShippedEnglishTexts();
    ControllerRig rig;
    TempFolder hidraw;
    std::filesystem::create_directory(hidraw.path / "hidraw0");
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    facade.connectType = kConnectUsb;
    CMainFrame frame(facade);
    frame.DeviceWatcher()->SetRoot(QString::fromStdString(hidraw.path.string()));
    frame.DeviceWatcher()->Start(20);
    auto pane = [&] { return frame.StatusBar()->PaneText(CMainFrame::kDevicePaneId); };
    auto shows = [&](const char* text) { return WaitFor([&] { return pane() == QString::fromUtf8(text); }, 5000); };

    rig.UnplugUsb();
    std::filesystem::remove(hidraw.path / "hidraw0");
    ASSERT_TRUE(shows(CMainFrame::kDeviceDisconnectedText)) << pane().toStdString();
    EXPECT_FALSE(facade.deviceConnected);
    EXPECT_EQ(frame.Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), CMainFrame::kDisconnectedIconId);
    frame.resize(900, 600);
    EXPECT_TRUE(KeepTestPicture(frame.StatusBar()->grab().toImage(), "statusbar-device-disconnected.png"));

    // Plugged in again (under another node): connected, and the controller is reached on
    // its new link, which stops its own playback.
    rig.sim.ClearTranscript();
    rig.PlugUsb();
    std::filesystem::create_directory(hidraw.path / "hidraw1");
    ASSERT_TRUE(shows(CMainFrame::kDeviceConnectedText)) << pane().toStdString();
    EXPECT_TRUE(facade.deviceConnected);
    EXPECT_EQ(frame.Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), int(CMainFrame::ID_TOOL_CONNECT));
    const auto decode = rig.sim.Requests(0x0B);
    ASSERT_EQ(decode.size(), 1u);
    EXPECT_EQ(decode[0].at(5), 1);  // playback off
}

// The main window over the engine library with the simulated controller chosen on the
// network: the device pane follows what the commands find, the program running throughout.
TEST(DeviceConnectionSim, StatusBarTellsWhetherTheNetworkControllerAnswers)
{
    UseShippedEnglishTexts();
    ControllerRig rig;
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    facade.connectType = kConnectNetwork;
    ASSERT_TRUE(facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1"));
    CMainFrame frame(facade);
    frame.WatchDeviceLink();
    frame.resize(900, 600);
    auto pane = [&] { return frame.StatusBar()->PaneText(CMainFrame::kDevicePaneId); };
    auto shows = [&](const char* text) { return WaitFor([&] { return pane() == QString::fromUtf8(text); }, 5000); };
    auto icon = [&] { return frame.Commands()->IconId(CMainFrame::ID_TOOL_CONNECT); };

    rig.sim.Stop();
    EXPECT_EQ(facade.Send("DmxQControllerKeyPress", R"({"key":1})"), zu::kNoLink);
    ASSERT_TRUE(shows(CMainFrame::kDeviceDisconnectedText)) << pane().toStdString();
    EXPECT_EQ(icon(), CMainFrame::kDisconnectedIconId);
    EXPECT_TRUE(KeepTestPicture(frame.StatusBar()->grab().toImage(), "statusbar-network-gone.png"));

    ASSERT_EQ(rig.sim.StartTcp(rig.tcp_port), rig.tcp_port);
    EXPECT_EQ(facade.Send("DmxQControllerKeyPress", R"({"key":2})"), zu::kOk);
    ASSERT_TRUE(shows(CMainFrame::kDeviceConnectedText)) << pane().toStdString();
    EXPECT_EQ(icon(), int(CMainFrame::ID_TOOL_CONNECT));
    EXPECT_EQ(rig.sim.State().keys, std::vector<uint16_t>{2});
    EXPECT_TRUE(KeepTestPicture(frame.StatusBar()->grab().toImage(), "statusbar-network-back.png"));
}

// The simulated controller on USB stays attached but answers nothing: once a command's
// probes go unanswered the device pane says that the controller does not answer, in the
// window's language, like the other states; once it answers again, connected.
TEST(DeviceConnectionSim, StatusBarTellsAControllerThatDoesNotAnswer)
{
    UseShippedEnglishTexts();
    ControllerRig rig;
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    facade.connectType = kConnectUsb;
    CMainFrame frame(facade);
    frame.UpdateConnectionStatus();
    frame.resize(900, 600);
    auto pane = [&] { return frame.StatusBar()->PaneText(CMainFrame::kDevicePaneId); };
    auto shows = [&](const QString& text) { return WaitFor([&] { return pane() == text; }, 5000); };
    const QString silentEnglish = QString::fromUtf8(CMainFrame::kDeviceNotAnsweringText);
    const QString silentChinese = QString::fromUtf8(
        "<TextBlock VerticalAlignment='Center'><Bold><Run Foreground='#365f91'>控制器无应答</Run></Bold></TextBlock>");
    ASSERT_TRUE(shows(QString::fromUtf8(CMainFrame::kDeviceConnectedText))) << pane().toStdString();

    rig.sim.InjectFault(SimFault::kSilence, -1, 1000);
    EXPECT_NE(facade.Send("DmxQControllerKeyPress", R"({"key":1})"), zu::kOk);  // unanswered
    EXPECT_EQ(facade.Send("DmxQControllerKeyPress", R"({"key":2})"), zu::kWriteFailed);  // its probes too
    ASSERT_TRUE(shows(silentEnglish)) << pane().toStdString();
    EXPECT_EQ(frame.Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), CMainFrame::kDisconnectedIconId);

    LanguageTexts::Instance().SetLanguage("chinese");
    frame.ApplyLanguage();
    EXPECT_EQ(pane(), silentChinese);
    LanguageTexts::Instance().SetLanguage("english");
    frame.ApplyLanguage();
    EXPECT_EQ(pane(), silentEnglish);

    // Answering again, it is reached by the first command.
    rig.sim.ClearFaults();
    EXPECT_EQ(facade.Send("DmxQControllerKeyPress", R"({"key":3})"), zu::kOk);
    EXPECT_TRUE(shows(QString::fromUtf8(CMainFrame::kDeviceConnectedText))) << pane().toStdString();
    EXPECT_EQ(frame.Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), int(CMainFrame::ID_TOOL_CONNECT));
}

namespace {

// One GET on the engine's HTTP API (loopback); the body of the answer.
std::string ApiGet(uint16_t port, const std::string& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET /devicecloud/v1/" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t blank = answer.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : answer.substr(blank + 4);
}

// The program's main window over the engine library, the simulated controller chosen on
// the network.
struct NetworkProgram {
    NetworkProgram()
    {
        UseShippedEnglishTexts();
        EXPECT_EQ(facade.Init(), 0);
        facade.connectType = kConnectNetwork;
    }
    QString Pane() const { return frame->StatusBar()->PaneText(CMainFrame::kDevicePaneId); }
    bool Shows(const char* text)
    {
        return WaitFor([&] { return Pane() == QString::fromUtf8(text); }, 5000);
    }

    ControllerRig rig;
    UIDataServer facade;
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace

// An HTTP API client that sends the link watch is told the link's state: the program's
// device pane still follows the controller.
TEST(DeviceConnectionSim, ApiClientsWatchLeavesTheProgramsPaneFollowingTheController)
{
    TempFolder conf, data;
    EnvOverride passwords("ZU_CLOUD_PASSWD_DIR", conf.path.string());
    EnvOverride files("ZU_CLOUD_DATA_DIR", data.path.string());
    NetworkProgram program;
    ASSERT_TRUE(program.facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1"));
    program.frame = std::make_unique<CMainFrame>(program.facade);
    program.frame->UpdateConnectionStatus();
    ASSERT_TRUE(program.Shows(CMainFrame::kDeviceConnectedText));

    DeviceCloudServer* api = program.facade.engine->cloud_server;
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(CloudCredential::Store(conf.path.string(), "admin", "secret", 1000), 0);
    zu::json::Document login;
    login.Parse(ApiGet(api->Port(), "Auth?user=admin&password=secret").c_str());
    ASSERT_TRUE(login.IsObject() && login.HasMember("token") && login["token"].IsString());
    const std::string token = login["token"].GetString();
    EXPECT_EQ(ApiGet(api->Port(), "Magic?token=" + token + "&evt=DmxQControllerWatchLink"),
              R"({"device_id":"368246761717","event_data_out":{"connected":1},"serial_number":0,"status":0})");

    program.rig.sim.Stop();
    EXPECT_EQ(program.facade.Send("DmxQControllerKeyPress", R"({"key":1})"), zu::kNoLink);
    EXPECT_TRUE(program.Shows(CMainFrame::kDeviceDisconnectedText)) << program.Pane().toStdString();
    EXPECT_EQ(program.frame->Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), CMainFrame::kDisconnectedIconId);

    // A watch request without a listener is refused and changes nothing.
    EXPECT_EQ(program.facade.Magic("DmxQControllerWatchLink", nullptr), zu::kFail);
    ASSERT_EQ(program.rig.sim.StartTcp(program.rig.tcp_port), program.rig.tcp_port);
    EXPECT_EQ(program.facade.Send("DmxQControllerKeyPress", R"({"key":2})"), zu::kOk);
    EXPECT_TRUE(program.Shows(CMainFrame::kDeviceConnectedText)) << program.Pane().toStdString();
}

// A controller listed by the scan but away when chosen: the pane says so, the choice
// stays, and once the controller is back a download reaches it without a restart.
TEST(DeviceConnectionSim, ControllerAwayWhenChosenTakesADownloadOnceBack)
{
    NetworkProgram program;
    ControllerRig& rig = program.rig;
    rig.sim.Stop();
    EXPECT_FALSE(program.facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1"));
    program.frame = std::make_unique<CMainFrame>(program.facade);
    program.frame->UpdateConnectionStatus();
    EXPECT_TRUE(program.Shows(CMainFrame::kDeviceDisconnectedText)) << program.Pane().toStdString();
    EXPECT_EQ(program.frame->Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), CMainFrame::kDisconnectedIconId);

    TempFolder folder;
    const std::filesystem::path project = folder.path / "show.zpj";
    const std::vector<uint8_t> bytes = RandomBytes(1200, 3);
    std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string request = R"({"proj_path":")" + project.string() + R"("})";
    EXPECT_EQ(program.facade.Send("DmxQControllerDownloadProjectFile", request), zu::kNoLink);
    // To a drive the download goes whatever the controller's state.
    const std::string toDrive =
        R"({"proj_path":")" + project.string() + R"(","path":")" + (folder.path / "SC0.DAT").string() + R"("})";
    EXPECT_EQ(program.facade.Send("DmxQControllerDownloadProjectFile", toDrive), zu::kOk);

    ASSERT_EQ(rig.sim.StartTcp(rig.tcp_port), rig.tcp_port);
    EXPECT_EQ(program.facade.Send("DmxQControllerDownloadProjectFile", request), zu::kOk);
    const auto received = rig.sim.State().received;
    ASSERT_EQ(received.count(0x80), 1u);
    EXPECT_EQ(received.at(0x80), bytes);
    EXPECT_TRUE(program.Shows(CMainFrame::kDeviceConnectedText)) << program.Pane().toStdString();
    // Reached, the controller is known by its identifier.
    EXPECT_EQ(program.facade.Send("DmxQControllerKeyPress", R"({"uuid":"123456789ABC","key":4})"), zu::kOk);
}

// Another program holds the local UDP port that the network selection speaks from (a socket
// of the test here): the status line says so beside its idle text, in English and Chinese,
// and the controller, answering to the port the request came from, is reached all the same.
// Once the other program lets the port go, the engine speaks from it and the line says no
// more of it.
TEST(DeviceConnectionSim, UdpPortTakenByAnotherProgramShowsInTheStatusLine)
{
    const int held = FreeUdpPort();
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(held));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    NetworkProgram program;
    EnvOverride local("ZU_UDP_LOCAL_PORT", held);
    ASSERT_TRUE(program.facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1"));
    const int spoken = program.facade.udpPort;
    EXPECT_GT(spoken, 0);
    EXPECT_NE(spoken, held);
    program.frame = std::make_unique<CMainFrame>(program.facade);
    TempFolder programDir;
    program.frame->SetProgramDirectory(QString::fromStdString(programDir.path.string()));
    program.frame->UpdateConnectionStatus();
    EXPECT_TRUE(program.Shows(CMainFrame::kDeviceConnectedText)) << program.Pane().toStdString();
    KitStatusBar* bar = program.frame->StatusBar();
    EXPECT_EQ(bar->MessageText(), QStringLiteral("Ready - UDP port %1 is taken by another program; speaking from port %2")
                                      .arg(held)
                                      .arg(spoken));

    LanguageTexts::Instance().SetLanguage("chinese");
    program.frame->ApplyLanguage();
    QStatusTipEvent idle{QString()};
    QCoreApplication::sendEvent(program.frame.get(), &idle);
    EXPECT_EQ(bar->MessageText(),
              QStringLiteral("就绪 - UDP 端口 %1 已被另一个程序占用，改用端口 %2").arg(held).arg(spoken));

    // The other program ends: at its next look the program selects the controller again,
    // from the port it asks for.
    ::close(holder);
    EXPECT_TRUE(WaitFor([&] { return bar->MessageText() == QStringLiteral("就绪"); }, 30000))
        << bar->MessageText().toStdString();
    EXPECT_EQ(program.facade.udpPortTaken, 0);
    EXPECT_EQ(program.facade.udpPort, held);
    EXPECT_EQ(program.facade.Send("DmxQControllerKeyPress", R"({"key":3})"), zu::kOk);
    EXPECT_EQ(program.rig.sim.State().keys, std::vector<uint16_t>{3});
    LanguageTexts::Instance().SetLanguage("english");
}
