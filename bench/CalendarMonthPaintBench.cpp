// The calendar's month view of an area with 200 time triggers: reading the items of the
// 42 days shown and painting them into an image. Target: under 50 ms per paint.
#include <benchmark/benchmark.h>

#include "client/EngineLink.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"
#include "timeline/calendar/CCalendarView.h"

#include <QApplication>
#include <QImage>

#include <memory>
#include <string>

namespace {

// The real engine, in demo mode, so the triggers go through the engine's own commands.
class DemoLink : public EngineLink {
public:
    int Create(DmxMng** out, std::string, std::string link) override { return EngineLink::Create(out, "demo", link); }
};

QApplication& App()
{
    static int argc = 1;
    static char name[] = "CalendarMonthPaintBench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void FillArea(UIDataServer& facade, int triggers)
{
    facade.SetCurrentArea(1);  // the permanent global area
    for (int scene = 0; scene < 8; ++scene) {
        JsonRequest request;
        request.AddInt("area_id", 1);
        request.AddString("name", "Scene " + std::to_string(scene + 1));
        facade.Send("AddScene", request);
    }
    // One-off triggers spread over the month shown, some weekly and daily series.
    for (int i = 0; i < triggers; ++i) {
        std::string cron;
        if (i % 10 == 0)
            cron = std::to_string(i % 60) + " 20 * * * *";
        else if (i % 10 == 1)
            cron = "0 " + std::to_string(i % 24) + " * * " + std::to_string(i % 7) + " *";
        else
            cron = std::to_string(i % 60) + " " + std::to_string(i % 24) + " " + std::to_string(1 + i % 28) + " 3 * 2025";
        JsonRequest request;
        request.AddInt("area_id", 1);
        request.AddInt("scene_id", 1 + i % 8);
        request.AddString("cron", cron);
        facade.Send("AddTimeTrigger", request);
    }
}

void BM_MonthViewPaint(benchmark::State& state)
{
    App();
    UIDataServer facade;
    facade.SetEngineLink(std::make_shared<DemoLink>());
    if (facade.Init() != 0) {
        state.SkipWithError("no engine");
        return;
    }
    FillArea(facade, int(state.range(0)));
    CCalendarView view(facade);
    view.resize(1400, 800);
    view.SetActiveView(ICalendarViewModes::MonthView);
    view.SetMonthCompressWeekend(false);
    view.Calendar()->ShowDate(QDate(2025, 3, 15));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.Refresh();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["items"] = double(view.Calendar()->Layout().Placed().size());
}
BENCHMARK(BM_MonthViewPaint)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
