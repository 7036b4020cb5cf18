// The fixture grid with 1,000 fixtures: a normal paint (while fixtures are dragged) and the
// GUI thread's share of a played frame (the live paint). Targets: a paint under 16 ms, a
// live frame under 10 ms of GUI-thread work at 25 frames per second.
#include "layout/CGroupGrid.h"
#include "client/UIDataServer.h"

#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

QApplication& App()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "GridPaintBench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// 1,000 "rgb" fixtures in rows of 40, 30 units apart, a third of them selected, on a grid
// of a typical pane size.
struct Scene {
    Scene() : grid(facade)
    {
        model.name = "rgb";
        std::vector<std::pair<int, std::pair<zuvaro::dmx::Fixture*, zuvaro::dmx::FixtureModel*>>> entries;
        for (int i = 0; i < 1000; ++i) {
            auto f = std::make_unique<zuvaro::dmx::Fixture>(nullptr);
            f->id = i + 1;
            f->pos_x = static_cast<float>(10 + 32 * (i % 40));
            f->pos_y = static_cast<float>(10 + 32 * (i / 40));
            f->universe_id = 1 + i / 170;
            f->addr = 1 + 3 * (i % 170);
            f->channel_count = 3;
            entries.push_back({f->id, {f.get(), &model}});
            fixtures.push_back(std::move(f));
        }
        grid.ResetCells(entries);
        for (auto& [id, cell] : grid.cells)
            cell.selected = id % 3 == 0;
        grid.resize(1280, 800);
        frame.assign(257, std::vector<ChannelStep>(513));
        for (size_t u = 1; u <= 6; ++u)
            for (size_t a = 1; a <= 512; ++a)
                frame[u][a] = ChannelStep::Level(static_cast<int>((u * 37 + a * 11) % 256));
    }

    QApplication& app = App();  // before any widget
    UIDataServer facade;
    zuvaro::dmx::FixtureModel model{nullptr};
    std::vector<std::unique_ptr<zuvaro::dmx::Fixture>> fixtures;
    CGroupGrid grid;
    UIDataServer::UniverseFrame frame;
};

void BM_PaintThousandFixtures(benchmark::State& state)
{
    Scene scene;
    scene.grid.zoomIndex = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const QImage& image = scene.grid.RenderBackBuffer();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PaintThousandFixtures)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A played frame: the colours (playback thread) and the live picture (GUI thread).
void BM_LiveFrameThousandFixtures(benchmark::State& state)
{
    Scene scene;
    scene.grid.playing = true;
    for (auto _ : state) {
        scene.grid.ApplyFrameColors(&scene.frame);
        const QImage& image = scene.grid.RenderBackBuffer();
        benchmark::DoNotOptimize(image.constBits());
    }
    scene.grid.playing = false;
}
BENCHMARK(BM_LiveFrameThousandFixtures)->Unit(benchmark::kMillisecond);

}  // namespace
