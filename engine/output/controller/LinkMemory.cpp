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

int RoundTrip::RetryMs() const {
    if (!Known()) return kRetryFirstMs;
    const double ms = smoothed_ + std::max({4 * spread_, smoothed_ / kRetrySlackShare, 1.0});
    return static_cast<int>(std::clamp(std::ceil(ms), double{kRetryLeastMs}, double{kRetryMostMs}));
}

int RoundTrip::CopyLivesMs() const { return std::max(kCopyLivesMs, 4 * RetryMs()); }

void ProofBook::Prune(Clock::time_point now) {
    // Kept a while past their time, for frames read late.
    now -= std::chrono::milliseconds(kJudgedLateMs);
    while (!order_.empty()) {
        const auto at = sent_.find(order_.front());
        if (at != sent_.end() && at->second.until > now) break;
        if (at != sent_.end()) sent_.erase(at);
        order_.pop_front();
    }
}

void ProofBook::Sent(uint32_t id, Clock::time_point now) {
    Prune(now);
    const auto until = now + std::chrono::milliseconds(kOwedForMs);
    sent_[id] = {until, false};
    order_.push_back(id);
    if (id <= static_cast<uint32_t>(kQueryCounts)) count_free_[id] = std::max(count_free_[id], until);
}

ProofBook::Heard ProofBook::Answered(uint32_t id, int copy_lives_ms, Clock::time_point arrived,
                                    Clock::time_point now) {
    const auto at = sent_.find(id);
    if (at == sent_.end() || at->second.until <= arrived || at->second.answered) return Heard::kCopy;
    at->second.answered = true;
    // Copies of this answer may come for a while yet.
    at->second.until = now + std::chrono::milliseconds(copy_lives_ms);
    if (id <= static_cast<uint32_t>(kQueryCounts))
        count_free_[id] = now + std::chrono::milliseconds(copy_lives_ms);
    return Heard::kFirst;
}

bool ProofBook::Known(uint32_t id, Clock::time_point arrived) const {
    const auto at = sent_.find(id);
    return at != sent_.end() && at->second.until > arrived;
}

void ProofBook::QueryOwn(int count, Clock::time_point now) {
    if (count < 1 || count > kQueryCounts) return;
    sent_.erase(static_cast<uint32_t>(count));
    count_free_[count] = std::max(count_free_[count], now + std::chrono::milliseconds(kOwedForMs));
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
            if (count_free_[c] <= now) {
                next_count_ = c % kQueryCounts + 1;
                return c;
            }
            soonest = std::min(soonest, count_free_[c]);
        }
        // Every count may still be answered: the question waits for the first to be free.
        std::this_thread::sleep_until(std::min(soonest, now + std::chrono::milliseconds(kOwedForMs)));
    }
}

void ProofBook::Clear() {
    // What was sent on the old connection can still come on this one only over a link that
    // keeps its datagrams (the caller clears only where none can): counts stay as they are.
    sent_.clear();
    order_.clear();
}

}  // namespace link_memory
