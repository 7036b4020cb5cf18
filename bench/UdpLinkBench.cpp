// The UDP link's costs beside TCP's, and its waits under strangers' datagrams.
//
// BM_DownloadCpuPerBlock: the engine thread's CPU time per block of a 256 KB download to the
// simulated controller on loopback, over UDP and over TCP; "udp_over_tcp" is the target
// figure (at most 2).
// BM_CpuAcrossInterfaces: the same over UDP between two network namespaces of the
// benchmark's own joined by a pair of virtual interfaces (made and removed by it, private
// addresses inside them only): the engine thread's CPU per block of the download sent
// alone and of the download proved by reading it back (per download block, the read-back
// included), and of the wall time of each.
// BM_WaitUnderFlood: a 200 ms wait for a controller's answer that never comes while 70
// strangers flood the port with 60,000-byte datagrams; "overshoot_ms" (the wait beyond its
// limit, the worst of the runs; target at most 50) and "kept_kb" (what was kept for the
// strangers at most, bounded by UdpEndpoint::kKeptBytes).
// BM_LossToFullSpeed: a query whose answer is lost, then queries again, over UDP: "back_ms"
// is the time from the lost exchange's end to the end of the next query (its probe and
// itself), "query_ms" a query in step, and "probes" the probes sent per loss (target 1).
// BM_MemoryUnderCopies: for 4 s the link to a controller on loopback gets, from the
// controller's address, 7,000 copies a second of one 1 KB answer it took (a list of 170
// receivers) and 1,000 distinct 1 KB frames of a command not asked meanwhile (device
// information answers), while queries of 4 channels, SetStates and, every tenth, the
// receiver list run one after another: "memory_kb" the most VantoLink::MemoryBytes() held (read between requests), beside "bound_kb" (each store's
// kRememberedBytes and the echoes' kEchoesSentBytes); "rss_growth_kb" the process's resident
// memory at most during the flood over its size before; "sent_per_s" the datagrams sent a
// second; "requests", "failed" (not 0) and "wrong" (0 with values other than the controller's).
// The floor: the same requests for 4 s before, without the flood ("calm_..." of each).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <sched.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ProcStatus.h"
#include "SimController.h"
#include "SimFrame.h"
#include "OwnNetworkNamespace.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/VantoDevice.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"
#include "output/links/UdpEndpoint.h"

namespace {

constexpr uint32_t kImageBytes = 256u * 1024u;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<uint8_t> Image() {
    std::mt19937 gen(13);
    std::vector<uint8_t> out(kImageBytes);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

// CPU seconds of this thread for one download; negative when it failed.
double DownloadCpu(VantoDevice& device, SimController& sim, const std::vector<uint8_t>& image) {
    const double before = ThreadCpuSeconds();
    const int r = device.Download(0x01, image.data(), kImageBytes, {});
    const double cpu = ThreadCpuSeconds() - before;
    sim.ClearTranscript();
    return r == 0 ? cpu : -1;
}

void BM_DownloadCpuPerBlock(benchmark::State& state) {
    SimController sim;
    auto udp = std::make_unique<UDPPipe>();
    udp->Open("127.0.0.1", false, sim.StartUdp(0), 0);
    VantoDevice over_udp(std::move(udp), "bench");
    auto tcp = std::make_unique<TCPPipe>();
    tcp->Open("127.0.0.1", sim.StartTcp(0), 2000);
    VantoDevice over_tcp(std::move(tcp), "bench");
    const std::vector<uint8_t> image = Image();
    const double blocks = static_cast<double>(kImageBytes / VantoDevice::kDownloadBlock + 1);
    double udp_cpu = 0, tcp_cpu = 0;
    for (auto _ : state) {
        const double u = DownloadCpu(over_udp, sim, image);
        const double t = DownloadCpu(over_tcp, sim, image);
        if (u < 0 || t < 0) {
            state.SkipWithError(u < 0 ? "the UDP download failed" : "the TCP download failed");
            break;
        }
        udp_cpu += u;
        tcp_cpu += t;
    }
    const double runs = static_cast<double>(state.iterations()) * blocks;
    state.counters["udp_cpu_us_per_block"] = udp_cpu / runs * 1e6;
    state.counters["tcp_cpu_us_per_block"] = tcp_cpu / runs * 1e6;
    state.counters["udp_over_tcp"] = tcp_cpu > 0 ? udp_cpu / tcp_cpu : 0;
}

void BM_CpuAcrossInterfaces(benchmark::State& state) {
    const std::string ours = "zuv" + std::to_string(getpid() % 100000) + "a";
    const std::string theirs = "zuv" + std::to_string(getpid() % 100000) + "b";
    const std::vector<uint8_t> image = Image();
    const double blocks = static_cast<double>(kImageBytes / VantoDevice::kDownloadBlock + 1);
    constexpr int kDownloads = 4;
    double sent_cpu = 0, proved_cpu = 0, sent_s = 0, proved_s = 0;
    std::string error;
    for (auto _ : state) {
        SimController sim;
        std::promise<pid_t> controller_ns;
        std::promise<bool> moved;
        std::promise<int> controller_port;
        std::promise<void> done;
        std::shared_future<void> finished = done.get_future().share();
        std::thread controller([&] {
            const bool made = InOwnNamespace([&] {
                controller_ns.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
                int port = 0;
                const std::string up = "/usr/sbin/ip addr add 10.97.0.2/24 dev " + theirs + " && /usr/sbin/ip link set " +
                                       theirs + " up";
                if (moved.get_future().get() && std::system(up.c_str()) == 0) port = sim.StartUdpInOwnNamespace(0);
                controller_port.set_value(port);
                finished.wait();
                sim.Stop();
            });
            if (!made) controller_ns.set_value(0);
        });
        bool engine_side = false;
        const bool made = InOwnNamespace([&] {
            const pid_t other = controller_ns.get_future().get();
            if (other == 0) return;
            engine_side = true;
            const std::string setup = "/usr/sbin/ip link add " + ours + " type veth peer name " + theirs +
                                      " && /usr/sbin/ip link set " + theirs + " netns " + std::to_string(other) +
                                      " && /usr/sbin/ip addr add 10.97.0.1/24 dev " + ours + " && /usr/sbin/ip link set " +
                                      ours + " up";
            const bool set_up = std::system(setup.c_str()) == 0;
            moved.set_value(set_up);
            const int port = controller_port.get_future().get();
            if (!set_up || port <= 0) {
                error = "the pair of interfaces could not be set up";
            } else {
                auto udp = std::make_unique<UDPPipe>();
                udp->Open("10.97.0.2", false, port, 0);
                VantoDevice device(std::move(udp), "bench");
                for (int i = 0; i < kDownloads && error.empty(); ++i) {
                    for (const bool proved : {false, true}) {
                        const auto wall = std::chrono::steady_clock::now();
                        const double before = ThreadCpuSeconds();
                        const int r = proved ? ProvedDownload(device, 0x01, image.data(), kImageBytes, {}, nullptr)
                                             : device.Download(0x01, image.data(), kImageBytes, {});
                        (proved ? proved_cpu : sent_cpu) += ThreadCpuSeconds() - before;
                        (proved ? proved_s : sent_s) +=
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
                        sim.ClearTranscript();
                        if (r != 0) error = proved ? "a proved download failed" : "a download failed";
                    }
                }
            }
            std::system(("/usr/sbin/ip link del " + ours + " 2>/dev/null").c_str());
        });
        if (!made || !engine_side) moved.set_value(false);
        done.set_value();
        controller.join();
        if (!made || !engine_side) error = "no network namespace can be made here";
        if (!error.empty()) break;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double runs = static_cast<double>(state.iterations()) * kDownloads * blocks;
    state.counters["sent_cpu_us_per_block"] = sent_cpu / runs * 1e6;
    state.counters["proved_cpu_us_per_block"] = proved_cpu / runs * 1e6;
    state.counters["sent_wall_us_per_block"] = sent_s / runs * 1e6;
    state.counters["proved_wall_us_per_block"] = proved_s / runs * 1e6;
}

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_LossToFullSpeed(benchmark::State& state) {
    SimController sim;
    auto udp = std::make_unique<UDPPipe>();
    udp->Open("127.0.0.1", false, sim.StartUdp(0), 0);
    VantoDevice device(std::move(udp), "bench");
    std::vector<uint8_t> values;
    double back_ms = 0, query_ms = 0;
    size_t probes = 0;
    for (auto _ : state) {
        sim.InjectFault(SimFault::kSilence, 0x03);
        if (device.Query(0, 4, &values) == 0) {
            state.SkipWithError("the lost answer came");
            break;
        }
        sim.ClearTranscript();
        auto t = std::chrono::steady_clock::now();
        const int back = device.Query(100, 4, &values);
        back_ms += MsSince(t);
        probes += sim.Requests(0x0C).size();
        t = std::chrono::steady_clock::now();
        const int steady = device.Query(200, 4, &values);
        query_ms += MsSince(t);
        if (back != 0 || steady != 0) {
            state.SkipWithError("a query after the loss failed");
            break;
        }
    }
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["back_ms"] = back_ms / runs;
    state.counters["query_ms"] = query_ms / runs;
    state.counters["probes"] = static_cast<double>(probes) / runs;
}

constexpr int kStrangers = 70;
constexpr int kWaitMs = 200;

int SenderOn(const std::string& address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &from.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    return fd;
}

void BM_WaitUnderFlood(benchmark::State& state) {
    auto endpoint = UdpEndpoint::Bind(0, "127.0.0.1", false);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(endpoint->LocalPort()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::vector<int> strangers;
    for (int i = 0; i < kStrangers; ++i) strangers.push_back(SenderOn("127.0.1." + std::to_string(i + 1)));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string big(60000, 'x');
        while (!stop)
            for (int fd : strangers) sendto(fd, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    });
    endpoint->Await("127.0.0.2", true);
    double worst_ms = 0;
    size_t kept = 0;
    for (auto _ : state) {
        UdpEndpoint::Datagram d;
        const auto start = std::chrono::steady_clock::now();
        if (endpoint->Take("127.0.0.2", kWaitMs, &d) != 0) {
            state.SkipWithError("an answer came from nowhere");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst_ms = std::max(worst_ms, ms - kWaitMs);
        kept = std::max(kept, endpoint->KeptBytes());
    }
    stop = true;
    flood.join();
    for (int fd : strangers) close(fd);
    state.counters["overshoot_ms"] = worst_ms;
    state.counters["kept_kb"] = static_cast<double>(kept) / 1024;
    state.counters["kept_limit_kb"] = static_cast<double>(UdpEndpoint::kKeptBytes) / 1024;
}

// A frame as `frame`, its bytes from `at` on changed by `n`, its checksum made good again.
std::vector<uint8_t> Varied(std::vector<uint8_t> frame, size_t at, uint32_t n) {
    for (int i = 0; i < 4 && at + i + 1 < frame.size(); ++i) frame[at + i] = static_cast<uint8_t>(n >> (8 * i));
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    frame.back() = static_cast<uint8_t>(-sum);
    return frame;
}

void BM_MemoryUnderCopies(benchmark::State& state) {
    constexpr int kFloodMs = 4000;
    constexpr int kCopiesPerMs = 7, kDistinctPerMs = 1;
    constexpr int kReceivers = 170;  // a receiver list of about 1 KB
    SimController sim;
    const int port = sim.StartUdp(0);
    sim.Configure([](SimControllerState& s) {
        for (int c = 0; c < 512; ++c) s.channels[c] = static_cast<uint8_t>(c * 7 + 3);
        s.online = {{77, 0}};
        for (int i = 1; i < kReceivers; ++i) s.online.push_back({static_cast<uint32_t>(1000 + i), static_cast<uint16_t>(i)});
    });
    auto udp = std::make_unique<UDPPipe>();
    udp->Open("127.0.0.1", false, port, 0);
    const int local_port = udp->LocalPort();
    VantoDevice device(std::move(udp), "bench");
    std::vector<uint8_t> values, expected;
    std::vector<int> ids, addresses;
    // The 1 KB answer whose copies come: one the link took.
    if (device.Query(100, 4, &expected) != 0 || device.QueryOnlineDevice(&ids, &addresses) != 0) {
        state.SkipWithError("the first requests failed");
        return;
    }
    const std::vector<int> expected_ids = ids;
    std::vector<uint8_t> answer;
    for (const SimFrameRecord& r : sim.Transcript())
        if (!r.to_controller && r.bytes.size() > 5 && r.bytes[4] == 0x86) answer = r.bytes;
    if (answer.size() < 1000 || static_cast<int>(ids.size()) != kReceivers) {
        state.SkipWithError("no 1 KB answer of the receiver list");
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(local_port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const int fd = SenderOn("127.0.0.1");
    size_t memory = 0, sent = 0;
    // Without the flood (0), then with it (1).
    size_t requests[2] = {}, failed[2] = {}, wrong[2] = {};
    long rss_growth[2] = {};
    double flood_s = 0;
    const auto run = [&](bool flooded) {
        const long rss_before = StatusKb("VmRSS");
        std::atomic<bool> stop{false};
        std::atomic<long> rss_seen{rss_before};
        const auto start = std::chrono::steady_clock::now();
        std::thread flood([&] {
            uint32_t n = 0, ticks = 0;
            auto next = start;
            while (!stop) {
                for (int i = 0; flooded && i < kCopiesPerMs; ++i, ++sent)
                    sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                for (int i = 0; flooded && i < kDistinctPerMs; ++i, ++sent) {
                    std::vector<uint8_t> other = answer;
                    other[4] = 0x8C;  // a device information answer, not asked meanwhile
                    other = Varied(std::move(other), 9, ++n);
                    sendto(fd, other.data(), other.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                }
                if (++ticks % 50 == 0) rss_seen = std::max(rss_seen.load(), StatusKb("VmRSS"));
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
        });
        const int k = flooded ? 1 : 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kFloodMs)) {
            int r = 0;
            bool right = true;
            if (requests[k] % 10 == 0) {
                r = device.QueryOnlineDevice(&ids, &addresses);
                right = ids == expected_ids;
            } else if (requests[k] % 2 == 0) {
                r = device.Query(100, 4, &values);
                right = values == expected;
            } else {
                uint8_t status = 0;
                r = device.SetState(77, 1, &status);
            }
            ++requests[k];
            failed[k] += r != 0 ? 1 : 0;
            wrong[k] += r == 0 && !right ? 1 : 0;
            memory = std::max(memory, device.Link().MemoryBytes());
            // The controller's own record of frames is no part of the link's memory.
            if (requests[k] % 256 == 0) sim.ClearTranscript();
        }
        stop = true;
        flood.join();
        if (flooded) flood_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rss_growth[k] = std::max(rss_seen.load(), StatusKb("VmRSS")) - rss_before;
    };
    for (auto _ : state) {
        run(false);
        run(true);
    }
    close(fd);
    state.counters["memory_kb"] = static_cast<double>(memory) / 1024;
    state.counters["bound_kb"] =
        static_cast<double>(5 * vanto_limits::kRememberedBytes + vanto_limits::kEchoesSentBytes) / 1024;
    state.counters["rss_growth_kb"] = static_cast<double>(rss_growth[1]);
    state.counters["calm_rss_growth_kb"] = static_cast<double>(rss_growth[0]);
    state.counters["sent_per_s"] = static_cast<double>(sent) / std::max(flood_s, 1e-9);
    state.counters["requests"] = static_cast<double>(requests[1]);
    state.counters["failed"] = static_cast<double>(failed[1]);
    state.counters["wrong"] = static_cast<double>(wrong[1]);
    state.counters["calm_requests"] = static_cast<double>(requests[0]);
    state.counters["calm_failed"] = static_cast<double>(failed[0]);
    state.counters["calm_wrong"] = static_cast<double>(wrong[0]);
}

}  // namespace

BENCHMARK(BM_DownloadCpuPerBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CpuAcrossInterfaces)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LossToFullSpeed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WaitUnderFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_MemoryUnderCopies)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
