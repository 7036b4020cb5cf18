// What proving an answer the request's costs, and how soon a controller that answers
// again is used.
//
// BM_ProvedRoundTrip/<link>/<kind>: a Query of 4 channels (kind 0) or a SetState (kind 1)
// to the simulated controller on loopback over UDP (0), TCP (1) or USB (2): "proved_ms" the
// whole exchange (the answer proved by the echo request sent right behind it), "bare_ms"
// the same request frame sent and its answer frame read on a link of its own with no proof,
// "cost_ms" the difference.
// BM_ProvedAway/<link>/<kind>/<away_ms>: the same with the controller away_ms away each way
// (every answer goes out 2 * away_ms after its request, in order), for a Query (0), a
// SetState (1) and a ControlWithAck (2), over UDP (0) and TCP (1).
// BM_AfterOneSlowAnswer/<link>: one Query answered in 600 ms, then 16 Queries and 16
// KeyPresses with the controller 20 ms away: "slow_ms" the slow exchange, "next_ms" the mean
// of the 32 after it, "bare_ms" the bare round trip.
// BM_ReturnToFirstSuccess/<link>: the controller is silent for an exchange and for every
// probe of the next (each probe kind's answer is then owed), then answers again: "back_ms"
// is the time from its return to the end of the first successful Query, "tries" the Queries
// that took (target 1), "probes" the probes they sent (target 1).
// BM_FalseZeroOdds/<echo>/<copy_percent>: the one case left unproved, measured: SetStates
// (each with a status of its own) over UDP through a network losing 5 % of the datagrams and
// copying <copy_percent> % of the answers 1-2 ms late, to a controller that answers the echo
// (1) or does not (0, proved by the question): "false_zero" the SetStates that gave 0 with
// another one's status, "zeros" those that gave 0, "window_ms" the mean proved exchange.
// BM_LateCopiesWithoutEcho/<echo>/<late_ms>/<lost_percent>: copies later than a copy lives,
// measured: every answer (the proofs' too) copied late_ms late, lost_percent % of the
// datagrams lost, 400 commands over UDP paced to last 3 * late_ms, in turn a SetState (a
// receiver and a status of its own) and a Query (the same 4 channels, holding the Query's
// number), to a controller that does not answer the echo (0) or does (1): "own" the commands
// that gave 0 with their own answer, "false_zero" those that gave 0 with another's,
// "failed_7" and "failed_other" those that gave another code ("code_<n>" by code),
// "failed_done" the SetStates among them carried out all the same, "lost" the datagrams the
// network lost, "lives_ms" how long the link keeps answers at the end. The label tells the
// seed the network's draws follow and the numbers of the commands that gave a false 0.
// BM_JitterOdds/<echo>/<jitter_ms>: each answer delayed on its way 0 to jitter_ms on its own
// (answers overtake one another), nothing lost or copied, 400 commands over UDP in turn a
// SetState, a KeyPress (a key of its own) and a Query as above, counted as above; a KeyPress
// that gave 0 without its key pressed is a false 0, "failed_done" counts KeyPresses too (a
// failure the user sees of a command done).
// BM_DownloadAway/<tcp>/<delayed_acks>: a download of 100 KB with the controller 20 ms away,
// over UDP (0) or TCP (1), the controller's stack acknowledging at once (0) or delaying its
// acknowledgements as an interactive peer's does (1): "download_s" its wall time. A request
// and its proof leave at once over TCP, so it takes about the UDP time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeHidBackend.h"
#include "BareExchange.h"
#include "SimController.h"
#include "output/controller/LinkStep.h"
#include "output/controller/VantoDevice.h"
#include "output/links/DeviceFrame.h"
#include "output/links/HIDPipe.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// A simulated controller on loopback UDP and TCP and on USB behind the fake back end.
struct Rig {
    SimController sim;
    FakeHidBackend hid;
    int udp_port = sim.StartUdp(0);
    int tcp_port = sim.StartTcp(0);

    Rig() {
        hid.Attach(HIDPipe::kVendorId, HIDPipe::kProductId, sim.HidDevice());
        sim.Configure([](SimControllerState& s) {
            for (int c = 0; c < 512; ++c) s.channels[c] = static_cast<uint8_t>(c + 1);
        });
    }

    std::unique_ptr<IOPipe> Pipe(int link) {
        switch (link) {
            case 0: {
                auto udp = std::make_unique<UDPPipe>();
                udp->Open("127.0.0.1", false, udp_port, 0);
                return udp;
            }
            case 1: {
                auto tcp = std::make_unique<TCPPipe>();
                tcp->Open("127.0.0.1", tcp_port, 2000);
                tcp->address = sim.State().device_code;
                return tcp;
            }
            default: {
                auto usb = std::make_unique<HIDPipe>();
                usb->Open();
                usb->address = sim.State().device_code;
                return usb;
            }
        }
    }
};

const char* kLinkNames[] = {"udp", "tcp", "usb"};

void BM_ProvedRoundTrip(benchmark::State& state) {
    const int link = static_cast<int>(state.range(0));
    const bool query = state.range(1) == 0;
    Rig rig;
    VantoDevice device(rig.Pipe(link), "bench");
    // The bare link speaks from a pipe of its own (a USB device is opened once more).
    std::unique_ptr<IOPipe> bare = rig.Pipe(link);
    const std::vector<uint8_t> query_payload{100, 0, 4, 0}, state_payload{77, 0, 0, 0, 1};
    std::vector<uint8_t> values;
    uint8_t status = 0;
    double proved_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        const int r = query ? device.Query(100, 4, &values) : device.SetState(77, 1, &status);
        proved_ms += MsSince(t);
        t = std::chrono::steady_clock::now();
        const bool ok = BareExchange(*bare, query ? 0x03 : 0x09, query ? query_payload : state_payload);
        bare_ms += MsSince(t);
        if (r != 0 || !ok) {
            state.SkipWithError(r != 0 ? "the proved exchange failed" : "the bare exchange failed");
            break;
        }
    }
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetLabel(std::string(kLinkNames[link]) + (query ? " Query" : " SetState"));
    state.counters["proved_ms"] = proved_ms / runs;
    state.counters["bare_ms"] = bare_ms / runs;
    state.counters["cost_ms"] = (proved_ms - bare_ms) / runs;
}

// One exchange of the kind: a Query of 4 channels, a SetState, a ControlWithAck of 1 value.
int ProvedExchange(VantoDevice& device, int kind) {
    std::vector<uint8_t> values;
    uint8_t status = 0;
    const uint8_t value = 7;
    switch (kind) {
        case 0: return device.Query(100, 4, &values);
        case 1: return device.SetState(77, 1, &status);
        default: return device.ControlWithAck(10, &value, 1, &status);
    }
}

bool BareOf(IOPipe& pipe, int kind) {
    switch (kind) {
        case 0: return BareExchange(pipe, 0x03, {100, 0, 4, 0});
        case 1: return BareExchange(pipe, 0x09, {77, 0, 0, 0, 1});
        default: return BareExchange(pipe, 0x02, {10, 0, 7});
    }
}

const char* kKindNames[] = {"Query", "SetState", "ControlWithAck"};

void BM_ProvedAway(benchmark::State& state) {
    const int link = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const int away_ms = static_cast<int>(state.range(2));
    Rig rig;
    rig.sim.Configure([&](SimControllerState& s) { s.answer_ms = 2 * away_ms; });
    VantoDevice device(rig.Pipe(link), "bench");
    std::unique_ptr<IOPipe> bare = rig.Pipe(link);
    double proved_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        const int r = ProvedExchange(device, kind);
        proved_ms += MsSince(t);
        t = std::chrono::steady_clock::now();
        const bool ok = BareOf(*bare, kind);
        bare_ms += MsSince(t);
        if (r != 0 || !ok) {
            state.SkipWithError(r != 0 ? "the proved exchange failed" : "the bare exchange failed");
            break;
        }
    }
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetLabel(std::string(kLinkNames[link]) + " " + kKindNames[kind] + " " + std::to_string(away_ms) + " ms away");
    state.counters["proved_ms"] = proved_ms / runs;
    state.counters["bare_ms"] = bare_ms / runs;
    state.counters["cost_ms"] = (proved_ms - bare_ms) / runs;
}

void BM_AfterOneSlowAnswer(benchmark::State& state) {
    const int link = static_cast<int>(state.range(0));
    Rig rig;
    rig.sim.Configure([](SimControllerState& s) { s.answer_ms = 40; });
    VantoDevice device(rig.Pipe(link), "bench");
    std::unique_ptr<IOPipe> bare = rig.Pipe(link);
    std::vector<uint8_t> values;
    double slow_ms = 0, next_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        rig.sim.AnswerSlow(0x03, 600);
        auto t = std::chrono::steady_clock::now();
        int r = device.Query(100, 4, &values);
        slow_ms += MsSince(t);
        t = std::chrono::steady_clock::now();
        for (int i = 0; i < 16 && r == 0; ++i) r = device.Query(100, 4, &values);
        for (int i = 0; i < 16 && r == 0; ++i) r = device.KeyPress(static_cast<uint16_t>(i));
        next_ms += MsSince(t) / 32;
        t = std::chrono::steady_clock::now();
        const bool ok = BareOf(*bare, 0);
        bare_ms += MsSince(t);
        if (r != 0 || !ok) {
            state.SkipWithError(r != 0 ? "a proved exchange failed" : "the bare exchange failed");
            break;
        }
    }
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetLabel(kLinkNames[link]);
    state.counters["slow_ms"] = slow_ms / runs;
    state.counters["next_ms"] = next_ms / runs;
    state.counters["bare_ms"] = bare_ms / runs;
}

size_t ProbesSent(const SimController& sim) {
    size_t n = 0;
    for (const auto& f : sim.Requests(LinkStep::kEchoProbe)) n += f.size() >= 13 && f[11] >= 0xF0 && f[11] < 0xF8 ? 1 : 0;
    for (uint8_t probe : LinkStep::ProbeRequests()) n += sim.Requests(probe).size();
    return n;
}

void BM_ReturnToFirstSuccess(benchmark::State& state) {
    const int link = static_cast<int>(state.range(0));
    Rig rig;
    VantoDevice device(rig.Pipe(link), "bench");
    std::vector<uint8_t> values;
    double back_ms = 0;
    size_t tries = 0, probes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.sim.SetSilent(true);
        if (device.Query(0, 4, &values) == 0 || device.Query(0, 4, &values) == 0) {
            state.SkipWithError("a silent controller answered");
            break;
        }
        rig.sim.SetSilent(false);
        rig.sim.ClearTranscript();
        state.ResumeTiming();
        const auto back = std::chrono::steady_clock::now();
        int r = -1;
        for (int attempt = 0; attempt < 100 && r != 0; ++attempt, ++tries) r = device.Query(100, 4, &values);
        back_ms += MsSince(back);
        probes += ProbesSent(rig.sim);
        if (r != 0) {
            state.SkipWithError("the controller was not reached again");
            break;
        }
    }
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetLabel(kLinkNames[link]);
    state.counters["back_ms"] = back_ms / runs;
    state.counters["tries"] = static_cast<double>(tries) / runs;
    state.counters["probes"] = static_cast<double>(probes) / runs;
}

void BM_FalseZeroOdds(benchmark::State& state) {
    const bool echo = state.range(0) != 0;
    const double copy = static_cast<double>(state.range(1)) / 100.0;
    Rig rig;
    if (!echo) rig.sim.Configure([](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; });
    VantoDevice device(rig.Pipe(0), "bench");
    uint8_t status = 0;
    device.SetState(77, 0, &status);  // the echo is learnt
    rig.sim.SetLossyNetwork(0.05, copy, 2, 118);
    int false_zero = 0, zeros = 0, runs = 0;
    double proved_ms = 0;
    for (auto _ : state) {
        const uint8_t expected = static_cast<uint8_t>(1 + runs % 250);
        rig.sim.Configure([&](SimControllerState& s) { s.status = expected; });
        const auto t = std::chrono::steady_clock::now();
        status = 0;
        if (device.SetState(77, expected, &status) == 0) {
            ++zeros;
            proved_ms += MsSince(t);
            false_zero += status != expected ? 1 : 0;
        }
        ++runs;
    }
    state.SetLabel(std::string(echo ? "echo" : "question") + ", 5 % lost, " + std::to_string(state.range(1)) +
                   " % copied");
    state.counters["false_zero"] = false_zero;
    state.counters["zeros"] = zeros;
    state.counters["window_ms"] = zeros > 0 ? proved_ms / zeros : 0;
}

// The commands of the odds benches, each telling its own answer apart, and their tally.
struct Odds {
    int own = 0, false_zero = 0, failed_7 = 0, failed_other = 0, failed_done = 0;
    std::vector<int> false_at;  // the numbers of the commands that gave a false 0
    int sets = 0, queries = 0;
    std::vector<uint32_t> failed_receivers;
    std::vector<uint16_t> zero_keys, failed_keys;

    void Zero(bool own_answer, int i) {
        if (own_answer) {
            ++own;
            return;
        }
        ++false_zero;
        false_at.push_back(i);
    }
    std::map<int, int> codes;  // the failures by code
    void Failed(int r) {
        ++(r == 7 ? failed_7 : failed_other);
        ++codes[r];
    }

    // The i-th command: 0 a SetState, 1 a Query, 2 a KeyPress.
    void Run(VantoDevice& device, SimController& sim, int kind, int i) {
        if (kind == 0) {
            const uint8_t expected = static_cast<uint8_t>(1 + sets++ % 255);
            const uint32_t receiver = 50000u + static_cast<uint32_t>(i);
            sim.Configure([&](SimControllerState& s) { s.status = expected; });
            uint8_t status = 0;
            const int r = device.SetState(receiver, 1, &status);
            if (r == 0) {
                Zero(status == expected, i);
            } else {
                Failed(r);
                failed_receivers.push_back(receiver);
            }
        } else if (kind == 1) {
            const int n = queries++;
            const std::vector<uint8_t> expected{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0xA5,
                                                static_cast<uint8_t>(n * 7 + 1)};
            sim.Configure([&](SimControllerState& s) { std::copy(expected.begin(), expected.end(), s.channels.begin() + 100); });
            std::vector<uint8_t> values;
            const int r = device.Query(100, 4, &values);
            if (r == 0) Zero(values == expected, i);
            else Failed(r);
        } else {
            const uint16_t key = static_cast<uint16_t>(3000 + i);
            const int r = device.KeyPress(key);
            if (r == 0) zero_keys.push_back(key);
            else {
                Failed(r);
                failed_keys.push_back(key);
            }
        }
    }

    // What the controller carried out, read once every command has returned: a 0 for a
    // change not made is false, a failure of one made was done all the same.
    void Settle(const SimController& sim) {
        const SimControllerState s = sim.State();
        std::set<uint32_t> receivers;
        for (const auto& [uuid, value] : s.set_states) receivers.insert(uuid);
        const std::set<uint16_t> keys(s.keys.begin(), s.keys.end());
        for (uint32_t r : failed_receivers) failed_done += receivers.count(r) ? 1 : 0;
        for (uint16_t k : failed_keys) failed_done += keys.count(k) ? 1 : 0;
        for (uint16_t k : zero_keys) {
            if (keys.count(k)) ++own;
            else Zero(false, k - 3000);
        }
    }

    // The numbers of the false 0s, for the label.
    std::string FalseAt() const {
        std::string text;
        for (int i : false_at) text += (text.empty() ? ", false 0 at " : " ") + std::to_string(i);
        return text;
    }

    void Report(benchmark::State& state, const SimController& sim) const {
        size_t lost = 0;
        for (const auto& record : sim.Transcript()) lost += record.note == "lost" || record.note == "answer lost" ? 1 : 0;
        state.counters["own"] = own;
        state.counters["false_zero"] = false_zero;
        state.counters["failed_7"] = failed_7;
        state.counters["failed_other"] = failed_other;
        state.counters["failed_done"] = failed_done;
        state.counters["lost"] = static_cast<double>(lost);
        for (const auto& [code, n] : codes) state.counters["code_" + std::to_string(code)] = n;
    }
};

void BM_LateCopiesWithoutEcho(benchmark::State& state) {
    const bool echo = state.range(0) != 0;
    const int late_ms = static_cast<int>(state.range(1));
    const int lost_percent = static_cast<int>(state.range(2));
    const unsigned seed = 1300u + static_cast<unsigned>(late_ms + lost_percent + (echo ? 7 : 0));
    Rig rig;
    if (!echo) rig.sim.Configure([](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; });
    VantoDevice device(rig.Pipe(0), "bench");
    device.KeyPress(1);  // the echo is learnt
    rig.sim.SetLossyNetwork(lost_percent / 100.0, 0, 1, seed);
    rig.sim.CopyAfter(-1, late_ms, 1 << 30);
    Odds odds;
    int i = 0;
    // Commands paced so that the run lasts three times the copies' lateness: copies meet
    // the commands of two thirds of it.
    const auto gap = std::chrono::milliseconds(late_ms * 3 / 400);
    for (auto _ : state) {
        odds.Run(device, rig.sim, i % 2, i), ++i;
        std::this_thread::sleep_for(gap);
    }
    odds.Settle(rig.sim);
    state.SetLabel(std::string(echo ? "echo" : "question") + ", copies " + std::to_string(late_ms) + " ms late, " +
                   std::to_string(lost_percent) + " % lost, seed " + std::to_string(seed) + odds.FalseAt());
    odds.Report(state, rig.sim);
    state.counters["lives_ms"] = device.Link().Times().CopyLivesMs();
}

void BM_JitterOdds(benchmark::State& state) {
    const bool echo = state.range(0) != 0;
    const int jitter_ms = static_cast<int>(state.range(1));
    const unsigned seed = 2300u + static_cast<unsigned>(jitter_ms + (echo ? 7 : 0));
    Rig rig;
    if (!echo) rig.sim.Configure([](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; });
    VantoDevice device(rig.Pipe(0), "bench");
    device.KeyPress(1);  // the echo is learnt
    rig.sim.SetLossyNetwork(0, 0, 1, seed);
    rig.sim.SetNetworkDelay(jitter_ms);
    Odds odds;
    int i = 0;
    // In turn a SetState, a KeyPress and a Query.
    for (auto _ : state) odds.Run(device, rig.sim, std::array<int, 3>{0, 2, 1}[i % 3], i), ++i;
    odds.Settle(rig.sim);
    state.SetLabel(std::string(echo ? "echo" : "question") + ", answers 0-" + std::to_string(jitter_ms) +
                   " ms on their way, seed " + std::to_string(seed) + odds.FalseAt());
    odds.Report(state, rig.sim);
}

void BM_DownloadAway(benchmark::State& state) {
    const bool tcp = state.range(0) != 0;
    Rig rig;
    rig.sim.Configure([](SimControllerState& s) { s.answer_ms = 20; });
    rig.sim.DelayTcpAcks(state.range(1) != 0);
    VantoDevice device(rig.Pipe(tcp ? 1 : 0), "bench");
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    double seconds = 0;
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        if (device.Download(0x01, data.data(), static_cast<uint32_t>(data.size()), {}) != 0) {
            state.SkipWithError("download failed");
            break;
        }
        seconds += MsSince(t) / 1000.0;
    }
    state.SetLabel(std::string(tcp ? "tcp" : "udp") + (state.range(1) != 0 ? ", acknowledgements delayed" : ""));
    state.counters["download_s"] = seconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

}  // namespace

BENCHMARK(BM_DownloadAway)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_FalseZeroOdds)
    ->ArgsProduct({{0, 1}, {5, 50}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(400);
BENCHMARK(BM_LateCopiesWithoutEcho)
    ->ArgsProduct({{0, 1}, {2500, 4000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(400);
BENCHMARK(BM_JitterOdds)
    ->ArgsProduct({{0, 1}, {20, 50}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(400);
BENCHMARK(BM_ProvedRoundTrip)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);
BENCHMARK(BM_ProvedAway)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {20, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_AfterOneSlowAnswer)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReturnToFirstSuccess)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
