#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "output/links/VantoLimits.h"

// What a controller link measures of its controller and remembers of its answers: the
// round trip (smoothed, with its spread, as TCP keeps it), the proofs it sent and whether
// each was answered, and answers taken, each for as long as a copy of it may still come.
namespace link_memory {

using Clock = std::chrono::steady_clock;

// The controller's round trip: a request's send to its answer, for requests sent once.
class RoundTrip {
public:
    void Sample(Clock::duration taken);
    bool Known() const { return samples_ > 0; }
    // How long an answer is awaited before its proof is asked again.
    int RetryMs() const;
    // How long a copy of an answer may still come after it: never less than kCopyLivesMs.
    int CopyLivesMs() const;
    double SmoothedMs() const { return smoothed_; }

private:
    int samples_ = 0;
    double smoothed_ = 0, spread_ = 0;
};

// Keys remembered until a time of their own; a lookup for a frame that arrived past that
// time finds nothing. Each is kept kJudgedLateMs longer, for frames read late.
template <class Key>
class Remembered {
public:
    void Note(const Key& key, Clock::time_point until) {
        Prune(Clock::now() - std::chrono::milliseconds(vanto_limits::kJudgedLateMs));
        auto [at, added] = until_.emplace(key, until);
        if (!added) at->second = std::max(at->second, until);
        order_.emplace_back(until, key);
    }
    // `arrived`: no later than when the frame that asks arrived.
    bool Has(const Key& key, Clock::time_point arrived) const {
        const auto at = until_.find(key);
        return at != until_.end() && at->second > arrived;
    }
    void Forget(const Key& key) { until_.erase(key); }
    void Clear() {
        until_.clear();
        order_.clear();
    }

private:
    void Prune(Clock::time_point now) {
        while (!order_.empty() && order_.front().first <= now) {
            const auto at = until_.find(order_.front().second);
            if (at != until_.end() && at->second <= now) until_.erase(at);
            order_.pop_front();
        }
    }
    std::map<Key, Clock::time_point> until_;
    std::deque<std::pair<Clock::time_point, Key>> order_;
};

// The proofs a link sent: echo offsets (they only grow) and question counts (a Query of
// channel 0 on, whose answer carries the count asked). A proof is remembered unanswered
// for as long as its answer may still come (kOwedForMs), answered for as long as a copy
// may; a question count goes out again only once neither can come.
class ProofBook {
public:
    enum class Heard { kFirst, kCopy };

    void Sent(uint32_t id, Clock::time_point now = Clock::now());
    // An answer of proof `id` came, no later than `arrived`: the first, or a copy (answered
    // before, or a proof no longer or never remembered). Its copies are awaited from now on.
    Heard Answered(uint32_t id, int copy_lives_ms, Clock::time_point arrived, Clock::time_point now = Clock::now());
    // Whether `id` is a proof of this link whose answers, arriving at `arrived`, still tell something.
    bool Known(uint32_t id, Clock::time_point arrived) const;
    // A Query of `count` values goes out as a request of its own: until no answer of it can
    // come, an answer of that count is no proof's.
    void QueryOwn(int count, Clock::time_point now = Clock::now());
    // The next question count: the counts allowed in turn (above `avoid` + 1 where there is
    // room), each only once no answer of its last use can come; waits until one is free.
    int NextCount(int avoid);
    void Clear();

private:
    struct Entry {
        Clock::time_point until;
        bool answered = false;
    };
    std::map<uint32_t, Entry> sent_;
    std::deque<uint32_t> order_;
    // Per question count: when no answer of its last use can come any more.
    std::array<Clock::time_point, vanto_limits::kQueryCounts + 1> count_free_{};
    int next_count_ = 1;
    void Prune(Clock::time_point now);
};

}  // namespace link_memory
