/*
 * Gives random numbers from a replaceable source, with std::rand as the fallback.
 */
#include "core/effects/PatternRandom.h"

#include <cstdlib>
#include <utility>

namespace {
std::function<int()>& Source() {
    static std::function<int()> source;
    return source;
}
}  // namespace

int PatternRandom::Next() {
    const auto& source = Source();
    const int value = source ? source() : std::rand();
    // Maps -1 to 0 and INT_MIN to INT_MAX, where plain negation would overflow.
    return value < 0 ? -(value + 1) : value;  // never negative, also for INT_MIN
}

void PatternRandom::Set(std::function<int()> source) { Source() = std::move(source); }
