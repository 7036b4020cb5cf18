#pragma once

#include "core/model/ChannelStep.h"

#include <vector>

// The fixture grid that shows the playing scene. The facade plays, pauses and seeks the
// current scene through it and paints timeline frames on it; the layout's main fixture
// grid implements it and its pane hands it to the facade (UIDataServer::WindowLinks).
class IPlaybackGrid {
public:
    virtual ~IPlaybackGrid() = default;
    virtual void PlayScene() = 0;
    virtual void PauseScene() = 0;
    virtual void ContinueScene() = 0;
    // Live colours from a frame's universes; shown at the next Redraw.
    virtual void ApplyFrameColors(const std::vector<std::vector<ChannelStep>>* universes) = 0;
    // Draws the live picture now (GUI thread).
    virtual void Redraw() = 0;
    // The played-frame counter that the cursor events count on from.
    virtual void SetFrameCounter(int frame) = 0;
};
