#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/effects/EffectForMatrix.h"
#include "core/effects/MatrixPattern.h"
#include "core/effects/PatternRandom.h"
#include "core/model/Fixture.h"

using namespace zuvaro::dmx;

namespace {

// Colours as letters: A = colour 0, B = colour 1, C = colour 2, . = black.
constexpr int kColours[3][3] = {{200, 0, 0}, {0, 0, 200}, {0, 90, 0}};

MatrixPattern Pattern(int type, int cols, int rows, int size = 1, int colours = 2) {
    MatrixPattern p;
    p.matrix_type = type;
    p.size = size;
    p.left = 30;
    p.top = 60;
    p.right = 30 + 30.0f * cols;
    p.bottom = 60 + 30.0f * rows;
    for (int c = 0; c < colours; ++c) {
        p.rs.push_back(kColours[c][0]);
        p.gs.push_back(kColours[c][1]);
        p.bs.push_back(kColours[c][2]);
    }
    return p;
}

char Letter(const cv::Vec3b& px) {
    if (px == cv::Vec3b(0, 0, 0)) return '.';
    for (int c = 0; c < 3; ++c)
        if (px == cv::Vec3b(kColours[c][0], kColours[c][1], kColours[c][2])) return static_cast<char>('A' + c);
    return '?';
}

// The image row by row, rows separated by '|'.
std::string Picture(const MatrixPattern& p) {
    std::string out;
    const cv::Mat& m = p.image->image;
    for (int y = 0; y < m.rows; ++y) {
        if (y > 0) out += '|';
        for (int x = 0; x < m.cols; ++x) out += Letter(m.at<cv::Vec3b>(y, x));
    }
    return out;
}

}  // namespace

TEST(MatrixPattern, ImageHasOneCellPerThirtyUnits) {
    MatrixPattern p = Pattern(2, 3, 2);
    p.right = 30 + 90;
    p.bottom = 60 + 60;
    p.Paint(0.0f);
    ASSERT_TRUE(p.image);
    EXPECT_EQ(p.image->image.cols, 3);
    EXPECT_EQ(p.image->image.rows, 2);
    EXPECT_EQ(p.image->image.type(), CV_8UC3);
    EXPECT_EQ(p.image->last_t, 0.0f);

    const cv::Mat* before = &p.image->image;
    const uchar* data = p.image->image.data;
    p.Paint(0.5f);
    EXPECT_EQ(p.image->image.data, data);  // the same size is reused
    p.right = 30 + 119;  // four cells only from 120 on
    p.Paint(0.5f);
    EXPECT_EQ(&p.image->image, before);
    EXPECT_EQ(p.image->image.cols, 3);
    p.bottom = 60 + 29;  // smaller than a cell: no pixels, nothing painted
    p.Paint(0.5f);
    EXPECT_TRUE(p.image->image.empty());
    int r = 1, g = 1, b = 1;
    p.Sample(30, 60, 0.5f, r, g, b);
    EXPECT_EQ(r, 1);  // nothing to read
}

TEST(MatrixPattern, SquaresRunInwardFromTheStartColour) {
    MatrixPattern p = Pattern(2, 4, 3);
    p.dir = 1;
    p.Paint(0.0f);
    EXPECT_EQ(Picture(p), "AAAA|ABBA|AAAA");
    EXPECT_EQ(p.start_color, 0);
    p.Paint(0.6f);  // the second half: rings start from colour 1
    EXPECT_EQ(Picture(p), "BBBB|BAAB|BBBB");
    EXPECT_EQ(p.start_color, 1);

    MatrixPattern three = Pattern(2, 5, 5, 1, 3);
    three.Paint(0.0f);  // backwards through three colours: 0, 2, 1
    EXPECT_EQ(Picture(three), "AAAAA|ACCCA|ACBCA|ACCCA|AAAAA");
    three.dir = 1;
    three.Paint(0.0f);
    EXPECT_EQ(Picture(three), "AAAAA|ABBBA|ABCBA|ABBBA|AAAAA");
}

TEST(MatrixPattern, CirclesRingOutFromTheCentre) {
    // Three colours, t 0.6: the rings start from colour 1 and step backwards.
    MatrixPattern p = Pattern(1, 31, 31, 4, 3);
    p.Paint(0.6f);
    const cv::Mat& m = p.image->image;
    EXPECT_EQ(Letter(m.at<cv::Vec3b>(15, 15)), 'B');
    EXPECT_EQ(Letter(m.at<cv::Vec3b>(15, 15 + 3)), 'A');
    EXPECT_EQ(Letter(m.at<cv::Vec3b>(15, 15 + 7)), 'C');
    EXPECT_EQ(Letter(m.at<cv::Vec3b>(15 - 11, 15)), 'B');
    p.dir = 1;
    p.Paint(0.6f);
    EXPECT_EQ(Letter(m.at<cv::Vec3b>(15, 15 + 3)), 'C');

    // A size below 1 spaces the rings by one cell instead of never finishing.
    MatrixPattern none = Pattern(1, 5, 5, 0);
    none.Paint(0.0f);
    EXPECT_NE(Picture(none).find('A'), std::string::npos);
}

// A repeated ring drawing is copied from the last one: every paint of a run, with colour
// changes, size changes and a picture changed between paints, equals drawing it afresh.
TEST(MatrixPattern, RepeatedCirclesEqualFreshDrawing) {
    MatrixPattern kept = Pattern(1, 13, 9, 2, 3);
    MatrixPattern fresh = Pattern(1, 13, 9, 2, 3);
    struct Step {
        float t;
        int blue_of_colour_0;
        bool scribble;  // the picture changed between paints
    };
    const Step steps[] = {{0.1f, 0, false}, {0.1f, 0, false}, {0.1f, 0, false}, {0.5f, 0, false},
                          {0.5f, 0, false}, {0.5f, 77, false}, {0.5f, 77, true}, {0.5f, 77, false},
                          {0.9f, 77, false}, {0.1f, 0, false}};
    int n = 0;
    for (const Step& step : steps) {
        for (MatrixPattern* p : {&kept, &fresh}) {
            p->bs[0] = step.blue_of_colour_0;
            if (step.scribble && p->image) p->image->image.setTo(cv::Scalar(250, 250, 250));
        }
        kept.Paint(step.t);
        if (fresh.image) fresh.image->rings_drawn.clear();  // nothing to repeat: draws
        fresh.Paint(step.t);
        const cv::Mat& a = kept.image->image;
        const cv::Mat& b = fresh.image->image;
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << "paint " << n;
        ++n;
    }
}

TEST(MatrixPattern, RainLinesAndDiagonalsMoveOneCellPerPaint) {
    PatternRandom::Set([] { return 4; });  // column 4 mod 3 = 1
    MatrixPattern rain = Pattern(3, 3, 2);
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) {
        rain.Paint(0.0f);
        frames.push_back(Picture(rain));
    }
    // Each paint adds a drop above the image; the first shows in row 0 one paint later.
    EXPECT_EQ(frames, (std::vector<std::string>{"AAA|AAA", "ABA|AAA", "ABA|ABA", "ABA|ABA"}));
    EXPECT_EQ(rain.drop_rows, (std::vector<int>{3, 2, 1, 0}));
    rain.Paint(0.0f);
    rain.Paint(0.0f);
    EXPECT_EQ(rain.drop_rows, (std::vector<int>{4, 3, 2, 1, 0}));  // rows past 4 are gone
    PatternRandom::Set({});

    MatrixPattern lines = Pattern(5, 5, 4, 1, 3);
    lines.Paint(0.0f);
    EXPECT_EQ(Picture(lines), "AACAA|BBCBB|BBCBB|AACAA");
    EXPECT_EQ(lines.v1, 3);
    EXPECT_EQ(lines.v2, 1);
    EXPECT_EQ(lines.a, 3);
    EXPECT_EQ(lines.b, 2);
    lines.Paint(0.0f);
    EXPECT_EQ(Picture(lines), "BCBCB|ACACA|ACACA|BCBCB");
    lines.size = 0;  // a line of no width is drawn one cell wide
    lines.Paint(0.0f);
    EXPECT_EQ(Picture(lines), "CAAAC|CAAAC|CAAAC|CAAAC");  // rows 4 and -1 are off the image

    MatrixPattern butterfly = Pattern(4, 4, 3);
    butterfly.Paint(0.0f);  // the first diagonal starts outside the image
    EXPECT_EQ(Picture(butterfly), "AAAA|AAAA|AAAA");
    butterfly.Paint(0.0f);
    butterfly.Paint(0.0f);
    EXPECT_EQ(Picture(butterfly), "ABAA|BAAA|AAAB");
    EXPECT_EQ(butterfly.a, 4);
    EXPECT_EQ(butterfly.b, 3);

    // Too few colours for the pattern: black.
    MatrixPattern poor = Pattern(5, 5, 4, 1, 2);
    poor.Paint(0.0f);
    EXPECT_EQ(Picture(poor), ".....|.....|.....|.....");
}

TEST(MatrixPattern, FixturesTakeTheCellUnderTheirTopLeftCorner) {
    EffectForMatrix e(nullptr);
    e.tick_s = 0;
    e.tick_e = 10;
    e.rect_id = 4;
    e.pattern = Pattern(2, 3, 3, 1, 2);
    e.pattern.dir = 1;
    struct Case {
        float x, y;  // the fixture's corner, 30 x 30
        const char* colour;
    };
    const Case cases[] = {
        {30, 60, "A"},       // the outer ring
        {60 + 5, 90, "B"},   // inside the middle cell
        {20, 60, "A"},       // sticks out on the left: truncated into column 0
        {0, 60, ""},         // only touches the left edge: no steps
        {120, 60, ""},       // right of the rectangle
        {110, 140, "A"},     // overlaps the corner from inside
    };
    for (const Case& c : cases) {
        Fixture f(nullptr);
        f.id = 1;
        f.pos_x = c.x;
        f.pos_y = c.y;
        std::vector<ChannelStep> out;
        e.Compile(2, &f, nullptr, nullptr, out);
        std::string got;
        if (out.size() == 3) got = Letter(cv::Vec3b(out[0].value, out[1].value, out[2].value));
        EXPECT_EQ(got, c.colour) << c.x << "," << c.y;
    }

    // A corner whose cell lies off the image reads black.
    int r = 9, g = 9, b = 9;
    e.pattern.Sample(-30, 60, 0.0f, r, g, b);
    EXPECT_EQ(r, 9);
    e.pattern.Sample(150, 60, 0.0f, r, g, b);
    EXPECT_EQ(r, 9);

    // No rectangle: nothing rendered, nothing painted.
    EffectForMatrix loose(nullptr);
    loose.tick_e = 10;
    loose.pattern = Pattern(2, 3, 3);
    Fixture f(nullptr);
    f.pos_x = 30;
    f.pos_y = 60;
    std::vector<ChannelStep> out;
    loose.Compile(2, &f, nullptr, nullptr, out);
    cv::Mat unused;
    loose.RenderPreview(2, unused);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(loose.pattern.image);
}
