#pragma once

#include <vector>

// What the colour-mixing and matrix dialog hands back (and, when editing, is given).
struct ColorMixingParams {
    int type = 0;  // 1-based pattern type; 0: none chosen yet
    int dir = 0;   // 1 left, 0 right
    std::vector<int> fixtureIds;
    int speedPreview = 0;
    int size = 0;
    std::vector<int> rs, gs, bs;
};
