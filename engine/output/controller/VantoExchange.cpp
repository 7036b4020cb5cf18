#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/controller/VantoDevice.h"
#include "output/controller/VantoWire.h"
#include "output/links/DeviceFrame.h"

// The exchange every controller request goes through, the waits it takes frames for from
// the link's reader, the probe, and the proofs behind requests: the echo and the question.

using namespace vanto_wire;

namespace {

using Clock = std::chrono::steady_clock;
using Frame = std::vector<uint8_t>;

constexpr int kReportBytes = 64;  // data bytes of one USB input report
// How many answers proved before are remembered, to tell their copies.
constexpr size_t kProvedKept = 8;
// How many echo answers are remembered, to tell their copies.
constexpr size_t kEchoesKept = 64;
// The counts of the last Queries are never a proof's; a proof takes one of this many.
constexpr size_t kQueryCountsKept = 16;
constexpr int kProofCounts = 40;
// Answers taken for questions (and proofs), remembered to tell a copy of one taken before.
constexpr size_t kTakenKept = 32;
// Without the echo, a trial echo rides behind every this many proved requests at most.
constexpr int kTrialEveryMax = 64;
constexpr size_t kTrialsKept = 8;
constexpr uint8_t kQueryAnswer = VantoDevice::kQuery | DeviceFrame::kAnswerBit;

bool ShapeFits(const vanto::AnswerShape& shape, const Frame& f) {
    const int length = static_cast<int>(f.size());
    return f[4] == shape.command && (shape.length < 0 || shape.length == length) &&
           (shape.max_length < 0 || length <= shape.max_length) && (shape.min_length < 0 || length >= shape.min_length);
}

bool EchoesFit(const vanto::AnswerShape& shape, const Frame& f) {
    for (const auto& [offset, value] : shape.echoes) {
        const size_t at = static_cast<size_t>(DeviceFrame::kHeaderBytes + offset);
        if (at + 1 >= f.size() || f[at] != value) return false;
    }
    return true;
}

bool Fits(const vanto::AnswerShape& shape, const Frame& f) { return ShapeFits(shape, f) && EchoesFit(shape, f); }

// The tries of one request's wait: a question is asked up to VantoDevice::kQuestionTries
// times, its limit shared among them; a request that changes the controller goes out once.
struct Tries {
    explicit Tries(const vanto::Request& q)
        : count(q.changes ? 1 : VantoDevice::kQuestionTries),
          end(Clock::now() + std::chrono::milliseconds(std::max(q.limit_ms, 0))),
          per_try(std::max(q.limit_ms, 0) / count),
          try_end(count == 1 ? end : Clock::now() + per_try) {}
    // The wait of the try after `sends` sends, counted from `from`.
    void Next(int sends, Clock::time_point from) { try_end = sends >= count ? end : std::min(end, from + per_try); }
    // The controller answered and a proof follows late: the try waits at least until `until`.
    void Extend(Clock::time_point until) {
        try_end = std::max(try_end, until);
        end = std::max(end, try_end);
    }

    const int count;
    Clock::time_point end;
    const std::chrono::milliseconds per_try;
    Clock::time_point try_end;
};

std::vector<uint8_t> EchoRequest(uint32_t offset) {
    std::vector<uint8_t> payload{kEchoKind};
    PutU16(payload, 0);
    PutU32(payload, offset);
    return payload;
}

}  // namespace

int VantoDevice::TakeFrame(int limit_ms, std::vector<uint8_t>* frame, const std::function<bool()>& stop) {
    if (frame == nullptr) return zu::kFail;
    frame->clear();
    if (pipe_ == nullptr) return zu::kNoLink;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max(limit_ms, 0));
    auto next_poll = start + std::chrono::milliseconds(kStopPollMs);
    for (bool first = true;; first = false) {
        if (reader_.Next(frame)) {
            heard_ = true;
            return zu::kOk;
        }
        const auto now = Clock::now();
        const int left = MsLeft(deadline);
        if (left <= 0 && !first) return zu::kOk;
        int slice = std::max(left, 0);
        if (stop) {
            if (now >= next_poll) {
                if (stop()) return zu::kCancelled;
                next_poll = now + std::chrono::milliseconds(kStopPollMs);
            }
            slice = std::min(slice, std::max(MsLeft(next_poll), 1));
        }
        // What the frame still lacks, and at least one whole report, so that a USB read
        // neither waits for a report that is not coming nor cuts one short.
        const int ask = std::max(reader_.Missing(), kReportBytes);
        ByteBuffer in(std::max(ask, 256));
        const int r = pipe_->Recv(ask, slice, &in);
        if (in.Unread() > 0) {
            reader_.Feed(in.Data(), static_cast<size_t>(in.Unread()));
            heard_ = true;
        }
        if (r != zu::kOk || !pipe_->IsOpen()) {
            if (reader_.Next(frame)) return zu::kOk;
            // The link went down before a frame was whole: a failed read.
            return r != zu::kOk ? r : pipe_->ReadFailure();
        }
    }
}

int VantoDevice::SendRequest(uint8_t command, const uint8_t* payload, int length) {
    return SendTogether({{command, std::vector<uint8_t>(payload, payload + std::max(length, 0))}});
}

void VantoDevice::NewConnection() {
    reader_.Clear();
    echoes_ = EchoAnswers::kUnknown;
    step_.Fresh();
}

void VantoDevice::ReachAfter(int r, bool probing) {
    if (heard_ || r != zu::kOk || !probing) Reach(heard_);
}

bool VantoDevice::ProvedBefore(const std::vector<uint8_t>& frame) const {
    return std::find(proved_.begin(), proved_.end(), frame) != proved_.end();
}

void VantoDevice::RememberProved(const std::vector<uint8_t>& frame) {
    if (ProvedBefore(frame)) return;
    if (proved_.size() >= kProvedKept) proved_.erase(proved_.begin());
    proved_.push_back(frame);
}

bool VantoDevice::EchoAnsweredBefore(uint32_t offset) {
    if (std::find(echoes_answered_.begin(), echoes_answered_.end(), offset) != echoes_answered_.end()) return true;
    if (echoes_answered_.size() >= kEchoesKept) echoes_answered_.erase(echoes_answered_.begin());
    echoes_answered_.push_back(offset);
    return false;
}

void VantoDevice::Unasked(const std::vector<uint8_t>& frame, const char* where) {
    uint32_t at = 0;
    if (!AnswerLike(frame[4]) || ProvedBefore(frame) || ProofAnswer(frame, &at)) return;
    DmxLog(kLogInfo, "VantoMng", "a frame 0x%02X that no request awaits came %s: out of step with the controller",
           frame[4], where);
    step_.Stray();
}

void VantoDevice::Abandoned(uint8_t answer, int owed) {
    for (int i = 0; i < owed; ++i) step_.Lost(answer);
    pipe_->Awaiting(false);
    pipe_->Abandon();
    if (!pipe_->AnswersOutliveAbandon()) reader_.Clear();
    else reader_.GiveUpPending();
}

int VantoDevice::DropWaiting(int wait_ms) {
    ByteBuffer dropped(256);
    const int r = pipe_->Flush(&dropped);
    if (dropped.Unread() > 0) reader_.Feed(dropped.Data(), static_cast<size_t>(dropped.Unread()));
    Frame f;
    while (reader_.Next(&f)) Unasked(f, "before a request");
    if (reader_.Pending()) {
        DmxLog(kLogInfo, "VantoMng", "part of a frame waits on the link: out of step with the controller");
        step_.Stray();
    }
    if (r == zu::kOk && pipe_->IsOpen()) return zu::kOk;
    DmxLog(kLogInfo, "VantoMng", "link reset: opening it again");
    return EnsureLink(wait_ms) ? zu::kOk : zu::kNoLink;
}

int VantoDevice::ClearLink(int wait_ms, const std::function<bool()>& stop) {
    if (!EnsureLink(wait_ms)) return zu::kNoLink;
    if (const int r = DropWaiting(wait_ms); r != zu::kOk) return r;
    return step_.InStep() ? zu::kOk : Probe(wait_ms, stop);
}

int VantoDevice::ClearInTask() {
    if (!EnsureLink(kReopenWaitMs)) return zu::kNoLink;
    return DropWaiting(kReopenWaitMs);
}

int VantoDevice::Probe(int wait_ms, const std::function<bool()>& stop) {
    // Whether the controller sent anything at all while probed: then it is not silent.
    bool heard = false;
    for (int attempt = 0; attempt < kProbeTries && !step_.InStep(); ++attempt) {
        const uint8_t probe = step_.ProbeRequest();
        // Every kind of probe may be owed from earlier: then an upload request at an offset
        // no file has, which the answer repeats, so that no earlier answer can pass for it.
        const bool echo = probe == LinkStep::kEchoProbe;
        std::vector<uint8_t> payload;
        uint32_t echo_offset = 0;
        if (probe == kQueryTaskProgress) payload.push_back(1);
        if (echo) {
            echo_offset = kEchoProbeOffset | step_.NextEcho();
            payload = EchoRequest(echo_offset);
        }
        DmxLog(kLogInfo, "VantoMng", "out of step with the controller: asking 0x%02X, dropping all until its answer",
               probe);
        // A probe that did not go out owes nothing.
        if (const int r = SendRequest(probe, payload.data(), static_cast<int>(payload.size())); r != zu::kOk)
            return r;
        heard_ = false;
        bool answered = false;
        // An answer of the echo's kind that repeats another offset settled one owed before.
        bool blind_dropped = false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kProbeLimitMs);
        int r = zu::kOk;
        Frame f;
        while (!answered) {
            r = TakeFrame(std::max(MsLeft(deadline), 0), &f, stop);
            if (r != zu::kOk || f.empty()) break;
            const uint8_t command = f[4];
            heard = heard || AnswerLike(command);
            uint32_t at = 0;
            if (echo && EchoOffset(f, &at)) {
                const bool own = OwnEcho(f, &at);
                if (own && EchoAnsweredBefore(at)) {
                    // a copy
                } else if (at == echo_offset) {
                    answered = true;
                } else if (own) {
                    step_.Dropped(command);
                } else {
                    // A controller that answers the echo's kind with another offset still
                    // answers in order: its answer is the probe's unless one is owed.
                    answered = step_.Heard(probe, command);
                    blind_dropped = blind_dropped || !answered;
                }
            } else if (echo) {
                if (AnswerLike(command)) step_.Dropped(command);
            } else {
                answered = AnswerLike(command) && step_.Heard(probe, command);
            }
            if (!answered) DmxLog(kLogInfo, "VantoMng", "dropped answer 0x%02X while out of step", command);
        }
        ReachAfter(r, true);
        pipe_->Awaiting(false);
        if (answered) {
            step_.Fresh();
            Reach(true);
            // A frame already behind the probe's answer, other than a copy, came unasked.
            while (reader_.Next(&f)) Unasked(f, "behind the probe's answer");
            continue;
        }
        // A controller that does not repeat the offset answered in order: the answer it
        // sent last may have been this probe's, owed ones lost meanwhile. It is owed once,
        // never again, so that the next probe's answer is taken.
        Abandoned(static_cast<uint8_t>(probe | DeviceFrame::kAnswerBit), blind_dropped ? 0 : 1);
        if (r == zu::kCancelled) return r;
        // A link opened anew owes nothing.
        if (!pipe_->AnswersOutliveAbandon() || !pipe_->IsOpen()) {
            if (!EnsureLink(wait_ms)) return zu::kNoLink;
            if (step_.InStep()) continue;
        }
        if (r != zu::kOk) return r;
    }
    if (step_.InStep()) return zu::kOk;
    if (heard) {
        // It answers, but none of its answers could be told for the probe's: the next
        // command probes again.
        DmxLog(kLogError, "VantoMng", "the controller answers, but out of step: no probe's answer was told apart");
        Reach(true);
        return zu::kFail;
    }
    DmxLog(kLogError, "VantoMng", "the controller does not answer");
    Tell(Finding::kSilent);
    return pipe_->ReadFailure();
}

int VantoDevice::SendEcho(uint32_t* offset) {
    *offset = kEchoProofOffset | step_.NextEcho();
    const std::vector<uint8_t> request = EchoRequest(*offset);
    return pipe_->Send(LinkStep::kEchoProbe, request.data(), static_cast<int>(request.size()));
}

VantoDevice::ProofAsk VantoDevice::NextProof(bool echo, int avoid) {
    ProofAsk proof;
    if (echo) {
        proof.command = LinkStep::kEchoProbe;
        proof.id = kEchoProofOffset | step_.NextEcho();
        proof.payload = EchoRequest(proof.id);
        return proof;
    }
    // Above a Query's own count where the range allows: a shorter answer of that Query
    // then never carries the proof's count.
    const int first = avoid >= 0 && avoid + 2 + kProofCounts <= kControlChunk ? avoid + 2 : 1;
    int count = first;
    for (int c = first; c < first + kProofCounts; ++c) {
        if (c == avoid || c == avoid + 1) continue;
        if (std::find(query_counts_.begin(), query_counts_.end(), c) == query_counts_.end()) {
            count = c;
            break;
        }
    }
    QueryCountUsed(count, true);
    proof.command = kQuery;
    PutU16(proof.payload, 0);
    PutU16(proof.payload, static_cast<uint16_t>(count));
    proof.id = static_cast<uint32_t>(count);
    return proof;
}

void VantoDevice::QueryCountUsed(int count, bool proof) {
    const auto drop = [count](std::vector<int>& counts) {
        counts.erase(std::remove(counts.begin(), counts.end(), count), counts.end());
    };
    drop(query_counts_);
    drop(proof_counts_);
    query_counts_.push_back(count);
    if (query_counts_.size() > kQueryCountsKept) query_counts_.erase(query_counts_.begin());
    if (!proof) return;
    proof_counts_.push_back(count);
    if (proof_counts_.size() > kQueryCountsKept) proof_counts_.erase(proof_counts_.begin());
    // Its answer is new: one of an earlier proof of this count no longer tells a copy.
    echoes_answered_.erase(std::remove(echoes_answered_.begin(), echoes_answered_.end(), static_cast<uint32_t>(count)),
                           echoes_answered_.end());
}

bool VantoDevice::ProofAnswer(const std::vector<uint8_t>& frame, uint32_t* id) const {
    uint32_t at = 0;
    if (OwnEcho(frame, &at)) {
        *id = at;
        return true;
    }
    if (frame[4] != kQueryAnswer) return false;
    const int count = static_cast<int>(frame.size()) - DeviceFrame::kMinLength - 2;
    if (count < 1 || std::find(proof_counts_.begin(), proof_counts_.end(), count) == proof_counts_.end()) return false;
    *id = static_cast<uint32_t>(count);
    return true;
}

int VantoDevice::SendTogether(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames) {
    if (pipe_ == nullptr) return zu::kNoLink;
    pipe_->Awaiting(true);
    const int r = pipe_->SendFrames(frames);
    if (r != zu::kOk) {
        pipe_->Awaiting(false);
        pipe_->Abandon();
    }
    return r;
}

bool VantoDevice::TakenBefore(const Request& q, const std::vector<uint8_t>& frame) const {
    return std::any_of(taken_.begin(), taken_.end(),
                       [&](const TakenAnswer& t) { return t.command == q.command && t.frame == frame; });
}

void VantoDevice::RememberTaken(const Request& q, const std::vector<uint8_t>& frame) {
    if (taken_.size() >= kTakenKept) taken_.erase(taken_.begin());
    taken_.push_back({q.command, q.payload, frame});
}

void VantoDevice::Relearn(const char* why) {
    if (echoes_ == EchoAnswers::kUnknown) return;
    DmxLog(kLogInfo, "VantoMng", "%s: whether the controller answers the echo is learnt again", why);
    echoes_ = EchoAnswers::kUnknown;
}

int VantoDevice::LearnEcho(const std::function<bool()>& stop) {
    // Two echoes back to back and a proof question behind them: a controller that serves
    // the link answers both echoes, each with its own offset, in the order asked, before
    // the question. The question's answer ends the learning: an echo not answered before
    // it is not answered at all. Silence, an error, another offset or a frame that is no
    // frame tell a controller that does not; the link then proves by the question.
    const ProofAsk first = NextProof(true, -1);
    const ProofAsk second = NextProof(true, -1);
    const ProofAsk question = NextProof(false, -1);
    int r = SendTogether({{first.command, first.payload},
                          {second.command, second.payload},
                          {question.command, question.payload}});
    if (r != zu::kOk) return r;
    heard_ = false;
    bool first_seen = false, second_seen = false, other = false, out_of_order = false, answered = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kProbeLimitMs);
    Frame f;
    while (!answered) {
        r = TakeFrame(std::max(MsLeft(deadline), 0), &f, stop);
        if (r != zu::kOk || f.empty()) break;
        uint32_t id = 0;
        if (ProofAnswer(f, &id)) {
            if (EchoAnsweredBefore(id)) continue;  // a copy
            if (id == question.id && f[4] == kQueryAnswer) {
                answered = true;
                RememberTaken({.command = kQuery, .payload = question.payload}, f);
            } else if (id == first.id) {
                first_seen = true;
                out_of_order = out_of_order || second_seen;
            } else if (id == second.id) {
                second_seen = true;
            }
            continue;  // else an earlier proof's answer
        }
        if (f[4] == kEchoAnswer) {
            other = true;
            continue;
        }
        Unasked(f, "while the echo was tried");
    }
    ReachAfter(r);
    pipe_->Awaiting(false);
    if (r != zu::kOk) {
        Abandoned(kEchoAnswer, (first_seen ? 0 : 1) + (second_seen ? 0 : 1));
        if (!answered) step_.Lost(kQueryAnswer);
        return r;
    }
    const bool yes = first_seen && second_seen && !out_of_order && !other;
    echoes_ = yes ? EchoAnswers::kYes : EchoAnswers::kNo;
    if (yes) {
        trial_every_ = 2;
    } else if (answered) {
        // It answers, not the echo: tried again more rarely each time.
        trial_every_ = std::min(trial_every_ * 2, kTrialEveryMax);
    }
    trial_in_ = answered || yes ? trial_every_ : 1;
    DmxLog(kLogInfo, "VantoMng", "the controller %s the echo", yes ? "answers" : "does not answer");
    if (!answered) {
        // Nothing came behind the echoes: what is missing may come later, and a frame cut
        // short is no answer.
        step_.Lost(kQueryAnswer);
        for (int i = (first_seen ? 1 : 0) + (second_seen ? 1 : 0); i < 2; ++i) step_.Lost(kEchoAnswer);
    }
    reader_.GiveUpPending();
    return zu::kOk;
}

int VantoDevice::AwaitInStep(const Request& q, std::vector<uint8_t>* answer, const std::function<bool()>& stop) {
    const AnswerShape& shape = q.answer;
    const uint8_t awaited = shape.command;
    Tries tries(q);
    // The answer repeats values of its request: a frame without them is another's.
    const bool repeats = q.proof == Proof::kRepeats;
    int sends = 1;
    bool taken = false, misfit = false;
    bool other_values = false;  // a frame of its command came with values not its own
    int r = zu::kOk;
    heard_ = false;
    Frame f;
    while (!taken && !misfit) {
        const int left = MsLeft(tries.try_end);
        if (left <= 0) {
            if (sends >= tries.count) break;
            // A question whose answer did not come is asked again; an answer to either is
            // its answer.
            DmxLog(kLogInfo, "VantoMng", "no answer 0x%02X yet: asking again", awaited);
            r = pipe_->Send(q.command, q.payload.data(), static_cast<int>(q.payload.size()));
            if (r != zu::kOk) break;
            ++sends;
            tries.Next(sends, tries.try_end);
            continue;
        }
        r = TakeFrame(left, &f, stop);
        if (r != zu::kOk) break;
        if (f.empty()) continue;
        uint32_t at = 0;
        if (!AnswerLike(f[4]) || OwnEcho(f, &at)) continue;
        if (Fits(shape, f)) {
            taken = true;
        } else if (ProvedBefore(f)) {
            continue;  // a copy of an answer taken before
        } else if (repeats) {
            // Another command's answer, or one of its own command for other values: not its.
            if (f[4] != awaited) step_.Dropped(f[4]);
            else other_values = true;
        } else {
            misfit = true;
        }
    }
    ReachAfter(r);
    pipe_->Awaiting(false);
    if (taken) {
        RememberProved(f);
        // The answers of the questions asked again may still come: copies of this one,
        // unless nothing tells them apart.
        if (sends > 1 && !repeats) step_.Stray();
        *answer = std::move(f);
        return zu::kOk;
    }
    if (misfit) {
        DmxLog(kLogError, "VantoMng", "answer 0x%02X does not fit the request awaiting 0x%02X:%s", f[4], awaited,
               HexDump(f.data(), static_cast<int>(f.size())).c_str());
        step_.Stray();
        return ShapeFits(shape, f) || f[4] == awaited ? shape.misfit : zu::kFail;
    }
    // However the wait ends without its answer, the answer may still come and nothing of
    // the exchange goes out later.
    Abandoned(awaited, sends);
    if (r == zu::kCancelled) return r;
    if (r == zu::kOk && other_values) {
        // The controller answered, but never with the values asked for.
        DmxLog(kLogError, "VantoMng", "answers 0x%02X came, none with the values of its request", awaited);
        return shape.misfit;
    }
    if (r == zu::kOk)
        DmxLog(kLogError, "VantoMng", "no answer 0x%02X within %d ms (asked %d times)", awaited, q.limit_ms, sends);
    else
        DmxLog(kLogError, "VantoMng", "waiting for answer 0x%02X: the link failed (%d)", awaited, r);
    return r;
}

int VantoDevice::AwaitBeforeProof(const Request& q, bool echo, uint32_t first_proof, std::vector<uint8_t>* answer,
                                 const std::function<bool()>& stop) {
    const AnswerShape& shape = q.answer;
    const uint8_t awaited = shape.command;
    Tries tries(q);
    // A Query's own count, which its proofs avoid.
    const int avoid = q.command == kQuery && q.payload.size() >= 4 ? (q.payload[2] | (q.payload[3] << 8)) : -1;
    bool use_echo = echo;
    std::vector<uint32_t> mine{first_proof};  // this exchange's proofs, oldest first
    int r = zu::kOk;
    int sends = 1;
    // The frames of the awaited command since the last proof's answer: what came before
    // that answered requests before it.
    std::vector<Frame> fitting;
    bool misfit = false;
    bool lost = false;    // the last proof's answer came without an answer before it
    bool differ = false;  // two different frames fit the question
    bool echo_answered = false, question_answered = false, trial_answered = false;
    Frame suspect;  // an answer that was taken before: taken only if it comes again
    int allowed = tries.count;  // sends; a suspect answer earns one more
    Frame taken;
    heard_ = false;
    // An answer came and the answer of the proof sent right behind its request does not
    // follow it: the proof, which changes nothing, is asked again (kEchoAsks a try). Where
    // the echo stays unanswered, the question follows it.
    bool proof_due = false;
    Clock::time_point proof_again;
    int proof_again_ms = 0;
    int proofs = 1;  // of this try
    const auto send_proof = [&] {
        const ProofAsk proof = NextProof(use_echo, avoid);
        const int sent = pipe_->Send(proof.command, proof.payload.data(), static_cast<int>(proof.payload.size()));
        if (sent == zu::kOk) mine.push_back(proof.id);
        return sent;
    };
    const auto ask_again = [&] {
        DmxLog(kLogInfo, "VantoMng", "no answer 0x%02X proved yet: asking again", awaited);
        const ProofAsk proof = NextProof(use_echo, avoid);
        r = pipe_->SendFrames({{q.command, q.payload}, {proof.command, proof.payload}});
        if (r != zu::kOk) return false;
        mine.push_back(proof.id);
        ++sends;
        tries.Next(sends, Clock::now());
        proof_due = false;
        proofs = 1;
        return true;
    };
    // The echo goes unanswered where it was answered: the question proves.
    const auto fall_back = [&] {
        DmxLog(kLogInfo, "VantoMng", "the echo behind 0x%02X goes unanswered: asking a question behind it", q.command);
        use_echo = false;
        proofs = 0;
        tries.Extend(Clock::now() + std::chrono::milliseconds(kProbeLimitMs));
    };
    Frame f;
    bool done = false;
    while (!done) {
        const int left = MsLeft(tries.try_end);
        if (left <= 0) {
            if (use_echo && proof_due) {
                // The try ends with an answer and no echo's answer behind it.
                fall_back();
                if ((r = send_proof()) != zu::kOk) break;
                ++proofs;
                proof_again_ms = std::max(kEchoAgainMs, 3 * echo_round_trip_ms_);
                proof_again = Clock::now() + std::chrono::milliseconds(proof_again_ms);
                continue;
            }
            if (sends >= allowed || !ask_again()) break;
            continue;
        }
        const bool may_ask = proof_due && (proofs < kEchoAsks || use_echo);
        r = TakeFrame(may_ask ? std::min(left, std::max(MsLeft(proof_again), 0)) : left, &f, stop);
        if (r != zu::kOk) break;
        if (f.empty()) {
            if (may_ask && MsLeft(proof_again) <= 0) {
                // The caller hears of the wait before the proof goes out again.
                if (stop && stop()) {
                    r = zu::kCancelled;
                    break;
                }
                if (use_echo && proofs >= kEchoAsks) fall_back();
                if ((r = send_proof()) != zu::kOk) break;
                ++proofs;
                proof_again_ms *= 2;
                proof_again = Clock::now() + std::chrono::milliseconds(proof_again_ms);
            }
            continue;
        }
        uint32_t at = 0;
        if (OwnEcho(f, &at) && std::find(trials_.begin(), trials_.end(), at) != trials_.end()) {
            // A trial echo answered: the controller may answer the echo now.
            trials_.erase(std::find(trials_.begin(), trials_.end(), at));
            trial_answered = true;
            continue;
        }
        // A Query's answer of a count an earlier proof used may be this Query's own (a
        // controller may answer fewer values than asked): only its own proofs' count.
        const bool proof_answer = ProofAnswer(f, &at) && (f[4] != kQueryAnswer || awaited != kQueryAnswer ||
                                                          std::find(mine.begin(), mine.end(), at) != mine.end());
        if (proof_answer) {
            // A copy of a proof's answer says nothing of where answers stand.
            if (EchoAnsweredBefore(at)) continue;
            const bool own = std::find(mine.begin(), mine.end(), at) != mine.end();
            if (own && f[4] == kQueryAnswer) {
                question_answered = true;
                std::vector<uint8_t> asked;
                PutU16(asked, 0);
                PutU16(asked, static_cast<uint16_t>(at));
                RememberTaken({.command = kQuery, .payload = asked}, f);
            } else if (own) {
                echo_answered = true;
            }
            if (own && !fitting.empty()) {
                if (std::all_of(fitting.begin(), fitting.end(), [&](const Frame& x) { return x == fitting.front(); })) {
                    if (q.changes || !TakenBefore(q, fitting.front()) || fitting.front() == suspect) {
                        taken = fitting.front();
                        done = true;
                        break;
                    }
                    // An answer taken before: a copy unless it comes again.
                    DmxLog(kLogInfo, "VantoMng", "answer 0x%02X is one taken before: asking again", awaited);
                    suspect = fitting.front();
                    lost = true;
                    if (allowed == tries.count) {
                        ++allowed;
                        tries.Extend(Clock::now() + std::max(tries.per_try, std::chrono::milliseconds(kProbeLimitMs / 2)));
                    }
                } else {
                    differ = true;
                }
            } else if (own && at == mine.back()) {
                lost = !misfit;
            }
            const bool last = own && at == mine.back();
            const bool again = (differ || misfit || lost) && last;
            fitting.clear();
            proof_due = false;
            if (again) {
                if (sends < allowed && ask_again()) {
                    differ = misfit = lost = false;
                    continue;
                }
                done = true;
            }
            continue;
        }
        if (!AnswerLike(f[4]) || f[4] != awaited) continue;  // another request's answer
        if (Fits(shape, f)) {
            fitting.push_back(f);
            if (!proof_due) {
                proof_due = true;
                proof_again_ms = std::max(kEchoAgainMs, 3 * echo_round_trip_ms_);
                proof_again = Clock::now() + std::chrono::milliseconds(proof_again_ms);
            }
        } else if (!ProvedBefore(f)) {
            misfit = true;
        }
    }
    ReachAfter(r);
    pipe_->Awaiting(false);
    // The controller showed otherwise than the link learnt.
    if (echo && question_answered && !echo_answered) Relearn("the echo went unanswered");
    if (!echo && trial_answered) Relearn("the controller answered a trial echo");
    if (!taken.empty()) {
        // Answers of the questions asked before may still come; each is proved by its proof.
        RememberProved(taken);
        if (!q.changes) RememberTaken(q, taken);
        *answer = std::move(taken);
        return zu::kOk;
    }
    if (done) {
        // The last proof's answer came: the controller owes nothing of this exchange.
        if (differ) {
            DmxLog(kLogError, "VantoMng", "two answers 0x%02X with other values came for one request: neither is proved",
                   awaited);
            return zu::kFail;
        }
        if (misfit) {
            DmxLog(kLogError, "VantoMng", "the answer 0x%02X does not fit its request", awaited);
            return shape.misfit;
        }
        DmxLog(kLogError, "VantoMng", "no answer 0x%02X came before its proof's answer: it was lost", awaited);
        return zu::kOk;
    }
    // Without the proof's answer nothing is proved; both answers may still come.
    if (!fitting.empty() || misfit) step_.Stray();
    step_.Lost(use_echo ? kEchoAnswer : kQueryAnswer);
    Abandoned(awaited, 1);
    if (r == zu::kCancelled) return r;
    if (r != zu::kOk) {
        DmxLog(kLogError, "VantoMng", "waiting for answer 0x%02X: the link failed (%d)", awaited, r);
        return r;
    }
    DmxLog(kLogError, "VantoMng", "no answer 0x%02X proved within %d ms (%zu came)", awaited, q.limit_ms, fitting.size());
    return fitting.empty() && !misfit ? zu::kOk : zu::kFail;
}

int VantoDevice::Exchange(const Request& request, ByteBuffer* frame, const std::function<bool()>& stop) {
    Request q = request;
    q.answer.command = static_cast<uint8_t>(q.command | DeviceFrame::kAnswerBit);
    if (q.proof == Proof::kUnset) {
        DmxLog(kLogError, "VantoMng", "request 0x%02X says not how its answer is proved: not sent", q.command);
        return zu::kFail;
    }
    int r = zu::kOk;
    switch (q.before) {
        case Before::kInStep: r = ClearLink(kReopenWaitMs, stop); break;
        case Before::kInTask:
        case Before::kAnyStep: r = ClearInTask(); break;
        case Before::kNothing: break;
    }
    if (r != zu::kOk) return r;
    // Inside a task a frame nothing asked for fails it.
    if (q.before == Before::kInTask && !step_.InStep()) {
        DmxLog(kLogError, "VantoMng", "a frame nothing asked for came during the task");
        return q.answer.misfit;
    }
    const bool proved = q.proof == Proof::kEchoBehind;
    if (proved && echoes_ == EchoAnswers::kUnknown && (q.before == Before::kInStep || q.before == Before::kNothing)) {
        if ((r = LearnEcho(stop)) != zu::kOk) return r;
        if (!step_.InStep() && (r = ClearLink(kReopenWaitMs, stop)) != zu::kOk) return r;
    }
    const bool echo = proved && echoes_ == EchoAnswers::kYes;
    uint32_t proof_id = 0;
    if (proved) {
        // The request and its proof leave together; without the echo a trial echo now and
        // then goes between them, to see whether the controller answers it now.
        const int own_count = q.command == kQuery && q.payload.size() >= 4 ? (q.payload[2] | (q.payload[3] << 8)) : -1;
        if (own_count >= 0) QueryCountUsed(own_count, false);
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames{{q.command, q.payload}};
        if (!echo && q.command != kUpload && --trial_in_ <= 0) {
            const uint32_t trial = kEchoProofOffset | step_.NextEcho();
            frames.emplace_back(LinkStep::kEchoProbe, EchoRequest(trial));
            trials_.push_back(trial);
            if (trials_.size() > kTrialsKept) trials_.erase(trials_.begin());
            trial_in_ = trial_every_;
        }
        const ProofAsk proof = NextProof(echo, own_count);
        frames.emplace_back(proof.command, proof.payload);
        proof_id = proof.id;
        r = SendTogether(frames);
    } else {
        r = SendRequest(q.command, q.payload.data(), static_cast<int>(q.payload.size()));
    }
    if (r != zu::kOk) {
        if (q.send_counts) return r;
        // A request that never went out is owed nothing and awaits nothing.
        DmxLog(kLogError, "VantoMng", "request 0x%02X was not sent: no answer awaited", q.command);
        if (pipe_->IsOpen()) return zu::kOk;
        Reach(false);
        return pipe_->ReadFailure();
    }
    Pause(q.pause_ms);
    Frame f;
    r = proved ? AwaitBeforeProof(q, echo, proof_id, &f, stop) : AwaitInStep(q, &f, stop);
    if (r == zu::kOk && !f.empty() && frame != nullptr) frame->Append(f.data(), static_cast<int>(f.size()));
    return r;
}

int VantoDevice::Ask(const Request& request, ByteBuffer* answer) {
    try {
        ByteBuffer frame(128);
        const int r = Exchange(request, &frame);
        if (r == zu::kNoLink) return zu::kFirmwareNoLink;
        if (r != zu::kOk) return r;
        ByteBuffer parsed(128);
        if (!ReadStrict(frame, &parsed) || parsed.ReadU8() != (request.command | DeviceFrame::kAnswerBit))
            return zu::kFail;
        if (answer != nullptr && !answer->Append(parsed.Data(), parsed.Unread())) return zu::kFirmware;
        return zu::kOk;
    } catch (const std::exception& e) {
        DmxLog(kLogError, "vanto-device", "%s", e.what());
        return zu::kFirmware;
    }
}
