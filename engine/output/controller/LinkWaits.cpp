/*
 * Turns a request's limit and the measured round trip into moments on the steady clock, keeping
 * the try's end no later than the request's: a cut moves the try alone, while a stretch past the
 * request's end carries that end along.
 */
#include "output/controller/LinkWaits.h"

#include <algorithm>

using namespace vanto_limits;

namespace link_waits {

// Members are set in the order the class declares them, which per_try_ (needs tries_) and try_end_
// (needs end_ and per_try_) rely on. Were there 3 tries, a limit of 900 ms and a retry time of 400
// would give each 400, not 300.
RequestWaits::RequestWaits(const vanto::Request& q, const link_memory::RoundTrip& round_trip, Clock::time_point sent)
    : round_trip_(round_trip),
      limit_ms_(q.limit_ms),
      tries_(q.changes ? 1 : kQuestionTries),
      per_try_(std::max(std::max(q.limit_ms, 0) / tries_, round_trip.RetryMs())),
      end_(After(std::max(q.limit_ms, 0), sent)),
      try_end_(tries_ == 1 ? end_ : std::min(end_, sent + per_try_)),
      proof_again_ms_(round_trip.RetryMs()),
      proof_again_(After(proof_again_ms_, sent)) {}

void RequestWaits::NextTry(int sends, Clock::time_point from) {
    try_end_ = sends >= tries_ ? end_ : std::min(end_, from + per_try_);
}

void RequestWaits::AtLeast(Wait wait) {
    try_end_ = std::max(try_end_, Until(wait));
    end_ = std::max(end_, try_end_);
}

void RequestWaits::AtMost(Wait wait) { try_end_ = std::min(try_end_, Until(wait)); }

void RequestWaits::ProofAsked() {
    proof_again_ms_ = std::min(proof_again_ms_ * 2, kRetryMostMs);
    proof_again_ = After(proof_again_ms_);
}

void RequestWaits::RestartProofClock() {
    proof_again_ms_ = round_trip_.RetryMs();
    proof_again_ = After(proof_again_ms_);
}

Clock::time_point RequestWaits::Until(Wait wait) const {
    const int round_trip = round_trip_.RetryMs();
    switch (wait) {
        case Wait::kAnswerInTime: return After(std::max(kProofWaitMs, 2 * round_trip));
        case Wait::kFallBack: return After(kProbeLimitMs);
        case Wait::kOneMore: return After(std::max(limit_ms_, kProofWaitMs));
        case Wait::kLaterAskings: return After(2 * round_trip);
    }
    return Clock::now();
}

}  // namespace link_waits
