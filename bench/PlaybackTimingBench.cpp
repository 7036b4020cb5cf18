// Frame timing of scene playback: a scene of two universes of RGB fixtures under curve
// effects plays on the engine's playback thread, and the interval between successive
// frame events is measured over the whole run.
//
// Counters: frames, the median and 99th percentile of |interval - 40 ms| and the largest
// one (milliseconds), and dropped ticks (40 ms slots that passed without a frame).
// The playback time in seconds is the benchmark's argument: 30 unless the program is
// started with --playback_seconds=N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EventData.h"
#include "JsonRead.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/manager/DmxMng.h"
#include "core/manager/ZuDmx.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;

namespace {

constexpr int kFixturesPerUniverse = 170;
constexpr int kUniverses = 2;
constexpr int kSceneTicks = 1500;
constexpr double kPeriodMs = 40.0;

// Area 1 of a fresh engine gets one scene that drives 1020 channels with curves.
int BuildScene(DmxMng& mng) {
    std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
    auto* scene = new Scene(mng.areas[1]);
    int scene_id = 0, next = -1;
    mng.AddSceneToArea(1, scene, &scene_id, &next, 0);

    auto* model = new FixtureModel(&mng);
    model->id = 1;
    model->metas.push_back(new FixtureModelMetaRGB);
    mng.fixture_models[1] = model;

    auto* curve = new EffectCurveForRGB(scene);
    curve->tick_s = 0;
    curve->tick_e = kSceneTicks;
    int effect_id = 0;
    scene->AddEffect(curve, &effect_id);
    curve->red.Reset(1);
    curve->green.Reset(3);
    curve->blue.Reset(6);
    curve->red.phasing = 5;

    for (int i = 0; i < kUniverses * kFixturesPerUniverse; ++i) {
        auto* f = new Fixture(&mng);
        f->model_id = 1;
        f->universe_id = 1 + i / kFixturesPerUniverse;
        f->addr = 1 + 3 * (i % kFixturesPerUniverse);
        int id = 0;
        mng.AddFixture(f, &id);
        mng.UpdateChannelCount(f);
        mng.areas[1]->fixture_ids.push_back(id);
        curve->red.fixture_ids.push_back(id);
        Role* role = nullptr;
        mng.GetOrAddRole(1, scene_id, id, role);
        int slot = 0;
        scene->AddEffectToRole(id, 0, curve, &slot);
    }
    scene->UpdateDuration();
    return scene_id;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

void PlaybackFrameTiming(benchmark::State& state) {
    const auto seconds = std::chrono::seconds(state.range(0));
    DmxMng* mng = nullptr;
    if (ZuDmxCreate(&mng, "demo", "") != 0 || mng == nullptr) {
        state.SkipWithError("engine not created");
        return;
    }
    const int scene_id = BuildScene(*mng);

    // Written by the playback thread only; read once the engine (and its thread) is gone.
    std::vector<std::chrono::steady_clock::time_point> frames;
    frames.reserve(static_cast<size_t>(state.range(0)) * 26 + 64);
    const std::string play = "{\"area_id\":1,\"scene_id\":" + std::to_string(scene_id) +
                             ",\"cycle\":1,\"use_scheduler\":1,\"cursel\":1}";
    EventData request(play, [&frames](EventData* ed) {
        if (zu::json::IntOr(ed->doc, "event", 0) == 2) frames.push_back(std::chrono::steady_clock::now());
    });

    for (auto _ : state) {
        if (ZuDmxMagic(mng, "ScenePlay", &request) != 0) {
            state.SkipWithError("ScenePlay failed");
            break;
        }
        std::this_thread::sleep_for(seconds);
        EventData stop("{}");
        ZuDmxMagic(mng, "SceneStop", &stop);
    }
    ZuDmxDestory(mng);

    std::vector<double> deviations;
    double dropped = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const double ms = std::chrono::duration<double, std::milli>(frames[i] - frames[i - 1]).count();
        deviations.push_back(std::abs(ms - kPeriodMs));
        dropped += std::max(0.0, std::round(ms / kPeriodMs) - 1.0);
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["median_dev_ms"] = Percentile(deviations, 0.5);
    state.counters["p99_dev_ms"] = Percentile(deviations, 0.99);
    state.counters["max_dev_ms"] = Percentile(deviations, 1.0);
    state.counters["dropped_ticks"] = dropped;
}

}  // namespace

int main(int argc, char** argv) {
    long seconds = 30;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* flag = "--playback_seconds=";
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            seconds = std::max(1L, std::strtol(argv[i] + std::strlen(flag), nullptr, 10));
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    // No API server on the fixed port while measuring.
    setenv("ZU_CLOUD_PORT", "off", 0);

    benchmark::RegisterBenchmark("PlaybackFrameTiming", PlaybackFrameTiming)
        ->Arg(seconds)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
