// The program's application object for the benchmarks that start its windows: one per
// process, on the offscreen platform unless another is set.
#pragma once

#include "kit/KitApplication.h"

#include <cstdlib>

inline KitApplication& OffscreenApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static KitApplication app(argc, argv);
    return app;
}
