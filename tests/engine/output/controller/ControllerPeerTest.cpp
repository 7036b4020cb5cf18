// A controller as loose as the wire protocol allows: whatever it puts in the bytes the
// engine skips, answers that come late and repeat nothing of their request, a link that
// is down for a while during a wait, a restart without a word.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"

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
// when that exchange has the same command byte and its answer repeats nothing: over the
// network the next exchange runs on a new connection or port, on USB it begins once the
// device has been quiet for the owed answer's time. On the network the late answer comes
// just as the next request does; on USB a while after the first exchange gave up, while
// the next one (answered late too, within its limit) would still be waiting.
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
            if (link == Link::kHid) {
                rig.sim.AnswerLate(c.command, c.limit_ms + 300);
                rig.sim.AnswerLate(c.command, 600);  // the rule before takes the first request
            } else {
                rig.sim.InjectFault(SimFault::kLate, c.command);
            }
            EXPECT_NE(c.first(*device), zu::kOk);
            rig.sim.Configure(c.before_next);
            c.next(*device);
            EXPECT_EQ(rig.sim.Requests(c.command).size(), 2u);
        }
    }
}

// A controller that restarted without closing its connection, just before a request
// (before the link's probes of the idle stream found it): the request was refused unread
// by its new stack, so it goes out once more on a new connection and is carried out
// once. One that restarts after carrying a request out (its stack acknowledged it) gets
// nothing again: no answer within the limit (1), done once.
TEST(SilentRestart, BeforeARequestItIsSentOnceMoreAfterActingNever) {
    ControllerRig rig;
    auto device = rig.Device(Link::kTcp);
    EXPECT_EQ(device->KeyPress(1), zu::kOk);

    rig.sim.ForgetTcpClients();
    EXPECT_EQ(device->KeyPress(2), zu::kOk);
    EXPECT_EQ(rig.sim.State().keys, (std::vector<uint16_t>{1, 2}));

    rig.sim.InjectFault(SimFault::kRestart, 0x0D);
    EXPECT_EQ(device->KeyPress(3), zu::kFail);
    EXPECT_EQ(rig.sim.State().keys, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(device->KeyPress(4), zu::kOk);
    EXPECT_EQ(rig.sim.State().keys, (std::vector<uint16_t>{1, 2, 3, 4}));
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
