/*
 * Checks the colour that each mixing pattern gives a position at a moment t between 0 and 1, and
 * how an effect passes these colours on to fixtures and preview pixels. Whole rows of positions
 * are turned into letters, so an expected picture can be written as a short string, while blended
 * colours are checked by their numbers. The random pattern keeps state between calls, so the order
 * and number of its calls matter there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/effects/ColorMixPattern.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/PatternRandom.h"
#include "core/model/Fixture.h"

using namespace zuvaro::dmx;

namespace {

// Colours as letters: A = colour 0, B = colour 1, C = colour 2, . = black, ? = other.
constexpr int kColours[3][3] = {{10, 250, 30}, {200, 0, 5}, {7, 70, 140}};

// Fixture ids run from 100, so id 105 is position 5. At most three colours can be asked for, the
// number of rows in the table.
ColorMixPattern Pattern(int type, int n, int size, int dir, int colours = 2) {
    ColorMixPattern p;
    p.color_mixing_type = type;
    p.size = size;
    p.dir = dir;
    for (int i = 0; i < n; ++i) p.fixture_ids.push_back(100 + i);
    for (int c = 0; c < colours; ++c) {
        p.rs.push_back(kColours[c][0]);
        p.gs.push_back(kColours[c][1]);
        p.bs.push_back(kColours[c][2]);
    }
    return p;
}

// Only exact matches get a letter. A blend between two colours therefore shows as "?", which also
// tells it apart from a pattern that switches hard.
char Letter(int r, int g, int b) {
    if (r == 0 && g == 0 && b == 0) return '.';
    for (int c = 0; c < 3; ++c)
        if (r == kColours[c][0] && g == kColours[c][1] && b == kColours[c][2]) return static_cast<char>('A' + c);
    return '?';
}

// Asks for the positions in ascending order, which the random pattern depends on. The pattern is
// not const because asking for a colour can change its state.
std::string Row(ColorMixPattern& p, float t, int positions) {
    std::string row;
    for (int i = 0; i < positions; ++i) {
        int r = 0, g = 0, b = 0;
        p.ColorAt(i, false, t, r, g, b);
        row += Letter(r, g, b);
    }
    return row;
}

std::string Row(ColorMixPattern& p, float t) { return Row(p, t, static_cast<int>(p.fixture_ids.size())); }

}  // namespace

TEST(ColorMixPattern, PatternsLightThePositionsInTheirOrder) {
    struct Case {
        const char* name;
        ColorMixPattern pattern;
        float t;
        const char* row;
    };
    // The wave patterns can be traced by hand: position i sits at i / 10, and a size of 2 lights a
    // window of 0.2 around t. At t = 1 the window starts at 0.9 and lights only position 9; the
    // wrapping kind carries the rest over to 0.0 and lights position 0 too. Direction 1 mirrors
    // the sinus wave, so t = 0.25 centres it on 0.75 and positions 7 and 8 show blends.
    const Case cases[] = {
        {"chaser", Pattern(1, 8, 4, 1), 0.0f, "AAABAAAB"},  // 0.5 is not above 0.5
        {"chaser back", Pattern(1, 8, 4, 0), 0.0f, "ABAAABAA"},
        {"chaser later", Pattern(1, 4, 4, 1), 0.3f, "ABBA"},
        {"effect 1 start", Pattern(2, 8, 1, 1), 0.0f, "A..AB..B"},
        {"effect 1 middle", Pattern(2, 8, 1, 1), 0.5f, ".AA..BB."},
        {"effect 2 filling", Pattern(3, 4, 2, 0, 3), 0.25f, "AB.."},
        {"effect 2 from the end", Pattern(3, 4, 2, 1, 3), 0.25f, "..CA"},
        {"effect 2 emptying", Pattern(3, 4, 2, 0, 3), 0.75f, "..CA"},
        {"effect 3 open", Pattern(4, 10, 2, 1), 0.5f, "ABABAABABA"},  // by distance from the middle
        {"effect 3 closed", Pattern(4, 10, 2, 1), 0.0f, "....AA...."},
        {"effect 3 closed again", Pattern(4, 10, 2, 1), 1.0f, "....AA...."},
        {"sinus wave", Pattern(8, 10, 2, 0), 0.5f, "AAAAABAAAA"},
        {"sinus wave back", Pattern(8, 10, 2, 1), 0.25f, "AAAAAAA??A"},
        {"square wave end", Pattern(10, 10, 2, 0), 1.0f, "AAAAAAAAAB"},
        {"square wave2 wraps", Pattern(11, 10, 2, 0), 1.0f, "BAAAAAAAAB"},
        {"sinus wave2 wraps", Pattern(9, 10, 4, 0), 0.95f, "??AAAAAA??"},
        {"none", Pattern(0, 4, 2, 1), 0.5f, "...."},
        {"unknown", Pattern(12, 4, 2, 1), 0.5f, "...."},
        // What a pattern cannot be drawn from is black.
        {"no colours", Pattern(8, 4, 2, 1, 0), 0.5f, "...."},
        {"chaser of one colour", Pattern(1, 4, 2, 1, 1), 0.5f, "...."},
        {"chaser of size 0", Pattern(1, 4, 0, 1), 0.5f, "...."},
        {"rainbow of size 0", Pattern(6, 4, 0, 1), 0.5f, "...."},
        {"no positions", Pattern(4, 0, 2, 1), 0.5f, ""},
    };
    for (const Case& c : cases) {
        // Works on a copy because the cases are const and asking for colours needs a pattern that
        // can change.
        ColorMixPattern p = c.pattern;
        EXPECT_EQ(Row(p, c.t), c.row) << c.name;
    }

    // Pixels past the positions: the patterns that read a list per position show black.
    ColorMixPattern blocks = Pattern(2, 8, 1, 1);
    // Eight positions are known but twelve are asked for, so the last four come out black and not
    // as a repeat of the row.
    EXPECT_EQ(Row(blocks, 0.0f, 12), "A..AB..B....");
    ColorMixPattern none = Pattern(8, 0, 2, 1);
    EXPECT_EQ(Row(none, 0.5f, 3), "...");
}

TEST(ColorMixPattern, BlendsAreTruncatedBetweenNeighbouringColours) {
    ColorMixPattern rider = Pattern(5, 10, 4, 1);
    // Window [0.15, 0.35) around 0.25; positions sit at i / 20.
    int r = 0, g = 0, b = 0;
    rider.ColorAt(3, false, 0.25f, r, g, b);  // the window's edge: colour 0
    EXPECT_EQ(Letter(r, g, b), 'A');
    rider.ColorAt(5, false, 0.25f, r, g, b);  // its middle: colour 1
    EXPECT_EQ(Letter(r, g, b), 'B');
    rider.ColorAt(4, false, 0.25f, r, g, b);  // sin(pi / 4) of the way
    // Position 4 sits at 0.2, a quarter of the way through the window, so the share of colour 1 is
    // sin(pi / 4), about 0.707. Red becomes 10 + 190 * 0.707 = 144.35, cut to 144.
    EXPECT_EQ(r, 144);
    EXPECT_EQ(g, 73);
    EXPECT_EQ(b, 12);

    ColorMixPattern rainbow = Pattern(6, 4, 2, 1);
    // Two colours of size 2 repeat after four positions. The last one is a blend from colour 1
    // back to colour 0.
    EXPECT_EQ(Row(rainbow, 0.0f), "A?B?");
    EXPECT_EQ(Row(rainbow, 0.25f), "?B?A");  // one position on
    rainbow.ColorAt(1, false, 0.0f, r, g, b);
    EXPECT_EQ(r, 105);  // half way from colour 0 to colour 1
    EXPECT_EQ(g, 125);
    EXPECT_EQ(b, 17);
    ColorMixPattern back = Pattern(6, 4, 2, 0);
    // The other direction moves the row of t = 0 one position to the right instead of to the left.
    EXPECT_EQ(Row(back, 0.25f), "?A?B");

    // Ranges count as half open, so two that share only an end point do not overlap. The order of
    // the two ranges does not matter.
    EXPECT_TRUE(RangeOverlaps(0.0, 0.5, 0.25, 0.75));
    EXPECT_FALSE(RangeOverlaps(0.0, 0.5, 0.5, 0.75));  // only touching
    EXPECT_FALSE(RangeOverlaps(0.25, 0.5, 0.0, 0.25));
    EXPECT_TRUE(RangeOverlaps(0.25, 0.5, 0.0, 1.0));
}

TEST(ColorMixPattern, RandomShufflesTheColoursOncePerSlot) {
    int draws = 0;
    // Replaces the random source with a counter, which makes the shuffles repeatable and shows how
    // many numbers were drawn. One shuffle of six positions draws six.
    PatternRandom::Set([&] { return draws++ * 7; });
    ColorMixPattern p = Pattern(7, 6, 2, 1);
    const std::string first = Row(p, 0.0f);
    // Colour 0 fills as many entries as the size says, here 2, and colour 1 takes the other 4.
    EXPECT_EQ(std::count(first.begin(), first.end(), 'A'), 2);
    EXPECT_EQ(std::count(first.begin(), first.end(), 'B'), 4);
    EXPECT_EQ(draws, 6);
    // With six slots, t = 0.1 gives 0.6 and stays in slot 0, while 0.2 gives 1.2 and enters slot
    // 1.
    EXPECT_EQ(Row(p, 0.1f), first);  // the same slot of six
    EXPECT_EQ(draws, 6);

    // The first position asked in a new slot still has the old colour; the next one
    // comes from a new shuffle.
    int r = 0, g = 0, b = 0;
    p.ColorAt(0, false, 0.2f, r, g, b);
    EXPECT_EQ(Letter(r, g, b), first[0]);
    EXPECT_EQ(p.random_slot, 1);
    EXPECT_EQ(draws, 6);
    p.ColorAt(1, false, 0.2f, r, g, b);
    EXPECT_EQ(draws, 12);

    ColorMixPattern one = Pattern(7, 5, 2, 1, 1);  // one colour: the rest is black
    const std::string row = Row(one, 0.0f);
    EXPECT_EQ(std::count(row.begin(), row.end(), 'A'), 2);
    EXPECT_EQ(std::count(row.begin(), row.end(), '.'), 3);
    // The size is cut down to the three positions, so a huge value does not build a huge list.
    ColorMixPattern wide = Pattern(7, 3, 1000000000, 1);  // no more entries than positions
    EXPECT_EQ(Row(wide, 0.0f), "AAA");
    // The random source is shared beyond this test and the lambda refers to the local counter, so
    // it has to be removed before the counter goes out of scope.
    PatternRandom::Set({});
}

TEST(ColorMixPattern, EffectRendersListedFixturesAndPreviewPixels) {
    EffectColorMixing e(nullptr);
    e.tick_s = 100;
    e.tick_e = 110;
    e.pattern = Pattern(10, 10, 2, 0);
    Fixture listed(nullptr), other(nullptr);
    listed.id = 105;  // position 5: lit at t = 0.5
    other.id = 7;
    std::vector<ChannelStep> out;
    // Neither call may add steps: the first fixture is not in the pattern's list, and tick 110 is
    // the end, which no longer belongs to the effect.
    e.Compile(105, &other, nullptr, nullptr, out);
    e.Compile(110, &listed, nullptr, nullptr, out);
    EXPECT_TRUE(out.empty());
    e.Compile(105, &listed, nullptr, nullptr, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(Letter(out[0].value, out[1].value, out[2].value), 'B');
    EXPECT_EQ(out[0].flags, 1);

    // Pixels count as positions row by row, so in rows of five, row 1 and column 0 is pixel 5. The
    // three bytes of a pixel are red, green and blue in that order.
    cv::Mat image = cv::Mat::zeros(2, 5, CV_8UC3);
    e.RenderPreview(105, image);
    const cv::Vec3b lit = image.at<cv::Vec3b>(1, 0);  // pixel 5
    EXPECT_EQ(Letter(lit[0], lit[1], lit[2]), 'B');
    const cv::Vec3b unlit = image.at<cv::Vec3b>(1, 1);  // pixel 6: the window's end
    EXPECT_EQ(Letter(unlit[0], unlit[1], unlit[2]), 'A');
}
