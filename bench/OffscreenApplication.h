// The program's application object for the benchmarks that start its windows: one per
// process, on the offscreen platform unless another is set. It stands while the benchmarks
// run and is destroyed before main() returns: left to the exit handlers, it would go after
// the state of Qt's own that its destructor still uses.
#pragma once

#include "kit/KitApplication.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

inline KitApplication& OffscreenApplication() { return *KitApplication::Instance(); }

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
