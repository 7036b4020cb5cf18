#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "output/controller/LinkJudge.h"
#include "output/controller/LinkMemory.h"
#include "output/controller/LinkStep.h"
#include "output/links/VantoLimits.h"
#include "output/controller/VantoRequest.h"
#include "output/links/ByteBuffer.h"
#include "output/links/FrameReader.h"
#include "output/links/IOPipe.h"

// The link to one controller and the one exchange every request to it goes through: the
// link checked and brought in step, the request sent with what proves its answer, the
// answer taken from the frames the link's reader cuts and proved as the request says.
// It keeps what the link learnt of its controller (whether it answers the echo, what it
// still owes, the answers taken lately) and nothing of what a command or a transfer found.
class VantoLink {
public:
    // What an exchange found of its controller: it answered, its link is closed for good
    // or nothing came at all, or the link is there but no probe was answered.
    enum class Finding { kGone, kReached, kSilent };
    // Whether the controller answers the echo request as the link needs (an upload far
    // beyond its files answered with the offset asked, in order): learnt before the first
    // request proved by it, and again whenever the controller shows otherwise (an echo left
    // unanswered where it answered, a trial echo answered where it was silent, a new
    // connection).
    enum class EchoAnswers { kUnknown, kYes, kNo };

    explicit VantoLink(std::unique_ptr<IOPipe> pipe);
    VantoLink(const VantoLink&) = delete;
    VantoLink& operator=(const VantoLink&) = delete;

    // The link; null when the record has none.
    IOPipe* Pipe() const { return pipe_.get(); }
    // The record has a link and it is open.
    bool LinkOpen() const;
    // Whether the link was open when a command last looked; never touches the link, so
    // that it may be asked while another thread's transfer uses it.
    bool LinkSeenOpen() const { return seen_open_.load(); }
    // The link check of every command: a closed link is opened again once towards the
    // same controller, waiting up to wait_ms; false, and the controller counts as gone,
    // when it stays closed. Open, `checked` hears it with the wait (the record learns what it
    // lacks of its controller).
    bool EnsureLink(int wait_ms = vanto_limits::kReopenWaitMs);
    // The link check and clearing before an exchange: what an earlier exchange left on
    // the link is dropped and a link found reset is opened again at once. Out of step with
    // the controller (LinkStep), a probe brings it back in step first; `stop` ends that
    // with 13. 0, 9 when the link stays closed, or the link's read failure (7 USB, 8
    // network) when the controller does not answer the probe.
    int ClearLink(int wait_ms = vanto_limits::kReopenWaitMs, const std::function<bool()>& stop = {});

    // The one path of every request: the link checked (and brought in step as the request
    // says), the request sent with its proof, its answer awaited and proved as the request
    // says. 0 with the answer frame (start byte to checksum) in `reply`, or for a step that
    // gathers every frame it gathered; 0 with nothing in it when no answer came (a question
    // is asked again first, within its limit); the request's misfit code for an answer that
    // does not fit it; 9 for a link that stays closed; 13 when `stop` said so; the link's
    // failure (7 USB, 8 network).
    int Exchange(const vanto::Request& request, vanto::Reply* reply, const std::function<bool()>& stop = {});
    // As above, the answer frame appended to `frame`.
    int Exchange(const vanto::Request& request, ByteBuffer* frame, const std::function<bool()>& stop = {});

    // Requests nobody waits for at the time: several of an upload's blocks in flight, whose
    // answers are taken with TakeFrame by what they repeat; or the live watch's question,
    // with the proof question right behind it (kEchoBehind: its id in *proof), whose answer is a frame
    // of its command between an earlier proof's answer and its proof's (ProofHeard). Post
    // puts the request on the link (a live one only if the link takes it at once); the link
    // knows from now on that an answer is awaited. To a controller that holds one request
    // the proof is not sent (*proof 0) but with every kTogetherTrialEvery-th: the caller
    // posts it once the answer came (PostProof). What a proof sent with its request showed
    // goes to LearnTogether.
    int Post(const vanto::Request& request, uint32_t* proof = nullptr);
    // Posts the proof question alone (live: only if the link takes it at once); its id in *proof.
    int PostProof(bool live, uint32_t* proof);
    // A whole frame taken from the link's reader, with what the link knew of it as it came:
    // what the link remembers is judged at its arrival, never at the time it was read.
    struct TakenFrame {
        std::vector<uint8_t> bytes{};  // start byte to checksum
        // No later than its arrival (IOPipe::ArrivedAfter).
        std::chrono::steady_clock::time_point arrived_after{};
        // It had come by then; zero when it may have waited unwatched, which measures nothing.
        std::chrono::steady_clock::time_point arrived_by{};
        // Byte for byte an answer frame that came lately (it may be a copy); unset for a frame
        // taken without a wait (dropped or left behind), which the link does not note.
        std::optional<bool> seen_before{};
        // Its arrival as read while the link watched, where known, else the bound before it.
        std::chrono::steady_clock::time_point WatchedAt() const {
            return arrived_by != std::chrono::steady_clock::time_point{} ? std::max(arrived_by, arrived_after)
                                                                          : arrived_after;
        }
    };
    // Takes the next whole frame the link's reader holds or receives within limit_ms. 0 with
    // the frame in *frame; 0 with its bytes empty when none came in time; 13 when `stop` said
    // so (asked at least every kStopPollMs); the link's read failure (7 USB, 8 network).
    // *heard is set when a frame was taken or bytes came: the controller sent something.
    int TakeFrame(int limit_ms, TakenFrame* frame, const std::function<bool()>& stop = {}, bool* heard = nullptr);
    // As above, the frame's bytes alone.
    int TakeFrame(int limit_ms, std::vector<uint8_t>* frame, const std::function<bool()>& stop = {});
    // Whether the frame answers a proof of this link and is not a copy of an answer heard
    // before; its id in *id.
    bool ProofHeard(const TakenFrame& frame, uint32_t* id);
    // The end of a transfer's own waits: the awaited answers that did not come (answer
    // command bytes) are owed, and what the reader still holds is dropped.
    void EndTransferWaits(const std::vector<uint8_t>& owed);
    // A Query that proves its answer by its length, with no proof behind it: the count it
    // asks, from `least` to `most` (the values the caller wants, and as many as the channels
    // from its start allow), one that no answer or copy still on its way can carry; -1 when
    // none is free now. Sent as a kRepeats request of exactly that length.
    int QueryCount(int least, int most) { return proofs_.TakeCount(least, most); }
    // The answer command of a step's proof: the echo's, or the question's.
    uint8_t ProofAnswerCommand() const;
    // An answer awaited did not come: it may still come.
    void Owe(uint8_t answer) { step_.Lost(answer); }
    // The link's work is given up: nothing of it goes out later (TCP drops its connection).
    void Abandon() { pipe_->Abandon(); }

    EchoAnswers Echoes() const { return echoes_; }
    // Whether the controller was found to hold one request at a time.
    bool HoldsOne() const { return holds_one_; }
    // What a proof sent in its request's write showed: answered (the controller holds more
    // than one request), or dropped while the request's answer and a later proof's answer
    // came; kDroppedToHoldOne drops in a row find it holds one.
    void LearnTogether(bool answered);
    // How long an answer is awaited before its proof is asked again: the round trip.
    int RetryMs() const { return round_trip_.RetryMs(); }
    // How long a copy of an answer, or a late one, may still come after it.
    int CopyLivesMs() const { return round_trip_.CopyLivesMs(); }
    // What the link measured of its controller and network (round trip, copies' lateness).
    const link_memory::RoundTrip& Times() const { return round_trip_; }
    // How long a step's (or a posted question's) frames of its command are awaited behind its
    // proof's answer: as long as the network was seen to reorder (nothing on one never seen
    // to), the whole window where nothing came before that answer.
    std::chrono::steady_clock::duration StepWindow(bool answered_before) const;
    // What one that came behind it, or in order (zero), tells of the network (nothing behind
    // while the network is known to deliver copies: it may be one).
    void SawBehind(std::chrono::steady_clock::duration behind);
    // One judged missing came late, at `came`: the window grows to its lateness.
    void TeachLate(std::chrono::steady_clock::time_point proof_at, std::chrono::steady_clock::time_point came);
    // A download saw the network lose or copy (a block unacknowledged, an acknowledgement
    // nobody owed): downloads prove every block until kPoorNetworkMs passed without another.
    void NotePoorNetwork() {
        poor_until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(vanto_limits::kPoorNetworkMs);
    }
    bool PoorNetwork() const { return std::chrono::steady_clock::now() < poor_until_; }
    // What the link's memories of answers, proofs and questions hold in bytes.
    size_t MemoryBytes() const;
    // Whether the link is in step with the controller; a record that replaces this one for
    // the same controller takes it over.
    const LinkStep& Step() const { return step_; }
    void TakeStep(const LinkStep& step) { step_ = step; }

    // The command byte of an answer to a request a controller link sends (or of such a
    // request): anything else is a device's own report, never taken for an answer.
    static bool AnswerLike(uint8_t command);

    // The offsets the probe of kind LinkStep::kEchoProbe asks for: far beyond any file, so
    // that the controller reads nothing; each probe takes the next. The echo behind a request
    // (Proof::kEchoBehind) asks for the same kind of offset, from kEchoProofOffset on.
    static constexpr uint32_t kEchoProbeOffset = 0xF0000000u;
    static constexpr uint32_t kEchoProofOffset = 0xF8000000u;

    // Hears what each exchange found.
    std::function<void(Finding)> on_reach;
    // Hears every link check that found the link open and may wait (wait_ms > 0).
    std::function<void(int wait_ms)> checked;

private:
    void Reach(bool reached) const { Tell(reached ? Finding::kReached : Finding::kGone); }
    void Tell(Finding finding) const {
        if (on_reach) on_reach(finding);
    }
    bool SeeOpen(bool open) const {
        seen_open_.store(open);
        return open;
    }
    // A link opened anew: nothing of the old one is held, and what the controller does
    // with the echo is learnt again.
    void NewConnection();
    // Drops what waits on the link; an answer frame among it puts the link out of step.
    int DropWaiting(int wait_ms);
    // Out of step: probes until the controller answers one (then in step) or kProbeTries.
    int Probe(int wait_ms, const std::function<bool()>& stop);
    // The link check of a request inside an update or transfer: a closed link opened
    // again, what waits on it dropped; no probe. 0, 9 or the link's failure.
    int ClearInTask();
    // Puts posted frames on the link: together, or live (only if the link takes them at once).
    int PostFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames, bool live);
    // Learns whether the controller answers the echo as the link needs.
    int LearnEcho(const std::function<bool()>& stop);
    // Puts frames on the link at once (one write on a stream), the first the request; the
    // link knows from now on that an answer is awaited.
    int SendTogether(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames);
    // The waits of Exchange, the request already out, by how its answer is proved: a
    // probe's (proved: its answer came; a frame: the controller answered anything); in step
    // (the first frame that fits, for the answers that repeat their request); or before the
    // answer of the proof behind it (ProofExchange, below, which sends it as well). The
    // learning's follows ProofAsk.
    int AwaitProbe(const vanto::Request& request, const std::function<bool()>& stop, vanto::Reply* reply);
    // The exchange of a request whose answers many senders may send (Proof::kGatherAll):
    // sent once, every datagram heard within its limit kept with its sender and cut into
    // frames on its own. 0; 1 on a link that tells no senders; a failed send's code where
    // the send counts; 13 when `stop` said so; the link's read failure.
    int GatherAll(const vanto::Request& request, vanto::Reply* reply, const std::function<bool()>& stop);
    int AwaitInStep(const vanto::Request& request, std::vector<uint8_t>* answer, const std::function<bool()>& stop);
    // The exchange of a request proved by the proof behind it (VantoLink.cpp), one object
    // from its send to its verdict: its askings and proofs, the frames that came for them, the
    // judge's verdict and the reply.
    class ProofExchange;
    // The question behind a request whose answer repeats nothing: the echo where the
    // controller answers it, else a Query of channel 0 on with a count no recent Query
    // used (`avoid`: the request's own count, or -1), whose answer carries that many
    // values. `id` tells its answer: the echo's offset, or the Query's count.
    struct ProofAsk {
        uint8_t command = 0;
        std::vector<uint8_t> payload{};
        uint32_t id = 0;
    };
    ProofAsk NextProof(bool echo, int avoid);
    // The learning's wait; one at a time (sequential), each frame goes after the answer of
    // the one before. kRetry: the controller showed it holds one request, learn again so.
    static constexpr int kRetry = -1;
    int AwaitLearning(const std::vector<ProofAsk>& asks, bool sequential, int limit_ms,
                      const std::function<bool()>& stop);
    // The frame answers a proof question of this link (`id` as in ProofAsk): an echo's
    // answer, or a Query answer of a count a recent proof used.
    bool ProofAnswer(const TakenFrame& frame, uint32_t* id) const;
    // The frame is a Query answer of a count a Query took as its own (QueryCount): its
    // answer or a copy, never a proof's nor another request's. A copy teaches its lateness.
    bool CountedAnswer(const TakenFrame& frame);
    // Whether a question's answer is byte for byte one taken before for a request of its
    // command: then it may be a copy, taken only when it comes again.
    bool TakenBefore(const vanto::Request& q, const TakenFrame& frame) const;
    void RememberTaken(const vanto::Request& q, const std::vector<uint8_t>& frame);
    // The echo went unanswered where it was answered, or a trial echo was answered where it
    // was not: learnt again before the next request that needs it.
    void Relearn(const char* why);
    // The next whole frame of the reader, with its arrival; not noted as seen.
    bool NextFrame(TakenFrame* frame);
    // A request sent at `sent` was answered by a frame that had come `by` (Time{}: it may
    // have waited unwatched, which measures nothing): the round trip up to its arrival.
    void SampleRoundTrip(std::chrono::steady_clock::time_point sent, std::chrono::steady_clock::time_point by);
    // Notes a frame a wait took: its seen_before tells whether it came before.
    void Seen(TakenFrame* frame);
    // The frame repeats an answer proved on this link before, byte for byte: a copy.
    bool ProvedBefore(const TakenFrame& frame) const;
    void RememberProved(const std::vector<uint8_t>& frame);
    // A frame no wait took: a copy of an answer taken before, or an earlier echo's answer,
    // is dropped; any other answer frame puts the link out of step.
    void Unasked(const TakenFrame& frame, const char* where);
    // A wait ended without its answer: it is owed `owed` times, nothing of it goes out
    // later (TCP drops its connection), and a frame still cut short is given up.
    void Abandoned(uint8_t answer, int owed);
    // Whether an answer of this proof, come at `arrived`, is a copy (answered before, or no
    // proof the link still remembers); remembers it answered.
    bool CopyOfProof(uint32_t id, std::chrono::steady_clock::time_point arrived);
    // Reach as the bytes heard in a wait tell, after it.
    void ReachAfter(int r, bool heard, bool probing = false);

    std::unique_ptr<IOPipe> pipe_;
    mutable std::atomic<bool> seen_open_{false};
    LinkStep step_;
    FrameReader reader_;
    EchoAnswers echoes_ = EchoAnswers::kUnknown;
    // What the link measured of its controller and remembers of its answers, by time and
    // within a byte budget each (LinkMemory.h). A store that had to forget for room answers
    // as is safe: a frame may be a copy, an answer may be one taken before, a request asked lately.
    link_memory::RoundTrip round_trip_;
    link_memory::ProofBook proofs_{round_trip_};
    link_memory::Remembered<std::vector<uint8_t>> proved_{round_trip_};  // answers proved by what they repeat
    link_memory::Remembered<std::vector<uint8_t>> taken_{round_trip_};   // answers taken for questions
    link_memory::Remembered<std::vector<uint8_t>> asked_{round_trip_};   // questions answered lately (command, payload)
    // Trial echoes sent without the echo.
    link_memory::Remembered<uint32_t> trials_{round_trip_, &link_memory::RoundTrip::OwedForMs};
    // How far the network reorders, learnt from answers that came behind their proofs'
    // answers; and until when it is known to deliver copies (a copy of a proof's answer came).
    link_judge::Reordering reordering_;
    std::chrono::steady_clock::time_point copies_until_{};
    std::chrono::steady_clock::time_point poor_until_{};
    // The answer last judged lost behind its proof's answer (its command, when that answer
    // came): one that comes later, dropped, tells how far the network reorders.
    struct Late {
        uint8_t answer = 0;
        std::chrono::steady_clock::time_point proof_at{};
    } late_;
    // Whether the frame is that answer, come late (it is forgotten then), or the
    // acknowledgement of a step judged missing, come outside a step's wait.
    bool NoteLate(const TakenFrame& frame);
    // A transfer step's acknowledgement judged missing (nothing of its command came by the
    // end of the window behind its proof's answer): it may still come, later than the
    // network was seen to reorder, as late as the network delivers (CopyLivesMs). Acknowledgements
    // carry nothing of their step, so the first frame of its command that comes meanwhile is
    // taken for it and counts for no later step (a send of the same request takes it as its
    // own); where it is told apart, how late it came teaches the window.
    struct LateStep {
        uint8_t answer = 0;
        std::chrono::steady_clock::time_point proof_at{};
        std::vector<uint8_t> request{};  // command and payload
    } late_step_;
    enum class LateAck { kNone, kEarlierStep, kSameStep };
    // Whether a frame that came at `came` may be that acknowledgement, for a step of
    // `request` (command and payload); an earlier step's is forgotten then.
    LateAck LateStepAck(const std::vector<uint8_t>& frame, std::chrono::steady_clock::time_point came,
                        const std::vector<uint8_t>& request);
    // Answer frames that came (upload answers aside).
    link_memory::Remembered<std::vector<uint8_t>> seen_{round_trip_};
    // Without the echo, a trial echo rides behind every trial_every_-th proved request,
    // more rarely each time learning finds the echo still unanswered.
    int trial_every_ = 2;
    int trial_in_ = 2;
    // The controller holds one request at a time: a proof goes only after its request's
    // answer. Learnt when a proof sent with its request goes unanswered kDroppedToHoldOne
    // times in a row while the answer and a later proof's answer came; unlearnt when one
    // sent so now and then (kTogetherTrialEvery) is answered.
    bool holds_one_ = false;
    int together_dropped_ = 0;
    int together_trial_ = 0;
};
