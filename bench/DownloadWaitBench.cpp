// How long another caller waits for the engine while a download builds a large show
// (16 universes of 170 RGB fixtures, 2,720 in all, 10 one-minute scenes whose colours
// change every tick), beside the build's own time. A download runs the commands of the
// device task (universes 1 and 2 and the tables, each written to a file) on one thread;
// meanwhile a second thread asks the engine for the scene count over and over, as the
// window's repaint or the HTTP API would, and the longest and the mean of its waits are
// reported. "live" builds from the engine's own project (under the engine lock); "copy"
// from a copy of the project saved in one step, as the download does.
//
// A whole download of the 32-universe show (LargeShowBuild.h) is reported beside the sum
// of its compiles from the engine's own project: the download saves its copy (which the
// engine starts reading at once, on a worker), copies it as the project file, builds every
// file from it (the first build waits for what is left of the read) and lets it go (the
// worker deletes it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventData.h"
#include "SimController.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/manager/DmxMng.h"
#include "core/manager/ZuDmx.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "LargeShowBuild.h"

using namespace zuvaro::dmx;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kUniverses = 16;
constexpr int kFixturesPerUniverse = 170;
constexpr int kScenes = 10;
constexpr int kSceneTicks = 60 * 25;
constexpr int kAreaId = 2;

int Run(DmxMng* mng, const std::string& command, const std::string& json) {
    EventData request(json);
    return ZuDmxMagic(mng, command, &request);
}

// The engine on the network with the simulated controller on loopback, holding the show
// (or the 32-universe one).
struct Engine {
    explicit Engine(bool large = false) : area_id(large ? 1 : kAreaId) {
        setenv("ZU_UDP_PORT", std::to_string(sim.StartUdp(0)).c_str(), 1);
        setenv("ZU_TCP_PORT", std::to_string(sim.StartTcp(0)).c_str(), 1);
        setenv("ZU_UDP_LOCAL_PORT", "0", 1);
        setenv("ZU_CLOUD_PORT", "off", 1);
        ZuDmxCreate(&mng, "network", "127.0.0.1");
        folder = fs::temp_directory_path() /
                 ("zu-download-wait-" + std::to_string(::getpid()) + (large ? "-large" : ""));
        fs::create_directories(folder);
        if (large) {
            std::lock_guard<std::recursive_mutex> hold(mng->EngineLock());
            large_show::BuildShow(*mng);
        } else {
            Build();
        }
    }
    ~Engine() {
        ZuDmxDestory(mng);
        fs::remove_all(folder);
    }

    void Build() {
        std::lock_guard<std::recursive_mutex> hold(mng->EngineLock());
        auto* model = new FixtureModel(mng);
        model->id = 1;
        model->metas.push_back(new FixtureModelMetaRGB);
        mng->fixture_models[1] = model;
        auto* area = new Area(mng);
        area->name = "Stage";
        int id = kAreaId;
        mng->AddArea(area, &id);
        std::vector<int> ids;
        for (int i = 0; i < kUniverses * kFixturesPerUniverse; ++i) {
            auto* f = new Fixture(mng);
            f->model_id = 1;
            f->universe_id = 1 + i / kFixturesPerUniverse;
            f->addr = 1 + 3 * (i % kFixturesPerUniverse);
            int id = 0;
            mng->AddFixture(f, &id);
            mng->UpdateChannelCount(f);
            area->fixture_ids.push_back(id);
            ids.push_back(id);
        }
        for (int s = 0; s < kScenes; ++s) {
            auto* scene = new Scene(area);
            scene->name = "Look " + std::to_string(s + 1);
            int scene_id = 0, next = -1;
            mng->AddSceneToArea(kAreaId, scene, &scene_id, &next, 0);
            Effect* e = nullptr;
            if (s % 2 == 0) {
                auto* g = new EffectGradientForRGB(scene);
                g->t = {0, kSceneTicks / 3, 2 * kSceneTicks / 3, kSceneTicks};
                g->r = {255, 0, 0, 255};
                g->g = {0, 255, 0, 0};
                g->b = {0, 0, 255, 10 * s};
                g->phasing = 3.0;
                e = g;
            } else {
                auto* c = new EffectCurveForRGB(scene);
                c->red.Reset(1);
                c->green.Reset(3);
                c->blue.Reset(7);
                for (EffectCurveParams* p : {&c->red, &c->green, &c->blue}) {
                    p->fixture_ids = ids;
                    p->phasing = 2.0;
                }
                e = c;
            }
            e->tick_s = 0;
            e->tick_e = kSceneTicks;
            e->fixture_ids = ids;
            int effect_id = 0;
            scene->AddEffect(e, &effect_id);
            for (int id : ids) {
                Role* role = nullptr;
                mng->GetOrAddRole(kAreaId, scene_id, id, role);
                int slot = 0;
                scene->AddEffectToRole(id, 0, e, &slot);
            }
            scene->UpdateDuration();
        }
    }

    // The download's builds, each written to a file; from the copy when `copy` is set.
    bool Download(bool copy) {
        if (!copy) return Steps("");
        const std::string file = (folder / "copy.dmx").string();
        if (Run(mng, "SaveToFile", "{\"path\":\"" + file + "\",\"keep\":1}") != 0) return false;
        const bool built = Steps(file);
        Run(mng, "ReleaseProjectCopy", "{\"project\":\"" + file + "\"}");
        return built;
    }
    // The device task's steps; each builds from `project` when one is named.
    bool Steps(const std::string& project) {
        const std::string area = "\"area_id\":" + std::to_string(area_id) +
                                 (project.empty() ? std::string() : ",\"project\":\"" + project + "\"");
        auto path = [&](const char* name) { return ",\"path\":\"" + (folder / name).string() + "\""; };
        return Run(mng, "DmxQControllerCompileAndDownload", "{" + area + ",\"universe_id\":1" + path("S0") + "}") == 0 &&
               Run(mng, "DmxQControllerCompileAndDownload", "{" + area + ",\"universe_id\":2" + path("S1") + "}") == 0 &&
               Run(mng, "DmxQControllerCompileAndDownloadTimeTrigger", "{" + area + path("CRON") + "}") == 0 &&
               Run(mng, "DmxQControllerCompileAndDownloadPortTrigger", "{" + area + path("TRIG") + "}") == 0 &&
               Run(mng, "DmxQControllerCompileAndDownloadSceneLink", "{" + area + path("SLINK") + "}") == 0 &&
               Run(mng, "DmxQControllerDownloadScenesNameFile", "{" + area + path("SNAME") + "}") == 0;
    }
    // The whole download as the device task runs it: the copy (read from its save on), the
    // project file, the steps (the first of which waits for that read) and the copy let go;
    // the time of each in `ms`.
    bool WholeDownload(double ms[4]) {
        const std::string file = (folder / "copy.dmx").string();
        auto start = Clock::now();
        auto lap = [&](int i) {
            ms[i] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            start = Clock::now();
        };
        if (Run(mng, "SaveToFile", "{\"path\":\"" + file + "\",\"keep\":1}") != 0) return false;
        lap(0);
        const bool sent = Run(mng, "DmxQControllerDownloadProjectFile", "{\"area_id\":" + std::to_string(area_id) +
                                                                            ",\"proj_path\":\"" + file + "\",\"path\":\"" +
                                                                            (folder / "SC0").string() + "\"}") == 0;
        lap(1);
        const bool built = sent && Steps(file);
        lap(2);
        Run(mng, "ReleaseProjectCopy", "{\"project\":\"" + file + "\"}");
        lap(3);
        return built;
    }

    const int area_id;
    SimController sim;
    DmxMng* mng = nullptr;
    fs::path folder;
};

Engine& Shared() {
    static Engine engine;
    return engine;
}

Engine& Large() {
    static Engine engine(true);
    return engine;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The build of universe 1 alone, from the engine's own project.
void BM_CompileUniverse(benchmark::State& state) {
    Engine& engine = Shared();
    const std::string request = "{\"area_id\":" + std::to_string(kAreaId) + ",\"universe_id\":1,\"path\":\"" +
                                (engine.folder / "S0").string() + "\"}";
    for (auto _ : state)
        if (Run(engine.mng, "DmxQControllerCompileAndDownload", request) != 0) state.SkipWithError("build failed");
}

// The copy of the project the download builds from, saved in one step under the engine lock.
void BM_SaveCopy(benchmark::State& state) {
    Engine& engine = Shared();
    const std::string request = "{\"path\":\"" + (engine.folder / "copy.dmx").string() + "\"}";
    for (auto _ : state)
        if (Run(engine.mng, "SaveToFile", request) != 0) state.SkipWithError("save failed");
    state.counters["bytes"] = static_cast<double>(fs::file_size(engine.folder / "copy.dmx"));
}

// The whole download's builds while another caller asks the engine again and again.
void BM_OtherCallerWaitsDuringDownload(benchmark::State& state) {
    Engine& engine = Shared();
    const bool copy = state.range(0) == 1;
    state.SetLabel(copy ? "copy" : "live");
    double longest = 0, total = 0, download = 0;
    long calls = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            const std::string request = "{\"area_id\":" + std::to_string(kAreaId) + "}";
            while (!done) {
                const auto start = Clock::now();
                Run(engine.mng, "GetCountOfScene", request);
                const double waited = Ms(Clock::now() - start);
                longest = std::max(longest, waited);
                total += waited;
                ++calls;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto start = Clock::now();
        const bool ok = engine.Download(copy);
        download += Ms(Clock::now() - start);
        done = true;
        other.join();
        if (!ok) state.SkipWithError("download failed");
    }
    state.counters["longest_wait_ms"] = longest;
    state.counters["mean_wait_ms"] = calls > 0 ? total / static_cast<double>(calls) : 0;
    state.counters["download_ms"] = download / static_cast<double>(state.iterations());
}

// A whole download of the 32-universe show beside the sum of its compiles from the engine's
// own project: the difference is the copy's save, the project file, and the part of the
// copy's one read that the project file does not hide (steps_over_compiles_ms).
void BM_WholeDownloadOfLargeShow(benchmark::State& state) {
    Engine& engine = Large();
    double compiles = 0, download = 0;
    double parts[4] = {0, 0, 0, 0};  // the copy's save, the project file, the steps, the release
    for (auto _ : state) {
        auto start = Clock::now();
        bool ok = engine.Steps("");
        compiles += Ms(Clock::now() - start);
        start = Clock::now();
        ok = engine.WholeDownload(parts) && ok;
        const double took = Ms(Clock::now() - start);
        download += took;
        state.SetIterationTime(took / 1000.0);
        if (!ok) state.SkipWithError("download failed");
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["compiles_ms"] = compiles / runs;
    state.counters["download_ms"] = download / runs;
    state.counters["download_over_compiles"] = compiles > 0 ? download / compiles : 0;
    state.counters["save_copy_ms"] = parts[0] / runs;
    state.counters["project_file_ms"] = parts[1] / runs;
    state.counters["steps_from_copy_ms"] = parts[2] / runs;  // the compiles and the rest of the copy's read
    state.counters["steps_over_compiles_ms"] = (parts[2] - compiles) / runs;
    state.counters["release_ms"] = parts[3] / runs;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(engine.folder / "SC0")) / 1e6;
}

}  // namespace

BENCHMARK(BM_WholeDownloadOfLargeShow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CompileUniverse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_OtherCallerWaitsDuringDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
