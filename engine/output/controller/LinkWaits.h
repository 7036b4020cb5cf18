#pragma once

#include <algorithm>
#include <chrono>

#include "output/controller/LinkMemory.h"
#include "output/controller/VantoRequest.h"

// Every deadline a controller link's waits keep: those of one request (its tries and its
// proof's clock), each from the request's limit and the controller's measured round trip.
namespace link_waits {

using Clock = std::chrono::steady_clock;

// The moment `ms` after `from`.
inline Clock::time_point After(int ms, Clock::time_point from = Clock::now()) {
    return from + std::chrono::milliseconds(ms);
}

// The deadlines of one request's wait. A question is asked up to kQuestionTries times, its
// limit shared among them, and again no sooner than the controller's round trip; a request
// that changes the controller goes out once. Behind a request with a proof, the proof is
// asked again once the round trip passed without its answer, doubling each time, and what
// came stretches or cuts the try by the named waits. The round trip is read as it stands
// when a wait begins: the request's own answer may have measured it meanwhile.
class RequestWaits {
public:
    // The waits a try takes on when something came, each counted from that moment.
    enum class Wait {
        kAnswerInTime,  // an answer came: its proof's answer awaited at least this
        kFallBack,      // the echo went unanswered: the question behind it awaited
        kOneMore,       // what came may hold a copy: one asking more, with a wait of its own
        kLaterAskings,  // taken: the answers of the later askings awaited this long
    };

    RequestWaits(const vanto::Request& q, const link_memory::RoundTrip& round_trip, Clock::time_point sent);

    // How often the request may go out, and when its current try ends.
    int Tries() const { return tries_; }
    Clock::time_point TryEnd() const { return try_end_; }
    // The try after `sends` sends, counted from `from`; the last lasts until the request's end.
    void NextTry(int sends, Clock::time_point from);
    // The try lasts at least until `wait` ends, the request's end with it.
    void AtLeast(Wait wait);
    // The try ends when `wait` ends at the latest.
    void AtMost(Wait wait);
    // The try ends by `at` at the latest.
    void AtMost(Clock::time_point at) { try_end_ = std::min(try_end_, at); }

    // When the proof is asked again.
    Clock::time_point ProofAgain() const { return proof_again_; }
    // The proof went out again: its next wait is twice as long (kRetryMostMs at most).
    void ProofAsked();
    // A new try, or the answer came: the proof's wait is the round trip again, from now.
    void RestartProofClock();

private:
    Clock::time_point Until(Wait wait) const;

    const link_memory::RoundTrip& round_trip_;
    const int limit_ms_;
    const int tries_;
    const std::chrono::milliseconds per_try_;
    Clock::time_point end_;
    Clock::time_point try_end_;
    int proof_again_ms_;
    Clock::time_point proof_again_;
};

}  // namespace link_waits
