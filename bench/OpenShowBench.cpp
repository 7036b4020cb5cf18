// Opening the 32-universe show (LargeShowBuild.h, a file of about 41 MB) in the program, as
// File > Open does: the main window stands in Demo on the offscreen platform, and a timer
// that asks to fire every 10 ms measures how long the window's thread goes without turning
// its event loop (so without a repaint). The counters give the open's time, the longest
// gap while the file is read and the loaded project is shown (longest_gap_ms), the gap the
// work queued by the open leaves after it returns (after_open_ms), and the loaded
// fixtures, which must be the show's.
#include <benchmark/benchmark.h>

#include "LargeShowProgram.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace {

void BM_OpenLargeShow(benchmark::State& state)
{
    large_show::DemoProgram program;
    if (const std::string failed = program.Start(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    UIDataServer& facade = program.facade;
    ProjectCommands& commands = program.commands;

    double longest = 0, after = 0;
    int fixtures = 0;
    large_show::GapMeter meter;
    for (auto _ : state) {
        // Each round after the first opens the show over the one the last round opened.
        QCoreApplication::processEvents();
        meter.Start();
        QElapsedTimer open;
        open.start();
        const bool loaded = commands.LoadProject(large_show::DemoProgram::ShowPath(), true);
        state.SetIterationTime(static_cast<double>(open.nsecsElapsed()) / 1e9);
        longest = std::max(longest, meter.Stop());
        QElapsedTimer rest;
        rest.start();
        QCoreApplication::processEvents();
        after = std::max(after, static_cast<double>(rest.nsecsElapsed()) / 1e6);
        if (!loaded) {
            state.SkipWithError("the show did not open");
            break;
        }
        facade.Send("GetCountOfFixture", "{}", [&](EventData* reply) { fixtures = reply->GetInt("count"); });
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["after_open_ms"] = after;
    state.counters["fixtures"] = fixtures;
}
BENCHMARK(BM_OpenLargeShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunWithOffscreenApplication(argc, argv); }
