// Download of 1 MB to the simulated controller on loopback, in 237-byte blocks.
// Reports the blocks per second of the whole transfer (start and end exchanges, with
// their fixed pauses, included), and of one block exchange alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "SimController.h"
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

void Download(benchmark::State& state, bool tcp) {
    SimController sim;
    std::unique_ptr<IOPipe> pipe;
    if (tcp) {
        auto link = std::make_unique<TCPPipe>();
        link->Open("127.0.0.1", sim.StartTcp(0), 2000);
        pipe = std::move(link);
    } else {
        auto link = std::make_unique<UDPPipe>();
        link->Open("127.0.0.1", false, sim.StartUdp(0), 0);
        pipe = std::move(link);
    }
    VantoDevice device(std::move(pipe), "bench");
    const std::vector<uint8_t> image = Image();
    const uint32_t blocks = (kImageBytes + VantoDevice::kDownloadBlock - 1) / VantoDevice::kDownloadBlock + 1;
    for (auto _ : state) {
        if (device.Download(0x01, image.data(), kImageBytes, {}) != 0) {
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
    std::vector<uint8_t> block = {0x01, 0, 0, 0, 0, 0, 0};
    block.insert(block.end(), image.begin(), image.begin() + VantoDevice::kDownloadBlock);
    int64_t count = 0;
    for (auto _ : state) {
        if (device.SendBlock(block.data(), static_cast<int>(block.size())) != 0) {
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

void BM_DownloadOverUdp(benchmark::State& state) { Download(state, false); }
void BM_DownloadOverTcp(benchmark::State& state) { Download(state, true); }

}  // namespace

BENCHMARK(BM_DownloadOverUdp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_DownloadOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BlockOverUdp)->Unit(benchmark::kMicrosecond)->UseRealTime();
