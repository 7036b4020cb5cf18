#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/ChannelStep.h"

class PlaybackHost;
class EventData;
class PlaybackScheduler;

namespace cv {
class Mat;
}

// The player: plays one scene of an area at 25 frames per second. Each tick renders the
// played fixtures and rectangles into `universes` and hands the frame to the kept
// callback of "ScenePlay" as event 2 with "tick", "uvs" (address of `universes`) and
// "ris" (address of the tick's map of rectangle pictures); both are valid only while
// the callback runs.
//
// Events: 1 play, 2 frame, 3 pause, 4 continue, 5 stop, 6 a tick that renders tick 0
// (before it), 7 end of the scene (after its last frame).
//
// The engine's player (the host's EnginePlayer) ticks on its playback thread under the engine
// lock and calls the callback with the lock released; the events raised by Play, Stop,
// Pause and Continue inside a command reach the callback once the command has released
// the lock, and no tick runs before they have: a caller gets the events in the order they
// happen (a play's event 1 before its first tick's 6). Any other player (the show-image
// builder's) is ticked by its owner through OnTick and calls its callback directly.
class PlaybackEngine {
public:
    using UniverseTable = std::vector<std::vector<ChannelStep>>;
    using FrameImages = std::map<int, cv::Mat*>;
    using Callback = std::function<void(EventData*)>;

    static constexpr int kUniverseRows = 257;     // index = universe id, row 0 unused
    static constexpr int kChannelColumns = 513;   // index = DMX address, column 0 unused

    explicit PlaybackEngine(PlaybackHost* owner);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Continues from `tick`. With use_scheduler the playback thread starts if it does
    // not run yet, this player becomes the current one and plays. Raises 1.
    void Play(int area_id, int scene_id, const std::vector<int>& fixture_ids, const std::vector<int>& rect_ids,
              bool cycle, bool use_scheduler, Callback callback);
    void Stop();      // raises 5
    void Pause();     // raises 3
    void Continue();  // raises 4

    // Renders `tick` and advances, delivering the tick's events directly.
    void OnTick();
    // The play timer's work on the playback thread: a tick of the current player when it
    // plays, rendered under the engine lock, its events delivered without it.
    void OnPlayTimer();

    void StartThread();
    // Stops the play timer, ends the loop and joins the playback thread. Never with the
    // engine lock held, nor on a thread that a playback callback may wait for.
    void StopThread();

    // Allocates `universes`: 257 x 513 zero steps.
    void ResetUniverses();

    // This player is the current one and the playing flag is set.
    bool IsPlaying() const;
    // This player is the current one and has not been stopped (it plays or is paused).
    bool IsCurrent() const;

    PlaybackHost* owner;
    Callback callback;
    int area_id = 0;
    int scene_id = 0;
    std::vector<int> fixture_ids;
    std::vector<int> rect_ids;
    bool cycle = true;
    int tick = 0;
    bool active = true;
    bool log_frames = false;
    bool scheduled = false;
    UniverseTable universes;

private:
    // Renders one tick; `lock`, when given, is the engine lock held by the play timer,
    // released around every delivery.
    void RunTick(std::unique_lock<std::recursive_mutex>* lock);
    void StopState();
    // Hands an event to a copy of the callback, taken while the lock is held.
    void Deliver(const std::string& text, std::unique_lock<std::recursive_mutex>* lock);
    // An event of Play, Stop, Pause or Continue.
    void Raise(int code);
    bool IsEnginePlayer() const;

    std::unique_ptr<PlaybackScheduler> scheduler_;
    // Events raised inside a command that have not reached the callback yet; shared with
    // the queued deliveries, which may outlive the player.
    std::shared_ptr<std::atomic<int>> undelivered_ = std::make_shared<std::atomic<int>>(0);
};
