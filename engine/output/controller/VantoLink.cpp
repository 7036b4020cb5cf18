#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/controller/LinkWaits.h"
#include "output/controller/VantoLink.h"
#include "output/controller/VantoWire.h"
#include "output/links/DeviceFrame.h"

// The exchange every controller request goes through, the waits it takes frames for from
// the link's reader, the probe, and the proofs behind requests: the echo and the question.

using namespace vanto_wire;
using namespace vanto_limits;
using link_waits::After;
using link_waits::RequestWaits;
using vanto::AnswerShape;
using vanto::Before;
using vanto::Proof;
using vanto::Reply;
using vanto::Request;
using enum device_command::Command;

namespace {

using Clock = std::chrono::steady_clock;
using Frame = std::vector<uint8_t>;

constexpr uint8_t kQueryAnswer = vanto::kQuery | DeviceFrame::kAnswerBit;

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

// A request as the link remembers it was asked: its command and payload.
std::vector<uint8_t> RequestKey(const vanto::Request& q) {
    std::vector<uint8_t> key(1 + q.payload.size());
    key[0] = q.command;
    std::copy(q.payload.begin(), q.payload.end(), key.begin() + 1);
    return key;
}

std::vector<uint8_t> EchoRequest(uint32_t offset) {
    std::vector<uint8_t> payload{kEchoKind};
    PutU16(payload, 0);
    PutU32(payload, offset);
    return payload;
}

}  // namespace

VantoLink::VantoLink(std::unique_ptr<IOPipe> pipe) : pipe_(std::move(pipe)) {
    SeeOpen(pipe_ != nullptr && pipe_->IsOpen());
}

bool VantoLink::AnswerLike(uint8_t command) {
    switch (command & 0x7F) {
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x10: case 0x11: case 0x12: case 0x30:
            return true;
        default:
            return false;
    }
}

bool VantoLink::LinkOpen() const { return SeeOpen(pipe_ != nullptr && pipe_->IsOpen()); }

bool VantoLink::EnsureLink(int wait_ms) {
    if (pipe_ == nullptr) return SeeOpen(false);
    if (!pipe_->IsOpen()) {
        DmxLog(kLogInfo, "VantoMng", "link closed: opening it again");
        if (!pipe_->Reopen(wait_ms)) {
            SeeOpen(false);
            Reach(false);
            return false;
        }
        // A link opened anew (a new connection, a controller plugged in again) carries
        // nothing of the old one.
        NewConnection();
    }
    SeeOpen(true);
    if (wait_ms > 0 && checked) checked(wait_ms);
    return true;
}

uint8_t VantoLink::ProofAnswerCommand() const {
    return static_cast<uint8_t>(echoes_ == EchoAnswers::kYes ? LinkStep::kEchoProbe | 0x80 : kQuery | 0x80);
}

void VantoLink::EndTransferWaits(const std::vector<uint8_t>& owed) {
    for (const uint8_t answer : owed) step_.Lost(answer);
    TakenFrame frame;
    while (NextFrame(&frame)) Unasked(frame, "behind the transfer");
    pipe_->Awaiting(false);
}

int VantoLink::Post(const Request& request, uint32_t* proof) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames{{request.command, request.payload}};
    if (proof != nullptr) *proof = 0;
    // Held one request: every kTogetherTrialEvery-th goes with its proof all the same.
    if (request.proof == Proof::kEchoBehind && (!holds_one_ || ++together_trial_ % kTogetherTrialEvery == 0)) {
        // Always the question, which every controller answers: nobody waits here to see the
        // echo go unanswered and learn it again.
        const ProofAsk ask = NextProof(false, -1);
        frames.emplace_back(ask.command, ask.payload);
        if (proof != nullptr) *proof = ask.id;
    }
    return PostFrames(frames, request.live);
}

int VantoLink::PostProof(bool live, uint32_t* proof) {
    const ProofAsk ask = NextProof(false, -1);
    *proof = ask.id;
    return PostFrames({{ask.command, ask.payload}}, live);
}

int VantoLink::PostFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames, bool live) {
    if (!live) return SendTogether(frames);
    if (pipe_ == nullptr) return zu::kNoLink;
    for (const auto& [command, payload] : frames)
        if (const int r = pipe_->SendLive(command, payload.data(), static_cast<int>(payload.size())); r != zu::kOk)
            return r;
    return zu::kOk;
}

bool VantoLink::ProofHeard(const TakenFrame& frame, uint32_t* id) {
    return ProofAnswer(frame, id) && !CopyOfProof(*id, frame.arrived_after);
}

int VantoLink::TakeFrame(int limit_ms, std::vector<uint8_t>* frame, const std::function<bool()>& stop) {
    if (frame == nullptr) return zu::kFail;
    TakenFrame taken;
    const int r = TakeFrame(limit_ms, &taken, stop);
    *frame = std::move(taken.bytes);
    return r;
}

int VantoLink::TakeFrame(int limit_ms, TakenFrame* frame, const std::function<bool()>& stop, bool* heard) {
    if (frame == nullptr) return zu::kFail;
    *frame = {};
    if (pipe_ == nullptr) return zu::kNoLink;
    bool heard_here = false;
    if (heard == nullptr) heard = &heard_here;
    const auto start = Clock::now();
    const auto deadline = After(std::max(limit_ms, 0), start);
    auto next_poll = After(kStopPollMs, start);
    for (bool first = true;; first = false) {
        if (NextFrame(frame)) {
            *heard = true;
            Seen(frame);
            return zu::kOk;
        }
        const auto now = Clock::now();
        const int left = MsLeft(deadline);
        if (left <= 0 && !first) return zu::kOk;
        int slice = std::max(left, 0);
        if (stop) {
            if (now >= next_poll) {
                if (stop()) return zu::kCancelled;
                next_poll = After(kStopPollMs, now);
            }
            slice = std::min(slice, std::max(MsLeft(next_poll), 1));
        }
        // What the frame still lacks, and at least one whole report, so that a USB read
        // neither waits for a report that is not coming nor cuts one short.
        const int ask = std::max(reader_.Missing(), kReportBytes);
        ByteBuffer in(std::max(ask, 256));
        const int r = pipe_->Recv(ask, slice, &in);
        if (in.Unread() > 0) {
            reader_.Feed(in.Data(), static_cast<size_t>(in.Unread()), pipe_->ArrivedAfter(), pipe_->ArrivedBy());
            *heard = true;
        }
        if (r != zu::kOk || !pipe_->IsOpen()) {
            if (NextFrame(frame)) {
                Seen(frame);
                return zu::kOk;
            }
            // The link went down before a frame was whole: a failed read.
            return r != zu::kOk ? r : pipe_->ReadFailure();
        }
    }
}

bool VantoLink::NextFrame(TakenFrame* frame) {
    frame->seen_before.reset();
    return reader_.Next(&frame->bytes, &frame->arrived_after, &frame->arrived_by);
}

void VantoLink::SampleRoundTrip(Clock::time_point sent, Clock::time_point by) {
    if (by != Clock::time_point{} && by >= sent) round_trip_.Sample(by - sent);
}

size_t VantoLink::MemoryBytes() const {
    return proofs_.Bytes() + proved_.Bytes() + taken_.Bytes() + asked_.Bytes() + trials_.Bytes() + seen_.Bytes();
}

void VantoLink::NewConnection() {
    reader_.Clear();
    echoes_ = EchoAnswers::kUnknown;
    holds_one_ = false;
    together_dropped_ = 0;
    step_.Fresh();
}

void VantoLink::ReachAfter(int r, bool heard, bool probing) {
    if (heard || r != zu::kOk || !probing) Reach(heard);
}

void VantoLink::Seen(TakenFrame* frame) {
    // Upload answers (blocks, echoes) tell themselves by their offsets.
    const Frame& f = frame->bytes;
    frame->seen_before = false;
    if (f.size() <= 4 || f[4] == kEchoAnswer || !AnswerLike(f[4])) return;
    // Forgotten for room (a flood of frames): taken for seen, so that no copy passes as new.
    frame->seen_before = seen_.Has(f, frame->arrived_after, true);
    seen_.Note(f);
}

bool VantoLink::ProvedBefore(const TakenFrame& frame) const {
    return proved_.Has(frame.bytes, frame.arrived_after, false);
}

void VantoLink::RememberProved(const std::vector<uint8_t>& frame) { proved_.Note(frame); }

bool VantoLink::CopyOfProof(uint32_t id, Clock::time_point arrived) {
    if (proofs_.Answered(id, arrived) != link_memory::ProofBook::Heard::kCopy) return false;
    // The network delivers copies: an answer seen before may be one.
    copies_until_ = std::max(copies_until_, After(round_trip_.OwedForMs()));
    return true;
}

namespace {

// When a frame had come: where the link watched it come, else no later than its arrival.
Clock::time_point Came(const VantoLink::TakenFrame& frame) {
    return frame.arrived_by != Clock::time_point{} ? frame.arrived_by : frame.arrived_after;
}

}  // namespace

VantoLink::LateAck VantoLink::LateStepAck(const Frame& f, Clock::time_point came, const Frame& request) {
    if (late_step_.answer == 0 || f.size() <= 4 || f[4] != late_step_.answer) return LateAck::kNone;
    if (came - late_step_.proof_at >= std::chrono::milliseconds(CopyLivesMs())) {
        // Later than the network delivers anything: no longer looked for.
        late_step_ = {};
        return LateAck::kNone;
    }
    if (request == late_step_.request) return LateAck::kSameStep;
    late_step_ = {};
    return LateAck::kEarlierStep;
}

void VantoLink::TeachLate(Clock::time_point proof_at, Clock::time_point came) {
    const auto late = came - proof_at;
    if (late > Clock::duration::zero() && late < std::chrono::milliseconds(kReorderMostMs)) SawBehind(late);
}

void VantoLink::SawBehind(Clock::duration behind) {
    // Acknowledgements and the watch's answers repeat one another byte for byte: on a network
    // that delivers copies one may be a copy, which tells nothing of how far it reorders.
    if (behind > Clock::duration::zero() && copies_until_ > Clock::now()) return;
    reordering_.Saw(behind);
}

Clock::duration VantoLink::StepWindow(bool answered_before) const {
    const auto shown = reordering_.Shown(RetryMs());
    if (answered_before || shown == Clock::duration::zero()) return shown;
    return reordering_.Window(RetryMs());
}

bool VantoLink::NoteLate(const TakenFrame& frame) {
    const Frame& f = frame.bytes;
    if (late_step_.answer != 0 && f.size() > 4 && f[4] == late_step_.answer) {
        // A step's acknowledgement judged missing, come where no step of its command waits.
        const auto proof_at = late_step_.proof_at;
        if (LateStepAck(f, Came(frame), {}) == LateAck::kEarlierStep) {
            TeachLate(proof_at, Came(frame));
            return true;
        }
    }
    if (late_.answer == 0 || f.size() <= 4 || f[4] != late_.answer) return false;
    // A frame forgotten for room counts as seen: it is not taken for the late one.
    if (frame.seen_before ? *frame.seen_before : seen_.Has(f, frame.arrived_after, true)) return false;
    // Not a copy of an answer seen: the lost one, later than the window by this much (to
    // when it had come, where the link watched it come).
    const auto late = Came(frame) - late_.proof_at;
    if (late < std::chrono::milliseconds(kReorderMostMs)) reordering_.Saw(late);
    late_ = {};
    return true;
}

void VantoLink::Unasked(const TakenFrame& frame, const char* where) {
    const uint8_t command = frame.bytes[4];
    // The answer judged lost, come later: it was awaited, nothing else is owed.
    if (NoteLate(frame)) {
        DmxLog(kLogInfo, "VantoMng", "answer 0x%02X came after its request's wait: dropped", command);
        return;
    }
    uint32_t at = 0;
    if (!AnswerLike(command) || ProvedBefore(frame)) return;
    if (ProofAnswer(frame, &at)) {
        // A proof answered late, or a copy: its copies are known from now on.
        CopyOfProof(at, frame.arrived_after);
        return;
    }
    if (CountedAnswer(frame)) return;  // a Query's asked again, or a copy
    DmxLog(kLogInfo, "VantoMng", "a frame 0x%02X that no request awaits came %s: out of step with the controller",
           command, where);
    step_.Stray();
}

void VantoLink::Abandoned(uint8_t answer, int owed) {
    for (int i = 0; i < owed; ++i) step_.Lost(answer);
    pipe_->Awaiting(false);
    pipe_->Abandon();
    if (!pipe_->AnswersOutliveAbandon()) reader_.Clear();
    else reader_.GiveUpPending();
}

int VantoLink::DropWaiting(int wait_ms) {
    ByteBuffer dropped(256);
    const int r = pipe_->Flush(&dropped);
    // Dropped bytes measure no round trip.
    if (dropped.Unread() > 0)
        reader_.Feed(dropped.Data(), static_cast<size_t>(dropped.Unread()), pipe_->ArrivedAfter(), Clock::time_point{});
    TakenFrame f;
    while (NextFrame(&f)) Unasked(f, "before a request");
    if (reader_.Pending()) {
        DmxLog(kLogInfo, "VantoMng", "part of a frame waits on the link: out of step with the controller");
        step_.Stray();
    }
    if (r == zu::kOk && pipe_->IsOpen()) return zu::kOk;
    DmxLog(kLogInfo, "VantoMng", "link reset: opening it again");
    return EnsureLink(wait_ms) ? zu::kOk : zu::kNoLink;
}

int VantoLink::ClearLink(int wait_ms, const std::function<bool()>& stop) {
    if (!EnsureLink(wait_ms)) return zu::kNoLink;
    if (const int r = DropWaiting(wait_ms); r != zu::kOk) return r;
    return step_.InStep() ? zu::kOk : Probe(wait_ms, stop);
}

int VantoLink::ClearInTask() {
    if (!EnsureLink(kReopenWaitMs)) return zu::kNoLink;
    return DropWaiting(kReopenWaitMs);
}

int VantoLink::Probe(int wait_ms, const std::function<bool()>& stop) {
    // Whether the controller sent anything at all while probed: then it is not silent.
    bool heard = false;
    for (int attempt = 0; attempt < kProbeTries && !step_.InStep(); ++attempt) {
        const uint8_t probe = step_.ProbeRequest();
        // Every kind of probe may be owed from earlier: then an upload request at an offset
        // no file has, which the answer repeats, so that no earlier answer can pass for it.
        std::vector<uint8_t> payload;
        if (probe == kQueryTaskProgress) payload.push_back(1);
        if (probe == LinkStep::kEchoProbe) {
            const uint32_t id = kEchoProbeOffset | step_.NextEcho();
            proofs_.Sent(id);
            payload = EchoRequest(id);
        }
        DmxLog(kLogInfo, "VantoMng", "out of step with the controller: asking 0x%02X, dropping all until its answer",
               probe);
        Reply reply;
        const int r = Exchange({.command = probe,
                                .payload = payload,
                                .proof = Proof::kProbe,
                                .changes = false,
                                .before = Before::kNothing,
                                .limit_ms = kProbeLimitMs},
                               &reply, stop);
        heard = heard || !reply.frames.empty();
        if (reply.proved) continue;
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

int VantoLink::AwaitProbe(const Request& q, const std::function<bool()>& stop, Reply* reply) {
    const uint8_t probe = q.command;
    const bool echo = probe == LinkStep::kEchoProbe;
    const uint32_t echo_offset = echo && q.payload.size() >= 7
                                     ? static_cast<uint32_t>(q.payload[3] | (q.payload[4] << 8) | (q.payload[5] << 16)) |
                                           (static_cast<uint32_t>(q.payload[6]) << 24)
                                     : 0;
    bool heard = false, answered = false;
    // An answer of the echo's kind that repeats another offset settled one owed before.
    bool blind_dropped = false;
    const auto deadline = After(q.limit_ms);
    int r = zu::kOk;
    TakenFrame f;
    while (!answered) {
        r = TakeFrame(std::max(MsLeft(deadline), 0), &f, stop, &heard);
        if (r != zu::kOk || f.bytes.empty()) break;
        const uint8_t command = f.bytes[4];
        // Anything answer-like shows the controller is not silent.
        if (AnswerLike(command) && reply->frames.empty()) reply->frames.push_back(f.bytes);
        uint32_t at = 0;
        if (echo && EchoOffset(f.bytes, &at)) {
            const bool own = OwnEcho(f.bytes, &at);
            if (own && CopyOfProof(at, f.arrived_after)) {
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
        if (!answered) {
            NoteLate(f);
            DmxLog(kLogInfo, "VantoMng", "dropped answer 0x%02X while out of step", command);
        }
    }
    ReachAfter(r, heard, true);
    pipe_->Awaiting(false);
    if (answered) {
        step_.Fresh();
        Reach(true);
        reply->proved = true;
        // A frame already behind the probe's answer, other than a copy, came unasked.
        while (NextFrame(&f)) Unasked(f, "behind the probe's answer");
        return zu::kOk;
    }
    // A controller that does not repeat the offset answered in order: the answer it
    // sent last may have been this probe's, owed ones lost meanwhile. It is owed once,
    // never again, so that the next probe's answer is taken.
    Abandoned(static_cast<uint8_t>(probe | DeviceFrame::kAnswerBit), blind_dropped ? 0 : 1);
    return r;
}

VantoLink::ProofAsk VantoLink::NextProof(bool echo, int avoid) {
    ProofAsk proof;
    if (echo) {
        proof.command = LinkStep::kEchoProbe;
        proof.id = kEchoProofOffset | step_.NextEcho();
        proofs_.Sent(proof.id);
        proof.payload = EchoRequest(proof.id);
        return proof;
    }
    const int count = proofs_.NextCount(avoid);
    proofs_.Sent(static_cast<uint32_t>(count));
    proof.command = kQuery;
    PutU16(proof.payload, 0);
    PutU16(proof.payload, static_cast<uint16_t>(count));
    proof.id = static_cast<uint32_t>(count);
    return proof;
}

bool VantoLink::ProofAnswer(const TakenFrame& frame, uint32_t* id) const {
    uint32_t at = 0;
    if (OwnEcho(frame.bytes, &at)) {
        *id = at;
        return true;
    }
    if (frame.bytes[4] != kQueryAnswer) return false;
    const int count = static_cast<int>(frame.bytes.size()) - DeviceFrame::kMinLength - 2;
    if (count < 1 || count > kQueryCounts || !proofs_.Known(static_cast<uint32_t>(count), frame.arrived_after))
        return false;
    *id = static_cast<uint32_t>(count);
    return true;
}

bool VantoLink::CountedAnswer(const TakenFrame& taken) {
    const Frame& frame = taken.bytes;
    if (frame[4] != kQueryAnswer) return false;
    const int count = static_cast<int>(frame.size()) - DeviceFrame::kMinLength - 2;
    if (!proofs_.Counted(count, taken.arrived_after)) return false;
    if (proofs_.Answered(static_cast<uint32_t>(count), taken.arrived_after) == link_memory::ProofBook::Heard::kCopy)
        copies_until_ = std::max(copies_until_, After(round_trip_.OwedForMs()));
    return true;
}

int VantoLink::SendTogether(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames) {
    if (pipe_ == nullptr) return zu::kNoLink;
    pipe_->Awaiting(true);
    const int r = pipe_->SendFrames(frames);
    if (r != zu::kOk) {
        pipe_->Awaiting(false);
        pipe_->Abandon();
    }
    return r;
}

bool VantoLink::TakenBefore(const Request& q, const TakenFrame& frame) const {
    // Forgotten for room: taken for one taken before, so that it is taken only when it comes again.
    return frame.bytes[4] == (q.command | DeviceFrame::kAnswerBit) && taken_.Has(frame.bytes, frame.arrived_after, true);
}

void VantoLink::RememberTaken(const Request& q, const std::vector<uint8_t>& frame) {
    taken_.Note(frame);
    asked_.Note(RequestKey(q));
}

void VantoLink::Relearn(const char* why) {
    if (echoes_ == EchoAnswers::kUnknown) return;
    DmxLog(kLogInfo, "VantoMng", "%s: whether the controller answers the echo is learnt again", why);
    echoes_ = EchoAnswers::kUnknown;
}

int VantoLink::LearnEcho(const std::function<bool()>& stop) {
    Reply reply;
    return Exchange({.command = LinkStep::kEchoProbe,
                     .proof = Proof::kLearn,
                     .changes = false,
                     .before = Before::kNothing,
                     .limit_ms = kProbeLimitMs},
                    &reply, stop);
}

int VantoLink::AwaitLearning(const std::vector<ProofAsk>& asks, bool sequential, int limit_ms,
                             const std::function<bool()>& stop) {
    // Two echoes back to back and a proof question behind them: a controller that serves
    // the link answers both echoes, each with its own offset, in the order asked, before
    // the question. The question's answer ends the learning: an echo not answered before
    // it is not answered at all. Silence, an error, another offset or a frame that is no
    // frame tell a controller that does not; the link then proves by the question. To a
    // controller that holds one request they go one at a time, each after the answer before.
    const ProofAsk& first = asks[0];
    const ProofAsk& second = asks[1];
    const ProofAsk& question = asks[2];
    bool heard = false, first_seen = false, second_seen = false, other = false, out_of_order = false, answered = false;
    size_t out = sequential ? 1 : asks.size();
    const auto sent = Clock::now();
    auto deadline = After(limit_ms);
    int r = zu::kOk;
    TakenFrame f;
    const auto send_next = [&]() -> int {
        if (!sequential || out >= asks.size()) return zu::kOk;
        const ProofAsk& next = asks[out++];
        deadline = After(limit_ms);
        return pipe_->Send(next.command, next.payload.data(), static_cast<int>(next.payload.size()));
    };
    while (!answered) {
        r = TakeFrame(std::max(MsLeft(deadline), 0), &f, stop, &heard);
        if (r != zu::kOk || f.bytes.empty()) break;
        uint32_t id = 0;
        if (ProofAnswer(f, &id)) {
            if (CopyOfProof(id, f.arrived_after)) continue;  // a copy
            if (id == question.id && f.bytes[4] == kQueryAnswer) {
                answered = true;
                RememberTaken({.command = kQuery, .payload = question.payload}, f.bytes);
            } else if (id == first.id) {
                if (!first_seen && !second_seen && !sequential) {
                    // What the controller holds behind the first is served within about as
                    // long again: a controller that holds one dropped it. Awaited twice the
                    // retry wait a round trip of this length gives (one sample: three times it).
                    link_memory::RoundTrip first_trip;
                    first_trip.Sample((f.arrived_by != Clock::time_point{} ? f.arrived_by : Clock::now()) - sent);
                    deadline = std::min(deadline, After(2 * first_trip.RetryMs()));
                }
                first_seen = true;
                out_of_order = out_of_order || second_seen;
                if ((r = send_next()) != zu::kOk) break;
            } else if (id == second.id) {
                second_seen = true;
                if ((r = send_next()) != zu::kOk) break;
            }
            continue;  // else an earlier proof's answer
        }
        if (f.bytes[4] == kEchoAnswer) {
            other = true;
            if (sequential && (r = send_next()) != zu::kOk) break;
            continue;
        }
        Unasked(f, "while the echo was tried");
    }
    ReachAfter(r, heard);
    pipe_->Awaiting(false);
    const int unsent = static_cast<int>(asks.size() - out);
    if (r != zu::kOk) {
        Abandoned(kEchoAnswer, std::max((first_seen ? 0 : 1) + (second_seen ? 0 : 1) - std::min(unsent, 1), 0));
        if (!answered && unsent == 0) step_.Lost(kQueryAnswer);
        return r;
    }
    if (!sequential && first_seen && !second_seen && !answered && !other) {
        // The first echo answered, nothing behind it: the controller dropped what came while
        // it served the first. Learnt one at a time.
        DmxLog(kLogInfo, "VantoMng", "the controller answered only the first of three requests: it holds one");
        holds_one_ = true;
        step_.Lost(kEchoAnswer);
        step_.Lost(kQueryAnswer);
        return kRetry;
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
        if (unsent == 0) step_.Lost(kQueryAnswer);
        for (int i = (first_seen ? 1 : 0) + (second_seen ? 1 : 0) + std::max(unsent - 1, 0); i < 2; ++i)
            step_.Lost(kEchoAnswer);
    }
    reader_.GiveUpPending();
    return zu::kOk;
}

int VantoLink::AwaitInStep(const Request& q, std::vector<uint8_t>* answer, const std::function<bool()>& stop) {
    const AnswerShape& shape = q.answer;
    const uint8_t awaited = shape.command;
    const auto sent = Clock::now();
    RequestWaits waits(q, round_trip_, sent);
    // The answer repeats values of its request: a frame without them is another's.
    const bool repeats = q.proof == Proof::kRepeats;
    const bool later = q.proof == Proof::kReadBackLater;
    // A Query that took its count (QueryCount): its answer tells itself by its length.
    const int counted =
        repeats && q.command == kQuery && shape.length > 0 ? shape.length - DeviceFrame::kMinLength - 2 : 0;
    if (counted > 0) proofs_.CountSent(counted);
    int sends = 1;
    bool taken = false, misfit = false;
    bool other_values = false;  // a frame of its command came with values not its own
    bool unexplained = false;   // a Query answer of a length no request of the link asked
    int r = zu::kOk;
    bool heard = false;
    TakenFrame taken_frame;
    const Frame& f = taken_frame.bytes;
    while (!taken && !misfit && !unexplained) {
        const int left = MsLeft(waits.TryEnd());
        // A Query of its own count judges what came meanwhile (the engine may have stood
        // still) before it asks again or gives up: its answer tells itself wherever it comes.
        taken_frame = {};
        if (left <= 0 && counted > 0 && (r = TakeFrame(0, &taken_frame, stop, &heard)) != zu::kOk) break;
        if (left <= 0 && f.empty()) {
            if (sends >= waits.Tries()) break;
            // Its whole limit spent on the first try (no round trip known yet): an asking
            // now could not be awaited, and its answer would come unasked.
            if (counted > 0 && MsLeft(After(q.limit_ms, sent)) <= 0) break;
            // A question whose answer did not come is asked again; an answer to either is
            // its answer.
            DmxLog(kLogInfo, "VantoMng", "no answer 0x%02X yet: asking again", awaited);
            r = pipe_->Send(q.command, q.payload.data(), static_cast<int>(q.payload.size()));
            if (r != zu::kOk) break;
            if (counted > 0) proofs_.CountSent(counted);
            ++sends;
            waits.NextTry(sends, waits.TryEnd());
            continue;
        }
        if (left > 0) {
            r = TakeFrame(left, &taken_frame, stop, &heard);
            if (r != zu::kOk) break;
            if (f.empty()) continue;
        }
        uint32_t at = 0;
        if (!AnswerLike(f[4]) || OwnEcho(f, &at)) continue;
        if (Fits(shape, f)) {
            taken = true;
        } else if (ProvedBefore(taken_frame)) {
            continue;  // a copy of an answer taken before
        } else if (counted > 0 && f[4] == awaited) {
            // Another Query's that took its count is not its. Anything else may be its
            // answer carrying fewer or more values than asked (a proof's answer, or its
            // copy, has a length such an answer may have): the caller asks the other way.
            if (!CountedAnswer(taken_frame)) unexplained = true;
        } else if (repeats || later) {
            // Another command's answer, or one of its own command for other values: not its.
            if (f[4] != awaited) step_.Dropped(f[4]);
            else other_values = true;
        } else {
            misfit = true;
        }
    }
    ReachAfter(r, heard);
    pipe_->Awaiting(false);
    if (taken) {
        // Measured to its arrival, never from an answer that may be a copy of one proved before.
        if (sends == 1 && !q.resent && !ProvedBefore(taken_frame)) SampleRoundTrip(sent, taken_frame.arrived_by);
        // Unproved: a later answer equal to it is no copy of a proved one.
        if (!later) RememberProved(f);
        // Its count answered: copies of it are known from now on (asked again, the later
        // asking's answer is no copy).
        if (counted > 0 && sends == 1) CountedAnswer(taken_frame);
        // The answers of the questions asked again may still come: copies of this one,
        // unless nothing tells them apart.
        if (sends > 1 && !repeats) step_.Stray();
        *answer = std::move(taken_frame.bytes);
        return zu::kOk;
    }
    if (unexplained) {
        // Its own answer, whatever else came, is told by its count wherever it comes: the
        // link stays in step.
        DmxLog(kLogInfo, "VantoMng", "a Query answer of %zu bytes came for a Query of %d values: asked the other way",
               f.size(), counted);
        return shape.misfit;
    }
    if (misfit) {
        DmxLog(kLogError, "VantoMng", "answer 0x%02X does not fit the request awaiting 0x%02X:%s", f[4], awaited,
               HexDump(f.data(), static_cast<int>(f.size())).c_str());
        step_.Stray();
        return ShapeFits(shape, f) || f[4] == awaited ? shape.misfit : zu::kFail;
    }
    // However the wait ends without its answer, the answer may still come and nothing of
    // the exchange goes out later.
    if (later && r == zu::kOk) {
        // Its caller sends it again on the same link: the answer is owed, nothing dropped.
        step_.Lost(awaited);
        return r;
    }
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

// The exchange of a request proved by the proof behind it, one object from its send to its
// verdict: a machine of named states, fed the frames the link's reader cuts and the ends of
// its waits. It owns what went out (its askings and their proofs), the frames that came for
// the asking being judged and the verdict with the reply; the link lends it its I/O and what
// it remembers. Its deadlines are kept in RequestWaits (LinkWaits.h).
class VantoLink::ProofExchange {
public:
    // Sends the request with its proof; Sent() tells how the send went.
    ProofExchange(VantoLink& link, const Request& q, const std::function<bool()>& stop)
        : link_(link),
          q_(q),
          stop_(stop),
          awaited_(q.answer.command),
          avoid_(q.command == kQuery && q.payload.size() >= 4 ? (q.payload[2] | (q.payload[3] << 8)) : -1),
          first_(Send()),
          waits_(q, link.round_trip_, first_.at),
          sends_(first_.sends),
          allowed_(waits_.Tries()),
          use_echo_(first_.echo),
          mine_(first_.proofs),
          asking_start_(first_.proofs.empty() ? 0 : first_.proofs.size() - 1),
          proofs_(first_.proofs.empty() ? 0 : 1),
          key_(q.gather ? RequestKey(q) : Frame{}) {
        waits_.NextTry(sends_, first_.at);
        // A step's proof is asked again while nothing comes at all (the controller may be
        // busy, or the proof lost): that never shows the echo unanswered. So is a proof not
        // sent yet to a controller that holds one request.
        state_ = q.gather || mine_.empty() ? State::kAsking : State::kAnswer;
    }

    int Sent() const { return first_.result; }
    // Awaits the answer and judges it: the exchange's result, the answer in `reply`.
    int Run(Reply* reply);

private:
    // What the request's first write carried.
    struct FirstWrite {
        bool echo = false;              // the echo proves it, else the question
        std::vector<uint32_t> proofs{};  // the proofs in it, oldest first (none: holds one)
        int sends = 1;                  // askings of the request in it
        bool together = false;          // the first proof left with the request
        Clock::time_point at{};
        int result = zu::kOk;
    };
    FirstWrite Send();
    enum class State {
        kAnswer,  // nothing of the request's command since the last proof's answer
        kAsking,  // as kAnswer, the proof asked again each round trip meanwhile
        kProof,   // an answer came: its proof's answer awaited, the proof asked again each round trip
        kBehind,  // the proof's answer came: the answer may still come behind it (reordered)
        kTaken,   // the answer taken: the answers of its later askings awaited a while
        kJudged,  // the last proof's answer came: the controller owes nothing of the exchange
    };
    using Wait = RequestWaits::Wait;
    bool ProofDue() const { return state_ == State::kAsking || state_ == State::kProof; }
    // The proof may be asked again when its time comes.
    bool MayAskProof() const {
        return !reply_.proved && ProofDue() && (proofs_ < kEchoAsks || (use_echo_ && step_answered_));
    }
    bool Mine(uint32_t id) const { return std::find(mine_.begin(), mine_.end(), id) != mine_.end(); }

    // The events; each returns false when the wait ends.
    bool TryEnded();
    bool ProofTimeCame();
    bool ProofAnswered(uint32_t at, const TakenFrame& f);
    bool AnswerCame(const TakenFrame& taken);
    // A step's window behind its proof's answer passed: every frame of its command that came
    // for it is handed back.
    bool FinishGather();
    // The window behind the proof's answer passed: judged on what came.
    bool WindowPassed() { return q_.gather ? FinishGather() : Settle(link_judge::Judge(arrivals_, Facts(), true), true); }
    // What the judge found of the asking (`current`: the latest; an earlier one sent in the
    // same write is judged at its own proof's answer, and only its answer counts).
    bool Settle(const link_judge::Judgement& j, bool current);
    link_judge::Facts Facts() const {
        return {.changes = q_.changes,
                .copies_shown = link_.copies_until_ > Clock::now(),
                .suspect = TwiceCame() ? twice_.frame : suspect_,
                .reorder = link_.reordering_.Window(link_.RetryMs()),
                .shown = link_.reordering_.Shown(link_.RetryMs()),
                .late = link_.late_.answer == awaited_,
                .again = TwiceAsked() && !twice_.frame.empty() && !TwiceCame()};
    }
    // The first write asked the question twice, and no asking followed it.
    bool TwiceAsked() const { return first_.sends == 2 && sends_ == 2; }
    // An answer taken before came for both askings of that write: twice, each a datagram of
    // its own, the first by the first proof's answer or behind it within the window (no
    // later can the first asking's answer come), the second by the last proof's answer or
    // behind it within the window (the asking's judgement takes no frame later).
    bool TwiceCame() const { return TwiceAsked() && twice_.came >= 2 && twice_.early >= 1; }
    // The first write asked twice and its first proof, sent with the request, is unanswered.
    bool FirstProofOwed() const { return TwiceAsked() && first_.together && !together_answered_; }
    // Counts a frame of the awaited command for it; true when it made the answer come twice.
    bool CountTwice(const TakenFrame& taken);
    size_t Answers() const {
        return static_cast<size_t>(std::count_if(arrivals_.begin(), arrivals_.end(), [](const link_judge::Arrival& a) {
            return a.kind == link_judge::Arrival::Kind::kAnswer;
        }));
    }
    // The acts.
    int SendProof();
    bool AskAgain();
    void FallBack();
    // What the controller showed of itself; the exchange's result.
    void Learn() const;
    int Result(Reply* reply);

    VantoLink& link_;
    const Request& q_;
    const std::function<bool()>& stop_;
    const uint8_t awaited_;
    const int avoid_;  // a Query's own count, which its proofs avoid
    const FirstWrite first_;
    State state_ = State::kAnswer;
    RequestWaits waits_;
    // Its askings and their proofs.
    int sends_;
    int allowed_;  // sends; a suspect answer earns one more
    bool use_echo_;
    std::vector<uint32_t> mine_;  // this exchange's proofs, oldest first
    size_t asking_start_;         // the first of them sent behind the latest asking
    bool last_answered_ = false;  // the newest of them was answered
    int proofs_;                  // proofs sent of this try
    int r_ = zu::kOk;
    // What came for the asking being judged: frames of the awaited command and the first
    // proof's answer, each with its arrival; and when the window behind that answer ends.
    std::vector<link_judge::Arrival> arrivals_;
    Clock::time_point behind_until_{};
    Clock::time_point proof_at_{};  // when the first proof's answer of the asking came
    // How many frames of it came, copies of one another among them (each is held once).
    size_t came_ = 0;
    // When the first answer of a request sent once had come, where the link watched for it:
    // the round trip, measured once the answer is taken.
    Clock::time_point answer_by_{};
    // The verdict: the reply, proved once the answer is taken (a step's frames once its
    // proof's answer came); else what was judged at a proof's answer: an answer that fits no
    // request, nothing came (lost), two different frames fit a question.
    Reply reply_;
    bool misfit_ = false, lost_ = false, differ_ = false;
    Frame suspect_;  // an answer that was taken before: taken only if it comes again
    // Asked twice in the first write: the first answer taken before that came for it, how
    // many times it came, how many of those by the first proof's answer and its window.
    struct Twice {
        Frame frame{};
        int came = 0, early = 0;
    } twice_;
    // When the first write's first proof was answered (its arrival as the judge takes it).
    std::optional<Clock::time_point> first_proof_at_;
    // What the controller showed.
    bool step_answered_ = false;     // a frame of the awaited command came
    bool together_answered_ = false;  // the proof sent with the request was answered
    bool echo_answered_ = false, question_answered_ = false, trial_answered_ = false;
    bool fell_back_ = false;
    bool heard_ = false;  // bytes came in the wait
    // A step's: its request as the link remembers it; an earlier step's acknowledgement
    // judged missing that came in its wait (or the same request's earlier send's, the first
    // frame of its command), when its proof's answer and it came; a frame of its command
    // that came behind the window.
    const Frame key_;
    struct LateCame {
        bool earlier = false, same = false;
        Clock::time_point proof_at{}, came{};
    } late_;
    Clock::time_point beyond_{};
};

VantoLink::ProofExchange::FirstWrite VantoLink::ProofExchange::Send() {
    FirstWrite out;
    out.echo = link_.echoes_ == EchoAnswers::kYes;
    if (avoid_ >= 0) link_.proofs_.QueryOwn(avoid_);
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames{{q_.command, q_.payload}};
    // Held one request: every kTogetherTrialEvery-th goes with its proof again all the same,
    // to find a controller taken for one by losses.
    const bool together = !link_.holds_one_ || ++link_.together_trial_ % kTogetherTrialEvery == 0;
    if (together) {
        // The request and its proof leave together; without the echo a trial echo now and
        // then goes between them, to see whether the controller answers it now.
        if (!out.echo && q_.command != kUpload && --link_.trial_in_ <= 0) {
            const uint32_t trial = kEchoProofOffset | link_.step_.NextEcho();
            frames.emplace_back(LinkStep::kEchoProbe, EchoRequest(trial));
            link_.trials_.Note(trial);
            link_.trial_in_ = link_.trial_every_;
        }
        const ProofAsk proof = link_.NextProof(out.echo, avoid_);
        frames.emplace_back(proof.command, proof.payload);
        out.proofs.push_back(proof.id);
        out.together = true;
        if (!q_.changes && !link_.holds_one_ && link_.asked_.Has(RequestKey(q_), Clock::now(), true)) {
            // Asked lately: its answer may well be the same as then, which one asking alone
            // cannot tell from a copy. It is asked twice at once, each with its proof.
            const ProofAsk again = link_.NextProof(out.echo, avoid_);
            frames.emplace_back(q_.command, q_.payload);
            frames.emplace_back(again.command, again.payload);
            out.proofs.push_back(again.id);
            out.sends = 2;
        }
    }
    out.at = Clock::now();
    out.result = link_.SendTogether(frames);
    return out;
}

int VantoLink::ProofExchange::SendProof() {
    const ProofAsk proof = link_.NextProof(use_echo_, avoid_);
    const int result = link_.pipe_->Send(proof.command, proof.payload.data(), static_cast<int>(proof.payload.size()));
    if (result == zu::kOk) {
        mine_.push_back(proof.id);
        last_answered_ = false;
    }
    ++proofs_;
    waits_.ProofAsked();
    return result;
}

bool VantoLink::ProofExchange::AskAgain() {
    DmxLog(kLogInfo, "VantoMng", "no answer 0x%02X proved yet: asking again", awaited_);
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames{{q_.command, q_.payload}};
    ProofAsk proof;
    if (!link_.holds_one_) {
        proof = link_.NextProof(use_echo_, avoid_);
        frames.emplace_back(proof.command, proof.payload);
    }
    r_ = link_.pipe_->SendFrames(frames);
    if (r_ != zu::kOk) return false;
    // A new asking: judged over what comes for it alone.
    asking_start_ = mine_.size();
    arrivals_.clear();
    if (!link_.holds_one_) {
        mine_.push_back(proof.id);
        last_answered_ = false;
    }
    ++sends_;
    waits_.NextTry(sends_, Clock::now());
    state_ = link_.holds_one_ ? State::kAsking : State::kAnswer;
    proofs_ = link_.holds_one_ ? 0 : 1;
    waits_.RestartProofClock();
    return true;
}

void VantoLink::ProofExchange::FallBack() {
    DmxLog(kLogInfo, "VantoMng", "the echo behind 0x%02X goes unanswered: asking a question behind it", q_.command);
    use_echo_ = false;
    fell_back_ = true;
    proofs_ = 0;
    waits_.AtLeast(Wait::kFallBack);
}

bool VantoLink::ProofExchange::TryEnded() {
    if (reply_.proved) return false;
    // The try ends within the window behind the proof's answer: judged on what came.
    if (state_ == State::kBehind) return WindowPassed();
    if (use_echo_ && ProofDue() && step_answered_ && !fell_back_) {
        // The proof's wait ends with an answer and no echo's answer behind it.
        FallBack();
        return (r_ = SendProof()) == zu::kOk;
    }
    return sends_ < allowed_ && AskAgain();
}

bool VantoLink::ProofExchange::ProofTimeCame() {
    // The caller hears of the wait before the proof goes out again.
    if (stop_ && stop_()) {
        r_ = zu::kCancelled;
        return false;
    }
    return (r_ = SendProof()) == zu::kOk;
}

bool VantoLink::ProofExchange::ProofAnswered(uint32_t at, const TakenFrame& f) {
    // A copy of a proof's answer, or one of a proof nobody remembers, says nothing of where
    // answers stand; an earlier exchange's proof, which nobody waits for now, never discards
    // what this exchange gathered.
    if (link_.CopyOfProof(at, f.arrived_after) || !Mine(at)) return true;
    if (first_.together && at == first_.proofs.front()) together_answered_ = true;
    if (TwiceAsked() && at == first_.proofs.front() && !first_proof_at_)
        first_proof_at_ = f.WatchedAt();
    if (f.bytes[4] == kQueryAnswer) {
        question_answered_ = true;
        std::vector<uint8_t> asked;
        PutU16(asked, 0);
        PutU16(asked, static_cast<uint16_t>(at));
        link_.RememberTaken({.command = kQuery, .payload = asked}, f.bytes);
    } else {
        echo_answered_ = true;
    }
    const auto index = static_cast<size_t>(std::find(mine_.begin(), mine_.end(), at) - mine_.begin());
    if (index + 1 == mine_.size()) last_answered_ = true;
    if (state_ == State::kTaken) {
        // The askings sent with it are answered.
        if (last_answered_ && !FirstProofOwed()) state_ = State::kJudged;
        return true;
    }
    // The asking's first proof's answer came: its window behind it runs; later ones tell nothing more.
    if (state_ == State::kBehind) return true;
    // Its arrival as read while the link watched, where known: the bound before it may lie a
    // whole round trip back (the start of the wait it ended), which would put an answer that
    // came just behind it a round trip behind.
    proof_at_ = f.WatchedAt();
    arrivals_.push_back({.kind = link_judge::Arrival::Kind::kProof, .at = proof_at_});
    if (q_.gather) {
        // The step's answers are what came since the earlier proofs' answers, and what comes
        // behind this one within the window the network was seen to reorder by (frames the
        // link already holds among them).
        state_ = State::kBehind;
        behind_until_ = proof_at_ + link_.StepWindow(Answers() > 0);
        return true;
    }
    const bool current = index >= asking_start_;
    return Settle(link_judge::Judge(arrivals_, Facts(), !current), current);
}

bool VantoLink::ProofExchange::Settle(const link_judge::Judgement& j, bool current) {
    using link_judge::Verdict;
    if (j.verdict == Verdict::kOpen) {
        state_ = State::kBehind;
        behind_until_ = j.until;
        return true;
    }
    if (current) link_.reordering_.Saw(j.behind);
    switch (j.verdict) {
        case Verdict::kTaken:
            // One frame came for a request sent once: its arrival is the answer's.
            if (came_ == 1 && sends_ == 1) link_.SampleRoundTrip(first_.at, answer_by_);
            reply_.frames = {j.answer};
            reply_.proved = true;
            arrivals_.clear();
            came_ = 0;
            // Asked more than once: the later askings' answers are awaited a while yet, so
            // that they do not come unasked or hold up the next request at a controller that
            // serves one at a time.
            state_ = last_answered_ ? State::kJudged : State::kTaken;
            if (!last_answered_) waits_.AtMost(Wait::kLaterAskings);
            if (last_answered_ && FirstProofOwed()) {
                // The write's first proof, answered before the last by the controller, may
                // still come behind it, within the window: it tells whether the controller
                // holds more than one request.
                state_ = State::kTaken;
                waits_.AtMost(proof_at_ + link_.reordering_.Window(link_.RetryMs()));
            }
            return true;
        case Verdict::kSuspect:
            // An answer taken before: a copy unless it comes again.
            DmxLog(kLogInfo, "VantoMng", "answer 0x%02X is one taken before: asking again", awaited_);
            suspect_ = j.answer;
            lost_ = true;
            break;
        case Verdict::kDiffer: differ_ = true; break;
        case Verdict::kLost:
            if (current) lost_ = !misfit_;
            break;
        case Verdict::kOpen: break;
    }
    if (j.verdict != Verdict::kLost && !q_.changes && allowed_ == waits_.Tries()) {
        // A copy may be among what came: one asking more, with a wait of its own.
        ++allowed_;
        waits_.AtLeast(Wait::kOneMore);
    }
    arrivals_.clear();
    came_ = 0;
    state_ = State::kAnswer;
    if (current && (differ_ || misfit_ || lost_)) {
        if (sends_ < allowed_ && AskAgain()) {
            differ_ = misfit_ = lost_ = false;
            return true;
        }
        state_ = State::kJudged;
    }
    return true;
}

bool VantoLink::ProofExchange::AnswerCame(const TakenFrame& taken) {
    const Frame& f = taken.bytes;
    if (q_.gather) {
        // An earlier step's acknowledgement judged missing may come now: the first frame of
        // its command is taken for it and counts for no later step; for a later send of the
        // same request it is an answer of it all the same.
        const auto proof_at = link_.late_step_.proof_at;
        switch (link_.LateStepAck(f, Came(taken), key_)) {
            case LateAck::kEarlierStep: late_ = {.earlier = true, .proof_at = proof_at, .came = Came(taken)}; return true;
            case LateAck::kSameStep:
                if (!late_.same) late_ = {.same = true, .proof_at = proof_at, .came = Came(taken)};
                break;
            case LateAck::kNone: break;
        }
        // Behind the window: no longer this step's. Where none of its own came, it is its
        // acknowledgement come late, which teaches the window.
        if (state_ == State::kBehind && taken.arrived_after > behind_until_) {
            if (beyond_ == Clock::time_point{}) beyond_ = Came(taken);
            return FinishGather();
        }
    }
    if (!q_.gather && !Fits(q_.answer, f)) {
        if (!link_.ProvedBefore(taken)) misfit_ = true;
        return true;
    }
    if (!step_answered_ && sends_ == 1 && mine_.size() <= first_.proofs.size()) answer_by_ = taken.arrived_by;
    step_answered_ = true;
    ++came_;
    const bool twice = CountTwice(taken);
    // A frame already held adds nothing to judge by (a flood of copies takes no memory), but
    // where it is the second coming of an answer taken before, asked twice, behind the
    // proof's answer, it is judged again; a step's every frame goes to its transfer.
    if (!q_.gather && std::any_of(arrivals_.begin(), arrivals_.end(), [&](const link_judge::Arrival& a) {
            return a.kind == link_judge::Arrival::Kind::kAnswer && a.frame == f;
        }))
        return !(twice && state_ == State::kBehind) || Settle(link_judge::Judge(arrivals_, Facts(), false), true);
    arrivals_.push_back({.kind = link_judge::Arrival::Kind::kAnswer,
                         .frame = f,
                         .seen_before = taken.seen_before.value_or(false),
                         .taken_before = !q_.gather && link_.TakenBefore(q_, taken),
                         .at = taken.arrived_after});
    // Behind the proof's answer: judged again with each frame that comes (a step's, once the
    // window passed).
    if (state_ == State::kBehind) return q_.gather || Settle(link_judge::Judge(arrivals_, Facts(), false), true);
    if (!reply_.proved && Answers() == 1) {
        // An answer that came in time is never failed because its proof's answer comes later.
        waits_.AtLeast(Wait::kAnswerInTime);
        state_ = State::kProof;
        if (mine_.size() < static_cast<size_t>(sends_) && link_.holds_one_) {
            // One request at a time: the proof goes now that the answer came.
            if ((r_ = SendProof()) != zu::kOk) return false;
            proofs_ = 1;
        }
        waits_.RestartProofClock();
    }
    return true;
}

bool VantoLink::ProofExchange::CountTwice(const TakenFrame& taken) {
    if (!TwiceAsked() || q_.changes || q_.gather || !link_.TakenBefore(q_, taken)) return false;
    if (twice_.frame.empty()) twice_.frame = taken.bytes;
    // Later than the window behind the proof's answer it is judged by: no asking's answer.
    if (taken.bytes != twice_.frame || twice_.came >= 2 || (state_ == State::kBehind && taken.arrived_after > behind_until_))
        return false;
    ++twice_.came;
    const bool early = !first_proof_at_ || taken.arrived_after <= *first_proof_at_ + link_.reordering_.Window(link_.RetryMs());
    if (early) ++twice_.early;
    return TwiceCame();
}

bool VantoLink::ProofExchange::FinishGather() {
    using Kind = link_judge::Arrival::Kind;
    const auto proof =
        std::find_if(arrivals_.begin(), arrivals_.end(), [](const link_judge::Arrival& a) { return a.kind == Kind::kProof; });
    bool before = false;
    std::optional<Clock::duration> behind;
    for (auto a = arrivals_.begin(); a != arrivals_.end(); ++a) {
        if (a->kind != Kind::kAnswer) continue;
        if (a < proof) before = true;
        // Read behind the proof's answer: behind it, however close their bounds.
        else if (!behind) behind = std::max(a->at - proof->at, Clock::duration{1});
        reply_.frames.push_back(std::move(a->frame));
    }
    arrivals_.clear();
    // The step's own came in order, or behind its proof's answer by this much.
    if (before) link_.SawBehind(Clock::duration::zero());
    else if (behind) link_.SawBehind(*behind);
    // A late acknowledgement told apart from the step's own beside it teaches how late it came.
    if ((late_.earlier && !reply_.frames.empty()) || (late_.same && reply_.frames.size() >= 2)) {
        link_.TeachLate(late_.proof_at, late_.came);
        if (late_.same) link_.late_step_ = {};
    }
    // One frame came before the proof's answer for a request sent once: its arrival is the answer's.
    if (before && came_ == 1 && sends_ == 1) link_.SampleRoundTrip(first_.at, answer_by_);
    reply_.proved = true;
    state_ = State::kJudged;
    return false;
}

int VantoLink::ProofExchange::Run(Reply* reply) {
    TakenFrame taken;
    const Frame& f = taken.bytes;
    while (state_ != State::kJudged) {
        const int left = MsLeft(waits_.TryEnd());
        if (left <= 0) {
            if (!TryEnded()) break;
            continue;
        }
        const bool may_ask = MayAskProof();
        const bool behind = state_ == State::kBehind;
        int wait = left;
        if (behind) wait = std::min(left, std::max(MsLeft(behind_until_), 0));
        else if (may_ask) wait = std::min(left, std::max(MsLeft(waits_.ProofAgain()), 0));
        r_ = link_.TakeFrame(wait, &taken, stop_, &heard_);
        if (r_ != zu::kOk) break;
        if (f.empty() && behind) {
            // The window passed and nothing more waits on the link: judged on what came.
            if (MsLeft(behind_until_) <= 0 && !WindowPassed()) break;
            continue;
        }
        if (f.empty()) {
            if (may_ask && MsLeft(waits_.ProofAgain()) <= 0 && !ProofTimeCame()) break;
            continue;
        }
        uint32_t at = 0;
        if (OwnEcho(f, &at) && link_.trials_.Has(at, taken.arrived_after, false)) {
            // A trial echo answered: the controller may answer the echo now.
            link_.trials_.Forget(at);
            trial_answered_ = true;
            continue;
        }
        // A Query's answer of a count an earlier proof used may be this Query's own (a
        // controller may answer fewer values than asked): only its own proofs' count.
        if (link_.ProofAnswer(taken, &at) && (f[4] != kQueryAnswer || awaited_ != kQueryAnswer || Mine(at))) {
            if (!ProofAnswered(at, taken)) break;
            continue;
        }
        // A Query's that took its count, or a copy of it: never this request's.
        if (link_.CountedAnswer(taken)) continue;
        if (!AnswerLike(f[4]) || f[4] != awaited_) {
            // Another request's answer; in a transfer, an answer no step awaits. The answer
            // of an earlier request judged lost, come now, tells how far the network reorders.
            if (q_.gather && AnswerLike(f[4])) link_.Unasked(taken, "during a transfer");
            else if (AnswerLike(f[4]) && link_.NoteLate(taken))
                DmxLog(kLogInfo, "VantoMng", "answer 0x%02X came in a later request's wait: dropped", f[4]);
            continue;
        }
        if (!AnswerCame(taken)) break;
    }
    Learn();
    return Result(reply);
}

void VantoLink::LearnTogether(bool answered) {
    if (answered) {
        together_dropped_ = 0;
        if (holds_one_) DmxLog(kLogInfo, "VantoMng", "a proof sent with its request was answered: it holds more");
        holds_one_ = false;
    } else if (!holds_one_ && ++together_dropped_ >= kDroppedToHoldOne) {
        DmxLog(kLogInfo, "VantoMng", "proofs sent with their requests go unanswered: the controller holds one");
        holds_one_ = true;
    }
}

void VantoLink::ProofExchange::Learn() const {
    // What the controller showed of the requests it holds: a proof sent with its request
    // went unanswered while the answer and a later proof's answer came.
    if (first_.together) {
        if (together_answered_) link_.LearnTogether(true);
        else if (step_answered_ && (echo_answered_ || question_answered_)) link_.LearnTogether(false);
    }
    // The controller showed otherwise than the link learnt.
    if (first_.echo && question_answered_ && !echo_answered_) link_.Relearn("the echo went unanswered");
    if (!first_.echo && trial_answered_) link_.Relearn("the controller answered a trial echo");
}

int VantoLink::ProofExchange::Result(Reply* reply) {
    // A late answer of its command came in its wait or is no longer looked for.
    if (!q_.gather && link_.late_.answer == awaited_) link_.late_ = {};
    if (q_.gather) {
        // A transfer's step: its caller judges what came and keeps its own account of what
        // may still come; only a link that failed under the wait is gone.
        if (r_ != zu::kOk && r_ != zu::kCancelled) link_.Reach(false);
        if (r_ != zu::kOk) return r_;
        if (reply_.proved) link_.Reach(true);
        if (reply_.proved && reply_.frames.empty()) {
            // Its acknowledgement judged missing: come behind the window, it teaches it; else it
            // may still come, and counts for no later step. Where the frame taken for an earlier
            // step's may have been its own, nothing more is owed: a step judged so does not
            // make the next one's acknowledgement an earlier one's in turn.
            if (beyond_ != Clock::time_point{}) link_.TeachLate(proof_at_, beyond_);
            else if (!late_.earlier) link_.late_step_ = {awaited_, proof_at_, key_};
        }
        *reply = std::move(reply_);
        return zu::kOk;
    }
    link_.ReachAfter(r_, heard_);
    link_.pipe_->Awaiting(false);
    if (reply_.proved) {
        // Answers of the questions asked before may still come; each is proved by its proof.
        link_.RememberProved(reply_.frames.front());
        if (!q_.changes) link_.RememberTaken(q_, reply_.frames.front());
        *reply = std::move(reply_);
        return zu::kOk;
    }
    if (state_ == State::kJudged) {
        if (differ_) {
            DmxLog(kLogError, "VantoMng", "two answers 0x%02X with other values came for one request: neither is proved",
                   awaited_);
            return zu::kFail;
        }
        if (misfit_) {
            DmxLog(kLogError, "VantoMng", "the answer 0x%02X does not fit its request", awaited_);
            return q_.answer.misfit;
        }
        // It may still come, later than the network was seen to reorder: dropped before the
        // next request, or beside that one's own answer, which then differs from it; where it
        // comes, it tells how far the network reorders.
        DmxLog(kLogError, "VantoMng", "no answer 0x%02X came by its proof's answer: lost or late", awaited_);
        link_.late_ = {awaited_, proof_at_};
        return zu::kOk;
    }
    // Without the proof's answer nothing is proved; both answers may still come.
    if (Answers() > 0 || misfit_) link_.step_.Stray();
    link_.step_.Lost(use_echo_ ? kEchoAnswer : kQueryAnswer);
    link_.Abandoned(awaited_, 1);
    if (r_ == zu::kCancelled) return r_;
    if (r_ != zu::kOk) {
        DmxLog(kLogError, "VantoMng", "waiting for answer 0x%02X: the link failed (%d)", awaited_, r_);
        return r_;
    }
    DmxLog(kLogError, "VantoMng", "no answer 0x%02X proved within %d ms (%zu came)", awaited_, q_.limit_ms,
           Answers());
    return Answers() == 0 && !misfit_ ? zu::kOk : zu::kFail;
}

int VantoLink::Exchange(const Request& request, ByteBuffer* frame, const std::function<bool()>& stop) {
    Reply reply;
    const int r = Exchange(request, &reply, stop);
    if (r == zu::kOk && !reply.frames.empty() && frame != nullptr)
        frame->Append(reply.frames.front().data(), static_cast<int>(reply.frames.front().size()));
    return r;
}

int VantoLink::Exchange(const Request& request, Reply* reply, const std::function<bool()>& stop) {
    *reply = {};
    Request q = request;
    q.answer.command = static_cast<uint8_t>(q.command | DeviceFrame::kAnswerBit);
    if (q.proof == Proof::kUnset) {
        DmxLog(kLogError, "VantoMng", "request 0x%02X says not how its answer is proved: not sent", q.command);
        return zu::kFail;
    }
    if (q.proof == Proof::kGatherAll) return GatherAll(q, reply, stop);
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
    if (q.proof == Proof::kLearn) {
        // Two echoes and a question behind them: at once, or one at a time to a controller
        // that holds one request.
        for (;;) {
            const bool sequential = holds_one_;
            const std::vector<ProofAsk> asks{NextProof(true, -1), NextProof(true, -1), NextProof(false, -1)};
            if (sequential) {
                r = SendTogether({{asks[0].command, asks[0].payload}});
            } else {
                r = SendTogether({{asks[0].command, asks[0].payload},
                                  {asks[1].command, asks[1].payload},
                                  {asks[2].command, asks[2].payload}});
            }
            if (r != zu::kOk) return r;
            r = AwaitLearning(asks, sequential, q.limit_ms, stop);
            if (r != kRetry) return r;
        }
    }
    const bool proved = q.proof == Proof::kEchoBehind;
    if (proved && echoes_ == EchoAnswers::kUnknown && (q.before == Before::kInStep || q.before == Before::kNothing)) {
        if ((r = LearnEcho(stop)) != zu::kOk) return r;
        if (!step_.InStep() && (r = ClearLink(kReopenWaitMs, stop)) != zu::kOk) return r;
    }
    std::optional<ProofExchange> exchange;
    if (proved) r = exchange.emplace(*this, q, stop).Sent();
    else r = SendTogether({{q.command, q.payload}});
    if (r != zu::kOk) {
        // A step whose send found the link gone tells so, as a failed read would.
        if (q.gather && !pipe_->IsOpen()) {
            Reach(false);
            return pipe_->ReadFailure();
        }
        if (q.send_counts) return r;
        // A request that never went out is owed nothing and awaits nothing.
        DmxLog(kLogError, "VantoMng", "request 0x%02X was not sent: no answer awaited", q.command);
        if (pipe_->IsOpen()) return zu::kOk;
        Reach(false);
        return pipe_->ReadFailure();
    }
    Pause(q.pause_ms);
    if (q.proof == Proof::kProbe) return AwaitProbe(q, stop, reply);
    if (exchange) return exchange->Run(reply);
    Frame f;
    r = AwaitInStep(q, &f, stop);
    if (r == zu::kOk && !f.empty()) {
        reply->frames.push_back(std::move(f));
        reply->proved = q.proof != Proof::kReadBackLater;
    }
    return r;
}

int VantoLink::GatherAll(const Request& q, Reply* reply, const std::function<bool()>& stop) {
    if (pipe_ == nullptr || !pipe_->HearsSenders()) {
        DmxLog(kLogError, "VantoMng", "request 0x%02X awaits many senders on a link that tells none: not sent",
               q.command);
        return zu::kFail;
    }
    if (const int r = pipe_->Send(q.command, q.payload.data(), static_cast<int>(q.payload.size())); r != zu::kOk) {
        if (q.send_counts) return r;
        DmxLog(kLogError, "VantoMng", "request 0x%02X was not sent: its answers are awaited as if it were",
               q.command);
    }
    Pause(q.pause_ms);
    const auto end = After(std::max(q.limit_ms, 0));
    for (;;) {
        if (stop && stop()) return zu::kCancelled;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        IOPipe::Datagram d;
        const int wait_ms = static_cast<int>(std::min<decltype(left)>(left, kStopPollMs));
        if (const int r = pipe_->ReceiveFrom(wait_ms, &d); r != zu::kOk) return r;
        if (d.bytes.empty() || reply->heard.size() >= kGatheredMost) continue;
        // Read up to the longest answer that fits, as a datagram of that size: what is kept
        // stays bounded whatever strangers send.
        if (q.answer.max_length >= 0 && d.bytes.size() > static_cast<size_t>(q.answer.max_length))
            d.bytes.resize(static_cast<size_t>(q.answer.max_length));
        vanto::Heard heard{{std::move(d.from), d.port}, std::move(d.bytes)};
        // Each datagram on its own: bytes of two senders never make one frame.
        FrameReader cut;
        cut.Feed(heard.bytes.data(), heard.bytes.size());
        Frame f;
        while (cut.Next(&f)) {
            if (!Fits(q.answer, f)) continue;
            if (heard.first_frame < 0) heard.first_frame = static_cast<int>(reply->frames.size());
            reply->frames.push_back(std::move(f));
            reply->senders.push_back(heard.from);
        }
        reply->heard.push_back(std::move(heard));
    }
    reply->proved = !reply->frames.empty();
    return zu::kOk;
}
