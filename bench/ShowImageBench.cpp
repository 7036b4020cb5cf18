// Compiling a show image: a scene on 2 universes full of RGB fixtures whose effects
// change every effect_s seconds (fading colours, gradients, phased curves), each universe
// rendered tick by tick and encoded. Reports scene ticks compiled per second (one tick of
// one universe each) and the peak memory the build adds over what the process held, next
// to the image's own size: the working memory stays flat as the scene grows.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "output/links/ByteBuffer.h"
#include "output/showimage/SectionEncoder.h"

using namespace zuvaro::dmx;

namespace {

constexpr int kUniverses = 2;
constexpr int kFixturesPerUniverse = 170;  // 510 of 512 channels

struct Show {
    std::unique_ptr<DmxMng> mng = std::make_unique<DmxMng>();
};

// Effects one after the other over the whole scene, each linked to every fixture.
std::vector<Effect*> MakeEffects(Scene* scene, int ticks, int segment_ticks, const std::vector<int>& fixture_ids) {
    std::vector<Effect*> effects;
    int id = 0;
    for (int start = 0, n = 0; start < ticks; start += segment_ticks, ++n) {
        const int end = std::min(start + segment_ticks, ticks);
        Effect* e = nullptr;
        switch (n % 3) {
            case 0: {
                auto* s = new EffectStaticForRGB(scene);
                s->prev_r = static_cast<uint8_t>(40 * n);
                s->r = static_cast<uint8_t>(255 - 30 * n);
                s->g = static_cast<uint8_t>(70 * n);
                s->b = 128;
                s->fade_type = 1;
                s->fade_percent = 40000;
                e = s;
                break;
            }
            case 1: {
                auto* g = new EffectGradientForRGB(scene);
                const int d = end - start;
                g->t = {0, d / 3, 2 * d / 3, d};
                g->r = {255, 0, 0, 255};
                g->g = {0, 255, 0, 0};
                g->b = {0, 0, 255, 0};
                g->phasing = 3.0;
                e = g;
                break;
            }
            default: {
                auto* c = new EffectCurveForRGB(scene);
                c->red.Reset(1);
                c->green.Reset(3);
                c->blue.Reset(7);
                for (EffectCurveParams* p : {&c->red, &c->green, &c->blue}) {
                    p->fixture_ids = fixture_ids;
                    p->phasing = 2.0;
                }
                e = c;
                break;
            }
        }
        e->tick_s = start;
        e->tick_e = end;
        e->fixture_ids = fixture_ids;
        scene->AddEffect(e, &(id = 0));
        effects.push_back(e);
    }
    return effects;
}

std::unique_ptr<Show> MakeShow(int minutes, int effect_seconds) {
    auto show = std::make_unique<Show>();
    DmxMng& mng = *show->mng;
    auto* area = new Area(&mng);
    int area_id = 1;
    mng.AddArea(area, &area_id);
    auto* scene = new Scene(area);
    int scene_id = 0, next = -1;
    mng.AddSceneToArea(1, scene, &scene_id, &next, 0);

    auto* model = new FixtureModel(&mng);
    model->id = 1;
    model->metas.push_back(new FixtureModelMetaRGB);
    mng.fixture_models[1] = model;

    std::vector<int> ids;
    for (int i = 0; i < kUniverses * kFixturesPerUniverse; ++i) {
        auto* f = new Fixture(&mng);
        f->model_id = 1;
        f->universe_id = 1 + i / kFixturesPerUniverse;
        f->addr = 1 + 3 * (i % kFixturesPerUniverse);
        int id = 0;
        mng.AddFixture(f, &id);
        mng.UpdateChannelCount(f);
        area->fixture_ids.push_back(id);
        ids.push_back(id);
    }
    // The scene is as long as its effects, as a user sets it: every tick renders effects.
    const int ticks = minutes * 60 * 25;
    scene->timeline_length = ticks;
    const std::vector<Effect*> effects = MakeEffects(scene, ticks, effect_seconds * 25, ids);
    for (int id : ids) {
        Role* role = nullptr;
        mng.GetOrAddRole(1, scene_id, id, role);
        for (Effect* e : effects) {
            int slot = 0;
            scene->AddEffectToRole(id, 0, e, &slot);
        }
    }
    return show;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

// Starts a new peak of resident memory from the current level.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void CompileScene(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    auto show = MakeShow(minutes, static_cast<int>(state.range(1)));
    DmxMng& mng = *show->mng;
    Scene* scene = nullptr;
    mng.FindScene(1, 1, scene);
    const int ticks = scene->timeline_duration;

    long peak_kb = 0;
    size_t image_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const long base_kb = StatusKb("VmRSS");
        state.ResumeTiming();
        image_bytes = 0;
        for (int universe = 1; universe <= kUniverses; ++universe) {
            // Room for the whole image from the start: pages the image does not reach stay
            // untouched, so the peak shows the image plus the build's working memory.
            ByteBuffer out(64 << 20);
            if (mng.BuildDeviceImage(1, universe, out, {}) != 0) state.SkipWithError("build failed");
            image_bytes = std::max(image_bytes, static_cast<size_t>(out.Length()));
        }
        state.PauseTiming();
        peak_kb = std::max(peak_kb, StatusKb("VmHWM") - base_kb);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ticks * kUniverses);
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(ticks) * kUniverses, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_added_MiB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["image_MiB"] = static_cast<double>(image_bytes) / (1024.0 * 1024.0);
}

// The encoder alone: a full universe whose levels move every tick, some ticks by more
// than the merge tolerance.
void EncodeTicks(benchmark::State& state) {
    std::vector<ChannelStep> row(513);
    int tick = 0;
    for (auto _ : state) {
        ByteBuffer out(1 << 20);
        SectionEncoder encoder(out);
        for (int t = 0; t < 1500; ++t, ++tick) {
            for (int ch = 1; ch <= 512; ++ch) row[ch] = ChannelStep::Level((ch * 7 + (tick / 3) * (ch % 5)) & 0xFF);
            encoder.AddTick(row.data());
        }
        encoder.Finish();
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["ticks_per_s"] = benchmark::Counter(1500.0, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(EncodeTicks)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileScene)
    ->ArgNames({"minutes", "effect_s"})
    ->Args({2, 20})
    ->Args({5, 20})
    ->Args({10, 20})
    ->Args({10, 60})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
