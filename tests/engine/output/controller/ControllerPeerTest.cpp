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
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"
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
// engine skips, and in the upload answer's offset: every exchange reads what it needs.
TEST(SkippedBytes, AreNeitherReadNorChecked) {
    const std::vector<uint8_t> firmware = RandomBytes(300, 21), upload = RandomBytes(300, 22);
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        for (int fill : {0x00, 0xFF}) {
            SCOPED_TRACE(CaseName(link, fill == 0 ? "zeros" : "ones"));
            ControllerRig rig;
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
     }},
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
     }},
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
// first exchange gave up, while the next exchange drops input until the owed answer's
// time is out (the next one is answered late too, within its limit).
TEST(LateAnswerOfTheSameCommand, IsNeverReadAsTheNextOnes) {
    for (Link link : {Link::kTcp, Link::kUdp, Link::kHid}) {
        for (const SamePair& c : kSamePairs) {
            SCOPED_TRACE(CaseName(link, c.name));
            ControllerRig rig;
            rig.sim.Configure([](SimControllerState& s) {
                s.skipped_fill = 0;
                for (int i = 0; i < 4; ++i) s.channels[i] = static_cast<uint8_t>(i + 1), s.channels[100 + i] = 100 + i;
                s.online = {{77, 0}};
            });
            auto device = rig.Device(link);
            rig.sim.Configure(c.before_first);
            if (link == Link::kTcp) {
                rig.sim.InjectFault(SimFault::kLate, c.command);
            } else {
                rig.sim.AnswerLate(c.command, c.limit_ms + 300);
                rig.sim.AnswerLate(c.command, 600);  // the rule before takes the first request
            }
            EXPECT_NE(c.first(*device), zu::kOk);
            rig.sim.Configure(c.before_next);
            c.next(*device);
            EXPECT_EQ(rig.sim.Requests(c.command).size(), 2u);
        }
    }
}

namespace {

// A kind of command whose answers tell requests apart by nothing, or by their length only.
// `run` carries out the i-th command of a sequence (0, 1, 2), each asking for other data,
// and says whether the data it gave on success were its own.
struct OwedKind {
    const char* name;
    uint8_t command;
    int limit_ms;
    int next_ms;  // how late the commands after the first are answered, within their limit
    std::function<int(VantoDevice&, SimController&, int, bool*)> run;
};

// Channel i holds i + 1.
int QueryChannels(VantoDevice& d, uint16_t start, int count, bool* own) {
    std::vector<uint8_t> values, expected;
    for (int k = 0; k < count; ++k) expected.push_back(static_cast<uint8_t>(start + k + 1));
    const int r = d.Query(start, count, &values);
    *own = values == expected;
    return r;
}

const OwedKind kSetStates{"receiver states", 0x09, 2000, 600, [](VantoDevice& d, SimController& sim, int i, bool* own) {
                              const uint8_t expected = static_cast<uint8_t>(5 + 2 * i);
                              sim.Configure([&](SimControllerState& s) { s.status = expected; });
                              uint8_t status = 0;
                              const int r = d.SetState(77, static_cast<uint8_t>(i), &status);
                              *own = status == expected;
                              return r;
                          }};
const OwedKind kQueriesAlike{"queries of 4 channels", 0x03, 1000, 400, [](VantoDevice& d, SimController&, int i, bool* own) {
                                 return QueryChannels(d, static_cast<uint16_t>(100 * i), 4, own);
                             }};
const OwedKind kQueriesOfOtherLength{
    "a query of 4 channels, then of 2", 0x03, 1000, 400, [](VantoDevice& d, SimController&, int i, bool* own) {
        return QueryChannels(d, static_cast<uint16_t>(1 + 2 * i), i == 0 ? 4 : 2, own);
    }};

// The first command's answer (or its first `count`) comes late_ms after its request, or
// with -1 once the next request has come, just before that one's answer; the next ones are
// answered within their limit, but not at once, so that a late answer may come while they
// wait. With `stop`, a download stopped at once comes between the first command and the
// next.
struct LateOwedCase {
    const OwedKind& kind;
    int late_ms;
    bool stop;
    int count = 1;
};

const LateOwedCase kLateOwedCases[] = {
    {kSetStates, 1600, false},
    {kSetStates, 2300, true},
    {kSetStates, 2300, false},
    {kSetStates, -1, false},
    {kSetStates, 10000, true},
    {kQueriesAlike, 700, true},
    {kQueriesAlike, 1100, true},
    {kQueriesAlike, 2100, false},
    {kQueriesAlike, 3100, false},
    {kQueriesAlike, -1, true},
    {kQueriesAlike, 10000, false, 2},
    {kQueriesOfOtherLength, 2300, false},
    {kQueriesOfOtherLength, -1, false},
    {kQueriesOfOtherLength, 10000, true},
};

std::string OwedCaseName(Link link, const LateOwedCase& c) {
    std::ostringstream name;
    name << LinkName(link) << ": " << c.kind.name << ", ";
    if (c.late_ms < 0) name << "answered once the next request came";
    else name << c.count << " answered " << c.late_ms << " ms late";
    if (c.stop) name << ", a download stopped between";
    return name.str();
}

class OwedAnswers : public ::testing::TestWithParam<Link> {};

}  // namespace

// Over UDP and USB an answer owed by a wait that ended without it comes at a chosen moment:
// just inside or past its limit, past 2 s, 10 s late, or while the next request waits. No
// command gives 0 with another request's data, at most one command after the first fails
// and the one after it works, and no request goes out twice.
TEST_P(OwedAnswers, NeverGiveAnotherRequestsDataAndCostAtMostOneFailure) {
    const std::vector<uint8_t> file = RandomBytes(600, 53);
    const Link link = GetParam();
    for (const LateOwedCase& c : kLateOwedCases) {
        SCOPED_TRACE(OwedCaseName(link, c));
        ControllerRig rig;
        rig.sim.Configure([](SimControllerState& s) {
            s.skipped_fill = 0;
            for (int i = 0; i < 512; ++i) s.channels[i] = static_cast<uint8_t>(i + 1);
        });
        auto device = rig.Device(link);
        if (c.late_ms < 0) rig.sim.InjectFault(SimFault::kLate, c.kind.command, c.count);
        else rig.sim.AnswerLate(c.kind.command, c.late_ms, c.count);
        rig.sim.AnswerLate(c.kind.command, c.kind.next_ms, 5);  // the rule before takes the first
        // Three commands after the first, and one more when the last of them failed.
        std::vector<int> results;
        for (int i = 0; i < 4 || results.back() != zu::kOk; ++i) {
            if (i == 1 && c.stop) {
                EXPECT_EQ(device->Download(0x80, file.data(), static_cast<uint32_t>(file.size()),
                                           [](int) { return true; }),
                          zu::kCancelled);
            }
            bool own = false;
            results.push_back(c.kind.run(*device, rig.sim, i, &own));
            if (results.back() == zu::kOk) {
                EXPECT_TRUE(own) << "command " << i << " gave another request's data";
            }
            if (i == 4) break;
        }
        if (c.late_ms >= 0 && c.late_ms < c.kind.limit_ms) {
            EXPECT_EQ(results[0], zu::kOk);
        }
        EXPECT_LE(std::count_if(results.begin() + 1, results.end(), [](int r) { return r != zu::kOk; }), 1)
            << testing::PrintToString(results);
        EXPECT_EQ(results.back(), zu::kOk);
        EXPECT_EQ(rig.sim.Requests(c.kind.command).size(), results.size());
        EXPECT_TRUE(rig.sim.Requests(0x08).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Links, OwedAnswers, ::testing::Values(Link::kUdp, Link::kHid),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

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
            ControllerRig rig;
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

namespace {

// Runs `body` in a thread whose network namespace is its own and whose loopback is up;
// false when no namespace can be made here.
bool InOwnNamespace(const std::function<void()>& body) {
    bool made = false;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0 || std::system("/usr/sbin/ip link set lo up") != 0) return;
        made = true;
        body();
    }).join();
    return made;
}

}  // namespace

// The engine in a namespace of its own, the controller in another, joined by a pair of
// virtual interfaces. The controller answers a transfer's end 9 s after it came (its
// limit for 100 kB is 12.5 s), its link down for the first 6 s of that: the download
// waits it out and succeeds, and the controller holds the file.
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
            EXPECT_EQ(device.Download(0x01, file.data(), static_cast<uint32_t>(file.size()), {}), zu::kOk);
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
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

// Where a download is stopped: during the wait for which answer (the controller answers
// it 600 ms late, so that the wait asks whether to stop), and what the first download
// then gives and leaves.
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
            ControllerRig rig;
            auto device = rig.Device(link);
            rig.sim.AnswerLate(c.command, 600, 1, c.skip);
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
// that is stopped at once. Nothing is carried out twice, the next key press is answered
// within the owed answer's grace and its own time (however often the device reports),
// and a stop ends the dropping of the owed answer at once: the download sends nothing
// (over TCP the new connection owes nothing, so it stops after its start).
TEST(OwedAnswer, NothingTwiceEveryCommandAnsweredDroppingEndsInTimeAndAtAStop) {
    const std::vector<uint8_t> file = RandomBytes(600, 51);
    for (Link link : {Link::kTcp, Link::kUdp, Link::kHid}) {
        for (const OwedCase& c : kOwedCases) {
            if (c.report_every_ms > 0 && link != Link::kHid) continue;
            SCOPED_TRACE(CaseName(link, c.name));
            ControllerRig rig;
            rig.sim.ReportContinuously(c.report_every_ms);
            auto device = rig.Device(link);
            rig.sim.InjectFault(SimFault::kSilence, 0x0D);
            EXPECT_EQ(device->KeyPress(1), zu::kFail);
            const auto start = std::chrono::steady_clock::now();
            if (c.stop) {
                EXPECT_EQ(device->Download(0x80, file.data(), static_cast<uint32_t>(file.size()),
                                           [](int) { return true; }),
                          zu::kCancelled);
                EXPECT_EQ(rig.sim.Requests(0x07).size(), link == Link::kTcp ? 1u : 0u);
                EXPECT_TRUE(rig.sim.Requests(0x08).empty());
                EXPECT_LT(std::chrono::steady_clock::now() - start,
                          std::chrono::milliseconds(VantoDevice::kOwedGraceMs));
            } else {
                EXPECT_EQ(device->KeyPress(2), zu::kOk);
                EXPECT_LT(std::chrono::steady_clock::now() - start,
                          std::chrono::milliseconds(VantoDevice::kOwedGraceMs + 3000));
            }
            EXPECT_EQ(rig.sim.State().keys, (c.stop ? std::vector<uint16_t>{1} : std::vector<uint16_t>{1, 2}));
            EXPECT_EQ(rig.sim.Requests(0x0D).size(), c.stop ? 1u : 2u);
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
