#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <type_traits>
#include <vector>

#include "output/links/VantoLimits.h"

// What a controller link measures of its controller and its network, and remembers of its
// answers: the round trip (smoothed, with its spread, as TCP keeps it) and how late copies
// come; the proofs it sent and whether each was answered; answers seen, proved and taken.
// Each is remembered for as long as a copy of it may still come, as the network showed that
// time, and within a byte budget.
namespace link_memory {

using Clock = std::chrono::steady_clock;

// The controller's round trip (a request's send to its answer's arrival, for requests sent
// once and answers that are no copy) and how late the network delivers copies (a proof
// answered again: its offset or count is the link's own, so the second is a copy).
class RoundTrip {
public:
    void Sample(Clock::duration taken);
    // A copy came `late` after its original was read (no later than): the latest such
    // lateness is kept, up to kCopyLateMostMs.
    void CopyCame(Clock::duration late);
    bool Known() const { return samples_ > 0; }
    int Samples() const { return samples_; }
    // How long an answer is awaited before its proof is asked again.
    int RetryMs() const;
    // How long a copy of an answer may still come after it: kCopyLivesMs at least, four
    // round trips, or half as long again as the latest copy seen.
    int CopyLivesMs() const;
    // How long an answer that did not come may still come: kOwedForMs, or as long as a copy.
    int OwedForMs() const { return std::max(vanto_limits::kOwedForMs, CopyLivesMs()); }
    int CopyLateMs() const { return copy_late_ms_; }
    double SmoothedMs() const { return smoothed_; }

private:
    int samples_ = 0;
    double smoothed_ = 0, spread_ = 0;
    int copy_late_ms_ = 0;
};

// Keys remembered from when they were noted, for as long as the link's times say (read at
// each look, so that a longer time learnt later reaches what was noted before) and
// kJudgedLateMs longer for frames read late. One entry per key, noted again or not, in at
// most `budget` bytes: when room is short the oldest entry goes first, and a look that may
// have needed it (a frame that arrived while it lived) cannot tell: it gets the answer its
// caller names as the safe one (`if_forgotten`).
template <class Key>
class Remembered {
public:
    using Life = int (RoundTrip::*)() const;

    explicit Remembered(const RoundTrip& times, Life life = &RoundTrip::CopyLivesMs,
                        size_t budget = vanto_limits::kRememberedBytes)
        : times_(&times), life_(life), budget_(budget) {}
    Remembered(const Remembered&) = delete;
    Remembered& operator=(const Remembered&) = delete;

    void Note(const Key& key, Clock::time_point now = Clock::now()) {
        Prune(now);
        if (const auto at = entries_.find(key); at != entries_.end()) {
            if (now <= at->second.noted) return;
            by_noted_.erase(at->second.order);
            at->second.noted = now;
            at->second.order = by_noted_.emplace(now, &at->first);
            return;
        }
        const size_t weight = Weight(key);
        if (weight > budget_) {
            forgotten_ = std::max(forgotten_, now);
            return;
        }
        while (bytes_ + weight > budget_ && !entries_.empty()) DropOldest(now);
        const auto [at, added] = entries_.emplace(key, Entry{now, {}});
        at->second.order = by_noted_.emplace(now, &at->first);
        bytes_ += weight;
    }
    // Whether `key` lived at `arrived` (no later than when the frame that asks arrived).
    bool Has(const Key& key, Clock::time_point arrived, bool if_forgotten) const {
        const auto life = std::chrono::milliseconds((times_->*life_)());
        if (const auto at = entries_.find(key); at != entries_.end()) return arrived < at->second.noted + life;
        return if_forgotten && forgotten_ != Clock::time_point{} && arrived < forgotten_ + life;
    }
    void Forget(const Key& key) {
        if (const auto at = entries_.find(key); at != entries_.end()) Erase(at);
    }
    void Clear() {
        entries_.clear();
        by_noted_.clear();
        bytes_ = 0;
        forgotten_ = {};
    }
    // What the entries hold in bytes, and how many there are.
    size_t Bytes() const { return bytes_; }
    size_t Size() const { return entries_.size(); }

private:
    using Order = std::multimap<Clock::time_point, const Key*>;
    struct Entry {
        Clock::time_point noted;
        typename Order::iterator order;
    };
    using Entries = std::map<Key, Entry>;

    // An entry's bytes: the key's own and what the two trees take for it.
    static size_t Weight(const Key& key) {
        if constexpr (std::is_integral_v<Key>) return sizeof(Key) + vanto_limits::kRememberedEntryBytes;
        else return key.size() + vanto_limits::kRememberedEntryBytes;
    }
    void Erase(typename Entries::iterator at) {
        bytes_ -= Weight(at->first);
        by_noted_.erase(at->second.order);
        entries_.erase(at);
    }
    Clock::time_point KeptUntil(Clock::time_point noted) const {
        return noted + std::chrono::milliseconds((times_->*life_)() + vanto_limits::kJudgedLateMs);
    }
    void Prune(Clock::time_point now) {
        while (!by_noted_.empty() && KeptUntil(by_noted_.begin()->first) <= now)
            Erase(entries_.find(*by_noted_.begin()->second));
    }
    // Room is short: the oldest entry goes, and while a frame it would have told of may
    // still be judged, looks that find nothing cannot tell.
    void DropOldest(Clock::time_point now) {
        const Clock::time_point noted = by_noted_.begin()->first;
        if (KeptUntil(noted) > now) forgotten_ = std::max(forgotten_, noted);
        Erase(entries_.find(*by_noted_.begin()->second));
    }

    const RoundTrip* times_;
    Life life_;
    size_t budget_;
    Entries entries_;
    Order by_noted_;  // oldest first
    size_t bytes_ = 0;
    // The latest time an entry went for room was noted (none: {}).
    Clock::time_point forgotten_{};
};

// The proofs a link sent: echo offsets (they only grow) and question counts (a Query of
// channel 0 on, whose answer carries the count asked). A proof is remembered unanswered for
// as long as its answer may still come (OwedForMs), answered for as long as a copy may
// (CopyLivesMs); a question count goes out again only once neither can come. A copy of an
// answer shows how late the network delivers copies: the link's times learn it.
class ProofBook {
public:
    enum class Heard { kFirst, kCopy };

    explicit ProofBook(RoundTrip& times, size_t budget = vanto_limits::kEchoesSentBytes)
        : times_(times), budget_(budget) {}
    ProofBook(const ProofBook&) = delete;
    ProofBook& operator=(const ProofBook&) = delete;

    void Sent(uint32_t id, Clock::time_point now = Clock::now());
    // An answer of proof `id` came, no later than `arrived`: the first, or a copy (answered
    // before, or a proof no longer or never remembered). Its copies are awaited from now on.
    Heard Answered(uint32_t id, Clock::time_point arrived, Clock::time_point now = Clock::now());
    // Whether `id` is a proof of this link whose answers, arriving at `arrived`, still tell something.
    bool Known(uint32_t id, Clock::time_point arrived) const;
    // A Query of `count` values goes out as a request of its own: until no answer of it can
    // come, an answer of that count is no proof's.
    void QueryOwn(int count, Clock::time_point now = Clock::now());
    // A Query that tells its answer by its count: the smallest count from `least` to `most`
    // that no answer of its last use (a proof's or a Query's, first or copy) can still
    // reach, noted as sent; -1 when none is free now. Its answers are told by it from then
    // on (Counted), and it is no proof's.
    int TakeCount(int least, int most, Clock::time_point now = Clock::now());
    // That Query went out (again): its answer may come as long as an owed one from now.
    void CountSent(int count, Clock::time_point now = Clock::now());
    // Whether a Query answer carrying `count` values, arriving at `arrived`, is one of a
    // Query that took the count (its answer or a copy); Answered tells which.
    bool Counted(int count, Clock::time_point arrived) const;
    // The next question count: the counts allowed in turn (above `avoid` + 1 where there is
    // room), each only once no answer of its last use can come; waits until one is free.
    int NextCount(int avoid);
    // Forgets the echoes sent (a link where none of their answers can come any more); the
    // counts stay as they are.
    void Clear();
    // What the echoes remembered hold in bytes, the counts' fixed table included.
    size_t Bytes() const { return echoes_.size() * sizeof(Echo) + sizeof(counts_); }

private:
    struct Use {
        Clock::time_point sent{}, answered{};
        bool proof = false;     // a proof's (else a Query of its own, or none yet)
        bool counted = false;   // a Query that took it as its own (TakeCount)
        bool is_answered = false;
        // An earlier use of its count may still be copied (within kCopyLateMostMs): a copy
        // then cannot tell which use it copies, nor how late it is.
        bool shared = false;
    };
    // Until when an answer of the use, first or copy, may come.
    Clock::time_point Until(const Use& use) const;
    // The first answer, or a copy: a copy's lateness is learnt.
    Heard Hear(Use& use, Clock::time_point arrived, Clock::time_point now);
    void Prune(Clock::time_point now);

    RoundTrip& times_;
    size_t budget_;
    // Echo offsets in the order sent, which is the order of their numbers (each goes out
    // once). One that went for room is no proof the link remembers: its answers count as copies.
    struct Echo {
        uint32_t number;  // the offset's low bits: the link's echo count
        uint32_t id;
        Use use;
    };
    Use* FindEcho(uint32_t id);
    const Use* FindEcho(uint32_t id) const;
    std::deque<Echo> echoes_;
    // Question counts 1 to kQueryCounts, by count: what their last use was.
    std::array<Use, vanto_limits::kQueryCounts + 1> counts_{};
    int next_count_ = 1;
};

}  // namespace link_memory
