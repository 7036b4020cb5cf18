#pragma once

#include <functional>

// The random source of the shuffling and raining patterns. The process-wide C library
// generator by default; tests install a repeatable source of their own.
class PatternRandom {
public:
    // A number >= 0.
    static int Next();
    // Replaces the source; an empty function restores the default.
    static void Set(std::function<int()> source);
};
