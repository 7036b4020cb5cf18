#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "output/controller/VantoDevice.h"

// The watch of a controller while live output flows to it. Live frames await no answer,
// so now and then a question that changes nothing (the device information) goes out
// behind a frame with the link's proof right behind it (to a controller that holds one
// request, once the question's answer came), and the frames that follow gather
// its answer from the link without waiting: the output never waits for the watch. A proof
// sent with its question and still unanswered a round trip after the answer came is asked
// again alone; whether the first was answered teaches the link whether the controller
// holds one request (VantoLink::LearnTogether). Only
// frames that flow carry questions. An answer (0x8C carrying the record's identifier) that
// comes after every earlier proof's answer and before its question's proof's answer finds
// the controller reached (a copy of an earlier answer comes before an earlier proof's
// answer, or alone), and so does one that comes behind that proof's answer within the
// window the network was seen to reorder by; kMissesToSilence questions in a row left
// unanswered for kAnswerLimitMs each find it silent.
//
// The link stays the exchanges' own: an exchange that takes it (HandOver) while an answer
// is still owed finds the link out of step, and so does a frame gathered here that is no
// question's answer. Used only with the controller's link held.
class LiveWatch {
public:
    using Clock = std::chrono::steady_clock;
    using Finding = VantoDevice::Finding;

    // Its limits (vanto_limits): a question at most every kAskEveryMs while the controller
    // answers, missed after kAnswerLimitMs (its answer may still come), kMissesToSilence missed
    // in a row find it silent; frames no more than kFlowGapMs apart flow (a lone frame, a
    // colour tried out, asks nothing).
    static constexpr int kAskEveryMs = vanto_limits::kAskEveryMs;
    static constexpr int kAnswerLimitMs = vanto_limits::kAnswerLimitMs;
    static constexpr int kMissesToSilence = vanto_limits::kMissesToSilence;
    static constexpr int kFlowGapMs = vanto_limits::kFlowGapMs;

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
    // Reads the frames gathered at `now`: whether one answered a question, and whether one
    // was no question's answer.
    void Read(VantoDevice& device, Clock::time_point now, bool* answered, bool* stray);
    // The last question's answer came, the proof sent with it not within a round trip: a
    // proof goes after the answer.
    void ProofAgain(VantoDevice& device, Clock::time_point now);

    VantoDevice* device_ = nullptr;
    struct Asked {
        Clock::time_point at;
        uint32_t proof;   // the id of the proof behind it
        bool proof_sent;  // false: the controller holds one request, the proof goes after the answer
        bool together = false;  // the proof went with the question, its answer not heard yet
        uint32_t later = 0;     // the id of a proof sent after the answer (0: none)
    };
    std::vector<Asked> owed_;  // the questions still unanswered
    // A question whose proof's answer came with no answer before it: its answer may still
    // come behind it within the window the network was seen to reorder by (until `until`).
    // Past it, the question is missed and the first answer that comes later is taken for its
    // late answer: it counts for no later question (a question whose wait took it owes
    // nothing more), and teaches the window.
    struct Behind {
        uint32_t proof = 0;  // 0: none
        Clock::time_point proof_at{}, until{};
    } behind_;
    Clock::time_point late_proof_at_{};  // the missed question's proof's answer; none: {}
    bool took_late_ = false;             // the late answer came since the last question went out
    bool answer_since_proof_ = false;  // an answer came since the last proof's answer
    Clock::time_point answer_at_{};    // the last question's answer came, its proof's not
    bool asking_ = false;             // the last question is within its limit
    Clock::time_point asked_at_{};
    Clock::time_point last_frame_{};
    int misses_ = 0;
    std::atomic<bool> silent_{false};
};
