// Whether a controller link is in step, and the probe that brings it back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "output/controller/LinkStep.h"

namespace {

using Clock = LinkStep::Clock;
using std::chrono::milliseconds;

constexpr uint8_t kInfo = 0x0C, kProgress = 0x05, kOnline = 0x06;
constexpr uint8_t Answer(uint8_t request) { return static_cast<uint8_t>(request | 0x80); }

// What puts the link out of step, and which probe it then sends.
struct OutCase {
    const char* name;
    std::vector<uint8_t> lost;  // answers of exchanges that ended without them
    bool stray;                 // a frame came that nothing awaited
    uint8_t probe;
};

const OutCase kOutCases[] = {
    {"a query unanswered", {Answer(0x03)}, false, kInfo},
    {"a frame nobody awaited", {}, true, kInfo},
    {"the device information unanswered", {Answer(kInfo)}, false, kProgress},
    {"it and a task progress unanswered", {Answer(kInfo), Answer(kProgress)}, false, kOnline},
    {"every probe unanswered", {Answer(kInfo), Answer(kProgress), Answer(kOnline)}, false, LinkStep::kEchoProbe},
};

}  // namespace

TEST(LinkStep, OutOfStepProbesWithARequestWhoseAnswerNothingOwedCanBe) {
    for (const OutCase& c : kOutCases) {
        SCOPED_TRACE(c.name);
        LinkStep step;
        EXPECT_TRUE(step.InStep());
        const auto now = Clock::now();
        for (uint8_t answer : c.lost) step.Lost(answer, now);
        if (c.stray) step.Stray();
        EXPECT_FALSE(step.InStep());
        EXPECT_EQ(step.ProbeRequest(now), c.probe);
    }
}

// Out of step, every frame before the probe's answer is dropped: an owed answer of the
// probe's kind settles what is owed and is not taken; the probe's own answer brings the
// link in step with nothing owed.
TEST(LinkStep, OnlyTheProbesAnswerBringsItBackInStep) {
    LinkStep step;
    const auto now = Clock::now();
    step.Lost(Answer(kInfo), now);
    step.Lost(Answer(0x03), now);
    const uint8_t probe = step.ProbeRequest(now);
    ASSERT_EQ(probe, kProgress);
    EXPECT_FALSE(step.Heard(probe, Answer(0x03)));
    EXPECT_FALSE(step.Heard(probe, Answer(kInfo)));
    EXPECT_FALSE(step.Heard(probe, Answer(0x09)));  // a copy of some earlier answer
    EXPECT_FALSE(step.InStep());
    EXPECT_TRUE(step.Heard(probe, Answer(kProgress)));
    EXPECT_TRUE(step.InStep());
    EXPECT_EQ(step.Owed(), 0u);
    // In step again, the first probe is the device information.
    step.Stray();
    EXPECT_EQ(step.ProbeRequest(now), kInfo);
}

// With every probe kind's answer owed, the probe is the one whose answer repeats what it
// asked, until the oldest owed answers are too old to be looked for any more.
TEST(LinkStep, EveryProbeOwedLeavesTheEchoProbeUntilTheOldestAreTooOld) {
    LinkStep step;
    const auto now = Clock::now();
    for (uint8_t lost : {Answer(kInfo), Answer(kProgress), Answer(kOnline), Answer(kInfo)}) step.Lost(lost, now);
    ASSERT_EQ(step.ProbeRequest(now), LinkStep::kEchoProbe);
    step.Lost(Answer(LinkStep::kEchoProbe), now);
    EXPECT_EQ(step.ProbeRequest(now), LinkStep::kEchoProbe);
    const auto later = now + milliseconds(LinkStep::kOwedForMs + 1);
    step.Lost(Answer(kProgress), later);
    EXPECT_EQ(step.ProbeRequest(later), kInfo);
    EXPECT_EQ(step.Owed(), 1u);
}

TEST(LinkStep, ALinkOpenedAnewIsInStepAndOwesNothing) {
    LinkStep step;
    step.Lost(Answer(kInfo));
    step.Stray();
    step.Fresh();
    EXPECT_TRUE(step.InStep());
    EXPECT_EQ(step.Owed(), 0u);
    EXPECT_EQ(step.ProbeRequest(), kInfo);
}

// What is owed is bounded: the oldest goes to make room.
TEST(LinkStep, OwedAnswersAreBounded) {
    LinkStep step;
    const auto now = Clock::now();
    step.Lost(Answer(kInfo), now);
    for (size_t i = 0; i < LinkStep::kMaxOwed; ++i) step.Lost(Answer(0x03), now);
    EXPECT_EQ(step.Owed(), LinkStep::kMaxOwed);
    EXPECT_EQ(step.ProbeRequest(now), kInfo);
}

// The echo probes' numbers go on in the state a new record takes over (a rescan): an echo
// probe's answer owed on the old record's link is never taken for the new one's.
TEST(LinkStep, EchoNumbersGoOnInTheStateTakenOver) {
    LinkStep old_record;
    const uint32_t first = old_record.NextEcho();
    old_record.Lost(Answer(LinkStep::kEchoProbe));
    LinkStep taken_over = old_record;
    EXPECT_NE(taken_over.NextEcho(), first);
}
