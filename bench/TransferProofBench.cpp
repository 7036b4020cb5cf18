// A download beside the read-back that proves it, on loopback and with the controller 20 ms
// away (its answers go out that long after their requests), over UDP and TCP; and proved
// downloads of an 88 KB file through a network that loses and copies 1 % of datagrams, with a
// controller that answers the echo and one that does not; the read-back of small and slow
// controllers beside an upload one block at a time; and a 16-universe show of 200 KB images
// through 0.5 % loss and copies.
//
// BM_DownloadThenReadBack reports the wall time of each phase (download_s, readback_s), their
// ratio (readback_per_download) and the engine's CPU per read-back block (readback_cpu_us)
// beside a bare UDP round trip of the same size (bare_rtt_cpu_us, BM_BareUdpRoundTrip).
// BM_LossyDownloads reports how many of 20 downloads gave 0 (zero), how many gave 0 without
// the controller holding every byte (false_zero), how many failed with a lost start or end
// (edge_lost), and the mean seconds a download took (seconds_each).
// BM_ShowThroughLoss reports how many of the 16 universe images (kinds 0..15) gave 0
// (universes_zero), how many gave 0 while the controller's stored file of that kind differs
// from the data (false_zero), how many images went out again because the controller gave
// other bytes back (sent_again), and the wall seconds of all 16 downloads (seconds); each
// network draws its losses from its own seed.
// BM_DownloadThroughPoorNetwork reports a proved download's seconds on a clean network and
// through loss and copies, how many downloads each needed, and the requests it cost.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "DmxLog.h"
#include "SimController.h"
#include "SimDevice.h"
#include "SimFrame.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/VantoDevice.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Bytes(uint32_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<VantoDevice> Device(SimController& sim, bool tcp) { return SimDevice(sim, tcp); }

// Args: bytes, TCP (1) or UDP (0), the controller's answer delay in ms.
void BM_DownloadThenReadBack(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const bool tcp = state.range(1) != 0;
    SimController sim;
    sim.Configure([&](SimControllerState& s) {
        s.answer_ms = static_cast<int>(state.range(2));
        s.max_transfer_bytes = 0xFFFFFFFFu;
    });
    auto device = Device(sim, tcp);
    const std::vector<uint8_t> data = Bytes(size, 3);
    double download_s = 0, readback_s = 0, readback_cpu = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (device->Download(0x01, data.data(), size, {}) != 0) {
            state.SkipWithError("download failed");
            break;
        }
        const auto t1 = Clock::now();
        const double cpu0 = ThreadCpuSeconds();
        if (ReadBackSame(*device, 0x01, data.data(), size, {}) != 0) {
            state.SkipWithError("read-back failed");
            break;
        }
        readback_cpu += ThreadCpuSeconds() - cpu0;
        const auto t2 = Clock::now();
        download_s += std::chrono::duration<double>(t1 - t0).count();
        readback_s += std::chrono::duration<double>(t2 - t1).count();
        state.PauseTiming();
        sim.ClearTranscript();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    const double blocks = static_cast<double>((size + 127) / 128);
    state.counters["download_s"] = download_s / n;
    state.counters["readback_s"] = readback_s / n;
    state.counters["readback_per_download"] = readback_s / download_s;
    state.counters["readback_cpu_us"] = readback_cpu / n / blocks * 1e6;
}
BENCHMARK(BM_DownloadThenReadBack)
    ->ArgNames({"bytes", "tcp", "answer_ms"})
    ->Args({1 << 20, 0, 0})
    ->Args({1 << 20, 1, 0})
    ->Args({38700000, 0, 0})
    ->Args({38700000, 1, 0})
    ->Args({1 << 20, 0, 20})
    ->Args({1 << 20, 1, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Args: bytes, TCP (1) or UDP (0), the controller's answer delay in ms. The read-back of a
// file the controller already holds (readback_s), beside the download it would follow,
// estimated from a 100 KB download on the same link: its seconds per block times the
// file's blocks (download_estimate_s). A 38.7 MB download 20 ms away takes about an hour.
void BM_ReadBackAway(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const bool tcp = state.range(1) != 0;
    SimController sim;
    const std::vector<uint8_t> data = Bytes(size, 4);
    sim.Configure([&](SimControllerState& s) {
        s.answer_ms = static_cast<int>(state.range(2));
        s.max_transfer_bytes = 0xFFFFFFFFu;
    });
    auto device = Device(sim, tcp);
    constexpr uint32_t kSample = 100000;
    const auto t0 = Clock::now();
    if (device->Download(0x02, data.data(), kSample, {}) != 0) {
        state.SkipWithError("sample download failed");
        return;
    }
    const double per_block = std::chrono::duration<double>(Clock::now() - t0).count() / ((kSample + 236) / 237 + 1);
    sim.Configure([&](SimControllerState& s) { s.uploads[0x01] = data; });
    double readback_s = 0;
    for (auto _ : state) {
        const auto t1 = Clock::now();
        if (ReadBackSame(*device, 0x01, data.data(), size, {}) != 0) {
            state.SkipWithError("read-back failed");
            break;
        }
        readback_s += std::chrono::duration<double>(Clock::now() - t1).count();
    }
    const double estimate = per_block * ((size + 236) / 237 + 1);
    state.counters["readback_s"] = readback_s / static_cast<double>(state.iterations());
    state.counters["download_estimate_s"] = estimate;
    state.counters["readback_per_download"] = readback_s / static_cast<double>(state.iterations()) / estimate;
}
BENCHMARK(BM_ReadBackAway)
    ->ArgNames({"bytes", "tcp", "answer_ms"})
    ->Args({38700000, 0, 20})
    ->Args({38700000, 1, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A bare UDP request and answer on loopback (13 bytes out, 145 back), through a socket
// echoing peer thread: what a read-back block costs at least.
void BM_BareUdpRoundTrip(benchmark::State& state) {
    const int peer = socket(AF_INET, SOCK_DGRAM, 0);
    const int own = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
    connect(own, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::thread echo([peer] {
        std::vector<uint8_t> in(256), out(145, 1);
        for (;;) {
            sockaddr_in from{};
            socklen_t l = sizeof from;
            const ssize_t n = recvfrom(peer, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from), &l);
            if (n <= 0 || in[0] == 0xFF) break;
            sendto(peer, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), l);
        }
    });
    std::vector<uint8_t> request(13, 0), answer(256);
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = ThreadCpuSeconds();
        send(own, request.data(), request.size(), 0);
        recv(own, answer.data(), answer.size(), 0);
        cpu += ThreadCpuSeconds() - c0;
    }
    request[0] = 0xFF;
    send(own, request.data(), request.size(), 0);
    echo.join();
    close(own);
    close(peer);
    state.counters["bare_rtt_cpu_us"] = cpu / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_BareUdpRoundTrip);

bool LostOnTheWay(const SimController& sim, uint8_t command) {
    for (const auto& r : sim.Transcript())
        if (r.to_controller && r.note == "lost" && r.bytes.size() > 6 && r.bytes[4] == command) return true;
    return false;
}

// Args: TCP (1) or UDP (0); a controller that answers the echo (1) or one silent to an
// upload past its files (0). 20 proved downloads of 88 KB through 1 % loss and 1 % copies.
void BM_LossyDownloads(benchmark::State& state) {
    const bool tcp = state.range(0) != 0;
    const bool echo = state.range(1) != 0;
    constexpr uint32_t kSize = 88000;
    int zero = 0, false_zero = 0, edge_lost = 0, runs = 0;
    double seconds = 0;
    const char* only = std::getenv("ZU_BENCH_SEED");  // one seed alone, to look into it
    for (auto _ : state) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            if (only != nullptr && std::to_string(seed) != only) continue;
            SimController sim;
            if (!echo) sim.Configure([](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; });
            auto device = Device(sim, tcp);
            sim.SetLossyNetwork(0.01, 0.01, 30, seed + (tcp ? 100 : 0));
            const std::vector<uint8_t> data = Bytes(kSize, seed);
            bool unproved = false;
            const auto t0 = Clock::now();
            const int r = ProvedDownload(*device, 0x80, data.data(), kSize, {}, &unproved);
            seconds += std::chrono::duration<double>(Clock::now() - t0).count();
            sim.SetLossyNetwork(0, 0, 0, 0);
            const auto held = sim.State().received;
            const bool whole = held.count(0x80) == 1 && held.at(0x80) == data;
            zero += r == 0;
            false_zero += r == 0 && !whole;
            edge_lost += r != 0 && LostOnTheWay(sim, 0x07);
            if (r != 0) std::fprintf(stderr, "%s seed %u: %d\n", tcp ? "tcp" : "udp", seed, r);
            ++runs;
        }
    }
    state.counters["downloads"] = runs;
    state.counters["zero"] = zero;
    state.counters["false_zero"] = false_zero;
    state.counters["edge_lost"] = edge_lost;
    state.counters["seconds_each"] = runs > 0 ? seconds / runs : 0;
}
BENCHMARK(BM_LossyDownloads)
    ->ArgNames({"tcp", "echo"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Small and slow controllers (arg 0): 0 holds one request and takes 80 ms a request, 1
// serves one request after another at 150 ms each, 2 holds four at 80 ms, 3 holds eight at
// 150 ms. A file of 64 upload blocks (8 KB) read back by the engine's read-back beside an
// upload one block at a time, each block asked and its answer awaited (up to 1000 ms)
// before the next, over a plain UDP socket. Reports both times (readback_s, the second
// read-back on the link; first_readback_s, the first, which also learns the echo;
// one_at_a_time_s), their ratio, and the upload requests each put on the wire, those a full
// controller dropped included (readback_asks, one_at_a_time_asks).
void BM_SlowControllerReadBack(benchmark::State& state) {
    struct Small {
        int holds, request_ms;
    };
    const Small kinds[] = {{1, 80}, {0, 150}, {4, 80}, {8, 150}};
    const Small c = kinds[state.range(0)];
    constexpr uint32_t kBlocks = 64;
    const std::vector<uint8_t> file = Bytes(kBlocks * 128, 5);
    double first = 0, readback = 0, plain = 0;
    size_t readback_asks = 0, plain_asks = 0;
    int failures = 0;
    const auto configure = [&](SimController& sim) {
        sim.Configure([&](SimControllerState& s) {
            s.holds_requests = c.holds;
            s.request_ms = c.request_ms;
            s.uploads[0x80] = file;
        });
    };
    for (auto _ : state) {
        {
            SimController sim;
            configure(sim);
            auto device = Device(sim, false);
            std::vector<uint8_t> fetched;
            // The first read-back on the link also learns what the controller does with the
            // echo (a second echo a full controller drops costs a second); the next is timed.
            auto t0 = Clock::now();
            failures += device->Upload(0x80, &fetched, {}) != 0 || fetched != file;
            first += std::chrono::duration<double>(Clock::now() - t0).count();
            fetched.clear();
            sim.ClearTranscript();
            t0 = Clock::now();
            failures += device->Upload(0x80, &fetched, {}) != 0 || fetched != file;
            readback += std::chrono::duration<double>(Clock::now() - t0).count();
            // Every request on the wire, those a full controller dropped too.
            for (const auto& r : sim.Transcript())
                readback_asks += r.to_controller && r.bytes.size() >= 13 && r.bytes[4] == 0x0A && r.bytes[11] < 0xF0;
        }
        // One block at a time: ask, await its answer, then the next.
        SimController sim;
        configure(sim);
        const int port = sim.StartUdp(0);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sim.ClearTranscript();
        const auto t0 = Clock::now();
        for (uint32_t i = 0; i < kBlocks; ++i) {
            const uint32_t at = i * 128;
            const std::vector<uint8_t> ask = SimBuildFrame(
                0xFF, 0x0A,
                {0x80, 128, 0, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16),
                 static_cast<uint8_t>(at >> 24)});
            sendto(fd, ask.data(), ask.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            uint8_t answer[512];
            failures += recv(fd, answer, sizeof answer, 0) != static_cast<ssize_t>(6 + 11 + 128);
        }
        plain += std::chrono::duration<double>(Clock::now() - t0).count();
        for (const auto& r : sim.Transcript()) plain_asks += r.to_controller && r.bytes.size() >= 13 && r.bytes[4] == 0x0A;
        close(fd);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_readback_s"] = first / n;
    state.counters["readback_s"] = readback / n;
    state.counters["one_at_a_time_s"] = plain / n;
    state.counters["readback_per_one_at_a_time"] = plain > 0 ? readback / plain : 0;
    state.counters["readback_asks"] = static_cast<double>(readback_asks) / n;
    state.counters["one_at_a_time_asks"] = static_cast<double>(plain_asks) / n;
    state.counters["failures"] = failures;
}
BENCHMARK(BM_SlowControllerReadBack)
    ->ArgNames({"controller"})
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Arg: TCP (1) or UDP (0). A 16-universe show: the images of kinds 0..15, 200 KB of random
// bytes each, proved downloads one after another through 0.5 % loss and 0.5 % copies.
void BM_ShowThroughLoss(benchmark::State& state) {
    const bool tcp = state.range(0) != 0;
    const auto seed = static_cast<unsigned>(state.range(1));
    constexpr uint32_t kSize = 200000;
    constexpr unsigned kUniverses = 16;
    std::vector<std::vector<uint8_t>> images;
    for (unsigned k = 0; k < kUniverses; ++k) images.push_back(Bytes(kSize, 1000 + k));
    int universes_zero = 0, false_zero = 0;
    std::atomic<int> sent_again{0};
    DmxLogSetObserver([&](int, const std::string&, const std::string& text) {
        if (text.find("downloading it again") != std::string::npos) ++sent_again;
    });
    double seconds = 0;
    for (auto _ : state) {
        SimController sim;
        auto device = Device(sim, tcp);
        sim.SetLossyNetwork(0.005, 0.005, 30, seed);
        std::vector<int> results(kUniverses, -1);
        const auto t0 = Clock::now();
        for (unsigned k = 0; k < kUniverses; ++k) {
            bool unproved = false;
            results[k] = ProvedDownload(*device, static_cast<uint8_t>(k), images[k].data(), kSize, {}, &unproved);
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        sim.SetLossyNetwork(0, 0, 0, 0);
        const auto held = sim.State().received;
        for (unsigned k = 0; k < kUniverses; ++k) {
            const auto kind = static_cast<uint8_t>(k);
            const bool same = held.count(kind) == 1 && held.at(kind) == images[k];
            universes_zero += results[k] == 0;
            false_zero += results[k] == 0 && !same;
            if (results[k] != 0 || !same)
                std::fprintf(stderr, "%s kind %u: %d%s\n", tcp ? "tcp" : "udp", k, results[k],
                             same ? "" : " (stored file differs)");
        }
    }
    DmxLogSetObserver({});
    state.counters["sent_again"] = sent_again.load();
    state.counters["universes_zero"] = universes_zero;
    state.counters["false_zero"] = false_zero;
    state.counters["seconds"] = seconds;
}
BENCHMARK(BM_ShowThroughLoss)
    ->ArgNames({"tcp", "seed"})
    ->ArgsProduct({{0, 1}, {16, 17, 18}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

namespace {

// Args: the network (0 clean, 1: 1 % of datagrams lost each way and 1 % of answers copied up
// to 300 ms late, 2: 1 % lost and 5 % copied up to 1 s late), the file's size in KB, and the
// controller's time per request in ms. Proved downloads over UDP, one seed a run: the wall
// seconds of each (download and read-back), how many downloads each needed (starts_each), and
// the requests that reached the controller per block of the file (requests_per_block).
void BM_DownloadThroughPoorNetwork(benchmark::State& state) {
    const int network = static_cast<int>(state.range(0));
    const uint32_t size = static_cast<uint32_t>(state.range(1)) * 1000;
    const int request_ms = static_cast<int>(state.range(2));
    double seconds = 0;
    int runs = 0, starts = 0, failed = 0, wrong = 0;
    size_t reached = 0;
    unsigned seed = 0;
    for (auto _ : state) {
        ++seed;
        SimController sim;
        sim.Configure([&](SimControllerState& s) { s.request_ms = request_ms; });
        auto device = Device(sim, false);
        const std::vector<uint8_t> data = Bytes(size, seed);
        if (network == 1) sim.SetLossyNetwork(0.01, 0.01, 300, 700 + seed);
        if (network == 2) sim.SetLossyNetwork(0.01, 0.05, 1000, 800 + seed);
        bool unproved = false;
        const auto t0 = Clock::now();
        const int r = ProvedDownload(*device, 0x80, data.data(), size, {}, &unproved);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        sim.SetLossyNetwork(0, 0, 0, 0);
        for (const auto& frame : sim.Requests(0x07)) starts += frame[5] == 1;
        for (const auto& t : sim.Transcript()) reached += t.to_controller;
        const auto held = sim.State().received;
        failed += r != 0;
        wrong += r == 0 && (held.count(0x80) == 0 || held.at(0x80) != data);
        ++runs;
    }
    const double blocks = (size + 236) / 237.0;
    state.counters["seconds_each"] = seconds / runs;
    state.counters["starts_each"] = static_cast<double>(starts) / runs;
    state.counters["requests_per_block"] = static_cast<double>(reached) / runs / blocks;
    state.counters["failed"] = failed;
    if (wrong != 0) state.SkipWithError("a download gave 0 without every byte");
}
BENCHMARK(BM_DownloadThroughPoorNetwork)
    ->ArgNames({"network", "kb", "request_ms"})
    ->Args({0, 200, 1})
    ->Args({1, 200, 1})
    ->Args({0, 566, 1})
    ->Args({2, 566, 1})
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
