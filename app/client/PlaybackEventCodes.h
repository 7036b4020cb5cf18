#pragma once

#include <atomic>
#include <cstdint>

class UIDataServer;

// Turns the events of a playing scene (the "event" of each "ScenePlay" reply) into
// engine-event codes for the facade: 1 started -> 10; 2 a frame -> 12 with the played-frame
// counter, incremented first; 5 stopped -> 11; 6 a pass begins -> 12 with -1. Events 3, 4,
// 7 and any other send nothing. The fixture grid that plays a scene keeps one.
class PlaybackEventCodes {
public:
    // false when the event sends nothing.
    bool Translate(int engineEvent, int& code, intptr_t& value);

    // Translates the event and sends it with UIDataServer::SendEngineEvent; false when the
    // event sends nothing.
    bool Deliver(UIDataServer& facade, int engineEvent);

    // Set by the GUI thread before playback starts; counted on by the playback thread.
    std::atomic<int> playedFrames{0};
};
