#pragma once

#include <memory>
#include <vector>

#include "MatrixImage.h"

namespace zuvaro::dmx {

// Parameters and animation state of a matrix pattern painted over a rectangle.
class MatrixPattern {
public:
    // Sets the pattern type and drops the animation: direction, size, speed, start
    // colour, image and the work and rain lists go back to their first state.
    void Reset(int type);

    int matrix_type = 0;    // 1..5, 0 none
    int dir = 0;            // colour stepping: 0 backwards, other values forwards
    int size = 0;           // ring spacing or line thickness
    int speed_preview = 1;  // 1..10
    int start_color = -1;
    // The rectangle, ordered so that left <= right and top <= bottom.
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // Shared with the effect's clones.
    std::shared_ptr<MatrixImage> image;
    std::vector<int> rs;  // colour list: colour c is (rs[c], gs[c], bs[c])
    std::vector<int> gs;
    std::vector<int> bs;
    std::vector<int> ws;
    std::vector<int> work_list;
    std::vector<int> drop_rows;
    std::vector<int> drop_cols;
    int v1 = -1;  // rows of the two horizontal lines
    int v2 = -1;
    int a = -1;  // diagonals, or columns of the two vertical lines
    int b = -1;
};

}  // namespace zuvaro::dmx
