// One playback tick of a scene: every fixture's role tracks into the universe table,
// then per matrix rectangle its picture and its colours over its fixtures.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/PatternRandom.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureIndex.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;

namespace {

constexpr int kFixturesPerUniverse = 170;  // 510 of 512 channels
constexpr int kColumns = 20;
// Effects span ticks 0 to this value and the benchmark's tick wraps at it, so a run of any length
// stays inside them.
constexpr int kSceneTicks = 1500;

struct Show {
    std::unique_ptr<DmxMng> mng = std::make_unique<DmxMng>();
    Scene* scene = nullptr;
    std::vector<int> fixture_ids;
    std::vector<int> rect_ids;
};

// Registers the effect over the whole scene first and returns it, so callers fill in the type's
// own parameters afterwards, through the pointer the scene already holds.
template <class E>
E* AddEffect(Scene* scene) {
    auto* e = new E(scene);
    e->tick_s = 0;
    e->tick_e = kSceneTicks;
    int id = 0;
    scene->AddEffect(e, &id);
    return e;
}

// Fixtures on a grid of 20 columns, half under a curve effect and half under a
// colour-mixing pattern, and four matrix rectangles covering the grid's quarters.
std::unique_ptr<Show> MakeShow(int universes) {
    auto show = std::make_unique<Show>();
    DmxMng& mng = *show->mng;
    auto* area = new Area(&mng);
    area->name = "Global area";
    int area_id = 1;
    mng.AddArea(area, &area_id);
    auto* scene = new Scene(area);
    int scene_id = 0, next = -1;
    mng.AddSceneToArea(1, scene, &scene_id, &next, 0);
    show->scene = scene;

    auto* model = new FixtureModel(&mng);
    model->id = 1;
    model->metas.push_back(new FixtureModelMetaRGB);
    // The key, the model's own id and each fixture's model_id must agree; all three are 1 here.
    mng.fixture_models[1] = model;

    auto* curve = AddEffect<EffectCurveForRGB>(scene);
    curve->red.Reset(1);
    curve->green.Reset(3);
    curve->blue.Reset(6);
    curve->red.phasing = 5;
    auto* mixing = AddEffect<EffectColorMixing>(scene);
    mixing->pattern.color_mixing_type = 8;
    mixing->pattern.size = 6;
    // The three lists are read by column: entry i of rs, gs and bs together is one colour, here
    // red, green, blue.
    mixing->pattern.rs = {255, 0, 0};
    mixing->pattern.gs = {0, 255, 0};
    mixing->pattern.bs = {0, 0, 255};

    const int count = universes * kFixturesPerUniverse;
    for (int i = 0; i < count; ++i) {
        auto* f = new Fixture(&mng);
        f->model_id = 1;
        f->universe_id = 1 + i / kFixturesPerUniverse;
        // Universe and address restart together: i = 169 gets universe 1, address 508 (channels
        // 508 to 510), and i = 170 gets universe 2, address 1.
        f->addr = 1 + 3 * (i % kFixturesPerUniverse);
        f->pos_x = 30.0f * static_cast<float>(i % kColumns);
        f->pos_y = 30.0f * static_cast<float>(i / kColumns);
        int id = 0;
        mng.AddFixture(f, &id);
        mng.UpdateChannelCount(f);
        area->fixture_ids.push_back(id);
        show->fixture_ids.push_back(id);
        Role* role = nullptr;
        // Called for the role it creates in the scene; the returned pointer is not used.
        mng.GetOrAddRole(1, scene_id, id, role);
        // Because the column count is even, i and its column have the same parity, so the two
        // effects form alternating vertical stripes.
        Effect* e = i % 2 == 0 ? static_cast<Effect*>(curve) : static_cast<Effect*>(mixing);
        if (i % 2 == 0) curve->red.fixture_ids.push_back(id);
        else mixing->pattern.fixture_ids.push_back(id);
        int slot = 0;
        // Group 0 is the model's only meta, the RGB one. The fixture is thus both in the effect's
        // own id list and on the role's track.
        scene->AddEffectToRole(id, 0, e, &slot);
    }

    const float width = 30.0f * kColumns;
    // Rounds up to whole rows: 340 fixtures give 17 rows and a height of 510.
    const float height = 30.0f * static_cast<float>((count + kColumns - 1) / kColumns);
    const int types[] = {1, 2, 3, 5};
    for (int q = 0; q < 4; ++q) {
        auto* rect = new RectObj;
        rect->l = (q % 2) * width / 2;
        // The integer division must come first: q = 0 and 1 give the top half, q = 2 and 3 the
        // bottom.
        rect->t = (q / 2) * height / 2;
        rect->r = rect->l + width / 2;
        rect->b = rect->t + height / 2;
        int rect_id = 0;
        mng.AddRectToArea(1, rect, &rect_id);
        show->rect_ids.push_back(rect_id);
        auto* matrix = AddEffect<EffectForMatrix>(scene);
        matrix->rect_id = rect_id;
        matrix->pattern.matrix_type = types[q];
        matrix->pattern.size = 2;
        matrix->pattern.dir = 1;
        matrix->pattern.rs = {255, 0, 0};
        matrix->pattern.gs = {0, 255, 0};
        matrix->pattern.bs = {0, 0, 255};
        matrix->ClampParams();
        RectRole* rect_role = nullptr;
        mng.GetOrAddRectRole(1, scene_id, rect_id, rect_role);
        rect_role->track[1] = matrix->id;
        // The track entry above is written directly, so its link is counted by hand.
        ++matrix->link_count;
    }
    return show;
}

void RenderTick(benchmark::State& state) {
    // A fixed sequence (7919, 15838, ...) replaces the random source, so each run draws the same
    // numbers.
    PatternRandom::Set([n = 0]() mutable { return n += 7919; });
    auto show = MakeShow(static_cast<int>(state.range(0)));
    DmxMng& mng = *show->mng;
    // Sized one over 256 and 512 so that universe and channel numbers, which start at 1, index
    // directly.
    std::vector<std::vector<ChannelStep>> universes(257, std::vector<ChannelStep>(513));
    std::map<int, cv::Mat*> images;
    std::vector<cv::Mat> copies;
    int tick = 0;
    for (auto _ : state) {
        images.clear();
        // Frees the previous tick's clones inside the timed loop, so their release counts as part
        // of a tick, like the cloning.
        copies.clear();
        // As the player does: the model stays as it is while the tick renders.
        const FixtureIndex::Frozen frozen;
        for (int id : show->fixture_ids) mng.RenderFixture(1, show->scene->id, id, tick, universes);
        for (int id : show->rect_ids) {
            mng.RenderRectImage(1, show->scene->id, id, tick, images);
            mng.RenderRect(1, show->scene->id, id, tick, universes);
        }
        // The tick keeps its own copies of the pictures it hands out.
        for (auto& [id, image] : images) copies.push_back(image->clone());
        benchmark::DoNotOptimize(universes[1][1]);
        // Goes from 1499 back to 0, since the effects end at 1500.
        tick = (tick + 1) % kSceneTicks;
    }
    // One item is one whole tick, not one fixture.
    state.SetItemsProcessed(state.iterations());
    state.counters["fixtures"] = static_cast<double>(show->fixture_ids.size());
    // The source is set globally, so the lambda is removed before other benchmarks run.
    PatternRandom::Set({});
}

}  // namespace

// 2 and 32 universes make 340 and 5,440 fixtures.
BENCHMARK(RenderTick)->Arg(2)->Arg(32)->Unit(benchmark::kMicrosecond);
