#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/model/FixtureIndex.h"

namespace zuvaro::dmx {

// The parameters of one curve (one channel's shape over the effect time).
class EffectCurveParams {
public:
    // Sets the curve type and puts the shape back to its defaults: y_offset 0 for the
    // constant (0) and exponential (6) curves, mid-level 127 for the others.
    void Reset(int type);
    // Position of the fixture in this curve's own list, -1 when absent.
    int IndexOfFixture(int fixture_id) const;

    std::vector<int> fixture_ids;
    int curve_type = 0;
    double x_offset = 0.0;
    double y_offset = 0.0;
    double x_scale = 30.0;
    double amplitude = 255.0;
    double phasing = 0.0;

    // The last hump of the pulse curves (5, 7) and the x and type it was worked for.
    mutable double hump_x = -1.0;
    mutable int hump_type = 0;
    mutable double hump = 0.0;

    // The last level of an unphased curve, the same for every fixture at an x, and the
    // shape and x it was worked for.
    mutable bool level_kept = false;
    mutable std::array<uint64_t, 7> level_key{};
    mutable float level = 0.0f;

private:
    FixtureIndex fixture_index_;
};

}  // namespace zuvaro::dmx
