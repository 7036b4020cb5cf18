#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/model/ChannelStep.h"

// Consecutive driven channels of one tick: the first channel (1..512) and up to 63 levels.
struct ChannelRun {
    static constexpr int kMaxValues = 63;

    int first = 0;
    int count = 0;
    std::array<uint8_t, kMaxValues> values{};
};

// One tick of one universe as the show image sees it: the runs of driven channels in
// ascending channel order and, when every lit channel starts the same fade segment,
// the step that stands for that common fade.
struct CompiledFrame {
    std::vector<ChannelRun> runs;
    bool has_fade = false;
    ChannelStep fade;

    // Fills the frame from a universe row of 513 steps (index = channel, 1..512); a null
    // row gives a frame without runs. No run starts at channel 512, which the image
    // cannot name: such a run starts one channel earlier instead.
    void Build(const ChannelStep* row);

    // The common fade of a row: every channel with a non-zero level is at position 0 of
    // a fading segment of one and the same length. Segments shorter than 2 ticks give
    // none, since their fade would be negative.
    static bool FindCommonFade(const ChannelStep* row, ChannelStep& out);
};

// Same runs (first channel and length) and every level of b within 5 of a's.
bool IsSimilarFrame(const CompiledFrame& a, const CompiledFrame& b);

// Whether the levels are blocks of n repeating the first block (count a multiple of n, n <= count).
bool IsPeriodic(const uint8_t* values, int count, int n);
