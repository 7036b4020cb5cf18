#pragma once

#include <cstdint>

// One channel's output at one tick, and the cell of the player's universe table:
// 8 bytes in this order, read in place by the GUI and the show-image builder.
struct ChannelStep {
    uint8_t value = 0;
    uint8_t flags = 0;  // bit 0 driven, bit 1 fading (from, to, segment_length, position valid)
    uint8_t from = 0;
    uint8_t to = 0;
    uint16_t segment_length = 0;
    uint16_t position = 0;

    static constexpr uint8_t kDriven = 1;
    static constexpr uint8_t kFading = 2;

    // A driven step that holds one level.
    static ChannelStep Level(int level) {
        ChannelStep step;
        step.value = static_cast<uint8_t>(level);
        step.flags = kDriven;
        return step;
    }
};
static_assert(sizeof(ChannelStep) == 8, "ChannelStep is an 8-byte cell");
