// What a controller link remembers and measures: one entry per distinct frame within a byte
// budget, a store that forgot for room answering as is safe, times learnt from the copies
// the network delivers (with a floor and a ceiling), and a round trip measured only from
// answers the link watched arrive. Then the same through a link: a flood of copies of one
// answer or of distinct frames, a stall, copies seconds late.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"
#include "output/controller/LinkMemory.h"
#include "output/controller/VantoLink.h"
#include "output/links/DeviceFrame.h"
#include "output/links/VantoLimits.h"

namespace {

using link_memory::Clock;
using link_memory::ProofBook;
using link_memory::Remembered;
using link_memory::RoundTrip;
using std::chrono::milliseconds;
using Frame = std::vector<uint8_t>;

Frame Bytes(size_t n, uint32_t tag) {
    Frame f(n);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(tag * 131 + i * 7 + (tag >> 8));
    return f;
}

constexpr size_t Weight(size_t key_bytes) { return key_bytes + vanto_limits::kRememberedEntryBytes; }

// A controller 10 ms away: four round trips are well within the floor of a copy's time.
RoundTrip Near() {
    RoundTrip times;
    times.Sample(milliseconds(10));
    return times;
}

}  // namespace

// Copies of one frame are one entry; distinct frames beyond the budget push the oldest out.
TEST(LinkMemoryStore, OneEntryPerDistinctFrameWithinItsBytes) {
    RoundTrip times;
    const size_t budget = 64 * 1024;
    Remembered<Frame> seen(times, &RoundTrip::CopyLivesMs, budget);
    const auto t0 = Clock::now();
    const Frame answer = Bytes(1024, 1);
    for (int i = 0; i < 10000; ++i) seen.Note(answer, t0 + std::chrono::microseconds(i));
    EXPECT_EQ(seen.Size(), 1u);
    EXPECT_EQ(seen.Bytes(), Weight(1024));

    for (uint32_t i = 0; i < 10000; ++i) seen.Note(Bytes(1024, 2 + i), t0 + milliseconds(10) + std::chrono::microseconds(i));
    EXPECT_LE(seen.Bytes(), budget);
    EXPECT_EQ(seen.Size(), budget / Weight(1024));
    // The newest are held and told exactly.
    EXPECT_TRUE(seen.Has(Bytes(1024, 2 + 9999), t0 + milliseconds(20), false));
}

// A store that forgot an entry for room cannot tell a frame that arrived while that entry
// lived: the look gets the answer its caller names as safe. Once the forgotten entry's time
// is past, looks are exact again; the entries still held are exact throughout.
TEST(LinkMemoryStore, ForgettingForRoomAnswersAsIsSafe) {
    RoundTrip times = Near();
    Remembered<Frame> seen(times, &RoundTrip::CopyLivesMs, 2 * Weight(10));
    const auto t0 = Clock::now();
    const Frame a = Bytes(10, 1), b = Bytes(10, 2), c = Bytes(10, 3), never = Bytes(10, 4);
    seen.Note(a, t0);
    seen.Note(b, t0 + milliseconds(1));
    seen.Note(c, t0 + milliseconds(2));  // a goes
    const auto lived = t0 + milliseconds(1000);
    const auto after = t0 + milliseconds(vanto_limits::kCopyLivesMs + 1);

    struct Case {
        const char* name;
        const Frame& key;
        Clock::time_point arrived;
        bool if_forgotten;
        bool expected;
    };
    const Case cases[] = {
        {"forgotten, while it lived, copy taken for seen", a, lived, true, true},
        {"forgotten, while it lived, proof taken for none", a, lived, false, false},
        {"never noted, while the forgotten lived: cannot tell", never, lived, true, true},
        {"forgotten, past its time: exact", a, after, true, false},
        {"held: exact", b, lived, false, true},
        {"held, past its time: exact", b, after + milliseconds(5), true, false},
    };
    for (const Case& k : cases) EXPECT_EQ(seen.Has(k.key, k.arrived, k.if_forgotten), k.expected) << k.name;
}

// How late copies come is learnt from proofs answered twice, with a floor and a ceiling, and
// what was noted before lives as long as learnt since.
TEST(LinkTimes, CopyLatenessLearntWithAFloorAndACeiling) {
    struct Case {
        int late_ms;
        int copy_lives_ms;
        int owed_for_ms;
    };
    const Case cases[] = {
        {0, vanto_limits::kCopyLivesMs, vanto_limits::kOwedForMs},
        {1000, vanto_limits::kCopyLivesMs, vanto_limits::kOwedForMs},
        {2500, 3750, vanto_limits::kOwedForMs},
        {12000, 18000, 18000},
        {100000, vanto_limits::kCopyLateMostMs, vanto_limits::kCopyLateMostMs},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.late_ms);
        RoundTrip times = Near();
        times.CopyCame(milliseconds(k.late_ms));
        EXPECT_EQ(times.CopyLivesMs(), k.copy_lives_ms);
        EXPECT_EQ(times.OwedForMs(), k.owed_for_ms);
    }

    RoundTrip times = Near();
    Remembered<Frame> taken(times);
    const auto t0 = Clock::now();
    taken.Note(Bytes(8, 1), t0);
    EXPECT_FALSE(taken.Has(Bytes(8, 1), t0 + milliseconds(2500), false));
    times.CopyCame(milliseconds(2500));
    EXPECT_TRUE(taken.Has(Bytes(8, 1), t0 + milliseconds(2500), false)) << "noted before it was learnt";
    EXPECT_FALSE(taken.Has(Bytes(8, 1), t0 + milliseconds(3800), false));
}

// A proof answered again is a copy, and tells how late copies come: from the echo (never sent
// twice) and from a question count alike. A count goes out again only once no copy of its
// answer can come, as long as learnt since it was answered.
TEST(LinkTimes, ProofsAnsweredTwiceTeachTheLatenessAndHoldTheirCounts) {
    const uint32_t echo = VantoLink::kEchoProofOffset | 5;
    for (const uint32_t id : {echo, 9u}) {
        SCOPED_TRACE(id);
        RoundTrip times = Near();
        ProofBook book(times);
        const auto t0 = Clock::now();
        book.Sent(id, t0);
        EXPECT_EQ(book.Answered(id, t0 + milliseconds(20), t0 + milliseconds(20)), ProofBook::Heard::kFirst);
        EXPECT_FALSE(book.Known(id, t0 + milliseconds(3700)));
        EXPECT_EQ(book.Answered(id, t0 + milliseconds(2520), t0 + milliseconds(2530)), ProofBook::Heard::kCopy);
        EXPECT_EQ(times.CopyLateMs(), 2500);
        EXPECT_TRUE(book.Known(id, t0 + milliseconds(3700))) << "a copy within the lateness learnt tells something";
    }

    // Count 1 answered 2.4 s ago: free at once with the floor, not before 3 s after its answer
    // once copies 2 s late were seen; every other count is owed meanwhile.
    for (const bool learnt : {false, true}) {
        SCOPED_TRACE(learnt ? "copies 2 s late seen" : "no copy seen");
        RoundTrip times = Near();
        ProofBook book(times);
        const auto answered = Clock::now() - milliseconds(2400);
        book.Sent(1, answered - milliseconds(10));
        book.Answered(1, answered, answered);
        if (learnt) {
            book.Sent(echo, answered);
            book.Answered(echo, answered, answered);
            book.Answered(echo, answered + milliseconds(2000), answered + milliseconds(2000));
        }
        for (int c = 2; c <= vanto_limits::kQueryCounts; ++c) book.Sent(static_cast<uint32_t>(c));
        EXPECT_EQ(book.NextCount(-1), 1);
        if (learnt) {
            EXPECT_GE(Clock::now(), answered + milliseconds(3000)) << "a count came round while a copy could come";
        }
    }
}

// A Query of its own count takes from the proofs' counts: never one whose answer (a proof's
// or a Query's) may still come, the smallest free from the count asked up, -1 where none is
// free. Its answers are told as its own, never a proof's, until no copy can come.
TEST(LinkTimes, QueriesOfTheirOwnCountShareTheProofsCounts) {
    RoundTrip times = Near();
    ProofBook book(times);
    const auto t0 = Clock::now();
    book.Sent(5, t0);  // a proof, unanswered
    EXPECT_EQ(book.TakeCount(5, 8, t0), 6);
    EXPECT_TRUE(book.Counted(6, t0 + milliseconds(10)));
    EXPECT_FALSE(book.Known(6, t0 + milliseconds(10))) << "a Query's count is no proof's";
    EXPECT_FALSE(book.Counted(5, t0 + milliseconds(10))) << "a proof's count is no Query's";
    EXPECT_EQ(book.TakeCount(5, 6, t0), -1) << "both counts may still be answered";
    EXPECT_EQ(book.Answered(6, t0 + milliseconds(20), t0 + milliseconds(20)), ProofBook::Heard::kFirst);
    EXPECT_EQ(book.Answered(6, t0 + milliseconds(1520), t0 + milliseconds(1520)), ProofBook::Heard::kCopy);
    EXPECT_EQ(times.CopyLateMs(), 1500);
    // Free once no copy can come (as long as learnt since), the proof's count still owed.
    const auto copies_end = t0 + milliseconds(20 + times.CopyLivesMs());
    EXPECT_TRUE(book.Counted(6, copies_end - milliseconds(1)));
    EXPECT_FALSE(book.Counted(6, copies_end));
    EXPECT_EQ(book.TakeCount(5, 6, copies_end - milliseconds(1)), -1);
    EXPECT_EQ(book.TakeCount(5, 6, copies_end), 6);
    // A proof that takes the count later is a proof's again.
    book.Sent(7, copies_end);
    EXPECT_EQ(book.TakeCount(7, 7, copies_end), -1);
    EXPECT_TRUE(book.Known(7, copies_end + milliseconds(1)));
}

// The echoes a link remembers stay within their bytes; an echo forgotten for room tells
// nothing: its answer counts as a copy, never as a proof's first answer.
TEST(LinkTimes, EchoesForgottenForRoomCountAsCopies) {
    RoundTrip times;
    ProofBook book(times, 10 * 96);
    const size_t fixed = book.Bytes();
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < 1000; ++i) book.Sent(VantoLink::kEchoProofOffset | i, t0 + std::chrono::microseconds(i));
    EXPECT_LE(book.Bytes() - fixed, 10u * 96);
    EXPECT_EQ(book.Answered(VantoLink::kEchoProofOffset | 0, t0 + milliseconds(5)), ProofBook::Heard::kCopy);
    EXPECT_EQ(book.Answered(VantoLink::kEchoProofOffset | 999, t0 + milliseconds(5)), ProofBook::Heard::kFirst);
}

namespace {

// A link a flood reaches besides the controller's answers: each read brings up to kPerRead
// frames of the flood ahead of what the controller sent.
class FloodingPipe : public IOPipe {
public:
    static constexpr size_t kPerRead = 200;
    explicit FloodingPipe(std::unique_ptr<IOPipe> inner) : inner_(std::move(inner)) {}
    // `n` frames, the i-th made by `frame(i)`.
    void Flood(size_t n, std::function<std::vector<uint8_t>(size_t)> frame) {
        left_ = n;
        next_ = 0;
        make_ = std::move(frame);
    }
    size_t Left() const { return left_; }

    int Recv(int max_length, int timeout_ms, ByteBuffer* into) override {
        const bool flooded = Pour(into);
        return inner_->Recv(max_length, flooded ? 0 : timeout_ms, into);
    }
    int Flush(ByteBuffer* dropped) override {
        Pour(dropped);
        return inner_->Flush(dropped);
    }
    int Send(uint8_t command, const uint8_t* payload, int length) override {
        inner_->address.store(address.load());
        return inner_->Send(command, payload, length);
    }
    int SendFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames) override {
        inner_->address.store(address.load());
        return inner_->SendFrames(frames);
    }
    int ReadFailure() const override { return inner_->ReadFailure(); }
    std::chrono::steady_clock::time_point ArrivedAfter() const override { return inner_->ArrivedAfter(); }
    std::chrono::steady_clock::time_point ArrivedBy() const override { return inner_->ArrivedBy(); }
    bool IsOpen() override { return inner_->IsOpen(); }
    bool Reopen(int wait_ms) override { return inner_->Reopen(wait_ms); }
    void Abandon() override { inner_->Abandon(); }
    bool AnswersOutliveAbandon() const override { return inner_->AnswersOutliveAbandon(); }
    void Awaiting(bool awaiting) override { inner_->Awaiting(awaiting); }

private:
    bool Pour(ByteBuffer* into) {
        if (into == nullptr || left_ == 0) return false;
        for (size_t i = 0; i < kPerRead && left_ > 0; ++i, --left_) {
            const std::vector<uint8_t> f = make_(next_++);
            into->Append(f.data(), static_cast<int>(f.size()));
        }
        return true;
    }
    std::unique_ptr<IOPipe> inner_;
    size_t left_ = 0, next_ = 0;
    std::function<std::vector<uint8_t>(size_t)> make_;
};

// A Query answer of 1,022 values (a 1 KB frame); `tag` makes its values.
Frame BigQueryAnswer(uint32_t tag) {
    const Frame values = Bytes(1024, tag);
    ByteBuffer b = BuildDeviceFrame(0xFF, 0x83, values.data(), static_cast<int>(values.size()));
    return Frame(b.Bytes(), b.Bytes() + b.Length());
}

std::unique_ptr<VantoDevice> FloodedDevice(ControllerRig& rig, FloodingPipe** flooding) {
    auto udp = std::make_unique<UDPPipe>();
    udp->Open(rig.address, false, rig.udp_port, 0);
    auto wrapped = std::make_unique<FloodingPipe>(std::move(udp));
    *flooding = wrapped.get();
    return std::make_unique<VantoDevice>(std::move(wrapped), "test");
}

// A SetState with a status of its own: its result, and whether the status handed back is its own.
std::pair<int, bool> SetStateOwn(VantoDevice& d, SimController& sim, int i) {
    const uint8_t expected = static_cast<uint8_t>(2 + i % 250);
    sim.Configure([&](SimControllerState& s) { s.status = expected; });
    uint8_t status = 0;
    const int r = d.SetState(7000u + static_cast<uint32_t>(i), static_cast<uint8_t>(i), &status);
    return {r, status == expected};
}

}  // namespace

// 20,000 frames of 1 KB reach the link while it serves SetStates: copies of one answer take
// one entry, distinct frames no more than the stores' budgets (the flood is 20 MB). No
// SetState gives 0 with another's status meanwhile, and afterwards SetStates and Queries give
// their own answers.
TEST(LinkFlood, MemoryStaysWithinItsBytesAndRequestsKeepTheirAnswers) {
    constexpr size_t kFlood = 20000;
    for (const bool distinct : {false, true}) {
        SCOPED_TRACE(distinct ? "distinct frames" : "copies of one answer");
        ControllerRig rig(OwnLoopbackAddress());
        FillChannels(rig.sim);
        FloodingPipe* flooding = nullptr;
        auto device = FloodedDevice(rig, &flooding);
        ASSERT_EQ(device->KeyPress(1), zu::kOk);
        VantoLink& link = device->Link();
        const size_t before = link.MemoryBytes();

        flooding->Flood(kFlood, [distinct](size_t i) { return BigQueryAnswer(distinct ? static_cast<uint32_t>(i) : 0u); });
        size_t peak = 0;
        int i = 0;
        while (flooding->Left() > 0) {
            const auto [r, own] = SetStateOwn(*device, rig.sim, i);
            if (r == zu::kOk) {
                EXPECT_TRUE(own) << "SetState " << i << " gave 0 with another's status";
            }
            peak = std::max(peak, link.MemoryBytes());
            ASSERT_LT(++i, 5000) << "the flood was not read";
        }
        if (distinct) {
            // The answers seen took the flood up to their budget, and no further.
            EXPECT_GE(peak, before + vanto_limits::kRememberedBytes / 2);
            EXPECT_LE(peak, before + vanto_limits::kRememberedBytes + 64 * 1024);
        } else {
            EXPECT_GE(peak, before + BigQueryAnswer(0).size());
            EXPECT_LE(peak, before + Weight(BigQueryAnswer(0).size()) + 64 * 1024);
        }

        for (int k = 0; k < 20; ++k) {
            const auto [r, own] = SetStateOwn(*device, rig.sim, 1000 + k);
            EXPECT_EQ(r, zu::kOk) << "SetState " << k << " after the flood";
            EXPECT_TRUE(own) << "SetState " << k << " after the flood";
            const auto [q, values_own] = FilledQuery(*device, k);
            EXPECT_EQ(q, zu::kOk) << "Query " << k << " after the flood";
            EXPECT_TRUE(values_own) << "Query " << k << " after the flood";
        }
    }
}

// An answer that came while the engine stood still, read seconds later, measures no round
// trip: the waits stay as the controller's answers set them.
TEST(RoundTripSamples, AnAnswerReadLateMeasuresNothing) {
    for (const Link link : {Link::kUdp, Link::kTcp}) {
        SCOPED_TRACE(LinkName(link));
        StallingRig rig(link);
        ASSERT_EQ(rig.device->KeyPress(1), zu::kOk);
        const link_memory::RoundTrip& times = rig.device->Link().Times();
        const int samples = times.Samples();
        const double smoothed = times.SmoothedMs();

        rig.stalling->Stall(2300);
        const auto [r, own] = SetStateOwn(*rig.device, rig.sim, 1);
        EXPECT_TRUE(rig.stalling->Stood());
        EXPECT_EQ(r, zu::kOk);
        EXPECT_TRUE(own);
        EXPECT_EQ(times.Samples(), samples) << "the stall was measured as a round trip";
        EXPECT_EQ(times.SmoothedMs(), smoothed);
    }
}

// Every answer copied 2.5 s late, nothing lost, with the echo and with the question: with the
// echo the link learns how late copies come from its proofs' answers and remembers answers
// that long; either way no command gives 0 with another's answer.
TEST(CopiesSecondsLate, TheLinkLearnsHowLateAndNoZeroWithAnothersAnswer) {
    for (const bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "echo" : "question");
        ControllerRig rig(OwnLoopbackAddress(), echo);
        FillChannels(rig.sim);
        auto device = rig.Device(Link::kUdp);
        ASSERT_EQ(device->KeyPress(1), zu::kOk);
        const link_memory::RoundTrip& times = device->Link().Times();
        // Every answer the controller sends from now on, and a copy of it 2.5 s later.
        rig.sim.CopyAfter(-1, 2500, 1 << 30);
        int i = 0;
        const auto one = [&] {
            const bool set = i % 2 == 0;
            const auto [r, own] = set ? SetStateOwn(*device, rig.sim, i) : FilledQuery(*device, i);
            if (r == zu::kOk) {
                EXPECT_TRUE(own) << (set ? "SetState " : "Query ") << i << ": 0 with another's answer";
            }
            ++i;
        };
        // Until copies have come for a while.
        while (rig.sim.LateSent() < 200) one();
        if (echo) {
            // The echo's offsets never come round: each copy of an echo's answer tells its lateness.
            EXPECT_GE(times.CopyLateMs(), 2000);
            EXPECT_GE(times.CopyLivesMs(), 3000);
        }
        for (int k = 0; k < 300; ++k) one();
    }
}
