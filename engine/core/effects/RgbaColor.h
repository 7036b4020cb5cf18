#pragma once

#include <cstdint>

namespace zuvaro::dmx {

// A cached pattern colour: red, green, blue and an alpha of 255.
struct RgbaColor {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
};

}  // namespace zuvaro::dmx
