#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// Which frame answers a request asked with a proof behind it, judged over everything that
// came for one asking of it: from its send until its first proof's answer, and for as long
// behind that answer as the network is seen to reorder. The judge is a function of those
// frames, their arrival times and what the link remembers of them, with no side results;
// the exchange that feeds it (VantoLink's ProofExchange) collects them and keeps its verdict.
namespace link_judge {

using Clock = std::chrono::steady_clock;
using Frame = std::vector<uint8_t>;

// How far the network reorders the frames it carries, kept as TCP's RACK keeps its
// reordering window: the largest gap seen between a proof's answer and its request's answer
// that came behind it, a quarter more, kReorderFloorMs at least and kReorderMostMs (or the
// round trip, if shorter) at most. The largest gap is halved once kReorderCalmAskings
// askings in a row came in order.
class Reordering {
public:
    // A request's answer came this long behind its proof's answer (0: in order).
    void Saw(Clock::duration behind);
    // The window behind a proof's answer, with the link's retry time as it stands.
    Clock::duration Window(int retry_ms) const;
    // The same without the floor: zero while the network was not seen to reorder.
    Clock::duration Shown(int retry_ms) const;
    int LargestMs() const { return largest_ms_; }

private:
    int largest_ms_ = 0;
    int calm_ = 0;
};

// A frame that came for an asking, in the order the link read them.
struct Arrival {
    enum class Kind { kAnswer, kProof };
    Kind kind = Kind::kAnswer;
    Frame frame{};              // an answer of the request's command (empty for a proof's)
    bool seen_before = false;   // byte for byte one that came lately: it may be a copy
    bool taken_before = false;  // byte for byte an answer taken lately for a question of its command
    Clock::time_point at{};     // no later than its arrival
};

// What the link knows beside the frames.
struct Facts {
    bool changes = false;       // the request changes the controller: it is never asked again
    bool copies_shown = false;  // the network delivered copies lately
    Frame suspect{};            // taken before, seen in an earlier asking: taken if it comes again
    Clock::duration reorder{};  // the reordering window behind a proof's answer (with its floor)
    Clock::duration shown{};    // the reordering the network showed (zero: none)
    bool late = false;          // an earlier request's answer of this command, judged lost, may still come
    // Asked twice in one write, and an answer taken before came once so far: it may come
    // again (the other asking's) behind the proof's answer, within the window.
    bool again = false;
};

enum class Verdict {
    kOpen,     // not judged yet: more may come (until `until`)
    kTaken,    // `answer` is the request's
    kLost,     // nothing of it came: lost, or later than the network reorders
    kDiffer,   // frames with other values came and nothing tells which is its own
    kSuspect,  // only an answer taken before came: a copy unless it comes again
};

struct Judgement {
    Verdict verdict = Verdict::kOpen;
    Frame answer{};
    // kOpen: when the window behind the proof's answer ends (max() while none came).
    Clock::time_point until = Clock::time_point::max();
    // The longest a frame never seen before came behind the proof's answer (0: none did).
    Clock::duration behind{};
};

// The verdict on one asking. Nothing of it before the proof's answer: its answer is awaited
// behind it for `reorder`. Only frames seen lately before it, where the network copies, or
// frames that differ: one never seen is awaited behind it for as long as the network showed
// it reorders (`shown`), and frames behind it within that time count. Where an earlier
// answer of its command may still come late (`late`), the whole window is awaited: a frame
// never seen beside it is then no proof. An answer taken before is taken only as `suspect`
// (come again); where it may still come again (`again`), it is awaited for the window. `window_over`: the
// window has passed and every frame that arrived within it was read.
Judgement Judge(const std::vector<Arrival>& arrivals, const Facts& facts, bool window_over);

}  // namespace link_judge
