// Downloads that say done only when the controller gives every byte back: the simulated
// controller's stored file judges each result, through copied, lost and late datagrams at
// every step of a transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// What reached the controller twice that must not: a block sent again with other bytes
// than its own (block 0 with its head zeroed until the closing resend, whole from then on),
// or a start or an end sent again within one transfer (a new transfer starts after an end,
// after the file was read back, or after blocks of a transfer the controller did not take
// whole). Empty when nothing.
std::string SentTwice(const SimController& sim, const std::vector<uint8_t>& data) {
    bool open = false, ended = false;
    bool blocks = false;   // blocks went out since the start
    bool closing = false;  // block 0 went out whole
    for (const auto& r : sim.Transcript()) {
        // A block lost on its way went out all the same: a start after it begins a new transfer.
        if (r.to_controller && r.note == "lost" && r.bytes.size() >= 7 && r.bytes[4] == 0x08) blocks = true;
        if (!r.to_controller || !r.note.empty() || r.bytes.size() < 7) continue;
        const std::vector<uint8_t>& frame = r.bytes;
        if (frame[4] == 0x0A && frame.size() >= 13 && U32At(frame, 8) < 0xF0000000u) open = false;
        if (frame[4] == 0x07) {
            if (frame[5] == 1 && open && !blocks) return "a start again";
            if (frame[5] == 2 && (!open || ended)) return "an end again";
            open = frame[5] == 1;
            ended = frame[5] == 2;
            blocks = false;
            closing = false;
            continue;
        }
        if (frame[4] != 0x08) continue;
        blocks = true;
        // address, length, command, then kind, u16 0, u32 offset, data, checksum
        const uint32_t offset = U32At(frame, 8);
        const std::vector<uint8_t> bytes(frame.begin() + 12, frame.end() - 1);
        if (offset + bytes.size() > data.size()) return "block at " + std::to_string(offset) + " beyond the file";
        std::vector<uint8_t> own(data.begin() + offset, data.begin() + offset + bytes.size());
        if (offset == 0 && !closing && bytes == own && data.size() > 0 && !std::all_of(own.begin(), own.begin() + std::min<size_t>(own.size(), 6), [](uint8_t b) { return b == 0; }))
            closing = true;
        if (offset == 0 && !closing) std::fill_n(own.begin(), std::min<size_t>(own.size(), 6), 0);
        if (bytes != own) return "block at " + std::to_string(offset) + " with other bytes";
    }
    return {};
}

// Transfers that reached the controller (their starts).
int Starts(const SimController& sim) {
    int n = 0;
    for (const auto& frame : sim.Requests(0x07)) n += frame[5] == 1;
    return n;
}

// Upload requests for a file of `kind`, not the echoes behind a transfer's steps (at
// offsets far beyond any file).
size_t UploadsOf(const SimController& sim, uint8_t kind) {
    size_t n = 0;
    for (const auto& frame : sim.Requests(0x0A))
        if (frame[5] == kind && U32At(frame, 8) < 0xF0000000u) ++n;
    return n;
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
        EXPECT_EQ(UploadsOf(rig.sim, kind), 1u + (data.size() + 127) / 128) << int(kind);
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

namespace {

// Two faults on one step of a proved download: on its first request and on the next
// request of the same command (the step sent again, or the step after it).
enum class Fault { kLost, kLate, kCopied };

const char* FaultName(Fault f) {
    switch (f) {
        case Fault::kLost: return "Lost";
        case Fault::kLate: return "Late";
        case Fault::kCopied: return "Copied";
    }
    return "";
}

struct StepAt {
    const char* name;
    uint8_t command;
    int skip;  // requests of `command` before the one the first fault meets
};

// The file is 3 blocks: 0x08 goes out as block 0 (head zeroed), 237, 474, block 0 again;
// 0x07 as start and end; 0x0A as the echoes behind the start and the end (the blocks go
// without), then the read-back's header and blocks.
const StepAt kSteps[] = {
    {"Start", 0x07, 0},       {"FirstBlock", 0x08, 0}, {"MiddleBlock", 0x08, 1}, {"LastBlock", 0x08, 2},
    {"BlockZeroAgain", 0x08, 3}, {"End", 0x07, 1},
    // Echoes: the two the link learns with, then start and end; the header has one behind it.
    {"ReadBackHeader", 0x0A, 4}, {"ReadBackBlock", 0x0A, 6},
};

void Inject(SimController& sim, Fault f, uint8_t command, int skip) {
    switch (f) {
        case Fault::kLost: sim.InjectFault(SimFault::kLost, command, 1, skip); break;
        case Fault::kLate: sim.AnswerLate(command, 600, 1, skip); break;
        case Fault::kCopied: sim.CopyAfter(command, 5, 1, skip); break;
    }
}

using FaultCase = std::tuple<Link, StepAt, Fault, Fault>;

class DownloadFaultTable : public testing::TestWithParam<FaultCase> {};

// Whatever befalls a step, the result is 0 and the controller holds every byte: a lost
// block or answer costs a resend, a lost read-back answer another ask, a start or an end
// that never reached the controller a new download. Within a download nothing but blocks
// goes out twice, each with its own bytes. The next download goes through whole.
TEST_P(DownloadFaultTable, ZeroExactlyWhenTheControllerHoldsEveryByte) {
    const auto [link, step, first, second] = GetParam();
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(link);
    const std::vector<uint8_t> data = RandomBytes(600, 5);
    // The rule of the second fault goes first: each rule counts only the requests that
    // earlier rules left.
    const bool lost_first = first == Fault::kLost;
    Inject(rig.sim, second, step.command, step.skip + (lost_first ? 0 : 1));
    Inject(rig.sim, first, step.command, step.skip);

    bool unproved = false;
    const int r = ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved);
    const auto state = rig.sim.State();
    const bool whole = state.received.count(kKind) == 1 && state.received.at(kKind) == data;
    EXPECT_EQ(r == zu::kOk, whole) << r;
    EXPECT_EQ(SentTwice(rig.sim, data), "");
    EXPECT_EQ(r, zu::kOk);

    // A fault left over (the second one when the first ended the download) is dropped.
    rig.sim.ClearFaults();
    const std::vector<uint8_t> next = RandomBytes(500, 6);
    EXPECT_EQ(ProvedDownload(*device, kKind, next.data(), static_cast<uint32_t>(next.size()), {}, &unproved), zu::kOk);
    EXPECT_EQ(rig.sim.State().received.at(kKind), next);
}

INSTANTIATE_TEST_SUITE_P(
    TwoFaults, DownloadFaultTable,
    testing::Combine(testing::Values(Link::kUdp, Link::kTcp), testing::ValuesIn(kSteps),
                     testing::Values(Fault::kLost, Fault::kLate, Fault::kCopied),
                     testing::Values(Fault::kLost, Fault::kLate, Fault::kCopied)),
    [](const auto& info) {
        return std::string(LinkName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name + "_" +
               FaultName(std::get<2>(info.param)) + "Then" + FaultName(std::get<3>(info.param));
    });

// Whether a request of `command` with first payload byte `first` was lost on its way.
bool LostOnTheWay(const SimController& sim, uint8_t command, uint8_t first) {
    for (const auto& r : sim.Transcript())
        if (r.to_controller && r.note == "lost" && r.bytes.size() > 6 && r.bytes[4] == command && r.bytes[5] == first)
            return true;
    return false;
}

// Downloads through a network that loses and copies datagrams both ways, to a controller
// that answers the echo, to one that does not and to one that holds one request: each gives
// 0 exactly when the controller holds every byte, and does unless its start or end never
// reached the controller (those are never sent twice within a download). Once the network
// heals the next download goes through.
TEST(LossyNetworkDownload, GivesZeroExactlyWhenTheControllerHoldsEveryByte) {
    enum class Controller { kEcho, kNoEcho, kHoldsOne };
    for (const Controller controller : {Controller::kEcho, Controller::kNoEcho, Controller::kHoldsOne}) {
        for (const Link link : {Link::kUdp, Link::kTcp}) {
            for (unsigned seed = 1; seed <= 3; ++seed) {
                const char* names[] = {" with the echo", " without the echo", " holding one request"};
                SCOPED_TRACE(std::string(LinkName(link)) + names[static_cast<int>(controller)] + ", seed " +
                             std::to_string(seed));
                ControllerRig rig(OwnLoopbackAddress());
                rig.sim.Configure([&](SimControllerState& s) {
                    if (controller == Controller::kNoEcho) s.upload_beyond = SimBeyond::kSilent;
                    if (controller == Controller::kHoldsOne) s.holds_requests = 1, s.request_ms = 2;
                });
                auto device = rig.Device(link);
                rig.sim.SetLossyNetwork(0.01, 0.01, 30, seed);
                const std::vector<uint8_t> data = RandomBytes(controller == Controller::kHoldsOne ? 12000 : 40000, seed);
                bool unproved = false;
                const int r =
                    ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved);
                rig.sim.SetLossyNetwork(0, 0, 0, 0);
                const auto state = rig.sim.State();
                const bool whole = state.received.count(kKind) == 1 && state.received.at(kKind) == data;
                EXPECT_EQ(r == zu::kOk, whole) << r;
                EXPECT_EQ(SentTwice(rig.sim, data), "");
                const bool edge_lost = LostOnTheWay(rig.sim, 0x07, 1) || LostOnTheWay(rig.sim, 0x07, 2);
                if (!edge_lost) {
                    EXPECT_EQ(r, zu::kOk);
                }
                const std::vector<uint8_t> next = RandomBytes(2000, seed + 10);
                EXPECT_EQ(ProvedDownload(*device, kKind, next.data(), static_cast<uint32_t>(next.size()), {},
                                         &unproved),
                          zu::kOk);
                EXPECT_EQ(rig.sim.State().received.at(kKind), next);
            }
        }
    }
}

// Echoes (upload requests at the link's own offsets) the controller got while a download's
// blocks went out: from its first block to its end.
size_t EchoesAmongBlocks(const SimController& sim) {
    size_t echoes = 0;
    bool blocks = false;
    for (const auto& r : sim.Transcript()) {
        if (!r.to_controller || !r.note.empty() || r.bytes.size() < 13) continue;
        if (r.bytes[4] == 0x07 && r.bytes[5] == 2) break;
        if (r.bytes[4] == 0x08) blocks = true;
        if (r.bytes[4] == 0x0A && blocks && U32At(r.bytes, 8) >= 0xF0000000u) ++echoes;
    }
    return echoes;
}

// A file the controller gives back has its blocks proved by the read-back: they go out with
// no proof behind them. A table, which a controller need not give back, has each block
// proved as it goes.
class BlocksProvedByTheReadBack : public testing::TestWithParam<Link> {};

TEST_P(BlocksProvedByTheReadBack, GoWithoutAProofOnlyWhereTheFileIsGivenBack) {
    const Link link = GetParam();
    for (const uint8_t kind : {kKind, uint8_t{0x90}}) {
        SCOPED_TRACE(std::string(LinkName(link)) + " kind " + std::to_string(kind));
        ControllerRig rig(OwnLoopbackAddress());
        auto device = rig.Device(link);
        const std::vector<uint8_t> data = RandomBytes(5 * 237, 9);
        bool unproved = true;
        EXPECT_EQ(ProvedDownload(*device, kind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved),
                  zu::kOk);
        EXPECT_FALSE(unproved);
        EXPECT_EQ(rig.sim.State().received.at(kind), data);
        // Five blocks and block 0 again.
        if (kind == kKind) {
            EXPECT_EQ(EchoesAmongBlocks(rig.sim), 0u);
        } else {
            EXPECT_GE(EchoesAmongBlocks(rig.sim), 6u);
        }
    }
}

// A fault on a block that goes without its proof, to a controller that holds many requests
// and to one that holds one: an answer that comes late or never, a request lost, a copy,
// each costs a resend at most (the late answer of a block sent twice is taken along by the
// proofs of the blocks behind it, so that it stands in for none of theirs); a copy standing
// in for a lost block costs a new download, its blocks proved. To a controller that holds
// one, a copy that stands in for the next block's answer sends the block after it while that
// one is served: dropped, and a new download. The file is whole, nothing went out with other
// bytes, and the next download goes through.
TEST_P(BlocksProvedByTheReadBack, AFaultCostsAResendOrANewDownload) {
    const Link link = GetParam();
    struct Case {
        const char* name;
        std::function<void(SimController&)> inject;  // on block 237 (the second 0x08)
        int starts;              // downloads that reach a controller holding many
        int starts_holding_one;  // and one holding one
    };
    const Case cases[] = {
        {"answer slow", [](SimController& sim) { sim.AnswerSlow(0x08, 150, 1, 1); }, 1, 1},
        {"answer late on its way", [](SimController& sim) { sim.AnswerLate(0x08, 150, 1, 1); }, 1, 1},
        {"answer lost", [](SimController& sim) { sim.InjectFault(SimFault::kSilence, 0x08, 1, 1); }, 1, 1},
        {"answer lost twice", [](SimController& sim) { sim.InjectFault(SimFault::kSilence, 0x08, 2, 1); }, 1, 1},
        {"request lost", [](SimController& sim) { sim.InjectFault(SimFault::kLost, 0x08, 1, 1); }, 1, 1},
        {"answer copied", [](SimController& sim) { sim.CopyAfter(0x08, 5, 1, 1); }, 1, 2},
        {"answer copied 300 ms late", [](SimController& sim) { sim.CopyAfter(0x08, 300, 1, 1); }, 1, 1},
        {"copy in place of the next block",
         [](SimController& sim) {
             sim.InjectFault(SimFault::kLost, 0x08, 1, 2);
             sim.CopyAfter(0x08, 5, 1, 1);
         },
         2, 2},
    };
    for (const bool holds_one : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + LinkName(link) + (holds_one ? " holding one" : ""));
            ControllerRig rig(OwnLoopbackAddress());
            if (holds_one) rig.sim.Configure([](SimControllerState& s) { s.holds_requests = 1, s.request_ms = 20; });
            auto device = rig.Device(link);
            const std::vector<uint8_t> data = RandomBytes(5 * 237, 10);
            c.inject(rig.sim);
            bool unproved = true;
            EXPECT_EQ(
                ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved),
                zu::kOk);
            EXPECT_FALSE(unproved);
            EXPECT_EQ(rig.sim.State().received.at(kKind), data);
            EXPECT_EQ(SentTwice(rig.sim, data), "");
            // Over TCP and USB nothing is lost on the way, so no block goes out again on a
            // timer: an answer or a request the controller itself dropped costs a new download.
            const bool dropped = link != Link::kUdp && (std::string(c.name).find("lost") != std::string::npos);
            EXPECT_EQ(Starts(rig.sim), dropped ? 2 : holds_one ? c.starts_holding_one : c.starts);
            rig.sim.ClearTranscript();
            const std::vector<uint8_t> next = RandomBytes(700, 11);
            EXPECT_EQ(
                ProvedDownload(*device, kKind, next.data(), static_cast<uint32_t>(next.size()), {}, &unproved),
                zu::kOk);
            EXPECT_EQ(rig.sim.State().received.at(kKind), next);
            EXPECT_EQ(Starts(rig.sim), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Links, BlocksProvedByTheReadBack, testing::Values(Link::kUdp, Link::kTcp, Link::kHid),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

// The echo behind a block or behind the read-back's header lost on its way, or its answer
// lost, once or twice in a row: the echo is asked again and its answer proves the step, so
// neither the block nor the header goes out twice.
TEST(LostEcho, IsAskedAgainAndTheStepGoesOutOnce) {
    // 0x0A: the two echoes the link learns with, then those behind the start, each block of
    // a table (block 0, block 237, ...; a show file's blocks go without) and the end, then
    // the header and its echo.
    struct Case {
        const char* name;
        uint8_t kind;
        int skip;  // 0x0A requests before the lost echo
    };
    for (const Case c : {Case{"block 237", 0x90, 4}, Case{"header", kKind, 5}}) {
        for (const Link link : {Link::kUdp, Link::kTcp}) {
            for (const SimFault fault : {SimFault::kLost, SimFault::kSilence}) {
                for (const int times : {1, 2}) {
                    SCOPED_TRACE(std::string(c.name) + " " + LinkName(link) +
                                 (fault == SimFault::kLost ? " echo lost " : " answer lost ") + std::to_string(times));
                    ControllerRig rig(OwnLoopbackAddress());
                    auto device = rig.Device(link);
                    const std::vector<uint8_t> data = RandomBytes(600, 7);
                    rig.sim.InjectFault(fault, 0x0A, times, c.skip);
                    bool unproved = false;
                    EXPECT_EQ(ProvedDownload(*device, c.kind, data.data(), static_cast<uint32_t>(data.size()), {},
                                             &unproved),
                              zu::kOk);
                    EXPECT_EQ(rig.sim.State().received.at(c.kind), data);
                    size_t blocks = 0, headers = 0;
                    for (const auto& frame : rig.sim.Requests(0x08)) blocks += U32At(frame, 8) == 237;
                    for (const auto& frame : rig.sim.Requests(0x0A)) headers += U32At(frame, 8) == 0 && frame[6] == 16;
                    EXPECT_EQ(blocks, 1u);
                    EXPECT_EQ(headers, 1u);
                    EXPECT_EQ(Starts(rig.sim), 1);
                }
            }
        }
    }
}

// A block lost on its way while a copy of the acknowledgement before it comes in its place:
// every step looks acknowledged, the read-back finds the hole, and the file goes out again
// whole as a second download, its blocks proved one by one.
TEST(CopyInPlaceOfALostBlock, TheFileIsDownloadedAgainWhole) {
    for (const Link link : {Link::kUdp, Link::kTcp}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        auto device = rig.Device(link);
        const std::vector<uint8_t> data = RandomBytes(600, 8);
        // 0x08: block 0 (its acknowledgement copied 5 ms late, while block 237 is awaited),
        // 237 (lost).
        rig.sim.InjectFault(SimFault::kLost, 0x08, 1, 1);
        rig.sim.CopyAfter(0x08, 5, 1, 0);
        bool unproved = true;
        EXPECT_EQ(ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved),
                  zu::kOk);
        EXPECT_FALSE(unproved);
        EXPECT_EQ(rig.sim.State().received.at(kKind), data);
        EXPECT_EQ(Starts(rig.sim), 2);
        EXPECT_EQ(SentTwice(rig.sim, data), "");
    }
}

// A file beyond what the engine once read back (64 MiB) downloads and is proved: the
// read-back compares block by block as they come.
TEST(LargeFileDownload, BeyondSixtyFourMebibytesIsProved) {
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(Link::kTcp);
    rig.sim.Configure([](SimControllerState& s) { s.max_transfer_bytes = 0xFFFFFFFFu; });
    const uint32_t size = (64u << 20) + 1000;
    std::vector<uint8_t> data = RandomBytes(size, 9);
    bool unproved = true;
    EXPECT_EQ(ProvedDownload(*device, kKind, data.data(), size, {}, &unproved), zu::kOk);
    EXPECT_FALSE(unproved);
    EXPECT_EQ(rig.sim.State().received.at(kKind), data);

    // One byte the controller holds otherwise, near the end, is found by the read-back.
    rig.sim.Configure([](SimControllerState& s) { s.uploads[kKind].back() ^= 1; });
    bool other = false;
    EXPECT_EQ(ReadBackSame(*device, kKind, data.data(), size, {}, &other), zu::kFail);
    EXPECT_TRUE(other);
}


// ---- Small and slow controllers, loss on every controller ----

// Controllers as a small one may be: holding few requests at once, serving each slowly,
// giving back no tables.
struct SmallController {
    const char* name;
    int holds;       // requests held at once (0: any number)
    int request_ms;  // each request's time, one after another
    bool tables;     // gives back the tables it was sent
};

const SmallController kSmallControllers[] = {
    {"Holds1Takes80ms", 1, 80, true},  {"Holds4Takes80ms", 4, 80, true},   {"Holds8Takes150ms", 8, 150, true},
    {"OneAtATime150ms", 0, 150, true}, {"GivesBackNoTables", 0, 0, false},
};

using SmallCase = std::tuple<SmallController, int /* loss and copies, per mille */>;

class SmallControllerTransfers : public testing::TestWithParam<SmallCase> {};

// Through a network that loses and copies datagrams both ways, a small or slow controller
// takes a universe's file and a table, and gives its project file back: a download gives 0
// exactly when the controller holds every byte (and, but for a start or an end lost on its
// way at the last download, does), nothing reaches it twice with other bytes nor a start or
// an end twice within one transfer, a read-back hands back exactly the controller's file,
// and a table the controller does not give back stands on its acknowledgements, said so.
TEST_P(SmallControllerTransfers, DownloadsAndReadBacksHoldEveryByte) {
    const auto [controller, per_mille] = GetParam();
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(Link::kUdp);
    const std::vector<uint8_t> project = RandomBytes(1100, 31);
    rig.sim.Configure([&](SimControllerState& s) {
        s.holds_requests = controller.holds;
        s.request_ms = controller.request_ms;
        s.gives_back_tables = controller.tables;
        s.uploads[0x80] = project;
    });
    const double rate = per_mille / 1000.0;
    rig.sim.SetLossyNetwork(rate, rate, 30, 100u + static_cast<unsigned>(per_mille));

    struct Download {
        uint8_t kind;
        size_t size;
    };
    for (const Download d : {Download{0x02, 1000}, Download{0x91, 300}}) {
        SCOPED_TRACE("kind " + std::to_string(d.kind));
        const std::vector<uint8_t> data = RandomBytes(d.size, d.kind);
        rig.sim.ClearTranscript();
        bool unproved = false, not_read_back = true;
        std::vector<int> heard;
        const int r = ProvedDownload(*device, d.kind, data.data(), static_cast<uint32_t>(data.size()),
                                     [&](int p) { return heard.push_back(p), false; }, &unproved, &not_read_back);
        const auto state = rig.sim.State();
        const bool whole = state.received.count(d.kind) == 1 && state.received.at(d.kind) == data;
        EXPECT_EQ(r == zu::kOk, whole) << r;
        EXPECT_EQ(SentTwice(rig.sim, data), "");
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << "the progress went back";
        const bool edge_lost = LostOnTheWay(rig.sim, 0x07, 1) || LostOnTheWay(rig.sim, 0x07, 2);
        if (!edge_lost || per_mille < 50) {
            EXPECT_EQ(r, zu::kOk);
        }
        // Only a table the controller gives nothing of back stands unread.
        EXPECT_EQ(not_read_back, r == zu::kOk && d.kind == 0x91 && !controller.tables);
    }

    rig.sim.ClearTranscript();
    std::vector<uint8_t> fetched;
    EXPECT_EQ(device->Upload(0x80, &fetched, {}), zu::kOk);
    EXPECT_EQ(fetched, project);
}

INSTANTIATE_TEST_SUITE_P(Controllers, SmallControllerTransfers,
                         testing::Combine(testing::ValuesIn(kSmallControllers), testing::Values(5, 10, 50)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_Loss" +
                                    std::to_string(std::get<1>(info.param)) + "PerMille";
                         });

// A controller that holds one request, or serves one every 150 ms, is read with few
// requests beyond one a block: the window grows only while the answers keep pace, so few
// requests are dropped or asked twice.
TEST(SmallControllerReadBack, AsksLittleMoreThanOnceABlock) {
    for (const SmallController c : {kSmallControllers[0], kSmallControllers[3]}) {
        SCOPED_TRACE(c.name);
        ControllerRig rig(OwnLoopbackAddress());
        auto device = rig.Device(Link::kUdp);
        const std::vector<uint8_t> project = RandomBytes(128 * 40, 32);
        rig.sim.Configure([&](SimControllerState& s) {
            s.holds_requests = c.holds;
            s.request_ms = c.request_ms;
            s.uploads[0x80] = project;
        });
        std::vector<uint8_t> fetched;
        EXPECT_EQ(device->Upload(0x80, &fetched, {}), zu::kOk);
        EXPECT_EQ(fetched, project);
        // The header and 40 blocks; a request dropped by a full controller costs one ask more.
        size_t sent = 0;  // every upload request for the file on the wire, dropped ones too
        for (const auto& r : rig.sim.Transcript())
            sent += r.to_controller && r.bytes.size() >= 13 && r.bytes[4] == 0x0A && U32At(r.bytes, 8) < 0xF0000000u;
        EXPECT_LE(sent, 41u + 41u / 4);
    }
}

// Loss costs a retry with or without the echo: a block lost on its way goes out again with
// its own bytes, and a download the controller still answers but did not take whole (an
// end it refused, a block never acknowledged) goes out again as a new download. The
// progress the caller hears never goes back.
TEST(LossOnEveryController, CostsARetryOrANewDownload) {
    struct Case {
        const char* name;
        SimFault fault;
        uint8_t command;
        bool every_send;  // on every send of the block (else once)
        int skip;
        int starts;  // downloads that reach the controller
    };
    const Case cases[] = {
        {"block lost once", SimFault::kLost, 0x08, false, 1, 1},
        {"end refused", SimFault::kWrongAck, 0x07, false, 1, 2},
        {"block never acknowledged", SimFault::kSilence, 0x08, true, 1, 2},
    };
    for (const bool echo : {true, false}) {
        for (const Link link : {Link::kUdp, Link::kTcp}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (echo ? " with" : " without") + " the echo " + LinkName(link));
                ControllerRig rig(OwnLoopbackAddress());
                if (!echo) rig.sim.Configure([](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; });
                auto device = rig.Device(link);
                const std::vector<uint8_t> data = RandomBytes(600, 12);
                // Every send the proof shows unacknowledged: eight in all, with or without the echo.
                rig.sim.InjectFault(c.fault, c.command, c.every_send ? vanto_limits::kBlockSendsAnswered : 1, c.skip);
                std::vector<int> heard;
                bool unproved = true;
                EXPECT_EQ(ProvedDownload(*device, kKind, data.data(), static_cast<uint32_t>(data.size()),
                                         [&](int p) { return heard.push_back(p), false; }, &unproved),
                          zu::kOk);
                EXPECT_FALSE(unproved);
                EXPECT_EQ(rig.sim.State().received.at(kKind), data);
                // Over TCP nothing is lost on the way and no block goes out again on a timer: a
                // block the controller dropped costs a new download.
                EXPECT_EQ(Starts(rig.sim), link == Link::kTcp && c.fault == SimFault::kLost ? 2 : c.starts);
                EXPECT_EQ(SentTwice(rig.sim, data), "");
                EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << "the progress went back";
                EXPECT_EQ(device->Echoes(), echo ? VantoDevice::EchoAnswers::kYes : VantoDevice::EchoAnswers::kNo);
            }
        }
    }
}

// A table the controller does not give back: acknowledged throughout, it gives 0 said not
// read back; with its end's acknowledgement lost nothing proves it, so it goes out again as a
// new download, and after the last one it gives 1, unproved.
TEST(TableNotGivenBack, StandsOnItsAcknowledgementsOrGoesOutAgain) {
    for (const Link link : {Link::kUdp, Link::kTcp}) {
        for (const int ends_lost : {0, 1, kDownloadRounds}) {
            SCOPED_TRACE(std::string(LinkName(link)) + " ends unacknowledged: " + std::to_string(ends_lost));
            ControllerRig rig(OwnLoopbackAddress());
            rig.sim.Configure([](SimControllerState& s) { s.gives_back_tables = false; });
            auto device = rig.Device(link);
            const std::vector<uint8_t> data = RandomBytes(400, 13);
            // 0x07: start, end, start, end...: every end's answer lost.
            for (int i = 0; i < ends_lost; ++i) rig.sim.InjectFault(SimFault::kSilence, 0x07, 1, 1 + i);
            bool unproved = false, not_read_back = false;
            const int r = ProvedDownload(*device, 0x92, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved,
                                         &not_read_back);
            EXPECT_EQ(rig.sim.State().received.at(0x92), data);
            EXPECT_EQ(Starts(rig.sim), std::min(ends_lost + 1, kDownloadRounds));
            EXPECT_EQ(r, ends_lost < kDownloadRounds ? zu::kOk : zu::kFail);
            EXPECT_EQ(not_read_back, r == zu::kOk);
            EXPECT_EQ(unproved, r != zu::kOk);
        }
    }
}

// The end lost on its way, a copy of the start's acknowledgement (a 1, as the end's would be)
// coming only behind the end's proof: no proof of the end, so the table, which the controller
// does not give back, goes out again, and the controller holds it.
TEST(TableNotGivenBack, AnAcknowledgementBehindTheEndsProofIsNoProofOfIt) {
    for (const Link link : {Link::kUdp, Link::kTcp}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([](SimControllerState& s) { s.gives_back_tables = false; });
        auto device = rig.Device(link);
        const std::vector<uint8_t> data = RandomBytes(400, 14);
        rig.sim.CopyAfter(0x07, 1000, 1, 0);
        rig.sim.InjectFault(SimFault::kLost, 0x07, 1, 1);
        bool unproved = false, not_read_back = false;
        const int r =
            ProvedDownload(*device, 0x92, data.data(), static_cast<uint32_t>(data.size()), {}, &unproved, &not_read_back);
        EXPECT_EQ(r, zu::kOk);
        ASSERT_EQ(rig.sim.State().received.count(0x92), 1u);
        EXPECT_EQ(rig.sim.State().received.at(0x92), data);
        EXPECT_EQ(Starts(rig.sim), 2);
    }
}

}  // namespace
