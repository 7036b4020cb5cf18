// Channel steps and rectangle pictures of the effects.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include <opencv2/core.hpp>

#include "core/effects/CurveValue.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/effects/KeyPointRule.h"
#include "core/effects/RectOverlap.h"
#include "core/model/Fixture.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

namespace {

// The end tick is excluded, so of two effects that meet at tick 100 only the later one covers it.
// An effect whose end is not after its start covers no tick.
bool Covers(const Effect& e, int tick) { return e.tick_s <= tick && tick < e.tick_e; }

// The fraction of the effect's span that has passed at the tick, 0 outside it.
float TimeFraction(const Effect& e, int tick) {
    // Ordering the two ends lets a reversed span work here as well.
    const int lo = std::min(e.tick_s, e.tick_e);
    const int hi = std::max(e.tick_s, e.tick_e);
    if (tick < lo || tick >= hi) return 0.0f;
    // Widening before the subtraction keeps ticks that lie far apart from overflowing an int. For
    // a span of 100 to 300, tick 150 gives 0.25.
    return static_cast<float>(static_cast<double>(static_cast<int64_t>(tick) - lo) /
                              static_cast<double>(static_cast<int64_t>(hi) - lo));
}

// The curve position of the tick: the fraction of the effect time.
float CurveX(const Effect& e, int tick) {
    // Has no range check of its own, so callers test Covers first.
    return static_cast<float>(static_cast<double>(static_cast<int64_t>(tick) - e.tick_s) /
                              static_cast<double>(e.GetDuration()));
}

// The steps of a static effect: a fade from the previous levels over fade ticks
// (type 1) or the whole effect (type 2), else flat levels.
void AppendStatic(int fade_type, int fade, int duration, int p, std::span<const int> prev,
                  std::span<const int> level, std::vector<ChannelStep>& out) {
    if (fade_type == 1 || fade_type == 2) {
        const size_t n = prev.size();
        // Room for three channels of three keys: prev may hold at most three levels, and level at
        // least as many as prev. The spans in channels point into this array, so it has to live
        // until AppendKeyPointSteps returns.
        std::array<std::array<int, 3>, 3> values{};
        std::array<std::span<const int>, 3> channels;
        for (size_t c = 0; c < n; ++c) {
            // Type 1 uses all three values: with prev 0, level 200, fade 20 and duration 100, the
            // keys 0, 20, 100 carry 0, 200, 200, a rise and then a hold. Type 2 uses the first two
            // over the keys 0 and 100.
            values[c] = {prev[c], level[c], level[c]};
            channels[c] = fade_type == 1 ? std::span<const int>(values[c].data(), 3)
                                         : std::span<const int>(values[c].data(), 2);
        }
        const std::array<int, 3> keys1{0, fade, duration};
        const std::array<int, 2> keys2{0, duration};
        const std::span<const int> keys = fade_type == 1 ? std::span<const int>(keys1) : std::span<const int>(keys2);
        AppendKeyPointSteps(keys, std::span<const std::span<const int>>(channels.data(), n), p, out);
        return;
    }
    for (int v : level) out.push_back(ChannelStep::Level(v));
}

// Gradient position of a fixture: with phasing, each position in fixture_ids runs
// that share of the pattern ahead.
int GradientPosition(const Effect& e, int tick, const Fixture* fixture) {
    // Without phasing the plain offset is returned at once, and the fixture is not looked up.
    const int p = tick - e.tick_s;
    if (e.phasing == 0.0) return p;
    int idx = fixture != nullptr ? e.IndexOfFixture(fixture->id) : -1;
    // No fixture, or one that is not in the list, runs like the first.
    if (idx == -1) idx = 0;
    const int d = e.GetDuration();
    // With a duration of 1000, offset 750, phasing 50 and position 1, this gives 0.75 + 0.5 =
    // 1.25, which wraps to 0.25 and so to tick 250.
    double x = static_cast<double>(p) / static_cast<double>(d) + (e.phasing / 100.0) * idx;
    // The same as taking 1 off until below 1; x - trunc(x) is exact, as fmod is.
    if (x >= 1.0) x -= std::trunc(x);
    return model_json::TruncToInt(d * x);
}

// Paints every pixel of an image with the colour of position n, pixels numbered row
// by row over the whole image when its data is continuous, else from 0 on each row.
template <class ColourOf>
void PaintPositions(cv::Mat& image, ColourOf colour_of) {
    // Pixels are written as three bytes each below, which fits no other image type.
    if (image.empty() || image.type() != CV_8UC3) return;
    const bool continuous = image.isContinuous();
    for (int y = 0; y < image.rows; ++y) {
        auto* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x) {
            // In a continuous image 4 pixels wide, row 2, column 1 is position 9; in one that is
            // not continuous it is position 1.
            const int n = continuous ? y * image.cols + x : x;
            int r = 0, g = 0, b = 0;
            colour_of(n, r, g, b);
            // Red goes into the first byte, the order FillWithSteps uses too. The casts keep only
            // the low 8 bits, so colour_of has to give 0..255.
            row[x] = cv::Vec3b(static_cast<uchar>(r), static_cast<uchar>(g), static_cast<uchar>(b));
        }
    }
}

void FillWithSteps(cv::Mat& image, const std::vector<ChannelStep>& steps) {
    // Fewer than three steps cannot make a colour, so the image keeps what it had.
    if (steps.size() < 3 || image.empty()) return;
    image.setTo(cv::Scalar(steps[0].value, steps[1].value, steps[2].value, 0));
}

}  // namespace

void EffectStaticForSingle::Compile(int tick, Fixture*, FixtureModel*, FixtureModelMeta*,
                                    std::vector<ChannelStep>& out) {
    if (!Covers(*this, tick)) return;
    const int d = GetDuration();
    // fade_percent counts thousandths of a percent: 25000 with a duration of 400 gives 4 * 25 =
    // 100 ticks.
    const int fade = model_json::TruncToInt((d / 100.0) * (fade_percent / 1000.0));
    const int prev[] = {prev_v};
    const int level[] = {v};
    AppendStatic(fade_type, fade, d, tick - tick_s, prev, level, out);
}

// Keeps the steps of the last call, since they do not depend on the fixture: many fixtures at one
// tick share one calculation. Only one tick is held, and another replaces it.
void EffectStaticForRGB::Compile(int tick, Fixture*, FixtureModel*, FixtureModelMeta*,
                                 std::vector<ChannelStep>& out) {
    if (!Covers(*this, tick)) return;
    // Inside the frozen scope they were worked in only the tick can change.
    if (last_ && last_->scope != 0 && last_->scope == t_frozen_scope && last_->inputs[0] == tick) {
        // On this path nothing but the tick is compared, so the effect's fields must not change
        // within a frozen scope.
        for (const ChannelStep& step : last_->steps) out.push_back(step);
        return;
    }
    const int d = GetDuration();
    // Lists all that the steps depend on. A new field that affects them has to be added here, or
    // old steps would be reused after it changes.
    const std::array<int, 11> inputs{tick, tick_s, d, fade_type, fade_percent, prev_r, prev_g, prev_b, r, g, b};
    if (!last_ || inputs != last_->inputs) {
        if (!last_) last_ = std::make_unique<Last>();
        // The same share as in the single-channel effect, multiplied in another order; rounding
        // before the truncation can differ, so the two forms are not freely interchangeable.
        const int fade = model_json::TruncToInt((fade_percent / 100000.0) * d);
        const int prev[] = {prev_r, prev_g, prev_b};
        const int level[] = {r, g, b};
        last_->steps.clear();
        AppendStatic(fade_type, fade, d, tick - tick_s, prev, level, last_->steps);
        last_->inputs = inputs;
    }
    // Stamped even when the inputs matched, so that the next call in this scope can take the short
    // path above.
    last_->scope = t_frozen_scope;
    out.insert(out.end(), last_->steps.begin(), last_->steps.end());
}

void EffectStaticForRGB::RenderPreview(int tick, cv::Mat& image) {
    if (!Covers(*this, tick)) return;
    std::vector<ChannelStep> steps;
    // The null arguments are harmless because this Compile ignores all three.
    Compile(tick, nullptr, nullptr, nullptr, steps);
    FillWithSteps(image, steps);
}

void EffectGradientForSingle::Compile(int tick, Fixture* fixture, FixtureModel*, FixtureModelMeta*,
                                      std::vector<ChannelStep>& out) {
    if (!Covers(*this, tick)) return;
    const std::span<const int> channels[] = {v};
    // Each channel's levels are paired with the key ticks in t, and the position may be moved
    // ahead by phasing.
    AppendKeyPointSteps(t, channels, GradientPosition(*this, tick, fixture), out);
}

void EffectGradientForRGB::Compile(int tick, Fixture* fixture, FixtureModel*, FixtureModelMeta*,
                                   std::vector<ChannelStep>& out) {
    if (!Covers(*this, tick)) return;
    const std::span<const int> channels[] = {r, g, b};
    AppendKeyPointSteps(t, channels, GradientPosition(*this, tick, fixture), out);
}

void EffectGradientForRGB::RenderPreview(int tick, cv::Mat& image) {
    if (!Covers(*this, tick)) return;
    std::vector<ChannelStep> steps;
    const std::span<const int> channels[] = {r, g, b};
    // One colour fills the whole image, so the plain offset is used and phasing plays no part.
    AppendKeyPointSteps(t, channels, tick - tick_s, steps);
    FillWithSteps(image, steps);
}

void EffectCurveForSingle::Compile(int tick, Fixture* fixture, FixtureModel*, FixtureModelMeta*,
                                   std::vector<ChannelStep>& out) {
    if (!Covers(*this, tick)) return;
    // An id of -1 makes CurveValue use position 0.
    const int id = fixture != nullptr ? fixture->id : -1;
    // The cast drops the fraction, so a level of 254.5 becomes 254.
    out.push_back(ChannelStep::Level(static_cast<int>(CurveValue(params, id, true, CurveX(*this, tick)))));
}

void EffectCurveForRGB::Compile(int tick, Fixture* fixture, FixtureModel*, FixtureModelMeta*,
                                std::vector<ChannelStep>& out) {
    if (!Covers(*this, tick)) return;
    const int id = fixture != nullptr ? fixture->id : -1;
    // Worked out once, so the three curves are taken at exactly the same x.
    const float x = CurveX(*this, tick);
    for (const EffectCurveParams* p : {&red, &green, &blue})
        out.push_back(ChannelStep::Level(static_cast<int>(CurveValue(*p, id, true, x))));
}

void EffectCurveForRGB::RenderPreview(int tick, cv::Mat& image) {
    if (!Covers(*this, tick)) return;
    const float x = CurveX(*this, tick);
    PaintPositions(image, [&](int n, int& r, int& g, int& b) {
        // With by_id false the pixel number itself is the position, and the curve's fixture list
        // is not consulted.
        r = static_cast<int>(CurveValue(red, n, false, x));
        g = static_cast<int>(CurveValue(green, n, false, x));
        b = static_cast<int>(CurveValue(blue, n, false, x));
    });
}

void EffectColorMixing::Compile(int tick, Fixture* fixture, FixtureModel*, FixtureModelMeta*,
                                std::vector<ChannelStep>& out) {
    if (!Covers(*this, tick) || fixture == nullptr) return;
    // The fixture's position, looked up once.
    const int at = pattern.PositionOf(fixture->id);
    // A fixture outside the pattern's list gets no steps at all, unlike in the curve effects,
    // where it counts as the first.
    if (at == -1) return;
    int r = 0, g = 0, b = 0;
    pattern.ColorAt(at, false, TimeFraction(*this, tick), r, g, b);
    out.push_back(ChannelStep::Level(r));
    out.push_back(ChannelStep::Level(g));
    out.push_back(ChannelStep::Level(b));
}

void EffectColorMixing::RenderPreview(int tick, cv::Mat& image) {
    if (!Covers(*this, tick)) return;
    // The time is the same for the whole picture; only the position changes from pixel to pixel.
    const float t = TimeFraction(*this, tick);
    PaintPositions(image, [&](int n, int& r, int& g, int& b) { pattern.ColorAt(n, false, t, r, g, b); });
}

void EffectForMatrix::Compile(int tick, Fixture* fixture, FixtureModel*, FixtureModelMeta*,
                              std::vector<ChannelStep>& out) {
    // A rect_id of 0 stands for no rectangle, and without a fixture there is no place to sample.
    if (!Covers(*this, tick) || rect_id == 0 || fixture == nullptr) return;
    RectObj area_rect;
    area_rect.l = pattern.left;
    area_rect.t = pattern.top;
    area_rect.r = pattern.right;
    area_rect.b = pattern.bottom;
    const RectObj place = fixture->GetRect();
    // Fixtures that do not overlap the rectangle add no steps, so this effect sets no level for
    // them.
    if (!RectsOverlap(place, area_rect)) return;
    int r = 0, g = 0, b = 0;
    // The colour comes from the fixture's left and top alone, however large the fixture is.
    pattern.Sample(place.l, place.t, TimeFraction(*this, tick), r, g, b);
    out.push_back(ChannelStep::Level(r));
    out.push_back(ChannelStep::Level(g));
    out.push_back(ChannelStep::Level(b));
}

// The image passed in is not touched; the pattern does the painting itself.
void EffectForMatrix::RenderPreview(int tick, cv::Mat&) {
    if (!Covers(*this, tick) || rect_id == 0) return;
    pattern.Paint(TimeFraction(*this, tick));
}

}  // namespace zuvaro::dmx
