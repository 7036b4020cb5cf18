#pragma once

#include <vector>

#include "core/effects/RgbaColor.h"
#include "core/model/FixtureIds.h"
#include "core/model/FixtureIndex.h"

namespace zuvaro::dmx {

// Parameters and state of a colour-mixing pattern over a list of fixtures.
class ColorMixPattern {
public:
    // Sets the pattern type and puts direction, size, speed and the random state back.
    void Reset(int type);
    // Keeps speed_preview inside 1..10.
    void ClampSpeed();

    // The colour at position i of the pattern (the index of a fixture id in
    // fixture_ids with by_id, else the number given) at the time fraction t. r, g and b
    // are set only when the position is lit; callers start them at 0. Patterns that
    // lack what they need (colours, positions, a size) leave them: black.
    void ColorAt(int id_or_index, bool by_id, float t, int& r, int& g, int& b);
    // Position of the fixture in fixture_ids, -1 when absent.
    int PositionOf(int fixture_id) const { return fixture_index_.Find(fixture_ids, fixture_id); }

    // Colour c of the list (low bytes; a missing green or blue is 0).
    RgbaColor Colour(int c) const;
    // Length of the blocks of equal colour: fixtures per colour, made even, at least 1.
    int BlockLength() const;
    RgbaColor BlockColor(int i) const;
    // Colour by distance from the middle of the fixture list, blended between colours.
    RgbaColor CentreColor(int i) const;
    // Colour bands of size positions blended into each other, repeating.
    RgbaColor RainbowColor(int i) const;
    // Colour 0 at the edges of [lo, hi) to colour 1 in its middle, at p.
    RgbaColor SinePulse(double lo, double hi, double p) const;

    FixtureIds fixture_ids;      // pattern order
    int color_mixing_type = 0;  // 1..11, 0 none
    int dir = 0;                // 1 forward, other values reverse
    int size = 0;               // width of the pattern in fixtures
    int speed_preview = 1;      // 1..10
    int random_slot = 0;
    std::vector<int> rs;  // colour list: colour c is (rs[c], gs[c], bs[c])
    std::vector<int> gs;
    std::vector<int> bs;
    std::vector<int> ws;
    std::vector<RgbaColor> color_cache;  // colour per position, built on use

private:
    int ColourCount() const { return static_cast<int>(rs.size()); }
    int PositionCount() const { return static_cast<int>(fixture_ids.size()); }
    void BuildShuffle();

    FixtureIndex fixture_index_;
};

// a * (1 - f) + b * f per channel, f held to 0..1, truncated.
RgbaColor BlendColors(const RgbaColor& a, const RgbaColor& b, double f);
// Whether the span between a and b (either order) reaches into the window [lo, hi);
// spans that only touch the window do not.
bool RangeOverlaps(double lo, double hi, double a, double b);

}  // namespace zuvaro::dmx
