/*
 * Reduces one tick of a universe to runs of driven channels and an optional common fade, and
 * compares such results. Build resets the frame before it reads the row, so one frame can be
 * refilled tick after tick. SectionEncoder then uses IsSimilarFrame to decide whether a tick only
 * lengthens the current hold, and IsPeriodic to shorten a run to its repeating block.
 */
#include "output/showimage/CompiledFrame.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kChannels = 512;
}  // namespace

void CompiledFrame::Build(const ChannelStep* row) {
    runs.clear();
    has_fade = false;
    fade = ChannelStep{};
    if (row == nullptr) return;

    // Each stretch of driven channels, cut into runs of at most kMaxValues.
    for (int ch = 1; ch <= kChannels;) {
        if ((row[ch].flags & ChannelStep::kDriven) == 0) {
            ++ch;
            continue;
        }
        int end = ch + 1;
        while (end <= kChannels && (row[end].flags & ChannelStep::kDriven) != 0) ++end;
        // With channels 1..100 driven this gives two runs, 1..63 and 64..100.
        for (int at = ch; at < end; at += ChannelRun::kMaxValues) {
            ChannelRun& run = runs.emplace_back();
            run.first = at;
            run.count = std::min(ChannelRun::kMaxValues, end - at);
            for (int i = 0; i < run.count; ++i) run.values[static_cast<size_t>(i)] = row[at + i].value;
        }
        ch = end;
    }

    // The first-channel field holds 0..511: a run at 512 takes channel 511 along, from
    // the full run before it or, when 511 is not driven, with 511's own level.
    if (!runs.empty() && runs.back().first == kChannels) {
        // Read before values[0] is overwritten below. With 449..512 driven, the runs 449..511 and
        // 512 become 449..510 and 511..512, so no channel is named twice.
        const uint8_t last = runs.back().values[0];
        ChannelRun& tail = runs.back();
        uint8_t before = row[kChannels - 1].value;
        if (runs.size() >= 2) {
            ChannelRun& prev = runs[runs.size() - 2];
            if (prev.first + prev.count - 1 == kChannels - 1) {
                before = prev.values[static_cast<size_t>(prev.count - 1)];
                --prev.count;
            }
        }
        tail.first = kChannels - 1;
        tail.count = 2;
        tail.values[0] = before;
        tail.values[1] = last;
    }

    has_fade = FindCommonFade(row, fade);
    // The search may have copied a step into fade before a later channel ruled the fade out.
    if (!has_fade) fade = ChannelStep{};
}

// Channels at level 0 are ignored, so a dark row has no fade. The first lit channel supplies the
// step and the others must match its segment length.
bool CompiledFrame::FindCommonFade(const ChannelStep* row, ChannelStep& out) {
    bool found = false;
    for (int ch = 1; ch <= kChannels; ++ch) {
        const ChannelStep& step = row[ch];
        if (step.value == 0) continue;
        if ((step.flags & ChannelStep::kFading) == 0 || step.position != 0) return false;
        if (!found) {
            out = step;
            found = true;
        } else if (step.segment_length != out.segment_length) {
            return false;
        }
    }
    return found && out.segment_length >= 2;
}

// Only the runs are compared; the fade plays no part.
bool IsSimilarFrame(const CompiledFrame& a, const CompiledFrame& b) {
    if (a.runs.size() != b.runs.size()) return false;
    for (size_t r = 0; r < a.runs.size(); ++r) {
        const ChannelRun& ra = a.runs[r];
        const ChannelRun& rb = b.runs[r];
        if (ra.first != rb.first || ra.count != rb.count) return false;
        for (int i = 0; i < ra.count; ++i)
            if (std::abs(int(rb.values[static_cast<size_t>(i)]) - int(ra.values[static_cast<size_t>(i)])) > 5)
                return false;
    }
    return true;
}

// Comparing each level with the one n places earlier is enough to prove the repeat. A run of
// exactly n levels counts as one block.
bool IsPeriodic(const uint8_t* values, int count, int n) {
    if (n <= 0 || count < n || count % n != 0) return false;
    for (int i = n; i < count; ++i)
        if (values[i] != values[i - n]) return false;
    return true;
}
