#pragma once

#include "ScreenSource.h"

// The screens of the X display named by DISPLAY, read through RandR. The X libraries
// are looked up at each call (and kept once loaded), so the library needs none to load.
class XRandrScreens : public ScreenSource {
public:
    bool Screens(std::vector<ScreenInfo>& screens) override;
};
