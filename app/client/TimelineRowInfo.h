#pragma once

#include <vector>

// What one timeline row stands for: one fixture, the fixtures of a group that carry the
// same effects, or one rectangle. Kept by the facade, keyed by the row's record index.
struct TimelineRowInfo {
    std::vector<int> ids;
};
