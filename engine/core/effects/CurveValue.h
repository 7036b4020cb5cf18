#pragma once

#include <cstddef>
#include <vector>

#include "core/effects/EffectCurveParams.h"

namespace zuvaro::dmx {

// The level (0..255) of a curve at the fraction x (0..1) of the effect time, for one
// fixture position. With by_id, id_or_index is a fixture id looked up in the curve's
// own list (absent, 0 and -1 give position 0); otherwise it is the position itself.
float CurveValue(const EffectCurveParams& p, int id_or_index, bool by_id, float x);

// Samples the curve from s while x < e, x advancing by step in single precision; x is
// mapped to the fraction (x - s) / (e - s). Appends to ys and xs. Gives false (with
// what was sampled so far) when more than max_samples samples would be taken.
bool CurveSampleArray(const EffectCurveParams& p, std::vector<double>& xs, std::vector<double>& ys, double e,
                      double step, double s, size_t max_samples);

}  // namespace zuvaro::dmx
