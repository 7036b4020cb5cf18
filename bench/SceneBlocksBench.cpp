// A day-long scene with many blocks on one fixture's track, at 4,500 and at 45,000 blocks:
// the engine's commands that grow with the blocks of a scene, each run as the program sends
// it. The blocks are static RGB effects of 1.6 s one after the other in a 20-hour scene.
//
//   AddOneByOne  "SceneAddEffect" then "AddEffect" for every block into an empty scene
//   AddBatch     "SceneAddEffect" then "AddEffectBatch" (two fixtures) for every block
//   Repeat       "SceneRepeatToEnd" from one block to the scene's end
//   Save         "SaveToFile" of the project holding the full scene
//   Compile      the show image of the fixture's universe (BuildDeviceImage)
//   MoveBlock    "SceneUpdateEffect" of one block of the full scene (a drag step)
//
// Each reports the time per run against n, and Google Benchmark fits the growth
// (BigO: an n log n cost shows about 10 x log(45,000)/log(4,500) ~ 12.7 times the smaller).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "EventData.h"
#include "core/manager/DmxMng.h"
#include "core/manager/ZuDmx.h"
#include "core/model/Scene.h"
#include "output/links/ByteBuffer.h"

using namespace zuvaro::dmx;

namespace {

constexpr int kBlockMs = 1600;
constexpr int kSceneMs = 20 * 3600 * 1000;

int Run(const char* command, DmxMng& mng, const std::string& json)
{
    EventData ed(json, [](EventData*) {});
    return ZuDmxMagic(&mng, command, &ed);
}

struct Destroy {
    void operator()(DmxMng* mng) const { ZuDmxDestory(mng); }
};
using Engine = std::unique_ptr<DmxMng, Destroy>;

// A demo engine whose project has an RGB model, two fixtures of it and a 20-hour scene.
Engine EmptyShow()
{
    DmxMng* created = nullptr;
    if (ZuDmxCreate(&created, "demo", "") != 0 || created == nullptr)
        std::abort();
    Engine mng(created);
    bool ok = Run("DmxQControllerAddFixtureModel", *mng, R"({"name":"Par","id":12,"metas":[12,3,1]})") == 0;
    ok = ok && Run("AddFixture", *mng, R"({"model_id":12,"universe_id":1,"addr":1})") == 0;
    ok = ok && Run("AddFixture", *mng, R"({"model_id":12,"universe_id":1,"addr":5})") == 0;
    ok = ok && Run("AddScene", *mng, "{\"area_id\":1,\"timeline_length\":" + std::to_string(kSceneMs) + "}") == 0;
    if (!ok)
        std::abort();
    return mng;
}

Scene* TheScene(DmxMng& mng)
{
    Scene* scene = nullptr;
    mng.FindScene(1, 1, scene);
    return scene;
}

std::string NewBlock(int i)
{
    const int start = i * kBlockMs;
    return R"({"area_id":1,"scene_id":1,"fixture_model_id":12,"meta_id":0,"effect_type":"static","r":200,"tick_s":)" +
           std::to_string(start) + ",\"tick_e\":" + std::to_string(start + kBlockMs) + "}";
}

// Adds n blocks, each linked to fixture 1 (or, batched, to fixtures 1 and 2).
bool AddBlocks(DmxMng& mng, int n, bool batch)
{
    for (int i = 0; i < n; ++i) {
        if (Run("SceneAddEffect", mng, NewBlock(i)) != 0)
            return false;
        const std::string id = std::to_string(i + 1);
        const int rc = batch ? Run("AddEffectBatch", mng,
                                   R"({"area_id":1,"scene_id":1,"meta_id":0,"fixture_ids":[1,2],"effect_id":)" + id + "}")
                             : Run("AddEffect", mng,
                                   R"({"area_id":1,"scene_id":1,"meta_id":0,"fixture_id":1,"effect_id":)" + id + "}");
        if (rc != 0)
            return false;
    }
    return true;
}

void Add(benchmark::State& state, bool batch)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Engine mng = EmptyShow();
        state.ResumeTiming();
        if (!AddBlocks(*mng, n, batch))
            state.SkipWithError("a block was refused");
        state.PauseTiming();
        if (TheScene(*mng)->effects.size() != size_t(n))
            state.SkipWithError("the scene does not hold every block");
        mng.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

void BM_AddOneByOne(benchmark::State& state) { Add(state, false); }
void BM_AddBatch(benchmark::State& state) { Add(state, true); }

// The scene ends where n blocks of 1.6 s end; Repeat fills it from the first block.
void BM_Repeat(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Engine mng = EmptyShow();
        Run("UpdateScene", *mng,
            R"({"area_id":1,"scene_id":1,"timeline_length":)" + std::to_string(n * kBlockMs) + "}");
        AddBlocks(*mng, 1, false);
        // A long block on the other fixture sets the scene's end.
        Run("SceneAddEffect", *mng,
            R"({"area_id":1,"scene_id":1,"fixture_model_id":12,"meta_id":1,"effect_type":"static","tick_s":0,"tick_e":)" +
                std::to_string(n * kBlockMs) + "}");
        Run("AddEffect", *mng, R"({"area_id":1,"scene_id":1,"meta_id":1,"fixture_id":2,"effect_id":2})");
        state.ResumeTiming();
        Run("SceneRepeatToEnd", *mng, R"({"area_id":1,"scene_id":1})");
        state.PauseTiming();
        if (TheScene(*mng)->effects.size() != size_t(n + 1))
            state.SkipWithError("the repeat did not fill the scene");
        mng.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

// A show of n blocks kept between the runs of one size.
DmxMng& FullShow(int n)
{
    static Engine mng;
    static int blocks = -1;
    if (blocks != n) {
        mng = EmptyShow();
        if (!AddBlocks(*mng, n, false))
            std::abort();
        blocks = n;
    }
    return *mng;
}

void BM_Save(benchmark::State& state)
{
    const int n = int(state.range(0));
    DmxMng& mng = FullShow(n);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "scene-blocks-bench.dmx";
    for (auto _ : state)
        if (Run("SaveToFile", mng, "{\"path\":\"" + file.string() + "\"}") != 0)
            state.SkipWithError("the save failed");
    std::filesystem::remove(file);
    state.SetComplexityN(n);
}

void BM_Compile(benchmark::State& state)
{
    const int n = int(state.range(0));
    DmxMng& mng = FullShow(n);
    for (auto _ : state) {
        ByteBuffer image(65535);
        if (mng.BuildDeviceImage(1, 1, image, {}) != 0)
            state.SkipWithError("the image was not built");
        benchmark::DoNotOptimize(image);
    }
    state.SetComplexityN(n);
}

void BM_MoveBlock(benchmark::State& state)
{
    const int n = int(state.range(0));
    DmxMng& mng = FullShow(n);
    const int start = (n / 2) * kBlockMs;
    const std::string update = R"({"area_id":1,"scene_id":1,"id":)" + std::to_string(n / 2 + 1) +
                               ",\"tick_s\":" + std::to_string(start) + ",\"tick_e\":" +
                               std::to_string(start + kBlockMs) + "}";
    for (auto _ : state)
        if (Run("SceneUpdateEffect", mng, update) != 0)
            state.SkipWithError("the update failed");
    state.SetComplexityN(n);
}

#define SIZES Arg(4500)->Arg(45000)->Unit(benchmark::kMillisecond)->Complexity()
BENCHMARK(BM_AddOneByOne)->SIZES->Iterations(1);
BENCHMARK(BM_AddBatch)->SIZES->Iterations(1);
BENCHMARK(BM_Repeat)->SIZES->Iterations(1);
BENCHMARK(BM_Save)->SIZES;
BENCHMARK(BM_Compile)->SIZES->Iterations(1);
BENCHMARK(BM_MoveBlock)->SIZES;

}  // namespace

int main(int argc, char** argv)
{
    setenv("ZU_CLOUD_PORT", "off", 1);  // no HTTP server of the engines
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
