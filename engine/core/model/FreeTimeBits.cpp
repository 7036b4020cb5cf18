/*
 * Keeps taken ticks in a bitmap allocated at full size up front; Mark ORs ranges in, so
 * overlapping ones merge, and FreeRuns reads the gaps back through IsSet.
 */
#include "core/model/FreeTimeBits.h"

#include <algorithm>

namespace zuvaro::dmx {

FreeTimeBits::FreeTimeBits() : words_((kTicks + 63) / 64, 0) {}

void FreeTimeBits::Clear() { std::fill(words_.begin(), words_.end(), 0); }

void FreeTimeBits::Mark(int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, kTicks);
    for (int t = from; t < to; ++t) words_[static_cast<size_t>(t) / 64] |= uint64_t{1} << (t % 64);
}

bool FreeTimeBits::IsSet(int tick) const {
    if (tick < 0 || tick >= kTicks) return false;
    return (words_[static_cast<size_t>(tick) / 64] >> (tick % 64)) & 1u;
}

std::vector<FreeTimeBits::PartTime> FreeTimeBits::FreeRuns(int length) const {
    std::vector<PartTime> runs;
    const int end = std::min(length, kTicks);
    bool open = false;
    // With [2, 4) marked and length 6 this gives {0, 2} and {4, 6}: free ticks extend the last run
    // until a set tick closes it.
    for (int t = 0; t < end; ++t) {
        if (IsSet(t)) {
            open = false;
        } else if (open) {
            runs.back().second = t + 1;
        } else {
            runs.emplace_back(t, t + 1);
            open = true;
        }
    }
    return runs;
}

}  // namespace zuvaro::dmx
