// The timeline of a day-long scene with many blocks on one row, at 4,500 and at 45,000 blocks
// (1.6 s static colours one after the other in a 20-hour scene), on the engine in demo mode:
//
//   ChooseScene   the rows built for the scene (what choosing it does)
//   PaintDay      the track control painted with the whole day in view
//   PaintMinute   the same with one minute in view, in the middle of the day
//   PlayedDay     one played frame: the cursor moved a frame and the shown window repainted,
//                 the whole day in view (paints: the track control's paint events a frame)
//   PlayedMinute  the same with one minute in view
//   AccessibleAt  the accessibility answers: how many items, and the one under a point
//   DragStep      one step of a block dragged (the block, its neighbour's colour, the engine)
//   Repeat        "Repeat all blocks till the end" of one block, with the rows built again
//
// Each reports the time per run against n; Google Benchmark fits the growth (BigO). A cost
// growing as n log n shows about 12.7 times the smaller one at ten times the blocks; one
// that grows only with what is in view stays the same.
#include "DayLongTimeline.h"

#include <kit/KitApplication.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using day_long::kBlockMs;
using day_long::kSceneMs;
using day_long::SendForId;
using day_long::Show;

// The show of n blocks, kept while the benchmarks of one size run.
Show& ShowOf(int n)
{
    static std::unique_ptr<Show> show;
    if (!show || show->blocks != n) {
        show.reset();
        show = std::make_unique<Show>(n);
    }
    return *show;
}

void BM_ChooseScene(benchmark::State& state)
{
    Show& show = ShowOf(int(state.range(0)));
    for (auto _ : state)
        show.pane->ShowCurrentScene();
    if (show.BlocksShown() != show.blocks)
        state.SkipWithError("the rows do not hold every block");
    state.SetComplexityN(state.range(0));
}

void Paint(benchmark::State& state, int viewStart, int viewEnd)
{
    Show& show = ShowOf(int(state.range(0)));
    show.Rows().SetViewRange(viewStart, viewEnd);
    for (auto _ : state) {
        QImage image = show.pane->TrackControl()->Snapshot();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetComplexityN(state.range(0));
}

void BM_PaintDay(benchmark::State& state) { Paint(state, 0, kSceneMs / 40); }
void BM_PaintMinute(benchmark::State& state) { Paint(state, kSceneMs / 80, kSceneMs / 80 + 1500); }

// The pane shown as a window; each run is a frame of playback: the cursor goes a frame on,
// as the playing scene moves it, and the window repaints what that changed.
struct PaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

void Played(benchmark::State& state, int viewStart, int viewEnd)
{
    Show& show = ShowOf(int(state.range(0)));
    show.pane->show();
    show.Rows().SetViewRange(viewStart, viewEnd);
    show.pane->ShowCursorAt(viewStart);
    QCoreApplication::processEvents();
    PaintCounter counter;
    show.pane->TrackControl()->installEventFilter(&counter);
    int frame = viewStart;
    for (auto _ : state) {
        show.pane->ShowCursorAt(++frame);
        QCoreApplication::processEvents();
    }
    show.pane->TrackControl()->removeEventFilter(&counter);
    state.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
    show.pane->hide();
    QCoreApplication::processEvents();
    state.SetComplexityN(state.range(0));
}

void BM_PlayedDay(benchmark::State& state) { Played(state, 0, kSceneMs / 40); }
void BM_PlayedMinute(benchmark::State& state) { Played(state, kSceneMs / 80, kSceneMs / 80 + 1500); }

void BM_AccessibleAt(benchmark::State& state)
{
    Show& show = ShowOf(int(state.range(0)));
    KitTrackModel& rows = show.Rows();
    rows.SetViewRange(kSceneMs / 80, kSceneMs / 80 + 1500);
    const QPoint point = rows.CellRect(0, 2).center();
    for (auto _ : state) {
        rows.RowsChanged();  // the items are made again, as after the rows were built
        benchmark::DoNotOptimize(rows.CaptionItemCount());
        if (rows.CaptionItemAt(point) < 0)
            state.SkipWithError("no block under the middle of the row");
    }
    state.SetComplexityN(state.range(0));
}

void BM_DragStep(benchmark::State& state)
{
    Show& show = ShowOf(int(state.range(0)));
    KitTrackModel& rows = show.Rows();
    KitTrackItem* row = rows.Record(0)->Item();
    KitTrackBlock* block = row->ByPosition()[size_t(show.blocks / 2)];
    for (auto _ : state)
        emit show.pane->TrackControl()->BlockChanged(block);
    state.SetComplexityN(state.range(0));
}

void BM_Repeat(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Show show(1);
        // A long block on the fixture's other channel group sets the scene's end.
        const int effect = SendForId(show.facade, "SceneAddEffect",
                                     "{\"area_id\":1,\"scene_id\":" + std::to_string(show.scene) +
                                         ",\"fixture_model_id\":12,\"meta_id\":1,\"effect_type\":\"static\","
                                         "\"tick_s\":0,\"tick_e\":" + std::to_string(n * kBlockMs) + "}");
        show.facade.Send("AddEffect", "{\"area_id\":1,\"scene_id\":" + std::to_string(show.scene) +
                                          ",\"effect_id\":" + std::to_string(effect) +
                                          ",\"fixture_id\":" + std::to_string(show.fixture) + ",\"meta_id\":1}");
        show.pane->ShowCurrentScene();
        state.ResumeTiming();
        show.pane->RepeatBlocksToEnd();
        state.PauseTiming();
        if (show.BlocksShown() != n + 1)
            state.SkipWithError("the repeat did not fill the row");
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

#define SIZES Arg(4500)->Arg(45000)->Unit(benchmark::kMillisecond)->Complexity()
BENCHMARK(BM_ChooseScene)->SIZES;
BENCHMARK(BM_PaintDay)->SIZES;
BENCHMARK(BM_PaintMinute)->SIZES;
BENCHMARK(BM_PlayedDay)->SIZES;
BENCHMARK(BM_PlayedMinute)->SIZES;
BENCHMARK(BM_AccessibleAt)->SIZES;
BENCHMARK(BM_DragStep)->SIZES;
BENCHMARK(BM_Repeat)->SIZES->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZU_CLOUD_PORT", "off");  // no HTTP server of the engines
    KitApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
