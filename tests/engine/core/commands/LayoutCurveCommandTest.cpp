/*
 * Runs the fixture layout and curve commands and checks both the replies and the state left in the
 * engine. The layout tests put fixtures straight into the manager, send LayoutFixtures and read
 * the new places from three parallel arrays in the reply. The curve tests sample a curve over a
 * range and compare the points with CurveValue, then check the default parameters by curve type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineHarness.h"
#include "JsonRead.h"
#include "RenderProject.h"
#include "core/effects/CurveValue.h"

using namespace zuvaro::dmx;

namespace {

// The same index in all three lists means the same fixture.
struct Placed {
    std::vector<int> ids, xs, ys;
};

Placed ReadPlaced(const CommandResult& r) {
    Placed p;
    zu::json::Document d = r.Doc();
    zu::json::AppendIntArray(d, "ids", p.ids);
    zu::json::AppendIntArray(d, "pos_x_array", p.xs);
    zu::json::AppendIntArray(d, "pos_y_array", p.ys);
    return p;
}

// Fixtures with the given ids at the given positions.
void AddFixtures(DmxMng& mng, const std::vector<int>& ids, const std::vector<std::pair<float, float>>& at) {
    // Both lists must have the same length, as positions are read by the index of the id. A failed
    // ASSERT leaves this helper but not the test that called it.
    for (size_t i = 0; i < ids.size(); ++i) {
        auto* f = new Fixture(&mng);
        int id = ids[i];
        ASSERT_EQ(mng.AddFixture(f, &id), 0);
        f->pos_x = at[i].first;
        f->pos_y = at[i].second;
    }
}

}  // namespace

TEST(LayoutCommands, ShapesPlaceTheFixturesInIdOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> before;  // for ids 1, 2, ...
        std::string request;
        std::vector<int> xs, ys;
    };
    // A row starts at the smallest id and steps by 30: from 100 to 190, although the request names
    // 3 first. A start at (-1, -1) counts as unplaced and becomes (0, 0). The rings follow the
    // border of a grid with steps of 40; five fixtures go from (80, 0) to (40, 40) and leave (80,
    // 40) empty. A grid fills each row up to col_n, so with three columns the fourth fixture opens
    // the second row. Method 6 moves nothing and still succeeds.
    const Case cases[] = {
        {"row from the smallest id", {{100, 50}, {0, 0}, {7, 7}, {9, 9}}, R"({"method":1,"fixture_ids":[3,1,2,4]})",
         {100, 130, 160, 190}, {50, 50, 50, 50}},
        {"row from a fresh fixture", {{-1, -1}, {300, 300}, {7, 7}, {9, 9}}, R"({"method":1,"fixture_ids":[1,2,3,4]})",
         {0, 30, 60, 90}, {0, 0, 0, 0}},
        {"circle", {{0, 0}, {-10, 0}, {0, -20}, {-5, -5}}, R"({"method":2,"fixture_ids":[1,2,3,4]})",
         {89, 44, 0, 44}, {44, 89, 44, 0}},
        {"ring of eight", std::vector<std::pair<float, float>>(8, {0, 0}),
         R"({"method":3,"fixture_ids":[1,2,3,4,5,6,7,8]})", {0, 40, 80, 80, 80, 40, 0, 0},
         {0, 0, 0, 40, 80, 80, 80, 40}},
        {"ring of five", std::vector<std::pair<float, float>>(5, {0, 0}), R"({"method":3,"fixture_ids":[1,2,3,4,5]})",
         {0, 40, 80, 40, 0}, {0, 0, 0, 40, 40}},
        {"grid", {{100, 200}, {400, 300}, {150, 900}, {120, 250}},
         R"({"method":4,"row_n":2,"col_n":2,"fixture_ids":[1,2,3,4]})", {100, 130, 100, 130}, {200, 200, 230, 230}},
        {"grid larger than the selection", {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
         R"({"method":4,"row_n":3,"col_n":3,"fixture_ids":[1,2,3,4]})", {0, 30, 60, 0}, {0, 0, 0, 30}},
        {"unknown method", {{5.9f, 6}, {7, 8}, {9, 10}, {11, 12}}, R"({"method":6,"fixture_ids":[1,2,3,4]})",
         {5, 7, 9, 11}, {6, 8, 10, 12}},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so ids can start at 1 again.
        TestEngine engine;
        std::vector<int> ids;
        for (size_t i = 0; i < c.before.size(); ++i) ids.push_back(static_cast<int>(i) + 1);
        AddFixtures(*engine.handle(), ids, c.before);
        const CommandResult r = engine.Run("LayoutFixtures", c.request);
        ASSERT_EQ(r.code, 0) << c.name;
        ASSERT_EQ(r.replies.size(), 1u) << c.name;
        const Placed placed = ReadPlaced(r);
        EXPECT_EQ(placed.ids, ids) << c.name;
        EXPECT_EQ(placed.xs, c.xs) << c.name;
        EXPECT_EQ(placed.ys, c.ys) << c.name;
        // The positions are the fixtures' own.
        Fixture* last = nullptr;
        engine->FindFixture(ids.back(), last);
        // Cut to a whole number as in the reply, since the fixture itself may hold a fraction.
        EXPECT_EQ(static_cast<int>(last->pos_x), c.xs.back()) << c.name;
    }
}

TEST(LayoutCommands, RefusedRequestsMoveNothing) {
    TestEngine engine;
    AddFixtures(*engine.handle(), {1, 2, 3, 4, 5}, {{10, 10}, {20, 20}, {30, 30}, {40, 40}, {50, 50}});
    // Three fixtures are too few where four are accepted, and a grid needs col_n as well as row_n.
    // One unknown id refuses the whole request, not just that fixture.
    const char* refused[] = {
        R"({"method":1,"fixture_ids":[1,2,3]})",
        R"({"fixture_ids":[1,2,3,4]})",
        R"({"method":1})",
        R"({"method":1,"fixture_ids":"1,2,3,4"})",
        R"({"method":4,"row_n":2,"fixture_ids":[1,2,3,4]})",
        R"({"method":1,"fixture_ids":[1,2,3,4,9]})",  // 9 is not a fixture
    };
    for (const char* request : refused) {
        const CommandResult r = engine.Run("LayoutFixtures", request);
        EXPECT_EQ(r.code, 1) << request;
        EXPECT_TRUE(r.replies.empty()) << request;
    }
    Fixture* f = nullptr;
    engine->FindFixture(4, f);
    EXPECT_EQ(f->pos_x, 40.0f);

    // Without a callback the fixtures still move.
    EventData quiet(R"({"method":1,"fixture_ids":[1,2,3,4]})");
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "LayoutFixtures", &quiet), 0);
    // The pointer still refers to fixture 4, fourth in a row that starts at fixture 1's x: 10 + 3
    // * 30 = 100.
    EXPECT_EQ(f->pos_x, 100.0f);
}

TEST(CurveCommands, SamplesAndDefaults) {
    TestEngine engine;
    CommandResult r = engine.Run("CurveCalcArray", R"({"curve_type":1,"s":0,"e":3,"step":1})");
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.replies.size(), 1u);
    // Checks the start of the raw text, which pins y_array as the first key and 127 written with a
    // decimal.
    EXPECT_EQ(r.replies[0].rfind("{\"y_array\":[127.0,", 0), 0u) << r.replies[0];
    zu::json::Document d = r.Doc();
    std::vector<double> xs, ys;
    zu::json::AppendDoubleArray(d, "x_array", xs);
    zu::json::AppendDoubleArray(d, "y_array", ys);
    // The end is left out: 0 to 3 by 1 gives 0, 1 and 2.
    EXPECT_EQ(xs, (std::vector<double>{0.0, 1.0, 2.0}));
    ASSERT_EQ(ys.size(), 3u);
    EffectCurveParams p;
    p.Reset(1);
    // A curve is evaluated at the fraction of the range, not at x itself: x 1 in 0 to 3 becomes
    // 1/3.
    EXPECT_DOUBLE_EQ(ys[1], CurveValue(p, 0, false, 1.0f / 3));
    EXPECT_DOUBLE_EQ(ys[2], CurveValue(p, 0, false, static_cast<float>(2.0 / 3)));
    // Guards against a flat curve, for which the two checks above would prove little.
    EXPECT_NE(ys[1], ys[2]);

    // Given parameters replace the defaults; x accumulates in single precision.
    r = engine.Run("CurveCalcArray", R"({"curve_type":0,"y_offset":42,"s":0,"e":0.35,"step":0.1})");
    d = r.Doc();
    // The helpers append, so the earlier samples have to go first.
    xs.clear();
    ys.clear();
    zu::json::AppendDoubleArray(d, "x_array", xs);
    zu::json::AppendDoubleArray(d, "y_array", ys);
    // Compared exactly, so the last value repeats the rounding: the step is added in double
    // precision and the sum is then cut to float.
    EXPECT_EQ(xs, (std::vector<double>{0.0, 0.1f, 0.2f, static_cast<float>(0.2f + 0.1)}));
    EXPECT_EQ(ys, (std::vector<double>{42, 42, 42, 42}));

    // An empty range is a valid request with no samples, and step may be left out.
    r = engine.Run("CurveCalcArray", R"({"curve_type":3,"s":5,"e":5})");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies[0], R"({"y_array":[],"x_array":[]})");
    // Samples without end, or too many for a preview, are refused.
    for (const char* request : {R"({"curve_type":1,"e":1e9})", R"({"curve_type":1,"step":0})",
                                R"({"curve_type":1,"s":1e8,"e":1e9,"step":1})", R"({"e":5})"}) {
        // A step of 0 never advances. Neither does 1 at 1e8, where neighbouring floats lie 8
        // apart, so the sum rounds back to the same x.
        r = engine.Run("CurveCalcArray", request);
        EXPECT_EQ(r.code, 1) << request;
        EXPECT_TRUE(r.replies.empty()) << request;
    }

    struct Row {
        const char* request;
        const char* reply;
    };
    // Type 6 starts from a y_offset of 0, the other two from 127.
    const Row defaults[] = {
        {R"({"curve_type":6})", R"({"x_offset":0.0,"y_offset":0.0,"x_scale":30.0,"amplitude":255.0,"phasing":0.0})"},
        {R"({"curve_type":2})", R"({"x_offset":0.0,"y_offset":127.0,"x_scale":30.0,"amplitude":255.0,"phasing":0.0})"},
        {R"({"curve_type":9})", R"({"x_offset":0.0,"y_offset":127.0,"x_scale":30.0,"amplitude":255.0,"phasing":0.0})"},
    };
    for (const Row& row : defaults) {
        r = engine.Run("CurveGetDefaultPara", row.request);
        EXPECT_EQ(r.code, 0);
        ASSERT_EQ(r.replies.size(), 1u);
        EXPECT_EQ(r.replies[0], row.reply);
    }
    EXPECT_EQ(engine.Run("CurveGetDefaultPara", R"({"curve_type":"1"})").code, 1);
}
