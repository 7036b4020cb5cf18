#pragma once

#include <vector>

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
};

}  // namespace zuvaro::dmx
