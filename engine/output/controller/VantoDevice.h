#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "output/links/ByteBuffer.h"
#include "output/controller/LinkStep.h"
#include "output/links/FrameReader.h"
#include "output/links/IOPipe.h"
#include "output/controller/VantoRequest.h"

// Called with a percentage before each block of a transfer; true cancels it (13).
using VantoProgress = std::function<bool(int percent)>;

// One controller: its link and its identifier, and every controller command spoken
// over that link as a request frame and, for most commands, the answer frame.
// Results are the engine's result codes; out-parameters are written only on success.
class VantoDevice {
public:
    // Command bytes of the requests; answers carry command + 0x80.
    enum Command : uint8_t {
        kControl = 0x01,
        kControlWithAck = 0x02,
        kQuery = 0x03,
        kScanOnlineDevice = 0x04,
        kQueryTaskProgress = 0x05,
        kQueryOnlineDevice = 0x06,
        kAssignAddr = 0x07,  // also a transfer's start and end
        kSendBlock = 0x08,
        kSetState = 0x09,
        kUpload = 0x0A,
        kDecode = 0x0B,
        kQueryDeviceInfo = 0x0C,
        kKeyPress = 0x0D,
        kFirmwareStart = 0x10,
        kFirmwareData = 0x11,
        kFirmwareEnd = 0x12,
        kWritePortTrigger = 0x30,
    };

    static constexpr int kControlChunk = 512;      // channel values per control frame
    static constexpr int kMaxControlValues = 1024;
    static constexpr int kDownloadBlock = 237;     // data bytes per download block
    static constexpr int kUploadBlock = 128;       // data bytes per upload block
    static constexpr int kFirmwareBlock = 128;     // data bytes per firmware block
    // The firmware exchange numbers its blocks in 16 bits: no larger image can be sent.
    static constexpr uint32_t kMaxFirmwareBytes = 0xFFFFu * kFirmwareBlock;

    VantoDevice(std::unique_ptr<IOPipe> pipe, std::string uuid);
    ~VantoDevice();
    VantoDevice(const VantoDevice&) = delete;
    VantoDevice& operator=(const VantoDevice&) = delete;

    // The link; null when the record has none.
    IOPipe* Pipe() const { return pipe_.get(); }
    // The record has a link and it is open.
    bool LinkOpen() const;
    // Whether the link was open when a command last looked; never touches the link, so
    // that it may be asked while another thread's transfer uses it.
    bool LinkSeenOpen() const { return seen_open_.load(); }
    // The link check of every command: a closed link is opened again once towards the
    // same controller, waiting up to wait_ms; false, and the controller counts as gone,
    // when it stays closed. A controller whose identity is not known yet (it was away
    // when chosen) is asked for it once its link opens, unless wait_ms is 0.
    bool EnsureLink(int wait_ms = kReopenWaitMs);
    // The link check and clearing before an exchange: what an earlier exchange left on
    // the link is dropped and a link found reset is opened again at once. Out of step with
    // the controller (LinkStep), a probe brings it back in step first; `stop` ends that
    // with 13. 0, 9 when the link stays closed, or the link's read failure (7 USB, 8
    // network) when the controller does not answer the probe.
    int ClearLink(int wait_ms = kReopenWaitMs, const std::function<bool()>& stop = {});
    // The record stands for a controller chosen but not reached yet: its device code and
    // identifier are learnt once its link opens.
    void LearnIdentity() { identity_known_ = false; }

    // How long a command waits for a closed link to open again.
    static constexpr int kReopenWaitMs = 300;
    // Probes sent at most before a request, each awaited this long.
    static constexpr int kProbeTries = 3;
    static constexpr int kProbeLimitMs = 1000;

    // The command byte of an answer to a request a controller link sends (or of such a
    // request): anything else is a device's own report, never taken for an answer.
    static bool AnswerLike(uint8_t command);

    // Whether the link is in step with the controller; a record that replaces this one for
    // the same controller takes it over.
    const LinkStep& Step() const { return step_; }
    void TakeStep(const LinkStep& step) { step_ = step; }

    using Proof = vanto::Proof;
    using AnswerShape = vanto::AnswerShape;
    using Before = vanto::Before;
    using Request = vanto::Request;

    // The one path of every request: the link checked (and brought in step as the request
    // says), the request sent, its answer awaited and proved as the request says. 0 with
    // the whole answer frame (start byte to checksum) in `frame`; 0 with nothing in it when
    // no answer came (a question is asked again first, within its limit); the request's
    // misfit code for an answer that does not fit it; 9 for a link that stays closed; 13
    // when `stop` said so; the link's failure (7 USB, 8 network).
    int Exchange(const Request& request, ByteBuffer* frame, const std::function<bool()>& stop = {});
    // As Exchange for the update's requests: the bytes after the answer's command go to
    // `answer`; a link that stays closed gives kFirmwareNoLink.
    int Ask(const Request& request, ByteBuffer* answer);

    // Takes the next whole frame (start byte to checksum) the link's reader holds or receives within
    // limit_ms. 0 with the frame in *frame; 0 with frame->empty() when none came in time; 13 when
    // `stop` said so (asked at least every kStopPollMs); the link's read failure (7 USB, 8 network).
    int TakeFrame(int limit_ms, std::vector<uint8_t>* frame, const std::function<bool()>& stop = {});
    // Puts a request on the link; the link knows from now on that an answer is awaited.
    int SendRequest(uint8_t command, const uint8_t* payload, int length);

    // Whether the controller answers the echo request as the link needs (an upload far
    // beyond its files answered with the offset asked, in order): learnt before the first
    // request proved by it, and again whenever the controller shows otherwise (an echo left
    // unanswered where it answered, a trial echo answered where it was silent, a new
    // connection).
    enum class EchoAnswers { kUnknown, kYes, kNo };
    EchoAnswers Echoes() const { return echoes_; }

    // What an exchange found of its controller: it answered, its link is closed for good
    // or nothing came at all, or the link is there but no probe was answered.
    enum class Finding { kGone, kReached, kSilent };
    // Hears what each exchange found.
    std::function<void(Finding)> on_reach;

    // "usb" for the USB controller, else the hexadecimal text of its identifier bytes.
    // Learnt by the thread that uses the link (a transfer may run without the engine
    // lock) while others look the record up by it, so it is kept under a lock of its own.
    std::string Uuid() const;
    bool HasUuid(const std::string& uuid) const;

    // Live channel values: at most 1024, sent in frames of 512 with advancing start.
    int Control(uint16_t start, const uint8_t* values, int count);
    // As Control, each frame acknowledged; the status of the last answer is handed back.
    int ControlWithAck(uint16_t start, const uint8_t* values, int count, uint8_t* status);
    // Channel values from start (count cut to 512).
    int Query(uint16_t start, int count, std::vector<uint8_t>* values);
    int ScanOnlineDevice();
    int QueryTaskProgress(int* cur_task, int* percent, int* gear_num);
    // The receivers on the DMX line; addresses read as signed 16-bit values.
    int QueryOnlineDevice(std::vector<int>* uuids, std::vector<int>* addresses);
    int AssignAddr(uint32_t receiver, uint16_t address);
    int SetState(uint32_t receiver, uint8_t state, uint8_t* status);

    // What a download's steps showed of the controller, beside its result.
    struct DownloadOutcome {
        // The end went out and its acknowledgement did not come: the controller may hold the
        // file, which only reading it back can tell.
        bool end_unconfirmed = false;
        // The start went out unconfirmed and the controller refused the first block: the
        // start never reached it.
        bool start_not_taken = false;
        // The controller refused the start by its own answer (a size or kind it takes no
        // file of): going again would change nothing.
        bool start_refused = false;
    };
    // Sends a file of the given kind: start, 237-byte blocks (block 0 first with its six
    // leading bytes zeroed, and again whole at the end), end.
    int Download(uint8_t kind, const uint8_t* data, uint32_t size, VantoProgress progress,
                 DownloadOutcome* outcome = nullptr);
    // Fetches a file of the given kind in 128-byte blocks.
    int Upload(uint8_t kind, std::vector<uint8_t>* data, VantoProgress progress);

    // -1 resumes the controller's own playback; any other index plays that scene.
    int EnableDecode(int scene_index);
    int DisableDecode();
    int KeyPress(uint16_t key);
    // Device code, software version and identifier text, each written when the answer
    // carries it.
    int QueryDeviceInfo(int* device_code, int* software_version, std::string* identifier);

    int UpdateFirmware(const uint8_t* data, uint32_t size, VantoProgress progress);
    int WritePortTrigger(uint16_t port_index, uint16_t scene_index);

    // How often a wait that a stop may end asks whether to stop.
    static constexpr int kStopPollMs = 250;
    // How many times a question is asked at most, its limit shared among them.
    static constexpr int kQuestionTries = 2;

    // One download block (kind, u16 0, u32 offset, data), acknowledged; `stop` as for
    // Exchange; *refused: the controller's acknowledgement said 0.
    int SendBlock(const uint8_t* payload, int length, const std::function<bool()>& stop = {},
                  bool* refused = nullptr);
    int FirmwareStart(uint32_t size);
    int FirmwareData(uint32_t offset, const uint8_t* data, int length);
    // Ends an update (1 finish, 2 abort). The abort goes out whatever the link's step, with
    // nothing before it: a controller in its update may answer nothing else.
    int FirmwareEnd(uint8_t flag);

    // The offsets the probe of kind LinkStep::kEchoProbe asks for: far beyond any file, so
    // that the controller reads nothing; each probe takes the next. The echo behind a request
    // (Proof::kEchoBehind) asks for the same kind of offset, from kEchoProofOffset on.
    static constexpr uint32_t kEchoProbeOffset = 0xF0000000u;
    static constexpr uint32_t kEchoProofOffset = 0xF8000000u;

    // Fetches the file of `kind` as Upload does, several block requests in flight at once, and
    // hands it on in order without holding it: `total` hears the size the controller announces
    // (false ends the fetch with 1), `take` each block's bytes in turn (false ends it with 1).
    int UploadEach(uint8_t kind, const std::function<bool(uint32_t total)>& total,
                   const std::function<bool(const uint8_t* bytes, int length)>& take, const VantoProgress& progress);
    // Upload block requests in flight at once at most (UploadEach starts with one and goes
    // up while the answers keep pace); how many asks of one block may run out their time (a
    // silent controller fails a block in about two seconds), and how often one block is
    // asked for at most in all (asked again at once when a later block's answer shows its
    // request or answer lost); the least limit of an ask once round trips are known.
    static constexpr int kUploadWindow = 16;
    static constexpr int kUploadAsks = 3;
    static constexpr int kUploadAsksInAll = 8;
    static constexpr int kUploadLeastLimitMs = 250;
    // How often a download block goes out at most while nothing comes behind it (a silent
    // controller fails a block in about two seconds), and how long each later send is
    // awaited. A send the echo shows lost (its answer came, no acknowledgement before it)
    // costs no wait: a block goes out kBlockSendsAnswered times at most in all.
    static constexpr int kBlockSends = 3;
    static constexpr int kBlockResendLimitMs = 500;
    static constexpr int kBlockSendsAnswered = 8;
    // A transfer step's echo unanswered after three of the link's last block round trips
    // (at least kEchoAgainMs, doubling each time) is asked again; kEchoAsks echoes a step.
    // A question's echo is asked again the same way once its answer came without it.
    static constexpr int kEchoAgainMs = 50;
    static constexpr int kEchoAsks = 4;

private:
    void Reach(bool reached) const { Tell(reached ? Finding::kReached : Finding::kGone); }
    void Tell(Finding finding) const {
        if (on_reach) on_reach(finding);
    }
    int Decode(uint8_t mode, uint16_t scene);
    // A download's start or end; *unconfirmed: it went out and its acknowledgement did not
    // come; *refused: the controller's answer said 0.
    int TransferEdge(uint8_t edge, uint8_t kind, uint32_t size, const std::function<bool()>& stop, bool* unconfirmed,
                     bool* refused);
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
    // Learns whether the controller answers the echo as the link needs.
    int LearnEcho(const std::function<bool()>& stop);
    // The waits of Exchange, the request already out: its answer in step (the first
    // frame that fits, for the answers that repeat their request), or before the answer of
    // the proof behind it (the echo when `echo`, else the question; `first_proof` its id).
    int AwaitInStep(const Request& request, std::vector<uint8_t>* answer, const std::function<bool()>& stop);
    int AwaitBeforeProof(const Request& request, bool echo, uint32_t first_proof, std::vector<uint8_t>* answer,
                        const std::function<bool()>& stop);
    // Sends an echo request at a new offset of the link's own; its offset in *offset.
    int SendEcho(uint32_t* offset);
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
    // The frame answers a proof question of this link (`id` as in ProofAsk): an echo's
    // answer, or a Query answer of a count a recent proof used.
    bool ProofAnswer(const std::vector<uint8_t>& frame, uint32_t* id) const;
    // A Query of `count` values goes out: its answer must never pass for a proof's.
    void QueryCountUsed(int count, bool proof);
    // Puts frames on the link at once (one write on a stream), the first the request; the
    // link knows from now on that an answer is awaited.
    int SendTogether(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames);
    // Whether a question's answer is byte for byte one taken before for a request of its
    // command: then it may be a copy, taken only when it comes again.
    bool TakenBefore(const Request& q, const std::vector<uint8_t>& frame) const;
    void RememberTaken(const Request& q, const std::vector<uint8_t>& frame);
    // The echo went unanswered where it was answered, or a trial echo was answered where it
    // was not: learnt again before the next request that needs it.
    void Relearn(const char* why);
    // The frame repeats an answer proved on this link before, byte for byte: a copy.
    bool ProvedBefore(const std::vector<uint8_t>& frame) const;
    void RememberProved(const std::vector<uint8_t>& frame);
    // A frame no wait took: a copy of an answer taken before, or an earlier echo's answer,
    // is dropped; any other answer frame puts the link out of step.
    void Unasked(const std::vector<uint8_t>& frame, const char* where);
    // A wait ended without its answer: it is owed `owed` times, nothing of it goes out
    // later (TCP drops its connection), and a frame still cut short is given up.
    void Abandoned(uint8_t answer, int owed);
    // Whether an answer to the echo at this offset came before (then this one is a copy);
    // remembers it.
    bool EchoAnsweredBefore(uint32_t offset);
    // Reach as the bytes heard tell, after a wait.
    void ReachAfter(int r, bool probing = false);

    std::unique_ptr<IOPipe> pipe_;
    mutable std::mutex uuid_mutex_;
    std::string uuid_;
    mutable std::atomic<bool> seen_open_{false};
    bool identity_known_ = true;
    LinkStep step_;
    FrameReader reader_;
    EchoAnswers echoes_ = EchoAnswers::kUnknown;
    bool heard_ = false;  // bytes came since the last wait began
    // The last answers proved by what they repeat, whole frames, newest last.
    std::vector<std::vector<uint8_t>> proved_;
    std::vector<uint32_t> echoes_answered_;  // the last proof ids answered, newest last
    std::vector<int> query_counts_;          // the counts of the last Queries sent, newest last
    std::vector<int> proof_counts_;          // those of proofs whose answers are still told apart
    std::vector<uint32_t> trials_;           // offsets of trial echoes sent without the echo
    // Without the echo, a trial echo rides behind every trial_every_-th proved request,
    // more rarely each time learning finds the echo still unanswered.
    int trial_every_ = 2;
    int trial_in_ = 2;
    struct TakenAnswer {
        uint8_t command;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> frame;
    };
    std::vector<TakenAnswer> taken_;  // the last answers taken for questions, newest last

    int echo_round_trip_ms_ = 0;  // a download block's to its first proof's answer, the last
    // The answer command of a transfer step's proof: the echo's, or the question's.
    uint8_t ProofAnswerCommand() const {
        return static_cast<uint8_t>(echoes_ == EchoAnswers::kYes ? LinkStep::kEchoProbe | 0x80 : kQuery | 0x80);
    }
    // Sends a transfer step and its proof right behind it (the echo, or without it a
    // question), then takes frames until the proof's answer (`echoed`) or limit_ms: `answers`
    // gets every frame of the step's answer command that came after every earlier proof's
    // answer. 0, or a failed send or read, or 13.
    int AskBeforeProof(uint8_t command, const std::vector<uint8_t>& payload, int limit_ms,
                      const std::function<bool()>& stop, std::vector<std::vector<uint8_t>>* answers, bool* echoed);
    // The end of a transfer's own waits: the awaited answers that did not come (answer command
    // bytes) are owed, and what the reader still holds is dropped.
    void EndTransferWaits(const std::vector<uint8_t>& owed);
};
