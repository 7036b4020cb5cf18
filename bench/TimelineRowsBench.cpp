// Rebuilding the timeline's rows for a scene of 500 fixtures carrying 5,000 effects, on the
// engine in demo mode: one row set per fixture, and fixtures grouped by equal effects.
#include <kit/KitApplication.h>
#include <client/EngineLink.h>
#include <client/JsonReplyReaders.h>
#include <client/UIDataServer.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackControl.h>

#include <QAction>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times how the timeline pane rebuilds its rows, in two row modes, against an engine held in demo
// mode. The engine link subclass forces that mode, and one shared show sends the whole project to
// the engine as commands before timing starts. Both benchmarks then switch the pane's mode,
// rebuild its rows repeatedly and count the blocks in them, so a rebuild that loses effects fails
// instead of reporting a time.
class DemoLink : public EngineLink {
public:
    int Create(DmxMng** out, std::string, std::string link) override { return EngineLink::Create(out, "demo", link); }
};

constexpr int kFixtures = 500;
constexpr int kEffectsPerFixture = 10;

// The callback writes to a local by reference, so the reply must arrive before Send returns.
// Without a reply the result stays -1, which callers test as below zero.
int SendForId(UIDataServer& facade, const std::string& command, const std::string& json)
{
    int id = -1;
    facade.Send(command, json, [&id](EventData* reply) { reply->GetInt("id", id); });
    return id;
}

// The project: model 12 with an RGB and a single-channel group, 500 fixtures of it, one
// scene, and on each fixture's RGB track ten static effects of its own.
struct Show {
    Show()
    {
        facade.SetEngineLink(std::make_shared<DemoLink>());
        if (facade.Init() != 0)
            std::abort();
        facade.Send("DmxQControllerAddFixtureModel", R"({"name":"Par","id":12,"metas":[12,3,1]})");
        for (int i = 0; i < kFixtures; ++i) {
            // A hundred fixtures share a universe, four addresses apart: i = 250 goes to universe
            // 3 at address 201.
            const int id = SendForId(facade, "AddFixture",
                                     "{\"model_id\":12,\"universe_id\":" + std::to_string(1 + i / 100) +
                                         ",\"addr\":" + std::to_string(1 + 4 * (i % 100)) + "}");
            if (id < 0)
                std::abort();
            fixtures.push_back(id);
        }
        const int scene = SendForId(facade, "AddScene", R"({"area_id":1,"timeline_length":90000})");
        if (scene < 0)
            std::abort();
        for (int fixture : fixtures)
            for (int e = 0; e < kEffectsPerFixture; ++e) {
                // Starts lie 4000 apart and each effect lasts 2000, so those of one fixture never
                // overlap. The id shifts them by up to 240: for id 12 and e = 3, (300 + 5) * 40 =
                // 12200, ending at 14200.
                const int s = (e * 100 + fixture % 7) * 40;
                const int effect = SendForId(facade, "SceneAddEffect",
                                             "{\"area_id\":1,\"scene_id\":" + std::to_string(scene) +
                                                 ",\"fixture_model_id\":12,\"meta_id\":0,\"effect_type\":\"static\","
                                                 "\"tick_s\":" + std::to_string(s) +
                                                 ",\"tick_e\":" + std::to_string(s + 2000) + "}");
                facade.Send("AddEffect", "{\"area_id\":1,\"scene_id\":" + std::to_string(scene) +
                                             ",\"effect_id\":" + std::to_string(effect) +
                                             ",\"fixture_id\":" + std::to_string(fixture) + ",\"meta_id\":0}");
            }
        facade.SetCurrentArea(1);
        facade.SetCurrentScene(scene);
        pane = std::make_unique<CTimelinesPane>(facade);
        pane->CreatePane();
        pane->links.selectedFixtureIds = [this](std::vector<int>& ids) { ids = fixtures; };
        facade.NotifyObservers(nullptr, 5, 0);
    }
    // Declared before the pane, which is constructed on it, so the pane is destroyed first.
    UIDataServer facade;
    std::vector<int> fixtures;
    std::unique_ptr<CTimelinesPane> pane;
};

Show& TheShow()
{
    // Built on the first call, ahead of the timed loop, then reused by the other benchmark.
    static Show show;
    return show;
}

void Rebuild(benchmark::State& state, bool perFixture)
{
    Show& show = TheShow();
    // The show is shared, so each benchmark must set its own mode.
    show.pane->Action(CTimelinesPane::BtnCompress)->setChecked(perFixture);
    int blocks = 0;
    for (auto _ : state) {
        show.pane->RebuildRows();
        KitTrackModel& rows = show.pane->TrackControl()->Model();
        // Reset on each pass, so the check below sees the last rebuild's count, not a running sum.
        blocks = 0;
        for (int r = 0; r < rows.RecordCount(); ++r)
            blocks += rows.Record(r)->Item()->BlockCount();
    }
    if (blocks != kFixtures * kEffectsPerFixture)
        state.SkipWithError("the rows do not hold every effect");
    state.counters["blocks"] = blocks;
}

void BM_RebuildRowsPerFixture(benchmark::State& state) { Rebuild(state, true); }
void BM_RebuildRowsGrouped(benchmark::State& state) { Rebuild(state, false); }

BENCHMARK(BM_RebuildRowsPerFixture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildRowsGrouped)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin when the application is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KitApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
