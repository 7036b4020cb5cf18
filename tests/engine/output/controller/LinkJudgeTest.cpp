// Which frame answers a request, judged over everything that came for it: the judge over
// every order of one exchange's frames, and a network that swaps or jitters its datagrams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"
#include "output/controller/LinkJudge.h"
#include "output/links/VantoLimits.h"

namespace {

using link_judge::Arrival;
using link_judge::Judge;
using link_judge::Judgement;
using link_judge::Verdict;
using Clock = std::chrono::steady_clock;
using Kind = Arrival::Kind;
using std::chrono::milliseconds;

// Answer frames that differ only in their status byte.
link_judge::Frame Answer(uint8_t status) { return {0x7E, 0x01, 0x09, 0x00, 0x89, status, 0x00}; }

// One exchange's frames as they may come: its own answer, its proofs' answers, copies of
// earlier answers.
struct Piece {
    char name;  // 'A' its answer, 'P' its first proof's answer, 'Q' a later proof's answer, '1'.. copies
    Arrival arrival;
};

// The judge as the link's wait drives it: first at the first proof's answer, then at each
// answer frame behind it, and once the window passed with what came within it. Frames read
// after a verdict are no longer the exchange's.
Judgement Drive(const std::vector<Piece>& order, const link_judge::Facts& facts) {
    std::vector<Arrival> seen;
    bool proof = false;
    for (const Piece& p : order) {
        seen.push_back(p.arrival);
        if (p.arrival.kind == Kind::kProof && proof) continue;
        if (p.arrival.kind == Kind::kProof) proof = true;
        if (!proof) continue;
        const Judgement j = Judge(seen, facts, false);
        if (j.verdict != Verdict::kOpen) return j;
    }
    return Judge(seen, facts, true);
}

std::string Names(const std::vector<Piece>& order) {
    std::string s;
    for (const Piece& p : order) s += p.name;
    return s;
}

}  // namespace

// Every order of one exchange's frames: its answer (in time, behind its proof's answer within
// the window, lost, or later than the window), its first proof's answer and a later one's,
// up to three copies of earlier answers (each with another status), the answer of the
// request before, judged lost and come late (never seen before), for a request that
// changes the controller and for a question. Its answer among them is what is taken: never
// a copy with another's status, never nothing. Only where its answer is lost or later than
// the network reorders may another be taken: a copy only by a request that changes the
// controller (a question takes an answer seen before only when it comes again), the late
// earlier answer by either.
TEST(LinkJudge, EveryOrderTakesItsOwnAnswerOrNoneOfAnothers) {
    const auto window = milliseconds(vanto_limits::kReorderFloorMs);
    const auto t0 = Clock::now();
    enum class Fate { kInTime, kLost, kLate };
    int judged = 0;
    for (const bool changes : {true, false}) {
        for (const bool own_seen_before : {false, true}) {
            for (int copies = 0; copies <= 3; ++copies) {
              for (const bool earlier_late : {false, true}) {
                for (const Fate fate : {Fate::kInTime, Fate::kLost, Fate::kLate}) {
                    const link_judge::Facts facts{.changes = changes,
                                                  .copies_shown = copies > 0,
                                                  .reorder = window,
                                                  .shown = window,
                                                  .late = earlier_late};
                    std::vector<Piece> pieces{{'P', {.kind = Kind::kProof}}, {'Q', {.kind = Kind::kProof}}};
                    if (fate != Fate::kLost)
                        pieces.push_back({'A', {.frame = Answer(0x50), .seen_before = own_seen_before,
                                                .taken_before = own_seen_before}});
                    for (int c = 1; c <= copies; ++c)
                        pieces.push_back({static_cast<char>('0' + c),
                                          {.frame = Answer(static_cast<uint8_t>(c)), .seen_before = true,
                                           .taken_before = true}});
                    // The answer of the request before, judged lost, come late: never seen.
                    if (earlier_late) pieces.push_back({'L', {.frame = Answer(0x40)}});
                    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.name < b.name; });
                    do {
                        std::vector<Piece> order = pieces;
                        // One millisecond apart; a late answer comes past the window behind the proof's.
                        Clock::time_point proof_at{};
                        bool late_before_proof = false;
                        for (size_t i = 0; i < order.size(); ++i) {
                            order[i].arrival.at = t0 + milliseconds(i);
                            if (order[i].name == 'P') proof_at = order[i].arrival.at;
                            if (order[i].name == 'A' && fate == Fate::kLate) {
                                if (proof_at == Clock::time_point{}) late_before_proof = true;
                                else order[i].arrival.at = proof_at + window + milliseconds(1 + i);
                            }
                        }
                        // The proofs' answers in the order they were asked; a late answer comes behind its proof's.
                        const auto p = std::find_if(order.begin(), order.end(), [](const Piece& x) { return x.name == 'P'; });
                        const auto q = std::find_if(order.begin(), order.end(), [](const Piece& x) { return x.name == 'Q'; });
                        if (q < p || late_before_proof) continue;
                        ++judged;
                        const Judgement j = Drive(order, facts);
                        const std::string what = std::string(changes ? "change " : "question ") +
                                                 (own_seen_before ? "seen-before " : "") +
                                                 (earlier_late ? "earlier-late " : "") + Names(order);
                        if (j.verdict == Verdict::kTaken && j.answer != Answer(0x50)) {
                            // Its own lost: a copy a question took before needs to come twice;
                            // the late earlier answer was never seen.
                            EXPECT_TRUE(fate != Fate::kInTime && (changes || earlier_late))
                                << what << ": took status " << int(j.answer[5]);
                        }
                        if (fate == Fate::kInTime && !own_seen_before && !earlier_late) {
                            EXPECT_EQ(j.verdict, Verdict::kTaken) << what;
                            EXPECT_EQ(j.answer, Answer(0x50)) << what;
                        }
                        if (fate == Fate::kInTime && own_seen_before && copies == 0 && !earlier_late) {
                            EXPECT_EQ(j.verdict, changes ? Verdict::kTaken : Verdict::kSuspect) << what;
                        }
                        if (fate != Fate::kInTime && copies == 0 && !earlier_late) {
                            EXPECT_EQ(j.verdict, Verdict::kLost) << what;
                        }
                    } while (std::next_permutation(pieces.begin(), pieces.end(),
                                                   [](const Piece& a, const Piece& b) { return a.name < b.name; }));
                }
              }
            }
        }
    }
    EXPECT_GT(judged, 1000);
}

// The window follows what the network shows: the floor on a network that keeps order, the
// largest gap seen a quarter more once answers come behind their proofs', bounded by the
// round trip and kReorderMostMs, and back towards the floor after askings in order.
TEST(LinkJudge, ReorderingWindowIsLearntAndBounded) {
    using vanto_limits::kReorderFloorMs;
    using vanto_limits::kReorderMostMs;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); };
    link_judge::Reordering r;
    EXPECT_EQ(ms(r.Window(1000)), kReorderFloorMs);
    r.Saw(milliseconds(40));
    EXPECT_EQ(ms(r.Window(1000)), 50);
    EXPECT_EQ(ms(r.Window(30)), 30) << "never beyond the round trip";
    r.Saw(milliseconds(5000));
    EXPECT_EQ(ms(r.Window(100000)), kReorderMostMs);
    for (int i = 0; i < 10 * vanto_limits::kReorderCalmAskings; ++i) r.Saw(Clock::duration::zero());
    EXPECT_EQ(ms(r.Window(1000)), kReorderFloorMs);
}

// An answer in a window of its own read in one piece with a copy of another's: the judge
// holds no verdict over from one proof's answer to the next. The case: its own
// answer beside a copy (both seen lately), the proof asked again, and a copy of a third
// earlier answer alone before the second proof's answer: no 0 with the third's status.
TEST(LinkJudge, AskingJudgedWholeNotWindowByWindow) {
    const auto t0 = Clock::now();
    const auto at = [&](int ms) { return t0 + milliseconds(ms); };
    const std::vector<Arrival> arrivals{
        {.frame = Answer(0x50), .seen_before = true, .at = at(0)},
        {.frame = Answer(1), .seen_before = true, .at = at(1)},
        {.kind = Kind::kProof, .at = at(150)},
        {.frame = Answer(3), .seen_before = true, .at = at(160)},
        {.kind = Kind::kProof, .at = at(170)},
    };
    const link_judge::Facts facts{
        .changes = true, .copies_shown = true, .reorder = milliseconds(20), .shown = milliseconds(20)};
    const Judgement j = Judge(arrivals, facts, true);
    EXPECT_EQ(j.verdict, Verdict::kDiffer);
}

namespace {

size_t Pressed(const SimController& sim, uint16_t key) {
    const auto keys = sim.State().keys;
    return static_cast<size_t>(std::count(keys.begin(), keys.end(), key));
}

// SetStates and KeyPresses, each SetState with a status of its own: each gives 0 with its own
// status, carried out once.
void EachGivesItsOwn(ControllerRig& rig, VantoDevice& device, int n, const std::string& what) {
    for (int i = 0; i < n; ++i) {
        const uint8_t expected = static_cast<uint8_t>(2 + i % 250);
        rig.sim.Configure([&](SimControllerState& s) { s.status = expected; });
        uint8_t status = 0;
        const uint32_t receiver = 7000u + static_cast<uint32_t>(i);
        EXPECT_EQ(device.SetState(receiver, 1, &status), zu::kOk) << what << " SetState " << i;
        EXPECT_EQ(status, expected) << what << " SetState " << i;
        const uint16_t key = static_cast<uint16_t>(3000 + i);
        EXPECT_EQ(device.KeyPress(key), zu::kOk) << what << " KeyPress " << i;
        EXPECT_EQ(Pressed(rig.sim, key), 1u) << what << " KeyPress " << i;
    }
    const SimControllerState s = rig.sim.State();
    std::map<uint32_t, int> set;
    for (const auto& [uuid, state] : s.set_states) ++set[uuid];
    for (const auto& [uuid, count] : set) EXPECT_EQ(count, 1) << what << ": state of " << uuid << " set twice";
}

}  // namespace

// Two datagrams swapped, nothing lost: each SetState's and KeyPress's answer comes right
// behind its proof's answer. Each gives 0 with its own status, over the echo and the question.
TEST(ReorderingNetwork, AnswerBehindItsProofsCountsForItsOwnRequest) {
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "question");
        ControllerRig rig(OwnLoopbackAddress());
        if (!echo) rig.sim.Configure([](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; });
        auto device = rig.Device(Link::kUdp);
        // Learnt first, in order.
        uint8_t status = 0;
        ASSERT_EQ(device->SetState(1, 1, &status), zu::kOk);
        rig.sim.InjectFault(SimFault::kBehindNext, 0x09, 1000);
        rig.sim.InjectFault(SimFault::kBehindNext, 0x0D, 1000);
        EachGivesItsOwn(rig, *device, 20, echo ? "echo" : "question");
        const auto t = rig.sim.Transcript();
        EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const SimFrameRecord& r) { return r.note == "behind the next"; }),
                  40)
            << "every answer swapped with its proof's";
    }
}

// Every answer delayed 0 to 5 ms on its own, so that answers overtake their proofs' answers
// now and then: every SetState and KeyPress gives 0 with its own status.
TEST(ReorderingNetwork, JitterGivesEveryCommandItsOwnAnswer) {
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "question");
        ControllerRig rig(OwnLoopbackAddress());
        if (!echo) rig.sim.Configure([](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; });
        auto device = rig.Device(Link::kUdp);
        rig.sim.SetLossyNetwork(0, 0, 1, 13001u + (echo ? 1u : 0u));
        rig.sim.SetNetworkDelay(5);
        EachGivesItsOwn(rig, *device, 75, echo ? "echo" : "question");
    }
}

// A controller 100 ms away whose SetState answers come 70 ms behind their proofs' answers:
// the first gives 7 (later than the network was seen to reorder), its answer comes in the
// KeyPress's wait behind it and teaches how far the network reorders, and the next SetState
// so late gives 0 with its own status. Over the echo and the question.
TEST(ReorderingNetwork, ALateAnswerInAnotherCommandsWaitTeachesTheWindow) {
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "question");
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([&](SimControllerState& s) {
            s.answer_ms = 100;
            if (!echo) s.upload_beyond = SimBeyond::kSilent;
        });
        auto device = rig.Device(Link::kUdp);
        uint8_t status = 0;
        ASSERT_EQ(device->SetState(1, 1, &status), zu::kOk);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(device->KeyPress(static_cast<uint16_t>(100 + i)), zu::kOk);
        const auto set = [&](uint32_t receiver, uint8_t expected) {
            rig.sim.Configure([&](SimControllerState& s) { s.status = expected; });
            rig.sim.AnswerLate(0x09, 170);
            uint8_t got = 0;
            const int r = device->SetState(receiver, 1, &got);
            if (r == zu::kOk) { EXPECT_EQ(got, expected) << "SetState " << receiver << ": 0 with another's status"; }
            return r;
        };
        EXPECT_EQ(set(11, 11), zu::kWriteFailed) << "70 ms behind, the network never seen to reorder";
        ASSERT_EQ(device->KeyPress(200), zu::kOk);
        EXPECT_EQ(set(12, 12), zu::kOk);
        EXPECT_EQ(Pressed(rig.sim, 200), 1u);
    }
}

// A SetState whose answer comes later behind its proof's answer than the network reorders
// gives no 0 with another's status, and its answer, come alone before the next SetState's
// proof's answer while that one's own comes behind it, is never that one's: the next gives
// 0 with its own status or fails. The one after gives 0.
TEST(ReorderingNetwork, AnswerLaterThanTheWindowNeverCountsForTheNext) {
    ControllerRig rig(OwnLoopbackAddress());
    auto device = rig.Device(Link::kUdp);
    uint8_t status = 0;
    ASSERT_EQ(device->SetState(1, 1, &status), zu::kOk);
    const auto set = [&](uint32_t receiver, uint8_t expected) {
        rig.sim.Configure([&](SimControllerState& s) { s.status = expected; });
        uint8_t got = 0;
        const int r = device->SetState(receiver, 1, &got);
        if (r == zu::kOk) { EXPECT_EQ(got, expected) << "SetState " << receiver << ": 0 with another's status"; }
        return r;
    };
    // Its answer 150 ms after the request, behind its proof's answer.
    rig.sim.AnswerLate(0x09, 150);
    (void)set(11, 11);
    // The next one's proof answered 300 ms late, its own answer right behind that: the late
    // answer comes alone before the proof's answer.
    rig.sim.AnswerSlow(0x0A, 300);
    rig.sim.InjectFault(SimFault::kBehindNext, 0x09);
    (void)set(12, 12);
    EXPECT_EQ(set(13, 13), zu::kOk);
    std::map<uint32_t, int> set_states;
    for (const auto& [uuid, state] : rig.sim.State().set_states) ++set_states[uuid];
    for (const auto& [uuid, count] : set_states) EXPECT_EQ(count, 1) << "state of " << uuid << " set twice";
}
