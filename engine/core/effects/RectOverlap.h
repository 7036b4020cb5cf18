#pragma once

#include "core/model/RectObj.h"

namespace zuvaro::dmx {

// Whether a fixture's rectangle f and a layout rectangle r overlap (both ordered). On
// each axis an edge of r must lie strictly inside f's span, or r must span f;
// rectangles that only touch do not overlap.
inline bool RectsOverlap(const RectObj& f, const RectObj& r) {
    const bool x = (f.l < r.l && r.l < f.r) || (f.l < r.r && r.r < f.r) || (r.l <= f.l && f.r <= r.r);
    const bool y = (f.t < r.t && r.t < f.b) || (f.t < r.b && r.b < f.b) || (r.t <= f.t && f.b <= r.b);
    return x && y;
}

}  // namespace zuvaro::dmx
