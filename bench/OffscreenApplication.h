// The program's application object for the benchmarks that start its windows: one per
// process, on the offscreen platform unless another is set. It stands while the benchmarks
// run and is destroyed before main() returns: left to the exit handlers, it would go after
// the state of Qt's own that its destructor still uses.
#pragma once

#include "kit/KitApplication.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// The application of RunWithOffscreenApplication; a benchmark program without it stops
// here (without one, no event reaches a window).
inline KitApplication& OffscreenApplication()
{
    KitApplication* app = KitApplication::Instance();
    if (app == nullptr) {
        std::fprintf(stderr, "no application object: main() must be RunWithOffscreenApplication\n");
        std::abort();
    }
    return *app;
}

// The body of main() for these benchmarks.
inline int RunWithOffscreenApplication(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int appArgc = 1;
    char* appArgv[] = {argv[0], nullptr};
    KitApplication app(appArgc, appArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
