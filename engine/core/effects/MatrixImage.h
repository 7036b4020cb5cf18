#pragma once

#include <opencv2/core/mat.hpp>

#include <vector>

namespace zuvaro::dmx {

// A matrix effect's picture of its rectangle (8-bit, 3 channels, red first) and the
// time fraction it was last painted for (-1 when not painted since it was made).
struct MatrixImage {
    cv::Mat image;
    float last_t = -1.0f;

    // The last ring drawing: what it was drawn with (centre, width, then radius and colour
    // per ring), the picture before it and after it. The same rings over the same picture
    // give the same picture, so a repeat is copied instead of drawn.
    std::vector<double> rings_drawn;
    cv::Mat before_rings;
    cv::Mat after_rings;
};

}  // namespace zuvaro::dmx
