// Frame timing of scene playback: a scene of two universes of RGB fixtures under curve
// effects plays on the engine's playback thread, and the time of every frame event is
// taken over the whole run, on a quiet machine and beside a CPU load of our own on every
// core (busy threads at normal priority).
//
// Each frame is handled as the program handles it: the fixture grid's playback callback
// (CGroupGrid::OnPlayEvent) colours the grid's cells from the frame and hands the frame to
// the window, waiting until the GUI thread has taken it (the timeline cursor and a repaint
// of the shown grid), while this program's main thread runs the GUI's event loop.
//
// Frames sit on a fixed 40 ms grid from the first one. The player skips a slot only when
// it is more than half a period gone by the end of the frame before, so each frame is
// given the first slot after the previous frame's that was not yet half gone when the
// previous frame's handling ended; the slots passed over are the missing frames. A late
// frame that the next one catches up on misses nothing. No frame comes before its slot:
// the grid is laid through the earliest frame among those within half a period of the
// median, so that a frame that seems early (one the slots above took for another slot's)
// cannot move the grid under all the others; such a frame counts as on time.
//
// With a timeline, the window also shows the timelines pane of a 20-hour scene of 45,000
// blocks (its own engine), whole day in view or at the pane's first zoom (20 s), whose
// cursor every played frame moves, as the program's does.
//
// Counters: frames, missing_frames (grid slots with no frame), the median, 99th
// percentile and largest lateness of a frame behind its slot (milliseconds), and rt (1
// when the playback thread ran under SCHED_FIFO).
// The playback time in seconds is the benchmark's argument: 30 unless the program is
// started with --playback_seconds=N.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kit/KitApplication.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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
#include "client/UIDataServer.h"
#include "layout/CGroupGrid.h"

#include "DayLongTimeline.h"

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

struct Lateness {
    double frames = 0;
    double missing = 0;
    std::vector<double> late_ms;
};

// `frames`: when each frame's event came; `ends`: when its handling ended.
Lateness OnGrid(const std::vector<std::chrono::steady_clock::time_point>& frames,
                const std::vector<std::chrono::steady_clock::time_point>& ends) {
    Lateness out;
    out.frames = static_cast<double>(frames.size());
    if (frames.empty()) return out;
    const auto since_first = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - frames.front()).count();
    };
    long slot = 0;
    std::vector<double> behind{0.0};  // behind the grid through the first frame
    for (size_t i = 1; i < frames.size(); ++i) {
        const double previous = since_first(i - 1 < ends.size() ? ends[i - 1] : frames[i - 1]);
        long next = slot + 1;
        while (static_cast<double>(next) * kPeriodMs + kPeriodMs / 2 <= previous) ++next;
        out.missing += static_cast<double>(next - slot - 1);
        slot = next;
        behind.push_back(since_first(frames[i]) - static_cast<double>(slot) * kPeriodMs);
    }
    // The first frame may have been late itself: the grid is laid through the earliest one
    // that is not half a period or more ahead of the median frame.
    const double median = Percentile(behind, 0.5);
    double earliest = median;
    for (double b : behind)
        if (b > median - kPeriodMs / 2) earliest = std::min(earliest, b);
    for (double b : behind) out.late_ms.push_back(std::max(0.0, b - earliest));
    return out;
}

// Busy threads on every core until `stop`.
class CpuLoad {
public:
    explicit CpuLoad(bool on) {
        if (!on) return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            threads_.emplace_back([this] {
                volatile uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 10000; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
            });
    }
    ~CpuLoad() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The program's window side: a shown fixture grid over the scene's fixtures (the client's
// own copies, as the program keeps them), the target of the engine's events.
struct Window {
    explicit Window(DmxMng& mng) : grid(facade) {
        model.name = "rgb";
        std::vector<std::pair<int, std::pair<Fixture*, FixtureModel*>>> entries;
        {
            std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
            for (const auto& [id, engine_fixture] : mng.fixtures) {
                auto f = std::make_unique<Fixture>(nullptr);
                f->id = id;
                f->universe_id = engine_fixture->universe_id;
                f->addr = engine_fixture->addr;
                f->channel_count = 3;
                f->pos_x = static_cast<float>(10 + 32 * ((id - 1) % 34));
                f->pos_y = static_cast<float>(10 + 32 * ((id - 1) / 34));
                entries.push_back({id, {f.get(), &model}});
                fixtures.push_back(std::move(f));
            }
        }
        grid.ResetCells(entries);
        grid.resize(1280, 800);
        grid.show();
        facade.frameWindow = &grid;
        facade.windows.repaintMainGrid = [this] { grid.update(); };
        grid.playing = true;
    }
    ~Window() {
        grid.playing = false;
        facade.windows.repaintMainGrid = nullptr;
    }

    UIDataServer facade;
    FixtureModel model{nullptr};
    std::vector<std::unique_ptr<Fixture>> fixtures;
    CGroupGrid grid;
};

// Runs the GUI's event loop until fn, run on a thread of its own, has returned.
void WhileGuiRuns(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
}

enum class Timeline { None, Day, FirstZoom };

// The timelines pane of the day-long scene, shown, its cursor moved by the window's frames.
struct TimelineWindow {
    TimelineWindow(UIDataServer& played, Timeline zoom) : show(45000) {
        if (zoom == Timeline::Day) show.Rows().SetViewRange(0, day_long::kSceneFrames);
        show.pane->show();
        played.windows.setTimelinePosition = [this](int frame) { show.pane->ShowCursorAt(frame); };
        QCoreApplication::processEvents();
    }
    day_long::Show show;
};

void PlaybackFrameTiming(benchmark::State& state, bool with_load, Timeline timeline) {
    const auto seconds = std::chrono::seconds(state.range(0));
    DmxMng* mng = nullptr;
    if (ZuDmxCreate(&mng, "demo", "") != 0 || mng == nullptr) {
        state.SkipWithError("engine not created");
        return;
    }
    const int scene_id = BuildScene(*mng);
    auto window = std::make_unique<Window>(*mng);
    std::unique_ptr<TimelineWindow> timelineWindow;
    if (timeline != Timeline::None) timelineWindow = std::make_unique<TimelineWindow>(window->facade, timeline);

    // Written by the playback thread only; read once the engine (and its thread) is gone.
    std::vector<std::chrono::steady_clock::time_point> frames, ends;
    frames.reserve(static_cast<size_t>(state.range(0)) * 26 + 64);
    ends.reserve(frames.capacity());
    int policy = -1;
    const std::string play = "{\"area_id\":1,\"scene_id\":" + std::to_string(scene_id) +
                             ",\"cycle\":1,\"use_scheduler\":1,\"cursel\":1}";
    CGroupGrid& shown = window->grid;
    EventData request(play, [&frames, &ends, &policy, &shown](EventData* ed) {
        const bool frame = zu::json::IntOr(ed->doc, "event", 0) == 2;
        if (frame) {
            frames.push_back(std::chrono::steady_clock::now());
            if (policy < 0) policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        }
        shown.OnPlayEvent(ed);
        if (frame) ends.push_back(std::chrono::steady_clock::now());
    });

    for (auto _ : state) {
        CpuLoad load(with_load);
        if (ZuDmxMagic(mng, "ScenePlay", &request) != 0) {
            state.SkipWithError("ScenePlay failed");
            break;
        }
        QEventLoop loop;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(seconds), &loop, &QEventLoop::quit);
        loop.exec();
        // The playback thread may be waiting for the GUI thread: stop it while the GUI runs.
        WhileGuiRuns([mng] {
            EventData stop("{}");
            ZuDmxMagic(mng, "SceneStop", &stop);
        });
    }
    WhileGuiRuns([mng] { ZuDmxDestory(mng); });
    if (timelineWindow) window->facade.windows.setTimelinePosition = nullptr;
    timelineWindow.reset();
    window.reset();

    const Lateness grid = OnGrid(frames, ends);
    state.counters["frames"] = grid.frames;
    state.counters["missing_frames"] = grid.missing;
    state.counters["p50_late_ms"] = Percentile(grid.late_ms, 0.5);
    state.counters["p99_late_ms"] = Percentile(grid.late_ms, 0.99);
    state.counters["max_late_ms"] = Percentile(grid.late_ms, 1.0);
    state.counters["rt"] = policy == SCHED_FIFO ? 1 : 0;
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    KitApplication app(argc, argv);

    const struct {
        const char* name;
        bool with_load;
        Timeline timeline;
    } runs[] = {
        {"PlaybackFrameTiming/quiet", false, Timeline::None},
        {"PlaybackFrameTiming/cpu_load_every_core", true, Timeline::None},
        {"PlaybackFrameTiming/timeline_45000_blocks_day", false, Timeline::Day},
        {"PlaybackFrameTiming/timeline_45000_blocks_first_zoom", false, Timeline::FirstZoom},
    };
    for (const auto& run : runs) {
        benchmark::RegisterBenchmark(run.name, PlaybackFrameTiming, run.with_load, run.timeline)
            ->Arg(seconds)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
