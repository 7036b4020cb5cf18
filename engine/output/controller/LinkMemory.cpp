#include "output/controller/LinkMemory.h"

#include <algorithm>
#include <cmath>
#include <thread>

using namespace vanto_limits;

namespace link_memory {

void RoundTrip::Sample(Clock::duration taken) {
    const double ms = std::chrono::duration<double, std::milli>(taken).count();
    if (samples_++ == 0) {
        smoothed_ = ms;
        spread_ = ms / 2;
        return;
    }
    spread_ = 0.75 * spread_ + 0.25 * std::abs(smoothed_ - ms);
    smoothed_ = 0.875 * smoothed_ + 0.125 * ms;
}

void RoundTrip::CopyCame(Clock::duration late) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(late).count();
    if (ms <= 0) return;
    copy_late_ms_ = std::max(copy_late_ms_, static_cast<int>(std::min<decltype(ms)>(ms, kCopyLateMostMs)));
}

int RoundTrip::RetryMs() const {
    if (!Known()) return kRetryFirstMs;
    const double ms = smoothed_ + std::max({4 * spread_, smoothed_ / kRetrySlackShare, 1.0});
    return static_cast<int>(std::clamp(std::ceil(ms), double{kRetryLeastMs}, double{kRetryMostMs}));
}

int RoundTrip::CopyLivesMs() const {
    // Copies of later answers may come later still than the latest seen: half as long again.
    const int learnt = std::min(copy_late_ms_ + copy_late_ms_ / 2, kCopyLateMostMs);
    return std::max({kCopyLivesMs, 4 * RetryMs(), learnt});
}

Clock::time_point ProofBook::Until(const Use& use) const {
    return use.is_answered ? use.answered + std::chrono::milliseconds(times_.CopyLivesMs())
                           : use.sent + std::chrono::milliseconds(times_.OwedForMs());
}

ProofBook::Heard ProofBook::Hear(Use& use, Clock::time_point arrived, Clock::time_point now) {
    if (use.is_answered) {
        // Answered before: a copy, as late as it came after the first was read at the latest.
        if (!use.shared) times_.CopyCame(arrived - use.answered);
        return Heard::kCopy;
    }
    if (arrived >= Until(use)) return Heard::kCopy;
    use.is_answered = true;
    use.answered = now;
    return Heard::kFirst;
}

namespace {
constexpr uint32_t kEchoNumber = 0x07FFFFFFu;
}  // namespace

const ProofBook::Use* ProofBook::FindEcho(uint32_t id) const {
    const uint32_t number = id & kEchoNumber;
    const auto at = std::lower_bound(echoes_.begin(), echoes_.end(), number,
                                     [](const Echo& e, uint32_t n) { return e.number < n; });
    return at != echoes_.end() && at->id == id ? &at->use : nullptr;
}

ProofBook::Use* ProofBook::FindEcho(uint32_t id) {
    return const_cast<Use*>(static_cast<const ProofBook*>(this)->FindEcho(id));
}

void ProofBook::Prune(Clock::time_point now) {
    // Kept a while past their time, for frames read late (and copies later than learnt).
    const auto late = std::chrono::milliseconds(kJudgedLateMs);
    while (!echoes_.empty() && Until(echoes_.front().use) + late <= now) echoes_.pop_front();
}

void ProofBook::Sent(uint32_t id, Clock::time_point now) {
    if (id <= static_cast<uint32_t>(kQueryCounts)) {
        const Use& last = counts_[id];
        const auto last_at = last.is_answered ? last.answered : last.sent;
        const bool shared =
            last.sent != Clock::time_point{} && now - last_at < std::chrono::milliseconds(kCopyLateMostMs);
        counts_[id] = {.sent = now, .proof = true, .shared = shared};
        return;
    }
    Prune(now);
    const uint32_t number = id & kEchoNumber;
    // The numbers came round (after 2^27 echoes): the earlier ones tell nothing any more.
    if (!echoes_.empty() && number <= echoes_.back().number) echoes_.clear();
    // Room is short: the oldest echo goes; its answers, first or copy, then count as copies.
    while (!echoes_.empty() && (echoes_.size() + 1) * sizeof(Echo) > budget_) echoes_.pop_front();
    echoes_.push_back({number, id, {.sent = now, .proof = true}});
}

ProofBook::Heard ProofBook::Answered(uint32_t id, Clock::time_point arrived, Clock::time_point now) {
    if (id <= static_cast<uint32_t>(kQueryCounts)) {
        Use& use = counts_[id];
        return use.proof || use.counted ? Hear(use, arrived, now) : Heard::kCopy;
    }
    Use* echo = FindEcho(id);
    return echo == nullptr ? Heard::kCopy : Hear(*echo, arrived, now);
}

bool ProofBook::Known(uint32_t id, Clock::time_point arrived) const {
    if (id <= static_cast<uint32_t>(kQueryCounts)) return counts_[id].proof && Until(counts_[id]) > arrived;
    const Use* echo = FindEcho(id);
    return echo != nullptr && Until(*echo) > arrived;
}

void ProofBook::QueryOwn(int count, Clock::time_point now) {
    if (count < 1 || count > kQueryCounts) return;
    // Its answer may come as long as any owed one: no proof's answer can come later.
    counts_[count] = {.sent = now, .proof = false, .shared = true};
}

int ProofBook::TakeCount(int least, int most, Clock::time_point now) {
    for (int c = std::max(least, 1); c <= std::min(most, kQueryCounts); ++c) {
        const Use& use = counts_[c];
        if (use.sent != Clock::time_point{} && Until(use) > now) continue;
        const auto last_at = use.is_answered ? use.answered : use.sent;
        const bool shared =
            use.sent != Clock::time_point{} && now - last_at < std::chrono::milliseconds(kCopyLateMostMs);
        counts_[c] = {.sent = now, .counted = true, .shared = shared};
        return c;
    }
    return -1;
}

void ProofBook::CountSent(int count, Clock::time_point now) {
    if (count < 1 || count > kQueryCounts) return;
    Use& use = counts_[count];
    if (use.counted && !use.is_answered) use.sent = std::max(use.sent, now);
}

bool ProofBook::Counted(int count, Clock::time_point arrived) const {
    if (count < 1 || count > kQueryCounts) return false;
    const Use& use = counts_[count];
    return use.counted && Until(use) > arrived;
}

int ProofBook::NextCount(int avoid) {
    // Above a Query's own count where the range leaves room: a shorter answer of that Query
    // then never carries a proof's count.
    const bool above = avoid >= 0 && avoid + 1 + kProofCountsAbove <= kQueryCounts;
    const auto allowed = [&](int c) { return c != avoid && c != avoid + 1 && (!above || c > avoid + 1); };
    for (;;) {
        const auto now = Clock::now();
        Clock::time_point soonest = Clock::time_point::max();
        for (int i = 0; i < kQueryCounts; ++i) {
            const int c = (next_count_ - 1 + i) % kQueryCounts + 1;
            if (!allowed(c)) continue;
            // Free once no answer of its last use, first or copy, can come: as long as the
            // link's times say now, learnt since or not.
            const Use& use = counts_[c];
            const auto free = use.sent == Clock::time_point{} ? use.sent : Until(use);
            if (free <= now) {
                next_count_ = c % kQueryCounts + 1;
                return c;
            }
            soonest = std::min(soonest, free);
        }
        // Every count may still be answered: the question waits for the first to be free.
        std::this_thread::sleep_until(std::min(soonest, now + std::chrono::milliseconds(kOwedForMs)));
    }
}

void ProofBook::Clear() {
    // What was sent on the old connection can still come on this one only over a link that
    // keeps its datagrams (the caller clears only where none can): counts stay as they are.
    echoes_.clear();
}

}  // namespace link_memory
