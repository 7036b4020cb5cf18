#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/links/VantoLimits.h"

// Whether a controller link is in step: the controller owes no answer, so the next answer
// frame on the link is the answer to the next request (the controller answers in the
// order it was asked). Out of step, answers to earlier requests may still come: before
// the next request the link sends a probe whose answer none of them can be, drops every
// frame before that answer, and is in step again with it.
//
// In step is not proof enough against a frame the controller sends unasked (a copy of an
// answer): each exchange proves its answer by what the controller sends back (see
// VantoDevice::Proof), never by answer times.
class LinkStep {
public:
    using Clock = std::chrono::steady_clock;

    // How long an answer that did not come is still looked for, at most. One that comes
    // later than this is taken for another; nothing the controller owes stays owed for
    // good.
    static constexpr int kOwedForMs = vanto_limits::kOwedForMs;
    // Answers owed at most at once; the oldest is forgotten to make room.
    static constexpr size_t kMaxOwed = vanto_limits::kMaxOwed;
    // The probe that can always be sent: an upload request at an offset of its own, whose
    // answer repeats the offset (see VantoDevice::Probe).
    static constexpr uint8_t kEchoProbe = 0x0A;

    bool InStep() const { return in_step_; }

    // An exchange ended without its answer (none within its limit, a stop, a link that
    // failed) after its request went out: the controller may still send `answer` (the
    // answer's command byte). A request that was never sent owes nothing.
    void Lost(uint8_t answer, Clock::time_point now = Clock::now());
    // A frame came that no request awaits, or an answer that does not fit its request or
    // cannot be told from another frame: what the controller will send next is not known.
    void Stray();
    // The link was opened anew (a new connection, a device plugged in again), or a probe's
    // answer was proved: nothing of before can come, so it is in step.
    void Fresh();

    // The request to probe with now: the first of the probe kinds whose answer nothing
    // owed can be, else kEchoProbe, whose answer tells itself by what it repeats.
    uint8_t ProbeRequest(Clock::time_point now = Clock::now());
    // While probing with `probe` (not kEchoProbe), a frame carrying `answer` came. True
    // when it is the probe's answer: the link is in step and owes nothing. Otherwise it
    // settles the oldest owed answer it fits, if any, and is dropped.
    bool Heard(uint8_t probe, uint8_t answer);
    // A frame carrying `answer` was dropped while probing: it settles the oldest owed
    // answer it fits, if any.
    void Dropped(uint8_t answer);

    // Answers owed now (only out of step).
    size_t Owed() const { return owed_.size(); }
    // The number the next echo request carries: never one an earlier echo of this link (or
    // of the record it was taken over from) carried, until 2^27 have gone.
    uint32_t NextEcho() { return echoes_++ & 0x07FFFFFFu; }

    // The requests a probe may be (they change nothing on the controller): the device
    // information, the task progress and the online receivers, in that order of choice.
    static const std::vector<uint8_t>& ProbeRequests();

private:
    struct Entry {
        uint8_t answer;
        Clock::time_point since;
    };
    bool OwesAnswer(uint8_t answer) const;

    bool in_step_ = true;
    std::vector<Entry> owed_;
    uint32_t echoes_ = 0;
};
