/*
 * Resets and bounds a colour-mixing pattern; a reset keeps the fixture order and the colour lists.
 */
#include "ColorMixPattern.h"

#include <algorithm>

namespace zuvaro::dmx {

void ColorMixPattern::Reset(int type) {
    color_mixing_type = type;
    dir = 0;
    size = 0;
    speed_preview = 1;
    random_slot = 0;
    color_cache.clear();
}

void ColorMixPattern::ClampSpeed() { speed_preview = std::clamp(speed_preview, 1, 10); }

}  // namespace zuvaro::dmx
