// Compiling show images the way a download does: DmxMng::BuildDeviceImage into a buffer of
// the download's starting size (64 KB), so the image grows as it does there, one universe
// after the other over every scene of the area.
//
// The shows are generated in code, the same every run: a large rig (3,000 fixtures of four
// models over 32 universes) whose scenes of 3 minutes hold about 1,400 effects each, every
// fixture group running its own sequence of static colours with fades, gradients, curves,
// colour mixing and single-channel effects with gaps between them (50 scenes give about
// 70,000 effects), and the small show of two full universes that share one sequence.
//
// Counters: universe ticks compiled per second (one tick of one universe each, ut_per_s),
// beside the same count for the effects' own arithmetic: a loop that asks the covering
// effects, known beforehand, for the steps of every tick and puts them in a row, without
// any image (arith_ut_per_s); the largest image and the peak memory the build adds over
// what the process held.
//
// DownloadLargeImage: the large show's first universe (50 scenes) compiled, then downloaded
// and read back over TCP to a simulated controller that takes files of any size, as
// "DmxQControllerCompileAndDownload" sends it: the image's size (image_MB), the result
// (result, 0 when the controller gave back every byte) and the wall seconds of the
// download with its read-back (seconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "ProcStatus.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureIndex.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "SimController.h"
#include "SimDevice.h"
#include "output/controller/DownloadProof.h"
#include "output/controller/VantoDevice.h"
#include "output/links/ByteBuffer.h"
#include "output/showimage/SectionEncoder.h"

using namespace zuvaro::dmx;

namespace {

constexpr int kDownloadBufferBytes = 65535;  // what the download starts its image with
constexpr int kTicksPerSecond = 25;

// A repeatable generator.
struct Lcg {
    uint64_t state;
    int Next(int n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<uint64_t>(n));
    }
};

struct Show {
    std::unique_ptr<DmxMng> mng = std::make_unique<DmxMng>();
    int universes = 0;
    int scenes = 0;
    int ticks_per_scene = 0;
    size_t effects = 0;
};

Scene* AddScene(DmxMng& mng, Area* area) {
    auto* scene = new Scene(area);
    int scene_id = 0, next = -1;
    mng.AddSceneToArea(1, scene, &scene_id, &next, 0);
    return scene;
}

int AddModel(DmxMng& mng, const std::vector<int>& kinds) {
    auto* model = new FixtureModel(&mng);
    model->id = static_cast<int>(mng.fixture_models.size()) + 1;
    for (int kind : kinds) {
        if (kind == 3) model->metas.push_back(new FixtureModelMetaRGB);
        else model->metas.push_back(new FixtureModelMetaDimmer);
    }
    mng.fixture_models[model->id] = model;
    return model->id;
}

Fixture* AddFixture(DmxMng& mng, Area* area, int model_id, int universe, int addr, int n) {
    auto* f = new Fixture(&mng);
    f->model_id = model_id;
    f->universe_id = universe;
    f->addr = addr;
    f->pos_x = static_cast<float>(30 * (n % 60));
    f->pos_y = static_cast<float>(30 * (n / 60));
    int id = 0;
    mng.AddFixture(f, &id);
    mng.UpdateChannelCount(f);
    area->fixture_ids.push_back(id);
    return f;
}

void Link(DmxMng& mng, Scene* scene, const Fixture* f, int group, Effect* e) {
    Role* role = nullptr;
    mng.GetOrAddRole(1, scene->id, f->id, role);
    int slot = 0;
    scene->AddEffectToRole(f->id, group, e, &slot);
}

Effect* Place(Scene* scene, Effect* e, int start, int end, const std::vector<int>& ids) {
    e->tick_s = start;
    e->tick_e = end;
    e->fixture_ids = ids;
    int id = 0;
    scene->AddEffect(e, &id);
    return e;
}

// An RGB effect of kind k over [start, end) for the fixtures ids.
Effect* RgbEffect(Scene* scene, int k, int start, int end, const std::vector<int>& ids, Lcg& rng) {
    switch (k % 4) {
        case 0: {
            auto* s = new EffectStaticForRGB(scene);
            s->prev_r = static_cast<uint8_t>(rng.Next(256));
            s->prev_g = static_cast<uint8_t>(rng.Next(256));
            s->prev_b = static_cast<uint8_t>(rng.Next(256));
            s->r = static_cast<uint8_t>(rng.Next(256));
            s->g = static_cast<uint8_t>(rng.Next(256));
            s->b = static_cast<uint8_t>(rng.Next(256));
            s->fade_type = rng.Next(3);
            s->fade_percent = 10000 + 10000 * rng.Next(8);
            return Place(scene, s, start, end, ids);
        }
        case 1: {
            auto* g = new EffectGradientForRGB(scene);
            const int d = end - start;
            g->t = {0, d / 3, 2 * d / 3, d};
            g->r = {rng.Next(256), 0, rng.Next(256), 255};
            g->g = {0, rng.Next(256), 0, rng.Next(256)};
            g->b = {rng.Next(256), 0, 255, 0};
            g->phasing = rng.Next(4);
            return Place(scene, g, start, end, ids);
        }
        case 2: {
            auto* c = new EffectCurveForRGB(scene);
            c->red.Reset(1 + rng.Next(7));
            c->green.Reset(1 + rng.Next(7));
            c->blue.Reset(1 + rng.Next(7));
            for (EffectCurveParams* p : {&c->red, &c->green, &c->blue}) {
                p->fixture_ids = ids;
                p->phasing = rng.Next(5);
            }
            return Place(scene, c, start, end, ids);
        }
        default: {
            auto* m = new EffectColorMixing(scene);
            m->pattern.Reset(1 + rng.Next(11));
            m->pattern.fixture_ids = ids;
            m->pattern.rs = {255, 0, 0, 255};
            m->pattern.gs = {0, 255, 0, 255};
            m->pattern.bs = {0, 0, 255, 0};
            m->pattern.size = 1 + rng.Next(4);
            m->pattern.dir = rng.Next(2);
            m->pattern.speed_preview = 1 + rng.Next(10);
            return Place(scene, m, start, end, ids);
        }
    }
}

Effect* SingleEffect(Scene* scene, int k, int start, int end, const std::vector<int>& ids, Lcg& rng) {
    switch (k % 3) {
        case 0: {
            auto* s = new EffectStaticForSingle(scene);
            s->prev_v = static_cast<uint8_t>(rng.Next(256));
            s->v = static_cast<uint8_t>(rng.Next(256));
            s->fade_type = rng.Next(3);
            return Place(scene, s, start, end, ids);
        }
        case 1: {
            auto* g = new EffectGradientForSingle(scene);
            const int d = end - start;
            g->t = {0, d / 2, d};
            g->v = {rng.Next(256), rng.Next(256), rng.Next(256)};
            return Place(scene, g, start, end, ids);
        }
        default: {
            auto* c = new EffectCurveForSingle(scene);
            c->params.Reset(1 + rng.Next(7));
            c->params.fixture_ids = ids;
            c->params.phasing = rng.Next(5);
            return Place(scene, c, start, end, ids);
        }
    }
}

// The large rig: fixtures of 3 (RGB par), 4 (dimmer + RGB), 1 (dimmer) and 7 (two RGB
// cells and a dimmer) channels in turn, packed into each universe, in groups of 30 that
// share their effects.
std::unique_ptr<Show> MakeLargeShow(int fixtures, int universes, int scenes, int minutes) {
    auto show = std::make_unique<Show>();
    DmxMng& mng = *show->mng;
    auto* area = new Area(&mng);
    int area_id = 1;
    mng.AddArea(area, &area_id);
    const int models[4] = {AddModel(mng, {3}), AddModel(mng, {1, 3}), AddModel(mng, {1}), AddModel(mng, {3, 3, 1})};
    const int widths[4] = {3, 4, 1, 7};

    std::vector<Fixture*> rig;
    const int per_universe = (fixtures + universes - 1) / universes;
    for (int n = 0; n < fixtures; ++n) {
        const int universe = 1 + n / per_universe;
        const int at = n % per_universe;
        // The address after the previous fixture of the universe.
        int addr = 1;
        if (at > 0) addr = rig.back()->addr + widths[(n - 1) % 4];
        rig.push_back(AddFixture(mng, area, models[n % 4], universe, addr, n));
    }
    constexpr int kGroup = 30;
    std::vector<std::vector<int>> groups;  // positions in the rig; position n has model n % 4
    for (int i = 0; i < fixtures; ++i) {
        if (i % kGroup == 0) groups.emplace_back();
        groups.back().push_back(i);
    }

    const int ticks = minutes * 60 * kTicksPerSecond;
    Lcg rng{2026};
    for (int s = 0; s < scenes; ++s) {
        Scene* scene = AddScene(mng, area);
        for (const auto& group : groups) {
            std::vector<int> ids;
            for (int n : group) ids.push_back(rig[static_cast<size_t>(n)]->id);
            // Each group runs RGB effects on its RGB cells and single ones on its dimmers, one
            // after the other with short gaps, about 7 of each over the scene.
            for (int pass = 0; pass < 2; ++pass) {
                int t = rng.Next(3 * kTicksPerSecond);
                for (int k = rng.Next(12); t < ticks; ++k) {
                    const int length = (8 + rng.Next(30)) * kTicksPerSecond;
                    const int end = std::min(ticks, t + length);
                    Effect* e = pass == 0 ? RgbEffect(scene, k, t, end, ids, rng) : SingleEffect(scene, k, t, end, ids, rng);
                    ++show->effects;
                    for (int n : group) {
                        const Fixture* f = rig[static_cast<size_t>(n)];
                        const int model = n % 4;
                        if (pass == 0) {
                            if (model == 0) Link(mng, scene, f, 0, e);
                            if (model == 1) Link(mng, scene, f, 1, e);
                            if (model == 3) Link(mng, scene, f, k % 2, e);
                        } else {
                            if (model == 1) Link(mng, scene, f, 0, e);
                            if (model == 2) Link(mng, scene, f, 0, e);
                            if (model == 3) Link(mng, scene, f, 2, e);
                        }
                    }
                    t = end + rng.Next(2 * kTicksPerSecond);
                }
            }
        }
        scene->UpdateDuration();
        scene->timeline_duration = ticks;
    }
    show->universes = universes;
    show->scenes = scenes;
    show->ticks_per_scene = ticks;
    return show;
}

// The small show: two full universes of RGB fixtures that all share one sequence of
// effects changing every effect_s seconds.
std::unique_ptr<Show> MakeSharedShow(int minutes, int effect_seconds) {
    auto show = std::make_unique<Show>();
    DmxMng& mng = *show->mng;
    auto* area = new Area(&mng);
    int area_id = 1;
    mng.AddArea(area, &area_id);
    Scene* scene = AddScene(mng, area);
    const int model = AddModel(mng, {3});
    std::vector<Fixture*> rig;
    std::vector<int> ids;
    for (int i = 0; i < 2 * 170; ++i) {
        rig.push_back(AddFixture(mng, area, model, 1 + i / 170, 1 + 3 * (i % 170), i));
        ids.push_back(rig.back()->id);
    }
    const int ticks = minutes * 60 * kTicksPerSecond;
    Lcg rng{7};
    for (int start = 0, k = 0; start < ticks; start += effect_seconds * kTicksPerSecond, ++k) {
        Effect* e = RgbEffect(scene, k % 3, start, std::min(ticks, start + effect_seconds * kTicksPerSecond), ids, rng);
        ++show->effects;
        for (const Fixture* f : rig) Link(mng, scene, f, 0, e);
    }
    scene->UpdateDuration();
    scene->timeline_duration = ticks;
    show->universes = 2;
    show->scenes = 1;
    show->ticks_per_scene = ticks;
    return show;
}

// Starts a new peak of resident memory from the current level.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The ticks over which one effect is the first of a track, in slot order, to cover them.
struct Span {
    int from;
    int to;  // from <= tick < to
    Effect* effect;
};

// The spans of a track's effects: where the first covering effect changes, from the
// effects' own bounds.
std::vector<Span> SpansOf(const std::vector<Effect*>& effects) {
    std::vector<int> bounds;
    for (const Effect* e : effects) {
        bounds.push_back(e->tick_s);
        bounds.push_back(e->tick_e);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<Span> spans;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        Effect* first = nullptr;
        for (Effect* e : effects)
            if (e->tick_s <= bounds[i] && bounds[i] < e->tick_e) {
                first = e;
                break;
            }
        if (first == nullptr) continue;
        if (!spans.empty() && spans.back().effect == first && spans.back().to == bounds[i])
            spans.back().to = bounds[i + 1];
        else
            spans.push_back({bounds[i], bounds[i + 1], first});
    }
    return spans;
}

// The effects' own arithmetic: every tick of every scene and universe, each fixture
// group's covering effect asked for its steps and the levels put in a row. Which effect
// covers which ticks is worked out before the clock starts, as the compile works it out
// once for a scene; no image is encoded. Seconds taken.
double ArithmeticSeconds(Show& show) {
    DmxMng& mng = *show.mng;
    Area* area = nullptr;
    mng.FindArea(1, area);
    const FixtureIndex::Frozen frozen;
    struct Group {
        FixtureModelMeta* meta;
        std::vector<Span> spans;
        size_t next = 0;  // the first span that has not ended
    };
    struct Part {
        Fixture* fixture;
        FixtureModel* model;
        std::vector<Group> groups;
    };
    struct Universe {
        int ticks;
        std::vector<Part> parts;
    };
    std::vector<Universe> work;
    for (const auto& [scene_id, scene] : area->scenes) {
        std::map<int, std::vector<Part>> by_universe;
        for (const auto& [fixture_id, role] : scene->roles) {
            Part part{};
            if (mng.FindFixture(fixture_id, part.fixture) != 0 || mng.FindFixtureModel(role->model_id, part.model) != 0)
                continue;
            std::vector<std::vector<Effect*>> tracks(part.model->metas.size());
            for (const auto& [group, track] : role->tracks)
                for (const auto& [slot, effect_id] : track)
                    if (group >= 0 && static_cast<size_t>(group) < tracks.size())
                        tracks[static_cast<size_t>(group)].push_back(scene->effects[effect_id]);
            for (size_t g = 0; g < tracks.size(); ++g) part.groups.push_back({part.model->metas[g], SpansOf(tracks[g])});
            by_universe[part.fixture->universe_id].push_back(std::move(part));
        }
        for (int universe = 1; universe <= show.universes; ++universe)
            work.push_back({scene->timeline_duration, std::move(by_universe[universe])});
    }

    std::vector<ChannelStep> steps;
    steps.reserve(64);
    uint8_t row[513];
    uint64_t sink = 0;
    const auto started = std::chrono::steady_clock::now();
    for (Universe& universe : work) {
        for (int tick = 0; tick < universe.ticks; ++tick) {
            std::memset(row, 0, sizeof row);
            for (Part& part : universe.parts) {
                int channel = part.fixture->addr;
                for (Group& group : part.groups) {
                    steps.clear();
                    while (group.next < group.spans.size() && group.spans[group.next].to <= tick) ++group.next;
                    if (group.next < group.spans.size() && group.spans[group.next].from <= tick)
                        group.spans[group.next].effect->Compile(tick, part.fixture, part.model, group.meta, steps);
                    const int count = group.meta->channel_count;
                    for (int i = 0; i < count && i < static_cast<int>(steps.size()) && channel + i <= 512; ++i)
                        row[channel + i] = steps[static_cast<size_t>(i)].value;
                    channel += count;
                }
            }
            sink += row[1 + tick % 512];
        }
    }
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Every universe of the show compiled as the download compiles it.
void CompileShow(benchmark::State& state, Show& show) {
    DmxMng& mng = *show.mng;
    const double universe_ticks = static_cast<double>(show.universes) * show.scenes * show.ticks_per_scene;
    long peak_kb = 0;
    size_t image_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const long base_kb = StatusKb("VmRSS");
        state.ResumeTiming();
        for (int universe = 1; universe <= show.universes; ++universe) {
            ByteBuffer out(kDownloadBufferBytes);
            if (mng.BuildDeviceImage(1, universe, out, {}) != 0) state.SkipWithError("build failed");
            image_bytes = std::max(image_bytes, static_cast<size_t>(out.Unread()));
        }
        state.PauseTiming();
        peak_kb = std::max(peak_kb, StatusKb("VmHWM") - base_kb);
        state.ResumeTiming();
    }
    const double arithmetic = universe_ticks / ArithmeticSeconds(show);
    state.counters["ut_per_s"] = benchmark::Counter(universe_ticks, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["arith_ut_per_s"] = arithmetic;
    state.counters["effects"] = static_cast<double>(show.effects);
    state.counters["peak_added_MiB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["image_MiB"] = static_cast<double>(image_bytes) / (1024.0 * 1024.0);
}

// The large show: 3,000 fixtures on 32 universes, range(0) scenes of 3 minutes.
void CompileLargeShow(benchmark::State& state) {
    const auto show = MakeLargeShow(3000, 32, static_cast<int>(state.range(0)), 3);
    CompileShow(state, *show);
}

void DownloadLargeImage(benchmark::State& state) {
    const auto show = MakeLargeShow(3000, 32, 50, 3);
    ByteBuffer image(kDownloadBufferBytes);
    if (show->mng->BuildDeviceImage(1, 1, image, {}) != 0) {
        state.SkipWithError("build failed");
        return;
    }
    SimController sim;
    sim.Configure([](SimControllerState& s) { s.max_transfer_bytes = 0xFFFFFFFFu; });
    const auto record = SimDevice(sim, true);
    VantoDevice& device = *record;
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.Data());
    const auto size = static_cast<uint32_t>(image.Unread());
    int result = -1;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool unproved = false;
        result = ProvedDownload(device, 0x00, bytes, size, {}, &unproved);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto held = sim.State().received;
    const bool same = held.count(0x00) == 1 && held.at(0x00).size() == size &&
                      std::equal(held.at(0x00).begin(), held.at(0x00).end(), bytes);
    if (result != 0 || !same) state.SkipWithError("the controller does not hold the image, or it was not proved");
    state.counters["image_MB"] = static_cast<double>(size) / 1e6;
    state.counters["result"] = result;
    state.counters["seconds"] = seconds;
}

void CompileSharedScene(benchmark::State& state) {
    const auto show = MakeSharedShow(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CompileShow(state, *show);
}

// The encoder alone: a full universe whose levels move every tick, some ticks by more
// than the merge tolerance.
void EncodeTicks(benchmark::State& state) {
    std::vector<ChannelStep> row(513);
    int tick = 0;
    for (auto _ : state) {
        ByteBuffer out(kDownloadBufferBytes);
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
BENCHMARK(CompileSharedScene)
    ->ArgNames({"minutes", "effect_s"})
    ->Args({2, 20})
    ->Args({10, 20})
    ->Args({10, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CompileLargeShow)->ArgName("scenes")->Arg(2)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(DownloadLargeImage)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
