#pragma once

#include <cstdint>
#include <functional>

// Time source of every pause and time limit of the DALI library: the steady clock and
// a real sleep unless another pair is installed (tests install a virtual clock so the
// bus pauses cost nothing).
class DaliClock {
public:
    using SleepFn = std::function<void(int ms)>;
    using NowFn = std::function<int64_t()>;

    static void Sleep(int ms);
    static int64_t NowMs();
    // Both functions, or empty ones to go back to the steady clock.
    static void Install(SleepFn sleep, NowFn now);
};
