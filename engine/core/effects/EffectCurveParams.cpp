/*
 * Puts the shape values of a curve back to the defaults for its type and leaves the fixture list
 * alone.
 */
#include "core/effects/EffectCurveParams.h"

#include <algorithm>

namespace zuvaro::dmx {

void EffectCurveParams::Reset(int type) {
    curve_type = type;
    x_offset = 0.0;
    x_scale = 30.0;
    amplitude = 255.0;
    phasing = 0.0;
    // With amplitude 255 a sine swings 127.5 either side of 127, from -0.5 (held at 0) to 254.5;
    // type 6 rises from y_offset itself.
    y_offset = (type == 0 || type == 6) ? 0.0 : 127.0;
}

}  // namespace zuvaro::dmx
