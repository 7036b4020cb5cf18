/*
 * Keeps one mutex-guarded millisecond count that never runs backwards: zero or negative sleeps and
 * targets already passed change nothing.
 */
#include "DaliSimClock.h"

int64_t DaliSimClock::NowMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void DaliSimClock::SleepMs(int64_t ms) {
    if (ms <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += ms;
}

void DaliSimClock::AdvanceTo(int64_t t) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (t > now_) now_ = t;
}
