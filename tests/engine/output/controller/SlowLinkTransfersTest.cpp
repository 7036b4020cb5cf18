// Transfers at the pace of slow and small controllers and through poor networks: no block
// sent again over TCP or USB while its first is still with the controller, a read-back over TCP with several
// requests in flight, and a lost block that a copy stood in for costing no more than one new
// download. Each judged by the file the simulated controller ends up holding and by what
// reached it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"
#include "output/controller/DownloadProof.h"

namespace {

constexpr uint8_t kKind = 0x80;

uint32_t U32At(const std::vector<uint8_t>& frame, size_t at) {
    return static_cast<uint32_t>(frame[at]) | (static_cast<uint32_t>(frame[at + 1]) << 8) |
           (static_cast<uint32_t>(frame[at + 2]) << 16) | (static_cast<uint32_t>(frame[at + 3]) << 24);
}

// Every frame that reached the controller, dropped ones too (a full controller drops them
// unserved), but not bytes it rejected.
std::vector<std::vector<uint8_t>> Reached(const SimController& sim, uint8_t command) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : sim.Transcript())
        if (r.to_controller && r.note != "rejected" && r.bytes.size() >= 12 && r.bytes[4] == command)
            out.push_back(r.bytes);
    return out;
}

// Sends of each download block that reached the controller, by offset.
std::map<uint32_t, int> BlockSends(const SimController& sim) {
    std::map<uint32_t, int> sends;
    for (const auto& f : Reached(sim, 0x08)) ++sends[U32At(f, 8)];
    return sends;
}

int Starts(const SimController& sim) {
    int n = 0;
    for (const auto& frame : sim.Requests(0x07)) n += frame[5] == 1;
    return n;
}

// Between the first ask of the first block asked twice and its second ask: how many other
// blocks were asked for (-1 when no block was asked twice).
int AskedBetween(const SimController& sim, uint8_t kind) {
    std::vector<uint32_t> asked;
    for (const auto& f : Reached(sim, 0x0A))
        if (f[5] == kind && U32At(f, 8) < 0xF0000000u && !(f[6] == 16 && f[7] == 0)) asked.push_back(U32At(f, 8));
    for (size_t i = 0; i < asked.size(); ++i)
        for (size_t j = i + 1; j < asked.size(); ++j)
            if (asked[j] == asked[i]) return static_cast<int>(j - i - 1);
    return -1;
}

struct SlowCase {
    const char* name;
    int holds;       // requests the controller holds at once (0: any number)
    int request_ms;  // each request's time, served one after another
    int slower_ms;   // the third block takes the controller this much longer (0: none)
    uint8_t kind;    // a file given back (blocks proved by the read-back) or a table (each proved)
    size_t blocks;
};

class SlowControllerDownload : public ::testing::TestWithParam<Link> {};

// A controller over TCP or USB that serves one request at a time slowly, or holds one, and
// takes longer than the round trip it taught for one block: nothing is lost on the way, so
// each block reaches it once (block 0 twice: its head hidden, then whole), however long it
// takes to serve it, and the file is whole after one download. Over UDP the same controllers
// end with the file whole.
TEST_P(SlowControllerDownload, EachBlockReachesItOnceWhereNothingIsLost) {
    const SlowCase cases[] = {
        {"OneAtATime400ms", 0, 400, 1200, kKind, 4},
        {"OneAtATime400msTable", 0, 400, 0, 0x91, 3},
        {"HoldsOne80ms", 1, 80, 700, kKind, 12},
        {"HoldsOne80msTable", 1, 80, 0, 0x91, 6},
    };
    const Link link = GetParam();
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([&](SimControllerState& s) {
            s.holds_requests = c.holds;
            s.request_ms = c.request_ms;
        });
        if (c.slower_ms > 0) rig.sim.AnswerSlow(0x08, c.slower_ms, 1, 2);
        auto device = rig.Device(link);
        const std::vector<uint8_t> data = RandomBytes(c.blocks * 237 - 40, 41);
        bool unproved = true;
        EXPECT_EQ(ProvedDownload(*device, c.kind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved),
                  zu::kOk);
        EXPECT_FALSE(unproved);
        EXPECT_EQ(rig.sim.State().received.at(c.kind), data);
        if (link == Link::kUdp) continue;
        EXPECT_EQ(Starts(rig.sim), 1);
        const std::map<uint32_t, int> sends = BlockSends(rig.sim);
        ASSERT_EQ(sends.size(), c.blocks);
        for (const auto& [offset, n] : sends) EXPECT_EQ(n, offset == 0 ? 2 : 1) << "block at " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SlowControllerDownload, ::testing::Values(Link::kTcp, Link::kHid, Link::kUdp),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// A read-back over TCP from a controller whose stack uses Nagle (its answers held back until
// the one before is acknowledged, and sent together) keeps several requests in flight, as
// over UDP, and hands back the controller's file: one answer sent late, the blocks asked
// after it are answered, which has it asked again (the controller answers in order), and
// those asked in between show how many were in flight.
TEST(NagleController, IsReadWithSeveralRequestsInFlight) {
    ControllerRig rig(OwnLoopbackAddress());
    rig.sim.UseNagle(true);
    const std::vector<uint8_t> file = RandomBytes(128 * 60, 42);
    rig.sim.Configure([&](SimControllerState& s) {
        s.answer_ms = 20;
        s.uploads[kKind] = file;
    });
    auto device = rig.Device(Link::kTcp);
    rig.sim.AnswerLate(0x0A, 400, 1, 40);
    std::vector<uint8_t> fetched;
    EXPECT_EQ(device->Upload(kKind, &fetched, {}), zu::kOk);
    EXPECT_EQ(fetched, file);
    EXPECT_GE(AskedBetween(rig.sim, kKind), 3);
}

// A block lost on its way while a copy of the acknowledgement before it came in its place:
// the read-back finds the hole and the file goes out again whole (a controller takes blocks
// only between a start and its end), each block twice, each send proved. The same fault in
// that download (its first send of a block lost, a copy in its place) costs nothing more: the
// second send wrote it.
TEST(CopyInPlaceOfALostBlock, CostsOneNewDownloadWithEachBlockSentTwice) {
    for (const Link link : {Link::kUdp, Link::kHid}) {
        for (const bool again_in_second : {false, true}) {
            SCOPED_TRACE(std::string(LinkName(link)) + (again_in_second ? " fault in the second too" : ""));
            ControllerRig rig(OwnLoopbackAddress());
            rig.sim.Configure([](SimControllerState& s) { s.request_ms = 20; });
            auto device = rig.Device(link);
            const std::vector<uint8_t> data = RandomBytes(600, 43);
            // 0x08: block 0 (its acknowledgement copied while block 237 is awaited), 237 (lost).
            rig.sim.InjectFault(SimFault::kLost, 0x08, 1, 1);
            rig.sim.CopyAfter(0x08, 25, 1, 0);
            bool injected = false;
            size_t first_sends = 0;
            const auto progress = [&](int) {
                if (!injected && Starts(rig.sim) == 2) {
                    injected = true;
                    first_sends = Reached(rig.sim, 0x08).size();
                    // The second download: block 0 twice, then block 237's first send lost with a
                    // copy of block 0's second acknowledgement in its place.
                    if (again_in_second) {
                        rig.sim.InjectFault(SimFault::kLost, 0x08, 1, 2);
                        rig.sim.CopyAfter(0x08, 25, 1, 1);
                    }
                }
                return false;
            };
            bool unproved = true;
            EXPECT_EQ(ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), progress,
                                     &unproved),
                      zu::kOk);
            EXPECT_FALSE(unproved);
            EXPECT_EQ(rig.sim.State().received.at(kKind), data);
            EXPECT_EQ(Starts(rig.sim), 2);
            // In the second download every block reached the controller at least twice.
            const auto all = Reached(rig.sim, 0x08);
            std::map<uint32_t, int> second;
            for (size_t i = first_sends; i < all.size(); ++i) ++second[U32At(all[i], 8)];
            ASSERT_EQ(second.size(), 3u);
            for (const auto& [offset, n] : second) EXPECT_GE(n, offset == 0 ? 4 : 2) << "block at " << offset;
        }
    }
}

// A copy of an acknowledgement taken for the block behind it puts every later block a
// acknowledgement behind; a block lost much later would then pass on the extra one and leave a
// hole. The proof that goes with a block now and then takes the extra one along, and from then
// on every block goes with its proof, in the downloads that follow too: the loss costs that
// block's resend, not a new download.
TEST(CopyLongBeforeALoss, CostsNoNewDownload) {
    for (const Link link : {Link::kUdp, Link::kHid}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([](SimControllerState& s) { s.request_ms = 5; });
        auto device = rig.Device(link);
        const std::vector<uint8_t> data = RandomBytes(60 * 237, 44);
        // Block 474's acknowledgement copied while block 711 is served; the 41st block sent lost.
        rig.sim.CopyAfter(0x08, 7, 1, 2);
        rig.sim.InjectFault(SimFault::kLost, 0x08, 1, 40);
        bool unproved = true;
        EXPECT_EQ(ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved),
                  zu::kOk);
        EXPECT_FALSE(unproved);
        EXPECT_EQ(rig.sim.State().received.at(kKind), data);
        EXPECT_EQ(Starts(rig.sim), 1);
        // The next file, moments later, goes with a proof behind every block from its first:
        // a copy early on and a block lost before the 17th cost no new download either.
        rig.sim.ClearTranscript();
        const std::vector<uint8_t> next = RandomBytes(30 * 237, 45);
        rig.sim.CopyAfter(0x08, 7, 1, 2);
        rig.sim.InjectFault(SimFault::kLost, 0x08, 1, 10);
        EXPECT_EQ(ProvedDownload(*device, kKind, next.data(), static_cast<uint32_t>(next.size()), {}, &unproved),
                  zu::kOk);
        EXPECT_EQ(rig.sim.State().received.at(kKind), next);
        EXPECT_EQ(Starts(rig.sim), 1) << "the next file";
    }
}

// Through a network that copies 5 % of the datagrams up to a second late and loses 1 %, a
// project file downloads with every byte proved: a result of 0 exactly when the controller
// holds the file, and 0 here.
TEST(CopyingLossyNetwork, DownloadsAProjectFileWithEveryByteProved) {
    for (const unsigned seed : {5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ControllerRig rig(OwnLoopbackAddress());
        auto device = rig.Device(Link::kUdp);
        const std::vector<uint8_t> data = RandomBytes(150 * 237, seed);
        rig.sim.SetLossyNetwork(0.01, 0.05, 1000, seed);
        bool unproved = true;
        const int r = ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved);
        rig.sim.SetLossyNetwork(0, 0, 0, 0);
        EXPECT_EQ(r, zu::kOk);
        EXPECT_FALSE(unproved);
        const auto state = rig.sim.State();
        ASSERT_EQ(state.received.count(kKind), 1u);
        EXPECT_EQ(state.received.at(kKind), data);
    }
}

}  // namespace
