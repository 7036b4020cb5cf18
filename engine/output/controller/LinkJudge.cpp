#include "output/controller/LinkJudge.h"

#include <algorithm>

#include "output/links/VantoLimits.h"

using namespace vanto_limits;

namespace link_judge {

void Reordering::Saw(Clock::duration behind) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(behind).count();
    if (ms > 0) {
        largest_ms_ = std::max(largest_ms_, static_cast<int>(std::min<decltype(ms)>(ms, kReorderMostMs)));
        calm_ = 0;
    } else if (++calm_ >= kReorderCalmAskings) {
        largest_ms_ /= 2;
        calm_ = 0;
    }
}

Clock::duration Reordering::Window(int retry_ms) const {
    const int most = std::max(kReorderFloorMs, std::min(kReorderMostMs, retry_ms));
    return std::chrono::milliseconds(std::clamp(largest_ms_ + largest_ms_ / 4, kReorderFloorMs, most));
}

Clock::duration Reordering::Shown(int retry_ms) const {
    if (largest_ms_ == 0) return Clock::duration::zero();
    const int most = std::max(kReorderFloorMs, std::min(kReorderMostMs, retry_ms));
    return std::chrono::milliseconds(std::min(largest_ms_ + largest_ms_ / 4, most));
}

namespace {

bool Alike(const std::vector<const Arrival*>& v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [&](const Arrival* a) { return a->frame == v.front()->frame; });
}

}  // namespace

Judgement Judge(const std::vector<Arrival>& arrivals, const Facts& facts, bool window_over) {
    Judgement j;
    const auto proof = std::find_if(arrivals.begin(), arrivals.end(),
                                    [](const Arrival& a) { return a.kind == Arrival::Kind::kProof; });
    if (proof == arrivals.end()) return j;
    // The controller answers in order: the answer left before its proof's answer, and the
    // network may have let it fall behind that answer by its reordering at most.
    const bool before = std::any_of(arrivals.begin(), proof, [](const Arrival& a) { return a.kind == Arrival::Kind::kAnswer; });
    j.until = proof->at + (before && !facts.late && !facts.again ? facts.shown : facts.reorder);
    std::vector<const Arrival*> candidates, fresh;
    for (auto a = arrivals.begin(); a != arrivals.end(); ++a) {
        if (a->kind != Arrival::Kind::kAnswer) continue;
        if (a > proof) {
            if (!a->seen_before) j.behind = std::max(j.behind, a->at - proof->at);
            if (a->at > j.until) continue;
        }
        candidates.push_back(&*a);
        if (!a->seen_before) fresh.push_back(&*a);
    }
    if (candidates.empty()) {
        if (window_over) j.verdict = Verdict::kLost;
        return j;
    }
    // Only frames seen before came, where the network copies or they differ: the answer
    // itself may still come behind its proof's.
    if ((facts.late || (fresh.empty() && (facts.copies_shown || !Alike(candidates)))) && !window_over) return j;
    // Frames that differ: a frame never seen before beside copies of frames seen is the
    // answer, unless an earlier answer may have come late (that one was never seen either).
    const auto& chosen = !Alike(candidates) && Alike(fresh) && !facts.late ? fresh : candidates;
    if (!Alike(chosen)) {
        j.verdict = Verdict::kDiffer;
        return j;
    }
    const Arrival& answer = *chosen.front();
    const bool taken = facts.changes || !answer.taken_before || answer.frame == facts.suspect;
    // Taken before and asked twice in one write: the other asking's answer may still come behind.
    if (!taken && facts.again && !window_over) return j;
    j.answer = answer.frame;
    j.verdict = taken ? Verdict::kTaken : Verdict::kSuspect;
    return j;
}

}  // namespace link_judge
