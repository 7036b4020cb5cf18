/*
 * Lists the monitors of an X display through libraries opened at run time, so a system without
 * them gets a plain false. Each call opens its own display connection, asks RandR for the monitors
 * if library and server offer it, falls back to the size of the whole X screen, and closes the
 * connection again. Once the display is open, the call returns true with at least one screen.
 */
#include "XRandrScreens.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// Layout of the RandR monitor record (XRRMonitorInfo).
struct MonitorInfo {
    // The order and types of the fields must match the library's record, because its array is read
    // directly through this type; here only position and pixel size are used.
    unsigned long name;
    int primary;
    int automatic;
    int noutput;
    int x;
    int y;
    int width;
    int height;
    int mwidth;
    int mheight;
    unsigned long* outputs;
};

using OpenDisplayFn = void* (*)(const char*);
using CloseDisplayFn = int (*)(void*);
using DefaultRootWindowFn = unsigned long (*)(void*);
using DefaultScreenFn = int (*)(void*);
using DisplaySizeFn = int (*)(void*, int);
using QueryFn = int (*)(void*, int*, int*);
using GetMonitorsFn = MonitorInfo* (*)(void*, unsigned long, int, int*);
using FreeMonitorsFn = void (*)(MonitorInfo*);

// Owns one dlopen handle. Copying is disabled because two owners would close the same handle
// twice.
class Library {
public:
    // RTLD_NODELETE keeps the code mapped after dlclose, so later calls find it already loaded.
    explicit Library(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    ~Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    template <typename Fn>
    Fn Get(const char* symbol) const {
        // A library that failed to open and a symbol it lacks both give null, so callers need to
        // test only the function pointers.
        return handle_ != nullptr ? reinterpret_cast<Fn>(dlsym(handle_, symbol)) : nullptr;
    }

private:
    void* handle_;
};

}  // namespace

bool XRandrScreens::Screens(std::vector<ScreenInfo>& screens) {
    screens.clear();
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;

    Library x11("libX11.so.6");
    auto openDisplay = x11.Get<OpenDisplayFn>("XOpenDisplay");
    auto closeDisplay = x11.Get<CloseDisplayFn>("XCloseDisplay");
    auto rootWindow = x11.Get<DefaultRootWindowFn>("XDefaultRootWindow");
    auto defaultScreen = x11.Get<DefaultScreenFn>("XDefaultScreen");
    auto displayWidth = x11.Get<DisplaySizeFn>("XDisplayWidth");
    auto displayHeight = x11.Get<DisplaySizeFn>("XDisplayHeight");
    // All six functions are needed even without RandR, since the fallback uses the screen size
    // functions.
    if (!openDisplay || !closeDisplay || !rootWindow || !defaultScreen || !displayWidth || !displayHeight)
        return false;
    void* dpy = openDisplay(display);
    if (dpy == nullptr) return false;

    // This library is optional: if it is absent, its pointers are null and the condition below
    // goes straight to the fallback.
    Library xrandr("libXrandr.so.2");
    auto queryExtension = xrandr.Get<QueryFn>("XRRQueryExtension");
    auto queryVersion = xrandr.Get<QueryFn>("XRRQueryVersion");
    auto getMonitors = xrandr.Get<GetMonitorsFn>("XRRGetMonitors");
    auto freeMonitors = xrandr.Get<FreeMonitorsFn>("XRRFreeMonitors");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Monitors need RandR 1.5 on the server; asking an older one would raise an X error.
    if (queryExtension && queryVersion && getMonitors && freeMonitors && queryExtension(dpy, &eventBase, &errorBase) &&
        queryVersion(dpy, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        // The argument 1 asks for active monitors only; the array belongs to the library and is
        // handed back through freeMonitors after copying.
        MonitorInfo* monitors = getMonitors(dpy, rootWindow(dpy), 1, &count);
        for (int i = 0; monitors != nullptr && i < count; ++i)
            screens.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
        if (monitors != nullptr) freeMonitors(monitors);
    }
    if (screens.empty()) {
        // Without monitor records the whole X screen stands as the one screen.
        int screen = defaultScreen(dpy);
        screens.push_back({0, 0, displayWidth(dpy, screen), displayHeight(dpy, screen)});
    }
    closeDisplay(dpy);
    return true;
}
