#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/model/FixtureIds.h"
#include "core/model/FixtureIndex.h"

namespace zuvaro::dmx {

// The parameters of one curve (one channel's shape over the effect time).
class EffectCurveParams {
public:
    // Sets the curve type and puts the shape back to its defaults: y_offset 0 for the
    // constant (0) and exponential (6) curves, mid-level 127 for the others.
    void Reset(int type);
    // Position of the fixture in this curve's own list, -1 when absent.
    int IndexOfFixture(int fixture_id) const { return fixture_index_.Find(fixture_ids, fixture_id); }

    FixtureIds fixture_ids;
    double x_offset = 0.0;
    double y_offset = 0.0;
    double x_scale = 30.0;
    double amplitude = 255.0;
    double phasing = 0.0;
    int curve_type = 0;

    // What the levels at the last x work from, the same for every fixture, and the shape
    // and x they were worked for, bit for bit.
    mutable int at_type = 0;
    mutable uint32_t at_x = 0;
    mutable float at_level = 0.0f;  // the level of position 0, for a curve without phasing
    mutable bool at_kept = false;
    mutable uint64_t at_scope = 0;  // the frozen scope they were worked in, 0 none
    mutable std::array<uint64_t, 5> at_key{};  // x_offset, y_offset, x_scale, amplitude, phasing
    mutable double at_base = 0.0;  // the angle term of position 0
    mutable double at_step = 0.0;  // what each position adds to it
    mutable double at_hump = 0.0;  // the pulse curves' hump

private:
    FixtureIndex fixture_index_;
};

}  // namespace zuvaro::dmx
