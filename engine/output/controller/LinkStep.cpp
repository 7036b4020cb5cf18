/*
 * Tracks which answers may still arrive, oldest first, and whether the next frame can be matched
 * to its request. Lost and Stray end that certainty. ProbeRequest then picks a question no owed
 * answer can imitate, and Heard settles debts until its answer restores step.
 */
#include "output/controller/LinkStep.h"

#include <algorithm>

namespace {
constexpr uint8_t kAnswerBit = 0x80;
}  // namespace

const std::vector<uint8_t>& LinkStep::ProbeRequests() {
    static const std::vector<uint8_t> requests{0x0C, 0x05, 0x06};
    return requests;
}

void LinkStep::Lost(uint8_t answer, Clock::time_point now) {
    in_step_ = false;
    if (owed_.size() >= kMaxOwed) owed_.erase(owed_.begin());
    owed_.push_back({answer, now});
}

void LinkStep::Stray() { in_step_ = false; }

void LinkStep::Fresh() {
    in_step_ = true;
    owed_.clear();
}

bool LinkStep::OwesAnswer(uint8_t answer) const {
    return std::any_of(owed_.begin(), owed_.end(), [&](const Entry& o) { return o.answer == answer; });
}

uint8_t LinkStep::ProbeRequest(Clock::time_point now) {
    // Debts expire only here, so Owed may count stale ones until the next probe is chosen.
    std::erase_if(owed_, [&](const Entry& o) { return now - o.since > std::chrono::milliseconds(kOwedForMs); });
    for (uint8_t request : ProbeRequests())
        if (!OwesAnswer(static_cast<uint8_t>(request | kAnswerBit))) return request;
    return kEchoProbe;
}

void LinkStep::Dropped(uint8_t answer) {
    const auto owed = std::find_if(owed_.begin(), owed_.end(), [&](const Entry& o) { return o.answer == answer; });
    if (owed != owed_.end()) owed_.erase(owed);
}

bool LinkStep::Heard(uint8_t probe, uint8_t answer) {
    // Debts go first: with 0x8C owed the probe is 0x05, so 0x8C settles the debt and 0x85 restores
    // step.
    if (OwesAnswer(answer)) {
        Dropped(answer);
        return false;
    }
    if (answer != static_cast<uint8_t>(probe | kAnswerBit)) return false;
    Fresh();
    return true;
}
