#pragma once

#include <span>
#include <vector>

#include "core/model/ChannelStep.h"

namespace zuvaro::dmx {

// The fade between key points shared by the static and gradient effects. keys are
// ticks from the effect's start; channels holds, per output channel, the level at
// each key (low byte used). Appends one fading step per channel for the segment that
// holds position p and gives true; gives false and appends nothing when fewer than two
// keys are usable or no segment holds p. A key that lacks a level in some channel is
// not used.
bool AppendKeyPointSteps(std::span<const int> keys, std::span<const std::span<const int>> channels, int p,
                         std::vector<ChannelStep>& out);

}  // namespace zuvaro::dmx
