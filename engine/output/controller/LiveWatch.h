#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "output/controller/VantoDevice.h"

// The watch of a controller while live output flows to it. Live frames await no answer,
// so now and then a question that changes nothing (the device information) goes out
// behind a frame, and the frames that follow gather its answer from the link without
// waiting: the output never waits for the watch. Only frames that flow carry questions. An answer (0x8C carrying the record's
// identifier) finds the controller reached; kMissesToSilence questions in a row left
// unanswered for kAnswerLimitMs each find it silent.
//
// The link stays the exchanges' own: an exchange that takes it (HandOver) while an answer
// is still owed finds the link out of step, and so does a frame gathered here that is no
// question's answer. Used only with the controller's link held.
class LiveWatch {
public:
    using Clock = std::chrono::steady_clock;
    using Finding = VantoDevice::Finding;

    // A question goes out at most this often while the controller answers.
    static constexpr int kAskEveryMs = 1000;
    // A question not answered within this is missed (its answer may still come).
    static constexpr int kAnswerLimitMs = 1000;
    // Questions missed in a row that find the controller silent.
    static constexpr int kMissesToSilence = 3;
    // Frames this close behind each other flow: a lone frame (a colour tried out) asks
    // nothing.
    static constexpr int kFlowGapMs = 1000;

    // A live frame went out on the device's link at `now`: gathers what came, asks when a
    // question is due. The finding, when the frame's look found one.
    std::optional<Finding> AfterFrame(VantoDevice& device, Clock::time_point now = Clock::now());
    // An exchange takes the link: what the watch's questions still owe is left to it, and
    // the watch starts afresh with the next frame.
    void HandOver();
    // The record watched is destroyed or replaced: nothing of it is touched again.
    void Forget();
    // The last questions went unanswered: a frame that reached the link says nothing of
    // whether the controller answers.
    bool Silent() const { return silent_.load(); }

private:
    // Reads the frames gathered: whether one answered a question, and whether one was no
    // question's answer.
    void Read(VantoDevice& device, bool* answered, bool* stray);

    VantoDevice* device_ = nullptr;
    std::vector<Clock::time_point> owed_;  // when each question still unanswered went out
    bool asking_ = false;             // the last question is within its limit
    Clock::time_point asked_at_{};
    Clock::time_point last_frame_{};
    int misses_ = 0;
    std::atomic<bool> silent_{false};
};
