// What a listening screen reader costs the window's thread.
//
// BM_SelectAll: the main window in Demo with the 3,000-fixture show (LargeShowBuild.h)
// open, its first area and scene picked, without (listening:0) and with (listening:1) an
// accessibility client listening: on every event it asks what a screen reader asks (the
// object's name, role, state, place and child count, the child the event names, then the
// same of every child, as a reader filling its cache does, and the child at the object's
// centre). "Select all" of the groups
// pane is measured from the command until the work it queued is done: the longest time the
// window's thread goes without turning its event loop (longest_silence_ms, the target is
// under 500), the events heard and the questions asked, and the fixtures selected.
//
// BM_GridQuestion / BM_TimelineQuestion: one question about one item (a fixture cell by its
// place, a block of a day-long row by its place under its row) against the number of
// items; it should not grow with them. BM_GridQuestionAtPoint: the cell under a point,
// which goes over the cells' boxes (the fixtures move in the engine without the grid being
// told, so no index of places is kept).
#include <benchmark/benchmark.h>

#include "LargeShowProgram.h"
#include "../tests/support/ListeningAccessibility.h"

#include "kit/KitAccessible.h"
#include "kit/KitReportGrid.h"
#include "kit/KitTrackControl.h"
#include "layout/CAreasPane.h"
#include "layout/CGroupGrid.h"
#include "layout/CGroupsPane.h"
#include "layout/CScenesPane.h"

#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"

#include <QAccessible>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The questions of a screen reader on each event, counted.
struct Reader {
    long events = 0;
    long questions = 0;

    void Read(QAccessibleInterface* a)
    {
        if (!a || !a->isValid())
            return;
        benchmark::DoNotOptimize(a->text(QAccessible::Name));
        benchmark::DoNotOptimize(a->role());
        benchmark::DoNotOptimize(a->state());
        benchmark::DoNotOptimize(a->rect());
        questions += 4;
    }
    void Hear(QAccessibleEvent* event)
    {
        ++events;
        QAccessibleInterface* a = event->accessibleInterface();
        if (!a)
            return;
        Read(a);
        Read(a->parent());
        if (event->child() >= 0)
            Read(a->child(event->child()));
        // Its children, every one, as a reader filling its cache of the object does.
        const int count = a->childCount();
        ++questions;
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* child = a->child(i);
            Read(child);
            benchmark::DoNotOptimize(a->indexOfChild(child));
            ++questions;
        }
        const QPoint centre = a->rect().center();
        Read(a->childAt(centre.x(), centre.y()));
    }
};

void BM_SelectAll(benchmark::State& state)
{
    large_show::DemoProgram program;
    if (const std::string failed = program.Start(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    CMainFrame* frame = program.Frame();
    frame->setWindowState(Qt::WindowNoState);
    frame->resize(1500, 940);
    frame->show();
    if (!program.commands.LoadProject(large_show::DemoProgram::ShowPath(), true)) {
        state.SkipWithError("the show did not open");
        return;
    }
    QCoreApplication::processEvents();
    const auto pick = [](KitReportGrid* list) {
        if (QTreeWidgetItem* row = list->topLevelItem(0))
            list->SelectRow(row);
        QCoreApplication::processEvents();
    };
    pick(frame->AreasPane()->Report());
    pick(frame->ScenesPane()->Report());
    auto* pane = qobject_cast<CGroupsPane*>(frame->GroupsPane());
    if (pane == nullptr || pane->Grid()->cells.size() != size_t(large_show::kFixtures)) {
        state.SkipWithError("the grid does not show the show's fixtures");
        return;
    }

    double longest = 0;
    long events = 0, questions = 0;
    size_t selected = 0;
    large_show::GapMeter meter;
    for (auto _ : state) {
        pane->OnCommand(CGroupsPane::CmdUnselectAll);
        QCoreApplication::processEvents();
        Reader reader;
        std::optional<ListeningAccessibility> listening;
        if (state.range(0) != 0)
            listening.emplace([&reader](QAccessibleEvent* event) { reader.Hear(event); });
        if (listening && !listening->Listening()) {
            state.SkipWithError("no accessibility client can listen on this platform");
            break;
        }
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        pane->OnCommand(CGroupsPane::CmdSelectAll);
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, meter.Stop());
        events = reader.events;
        questions = reader.questions;
        std::vector<int> ids;
        pane->Grid()->GetSelectedFixtureIds(ids);
        selected = ids.size();
    }
    state.counters["longest_silence_ms"] = longest;
    state.counters["events"] = double(events);
    state.counters["questions"] = double(questions);
    state.counters["selected"] = double(selected);
}
BENCHMARK(BM_SelectAll)->ArgName("listening")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A fixture grid of `count` cells in rows of 60, 40 units apart, and its accessible interface.
struct Grid {
    explicit Grid(int count) : grid(facade)
    {
        std::vector<std::pair<int, std::pair<zuvaro::dmx::Fixture*, zuvaro::dmx::FixtureModel*>>> entries;
        for (int i = 0; i < count; ++i) {
            auto f = std::make_unique<zuvaro::dmx::Fixture>(nullptr);
            f->id = i + 1;
            f->pos_x = static_cast<float>(10 + 40 * (i % 60));
            f->pos_y = static_cast<float>(10 + 40 * (i / 60));
            entries.push_back({f->id, {f.get(), &model}});
            fixtures.push_back(std::move(f));
        }
        grid.ResetCells(entries);
        grid.resize(1280, 800);
        tree = QAccessible::queryAccessibleInterface(&grid);
        widgets = tree->childCount() - count;
    }
    UIDataServer facade;
    zuvaro::dmx::FixtureModel model{nullptr};
    std::vector<std::unique_ptr<zuvaro::dmx::Fixture>> fixtures;
    CGroupGrid grid;
    QAccessibleInterface* tree = nullptr;
    int widgets = 0;
};

// Places spread over the items, the same for every size.
int Spread(long step, int count) { return int((step * 7919) % count); }

void BM_GridQuestion(benchmark::State& state)
{
    OffscreenApplication();
    Grid g(int(state.range(0)));
    const int count = int(state.range(0));
    long step = 0;
    for (auto _ : state) {
        QAccessibleInterface* cell = g.tree->child(g.widgets + Spread(++step, count));
        benchmark::DoNotOptimize(cell->text(QAccessible::Name));
        benchmark::DoNotOptimize(cell->state());
    }
}
BENCHMARK(BM_GridQuestion)->Arg(100)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_GridQuestionAtPoint(benchmark::State& state)
{
    OffscreenApplication();
    const int count = int(state.range(0));
    Grid g(count);
    std::vector<QPoint> centres;
    for (int i = 0; i < 64; ++i)
        centres.push_back(g.tree->child(g.widgets + Spread(i, count))->rect().center());
    long step = 0;
    for (auto _ : state) {
        const QPoint at = centres[size_t(++step % 64)];
        benchmark::DoNotOptimize(g.tree->childAt(at.x(), at.y()));
    }
}
BENCHMARK(BM_GridQuestionAtPoint)->Arg(100)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A timeline of 3 rows of `blocks` blocks each, 4 frames apart, asked about its blocks.
void BM_TimelineQuestion(benchmark::State& state)
{
    OffscreenApplication();
    const int blocks = int(state.range(0));
    KitTrackControl control;
    control.resize(1000, 400);
    KitTrackModel& model = control.Model();
    model.SetSize(control.width(), control.height());
    model.SetTimeLineRange(0, 4 * blocks);
    model.SetViewRange(0, 4 * blocks);
    for (int r = 0; r < 3; ++r) {
        auto record = std::make_unique<KitTrackRecord>(QStringLiteral("Row %1").arg(r), QString(), r);
        for (int b = 0; b < blocks; ++b) {
            auto* block = new KitTrackBlock;
            block->position = 4 * b;
            block->length = 4;
            block->caption = QStringLiteral("Block %1").arg(b);
            record->Item()->Add(block);
        }
        model.AddRecord(std::move(record));
    }
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&control);
    const int widgets = tree->childCount() - 3;
    long step = 0;
    for (auto _ : state) {
        QAccessibleInterface* row = tree->child(widgets + int(step % 3));
        QAccessibleInterface* block = row->child(Spread(++step, blocks));
        benchmark::DoNotOptimize(block->text(QAccessible::Name));
        benchmark::DoNotOptimize(block->state());
    }
    state.counters["children"] = tree->childCount();
}
BENCHMARK(BM_TimelineQuestion)->Arg(1000)->Arg(15000)->Arg(45000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunWithOffscreenApplication(argc, argv); }
