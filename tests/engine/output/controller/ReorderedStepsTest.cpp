// A transfer's step on a network that reorders: its acknowledgement, its proof's answer, a
// copy of an earlier acknowledgement and the late acknowledgement of the step before it come
// in every order, the network holding and swapping the datagrams by exactly that much. The
// step counts what came within the window behind its proof's answer as its own, never the
// earlier step's late one; what reaches the controller and what it ends up holding tell.
// The live watch's question likewise, told by the question that finds the controller reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/LiveWatch.h"
#include "output/links/DeviceFrame.h"
#include "output/links/UDPPipe.h"

namespace {

constexpr uint8_t kTable = 0x92;  // a table the controller does not give back: every block proved

// What went out for the table: the blocks at offset 0 with their head zeroed (the first) and
// whole (the closing one), the starts and the ends.
struct Sent {
    int hidden = 0, whole = 0, starts = 0, ends = 0;
};

Sent SentOf(const SimController& sim, const std::vector<uint8_t>& data) {
    Sent s;
    for (const auto& f : sim.Requests(0x08)) {
        if (f.size() < 13 || f[5] != kTable) continue;
        const bool whole = std::equal(data.begin(), data.begin() + 6, f.begin() + 12);
        (whole ? s.whole : s.hidden) += 1;
    }
    for (const auto& f : sim.Requests(0x07)) {
        if (f.size() < 7 || f[6] != kTable) continue;
        (f[5] == 1 ? s.starts : s.ends) += 1;
    }
    return s;
}

// Every order of the given frames: 'A' the step's acknowledgement, 'P' its proof's answer,
// 'C' a copy of an earlier acknowledgement, 'L' the late acknowledgement of the step before.
std::vector<std::string> Orders(std::string frames) {
    std::sort(frames.begin(), frames.end());
    std::vector<std::string> all;
    do all.push_back(frames);
    while (std::next_permutation(frames.begin(), frames.end()));
    return all;
}

// The network has shown it reorders: a SetState's answer comes 170 ms after its request,
// later than any window, and teaches the link how far behind answers come.
void TeachReordering(ControllerRig& rig, VantoDevice& device) {
    uint8_t status = 0;
    ASSERT_EQ(device.SetState(1, 1, &status), zu::kOk);
    rig.sim.Configure([](SimControllerState& s) { s.status = 77; });
    rig.sim.AnswerLate(0x09, 170);
    (void)device.SetState(2, 1, &status);
    ASSERT_TRUE(AwaitLateSent(rig.sim, 1));
    ASSERT_EQ(device.KeyPress(9), zu::kOk);
}

}  // namespace

// The closing block 0 of a one-block table is the step under test. Where the step before
// it (the first block 0, head zeroed) has a late acknowledgement, that block's own comes
// only in the step's burst: judged missing behind its proof's answer, the first block 0 goes
// out again, and its first send's acknowledgement then comes among the step's frames. The
// step's acknowledgement within the window is its own: the block goes out once; without it
// (lost on its way) the earlier step's late one never stands in for it: the block goes out
// again. The start and the end go out once, and the controller holds the table.
TEST(ReorderedSteps, EachStepCountsWhatCameWithinItsWindowAndNeverAnEarlierStepsLateAck) {
    std::vector<std::string> cases;
    for (const char* frames : {"AP", "APC", "APL", "APCL", "PL", "P"})
        for (const std::string& order : Orders(frames)) cases.push_back(order);
    const std::vector<uint8_t> data = RandomBytes(200, 31);
    for (const std::string& order : cases) {
        SCOPED_TRACE("frames in the order " + order);
        const bool late = order.find('L') != std::string::npos;
        const bool own = order.find('A') != std::string::npos;
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([](SimControllerState& s) { s.gives_back_tables = false; });
        auto device = rig.Device(Link::kUdp);
        TeachReordering(rig, *device);
        // Answers from here on: the start's and its echo's; the first block 0's and its
        // echo's (its acknowledgement held back as the late one, and that block sent again);
        // then the step's, and the end's.
        std::vector<std::vector<int>> bursts{{0}, {1}};
        int n = 2;
        int earlier_ack = n;  // the acknowledgement a copy repeats
        int late_ack = -1;
        if (late) {
            late_ack = n;
            bursts.push_back({n + 1});
            earlier_ack = n + 2;
            bursts.push_back({n + 2});
            bursts.push_back({n + 3});
            n += 4;
        } else {
            bursts.push_back({n});
            bursts.push_back({n + 1});
            n += 2;
        }
        const int ack = n, proof = n + 1;  // the step's (its acknowledgement lost where 'A' is not given)
        std::vector<int> burst;
        for (const char c : order)
            burst.push_back(c == 'A' ? ack : c == 'P' ? proof : c == 'C' ? earlier_ack : late_ack);
        bursts.push_back(burst);
        n += 2;
        // The step sent again where its own did not come, then the end.
        for (int i = 0; i < (own ? 2 : 4); ++i) bursts.push_back({n + i});
        rig.sim.DeliverInBursts(bursts);

        bool unproved = false, not_read_back = false;
        const int r = ProvedDownload(*device, kTable, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved,
                                     &not_read_back);
        EXPECT_EQ(r, zu::kOk);
        EXPECT_TRUE(not_read_back);
        const Sent sent = SentOf(rig.sim, data);
        EXPECT_EQ(sent.whole, own ? 1 : 2) << (own ? "sent again though its acknowledgement came within the window"
                                                   : "an earlier step's acknowledgement stood in for its own");
        EXPECT_EQ(sent.hidden, late ? 2 : 1);
        EXPECT_EQ(sent.starts, 1);
        EXPECT_EQ(sent.ends, 1);
        const auto held = rig.sim.State().received;
        ASSERT_EQ(held.count(kTable), 1u);
        EXPECT_EQ(held.at(kTable), data);
    }
}

// The start's or the end's acknowledgement right behind its proof's answer, on a network that
// has shown it reorders: it counts for its step. Neither goes out twice, and the table, which
// the controller does not give back, stands on its acknowledgements in one download.
TEST(ReorderedSteps, AStartOrEndAcknowledgedBehindItsProofWithinTheWindowStands) {
    const std::vector<uint8_t> data = RandomBytes(200, 32);
    // Answers: the start's and its echo's, the two blocks', then the end's and its echo's.
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "the end" : "the start");
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([](SimControllerState& s) { s.gives_back_tables = false; });
        auto device = rig.Device(Link::kUdp);
        TeachReordering(rig, *device);
        rig.sim.DeliverInBursts(end ? std::vector<std::vector<int>>{{0}, {1}, {2}, {3}, {4}, {5}, {7, 6}}
                                    : std::vector<std::vector<int>>{{1, 0}});
        bool unproved = false, not_read_back = false;
        EXPECT_EQ(ProvedDownload(*device, kTable, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved,
                                 &not_read_back),
                  zu::kOk);
        EXPECT_TRUE(not_read_back);
        const Sent sent = SentOf(rig.sim, data);
        EXPECT_EQ(sent.starts, 1);
        EXPECT_EQ(sent.ends, 1);
        EXPECT_EQ(rig.sim.State().received.at(kTable), data);
    }
}

namespace {

// Drives the live watch as live output would (a frame every 10 ms) until it finds the
// controller reached: the number of the question that found it (1 the first), or 0 when
// none did within `questions` questions.
size_t ReachedAt(ControllerRig& rig, VantoDevice& device, size_t questions) {
    ::LiveWatch watch;
    const size_t before = rig.sim.Requests(VantoDevice::kQueryDeviceInfo).size();
    for (;;) {
        const size_t asked = rig.sim.Requests(VantoDevice::kQueryDeviceInfo).size() - before;
        if (watch.AfterFrame(device) == ::LiveWatch::Finding::kReached) return asked;
        if (asked > questions) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// The live watch's question and its proof, on a network that has shown it reorders: an
// answer right behind its proof's answer finds the controller reached by its own question;
// one judged missing that comes in the next question's wait never counts for that one
// (whose own is lost), and the question after finds it reached.
TEST(ReorderedSteps, TheLiveWatchCountsAnAnswerWithinItsWindowForItsOwnQuestionOnly) {
    // Answers: 0 the first question's, 1 its proof's, 2 and 3 the second's, 4 and 5 the third's.
    struct Case {
        const char* what;
        std::vector<std::vector<int>> bursts;
        size_t reached_at;
    };
    const std::vector<Case> cases{
        {"in order", {{0}, {1}}, 1},
        {"the answer right behind its proof's", {{1, 0}}, 1},
        {"the first answer late, the second's lost", {{1}, {0, 3}}, 3},
        {"the first answer late, beside the second's", {{1}, {0, 2, 3}}, 2},
        {"the second's answer, then the first's late one", {{1}, {2, 0, 3}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerRig rig(OwnLoopbackAddress());
        // The record knows its controller's identifier, which the watch's answers carry.
        auto udp = std::make_unique<UDPPipe>();
        udp->Open(rig.address, false, rig.udp_port, 0);
        const std::vector<uint8_t> id = rig.sim.State().identifier;
        auto device = std::make_unique<VantoDevice>(std::move(udp), BytesToHex(id.data(), static_cast<int>(id.size())));
        TeachReordering(rig, *device);
        rig.sim.DeliverInBursts(c.bursts);
        EXPECT_EQ(ReachedAt(rig, *device, 4), c.reached_at);
    }
}
