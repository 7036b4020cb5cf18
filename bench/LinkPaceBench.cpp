// Whether the link keeps the controller's own pace, side by side with a bare exchange on the
// same simulated controller (one request frame out, its answer frame in, nothing proved).
//
// BM_CommandAway/<command>/<echo>: each command over UDP with the controller 20 ms away each
// way (every answer 40 ms after its request, in order), answering the echo (1) or not (0):
// "proved_ms" the command, "bare_ms" its bare exchange, "ratio" the two (target within 1.1).
// Commands: 0 Query (the same 4 channels each time), 1 SetState, 2 ControlWithAck, 3 KeyPress,
// 4 device information, 5 task progress, 6 receiver list.
// BM_DownloadPace/<holds_one>/<kb>/<request_ms>: a download of kb KB with its read-back (as
// ProvedDownload: the download, then the file read back and compared) over UDP to a
// controller that takes request_ms a request, serving one after another, holding many (0)
// or one (1): "download_s" its wall time, "floor_s" stop and wait on the same controller
// with bare exchanges (each block, then each block read back, one after another), "ratio";
// and each part on its own: "blocks_s" beside "floor_blocks_s", "read_back_s" beside
// "floor_reads_s"; "echoes_per_block" the echoes the controller got (the learning's among
// them) for each block and the start and end. A proved block costs its echo as well: to a
// controller that serves one request at a time the blocks of a proved download take about
// twice the bare ones. 24 KB
// at 20 ms a request, and 100 KB at 80 ms (a show file to a small, slow controller: minutes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BareExchange.h"
#include "SimController.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/VantoDevice.h"
#include "output/links/DeviceFrame.h"
#include "output/links/UDPPipe.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct Rig {
    SimController sim;
    int udp_port = sim.StartUdp(0);

    Rig() {
        sim.Configure([](SimControllerState& s) {
            for (int c = 0; c < 512; ++c) s.channels[c] = static_cast<uint8_t>(c + 1);
            s.online = {{77, 0}};
        });
    }
    std::unique_ptr<IOPipe> Pipe() {
        auto udp = std::make_unique<UDPPipe>();
        udp->Open("127.0.0.1", false, udp_port, 0);
        return udp;
    }
};

struct Command {
    const char* name;
    uint8_t command;
    std::vector<uint8_t> payload;
    int (*run)(VantoDevice&);
};

const Command kCommands[] = {
    {"Query", 0x03, {100, 0, 4, 0},
     [](VantoDevice& d) {
         std::vector<uint8_t> v;
         return d.Query(100, 4, &v);
     }},
    {"SetState", 0x09, {77, 0, 0, 0, 1},
     [](VantoDevice& d) {
         uint8_t status = 0;
         return d.SetState(77, 1, &status);
     }},
    {"ControlWithAck", 0x02, {10, 0, 7},
     [](VantoDevice& d) {
         const uint8_t value = 7;
         uint8_t status = 0;
         return d.ControlWithAck(10, &value, 1, &status);
     }},
    {"KeyPress", 0x0D, {1, 0}, [](VantoDevice& d) { return d.KeyPress(1); }},
    {"DeviceInfo", 0x0C, {},
     [](VantoDevice& d) {
         int code = 0, version = 0;
         std::string id;
         return d.QueryDeviceInfo(&code, &version, &id);
     }},
    {"TaskProgress", 0x05, {1},
     [](VantoDevice& d) {
         int a = 0, b = 0, c = 0;
         return d.QueryTaskProgress(&a, &b, &c);
     }},
    {"OnlineDevices", 0x06, {},
     [](VantoDevice& d) {
         std::vector<int> ids, addresses;
         return d.QueryOnlineDevice(&ids, &addresses);
     }},
};

void BM_CommandAway(benchmark::State& state) {
    const Command& command = kCommands[state.range(0)];
    const bool echo = state.range(1) != 0;
    Rig rig;
    rig.sim.Configure([&](SimControllerState& s) {
        if (!echo) s.upload_beyond = SimBeyond::kSilent;
    });
    VantoDevice device(rig.Pipe(), "bench");
    std::unique_ptr<IOPipe> bare = rig.Pipe();
    // What the link learns first, and the round trip it measures.
    for (int i = 0; i < 4; ++i) command.run(device);
    rig.sim.Configure([](SimControllerState& s) { s.answer_ms = 40; });
    for (int i = 0; i < 4; ++i) command.run(device);
    double proved_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        const int r = command.run(device);
        proved_ms += MsSince(t);
        t = std::chrono::steady_clock::now();
        const bool ok = BareExchange(*bare, command.command, command.payload);
        bare_ms += MsSince(t);
        if (r != 0 || !ok) {
            state.SkipWithError(r != 0 ? "the proved command failed" : "the bare exchange failed");
            break;
        }
    }
    state.SetLabel(std::string(command.name) + (echo ? " echo" : " question"));
    state.counters["proved_ms"] = proved_ms / static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare_ms / static_cast<double>(state.iterations());
    state.counters["ratio"] = proved_ms / std::max(bare_ms, 1e-9);
}

void BM_DownloadPace(benchmark::State& state) {
    const bool holds_one = state.range(0) != 0;
    const uint32_t kSize = static_cast<uint32_t>(state.range(1)) * 1024;
    const int request_ms = static_cast<int>(state.range(2));
    constexpr uint32_t kBlock = 237;
    constexpr uint32_t kReadBlock = 128;
    std::vector<uint8_t> file(kSize);
    for (uint32_t i = 0; i < kSize; ++i) file[i] = static_cast<uint8_t>(i * 13 + 5);
    double blocks_s = 0, read_back_s = 0, floor_blocks_s = 0, floor_reads_s = 0, proofs = 0, blocks = 0;
    for (auto _ : state) {
        Rig rig;
        rig.sim.Configure([&](SimControllerState& s) {
            s.request_ms = request_ms;
            s.holds_requests = holds_one ? 1 : 0;
        });
        VantoDevice device(rig.Pipe(), "bench");
        auto t = std::chrono::steady_clock::now();
        int r = device.Download(0x80, file.data(), kSize, {});
        blocks_s += MsSince(t) / 1000;
        proofs += static_cast<double>(rig.sim.Requests(0x0A).size());
        blocks += static_cast<double>(rig.sim.Requests(0x08).size());
        t = std::chrono::steady_clock::now();
        if (r == 0) r = ReadBackSame(device, 0x80, file.data(), kSize, {});
        read_back_s += MsSince(t) / 1000;
        // Stop and wait with bare exchanges: each block, then the file read back.
        std::unique_ptr<IOPipe> bare = rig.Pipe();
        t = std::chrono::steady_clock::now();
        bool ok = true;
        for (uint32_t at = 0; at < kSize && ok; at += kBlock) {
            std::vector<uint8_t> p{0x81, 0, 0};
            for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(at >> (8 * i)));
            p.insert(p.end(), file.begin() + at, file.begin() + std::min(at + kBlock, kSize));
            ok = BareExchange(*bare, 0x08, p);
        }
        floor_blocks_s += MsSince(t) / 1000;
        t = std::chrono::steady_clock::now();
        for (uint32_t at = 0; at < kSize && ok; at += kReadBlock) {
            std::vector<uint8_t> p{0x80, static_cast<uint8_t>(kReadBlock & 0xFF), static_cast<uint8_t>(kReadBlock >> 8)};
            for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(at >> (8 * i)));
            ok = BareExchange(*bare, 0x0A, p);
        }
        floor_reads_s += MsSince(t) / 1000;
        if (r != 0 || !ok) {
            state.SkipWithError(r != 0 ? "the download or its read-back failed" : "the bare exchanges failed");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double download_s = blocks_s + read_back_s, floor_s = floor_blocks_s + floor_reads_s;
    state.SetLabel(std::string(holds_one ? "holds one request, " : "holds many, ") + std::to_string(kSize / 1024) +
                   " KB at " + std::to_string(request_ms) + " ms a request");
    state.counters["download_s"] = download_s / n;
    state.counters["floor_s"] = floor_s / n;
    state.counters["ratio"] = download_s / std::max(floor_s, 1e-9);
    state.counters["blocks_s"] = blocks_s / n;
    state.counters["echoes_per_block"] = proofs / std::max(blocks, 1.0);
    state.counters["floor_blocks_s"] = floor_blocks_s / n;
    state.counters["read_back_s"] = read_back_s / n;
    state.counters["floor_reads_s"] = floor_reads_s / n;
}

}  // namespace

BENCHMARK(BM_CommandAway)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadPace)
    ->ArgNames({"holds_one", "kb", "request_ms"})
    ->ArgsProduct({{0, 1}, {24}, {20}})
    ->ArgsProduct({{0, 1}, {100}, {80}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
