// A controller as loose as the wire protocol allows: whatever it puts in the bytes the
// engine skips, answers that come late and repeat nothing of their request, a link that
// is down for a while during a wait, a restart without a word.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ControllerRig.h"
#include "OwnNetworkNamespace.h"
#include "ResultCodes.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/LinkStep.h"
#include "output/controller/VantoMng.h"

namespace {

std::string CaseName(Link link, const char* what) { return std::string(LinkName(link)) + ": " + what; }

// Counts of the simulator's own records with this note ("late", "link down", ...).
size_t Noted(const SimController& sim, const std::string& note) {
    size_t n = 0;
    for (const auto& r : sim.Transcript()) n += r.note == note ? 1 : 0;
    return n;
}

}  // namespace

// Zeros or ones where the answers of 0x82, 0x83, the firmware and 0xB0 have bytes the
// engine skips: every exchange reads what it needs.
TEST(SkippedBytes, AreNeitherReadNorChecked) {
    const std::vector<uint8_t> firmware = RandomBytes(300, 21), upload = RandomBytes(300, 22);
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        for (int fill : {0x00, 0xFF}) {
            SCOPED_TRACE(CaseName(link, fill == 0 ? "zeros" : "ones"));
            ControllerRig rig(OwnLoopbackAddress());
            rig.sim.Configure([&](SimControllerState& s) {
                s.skipped_fill = fill;
                s.status = 3;
                for (int i = 0; i < 3; ++i) s.channels[300 + i] = static_cast<uint8_t>(40 + i);
                s.uploads[0x80] = upload;
            });
            auto device = rig.Device(link);
            const uint8_t value = 9;
            uint8_t status = 0;
            EXPECT_EQ(device->ControlWithAck(600, &value, 1, &status), zu::kOk);
            EXPECT_EQ(status, 3);
            std::vector<uint8_t> values;
            EXPECT_EQ(device->Query(300, 3, &values), zu::kOk);
            EXPECT_EQ(values, (std::vector<uint8_t>{40, 41, 42}));
            EXPECT_EQ(device->WritePortTrigger(2, 7), zu::kOk);
            std::vector<uint8_t> fetched;
            EXPECT_EQ(device->Upload(0x80, &fetched, {}), zu::kOk);
            EXPECT_EQ(fetched, upload);
            EXPECT_EQ(device->UpdateFirmware(firmware.data(), static_cast<uint32_t>(firmware.size()), {}), zu::kOk);
            const SimControllerState state = rig.sim.State();
            EXPECT_EQ(state.channels[600], 9);
            EXPECT_EQ(state.port_triggers.at(2), 7);
            EXPECT_EQ(std::vector<uint8_t>(state.firmware.begin(), state.firmware.end()), firmware);
            EXPECT_EQ(state.firmware_end, 1);
        }
    }
}

namespace {

// Two exchanges of the same command whose answers repeat nothing of their requests: the
// first one's answer comes late, the second must read its own.
struct SamePair {
    const char* name;
    uint8_t command;
    int limit_ms;  // the first exchange's time limit
    std::function<void(SimControllerState&)> before_first, before_next;
    std::function<int(VantoDevice&)> first;
    std::function<void(VantoDevice&)> next;  // runs and checks the second exchange
    // Requests the first exchange sends: a question whose answer did not come is asked
    // again (both answers come late here).
    size_t asks = 1;
};

const SamePair kSamePairs[] = {
    {"state 5, then state 7", 0x09, 2000, [](SimControllerState& s) { s.status = 5; },
     [](SimControllerState& s) { s.status = 7; },
     [](VantoDevice& d) {
         uint8_t status = 0;
         return d.SetState(77, 5, &status);
     },
     [](VantoDevice& d) {
         uint8_t status = 0;
         EXPECT_EQ(d.SetState(77, 7, &status), zu::kOk);
         EXPECT_EQ(status, 7);
     }},
    {"channels from 0, then from 100", 0x03, 1000, [](SimControllerState&) {}, [](SimControllerState&) {},
     [](VantoDevice& d) {
         std::vector<uint8_t> v;
         return d.Query(0, 4, &v);
     },
     [](VantoDevice& d) {
         std::vector<uint8_t> v;
         EXPECT_EQ(d.Query(100, 4, &v), zu::kOk);
         EXPECT_EQ(v, (std::vector<uint8_t>{100, 101, 102, 103}));
     },
     2},
    {"acknowledged output with status 2, then 4", 0x02, 2000, [](SimControllerState& s) { s.status = 2; },
     [](SimControllerState& s) { s.status = 4; },
     [](VantoDevice& d) {
         const uint8_t v = 1;
         uint8_t status = 0;
         return d.ControlWithAck(0, &v, 1, &status);
     },
     [](VantoDevice& d) {
         const uint8_t v = 1;
         uint8_t status = 0;
         EXPECT_EQ(d.ControlWithAck(10, &v, 1, &status), zu::kOk);
         EXPECT_EQ(status, 4);
     }},
    {"task progress at 10, then at 42", 0x05, 2000, [](SimControllerState& s) { s.percent = 10; },
     [](SimControllerState& s) { s.percent = 42; },
     [](VantoDevice& d) { return d.QueryTaskProgress(nullptr, nullptr, nullptr); },
     [](VantoDevice& d) {
         int task = -1, percent = -1, gears = -1;
         EXPECT_EQ(d.QueryTaskProgress(&task, &percent, &gears), zu::kOk);
         EXPECT_EQ(percent, 42);
     },
     2},
    {"address of a receiver not on the line (refused), then of one that is", 0x07, 1000,
     [](SimControllerState&) {}, [](SimControllerState&) {},
     [](VantoDevice& d) { return d.AssignAddr(99, 3); },
     [](VantoDevice& d) { EXPECT_EQ(d.AssignAddr(77, 4), zu::kOk); }},
};

}  // namespace

// An answer that comes after its time limit is never read as the next exchange's, even
// when that exchange has the same command byte and its answer repeats nothing: over TCP
// the next exchange runs on a new connection (the late answer comes just as the next
// request does, on the old one); over UDP and USB the late answer comes a while after the
// first exchange gave up, before the next exchange, which drops it and probes first.
TEST(LateAnswerOfTheSameCommand, IsNeverReadAsTheNextOnes) {
    for (Link link : {Link::kTcp, Link::kUdp, Link::kHid}) {
        for (const SamePair& c : kSamePairs) {
            SCOPED_TRACE(CaseName(link, c.name));
            ControllerRig rig(OwnLoopbackAddress());
            rig.sim.Configure([](SimControllerState& s) {
                s.skipped_fill = 0;
                for (int i = 0; i < 4; ++i) s.channels[i] = static_cast<uint8_t>(i + 1), s.channels[100 + i] = 100 + i;
                s.online = {{77, 0}};
            });
            auto device = rig.Device(link);
            LearnTheEcho(*device, c.command);
            rig.sim.ClearTranscript();
            rig.sim.Configure(c.before_first);
            if (link == Link::kTcp) {
                rig.sim.InjectFault(SimFault::kLate, c.command);
            } else {
                rig.sim.AnswerLate(c.command, c.limit_ms + 300, static_cast<int>(c.asks));
            }
            // Over TCP the echo behind the first request is the next request the controller
            // gets: the held answer goes out before the echo's, as the first one's own.
            const int first = c.first(*device);
            if (link != Link::kTcp) {
                EXPECT_NE(first, zu::kOk);
            }
            ASSERT_TRUE(AwaitLateSent(rig.sim, link == Link::kTcp ? 0 : c.asks)) << "late answers not sent";
            rig.sim.Configure(c.before_next);
            c.next(*device);
            // A question whose same request was answered lately (the task progress, taken
            // over TCP) is asked twice at once: its answer may equal the earlier one.
            const size_t next_asks = link == Link::kTcp && c.command == 0x05 ? 2 : 1;
            // A Query goes alone over TCP: nothing behind it releases the held answer until
            // it is asked again.
            const size_t first_asks = link == Link::kTcp ? (c.command == 0x03 ? 2 : 1) : c.asks;
            EXPECT_EQ(rig.sim.Requests(c.command).size(), first_asks + next_asks);
        }
    }
}

namespace {

// A kind of exchange and how the i-th of a sequence (0, 1, 2) runs: each asks for other
// data and says whether what it gave on success was its own. The fault goes on the
// answer to `command` after the first `skip` of them.
struct StepKind {
    const char* name;
    uint8_t command;
    int skip;
    bool transfer;  // a stop can end it
    std::function<int(VantoDevice&, SimController&, int, bool*, const VantoProgress&)> run;
};

// Channel i holds i + 1. Values the answer did not carry are 0, at the end only.
int QueryChannels(VantoDevice& d, uint16_t start, int count, bool* own) {
    std::vector<uint8_t> values;
    const int r = d.Query(start, count, &values);
    *own = static_cast<int>(values.size()) == count;
    bool carried = true;
    for (int k = 0; k < count && *own; ++k) {
        carried = carried && values[k] != 0;
        *own = carried ? values[k] == static_cast<uint8_t>(start + k + 1) : values[k] == 0;
    }
    return r;
}

const StepKind kStepKinds[] = {
    {"queries of 4 channels", 0x03, 0, false,
     [](VantoDevice& d, SimController&, int i, bool* own, const VantoProgress&) {
         return QueryChannels(d, static_cast<uint16_t>(100 * i), 4, own);
     }},
    {"a query of 4 channels, then of 2 and 7", 0x03, 0, false,
     [](VantoDevice& d, SimController&, int i, bool* own, const VantoProgress&) {
         return QueryChannels(d, static_cast<uint16_t>(1 + 20 * i), i == 0 ? 4 : 2 + 5 * (i - 1), own);
     }},
    {"receiver states", 0x09, 0, false,
     [](VantoDevice& d, SimController& sim, int i, bool* own, const VantoProgress&) {
         const uint8_t expected = static_cast<uint8_t>(5 + 2 * i);
         sim.Configure([&](SimControllerState& s) { s.status = expected; });
         uint8_t status = 0;
         const int r = d.SetState(77, static_cast<uint8_t>(i), &status);
         *own = status == expected;
         return r;
     }},
    {"acknowledged output", 0x02, 0, false,
     [](VantoDevice& d, SimController& sim, int i, bool* own, const VantoProgress&) {
         const uint8_t expected = static_cast<uint8_t>(2 + 2 * i);
         sim.Configure([&](SimControllerState& s) { s.status = expected; });
         const uint8_t value = 1;
         uint8_t status = 0;
         const int r = d.ControlWithAck(static_cast<uint16_t>(10 * i), &value, 1, &status);
         *own = status == expected;
         return r;
     }},
    {"task progress", 0x05, 0, false,
     [](VantoDevice& d, SimController& sim, int i, bool* own, const VantoProgress&) {
         const uint8_t expected = static_cast<uint8_t>(10 + 16 * i);
         sim.Configure([&](SimControllerState& s) { s.percent = expected; });
         int task = -1, percent = -1, gears = -1;
         const int r = d.QueryTaskProgress(&task, &percent, &gears);
         *own = percent == expected;
         return r;
     }},
    {"download blocks", 0x08, 1, true,
     [](VantoDevice& d, SimController& sim, int i, bool* own, const VantoProgress& progress) {
         const std::vector<uint8_t> file = RandomBytes(600, static_cast<unsigned>(60 + i));
         const int r = d.Download(0x80, file.data(), static_cast<uint32_t>(file.size()), progress);
         const auto received = sim.State().received;
         *own = received.count(0x80) == 1 && received.at(0x80) == file;
         return r;
     }},
    {"upload blocks", 0x0A, 2, true,
     [](VantoDevice& d, SimController& sim, int i, bool* own, const VantoProgress& progress) {
         const std::vector<uint8_t> file = RandomBytes(400, static_cast<unsigned>(70 + i));
         sim.Configure([&](SimControllerState& s) { s.uploads[0x80] = file; });
         std::vector<uint8_t> fetched;
         const int r = d.Upload(0x80, &fetched, progress);
         *own = fetched == file;
         return r;
     }},
    {"firmware blocks", 0x11, 1, true,
     [](VantoDevice& d, SimController& sim, int i, bool* own, const VantoProgress& progress) {
         const std::vector<uint8_t> image = RandomBytes(300, static_cast<unsigned>(80 + i));
         const int r = d.UpdateFirmware(image.data(), static_cast<uint32_t>(image.size()), progress);
         const SimControllerState s = sim.State();
         *own = s.firmware == image && s.firmware_end == 1;
         return r;
     }},
};

// What goes wrong with the first exchange's answer.
enum class StepFault {
    kLost,
    kLate,          // past its limit (1 or 2 s), a while before the next request
    kLate2s,        // 2.3 s after its request
    kLate10s,       // 10 s after its request
    kNextRequest,   // once the next request came, just before that one's answer
    kCutShort,      // its last bytes never come
    kShortAndLong,  // a byte short (a query: two values fewer) or a byte long
    kTwice,         // a copy of it comes 300 ms later
    kStop,          // a stop while it is awaited (transfers); it comes 600 ms late
};

struct StepFaultCase {
    StepFault fault;
    const char* name;
};

const StepFaultCase kStepFaults[] = {
    {StepFault::kLost, "lost"},
    {StepFault::kLate, "late past its limit"},
    {StepFault::kLate2s, "2.3 s late"},
    {StepFault::kLate10s, "10 s late"},
    {StepFault::kNextRequest, "sent when the next request came"},
    {StepFault::kCutShort, "cut short"},
    {StepFault::kShortAndLong, "a byte short or long"},
    {StepFault::kTwice, "sent twice"},
    {StepFault::kStop, "a stop while awaited"},
};

// Requests that only a probe sends here: those of the probe kinds other than the kind's own.
size_t Probes(const SimController& sim, uint8_t own) {
    size_t n = 0;
    for (uint8_t probe : LinkStep::ProbeRequests())
        if (probe != own) n += sim.Requests(probe).size();
    return n;
}

class OwedAnswers : public ::testing::TestWithParam<std::tuple<Link, int>> {};

}  // namespace

// Every kind of exchange, every fault of its answer, each link: no exchange gives 0 with
// another request's data; no request goes out twice but a download block (its own bytes
// again) and an upload block (which changes nothing); the exchanges after it run at once
// with at most one probe before them (none over TCP, whose next exchange runs on a new
// connection, unless the fault reached the connection in use).
TEST_P(OwedAnswers, NeverGiveAnotherRequestsDataAndCostTheirExchangeAndOneProbe) {
    const Link link = std::get<0>(GetParam());
    const StepKind& kind = kStepKinds[std::get<1>(GetParam())];
    {
        for (const StepFaultCase& f : kStepFaults) {
            if (f.fault == StepFault::kStop && !kind.transfer) continue;
            // The longest lateness once per link.
            if (f.fault == StepFault::kLate10s && kind.command != 0x09) continue;
            if (f.fault == StepFault::kShortAndLong && kind.transfer) continue;
            for (int variant = 0; variant < (f.fault == StepFault::kShortAndLong ? 2 : 1); ++variant) {
                SCOPED_TRACE(std::string(LinkName(link)) + ": " + kind.name + ", " + f.name +
                             (variant == 1 ? " (long)" : ""));
                ControllerRig rig(OwnLoopbackAddress());
                CountingChannels(rig.sim);
                auto device = rig.Device(link);
                const int limit = kind.command == 0x09 || kind.command == 0x02 || kind.command == 0x05 ? 2000 : 1000;
                size_t late = 0;
                switch (f.fault) {
                    case StepFault::kLost: rig.sim.InjectFault(SimFault::kSilence, kind.command, 1, kind.skip); break;
                    case StepFault::kLate: rig.sim.AnswerLate(kind.command, limit + 300, 1, kind.skip), late = 1; break;
                    case StepFault::kLate2s: rig.sim.AnswerLate(kind.command, 2300, 1, kind.skip), late = 1; break;
                    case StepFault::kLate10s: rig.sim.AnswerLate(kind.command, 10000, 1, kind.skip), late = 1; break;
                    case StepFault::kNextRequest: rig.sim.InjectFault(SimFault::kLate, kind.command, 1, kind.skip); break;
                    case StepFault::kCutShort:
                        rig.sim.InjectFault(SimFault::kShortFrame, kind.command, 1, kind.skip);
                        break;
                    case StepFault::kShortAndLong:
                        rig.sim.InjectFault(variant == 0 ? SimFault::kShorter : SimFault::kLonger, kind.command, 1,
                                            kind.skip);
                        break;
                    case StepFault::kTwice: rig.sim.InjectFault(SimFault::kTwice, kind.command, 1, kind.skip), late = 1; break;
                    case StepFault::kStop: rig.sim.AnswerLate(kind.command, 600, 1, kind.skip), late = 1; break;
                }
                // A stop comes once the request whose answer is late went out.
                const VantoProgress stop_in_wait = [&](int) {
                    return f.fault == StepFault::kStop && rig.sim.Requests(kind.command).size() > static_cast<size_t>(kind.skip);
                };
                bool own = false;
                const int first = kind.run(*device, rig.sim, 0, &own, stop_in_wait);
                if (first == zu::kOk) {
                    EXPECT_TRUE(own) << "the first exchange gave another request's data";
                }
                if (f.fault == StepFault::kStop) {
                    EXPECT_EQ(first, zu::kCancelled);
                }
                if (f.fault == StepFault::kShortAndLong && kind.command == 0x03 && variant == 0) {
                    EXPECT_EQ(first, zu::kOk) << "a query answer of fewer values is the query's";
                }
                // Each request of the first exchange went out once; a question whose answer
                // did not come, at most twice, an upload block as often as the upload asks.
                const auto firsts = rig.sim.Requests(kind.command);
                const bool question = kind.command == 0x03 || kind.command == 0x05 || kind.command == 0x06 ||
                                      kind.command == 0x0A || kind.command == 0x0C;
                const long most = kind.command == 0x0A ? vanto_limits::kUploadAsks : question ? 2 : 1;
                for (const auto& request : firsts)
                    if (kind.command != 0x08) {
                        EXPECT_LE(std::count(firsts.begin(), firsts.end(), request), most)
                            << "a request went out too often";
                    }
                ASSERT_TRUE(AwaitLateSent(rig.sim, late)) << "late answers not sent";
                rig.sim.ClearTranscript();
                for (int i = 1; i <= 2; ++i) {
                    own = false;
                    EXPECT_EQ(kind.run(*device, rig.sim, i, &own, {}), zu::kOk) << "exchange " << i;
                    EXPECT_TRUE(own) << "exchange " << i << " gave another request's data";
                }
                EXPECT_LE(Probes(rig.sim, kind.command), 1u);
                // The task progress asks the same each time: once answered lately, it goes out
                // twice at once, so that an unchanged answer costs no second round trip.
                if (!kind.transfer) {
                    EXPECT_EQ(rig.sim.Requests(kind.command).size(), kind.command == 0x05 ? 4u : 2u);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, OwedAnswers,
                         ::testing::Combine(::testing::Values(Link::kUdp, Link::kHid, Link::kTcp),
                                            ::testing::Range(0, static_cast<int>(std::size(kStepKinds)))),
                         [](const auto& info) {
                             return std::string(LinkName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

namespace {

// How a controller restarts without closing its connection, and what the request that
// meets the restart leaves: it reached the controller `carried` times (0: its new stack
// refused it unread).
struct RestartCase {
    const char* name;
    bool before_request;  // restarted while idle, before the link's probes found it
    uint8_t command;
    std::function<int(VantoDevice&)> run;
    std::function<size_t(const SimController&)> carried;  // how often it reached the controller
    size_t expected_carried;
};

// Key presses carrying `key` that the controller carried out.
size_t KeysCarried(const SimController& sim, uint16_t key) {
    const auto keys = sim.State().keys;
    return static_cast<size_t>(std::count(keys.begin(), keys.end(), key));
}

// Firmware ends with this flag (1 finish, 2 abort) that reached the controller.
size_t FirmwareEnds(const SimController& sim, uint8_t flag) {
    size_t n = 0;
    for (const auto& frame : sim.Requests(0x12)) n += frame.size() > 8 && frame[8] == flag ? 1 : 0;
    return n;
}

const RestartCase kRestartCases[] = {
    {"idle, then a key press", true, 0x0D, [](VantoDevice& d) { return d.KeyPress(2); },
     [](const SimController& sim) { return KeysCarried(sim, 2); }, 0},
    {"right after a key press", false, 0x0D, [](VantoDevice& d) { return d.KeyPress(2); },
     [](const SimController& sim) { return KeysCarried(sim, 2); }, 1},
    {"right after a firmware's end", false, 0x12,
     [](VantoDevice& d) {
         const std::vector<uint8_t> image = RandomBytes(300, 23);
         return d.UpdateFirmware(image.data(), static_cast<uint32_t>(image.size()), {});
     },
     [](const SimController& sim) { return FirmwareEnds(sim, 1); }, 1},
};

}  // namespace

// A controller that restarts without a word, before a request or right after carrying one
// out with its acknowledgement still delayed: the request goes out once and gives 8, and
// the next command reaches the controller on a new connection.
TEST(SilentRestart, NoRequestGoesOutTwiceAndTheNextCommandWorks) {
    for (const RestartCase& c : kRestartCases) {
        SCOPED_TRACE(c.name);
        // The stack's delayed acknowledgement may beat a restart on a loaded machine: then
        // the case is not what it claims, and it runs again.
        bool checked = false;
        for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
            ControllerRig rig(OwnLoopbackAddress());
            auto device = rig.Device(Link::kTcp);
            ASSERT_EQ(device->KeyPress(1), zu::kOk);
            if (c.before_request) {
                rig.sim.ForgetTcpClients();
            } else {
                rig.sim.DelayTcpAcks(true);
                rig.sim.InjectFault(SimFault::kRestart, c.command);
            }
            const int result = c.run(*device);
            if (Noted(rig.sim, "restart after its acknowledgement") > 0) continue;
            EXPECT_EQ(result, zu::kNetRead);
            EXPECT_EQ(c.carried(rig.sim), c.expected_carried);
            EXPECT_EQ(device->KeyPress(3), zu::kOk);
            EXPECT_EQ(KeysCarried(rig.sim, 3), 1u);
            EXPECT_EQ(c.carried(rig.sim), c.expected_carried);
            checked = true;
        }
        EXPECT_TRUE(checked) << "the acknowledgement beat every restart";
    }
}

// The engine in a namespace of its own, the controller in another, joined by a pair of
// virtual interfaces. The controller answers a transfer's end 9 s after it came (its
// limit for 100 kB is 12.5 s), its link down for the first 6 s of that: the download
// waits the link's silence out (no read or send failure ends it), and succeeds once the
// file is read back: an end answered only behind its proof's answer proves nothing by
// itself. The controller holds the file.
TEST(LinkDownDuringAWait, OnlyTheAnswersLimitEndsTheWait) {
    if (std::system("/usr/sbin/ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "iproute2 is not installed";
    const std::vector<uint8_t> file = RandomBytes(100000, 31);
    for (Link link : {Link::kTcp, Link::kUdp}) {
        SCOPED_TRACE(LinkName(link));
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
                if (moved.get_future().get() &&
                    std::system("/usr/sbin/ip addr add 10.82.0.2/24 dev zu82b && /usr/sbin/ip link set zu82b up") == 0 &&
                    sim.SetOwnLink("zu82b"))
                    port = link == Link::kTcp ? sim.StartTcpInOwnNamespace(0) : sim.StartUdpInOwnNamespace(0);
                controller_port.set_value(port);
                finished.wait();
            });
            if (!made) controller_ns.set_value(0);
        });
        bool engine_side = false;
        const bool made = InOwnNamespace([&] {
            const pid_t other = controller_ns.get_future().get();
            if (other == 0) return;
            engine_side = true;
            const std::string setup = "/usr/sbin/ip link add zu82a type veth peer name zu82b && "
                                      "/usr/sbin/ip link set zu82b netns " + std::to_string(other) +
                                      " && /usr/sbin/ip addr add 10.82.0.1/24 dev zu82a && /usr/sbin/ip link set zu82a up";
            const bool set_up = std::system(setup.c_str()) == 0;
            moved.set_value(set_up);
            ASSERT_TRUE(set_up);
            const int port = controller_port.get_future().get();
            ASSERT_GT(port, 0);
            std::unique_ptr<IOPipe> pipe;
            if (link == Link::kTcp) {
                auto tcp = std::make_unique<TCPPipe>();
                tcp->Open("10.82.0.2", port, 5000);
                pipe = std::move(tcp);
            } else {
                auto udp = std::make_unique<UDPPipe>();
                udp->Open("10.82.0.2", false, port, 0);
                pipe = std::move(udp);
            }
            VantoDevice device(std::move(pipe), "test");
            // The start goes first; the end is the second 0x07.
            sim.AnswerLate(0x07, 9000, 1, 1, 6000);
            const auto start = std::chrono::steady_clock::now();
            bool unproved = false;
            EXPECT_EQ(ProvedDownload(device, 0x01, file.data(), static_cast<uint32_t>(file.size()), {}, &unproved),
                      zu::kOk);
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
            EXPECT_EQ(Noted(sim, "link down"), 1u);
            EXPECT_EQ(Noted(sim, "link up"), 1u);
            const auto received = sim.State().received;
            ASSERT_EQ(received.count(0x01), 1u);
            EXPECT_EQ(received.at(0x01), file);
        });
        if (!engine_side && made) moved.set_value(false);
        if (!made) moved.set_value(false);
        done.set_value();
        controller.join();
        sim.Stop();
        if (!made || !engine_side) GTEST_SKIP() << "no network namespace can be made here";
    }
}

namespace {

// Where a download is stopped: during the wait for which answer (the controller takes
// 600 ms longer for it, so that the wait asks whether to stop), and what the first
// download then gives and leaves.
struct StopCase {
    const char* name;
    uint8_t command;
    int skip;              // answers to `command` before the late one
    size_t requests_seen;  // the stop comes once the controller has this many of them
    int result;
    bool holds_first;      // the controller took the first file whole
};

const StopCase kStopCases[] = {
    {"at the start", 0x07, 0, 1, zu::kCancelled, false},
    {"at block 0", 0x08, 0, 1, zu::kCancelled, false},
    {"at block 2", 0x08, 2, 3, zu::kCancelled, false},
    {"at block 0 sent again", 0x08, 3, 4, zu::kCancelled, false},
    // Once the end is out, the stop cannot undo it: its answer is awaited.
    {"at the end", 0x07, 1, 2, zu::kOk, true},
};

}  // namespace

// A stop at each wait of a download, then at once a second download: the first one's
// result is true to what the controller holds, and the second arrives whole.
TEST(StopDuringADownload, ResultTellsWhatTheControllerHoldsAndTheNextDownloadIsWhole) {
    const std::vector<uint8_t> first = RandomBytes(600, 41), second = RandomBytes(700, 42);
    for (Link link : {Link::kTcp, Link::kUdp}) {
        for (const StopCase& c : kStopCases) {
            SCOPED_TRACE(CaseName(link, c.name));
            ControllerRig rig(OwnLoopbackAddress());
            auto device = rig.Device(link);
            rig.sim.AnswerSlow(c.command, 600, 1, c.skip);
            const SimController& sim = rig.sim;
            const uint8_t command = c.command;
            const size_t seen = c.requests_seen;
            const auto stop = [&sim, command, seen](int) { return sim.Requests(command).size() >= seen; };
            EXPECT_EQ(device->Download(0x80, first.data(), static_cast<uint32_t>(first.size()), stop), c.result);
            auto received = rig.sim.State().received;
            EXPECT_EQ(received.count(0x80), c.holds_first ? 1u : 0u);
            if (c.holds_first && received.count(0x80) == 1) {
                EXPECT_EQ(received.at(0x80), first);
            }

            EXPECT_EQ(device->Download(0x80, second.data(), static_cast<uint32_t>(second.size()), {}), zu::kOk);
            received = rig.sim.State().received;
            ASSERT_EQ(received.count(0x80), 1u);
            EXPECT_EQ(received.at(0x80), second);
        }
    }
}

namespace {

// A command whose answer never came, then what the link meets next.
struct OwedCase {
    const char* name;
    int report_every_ms;  // the USB device reports this often, unasked (0: never)
    bool stop;            // the next command is a download stopped at once
};

const OwedCase kOwedCases[] = {
    {"a key press", 0, false},
    {"a key press while the device reports every 20 ms", 20, false},
    {"a download stopped at once", 0, true},
    {"a download stopped at once while the device reports every 20 ms", 20, true},
};

}  // namespace

// A key press goes unanswered; then, at once, either another key press or a download
// that is stopped at once. Nothing is carried out twice, and the answer to the echo behind
// the key press shows that nothing is owed: no probe goes before the next command (however
// often the device reports): the next key press is answered, the download sends its start
// and stops.
TEST(OwedAnswer, NothingTwiceEveryCommandAnsweredDroppingEndsInTimeAndAtAStop) {
    const std::vector<uint8_t> file = RandomBytes(600, 51);
    for (Link link : {Link::kTcp, Link::kUdp, Link::kHid}) {
        for (const OwedCase& c : kOwedCases) {
            if (c.report_every_ms > 0 && link != Link::kHid) continue;
            SCOPED_TRACE(CaseName(link, c.name));
            ControllerRig rig(OwnLoopbackAddress());
            rig.sim.ReportContinuously(c.report_every_ms);
            auto device = rig.Device(link);
            rig.sim.InjectFault(SimFault::kSilence, 0x0D);
            EXPECT_EQ(device->KeyPress(1), zu::kFail);
            rig.sim.ClearTranscript();
            if (c.stop) {
                EXPECT_EQ(device->Download(0x80, file.data(), static_cast<uint32_t>(file.size()),
                                           [](int) { return true; }),
                          zu::kCancelled);
                EXPECT_EQ(rig.sim.Requests(0x07).size(), 1u);
                EXPECT_TRUE(rig.sim.Requests(0x08).empty());
            } else {
                EXPECT_EQ(device->KeyPress(2), zu::kOk);
            }
            // The echo behind the key press was answered: nothing is owed, no probe goes.
            EXPECT_TRUE(rig.sim.Requests(0x0C).empty());
            EXPECT_EQ(EchoProbes(rig.sim), 0u);
            EXPECT_EQ(rig.sim.State().keys, (c.stop ? std::vector<uint16_t>{1} : std::vector<uint16_t>{1, 2}));
            EXPECT_EQ(rig.sim.Requests(0x0D).size(), c.stop ? 0u : 1u);
            rig.sim.ReportContinuously(0);
        }
    }
}

namespace {

struct UdpAnswerCase {
    const char* name;
    bool to_local_port;    // to the engine's local port, else to the port the request came from
    bool from_other_port;  // from a random port, else from the controller's own
};

const UdpAnswerCase kUdpAnswerCases[] = {
    {"to the request's port, from the controller's port", false, false},
    {"to the request's port, from a random port", false, true},
    {"to the engine's port, from the controller's port", true, false},
    {"to the engine's port, from a random port", true, true},
};

}  // namespace

// A controller found by the broadcast scan answers its commands however the wire allows:
// to the engine's port (8890 outside tests) or to the port the request came from, from its
// own port or another. Every answer reaches the controller's link: commands, a download
// and a second scan all work.
TEST(UdpAnswers, ReachThePipeThatAskedWhereverTheyGoAndComeFrom) {
    const std::vector<uint8_t> file = RandomBytes(500, 52);
    for (const UdpAnswerCase& c : kUdpAnswerCases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        const int local = FreeUdpPort();
        EnvOverride local_env("ZU_UDP_LOCAL_PORT", local);
        rig.sim.SetUdpAnswers(c.to_local_port ? local : 0, c.from_other_port);
        VantoMng mng;
        ASSERT_EQ(mng.Connect("network", "127.0.0.1"), zu::kOk);
        VantoDevice* device = mng.FindDevice("123456789ABC");
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->KeyPress(4), zu::kOk);
        int code = 0;
        EXPECT_EQ(device->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);
        EXPECT_EQ(code, 5);
        EXPECT_EQ(device->Download(0x80, file.data(), static_cast<uint32_t>(file.size()), {}), zu::kOk);
        std::vector<std::string> addresses, uuids;
        EXPECT_EQ(mng.ScanNetwork(addresses, uuids), zu::kOk);
        EXPECT_EQ(uuids, std::vector<std::string>{"123456789ABC"});
        device = mng.FindDevice("123456789ABC");
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->KeyPress(5), zu::kOk);
        const SimControllerState state = rig.sim.State();
        EXPECT_EQ(state.keys, (std::vector<uint16_t>{4, 5}));
        ASSERT_EQ(state.received.count(0x80), 1u);
        EXPECT_EQ(state.received.at(0x80), file);
    }
}

namespace {

// TCP connections of the calling thread's network namespace to this address (the
// kernel's hexadecimal form, as in /proc/net/tcp), in whatever state.
size_t ConnectionsTo(const std::string& hex_address) {
    std::ifstream table("/proc/thread-self/net/tcp");
    std::string line;
    size_t n = 0;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote;
        fields >> slot >> local >> remote;
        n += remote.rfind(hex_address + ":", 0) == 0 ? 1 : 0;
    }
    return n;
}

}  // namespace

// The cable between the engine and a controller on TCP is pulled out; a download started
// meanwhile fails. Once the cable is back, the next command reaches the controller on a
// new connection, nothing of the failed download is left to reach it later (no
// connection but the new one), and it has not reached it.
TEST(CableOut, TheFailedRequestNeverReachesTheControllerAndTheNextCommandWorks) {
    if (std::system("/usr/sbin/ip -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "iproute2 is not installed";
    const std::vector<uint8_t> file = RandomBytes(5000, 53);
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
            if (moved.get_future().get() &&
                std::system("/usr/sbin/ip addr add 10.88.0.2/24 dev zu88b && /usr/sbin/ip link set zu88b up") == 0 &&
                sim.SetOwnLink("zu88b"))
                port = sim.StartTcpInOwnNamespace(0);
            controller_port.set_value(port);
            finished.wait();
        });
        if (!made) controller_ns.set_value(0);
    });
    bool engine_side = false;
    const bool made = InOwnNamespace([&] {
        const pid_t other = controller_ns.get_future().get();
        if (other == 0) return;
        engine_side = true;
        // The engine knows the controller's hardware address for good, as across a switch
        // whose far cable is pulled: what the engine sends meanwhile is lost on the way,
        // not held back until the address is learnt again.
        const std::string setup =
            "/usr/sbin/ip link add zu88a type veth peer name zu88b address 02:88:00:00:00:02 && "
            "/usr/sbin/ip link set zu88b netns " + std::to_string(other) +
            " && /usr/sbin/ip addr add 10.88.0.1/24 dev zu88a && /usr/sbin/ip link set zu88a up && "
            "/usr/sbin/ip neigh replace 10.88.0.2 lladdr 02:88:00:00:00:02 dev zu88a nud permanent";
        const bool set_up = std::system(setup.c_str()) == 0;
        moved.set_value(set_up);
        ASSERT_TRUE(set_up);
        const int port = controller_port.get_future().get();
        ASSERT_GT(port, 0);
        auto tcp = std::make_unique<TCPPipe>();
        tcp->Open("10.88.0.2", port, 5000);
        tcp->address = sim.State().device_code;
        VantoDevice device(std::move(tcp), "test");
        ASSERT_EQ(device.KeyPress(1), zu::kOk);

        // The cable is out once the engine's side has lost its carrier.
        sim.SetLinkUp(false);
        bool out = false;
        for (int look = 0; look < 500 && !out; ++look) {
            out = std::system("/usr/sbin/ip -o link show zu88a | grep -q 'state DOWN'") == 0;
            if (!out) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(out);
        EXPECT_NE(device.Download(0x80, file.data(), static_cast<uint32_t>(file.size()), {}), zu::kOk);
        sim.SetLinkUp(true);

        // The link passes frames again a while after it is up: until then a command finds
        // no connection (9) and sends nothing.
        int r = zu::kNoLink;
        for (int attempt = 0; attempt < 100 && r == zu::kNoLink; ++attempt) r = device.KeyPress(2);
        EXPECT_EQ(r, zu::kOk);
        EXPECT_EQ(ConnectionsTo("0200580A"), 1u);  // 10.88.0.2
        EXPECT_TRUE(sim.Requests(0x07).empty());
        EXPECT_EQ(sim.State().keys, (std::vector<uint16_t>{1, 2}));
        EXPECT_EQ(device.Download(0x80, file.data(), static_cast<uint32_t>(file.size()), {}), zu::kOk);
        const auto received = sim.State().received;
        ASSERT_EQ(received.count(0x80), 1u);
        EXPECT_EQ(received.at(0x80), file);
        EXPECT_EQ(sim.Requests(0x07).size(), 2u);
    });
    if (!made || !engine_side) moved.set_value(false);
    done.set_value();
    controller.join();
    sim.Stop();
    if (!made || !engine_side) GTEST_SKIP() << "no network namespace can be made here";
}

// Two controllers spoken to from the same local port at once, from two threads: each
// link gets its own controller's answers, and each controller carries out its own
// commands, once each.
TEST(UdpAnswers, TwoControllersOnOnePortEachReachTheirOwnLink) {
    SimController first, second;
    const int port = first.StartUdp(0, "127.0.0.2");
    ASSERT_GT(port, 0);
    ASSERT_EQ(second.StartUdp(port, "127.0.0.3"), port);
    second.SetUdpAnswers(0, true);
    second.Configure([](SimControllerState& s) { s.device_code = 6; });
    const int local = FreeUdpPort();
    std::unique_ptr<VantoDevice> devices[2];
    const char* addresses[2] = {"127.0.0.2", "127.0.0.3"};
    for (int i = 0; i < 2; ++i) {
        auto pipe = std::make_unique<UDPPipe>();
        pipe->Open(addresses[i], false, port, local);
        devices[i] = std::make_unique<VantoDevice>(std::move(pipe), addresses[i]);
    }
    constexpr int kPresses = 20;
    int results[2][kPresses] = {};
    std::thread other([&] {
        for (int k = 0; k < kPresses; ++k) results[1][k] = devices[1]->KeyPress(static_cast<uint16_t>(100 + k));
    });
    for (int k = 0; k < kPresses; ++k) results[0][k] = devices[0]->KeyPress(static_cast<uint16_t>(k));
    other.join();
    std::vector<uint16_t> expected[2];
    for (int k = 0; k < kPresses; ++k) {
        EXPECT_EQ(results[0][k], zu::kOk) << k;
        EXPECT_EQ(results[1][k], zu::kOk) << k;
        expected[0].push_back(static_cast<uint16_t>(k));
        expected[1].push_back(static_cast<uint16_t>(100 + k));
    }
    EXPECT_EQ(first.State().keys, expected[0]);
    EXPECT_EQ(second.State().keys, expected[1]);
    int code = 0;
    EXPECT_EQ(devices[1]->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);
    EXPECT_EQ(code, 6);
}

// A query answer, once proved its request's, is taken as its length field says: L - 8
// values; those asked for that it does not carry read 0, those beyond the count are not
// handed back; below 8 (the question asked twice) it gives 12. A Query goes alone first, for
// a count of its own whose answer tells itself by its length: an answer of another length
// has it asked the other way, with the proof behind it, where the shorter or longer answer
// is proved. The link stays in step and sends no probe.
TEST(QueryAnswerLength, TakesEveryProvedAnswerAsItsLengthSays) {
    const auto channel = [](int i) { return static_cast<uint8_t>(i * 7 + 1); };
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([&](SimControllerState& s) {
            s.skipped_fill = 0;
            for (int i = 0; i < 1024; ++i) s.channels[i] = channel(i);
        });
        auto device = rig.Device(link);
        ASSERT_EQ(device->KeyPress(1), zu::kOk);  // the echo is learnt
        std::vector<uint8_t> values{9};
        rig.sim.InjectFault(SimFault::kShorter, 0x03, 3);
        EXPECT_EQ(device->Query(5, 0, &values), zu::kShortAnswer);
        EXPECT_EQ(values, std::vector<uint8_t>{9});
        rig.sim.InjectFault(SimFault::kShorter, 0x03, 2);
        EXPECT_EQ(device->Query(10, 4, &values), zu::kOk);
        EXPECT_EQ(values, (std::vector<uint8_t>{channel(10), channel(11), channel(12), 0}));
        rig.sim.InjectFault(SimFault::kShorter, 0x03, 2);
        EXPECT_EQ(device->Query(510, 4, &values), zu::kOk);
        EXPECT_EQ(values, (std::vector<uint8_t>{channel(510), channel(511), channel(512), 0}));
        rig.sim.InjectFault(SimFault::kLonger, 0x03, 2);
        EXPECT_EQ(device->Query(20, 2, &values), zu::kOk);
        EXPECT_EQ(values, (std::vector<uint8_t>{channel(20), channel(21)}));
        // Answered in full, the first goes alone and is taken.
        rig.sim.InjectFault(SimFault::kShorter, 0x03, 1);
        EXPECT_EQ(device->Query(40, 2, &values), zu::kOk);
        EXPECT_EQ(values, (std::vector<uint8_t>{channel(40), channel(41)}));
        EXPECT_EQ(device->Query(30, 3, &values), zu::kOk);
        EXPECT_EQ(values, (std::vector<uint8_t>{channel(30), channel(31), channel(32)}));
        EXPECT_EQ(Probes(rig.sim, 0x03), 0u);
        // The longer answer asked the other way carries as many values as the count the
        // Query took first: told for that one's, it is dropped and the question asked again.
        EXPECT_EQ(AskedQueries(rig.sim), 3u + 2u + 2u + 3u + 2u + 1u);
    }
}

// An upload block answered with another block (its own offset and data) is no answer of
// it: the block is asked for again and the file comes whole.
TEST(UploadBlockOfAnotherOffset, IsAskedForAgain) {
    const std::vector<uint8_t> file = RandomBytes(500, 91);
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([&](SimControllerState& s) { s.uploads[0x80] = file; });
        auto device = rig.Device(link);
        std::vector<uint8_t> fetched;
        ASSERT_EQ(device->Upload(0x80, &fetched, {}), zu::kOk);  // the echo is learnt
        fetched.clear();
        rig.sim.ClearTranscript();
        // The header (its answer the same as the last upload's, so asked twice), the echoes
        // behind it and block 0 are answered; block 1 with block 2.
        rig.sim.InjectFault(SimFault::kOtherBlock, 0x0A, 1, 5);
        EXPECT_EQ(device->Upload(0x80, &fetched, {}), zu::kOk);
        EXPECT_EQ(fetched, file);
        size_t block1 = 0;
        for (const auto& f : rig.sim.Requests(0x0A)) block1 += f.size() >= 13 && f[8] == 128 && f[9] == 0 ? 1 : 0;
        EXPECT_EQ(block1, 2u);
    }
}

// A rescan replaces the controller's record: the answer the old record's link awaited may
// still come, so the new record's first exchange is preceded by one probe and reads its
// own values; the next one runs at once.
TEST(Rescan, KeepsTheControllersLinkState) {
    ControllerRig rig;
    rig.sim.Configure([](SimControllerState& s) {
        for (int i = 0; i < 512; ++i) s.channels[i] = static_cast<uint8_t>(i + 1);
    });
    EnvOverride local_env("ZU_UDP_LOCAL_PORT", FreeUdpPort());
    VantoMng mng;
    ASSERT_EQ(mng.Connect("network", "127.0.0.1"), zu::kOk);
    VantoDevice* device = mng.FindDevice("123456789ABC");
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->KeyPress(1), zu::kOk);  // the echo is learnt
    // Silent to the question and to its second asking.
    rig.sim.InjectFault(SimFault::kSilence, 0x03, 2);
    std::vector<uint8_t> values;
    EXPECT_NE(device->Query(0, 4, &values), zu::kOk);
    std::vector<std::string> addresses, uuids;
    EXPECT_EQ(mng.ScanNetwork(addresses, uuids), zu::kOk);
    EXPECT_EQ(uuids, std::vector<std::string>{"123456789ABC"});
    rig.sim.ClearTranscript();
    device = mng.FindDevice("123456789ABC");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Query(100, 4, &values), zu::kOk);
    EXPECT_EQ(values, (std::vector<uint8_t>{101, 102, 103, 104}));
    EXPECT_EQ(device->Query(200, 4, &values), zu::kOk);
    EXPECT_EQ(values, (std::vector<uint8_t>{201, 202, 203, 204}));
    EXPECT_EQ(AskedQueries(rig.sim), 2u);
    EXPECT_EQ(Probes(rig.sim, 0x03), 1u);
}
