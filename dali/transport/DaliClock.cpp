/*
 * Provides sleeping and a millisecond clock, both replaceable at run time through Install. The
 * replacements are shared by all threads under one mutex.
 */
#include "DaliClock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex g_mutex;
DaliClock::SleepFn g_sleep;
DaliClock::NowFn g_now;
}  // namespace

void DaliClock::Install(SleepFn sleep, NowFn now) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Both or neither: a lone function would pair a replaced clock with real sleeping, or the
    // reverse.
    if (sleep && now) {
        g_sleep = std::move(sleep);
        g_now = std::move(now);
    } else {
        g_sleep = nullptr;
        g_now = nullptr;
    }
}

void DaliClock::Sleep(int ms) {
    SleepFn fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so the call runs unlocked; a long sleep then blocks no other thread.
        fn = g_sleep;
    }
    if (ms <= 0) return;
    if (fn) fn(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t DaliClock::NowMs() {
    NowFn fn;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fn = g_now;
    }
    if (fn) return fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
