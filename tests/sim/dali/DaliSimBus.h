#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DaliSimClock.h"
#include "DaliSimGear.h"

// One forward frame as the bus saw it, with what came back.
struct DaliSimFrame {
    int64_t time_ms = 0;
    uint8_t address = 0;
    uint8_t data = 0;
    int answers = 0;         // gear that sent a backward frame
    bool collision = false;  // two or more different backward frames
    uint8_t answer = 0;      // the backward frame when exactly one value came back
};

// What the master hears after a forward frame.
struct DaliSimBackward {
    bool answered = false;   // a clean backward frame
    bool collision = false;  // backward frames that differ: unreadable
    uint8_t value = 0;
};

// A DALI bus of simulated control gear, with a log of every forward frame.
class DaliSimBus {
public:
    // A configuration pair: the same frame again within this time counts as its repeat.
    static constexpr int64_t kRepeatWindowMs = 100;

    explicit DaliSimBus(DaliSimClock& clock) : clock_(clock) {}

    DaliSimGear& AddGear(const DaliSimGearConfig& config);
    size_t GearCount() const { return gear_.size(); }
    DaliSimGear& Gear(size_t index) { return *gear_.at(index); }
    const DaliSimGear& Gear(size_t index) const { return *gear_.at(index); }
    // The gear holding short address a, or null.
    DaliSimGear* GearAt(int short_address);

    // Configuration commands act only on their second frame within 100 ms, as the
    // standard says, when set; otherwise on the first frame of a pair (its repeat is
    // then ignored).
    void SetSendTwice(bool strict) { strict_ = strict; }
    bool send_twice() const { return strict_; }

    // Two or more backward frames collide even when they are equal, as on a bus whose gear
    // answer a little apart (off: equal answers superpose into one clean frame).
    void SetEqualAnswersCollide(bool collide) { equal_answers_collide_ = collide; }

    // Puts one forward frame on the bus at the clock's time; every gear hears it.
    DaliSimBackward Transmit(uint8_t address, uint8_t data);

    // Called with each frame once every gear has heard it (and answered), on the thread
    // that transmits: a test can change the bus at a chosen point of a command.
    void SetFrameObserver(std::function<void(const DaliSimFrame&)> observer) {
        observer_ = std::move(observer);
    }

    const std::vector<DaliSimFrame>& Frames() const { return frames_; }
    void ClearFrames() { frames_.clear(); }
    // (address byte, data byte) of every logged frame, in order.
    std::vector<std::pair<uint8_t, uint8_t>> Sent() const;
    // One line per frame: "<ms> ms  A5 00  -> FF" / "-> none" / "-> collision".
    std::string FramesText() const;
    // Every gear's addresses, registers, groups, scenes and colour values, as JSON.
    std::string StateJson() const;

    DaliSimClock& clock() { return clock_; }

private:
    DaliSimClock& clock_;
    std::vector<std::unique_ptr<DaliSimGear>> gear_;
    std::vector<DaliSimFrame> frames_;
    bool strict_ = false;
    bool equal_answers_collide_ = false;
    bool has_last_ = false;
    bool last_was_repeat_ = false;
    DaliSimFrame last_;
    std::function<void(const DaliSimFrame&)> observer_;
};
