#pragma once

#include <cstdint>
#include <mutex>

// Virtual time of the simulated DALI bus: it moves only when someone sleeps or waits
// on it, so pauses and time-outs take no real time.
class DaliSimClock {
public:
    int64_t NowMs() const;
    void SleepMs(int64_t ms);
    // Moves to `t` when it lies ahead; never goes back.
    void AdvanceTo(int64_t t);

private:
    mutable std::mutex mutex_;
    int64_t now_ = 0;
};
