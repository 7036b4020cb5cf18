#include "output/playback/PlaybackEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include <opencv2/core.hpp>

#include "DmxLog.h"
#include "EventData.h"
#include "JsonReply.h"
#include "core/model/FixtureIndex.h"
#include "core/model/PlayerTick.h"
#include "core/model/Scene.h"
#include "output/playback/PlaybackHost.h"
#include "output/playback/PlaybackScheduler.h"

namespace {

enum PlaybackEvent : int {
    kEventPlay = 1,
    kEventFrame = 2,
    kEventPause = 3,
    kEventContinue = 4,
    kEventStop = 5,
    kEventPassStart = 6,
    kEventPassEnd = 7,
};

std::string EventText(int code) {
    JsonReply reply;
    reply.AddInt("event", code);
    return reply.ToString();
}

std::string FrameText(int tick, const void* uvs, const void* ris) {
    JsonReply reply;
    reply.AddInt("tick", tick);
    reply.AddPointer("uvs", uvs);
    reply.AddPointer("ris", ris);
    reply.AddInt("event", kEventFrame);
    return reply.ToString();
}

// Calls the callback with one event; whatever it throws stays here.
void Call(const PlaybackEngine::Callback& cb, const std::string& text) {
    EventData event(text);
    try {
        cb(&event);
    } catch (const std::exception& e) {
        DmxLog(kLogError, "DmxMng", "playback callback failed: %s", e.what());
    } catch (...) {
        DmxLog(kLogError, "DmxMng", "playback callback failed");
    }
}

// The first 16 levels as " %02X" each, two blanks, then each as a character when it is
// a letter or a digit, else ".".
std::string LevelDump(const std::vector<ChannelStep>& row) {
    std::string hex, chars;
    for (size_t i = 1; i < row.size() && i <= 16; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, " %02X", row[i].value);
        hex += buf;
        chars += std::isalnum(row[i].value) ? static_cast<char>(row[i].value) : '.';
    }
    return hex + "  " + chars;
}

// Whether any cell of the row differs from a cleared one (all of its bytes zero).
bool HoldsSteps(const std::vector<ChannelStep>& row) {
    constexpr size_t kBlock = 64;
    const size_t n = row.size();
    for (size_t at = 0; at < n; at += kBlock) {
        uint64_t any = 0;
        const size_t end = std::min(n, at + kBlock);
        for (size_t i = at; i < end; ++i) {
            uint64_t bits = 0;
            std::memcpy(&bits, &row[i], sizeof bits);
            any |= bits;
        }
        if (any != 0) return true;
    }
    return false;
}

}  // namespace

PlaybackEngine::PlaybackEngine(PlaybackHost* owner) : owner(owner) { ResetUniverses(); }

PlaybackEngine::~PlaybackEngine() {
    if (scheduler_) StopThread();
}

void PlaybackEngine::ResetUniverses() {
    universes.assign(kUniverseRows, std::vector<ChannelStep>(kChannelColumns));
}

bool PlaybackEngine::IsEnginePlayer() const { return owner != nullptr && owner->EnginePlayer() == this; }

bool PlaybackEngine::IsCurrent() const { return scheduler_ && scheduler_->current.load() == this && active; }

bool PlaybackEngine::IsPlaying() const { return scheduler_ && scheduler_->current.load() == this && scheduler_->playing; }

void PlaybackEngine::Play(int area_id_, int scene_id_, const std::vector<int>& fixture_ids_,
                          const std::vector<int>& rect_ids_, bool cycle_, bool use_scheduler, Callback callback_) {
    area_id = area_id_;
    scene_id = scene_id_;
    fixture_ids = fixture_ids_;
    rect_ids = rect_ids_;
    cycle = cycle_;
    callback = std::move(callback_);
    active = true;
    scheduled = use_scheduler;
    if (use_scheduler) {
        StartThread();
        scheduler_->current = this;
        scheduler_->playing = true;
        scheduler_->StartPlayTimer();
    }
    Raise(kEventPlay);
}

void PlaybackEngine::StopState() {
    active = false;
    if (scheduler_ && scheduler_->current.load() == this) scheduler_->playing = false;
}

void PlaybackEngine::Stop() {
    StopState();
    Raise(kEventStop);
}

void PlaybackEngine::Pause() {
    if (scheduler_ && scheduler_->current.load() == this) scheduler_->playing = false;
    Raise(kEventPause);
}

void PlaybackEngine::Continue() {
    if (scheduler_ && scheduler_->current.load() == this) scheduler_->playing = true;
    Raise(kEventContinue);
}

void PlaybackEngine::Raise(int code) {
    if (!callback) return;
    Callback cb = callback;
    std::string text = EventText(code);
    if (IsEnginePlayer()) {
        // Counted until delivered (or dropped undelivered): the play timer holds its ticks
        // back meanwhile.
        ++*undelivered_;
        std::shared_ptr<void> pending(nullptr, [count = undelivered_](void*) { --*count; });
        owner->RunAfterCommand([cb = std::move(cb), text = std::move(text), pending]() mutable {
            Call(cb, text);
            pending.reset();
        });
    } else
        Call(cb, text);
}

void PlaybackEngine::Deliver(const std::string& text, std::unique_lock<std::recursive_mutex>* lock) {
    if (!callback) return;
    Callback cb = callback;  // a "ScenePlay" during the call may replace the kept one
    if (lock != nullptr) lock->unlock();
    Call(cb, text);
    if (lock != nullptr) lock->lock();
}

void PlaybackEngine::OnTick() { RunTick(nullptr); }

void PlaybackEngine::OnPlayTimer() {
    if (!IsPlaying() || owner == nullptr) return;
    std::unique_lock<std::recursive_mutex> lock(owner->EngineLock());
    if (!IsPlaying()) return;  // stopped or paused while the tick waited for the lock
    // A command's events still on their way come first; the next slot tries again.
    if (undelivered_->load() > 0) return;
    RunTick(&lock);
}

void PlaybackEngine::RunTick(std::unique_lock<std::recursive_mutex>* lock) {
    if (tick == 0) Deliver(EventText(kEventPassStart), lock);

    // Only rows that hold something are cleared: most of the 256 stay untouched.
    for (size_t u = 1; u < universes.size(); ++u)
        if (HoldsSteps(universes[u])) std::fill(universes[u].begin(), universes[u].end(), ChannelStep());
    const int rendered = tick;
    // Ids are looked up at every tick: a scene or fixture that went away renders nothing.
    const int area = area_id, scene = scene_id;
    FrameImages images;
    {
        // The model stays as it is while the tick renders; on the engine player's thread
        // what the tick looked up stays until a command may have changed the model.
        std::optional<zuvaro::dmx::PlayerTick> keep;
        if (lock != nullptr) keep.emplace();
        const zuvaro::dmx::FixtureIndex::Frozen frozen;
        for (int id : fixture_ids) owner->RenderFixture(area, scene, id, rendered, universes);
        for (int id : rect_ids) {
            owner->RenderRectImage(area, scene, id, rendered, images);
            owner->RenderRect(area, scene, id, rendered, universes);
        }
    }
    // The tick's own copies: the effects' pictures may change once the lock is released.
    for (auto& [id, image] : images)
        if (image != nullptr) image = new cv::Mat(image->clone());

    // Advanced before the frame goes out, so that a seek made while the callback runs
    // (after a pause or stop) is not undone by this tick.
    tick = rendered + 1;
    if (callback) {
        if (log_frames && universes.size() > 1)
            DmxLog(kLogInfo, "--", "P :(%03d bytes) %s", 512, LevelDump(universes[1]).c_str());
        Deliver(FrameText(rendered, &universes, &images), lock);
    }

    zuvaro::dmx::Scene* found = nullptr;
    if (owner->FindScene(area_id, scene_id, found) == 0 && found != nullptr && tick >= found->timeline_duration) {
        Deliver(EventText(kEventPassEnd), lock);
        if (cycle) {
            tick = 0;
        } else {
            StopState();
            Deliver(EventText(kEventStop), lock);
        }
    }

    for (auto& [id, image] : images) delete image;
}

void PlaybackEngine::StartThread() {
    if (!scheduler_) scheduler_ = std::make_unique<PlaybackScheduler>([this] { OnPlayTimer(); });
    if (!scheduler_->Running() && !scheduler_->Start())
        DmxLog(kLogError, "DmxMng", "playback thread did not start");
}

void PlaybackEngine::StopThread() {
    if (scheduler_) scheduler_->Stop();
}
