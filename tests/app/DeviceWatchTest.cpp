// The program's watch of the chosen network controller beside the window: while the
// watch's question waits on a controller that has gone silent, the window's command is
// answered, and the question still gets the answer that comes afterwards.
#include "../engine/ControllerRig.h"

#include <ResultCodes.h>
#include <client/ConnectType.h>
#include <client/UIDataServer.h>
#include <shell/DeviceLook.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs the GUI thread's events until `done` holds or a minute has passed.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

TEST(DeviceWatch, WindowIsAnsweredWhileTheWatchAsksASilentController)
{
    ControllerRig rig;
    // What the engine's link watch tells the windows, from the thread that found it.
    std::mutex heardMutex;
    std::vector<int> heard;
    UIDataServer facade;
    ASSERT_EQ(facade.Init(), 0);
    facade.connectType = kConnectNetwork;
    ASSERT_TRUE(facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1"));
    ASSERT_EQ(facade.Send("DmxQControllerWatchLink", "{}",
                          [&](EventData* reply) {
                              std::lock_guard<std::mutex> lock(heardMutex);
                              heard.push_back(reply->GetInt("connected"));
                          }),
              zu::kOk);

    // The controller does not answer the watch's discovery request, and holds the engine's
    // question unanswered.
    rig.sim.ClearTranscript();
    rig.sim.Hold(VantoDevice::kQueryDeviceInfo);
    DeviceLook look(facade, {});
    look.SetScan([](const std::vector<std::string>&, const std::function<bool()>&) { return std::string(); });
    look.Watch(10);
    ASSERT_TRUE(PumpUntil([&] { return rig.sim.Held() == 1; })) << "the watch asked the engine nothing";

    int fixtures = -1;
    const int result = facade.Send("GetCountOfFixture", "{}", [&](EventData* reply) { fixtures = reply->GetInt("count"); });
    const bool asking = look.Running();
    look.Stop();
    rig.sim.Release();
    EXPECT_EQ(result, zu::kOk);
    EXPECT_EQ(fixtures, 0);
    EXPECT_TRUE(asking) << "the window was answered only once the watch's question had ended";

    // The answer let go after the window's command reaches the question within its time:
    // the windows never hear that the controller is gone.
    ASSERT_TRUE(PumpUntil([&] { return !look.Running(); }));
    std::lock_guard<std::mutex> lock(heardMutex);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), 0);
    EXPECT_EQ(rig.sim.Requests(VantoDevice::kQueryDeviceInfo).size(), 1u);
}
