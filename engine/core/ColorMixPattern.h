#pragma once

#include <vector>

#include "RgbaColor.h"

namespace zuvaro::dmx {

// Parameters and state of a colour-mixing pattern over a list of fixtures.
class ColorMixPattern {
public:
    // Sets the pattern type and puts direction, size, speed and the random state back.
    void Reset(int type);
    // Keeps speed_preview inside 1..10.
    void ClampSpeed();

    std::vector<int> fixture_ids;  // pattern order
    int color_mixing_type = 0;     // 1..11, 0 none
    int dir = 0;                   // 1 forward, other values reverse
    int size = 0;                  // width of the pattern in fixtures
    int speed_preview = 1;         // 1..10
    int random_slot = 0;
    std::vector<int> rs;  // colour list: colour c is (rs[c], gs[c], bs[c])
    std::vector<int> gs;
    std::vector<int> bs;
    std::vector<int> ws;
    std::vector<RgbaColor> color_cache;  // colour per position, built on use
};

}  // namespace zuvaro::dmx
