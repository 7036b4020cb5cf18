#include "GridTestSupport.h"

#include "GridDemoScene.h"

#include "../engine/ControllerRig.h"
#include "TaskLines.h"

#include <client/ConnectType.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitStatusBar.h>
#include <shell/CMainFrame.h>

#include <atomic>

namespace {

// The program's engine on a simulated USB controller: a playing scene's frames reach it,
// one live request of 1024 values per frame (the link carries it as two frames of 512).
TEST(GridLiveController, EveryPlayedFrameReachesTheController)
{
    ControllerRig rig;
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    QWidget frameWindow;
    std::atomic<int> cursor{-2};
    int frames = 0;
    facade.frameWindow = &frameWindow;
    facade.windows.setTimelinePosition = [&](int frame) {
        cursor = frame;
        frames += frame > 0;
    };
    facade.connectType = kConnectUsb;
    facade.SetCurrentArea(1);

    GridDemoScene scene(*facade.engine);
    CGroupGrid grid(facade);
    grid.ShowArea(1);
    facade.SetCurrentArea(1);
    facade.SetCurrentScene(scene.SceneId());
    rig.sim.ClearTranscript();
    grid.PlayScene();
    ASSERT_TRUE(PumpGridUntil([&] { return cursor.load() >= 4; }));
    grid.StopScene();
    // Let a frame that was waiting for the GUI thread at the stop come through.
    PumpGridUntil([] { return false; }, 200);

    const auto sent = rig.sim.Requests(0x01);
    EXPECT_EQ(static_cast<int>(sent.size()), 2 * frames);
    const auto channels = rig.sim.State().channels;
    EXPECT_EQ(channels[10], 255);
    EXPECT_EQ(channels[11], 0);
    EXPECT_EQ(channels[12], 128);
    EXPECT_EQ(grid.cells.at(scene.lamp->id).liveColor, GridRgb(255, 0, 128));
}

}  // namespace

namespace {

// The program's engine on a simulated network controller whose link is cut while a scene
// plays: the controller stops reading, as with its cable out, and the connection stays
// up. The player keeps its frame times, dropping live frames while the link cannot take
// them; they reach the controller again once the link is back.
TEST(GridLiveController, PlaybackKeepsItsTimeWhileTheLinkIsCut)
{
    ControllerRig rig;
    rig.sim.Stop();
    rig.sim.SetTcpReceiveBuffer(4096);  // a cut link fills up within a moment
    ASSERT_EQ(rig.sim.StartUdp(rig.udp_port), rig.udp_port);
    ASSERT_EQ(rig.sim.StartTcp(rig.tcp_port), rig.tcp_port);
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    facade.connectType = kConnectNetwork;
    ASSERT_TRUE(facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1"));

    std::mutex mutex;
    std::vector<int> heard;
    EventData watch("{}", [&](EventData* reply) {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(reply->GetInt("connected"));
    });
    ASSERT_EQ(facade.Magic("DmxQControllerWatchLink", &watch), zu::kOk);
    auto last = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.empty() ? -1 : heard.back();
    };

    QWidget frameWindow;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> frameTimes;  // when each played frame reached the window
    facade.frameWindow = &frameWindow;
    facade.windows.setTimelinePosition = [&](int frame) {
        std::lock_guard<std::mutex> lock(mutex);
        if (frame > 0)
            frameTimes.push_back(clock.elapsed());
    };
    auto played = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return frameTimes;
    };
    facade.SetCurrentArea(1);
    GridDemoScene scene(*facade.engine);
    CGroupGrid grid(facade);
    grid.ShowArea(1);
    facade.SetCurrentScene(scene.SceneId());
    grid.PlayScene();
    ASSERT_TRUE(PumpGridUntil([&] { return played().size() >= 4; }));

    rig.sim.PauseTcpInput(true);
    ASSERT_TRUE(PumpGridUntil([&] { return last() == 0; })) << "the cut link never stopped taking frames";
    const size_t before = played().size();
    const qint64 from = clock.elapsed();
    PumpGridUntil([] { return false; }, 2000);
    const std::vector<qint64> all = played();
    const std::vector<qint64> cut(all.begin() + static_cast<long>(before), all.end());
    // 25 frames a second; a frame that waited for the link would leave a gap of seconds.
    EXPECT_GE(cut.size(), 25u);
    qint64 gap = cut.empty() ? clock.elapsed() - from : cut.front() - from;
    for (size_t i = 1; i < cut.size(); ++i)
        gap = std::max(gap, cut[i] - cut[i - 1]);
    EXPECT_LT(gap, 1000);

    rig.sim.PauseTcpInput(false);
    ASSERT_TRUE(PumpGridUntil([&] { return last() == 1; })) << "frames never reached the controller again";
    PumpGridUntil([] { return false; }, 300);
    const size_t arrived = rig.sim.Requests(0x01).size();
    EXPECT_TRUE(PumpGridUntil([&] { return rig.sim.Requests(0x01).size() >= arrived + 10; }, 5000));
    grid.StopScene();
    PumpGridUntil([] { return false; }, 200);
    EXPECT_EQ(rig.sim.State().channels[10], 255);
}

}  // namespace

namespace {

// The program's window with its status line and its watch of the controller, over the
// engine on a simulated network controller that is switched off while a scene plays and
// on again: the device pane says that the controller does not answer, then connected,
// and the played frames go on reaching the controller throughout.
TEST(GridLiveController, StatusLineTellsAControllerSwitchedOffWhileAScenePlays)
{
    UseShippedEnglishTexts();
    ControllerRig rig(OwnLoopbackAddress());
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    facade.connectType = kConnectNetwork;
    ASSERT_TRUE(facade.SetCurrentDevice(kConnectNetwork, rig.address));
    CMainFrame frame(facade);
    frame.UpdateConnectionStatus();
    auto pane = [&] { return frame.StatusBar()->PaneText(CMainFrame::kDevicePaneId); };
    auto shows = [&](const char* text) { return PumpGridUntil([&] { return pane() == QString::fromUtf8(text); }, 60000); };
    ASSERT_TRUE(shows(CMainFrame::kDeviceConnectedText)) << pane().toStdString();

    facade.SetCurrentArea(1);
    GridDemoScene scene(*facade.engine);
    CGroupGrid grid(facade);
    grid.ShowArea(1);
    facade.SetCurrentScene(scene.SceneId());
    auto received = [&] { return rig.sim.Requests(VantoDevice::kControl).size(); };
    grid.PlayScene();
    ASSERT_TRUE(PumpGridUntil([&] { return received() >= 20; }));

    rig.sim.SetSilent(true);
    EXPECT_TRUE(shows(CMainFrame::kDeviceNotAnsweringText)) << pane().toStdString();
    EXPECT_EQ(frame.Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), CMainFrame::kDisconnectedIconId);
    const size_t silent = received();
    EXPECT_TRUE(PumpGridUntil([&] { return received() >= silent + 50; })) << "frames stopped while silent";

    rig.sim.SetSilent(false);
    EXPECT_TRUE(shows(CMainFrame::kDeviceConnectedText)) << pane().toStdString();
    EXPECT_EQ(frame.Commands()->IconId(CMainFrame::ID_TOOL_CONNECT), int(CMainFrame::ID_TOOL_CONNECT));
    // The frames after its return are the controller's again: the lamp it was told to
    // forget is lit anew.
    rig.sim.Configure([](SimControllerState& s) { s.channels[10] = 0; });
    EXPECT_TRUE(PumpGridUntil([&] { return rig.sim.State().channels[10] == 255; }));
    grid.StopScene();
    PumpGridUntil([&] { return facade.stopped; });
}

}  // namespace
