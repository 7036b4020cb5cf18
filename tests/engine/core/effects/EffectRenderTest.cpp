#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "core/effects/CurveValue.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/model/Fixture.h"

using namespace zuvaro::dmx;

namespace {

std::vector<ChannelStep> StepsAt(Effect& e, int tick, int fixture_id = 1) {
    Fixture fixture(nullptr);
    fixture.id = fixture_id;
    std::vector<ChannelStep> out;
    e.Compile(tick, &fixture, nullptr, nullptr, out);
    return out;
}

std::vector<int> Values(Effect& e, int from, int to) {
    std::vector<int> values;
    for (int tick = from; tick < to; ++tick) {
        auto steps = StepsAt(e, tick);
        values.push_back(steps.empty() ? -1 : steps[0].value);
    }
    return values;
}

}  // namespace

TEST(EffectRender, StaticSingleFadesOverItsKeyPoints) {
    EffectStaticForSingle e(nullptr);
    e.tick_s = 100;
    e.tick_e = 110;
    e.prev_v = 0;
    e.v = 255;
    e.fade_type = 1;  // fade over half the effect, then hold
    EXPECT_EQ(Values(e, 99, 111), (std::vector<int>{-1, 0, 51, 102, 153, 255, 255, 255, 255, 255, 255, -1}));

    const ChannelStep fading = StepsAt(e, 102)[0];
    EXPECT_EQ(fading.flags, 3);
    EXPECT_EQ(fading.from, 0);
    EXPECT_EQ(fading.to, 255);
    EXPECT_EQ(fading.segment_length, 5);
    EXPECT_EQ(fading.position, 2);
    const ChannelStep holding = StepsAt(e, 105)[0];
    EXPECT_EQ(holding.flags, 3);
    EXPECT_EQ(holding.from, 255);
    EXPECT_EQ(holding.position, 0);

    e.fade_percent = 0;  // an empty first segment: the level from the first tick
    const ChannelStep first = StepsAt(e, 100)[0];
    EXPECT_EQ(first.value, 255);
    EXPECT_EQ(first.from, 255);
    EXPECT_EQ(first.flags, 3);

    e.fade_type = 2;  // over the whole effect
    e.tick_e = 104;
    e.v = 200;
    EXPECT_EQ(Values(e, 100, 104), (std::vector<int>{0, 50, 100, 200}));

    for (int flat : {0, 7}) {
        e.fade_type = flat;
        const auto steps = StepsAt(e, 101);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].value, 200);
        EXPECT_EQ(steps[0].flags, 1);
        EXPECT_EQ(steps[0].segment_length, 0);
    }

    e.fade_type = 1;
    e.tick_e = 101;  // one tick: the target at once
    EXPECT_EQ(Values(e, 100, 101), (std::vector<int>{200}));
}

TEST(EffectRender, StaticClassesWorkOutTheFadeLengthInTheirOwnOrder) {
    // 2960 ticks at 57.5 %: the single class fades over 1702 ticks, the RGB one over 1701.
    EffectStaticForSingle single(nullptr);
    single.tick_e = 2960;
    single.fade_type = 1;
    single.fade_percent = 57500;
    single.v = 200;
    EXPECT_EQ(StepsAt(single, 1701)[0].segment_length, 1702);

    EffectStaticForRGB rgb(nullptr);
    rgb.tick_e = 2960;
    rgb.fade_type = 1;
    rgb.fade_percent = 57500;
    rgb.r = 200;
    rgb.g = 10;
    rgb.prev_b = 90;
    const auto steps = StepsAt(rgb, 1701);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].segment_length, 1259);  // the hold after the fade
    EXPECT_EQ(steps[0].value, 200);
    EXPECT_EQ(steps[1].value, 10);
    EXPECT_EQ(steps[2].value, 0);
    const auto start = StepsAt(rgb, 0);
    EXPECT_EQ(start[2].value, 90);
    EXPECT_EQ(start[2].to, 0);
}

TEST(EffectRender, GradientPhasingShiftsEachFixtureOfTheList) {
    EffectGradientForRGB e(nullptr);
    e.tick_s = 100;
    e.tick_e = 110;
    e.t = {0, 10};
    e.r = {0, 200};
    e.g = {50, 50};
    e.b = {300, 44};  // low bytes: 44 to 44
    e.fixture_ids = {5, 6, 7};
    e.phasing = 50;
    struct Row {
        int fixture;
        int red;
    };
    // Half a pattern per position: the third is a whole pattern on, like the first.
    for (const Row& row : {Row{5, 0}, Row{6, 100}, Row{7, 0}, Row{8, 0}}) {
        const auto steps = StepsAt(e, 100, row.fixture);
        ASSERT_EQ(steps.size(), 3u) << row.fixture;
        EXPECT_EQ(steps[0].value, row.red) << row.fixture;
        EXPECT_EQ(steps[1].value, 50);
        EXPECT_EQ(steps[1].flags, 3);  // fading even between equal levels
        EXPECT_EQ(steps[2].value, 44);
    }

    EffectGradientForSingle single(nullptr);
    single.tick_e = 10;
    single.t = {2, 6, 10};
    single.v = {0, 100};  // the third key has no level and is not used
    EXPECT_EQ(Values(single, 0, 10), (std::vector<int>{-1, -1, 0, 25, 50, 100, -1, -1, -1, -1}));
    single.t = {0};
    EXPECT_TRUE(StepsAt(single, 0).empty());
}

TEST(EffectRender, CurveValueFollowsEachCurveType) {
    struct Row {
        int type;
        double x_scale;
        double y_offset;
        double x_offset;
        double phasing;
        int idx;
        float x;
        float expected;
    };
    const Row rows[] = {
        {1, 30, 127.5, 0, 0, 0, 0.0f, 127.5f},
        {1, 30, 127.5, 0, 0, 0, 1.0f / 24, 255.0f},   // first crest of six periods
        {1, 30, 127.5, 4, 0, 0, 0.0f, 255.0f},        // a quarter period on: 4 sixteenths
        {1, 31, 127, 0, 0, 0, 1.0f / 26, 254.5f},     // 6.5 periods
        {1, 33, 127, 0, 0, 0, 1.0f / 28, 254.5f},     // 7 periods
        {1, 30, 127, 0, 50, 1, 0.0f, 127.0f},         // half of six periods on: a node again
        {2, 30, 127, 0, 0, 0, 1.0f / 24, 254.5f},
        {3, 30, 127, 0, 0, 0, 0.0f, 0.0f},            // trough at the start, clamped
        {3, 30, 127, 0, 0, 0, 0.125f, 254.5f},
        {3, 30, 127, 0, 0, 0, 0.0625f, 127.0f},
        {4, 8, 127, 0, 0, 0, 0.45f, 254.5f},          // one period
        {4, 9, 127, 0, 0, 0, 0.45f, 0.0f},            // two periods
        {4, 30, 127, 0, 50, 1, 0.125f, 0.0f},         // half a period on for the next fixture
        {4, 30, 127, 25, 0, 0, 0.0f, 254.5f},         // a quarter period of offset
        {5, 2, 127, 0, 0, 0, 0.25f, 217.15533f},
        {6, 30, 0, 0, 0, 0, 0.0f, 68.58006f},
        {7, 2, 127, 0, 0, 0, 0.25f, 254.5f},
        {0, 30, 99, 0, 0, 0, 0.3f, 99.0f},
        {9, 30, 300, 0, 0, 0, 0.3f, 255.0f},
        {-1, 30, -5, 0, 0, 0, 0.3f, 0.0f},
    };
    for (const Row& r : rows) {
        EffectCurveParams p;
        p.curve_type = r.type;
        p.x_scale = r.x_scale;
        p.y_offset = r.y_offset;
        p.x_offset = r.x_offset;
        p.phasing = r.phasing;
        EXPECT_NEAR(CurveValue(p, r.idx, false, r.x), r.expected, 1e-3)
            << "type " << r.type << " scale " << r.x_scale << " x " << r.x;
    }
}

TEST(EffectRender, AnEditedCurveGivesTheLevelOfItsNewShape) {
    // One curve edited step by step, read at each step as every fixture reads it.
    EffectCurveParams p;
    p.curve_type = 1;
    p.y_offset = 100;
    struct Step {
        const char* what;
        std::function<void()> edit;
        float x;
        float expected;
    };
    const Step steps[] = {
        {"first crest of six periods", [] {}, 1.0f / 24, 227.5f},
        {"y_offset", [&] { p.y_offset = 50; }, 1.0f / 24, 177.5f},
        {"amplitude", [&] { p.amplitude = 100; }, 1.0f / 24, 100.0f},
        {"x_offset half a period: the trough", [&] { p.x_offset = 8; }, 1.0f / 24, 0.0f},
        {"x_scale two periods", [&] { p.x_scale = 10; }, 1.0f / 24, 25.0f},
        {"x", [] {}, 0.125f, 0.0f},
        {"curve_type constant", [&] { p.curve_type = 0; }, 0.125f, 50.0f},
    };
    for (const Step& s : steps) {
        s.edit();
        for (int fixture_id : {-1, 7}) EXPECT_NEAR(CurveValue(p, fixture_id, true, s.x), s.expected, 1e-3) << s.what;
    }
}

TEST(EffectRender, CurveStepsTruncateTheLevelAtTheEffectFraction) {
    EffectCurveForSingle single(nullptr);
    single.tick_s = 100;
    single.tick_e = 200;
    single.params.curve_type = 3;
    single.params.y_offset = 127;
    const auto mid = StepsAt(single, 100 + 50);  // x 0.5: back on the trough
    ASSERT_EQ(mid.size(), 1u);
    EXPECT_EQ(mid[0].value, 0);
    EXPECT_EQ(mid[0].flags, 1);
    EXPECT_EQ(StepsAt(single, 100 + 12)[0].value, 244);  // x 0.12: 0.92 of the way up
    EXPECT_TRUE(StepsAt(single, 200).empty());

    // Each colour from its own block; the fixture's position in the list phases it.
    EffectCurveForRGB rgb(nullptr);
    rgb.tick_e = 8;
    rgb.red.curve_type = 4;
    rgb.red.y_offset = 127;
    rgb.red.phasing = 50;
    rgb.red.fixture_ids = {3, 4};
    rgb.green.y_offset = 17;
    rgb.blue.curve_type = 1;
    rgb.blue.x_scale = 10;  // two periods: x 0.125 is a crest
    rgb.blue.y_offset = 127.9;
    const auto first = StepsAt(rgb, 1, 3);
    const auto second = StepsAt(rgb, 1, 4);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].value, 254);
    EXPECT_EQ(second[0].value, 0);
    EXPECT_EQ(first[1].value, 17);
    EXPECT_EQ(first[2].value, 255);  // 127.9 + 127.5 clamped
}

TEST(EffectRender, PreviewsPaintTheWholeImageRedFirst) {
    EffectStaticForRGB stat(nullptr);
    stat.tick_e = 10;
    stat.r = 1;
    stat.g = 2;
    stat.b = 3;
    cv::Mat image = cv::Mat::zeros(2, 3, CV_8UC3);
    stat.RenderPreview(10, image);  // outside: untouched
    EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
    stat.RenderPreview(0, image);
    EXPECT_EQ(image.at<cv::Vec3b>(1, 2), cv::Vec3b(1, 2, 3));

    EffectGradientForRGB grad(nullptr);
    grad.tick_e = 4;
    grad.t = {0, 4};
    grad.r = {0, 200};
    grad.g = {0, 0};
    grad.b = {0, 0};
    grad.phasing = 50;  // not applied to the picture
    grad.fixture_ids = {9};
    grad.RenderPreview(1, image);
    EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(50, 0, 0));

    // Pixels are positions: numbered over the whole image, or per row when the data
    // is not continuous. Every other position is half a period on.
    EffectCurveForRGB curve(nullptr);
    curve.tick_e = 8;
    curve.red.curve_type = 4;
    curve.red.y_offset = 127;
    curve.red.phasing = 50;
    cv::Mat whole = cv::Mat::zeros(3, 3, CV_8UC3);
    curve.RenderPreview(1, whole);
    EXPECT_EQ(whole.at<cv::Vec3b>(0, 0)[0], 254);
    EXPECT_EQ(whole.at<cv::Vec3b>(0, 1)[0], 0);
    EXPECT_EQ(whole.at<cv::Vec3b>(1, 0)[0], 0);  // position 3
    cv::Mat parent = cv::Mat::zeros(5, 5, CV_8UC3);
    cv::Mat part = parent(cv::Rect(1, 1, 3, 3));
    ASSERT_FALSE(part.isContinuous());
    curve.RenderPreview(1, part);
    EXPECT_EQ(part.at<cv::Vec3b>(1, 0)[0], 254);  // position 0 again
    EXPECT_EQ(part.at<cv::Vec3b>(1, 1)[0], 0);
}
