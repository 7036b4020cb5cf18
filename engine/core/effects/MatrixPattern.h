#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>

#include "core/effects/MatrixImage.h"

namespace zuvaro::dmx {

// Parameters and animation state of a matrix pattern painted over a rectangle.
class MatrixPattern {
public:
    // Sets the pattern type and drops the animation: direction, size, speed, start
    // colour, image and the work and rain lists go back to their first state.
    void Reset(int type);

    // Paints the image of the rectangle (one pixel per 30 x 30 cell) at the time
    // fraction t. Rain, diagonals and lines advance one step per paint.
    void Paint(float t);
    // Keeps an image of exactly cols x rows, or makes a zeroed one.
    void EnsureImage(int cols, int rows);
    // The colour of the cell under the layout point (x, y), painting first when the
    // image is not of time t. A point off the image is black.
    void Sample(float x, float y, float t, int& r, int& g, int& b);

    void PaintCircles(float t, float w, float h);
    void PaintSquares(float t);
    void PaintRain();
    void PaintButterfly();
    void PaintLines();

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

private:
    int ColourCount() const { return static_cast<int>(rs.size()); }
    // Colour c as a red-first scalar (low bytes; a missing green or blue is 0).
    cv::Scalar Colour(int c) const;
    // The colour the rings start from at time t; stored as start_color.
    int StartColour(float t);
    int NextColour(int c) const;
};

}  // namespace zuvaro::dmx
