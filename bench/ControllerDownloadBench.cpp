// Download of 1 MB to the simulated controller on loopback, in 237-byte blocks, as sent
// alone and proved (read back after its end and compared).
// Reports the blocks per second of the whole transfer (start and end exchanges, with
// their fixed pauses, included), and of one block exchange alone. The project file of
// about 1 MB is also sent over TCP through the engine command alone and through the
// program's device task (its progress lines, the window hearing them), in turns; each
// gives the microseconds per block of that step.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "OffscreenApplication.h"
#include "ResultCodes.h"
#include "SimController.h"
#include "SimDevice.h"
#include "client/ConnectType.h"
#include "client/DeviceTaskState.h"
#include "client/JsonRequest.h"
#include "client/TaskProgressMessage.h"
#include "client/UIDataServer.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/VantoDevice.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"

namespace {

constexpr uint32_t kImageBytes = 1u << 20;

std::vector<uint8_t> Image() {
    std::mt19937 gen(11);
    std::vector<uint8_t> out(kImageBytes);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

void Download(benchmark::State& state, bool tcp, bool proved) {
    SimController sim;
    const auto record = SimDevice(sim, tcp);
    VantoDevice& device = *record;
    const std::vector<uint8_t> image = Image();
    const uint32_t blocks = (kImageBytes + VantoDevice::kDownloadBlock - 1) / VantoDevice::kDownloadBlock + 1;
    for (auto _ : state) {
        const int r = proved ? ProvedDownload(device, 0x01, image.data(), kImageBytes, {}, nullptr)
                             : device.Download(0x01, image.data(), kImageBytes, {});
        if (r != 0) {
            state.SkipWithError("download failed");
            break;
        }
        state.PauseTiming();
        bool same = sim.State().received.at(0x01) == image;
        sim.ClearTranscript();
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the controller's copy differs");
            break;
        }
    }
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(blocks) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(kImageBytes) * state.iterations());
}

// One block exchange alone (request and acknowledgement), the transfer left open.
void BM_BlockOverUdp(benchmark::State& state) {
    SimController sim;
    auto link = std::make_unique<UDPPipe>();
    link->Open("127.0.0.1", false, sim.StartUdp(0), 0);
    VantoDevice device(std::move(link), "bench");
    const std::vector<uint8_t> image = Image();
    // The start goes out, then the transfer is cancelled before its first block.
    device.Download(0x01, image.data(), kImageBytes, [](int) { return true; });
    // The kind and six zero bytes ahead of the first block's bytes.
    std::vector<uint8_t> block(7 + VantoDevice::kDownloadBlock, 0);
    block[0] = 0x01;
    std::copy(image.begin(), image.begin() + VantoDevice::kDownloadBlock, block.begin() + 7);
    int64_t count = 0;
    VantoTransfer transfer(device.Link());
    for (auto _ : state) {
        if (transfer.SendBlock(block) != 0) {
            state.SkipWithError("block refused");
            break;
        }
        if (++count % 4096 == 0) {
            state.PauseTiming();
            sim.ClearTranscript();
            state.ResumeTiming();
        }
    }
    state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

using Clock = std::chrono::steady_clock;

// The window of the device task: it notes when the project file step begins and ends.
class StepWindow : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != WM_TASK_PROGRESS) return QObject::event(e);
        const std::string& text = static_cast<TaskProgressEvent*>(e)->Message().text;
        if (text.find("Downloading project file") != std::string::npos) begun = Clock::now();
        if (text.find("Downloading Current Scene name") != std::string::npos) ended = Clock::now();
        last = text;
        return true;
    }
    Clock::time_point begun{}, ended{};
    std::string last;  // the latest line the window got
};

// The program's facade with its engine on the network and the controller over TCP; the
// current area has a scene and the project file about 1 MB (a long area name).
struct Program {
    Program() {
        OffscreenApplication();
        setenv("ZU_TCP_PORT", std::to_string(sim.StartTcp(0)).c_str(), 1);
        setenv("ZU_UDP_PORT", std::to_string(sim.StartUdp(0)).c_str(), 1);
        setenv("ZU_UDP_LOCAL_PORT", "0", 1);
        setenv("ZU_CLOUD_PORT", "off", 1);
        facade.Init();
        facade.connectType = kConnectNetwork;
        facade.Send("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})");
        facade.SetCurrentArea(1);
        facade.Send("AddScene", R"({"area_id":1,"name":"Intro"})");
        JsonRequest area;
        area.AddInt("id", -1);
        area.AddString("name", std::string(kImageBytes, 'n'));
        facade.Send("AddArea", area);
        JsonRequest save;
        save.AddString("path", project);
        facade.Send("SaveToFile", save);
        facade.projectPath = QString::fromStdString(project);
        blocks = std::filesystem::file_size(project) / VantoDevice::kDownloadBlock + 1;
    }
    ~Program() { std::filesystem::remove(project); }

    // The step through the engine command alone; its time.
    double EngineAlone() {
        JsonRequest request;
        request.AddString("proj_path", project);
        const auto start = Clock::now();
        const int r = facade.Send("DmxQControllerDownloadProjectFile", request);
        return r == zu::kOk ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
    }
    // The same step in the program's device task, with its window; its time, or -1 with
    // `failure` saying what went wrong. A task that has not ended within the limit is stopped.
    double ThroughProgram(std::string& failure) {
        StepWindow window;
        facade.StartDownload(&window, false, false, true, false, false, {});
        const DeviceTaskState& task = *facade.deviceTask;
        const auto limit = Clock::now() + std::chrono::seconds(kTaskLimitSeconds);
        bool ended = false;
        while (!ended && Clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The task's thread may not have begun yet: it has ended once its last line came.
            ended = !task.running && window.last.find("Download has finished") != std::string::npos;
            ended = ended || (!task.running && task.result != zu::kOk);
        }
        const int result = task.result;
        facade.StopTask();
        if (!ended)
            failure = "the device task did not end within " + std::to_string(kTaskLimitSeconds) +
                      " s; its last line: " + window.last;
        else if (result != zu::kOk)
            failure = "the device task failed: " + window.last;
        else if (window.begun == Clock::time_point{} || window.ended == Clock::time_point{})
            failure = "the device task ended without its project-file or scene-name line; its last line: " + window.last;
        if (!failure.empty()) return -1;
        return std::chrono::duration<double>(window.ended - window.begun).count();
    }
    static constexpr int kTaskLimitSeconds = 120;

    SimController sim;
    UIDataServer facade;
    const std::string project = (std::filesystem::temp_directory_path() /
                                 ("zu-download-bench-" + std::to_string(::getpid()) + ".dmx")).string();
    double blocks = 1;
};

// The two, in turns: microseconds per block of each, and the program's over the engine's.
void BM_ProjectFileEngineAndProgramOverTcp(benchmark::State& state) {
    static Program program;
    double engine = 0, through = 0;
    for (auto _ : state) {
        const double alone = program.EngineAlone();
        if (alone < 0) {
            state.SkipWithError("the engine's download of the project file failed");
            break;
        }
        std::string failure;
        const double task = program.ThroughProgram(failure);
        if (task < 0) {
            state.SkipWithError(failure.c_str());
            break;
        }
        engine += alone;
        through += task;
        state.SetIterationTime(alone + task);
    }
    const double runs = static_cast<double>(state.iterations()) * program.blocks / 1e6;
    state.counters["engine_us_per_block"] = engine / runs;
    state.counters["program_us_per_block"] = through / runs;
    state.counters["program_over_engine"] = engine > 0 ? through / engine : 0;
}

void BM_DownloadOverUdp(benchmark::State& state) { Download(state, false, false); }
void BM_DownloadOverTcp(benchmark::State& state) { Download(state, true, false); }
void BM_ProvedDownloadOverUdp(benchmark::State& state) { Download(state, false, true); }
void BM_ProvedDownloadOverTcp(benchmark::State& state) { Download(state, true, true); }

// Downloads of a 2 KB file over UDP through a network that loses n % (the argument, 1 or 3)
// of the datagrams each way and delivers n % of the answers twice (1 to 300 ms later),
// sent alone and proved:
// how many gave 0, and how many of those left the controller without every byte (false
// zeros; none may come of a proved one).
void BM_LossyNetworkDownloads(benchmark::State& state) {
    constexpr int kRuns = 100;
    const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> all = Image();
        all.resize(2048);
        return all;
    }();
    int zeros[2] = {0, 0}, false_zeros[2] = {0, 0}, runs = 0;
    for (auto _ : state) {
        for (const bool proved : {false, true}) {
            SimController sim;
            auto link = std::make_unique<UDPPipe>();
            link->Open("127.0.0.1", false, sim.StartUdp(0), 0);
            VantoDevice device(std::move(link), "bench");
            const double share = static_cast<double>(state.range(0)) / 100;
            sim.SetLossyNetwork(share, share, 300, proved ? 5 : 6);
            for (int i = 0; i < kRuns; ++i) {
                // Each run sends other bytes, so that a file left from an earlier run is no proof.
                std::vector<uint8_t> file = image;
                file[static_cast<size_t>(i) % file.size()] ^= 0xFF;
                file[0] = static_cast<uint8_t>(i);
                const uint32_t size = static_cast<uint32_t>(file.size());
                const int r = proved ? ProvedDownload(device, 0x01, file.data(), size, {}, nullptr)
                                     : device.Download(0x01, file.data(), size, {});
                if (r != 0) continue;
                ++zeros[proved];
                const auto received = sim.State().received;
                if (received.count(0x01) == 0 || received.at(0x01) != file) ++false_zeros[proved];
            }
            sim.Stop();
        }
        runs += kRuns;
    }
    state.counters["runs_each"] = runs;
    state.counters["sent_zeros"] = zeros[0];
    state.counters["sent_false_zeros"] = false_zeros[0];
    state.counters["proved_zeros"] = zeros[1];
    state.counters["proved_false_zeros"] = false_zeros[1];
    if (false_zeros[1] != 0) state.SkipWithError("a proved download gave 0 without every byte");
}

}  // namespace

BENCHMARK(BM_DownloadOverUdp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DownloadOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ProvedDownloadOverUdp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ProvedDownloadOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LossyNetworkDownloads)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Arg(1)->Arg(3);
BENCHMARK(BM_BlockOverUdp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProjectFileEngineAndProgramOverTcp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

int main(int argc, char** argv) { return RunWithOffscreenApplication(argc, argv); }
