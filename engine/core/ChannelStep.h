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
};
static_assert(sizeof(ChannelStep) == 8, "ChannelStep is an 8-byte cell");
