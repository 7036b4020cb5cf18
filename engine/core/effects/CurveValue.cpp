#include "core/effects/CurveValue.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace zuvaro::dmx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kE = 2.718281828459045;

// Rounds to the nearest integer, halves away from zero, held inside a range where
// every later step stays an int.
int RoundScale(double value) {
    if (std::isnan(value)) return 0;
    const double held = std::clamp(value, -1.0e9, 1.0e9);
    // The whole part is exact in an int64 here, and so is the fraction left over.
    int64_t whole = static_cast<int64_t>(held);
    const double fraction = held - static_cast<double>(whole);
    if (fraction >= 0.5) ++whole;
    if (fraction <= -0.5) --whole;
    return static_cast<int>(whole);
}

// Periods over the effect for the sine family: whole fives of the scale count whole
// periods, a remainder adds half a period (1, 2) or a whole one (3, 4).
double SinePeriods(int s) {
    const int q = s / 5;
    const int r = s - 5 * q;
    if (r == 0) return q;
    if (r <= 2) return q + 0.5;
    return q + 1.0;
}

// Periods over the effect for the triangle and square curves.
double StepPeriods(int s) {
    s = std::clamp(s, 1, 100);
    if (s <= 8) return 1;
    if (s <= 16) return 2;
    if (s <= 32) return 4;
    if (s <= 40) return 5;
    if (s <= 80) return 10;
    return 20;
}

// Whether the terms kept are those of the curve's shape at x: everything the levels
// depend on but the position, bit for bit.
// Inside the frozen scope they were worked in, the shape stays as it was.
bool ShapeKept(const EffectCurveParams& p, float x) {
    const EffectCurveParams::Shape* k = p.KeptShape();
    if (k == nullptr) return false;
    if (k->scope != 0 && k->scope == t_frozen_scope) return k->x == std::bit_cast<uint32_t>(x);
    return k->x == std::bit_cast<uint32_t>(x) && k->type == p.curve_type &&
           k->key[0] == std::bit_cast<uint64_t>(p.x_offset) && k->key[1] == std::bit_cast<uint64_t>(p.y_offset) &&
           k->key[2] == std::bit_cast<uint64_t>(p.x_scale) && k->key[3] == std::bit_cast<uint64_t>(p.amplitude) &&
           k->key[4] == std::bit_cast<uint64_t>(p.phasing);
}

// The level of the position from the terms kept for the x.
[[gnu::always_inline]] inline float LevelAt(const EffectCurveParams& p, const EffectCurveParams::Shape& k, int idx) {
    const double A = p.amplitude;
    const double Y = p.y_offset;
    double y = Y;
    switch (p.curve_type) {
        case 1:
        case 2:
        case 6: {
            const double a = k.base + k.step * idx;
            const double sa = std::sin(a);
            if (p.curve_type == 1) {
                y = sa * A * 0.5 + Y;
            } else if (p.curve_type == 2) {
                y = std::pow(sa, 3.0) * A * 0.5 + Y;
            } else {
                const float inv_e = static_cast<float>(1.0 / kE);
                const float num = static_cast<float>(std::exp(sa)) - inv_e;
                const float den = static_cast<float>(kE) - inv_e;
                const float q = num / den;
                y = q * A + Y;
            }
            break;
        }
        case 3:
        case 4: {
            const double b = (k.base + k.step * idx) * kTwoPi;
            const double sb = std::sin(b);
            if (p.curve_type == 3)
                y = std::asin(sb) * (2.0 / kPi) * A * 0.5 + Y;
            else
                y = (sb >= 0.0 ? 1 : -1) * A * 0.5 + Y;
            break;
        }
        case 5:
        case 7: {
            const double c = k.base + k.step * idx;
            y = k.hump * std::sin(c) * A * 0.5 + Y;
            break;
        }
        default:
            break;
    }
    const float level = static_cast<float>(y);
    if (!(level >= 0.0f)) return 0.0f;  // below 0, and NaN
    if (level > 255.0f) return 255.0f;
    return level;
}

// Keeps the terms of the levels at x: the angle of position 0 and what each position
// adds, summed in the order the whole expression sums them.
[[gnu::noinline]] void WorkOutShape(const EffectCurveParams& p, float x) {
    EffectCurveParams::Shape& k = p.ShapeToKeep();
    const int s = RoundScale(p.x_scale);
    const double P = p.phasing / 100.0;
    const double O = p.x_offset;
    const double xd = x;
    switch (p.curve_type) {
        case 1:
        case 2:
        case 6: {
            const double W = SinePeriods(s) * kTwoPi;
            k.base = O * kTwoPi * 0.0625 + xd * W;
            k.step = P * W;
            break;
        }
        case 3:
        case 4: {
            const double m = StepPeriods(s);
            k.base = (O / 100.0 - 0.25) + xd * m;
            k.step = P;
            break;
        }
        case 5:
        case 7: {
            const double K = (s / 2) * kTwoPi;
            k.base = O * kTwoPi * 0.0625 + xd * K;
            k.step = P * K;
            k.hump = p.curve_type == 5 ? std::abs(std::sin(xd * kPi)) : std::abs(std::sin(xd * kTwoPi));
            break;
        }
        default:
            break;
    }
    k.key = {std::bit_cast<uint64_t>(p.x_offset), std::bit_cast<uint64_t>(p.y_offset),
             std::bit_cast<uint64_t>(p.x_scale), std::bit_cast<uint64_t>(p.amplitude),
             std::bit_cast<uint64_t>(p.phasing)};
    k.type = p.curve_type;
    k.x = std::bit_cast<uint32_t>(x);
    k.scope = t_frozen_scope;
    if (p.phasing == 0.0) k.level = LevelAt(p, k, 0);
}

const EffectCurveParams::Shape& KeepShape(const EffectCurveParams& p, float x) {
    if (!ShapeKept(p, x)) WorkOutShape(p, x);
    return *p.KeptShape();
}

}  // namespace

float CurveValue(const EffectCurveParams& p, int id_or_index, bool by_id, float x) {
    const EffectCurveParams::Shape& k = KeepShape(p, x);
    // Without phasing the position drops out (a zero times a position of 0 or more is the
    // same zero), so every fixture gets the level of the first.
    if (p.phasing == 0.0 && (by_id || id_or_index >= 0)) return k.level;
    int idx = id_or_index;
    if (by_id) {
        idx = (id_or_index == -1 || id_or_index == 0) ? 0 : p.IndexOfFixture(id_or_index);
        if (idx == -1) idx = 0;
    }
    return LevelAt(p, k, idx);
}

bool CurveSampleArray(const EffectCurveParams& p, std::vector<double>& xs, std::vector<double>& ys, double e,
                      double step, double s, size_t max_samples) {
    float x = static_cast<float>(s);
    size_t taken = 0;
    while (e > x) {
        if (taken == max_samples) return false;
        const double y = CurveValue(p, -1, true, static_cast<float>((x - s) / (e - s)));
        ys.push_back(y);
        xs.push_back(x);
        ++taken;
        x = static_cast<float>(x + step);
    }
    return true;
}

}  // namespace zuvaro::dmx
