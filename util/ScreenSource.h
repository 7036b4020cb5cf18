#pragma once

#include <cstdint>
#include <vector>

// A screen on the desktop: position and size in pixels.
struct ScreenInfo {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Where AppUtil::GetScreenRect learns the screens: the X display named by DISPLAY,
// or a source installed in its place (tests).
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // The screens in the display's order; false when no display is known.
    virtual bool Screens(std::vector<ScreenInfo>& screens) = 0;

    // The source in use.
    static ScreenSource& Current();
    // Installs a source (not owned); null restores the display's own.
    static void Install(ScreenSource* source);
};
