#include "output/playback/PlaybackScheduler.h"

#include "DmxLog.h"
#include "output/playback/PlaybackRealtime.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr uint64_t kNsPerMs = 1000000;
constexpr uint64_t kPeriodNs = PlaybackScheduler::kPlayPeriodMs * kNsPerMs;
}  // namespace

PlaybackScheduler::PlaybackScheduler(std::function<void()> on_play_timer) : on_play_timer_(std::move(on_play_timer)) {}

PlaybackScheduler::~PlaybackScheduler() { Stop(); }

bool PlaybackScheduler::Start() {
    std::unique_lock<std::mutex> lock(start_mutex_);
    if (!thread_.joinable()) {
        start_done_ = false;
        thread_ = std::thread(&PlaybackScheduler::ThreadMain, this);
    }
    // Woken by the thread as soon as its loop exists: no polling, no dead time.
    start_cv_.wait(lock, [this] { return start_done_; });
    return ready_.load();
}

void PlaybackScheduler::Stop() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(start_mutex_);
        start_cv_.wait(lock, [this] { return start_done_; });
    }
    stop_requested_ = true;
    if (ready_) uv_async_send(&wake_);
    thread_.join();

    std::lock_guard<std::mutex> lock(start_mutex_);
    start_done_ = false;
    ready_ = false;
    stop_requested_ = false;
    play_timer_requested_ = false;
    play_timer_running_ = false;
    current = nullptr;
    playing = false;
}

void PlaybackScheduler::StartPlayTimer() {
    if (!ready_) return;
    play_timer_requested_ = true;
    uv_async_send(&wake_);
}

void PlaybackScheduler::ThreadMain() {
    thread_id_ = std::this_thread::get_id();
    bool ok = uv_loop_init(&loop_) == 0;
    if (ok) {
        uv_async_init(&loop_, &wake_, &PlaybackScheduler::OnWake);
        wake_.data = this;
        uv_timer_init(&loop_, &keep_alive_);
        keep_alive_.data = this;
        uv_timer_init(&loop_, &play_timer_);
        play_timer_.data = this;
    } else {
        DmxLog(kLogError, "DmxMng", "playback loop cannot be made");
    }
    {
        std::lock_guard<std::mutex> lock(start_mutex_);
        ready_ = ok;
        start_done_ = true;
    }
    start_cv_.notify_all();
    if (ok) {
        // Frames must come on time on a busy machine too.
        realtime_ = PlaybackRealtime::RequestForThisThread();
        uv_timer_start(&keep_alive_, &PlaybackScheduler::OnKeepAlive, kKeepAliveMs, kKeepAliveMs);
        uv_run(&loop_, UV_RUN_DEFAULT);
        uv_loop_close(&loop_);
    }
    thread_id_ = std::thread::id();
}

void PlaybackScheduler::OnWake(uv_async_t* handle) {
    auto* self = static_cast<PlaybackScheduler*>(handle->data);
    if (self->stop_requested_) {
        uv_timer_stop(&self->play_timer_);
        uv_timer_stop(&self->keep_alive_);
        uv_close(reinterpret_cast<uv_handle_t*>(&self->play_timer_), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&self->keep_alive_), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&self->wake_), nullptr);
        return;
    }
    if (self->play_timer_requested_.exchange(false) && !self->play_timer_running_) {
        self->play_timer_running_ = true;
        self->next_due_ns_ = uv_hrtime() + kPeriodNs;
        self->ArmPlayTimer();
    }
}

void PlaybackScheduler::OnPlayTimer(uv_timer_t* handle) {
    auto* self = static_cast<PlaybackScheduler*>(handle->data);
    // The loop wakes up to a millisecond early; the rest is slept to the slot's time.
    if (const uint64_t now = uv_hrtime(); now < self->next_due_ns_) {
        const uint64_t due = self->next_due_ns_;
        timespec at{static_cast<time_t>(due / 1000000000u), static_cast<long>(due % 1000000000u)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    self->on_play_timer_();
    if (self->stop_requested_) return;  // the wake-up closes the handles

    // The next slot of the grid; slots more than half a period gone are skipped.
    self->next_due_ns_ += kPeriodNs;
    const uint64_t now = uv_hrtime();
    while (self->next_due_ns_ + kPeriodNs / 2 <= now) {
        self->next_due_ns_ += kPeriodNs;
        ++self->skipped_slots_;
    }
    self->ArmPlayTimer();
}

void PlaybackScheduler::OnKeepAlive(uv_timer_t*) {}

void PlaybackScheduler::ArmPlayTimer() {
    // libuv counts whole milliseconds from the loop's clock: refresh it, then wait the
    // whole milliseconds left; the expiry sleeps the fraction.
    uv_update_time(&loop_);
    const uint64_t now = uv_hrtime();
    const uint64_t delay_ms = next_due_ns_ > now ? (next_due_ns_ - now) / kNsPerMs : 0;
    uv_timer_start(&play_timer_, &PlaybackScheduler::OnPlayTimer, delay_ms, 0);
}
