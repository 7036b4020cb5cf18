#pragma once

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "output/playback/PlaybackRealtime.h"

class PlaybackEngine;

// The playback thread of one engine: a libuv loop of its own with a keep-alive timer
// (1000 ms, doing nothing) and the play timer (every 40 ms), and a wake-up handle
// through which other threads start the play timer or end the loop. The play timer
// keeps to a fixed 40 ms grid from its start, so lateness of one expiry is not carried
// into the next; a slot that has fully passed is skipped, never made up in a burst.
// The thread asks for real-time scheduling as it starts (PlaybackRealtime).
class PlaybackScheduler {
public:
    static constexpr uint64_t kPlayPeriodMs = 40;
    static constexpr uint64_t kKeepAliveMs = 1000;

    // `on_play_timer` runs on the playback thread at every expiry of the play timer.
    explicit PlaybackScheduler(std::function<void()> on_play_timer);
    ~PlaybackScheduler();
    PlaybackScheduler(const PlaybackScheduler&) = delete;
    PlaybackScheduler& operator=(const PlaybackScheduler&) = delete;

    // Starts the thread unless it runs and returns once its loop is made (at once when
    // it already was). False when the loop could not be made.
    bool Start();
    // Ends the loop and joins the thread. Never on the playback thread, and never while
    // holding a lock that a playback tick may wait for.
    void Stop();
    bool Running() const { return ready_.load(); }
    bool OnPlaybackThread() const { return std::this_thread::get_id() == thread_id_.load(); }

    // Has the playback thread start the play timer (first expiry 40 ms later) unless it
    // already runs. Never waits.
    void StartPlayTimer();

    // How the playback thread got its priority (kNone until it asked).
    PlaybackRealtime::Grant realtime() const { return realtime_.load(); }

    // Slots of the 40 ms grid that passed without an expiry since the timer started.
    uint64_t skipped_slots() const { return skipped_slots_.load(); }

    // The player that the play timer ticks, and whether it plays. Written by commands
    // under the engine lock; read by the playback thread.
    std::atomic<PlaybackEngine*> current{nullptr};
    std::atomic<bool> playing{false};

private:
    void ThreadMain();
    void ArmPlayTimer();
    static void OnWake(uv_async_t* handle);
    static void OnPlayTimer(uv_timer_t* handle);
    static void OnKeepAlive(uv_timer_t* handle);

    std::function<void()> on_play_timer_;
    std::thread thread_;
    std::atomic<std::thread::id> thread_id_{};

    std::mutex start_mutex_;
    std::condition_variable start_cv_;
    bool start_done_ = false;  // the thread has made its loop or failed to
    std::atomic<bool> ready_{false};

    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> play_timer_requested_{false};

    // Playback-thread state.
    uv_loop_t loop_{};
    uv_async_t wake_{};
    uv_timer_t keep_alive_{};
    uv_timer_t play_timer_{};
    bool play_timer_running_ = false;
    uint64_t next_due_ns_ = 0;
    std::atomic<uint64_t> skipped_slots_{0};
    std::atomic<PlaybackRealtime::Grant> realtime_{PlaybackRealtime::Grant::kNone};
};
