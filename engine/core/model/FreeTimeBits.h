#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zuvaro::dmx {

// One bit per 40 ms tick of 24 hours, set where a track is taken. The free runs
// between the set bits are where an effect can still go. The bits live on the heap:
// commands that use them also run on the HTTP API thread.
class FreeTimeBits {
public:
    static constexpr int kTicks = 2160000;

    // A run of free ticks: start included, end excluded.
    using PartTime = std::pair<int, int>;

    FreeTimeBits();

    void Clear();
    // Sets ticks [from, to), cut to the ticks the set holds; negative ticks and ticks
    // from kTicks on are left out.
    void Mark(int from, int to);
    bool IsSet(int tick) const;
    // The free runs among ticks 0 .. length - 1 (and never past kTicks), in order.
    std::vector<PartTime> FreeRuns(int length) const;

private:
    std::vector<uint64_t> words_;
};

}  // namespace zuvaro::dmx
