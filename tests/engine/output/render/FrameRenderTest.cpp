#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <opencv2/core.hpp>

#include "EngineHarness.h"
#include "RenderProject.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/model/FixtureIndex.h"

using namespace zuvaro::dmx;

namespace {

EffectStaticForRGB* Colour(RenderProject& p, int r, int g, int b, int from = 0, int to = 100) {
    auto* e = p.AddEffect<EffectStaticForRGB>(from, to);
    e->r = static_cast<uint8_t>(r);
    e->g = static_cast<uint8_t>(g);
    e->b = static_cast<uint8_t>(b);
    return e;
}

EffectStaticForSingle* Level(RenderProject& p, int v, int from = 0, int to = 100) {
    auto* e = p.AddEffect<EffectStaticForSingle>(from, to);
    e->v = static_cast<uint8_t>(v);
    return e;
}

// Values of a universe row from an address on; -1 for a cell that nothing drove.
std::vector<int> Cells(const UniverseTable& table, int universe, int from, int count) {
    std::vector<int> out;
    for (int a = from; a < from + count; ++a) {
        const ChannelStep& s = table[universe][a];
        out.push_back(s.flags == 0 ? -1 : s.value);
    }
    return out;
}

// How the render calls are made: as single calls, or as the player makes them, each
// inside a scope that keeps the model as it is; with ids packed close or spread wide.
enum class Calls { kSingle, kFrozen, kFrozenWideIds };

class FrameRenderCalls : public ::testing::TestWithParam<Calls> {
protected:
    // Runs one frame's render calls the way the case asks.
    template <class Frame>
    void Render(Frame frame) {
        std::optional<FixtureIndex::Frozen> scope;
        if (GetParam() != Calls::kSingle) scope.emplace();
        frame();
    }

    // With wide ids, a fixture and its role far below the ids the project hands out next.
    void Prepare(DmxMng& mng, RenderProject& p) {
        if (GetParam() != Calls::kFrozenWideIds) return;
        const int model = p.AddModel({1});
        for (int id : {1, 100000}) {
            auto* f = new Fixture(&mng);
            f->model_id = model;
            ASSERT_EQ(mng.AddFixture(f, &id), 0);
        }
        Role* role = nullptr;
        ASSERT_EQ(mng.GetOrAddRole(1, p.scene->id, 1, role), 0);
    }
};

std::string CallsName(const ::testing::TestParamInfo<Calls>& info) {
    static const char* const kNames[] = {"Single", "Frozen", "FrozenWideIds"};
    return kNames[static_cast<int>(info.param)];
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Calls, FrameRenderCalls,
                         ::testing::Values(Calls::kSingle, Calls::kFrozen, Calls::kFrozenWideIds), CallsName);

TEST_P(FrameRenderCalls, FixtureTracksFillItsChannelsGroupByGroup) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject p(mng);
    Prepare(mng, p);
    const int model = p.AddModel({3, 1, 3, 1});
    Fixture* f = p.AddFixture(model, 2, 10);

    // Group 0: a gradient that covers the tick but has no segment for it; group 1:
    // two overlapping levels, the first slot wins; group 2: nothing; group 3: a level.
    auto* gap = p.AddEffect<EffectGradientForRGB>(0, 100);
    gap->t = {50, 60};
    gap->r = gap->g = gap->b = {9, 9};
    p.Link(f, 0, gap);
    p.Link(f, 1, Level(p, 77));
    p.Link(f, 1, Level(p, 99));
    p.Link(f, 3, Level(p, 55, 5, 100));

    UniverseTable table = MakeUniverseTable();
    Render([&] { ASSERT_EQ(mng.RenderFixture(1, p.scene->id, f->id, 10, table), 0); });
    EXPECT_EQ(Cells(table, 2, 9, 10), (std::vector<int>{-1, 0, 0, 0, 77, 0, 0, 0, 55, -1}));
    EXPECT_EQ(table[2][10].flags, 1);  // driven at level 0
    EXPECT_EQ(table[2][14].flags, 1);

    Render([&] { ASSERT_EQ(mng.RenderFixture(1, p.scene->id, f->id, 3, table), 0); });
    EXPECT_EQ(Cells(table, 2, 17, 1), (std::vector<int>{0}));  // before the level starts

    // A fixture without a role gets one on its first frame and drives its channels at 0.
    Fixture* bare = p.AddFixture(model, 3, 20);
    Render([&] {
        for (int tick : {0, 1}) ASSERT_EQ(mng.RenderFixture(1, p.scene->id, bare->id, tick, table), 0);
    });
    EXPECT_EQ(Cells(table, 3, 19, 10), (std::vector<int>{-1, 0, 0, 0, 0, 0, 0, 0, 0, -1}));
    EXPECT_NE(p.scene->FindRole(bare->id), nullptr);

    // A fixture near the end of the universe loses what falls past 512.
    Fixture* edge = p.AddFixture(p.AddModel({3}), 1, 511);
    p.Link(edge, 0, Colour(p, 1, 2, 3));
    Render([&] { ASSERT_EQ(mng.RenderFixture(1, p.scene->id, edge->id, 0, table), 0); });
    EXPECT_EQ(Cells(table, 1, 510, 3), (std::vector<int>{-1, 1, 2}));

    // Universes outside 1..256 take nothing.
    for (int universe : {0, 257, 300}) {
        Fixture* off = p.AddFixture(edge->model_id, universe, 1);
        p.Link(off, 0, Colour(p, 4, 5, 6));
        UniverseTable clean = MakeUniverseTable();
        Render([&] { ASSERT_EQ(mng.RenderFixture(1, p.scene->id, off->id, 0, clean), 0) << universe; });
        for (const auto& row : clean)
            for (const ChannelStep& s : row) ASSERT_EQ(s.flags, 0) << universe;
    }

    // A fixture whose model is gone: 1; an unknown scene passes its failure on.
    Fixture* orphan = p.AddFixture(edge->model_id, 1, 100);
    Role* role = nullptr;
    ASSERT_EQ(mng.GetOrAddRole(1, p.scene->id, orphan->id, role), 0);
    role->model_id = 42;
    Render([&] {
        EXPECT_EQ(mng.RenderFixture(1, p.scene->id, orphan->id, 0, table), 1);
        EXPECT_EQ(mng.RenderFixture(1, 99, f->id, 0, table), 1);
    });
}

TEST_P(FrameRenderCalls, RectangleEffectsOverrideTheRgbGroupsOfTheirFixtures) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject p(mng);
    Prepare(mng, p);
    const int model = p.AddModel({1, 3});
    Fixture* inside = p.AddFixture(model, 1, 1, 30, 30);
    Fixture* both = p.AddFixture(model, 1, 5, 60, 30);
    Fixture* touching = p.AddFixture(model, 1, 9, 90, 30);  // only touches the first rectangle
    for (Fixture* f : {inside, both, touching}) {
        p.Link(f, 0, Level(p, 11, 0, 200));
        p.Link(f, 1, Colour(p, 1, 1, 1, 0, 200));
    }
    const int first = p.AddRect(90, 30, 30, 60);  // given right to left: ordered on use
    const int second = p.AddRect(60, 30, 120, 60);
    p.LinkRect(first, Colour(p, 200, 0, 0, 50, 100));  // not yet at tick 10
    p.LinkRect(first, Colour(p, 100, 0, 0));
    p.LinkRect(second, Colour(p, 0, 0, 100));

    UniverseTable table = MakeUniverseTable();
    auto frame = [&](int tick) {
        table = MakeUniverseTable();
        Render([&] {
            for (Fixture* f : {inside, both, touching})
                ASSERT_EQ(mng.RenderFixture(1, p.scene->id, f->id, tick, table), 0);
            for (int rect : {first, second}) ASSERT_EQ(mng.RenderRect(1, p.scene->id, rect, tick, table), 0);
        });
    };
    frame(10);
    EXPECT_EQ(Cells(table, 1, 1, 12), (std::vector<int>{11, 100, 0, 0, 11, 0, 0, 100, 11, 0, 0, 100}));
    frame(60);  // the first rectangle's first slot now covers the tick
    EXPECT_EQ(Cells(table, 1, 1, 4), (std::vector<int>{11, 200, 0, 0}));
    EXPECT_EQ(Cells(table, 1, 5, 4), (std::vector<int>{11, 0, 0, 100}));  // the later rectangle wins
    frame(100);  // no rectangle effect: the fixtures' own colour stays
    EXPECT_EQ(Cells(table, 1, 1, 8), (std::vector<int>{11, 1, 1, 1, 11, 1, 1, 1}));

    // Missing pieces render nothing and are not failures.
    Render([&] {
        EXPECT_EQ(mng.RenderRect(1, p.scene->id, 77, 10, table), 0);
        EXPECT_EQ(mng.RenderRect(1, 99, first, 10, table), 0);
        EXPECT_EQ(mng.RenderRect(5, p.scene->id, first, 10, table), 0);
    });
}

TEST(FrameRender, RectangleImagesHoldTheLastCoveringEffect) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject p(mng);
    const int rect = p.AddRect(0, 0, 90, 60);
    auto* mixing = p.AddEffect<EffectColorMixing>(0, 100);
    mixing->pattern.color_mixing_type = 10;
    mixing->pattern.size = 2;
    mixing->pattern.fixture_ids = {1, 2, 3, 4, 5, 6};
    mixing->pattern.rs = {0, 255};
    mixing->pattern.gs = {0, 0};
    mixing->pattern.bs = {0, 0};
    p.LinkRect(rect, Colour(p, 1, 2, 3));
    p.LinkRect(rect, mixing);
    p.LinkRect(rect, Level(p, 9));  // no picture of its own

    std::map<int, cv::Mat*> images;
    ASSERT_EQ(mng.RenderRectImage(1, p.scene->id, rect, 50, images), 0);
    ASSERT_EQ(images.size(), 1u);
    cv::Mat* image = images[rect];
    ASSERT_EQ(image, &mixing->Image());
    EXPECT_EQ(image->cols, 3);
    EXPECT_EQ(image->rows, 2);
    // Half way the window [2/6, 4/6) lights position 3 alone; pixels are numbered
    // row by row.
    EXPECT_EQ(image->at<cv::Vec3b>(0, 2), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(image->at<cv::Vec3b>(1, 0), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(image->at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(image->at<cv::Vec3b>(1, 2), cv::Vec3b(0, 0, 0));

    // A rectangle thinner than a cell gives an empty picture.
    const int thin = p.AddRect(0, 0, 90, 29);
    p.LinkRect(thin, Colour(p, 1, 2, 3));
    images.clear();
    ASSERT_EQ(mng.RenderRectImage(1, p.scene->id, thin, 0, images), 0);
    ASSERT_EQ(images.count(thin), 1u);
    EXPECT_TRUE(images[thin]->empty());

    // A matrix paints its own picture; one that has none (no rectangle) adds nothing.
    const int grid = p.AddRect(30, 30, 120, 90);
    auto* matrix = p.AddEffect<EffectForMatrix>(0, 100);
    matrix->rect_id = grid;
    matrix->pattern.matrix_type = 2;
    matrix->pattern.rs = {7};
    matrix->pattern.gs = {8};
    matrix->pattern.bs = {9};
    matrix->ClampParams();
    auto* unplaced = p.AddEffect<EffectForMatrix>(0, 100);
    p.LinkRect(grid, matrix);
    p.LinkRect(grid, unplaced);
    images.clear();
    ASSERT_EQ(mng.RenderRectImage(1, p.scene->id, grid, 5, images), 0);
    ASSERT_EQ(images.count(grid), 1u);
    EXPECT_EQ(images[grid], &matrix->pattern.image->image);
    EXPECT_EQ(images[grid]->at<cv::Vec3b>(1, 2), cv::Vec3b(7, 8, 9));

    // Nothing covers the tick: no picture.
    images.clear();
    ASSERT_EQ(mng.RenderRectImage(1, p.scene->id, rect, 100, images), 0);
    EXPECT_TRUE(images.empty());
    EXPECT_EQ(mng.RenderRectImage(1, p.scene->id, 77, 0, images), 0);
    EXPECT_TRUE(images.empty());
}
