// A download over TCP to a controller whose stack holds a second small answer back until
// the first is acknowledged (Nagle's algorithm) and to one that sends each at once, beside
// a bare exchange with the same controller: one request written, its one answer read.
//
// BM_TcpDownloadBesideBareExchange reports the controller's own round trip (bare_ms, the
// mean of 20 bare exchanges of a device-information request on a connection of their
// own), the download's time per step (step_ms: the start, every block and the end, each
// counted as the controller received it) and the download beside the stop-and-wait floor
// (per_floor: one bare round trip a step, and the pause left after the end for the
// controller to store the file). Our delayed acknowledgement shows as about 40 ms more a
// step with the controller that uses Nagle; on loopback without delay (answer_ms 0) the
// floor is the engine's own work, and step_ms alone tells.
// Args: the controller uses Nagle (1) or not (0), its answer delay in ms (the controller
// that far away), the file's bytes.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "SimController.h"
#include "SimFrame.h"
#include "output/controller/VantoDevice.h"
#include "output/links/VantoLimits.h"
#include "output/links/TCPPipe.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of one device-information request and its whole answer on a connection of its
// own (TCP_NODELAY); a negative value when the controller could not be reached.
double BareExchangeSeconds(int port, int exchanges) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    const std::vector<uint8_t> request = SimBuildFrame(0xFF, 0x0C, {});
    std::vector<uint8_t> in(4096);
    double total = 0;
    for (int i = 0; i < exchanges; ++i) {
        const auto t0 = Clock::now();
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
        SimFrameReader reader;
        bool whole = false;
        while (!whole) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = recv(fd, in.data(), in.size(), 0);
            if (n <= 0) break;
            for (const auto& segment : reader.Feed(in.data(), static_cast<size_t>(n))) whole = whole || segment.ok;
        }
        if (!whole) {
            close(fd);
            return -1;
        }
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    close(fd);
    return total / exchanges;
}

// The start, blocks and end the controller received.
size_t Steps(const SimController& sim) { return sim.Requests(0x07).size() + sim.Requests(0x08).size(); }

void BM_TcpDownloadBesideBareExchange(benchmark::State& state) {
    const bool nagle = state.range(0) != 0;
    const int answer_ms = static_cast<int>(state.range(1));
    const auto size = static_cast<uint32_t>(state.range(2));
    SimController sim;
    sim.UseNagle(nagle);
    sim.Configure([&](SimControllerState& s) { s.answer_ms = answer_ms; });
    const int port = sim.StartTcp(0);
    auto link = std::make_unique<TCPPipe>();
    link->Open("127.0.0.1", port, 2000);
    VantoDevice device_record(std::move(link), "bench");
    VantoDevice* device = &device_record;
    std::vector<uint8_t> data(size);
    std::mt19937 gen(7);
    for (auto& b : data) b = static_cast<uint8_t>(gen());
    // The link learns the controller first: that wait is not the download's.
    const std::vector<uint8_t> warm(300, 1);
    if (device->Download(0x02, warm.data(), static_cast<uint32_t>(warm.size()), {}) != 0) {
        state.SkipWithError("first download failed");
        return;
    }
    double seconds = 0;
    size_t steps = 0;
    for (auto _ : state) {
        sim.ClearTranscript();
        const auto t0 = Clock::now();
        if (device->Download(0x01, data.data(), size, {}) != 0) {
            state.SkipWithError("download failed");
            return;
        }
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        steps += Steps(sim);
    }
    if (sim.State().received.at(0x01) != data) {
        state.SkipWithError("the controller holds other bytes");
        return;
    }
    const double bare = BareExchangeSeconds(port, 20);
    if (bare <= 0) {
        state.SkipWithError("no bare exchange");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bare * 1e3;
    // The pause the link leaves the controller to store the file after its end is no step's.
    const double stored = n * vanto_limits::kStoreMs / 1e3;
    state.counters["step_ms"] = (seconds - stored) / static_cast<double>(steps) * 1e3;
    state.counters["per_floor"] = seconds / (static_cast<double>(steps) * bare + stored);
}

}  // namespace

BENCHMARK(BM_TcpDownloadBesideBareExchange)
    ->ArgNames({"nagle", "answer_ms", "bytes"})
    ->Args({0, 20, 100000})
    ->Args({1, 20, 100000})
    ->Args({0, 0, 100000})
    ->Args({1, 0, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
