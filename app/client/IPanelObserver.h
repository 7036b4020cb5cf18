#pragma once

#include <cstdint>

// The codes that panes send each other through the facade, and that the engine's
// playback events become. 3 is not used.
namespace PanelEvent {
enum Code : int {
    FixturesChanged = 1,          // parameter 0
    CurrentAreaChanged = 2,       // pointer to the int id of the new current area; the facade only
    AreasReloaded = 4,            // 0
    CurrentSceneChanged = 5,      // 0; the facade only
    SceneUpdated = 6,             // 0
    ProjectLoaded = 7,            // 0
    FixtureSelectionChanged = 8,  // pointer to the vector of selected fixture ids, or 0
    TimelineRowsBuilt = 9,        // pointer to a bool: the timeline has rows
    PlaybackStarted = 10,         // 0; engine events only
    PlaybackStopped = 11,         // 0; engine events only
    TimelineCursor = 12,          // frame of the playing scene, -1 for its start; engine events only
    TimeTriggersChanged = 13,     // 0; the current area's time triggers were added or deleted
    DeviceLinkChanged = 14,       // 1 a command reached the controller, 0 one found it gone, 2 its link is there
                                  // but it answers nothing; engine events only
    ModifiedChanged = 15,         // the facade's modified flag, 1 set, 0 clear; the facade only
    ScenesChanged = 16,           // 0; the current area's scenes were renamed or moved
    ControllerChanged = 17,       // 0; the controller in use, or the UDP port it is spoken to from; the facade only
};
}  // namespace PanelEvent

// A pane that hears what other panes changed. It registers with the facade and passes
// its own observer part as sender when it notifies, so it never hears itself. The
// parameter is valid only during the call.
class IPanelObserver {
public:
    virtual ~IPanelObserver() = default;
    virtual void Notify(IPanelObserver* sender, int code, intptr_t parameter) {}
};
