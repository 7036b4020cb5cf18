// How long the window waits for the engine beside the program's watch of a network
// controller that has gone silent. The simulated controller on loopback answers nothing
// (neither the watch's discovery request nor the engine's question); the watch runs back
// to back, and the window's thread asks the engine for the fixture count over and over, as
// a repaint would. Each iteration covers at least one whole question of the engine (its
// wait of a second for the silent controller) and reports the window's longest wait, with
// the mean wait and the number of asks as counters. Target: below 100 ms.
#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"
#include "SimController.h"
#include "client/ConnectType.h"
#include "client/UIDataServer.h"
#include "core/model/ChannelStep.h"
#include "output/controller/VantoDevice.h"
#include "shell/DeviceLook.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The engine's questions to the controller so far: device-info requests over TCP (the
// watch's own discovery requests go over UDP).
size_t QuestionsAsked(const SimController& sim)
{
    size_t n = 0;
    for (const SimFrameRecord& record : sim.Transcript())
        if (record.link == "tcp" && record.to_controller && record.bytes.size() > 4 &&
            record.bytes[4] == VantoDevice::kQueryDeviceInfo)
            ++n;
    return n;
}

void BM_WindowWaitBesideTheWatch(benchmark::State& state)
{
    OffscreenApplication();
    SimController sim;
    setenv("ZU_UDP_PORT", std::to_string(sim.StartUdp(0)).c_str(), 1);
    setenv("ZU_TCP_PORT", std::to_string(sim.StartTcp(0)).c_str(), 1);
    setenv("ZU_UDP_LOCAL_PORT", "0", 1);
    setenv("ZU_CLOUD_PORT", "off", 1);
    UIDataServer facade;
    if (facade.Init() != 0) {
        state.SkipWithError("no engine");
        return;
    }
    facade.connectType = kConnectNetwork;
    if (!facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1")) {
        state.SkipWithError("the simulated controller was not reached");
        return;
    }
    sim.InjectFault(SimFault::kSilence, VantoDevice::kQueryDeviceInfo, 1 << 30);
    DeviceLook look(facade, {});
    look.Watch(10);

    double longest_ms = 0, total_ms = 0;
    long asks = 0;
    for (auto _ : state) {
        // From the start of one question to the start of the one after the next.
        const size_t first = QuestionsAsked(sim) + 1;
        double iteration_longest = 0;
        const Clock::time_point start = Clock::now();
        while (QuestionsAsked(sim) < first + 2) {
            if (Clock::now() - start > std::chrono::minutes(1)) {
                state.SkipWithError("the watch asked nothing");
                break;
            }
            const Clock::time_point asked = Clock::now();
            facade.Send("GetCountOfFixture", "{}", [](EventData*) {});
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
            iteration_longest = std::max(iteration_longest, ms);
            total_ms += ms;
            ++asks;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        longest_ms = std::max(longest_ms, iteration_longest);
        state.SetIterationTime(iteration_longest / 1000.0);
    }
    look.Stop();
    state.counters["longest_ms"] = longest_ms;
    state.counters["mean_ms"] = asks > 0 ? total_ms / static_cast<double>(asks) : 0.0;
    state.counters["asks"] = static_cast<double>(asks);
}
BENCHMARK(BM_WindowWaitBesideTheWatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// How long each played frame takes to go to a network controller that has been switched
// off while a scene plays: the program's watch runs back to back beside the frames, and the
// engine watches the controller behind them. A thread of its own sends a frame of universes
// 1 and 2 every 40 ms, as the playback thread does; each iteration covers three of the
// engine's questions to the controller and reports the longest frame, with the mean frame
// and the number of frames as counters. Target: far below the 40 ms slot.
void BM_LiveFrameBesideTheWatch(benchmark::State& state)
{
    OffscreenApplication();
    SimController sim;
    setenv("ZU_UDP_PORT", std::to_string(sim.StartUdp(0)).c_str(), 1);
    setenv("ZU_TCP_PORT", std::to_string(sim.StartTcp(0)).c_str(), 1);
    setenv("ZU_UDP_LOCAL_PORT", "0", 1);
    setenv("ZU_CLOUD_PORT", "off", 1);
    UIDataServer facade;
    if (facade.Init() != 0) {
        state.SkipWithError("no engine");
        return;
    }
    facade.connectType = kConnectNetwork;
    if (!facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1")) {
        state.SkipWithError("the simulated controller was not reached");
        return;
    }
    sim.SetSilent(true);
    DeviceLook look(facade, {});
    look.Watch(10);

    std::atomic<bool> stop{false};
    std::mutex mutex;
    double longest_ms = 0, total_ms = 0;
    long frames = 0;
    std::thread player([&] {
        UIDataServer::UniverseFrame frame(3, std::vector<ChannelStep>(513));
        Clock::time_point next = Clock::now();
        for (int n = 0; !stop; ++n) {
            frame[1][1].value = static_cast<uint8_t>(n);
            const Clock::time_point sent = Clock::now();
            facade.OutputUniverses(&frame);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            {
                std::lock_guard<std::mutex> lock(mutex);
                longest_ms = std::max(longest_ms, ms);
                total_ms += ms;
                ++frames;
            }
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
        }
    });
    for (auto _ : state) {
        const size_t first = QuestionsAsked(sim);
        {
            std::lock_guard<std::mutex> lock(mutex);
            longest_ms = 0;
        }
        const Clock::time_point start = Clock::now();
        while (QuestionsAsked(sim) < first + 3) {
            if (Clock::now() - start > std::chrono::minutes(1)) {
                state.SkipWithError("nobody asked the controller anything");
                break;
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard<std::mutex> lock(mutex);
        state.SetIterationTime(longest_ms / 1000.0);
        state.counters["longest_ms"] = std::max<double>(state.counters["longest_ms"], longest_ms);
    }
    stop = true;
    player.join();
    look.Stop();
    state.counters["mean_ms"] = frames > 0 ? total_ms / static_cast<double>(frames) : 0.0;
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LiveFrameBesideTheWatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunWithOffscreenApplication(argc, argv); }
