#pragma once

#include <opencv2/core/mat.hpp>

namespace zuvaro::dmx {

// A matrix effect's picture of its rectangle (8-bit, 3 channels, red first) and the
// time fraction it was last painted for (-1 when not painted since it was made).
struct MatrixImage {
    cv::Mat image;
    float last_t = -1.0f;
};

}  // namespace zuvaro::dmx
