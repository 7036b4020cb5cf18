/*
 * Finds the key segment that holds a position and appends one linearly faded step per channel.
 */
#include "core/effects/KeyPointRule.h"

#include <algorithm>
#include <cstdint>

namespace zuvaro::dmx {

bool AppendKeyPointSteps(std::span<const int> keys, std::span<const std::span<const int>> channels, int p,
                         std::vector<ChannelStep>& out) {
    size_t n = keys.size();
    // Cut to the shortest list, so levels[i + 1] below exists in each channel.
    for (const auto& levels : channels) n = std::min(n, levels.size());
    if (n < 2) return false;

    size_t i = 0;
    for (; i + 1 < n; ++i) {
        // Segments are half open: with keys 0, 10, 20 position 10 is in the second and 20 in none.
        if (keys[i] <= p && p < keys[i + 1]) break;
    }
    if (i + 1 >= n) return false;

    // At least 1, since an empty segment holds no p, so the division below never meets zero.
    const float len = static_cast<float>(static_cast<int64_t>(keys[i + 1]) - keys[i]);
    const float pos = static_cast<float>(static_cast<int64_t>(p) - keys[i]);
    // The last tick of a segment shows its target level exactly.
    const float frac = (static_cast<double>(pos) == static_cast<double>(len) - 1.0) ? 1.0f : pos / len;

    for (const auto& levels : channels) {
        const int from = levels[i] & 0xFF;
        const int to = levels[i + 1] & 0xFF;
        ChannelStep step;
        step.flags = ChannelStep::kDriven | ChannelStep::kFading;
        step.from = static_cast<uint8_t>(from);
        step.to = static_cast<uint8_t>(to);
        step.segment_length = static_cast<uint16_t>(static_cast<int64_t>(len));
        step.position = static_cast<uint16_t>(static_cast<int64_t>(pos));
        // From 0 to 200 over 10 ticks, position 5 gives 100 and position 9 already gives 200.
        const float level = static_cast<float>(to - from) * frac + static_cast<float>(from);
        step.value = static_cast<uint8_t>(static_cast<int>(level));
        out.push_back(step);
    }
    return true;
}

}  // namespace zuvaro::dmx
