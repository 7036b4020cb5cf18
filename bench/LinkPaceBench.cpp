// Whether the link keeps the controller's own pace, side by side with a bare exchange on the
// same simulated controller (one request frame out, its answer frame in, nothing proved).
//
// BM_CommandAway/<command>/<echo>: each command over UDP with the controller 20 ms away each
// way (every answer 40 ms after its request, in order), answering the echo (1) or not (0):
// "proved_ms" the command, "bare_ms" its bare exchange, "ratio" the two (target within 1.1).
// Commands: 0 Query (the same 4 channels each time), 1 SetState, 2 ControlWithAck, 3 KeyPress,
// 4 device information, 5 task progress, 6 receiver list.
// BM_CommandJitter/<command>/<echo>/<away_ms>: the same commands on a network that jitters:
// each answer is delayed on its way by 0-5 ms drawn on its own, so that answers close together
// overtake one another, with the controller on loopback (away_ms 0) or 20 ms away each way;
// the bare exchange goes through the same jitter. "proved_ms", "bare_ms", "ratio" as above
// (target within 1.1), and "failed" the proved commands that did not give 0 (each counted in
// the time it took).
// BM_QueryServedOne/<echo>/<request_ms>: the Query (the same 4 channels each time) to a
// controller that serves one request after another, request_ms each, on loopback, answering
// the echo (1) or not (0): "proved_ms", "bare_ms", "ratio" as above, and "requests" what the
// controller received for each Query (the bare exchange's one aside).
// BM_DownloadPace/<holds_one>/<kb>/<request_ms>/<link>: a download of kb KB with its read-back
// (ProvedDownload: the download, then the file read back and compared) over UDP (link 0),
// TCP to a controller whose stack uses Nagle (1) or not (2), or USB (3), to a
// controller that takes request_ms a request, serving one after another, holding many (0)
// or one (1): "download_s" its wall time, "floor_s" stop and wait on the same controller
// with bare exchanges (the start, each block, the end with the controller's pauses, then
// each block read back, one after another), "ratio";
// and each part on its own: "blocks_s" beside "floor_blocks_s", "read_back_s" beside
// "floor_reads_s"; "echoes_per_block" the echoes the controller got (the learning's among
// them) for each block and the start and end, "sends_per_block" the blocks it got for each
// block of the file. The blocks go without proofs, the read-back
// proving them (target within 1.1 of the floor). 24 KB at 20 ms a request, and 100 KB at 80 ms
// (a show file to a small, slow controller: minutes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BareExchange.h"
#include "FakeHidBackend.h"
#include "SimController.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/VantoDevice.h"
#include "output/links/DeviceFrame.h"
#include "output/links/HIDPipe.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The link a rig's pipes take: UDP, TCP to a controller whose stack uses Nagle or not, or
// USB behind the fake back end.
enum class Over { kUdp, kTcpNagle, kTcpNoDelay, kUsb };

struct Rig {
    SimController sim;
    FakeHidBackend hid;
    Over over;
    int udp_port = 0, tcp_port = 0;

    // Whose controller answers the link's echo (echo) or keeps silent to it.
    explicit Rig(Over over_link = Over::kUdp, bool echo = true) : over(over_link) {
        sim.AnswerEcho(echo);
        sim.UseNagle(over == Over::kTcpNagle);
        if (over == Over::kUdp) udp_port = sim.StartUdp(0);
        else if (over == Over::kUsb) hid.Attach(HIDPipe::kVendorId, HIDPipe::kProductId, sim.HidDevice());
        else tcp_port = sim.StartTcp(0);
        sim.Configure([](SimControllerState& s) {
            for (int c = 0; c < 512; ++c) s.channels[c] = static_cast<uint8_t>(c + 1);
            s.online = {{77, 0}};
        });
    }
    std::unique_ptr<IOPipe> Pipe() {
        if (over == Over::kUsb) {
            auto usb = std::make_unique<HIDPipe>();
            usb->Open();
            usb->address = sim.State().device_code;
            return usb;
        }
        if (over != Over::kUdp) {
            auto tcp = std::make_unique<TCPPipe>();
            tcp->Open("127.0.0.1", tcp_port, 2000);
            return tcp;
        }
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

// A device to a UDP rig's controller, answering the echo or not, beside a bare pipe to it;
// the device has run `command` a few times (what the link learns first).
struct CommandRig : Rig {
    CommandRig(const Command& c, bool echo) : Rig(Over::kUdp, echo), command(c), device(Pipe(), "bench"), bare(Pipe()) {
        for (int i = 0; i < 4; ++i) command.run(device);
    }
    // The command once through the device: its result, its time added to *ms.
    int Proved(double* ms) {
        const auto t = std::chrono::steady_clock::now();
        const int r = command.run(device);
        *ms += MsSince(t);
        return r;
    }
    // The command's bare exchange once: whether it was answered, its time added to *ms.
    bool Bare(double* ms) {
        const auto t = std::chrono::steady_clock::now();
        const bool ok = BareExchange(*bare, command.command, command.payload);
        *ms += MsSince(t);
        return ok;
    }
    const Command& command;
    VantoDevice device;
    std::unique_ptr<IOPipe> bare;
};

void BM_CommandAway(benchmark::State& state) {
    const Command& command = kCommands[state.range(0)];
    const bool echo = state.range(1) != 0;
    CommandRig rig(command, echo);
    // The round trip the link measures.
    rig.sim.Configure([](SimControllerState& s) { s.answer_ms = 40; });
    for (int i = 0; i < 4; ++i) command.run(rig.device);
    double proved_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        const int r = rig.Proved(&proved_ms);
        const bool ok = rig.Bare(&bare_ms);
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

void BM_CommandJitter(benchmark::State& state) {
    const Command& command = kCommands[state.range(0)];
    const bool echo = state.range(1) != 0;
    const int away_ms = static_cast<int>(state.range(2));
    constexpr int kJitterMs = 5;
    CommandRig rig(command, echo);
    rig.sim.Configure([&](SimControllerState& s) { s.answer_ms = 2 * away_ms; });
    rig.sim.SetLossyNetwork(0, 0, 0, 0x5EED + static_cast<unsigned>(state.range(0)));
    rig.sim.SetNetworkDelay(kJitterMs);
    // What the link learns of this network first.
    for (int i = 0; i < 8; ++i) command.run(rig.device);
    double proved_ms = 0, bare_ms = 0;
    int failed = 0;
    for (auto _ : state) {
        failed += rig.Proved(&proved_ms) != 0 ? 1 : 0;
        const bool ok = rig.Bare(&bare_ms);
        if (!ok) {
            state.SkipWithError("the bare exchange failed");
            break;
        }
    }
    state.SetLabel(std::string(command.name) + (echo ? " echo" : " question") + ", " + std::to_string(away_ms) +
                   " ms away, 0-" + std::to_string(kJitterMs) + " ms jitter");
    state.counters["proved_ms"] = proved_ms / static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare_ms / static_cast<double>(state.iterations());
    state.counters["ratio"] = proved_ms / std::max(bare_ms, 1e-9);
    state.counters["failed"] = failed;
}

void BM_QueryServedOne(benchmark::State& state) {
    const Command& command = kCommands[0];
    const bool echo = state.range(0) != 0;
    const int request_ms = static_cast<int>(state.range(1));
    CommandRig rig(command, echo);
    rig.sim.Configure([&](SimControllerState& s) { s.request_ms = request_ms; });
    for (int i = 0; i < 4; ++i) command.run(rig.device);
    double proved_ms = 0, bare_ms = 0;
    size_t requests = 0;
    for (auto _ : state) {
        const size_t before = rig.sim.Transcript().size();
        const int r = rig.Proved(&proved_ms);
        const auto transcript = rig.sim.Transcript();
        for (size_t i = before; i < transcript.size(); ++i) requests += transcript[i].to_controller ? 1 : 0;
        const bool ok = rig.Bare(&bare_ms);
        if (r != 0 || !ok) {
            state.SkipWithError(r != 0 ? "the proved command failed" : "the bare exchange failed");
            break;
        }
    }
    state.SetLabel(std::string("Query ") + (echo ? "echo" : "question") + ", served one at a time");
    const auto n = static_cast<double>(state.iterations());
    state.counters["proved_ms"] = proved_ms / n;
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["ratio"] = proved_ms / std::max(bare_ms, 1e-9);
    state.counters["requests"] = static_cast<double>(requests) / n;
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
    const double file_blocks = (kSize + kBlock - 1) / kBlock + 1;  // block 0 goes twice
    const auto over = static_cast<Over>(state.range(3));
    for (auto _ : state) {
        Rig rig(over);
        rig.sim.Configure([&](SimControllerState& s) {
            s.request_ms = request_ms;
            s.holds_requests = holds_one ? 1 : 0;
        });
        VantoDevice device(rig.Pipe(), "bench");
        auto t = std::chrono::steady_clock::now();
        // The download hears 0..49, its read-back 50..99.
        double download_ms = -1;
        const VantoProgress split = [&](int percent) {
            if (percent >= 50 && download_ms < 0) {
                download_ms = MsSince(t);
                proofs += static_cast<double>(rig.sim.Requests(0x0A).size());
                blocks += static_cast<double>(rig.sim.Requests(0x08).size());
            }
            return false;
        };
        bool unproved = false;
        int r = ProvedDownload(device, 0x80, file.data(), kSize, split, &unproved);
        const double whole_ms = MsSince(t);
        blocks_s += std::max(download_ms, 0.0) / 1000;
        read_back_s += (whole_ms - std::max(download_ms, 0.0)) / 1000;
        // Stop and wait with bare exchanges: the start and its pause, each block (the first
        // again at the end), the end and the time the controller stores it; then the file
        // read back.
        std::unique_ptr<IOPipe> bare = rig.Pipe();
        t = std::chrono::steady_clock::now();
        const auto edge = [&](uint8_t which) {
            std::vector<uint8_t> p{which, 0x80, 0};
            for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(kSize >> (8 * i)));
            return BareExchange(*bare, 0x07, p);
        };
        const auto send_block = [&](uint32_t at) {
            std::vector<uint8_t> p{0x80, 0, 0};
            for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(at >> (8 * i)));
            p.insert(p.end(), file.begin() + at, file.begin() + std::min(at + kBlock, kSize));
            return BareExchange(*bare, 0x08, p);
        };
        bool ok = edge(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(vanto_limits::kStartPauseMs));
        for (uint32_t at = 0; at < kSize && ok; at += kBlock) ok = send_block(at);
        ok = ok && send_block(0);
        const auto end_sent = std::chrono::steady_clock::now();
        ok = ok && edge(2);
        std::this_thread::sleep_until(end_sent + std::chrono::milliseconds(vanto_limits::kStoreMs));
        floor_blocks_s += MsSince(t) / 1000;
        t = std::chrono::steady_clock::now();
        for (uint32_t at = 0; at < kSize && ok; at += kReadBlock) {
            std::vector<uint8_t> p{0x80, static_cast<uint8_t>(kReadBlock & 0xFF), static_cast<uint8_t>(kReadBlock >> 8)};
            for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(at >> (8 * i)));
            ok = BareExchange(*bare, 0x0A, p);
        }
        floor_reads_s += MsSince(t) / 1000;
        if (r != 0 || unproved || !ok) {
            state.SkipWithError(r != 0 ? "the download or its read-back failed" : "the bare exchanges failed");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double download_s = blocks_s + read_back_s, floor_s = floor_blocks_s + floor_reads_s;
    const char* link_names[] = {"UDP", "TCP with Nagle", "TCP without Nagle", "USB"};
    state.SetLabel(std::string(link_names[static_cast<int>(over)]) + ", " +
                   (holds_one ? "holds one request, " : "holds many, ") + std::to_string(kSize / 1024) + " KB at " +
                   std::to_string(request_ms) + " ms a request");
    state.counters["download_s"] = download_s / n;
    state.counters["floor_s"] = floor_s / n;
    state.counters["ratio"] = download_s / std::max(floor_s, 1e-9);
    state.counters["blocks_s"] = blocks_s / n;
    state.counters["echoes_per_block"] = proofs / std::max(blocks, 1.0);
    state.counters["sends_per_block"] = blocks / (file_blocks * n);
    state.counters["floor_blocks_s"] = floor_blocks_s / n;
    state.counters["read_back_s"] = read_back_s / n;
    state.counters["floor_reads_s"] = floor_reads_s / n;
}

}  // namespace

BENCHMARK(BM_CommandAway)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandJitter)
    ->ArgNames({"command", "echo", "away_ms"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}, {0, 20}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryServedOne)
    ->ArgNames({"echo", "request_ms"})
    ->ArgsProduct({{0, 1}, {20}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadPace)
    ->ArgNames({"holds_one", "kb", "request_ms", "link"})
    ->ArgsProduct({{0, 1}, {24}, {20}, {0, 1, 2, 3}})
    ->ArgsProduct({{0, 1}, {100}, {80}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
