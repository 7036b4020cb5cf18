/*
 * Paints one of five patterns into a small picture of a rectangle and reads colours back by layout
 * point. Sample calls Paint when the stored picture belongs to another time fraction; Paint sizes
 * the picture and runs the painter for matrix_type. The picture is held through a shared pointer,
 * while line positions and drop lists belong to the pattern itself. Circles and squares take their
 * first colour from t; the other three ignore t and move on with each paint.
 */
#include "core/effects/MatrixPattern.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "core/effects/PatternRandom.h"

namespace zuvaro::dmx {

namespace {

// Line widths outside what the drawing accepts: a width below 1 draws one pixel.
constexpr int kMaxThickness = 32767;
int LineThickness(int size) { return std::clamp(size, 1, kMaxThickness); }

// A float truncated toward zero, held inside the int range.
int TruncToInt(float value) {
    // std::clamp lets NaN through, and casting NaN to int is undefined.
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::clamp(static_cast<double>(value), -2147483648.0, 2147483647.0));
}

}  // namespace

void MatrixPattern::Reset(int type) {
    matrix_type = type;
    dir = 0;
    size = 0;
    speed_preview = 1;
    start_color = -1;
    // Lets go of this pattern's share only; a clone that holds the same picture keeps it.
    image.reset();
    work_list.clear();
    drop_rows.clear();
    drop_cols.clear();
}

cv::Scalar MatrixPattern::Colour(int c) const {
    if (c < 0 || c >= ColourCount()) return cv::Scalar(0, 0, 0, 0);
    const size_t at = static_cast<size_t>(c);
    return cv::Scalar(rs[at] & 0xFF, at < gs.size() ? gs[at] & 0xFF : 0, at < bs.size() ? bs[at] & 0xFF : 0, 0);
}

int MatrixPattern::StartColour(float t) {
    const int colours = ColourCount();
    // Equals t * colours: with 4 colours, t = 0.5 starts at colour 2, and t = 1.0 gives 4, which
    // wraps to 0 below.
    const double k_d = t / (1.0 / colours);
    int k = std::isnan(k_d) ? 0 : static_cast<int>(std::clamp(k_d, -2.0e9, 2.0e9));
    if (k < 0) k = colours - 1;
    if (k >= colours) k = 0;
    start_color = k;
    return k;
}

// With 3 colours, dir 0 steps 0, 2, 1, 0 and other values step 0, 1, 2, 0.
int MatrixPattern::NextColour(int c) const {
    const int colours = ColourCount();
    if (dir == 0) return c - 1 < 0 ? colours - 1 : c - 1;
    return c + 1 >= colours ? 0 : c + 1;
}

void MatrixPattern::EnsureImage(int cols, int rows) {
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    if (!image) image = std::make_shared<MatrixImage>();
    cv::Mat& mat = image->image;
    // An unchanged size keeps the pixels, which the ring painter draws over without clearing.
    if (mat.cols == cols && mat.rows == rows && mat.type() == CV_8UC3) return;
    mat = cv::Mat::zeros(rows, cols, CV_8UC3);
    image->last_t = -1.0f;
}

void MatrixPattern::Paint(float t) {
    const float w = (right - left) / 30.0f;
    const float h = (bottom - top) / 30.0f;
    try {
        // A 310 x 95 rectangle becomes 10 columns by 3 rows; the part cells at the right and
        // bottom are cut off.
        EnsureImage(TruncToInt(w), TruncToInt(h));
        const int colours = ColourCount();
        // Each pattern needs its number of colours; with fewer the picture is black.
        const int needed[] = {0, 1, 1, 2, 2, 3};
        cv::Mat& mat = image->image;
        // The type test comes before needed[matrix_type], which has entries for 0 to 5 only.
        if (!mat.empty() && matrix_type >= 1 && matrix_type <= 5) {
            if (colours < needed[matrix_type]) {
                mat.setTo(cv::Scalar::all(0));
            } else {
                switch (matrix_type) {
                    case 1: PaintCircles(t, w, h); break;
                    case 2: PaintSquares(t); break;
                    case 3: PaintRain(); break;
                    case 4: PaintButterfly(); break;
                    case 5: PaintLines(); break;
                }
            }
        }
    } catch (const std::exception&) {
        // A rectangle too large to hold as a picture: nothing to show.
        if (image) image->image.release();
    }
    // Set after a failed paint too, so further samples at the same t do not try again.
    if (image) image->last_t = t;
}

void MatrixPattern::PaintCircles(float t, float w, float h) {
    // Rings closer than one cell would never end; the widest ring the drawing takes.
    const int step = std::clamp(size, 1, kMaxThickness - 1);
    const float cx = (std::max(0.0f, w) + std::min(0.0f, w)) * 0.5f;
    const float cy = (std::max(0.0f, h) + std::min(0.0f, h)) * 0.5f;
    // 64-bit, so adding the step to a value near the int limit cannot overflow. For w = 10, h = 4
    // and size 3 it is 5 + 5 + 3 = 13, so r runs 0, 3, 6, 9, 12 and the circles get radii 1, 4, 7,
    // 10, 13.
    const int64_t radius = static_cast<int64_t>(TruncToInt(std::max(std::abs(w), std::abs(h)) * 0.5f + 5.0f)) + step;
    const cv::Point centre(TruncToInt(cx), TruncToInt(cy));
    std::vector<double> rings{static_cast<double>(centre.x), static_cast<double>(centre.y), static_cast<double>(step)};
    int c = StartColour(t);
    for (int64_t r = 0; r <= radius; r += step) {
        const cv::Scalar colour = Colour(c);
        rings.insert(rings.end(), {static_cast<double>(static_cast<int>(r + 1)), colour[0], colour[1], colour[2], colour[3]});
        c = NextColour(c);
    }
    cv::Mat& mat = image->image;
    const auto same_picture = [](const cv::Mat& a, const cv::Mat& b) {
        return a.size() == b.size() && a.type() == b.type() && a.isContinuous() && b.isContinuous() &&
               std::equal(a.datastart, a.dataend, b.datastart, b.dataend);
    };
    // The rings alone are not enough for a match: anti-aliased edges blend with the pixels below,
    // so the picture before drawing must be equal too.
    if (rings == image->rings_drawn && same_picture(mat, image->before_rings)) {
        image->after_rings.copyTo(mat);
        return;
    }
    // A clone is needed, as a plain Mat copy would share its pixels with mat and change with the
    // drawing.
    image->before_rings = mat.clone();
    // The list opens with three shared values, then holds five per ring: radius and four colour
    // parts. A width of step + 1 makes neighbouring rings overlap.
    for (size_t at = 3; at < rings.size(); at += 5)
        cv::circle(mat, centre, static_cast<int>(rings[at]),
                   cv::Scalar(rings[at + 1], rings[at + 2], rings[at + 3], rings[at + 4]), step + 1, cv::LINE_AA);
    image->rings_drawn = std::move(rings);
    image->after_rings = mat.clone();
}

void MatrixPattern::PaintSquares(float t) {
    cv::Mat& mat = image->image;
    int c = StartColour(t);
    int top_row = 0, left_col = 0, bottom_row = mat.rows - 1, right_col = mat.cols - 1;
    // Works inward one frame per colour: a picture of 5 columns and 3 rows gets an outer frame,
    // then the 3 middle cells in the next colour.
    while (top_row <= bottom_row && left_col <= right_col) {
        const cv::Scalar s = Colour(c);
        const cv::Vec3b px(static_cast<uchar>(s[0]), static_cast<uchar>(s[1]), static_cast<uchar>(s[2]));
        for (int x = left_col; x <= right_col; ++x) mat.at<cv::Vec3b>(top_row, x) = px;
        for (int y = top_row + 1; y <= bottom_row; ++y) mat.at<cv::Vec3b>(y, right_col) = px;
        // A last frame of one row or one column is already filled by the two runs above.
        if (bottom_row > top_row)
            for (int x = right_col - 1; x >= left_col; --x) mat.at<cv::Vec3b>(bottom_row, x) = px;
        if (left_col < right_col)
            for (int y = bottom_row - 1; y > top_row; --y) mat.at<cv::Vec3b>(y, left_col) = px;
        c = NextColour(c);
        ++top_row;
        ++left_col;
        --bottom_row;
        --right_col;
    }
}

void MatrixPattern::PaintRain() {
    cv::Mat& mat = image->image;
    mat.setTo(Colour(0));
    const int m = std::max(mat.rows, mat.cols);
    // Each paint adds one drop. The column is drawn from the longer side, so in a picture 4 wide
    // and 10 high columns 4 to 9 fall outside and stay unseen.
    drop_cols.push_back(PatternRandom::Next() % m);
    // Row -1 is above the picture, so a new drop first shows on the next paint.
    drop_rows.push_back(-1);
    drop_rows.resize(drop_cols.size(), -1);
    for (size_t k = 0; k < drop_cols.size(); ++k) {
        const cv::Point at(drop_cols[k], drop_rows[k]);
        cv::line(mat, at, at, Colour(1), 1, cv::LINE_8);
        ++drop_rows[k];
    }
    size_t kept = 0;
    for (size_t k = 0; k < drop_cols.size(); ++k) {
        // Drops past the end are removed by moving the kept ones forward; both lists shift
        // together, so each column stays with its row.
        if (drop_rows[k] > m + 1) continue;
        drop_cols[kept] = drop_cols[k];
        drop_rows[kept] = drop_rows[k];
        ++kept;
    }
    drop_cols.resize(kept);
    drop_rows.resize(kept);
}

void MatrixPattern::PaintButterfly() {
    cv::Mat& mat = image->image;
    mat.setTo(Colour(0));
    const int span = mat.cols + mat.rows;
    // Each line joins the points where x + y equals its value. In a 4 x 3 picture a runs from 7
    // down to 0 and b from 0 up to 7, then each restarts by itself.
    if (a < 0) a = span;
    if (b < 0 || b > span) b = 0;
    const int thickness = LineThickness(size);
    cv::line(mat, cv::Point(0, a), cv::Point(a, 0), Colour(1), thickness, cv::LINE_8);
    a -= 1;
    cv::line(mat, cv::Point(0, b - 1), cv::Point(b - 1, 0), Colour(1), thickness, cv::LINE_8);
    b += 1;
}

void MatrixPattern::PaintLines() {
    cv::Mat& mat = image->image;
    mat.setTo(Colour(0));
    const int cols = mat.cols, rows = mat.rows;
    // Only a is tested, since b moves the opposite way in step with it and both restart together;
    // v1 and v2 work the same way.
    if (a < 0 || a > cols) {
        a = cols / 2;
        b = cols / 2 + (cols % 2 == 1 ? 1 : 0);
    }
    if (v1 < 0 || v1 > rows) {
        v1 = rows / 2;
        v2 = rows / 2 + (rows % 2 == 1 ? 1 : 0);
    }
    const int thickness = LineThickness(size);
    cv::line(mat, cv::Point(0, v1), cv::Point(cols, v1), Colour(1), thickness, cv::LINE_8);
    // Moved before its line is drawn, while v1 moves after. With 4 rows the first lines are at 2
    // and 1; with 5 rows both are at 2.
    v2 -= 1;
    v1 += 1;
    cv::line(mat, cv::Point(0, v2), cv::Point(cols, v2), Colour(1), thickness, cv::LINE_8);
    cv::line(mat, cv::Point(a, 0), cv::Point(a, rows), Colour(2), thickness, cv::LINE_8);
    b -= 1;
    a += 1;
    cv::line(mat, cv::Point(b, 0), cv::Point(b, rows), Colour(2), thickness, cv::LINE_8);
}

void MatrixPattern::Sample(float x, float y, float t, int& r, int& g, int& b_out) {
    // last_t is part of the shared picture, so a clone sampling at the same t reads it without
    // advancing its own animation.
    if (!image || image->last_t == -1.0f || image->last_t != t) Paint(t);
    // The outputs are left as the caller set them here, and also for a point off the picture.
    if (matrix_type < 0 || matrix_type > 5 || !image) return;
    const cv::Mat& mat = image->image;
    // With left and top at 0, the point (95, 40) gives 3.17 and 1.33, so column 3, row 1.
    const float col = (x - left) / 30.0f;
    const float row = (y - top) / 30.0f;
    // Truncation toward zero keeps a point just left of or above the image in cell 0.
    if (!(col > -1.0f && row > -1.0f && col < static_cast<float>(mat.cols) && row < static_cast<float>(mat.rows)))
        return;
    const cv::Vec3b& px = mat.at<cv::Vec3b>(static_cast<int>(row), static_cast<int>(col));
    r = px[0];
    g = px[1];
    b_out = px[2];
}

}  // namespace zuvaro::dmx
