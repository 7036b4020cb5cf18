/*
 * Chooses the screen source: the installed pointer if set, else one shared XRandrScreens, built on
 * the first call to Current.
 */
#include "ScreenSource.h"

#include <atomic>

#include "XRandrScreens.h"

namespace {

std::atomic<ScreenSource*> g_installed{nullptr};

}  // namespace

ScreenSource& ScreenSource::Current() {
    static XRandrScreens display;
    ScreenSource* installed = g_installed.load();
    return installed != nullptr ? *installed : display;
}

void ScreenSource::Install(ScreenSource* source) { g_installed.store(source); }
