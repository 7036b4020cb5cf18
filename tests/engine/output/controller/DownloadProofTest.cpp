// Downloads that say done only when the controller gives every byte back: the simulated
// controller's stored file judges each result, through copied, lost and late datagrams at
// every step of a transfer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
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

// What reached the controller twice: a block sent again with other bytes or at another
// offset than block 0's closing resend, or a start or end sent again. Empty when nothing.
std::string SentTwice(const SimController& sim, const std::vector<uint8_t>& data) {
    std::map<uint32_t, int> sends;
    for (const auto& frame : sim.Requests(0x08)) {
        // address, length, command, then kind, u16 0, u32 offset, data, checksum
        const uint32_t offset = U32At(frame, 8);
        const std::vector<uint8_t> bytes(frame.begin() + 12, frame.end() - 1);
        std::vector<uint8_t> own(data.begin() + offset, data.begin() + offset + bytes.size());
        if (offset == 0 && sends[0] == 0) std::fill_n(own.begin(), std::min<size_t>(own.size(), 6), 0);
        if (bytes != own) return "block at " + std::to_string(offset) + " with other bytes";
        if (++sends[offset] > (offset == 0 ? 2 : 1)) return "block at " + std::to_string(offset);
    }
    int starts = 0, ends = 0;
    for (const auto& frame : sim.Requests(0x07)) (frame[5] == 1 ? starts : ends)++;
    if (starts > 1 || ends > 1) return "a start or an end";
    return {};
}

class ProvedDownloadOnEachLink : public testing::TestWithParam<Link> {};

TEST_P(ProvedDownloadOnEachLink, EveryKindIsReadBackAndGivesZeroWhenWhole) {
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(GetParam());
    for (const uint8_t kind : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0x90}, uint8_t{0x91}, uint8_t{0x92}, uint8_t{0x93}}) {
        const std::vector<uint8_t> data = RandomBytes(600 + kind, kind);
        rig.sim.ClearTranscript();
        bool unproved = true;
        std::vector<int> heard;
        const int r = ProvedDownload(*device, kind, data.data(), static_cast<uint32_t>(data.size()),
                                     [&](int p) { return heard.push_back(p), false; }, &unproved);
        EXPECT_EQ(r, zu::kOk) << int(kind);
        EXPECT_FALSE(unproved);
        EXPECT_EQ(rig.sim.State().received.at(kind), data) << int(kind);
        // The file was read back whole, after its end.
        EXPECT_EQ(FileUploads(rig.sim), 1u + (data.size() + 127) / 128) << int(kind);
        EXPECT_EQ(SentTwice(rig.sim, data), "");
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), 0);
        EXPECT_GE(heard.back(), 50);
        EXPECT_LT(heard.back(), 100);
    }
}

TEST_P(ProvedDownloadOnEachLink, AFileThatCannotBeReadBackOrDiffersGivesOneUnproved) {
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(GetParam());
    const std::vector<uint8_t> data = RandomBytes(1000);
    const uint32_t size = static_cast<uint32_t>(data.size());

    // A controller that does not serve the kind back.
    rig.sim.Configure([](SimControllerState& s) { s.unreadable_kinds = {kKind}; });
    bool unproved = false;
    EXPECT_EQ(ProvedDownload(*device, kKind, data.data(), size, {}, &unproved), zu::kFail);
    EXPECT_TRUE(unproved);
    EXPECT_EQ(rig.sim.State().received.at(kKind), data);

    // A controller that keeps serving another file than the one it was sent: one byte
    // differs, or there is one byte more.
    for (const bool longer : {false, true}) {
        std::vector<uint8_t> other = data;
        if (longer) other.push_back(0);
        else other[999] ^= 1;
        rig.sim.Configure([&](SimControllerState& s) {
            s.unreadable_kinds = {0x81};
            s.uploads[0x81] = other;
        });
        unproved = false;
        EXPECT_EQ(ProvedDownload(*device, 0x81, data.data(), size, {}, &unproved), zu::kFail) << longer;
        EXPECT_TRUE(unproved);
        EXPECT_EQ(rig.sim.State().received.at(0x81), data);
    }
}

TEST_P(ProvedDownloadOnEachLink, AStopDuringTheReadBackGivesThirteen) {
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(GetParam());
    const std::vector<uint8_t> data = RandomBytes(2000);
    bool unproved = true;
    const int r = ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()),
                                 [](int p) { return p >= 60; }, &unproved);
    EXPECT_EQ(r, zu::kCancelled);
    EXPECT_FALSE(unproved);
    EXPECT_EQ(rig.sim.State().received.at(kKind), data);
}

INSTANTIATE_TEST_SUITE_P(Links, ProvedDownloadOnEachLink, testing::Values(Link::kUdp, Link::kTcp, Link::kHid),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// The exchange whose acknowledgement is copied; the next exchange is the one lost or late.
enum class Step { kFirstBlock, kNextToLast, kLastBlock, kClosingBlockZero };
// What befalls the next exchange.
enum class Next { kLost, kLate };

const char* StepName(Step s) {
    switch (s) {
        case Step::kFirstBlock: return "FirstBlock";
        case Step::kNextToLast: return "NextToLastBlock";
        case Step::kLastBlock: return "LastBlock";
        case Step::kClosingBlockZero: return "ClosingBlockZero";
    }
    return "";
}

using SweepCase = std::tuple<Link, Step, int, Next>;

class DownloadStepSweep : public testing::TestWithParam<SweepCase> {};

// The file is 3 blocks: requests 0x08 go out as block 0 (head zeroed), 237, 474, block 0
// again, then the end. One acknowledgement is copied (0: just before the next answer,
// else that many milliseconds late, up to the block's limit); the next exchange's request
// is lost or its answer comes 600 ms late. The result is 0 only when the controller holds
// every byte, and nothing but block 0 went out twice.
TEST_P(DownloadStepSweep, GivesZeroOnlyWhenTheControllerHoldsEveryByte) {
    const auto [link, step, copy_ms, next] = GetParam();
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(link);
    const std::vector<uint8_t> data = RandomBytes(600, 3);
    const int copied = static_cast<int>(step);  // index of the copied block acknowledgement
    // The next exchange: a block (0x08, after `copied` + 1 blocks) or the end (the second 0x07).
    const bool next_is_end = step == Step::kClosingBlockZero;
    const int next_command = next_is_end ? 0x07 : 0x08;
    const int next_skip = next_is_end ? 1 : copied + 1;
    // The rule of the next exchange goes first: each rule counts only the requests that
    // earlier rules left.
    if (next == Next::kLost) rig.sim.InjectFault(SimFault::kLost, next_command, 1, next_skip);
    else rig.sim.AnswerLate(next_command, 600, 1, next_skip);
    if (copy_ms == 0) rig.sim.InjectFault(SimFault::kCopyNext, 0x08, 1, copied);
    else rig.sim.CopyAfter(0x08, copy_ms, 1, copied);

    bool unproved = false;
    const int r = ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved);
    const auto state = rig.sim.State();
    const bool whole = state.received.count(kKind) == 1 && state.received.at(kKind) == data;
    EXPECT_TRUE(r != zu::kOk || whole) << "0 without every byte";
    EXPECT_TRUE(!unproved || r == zu::kFail);
    EXPECT_EQ(SentTwice(rig.sim, data), "");
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DownloadStepSweep,
    testing::Combine(testing::Values(Link::kUdp, Link::kTcp),
                     testing::Values(Step::kFirstBlock, Step::kNextToLast, Step::kLastBlock, Step::kClosingBlockZero),
                     testing::Values(0, 10, 300, 900), testing::Values(Next::kLost, Next::kLate)),
    [](const auto& info) {
        return std::string(LinkName(std::get<0>(info.param))) + "_" + StepName(std::get<1>(info.param)) + "_Copy" +
               std::to_string(std::get<2>(info.param)) + "ms_Next" +
               (std::get<3>(info.param) == Next::kLost ? "Lost" : "Late");
    });

}  // namespace
