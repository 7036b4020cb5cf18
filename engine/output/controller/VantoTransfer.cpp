#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/controller/LinkWaits.h"
#include "output/controller/VantoTransfer.h"
#include "output/controller/VantoWire.h"
#include "output/links/DeviceFrame.h"

// Transfers: a file sent to the controller in blocks, or fetched from it.
//
// A download step's acknowledgement repeats nothing of its request, so each step (start,
// block, end) goes out with an echo right behind it: an upload request at an offset of the
// link's own, whose answer repeats that offset. The controller answers in order, so the
// step's answer is a frame of its command that comes after every earlier echo's answer and
// before this echo's answer, or behind it by no more than the network was seen to reorder;
// an acknowledgement judged missing that comes later is never taken for a later step's
// (VantoLink). A block whose
// acknowledgement did not come is sent again, with its own offset and bytes (it rewrites
// what it wrote); the start and the end never go out twice. A controller that does not
// answer the echo gets a question in its place: a Query whose count no recent one used, its
// answer carrying exactly that many values.
//
// A file its caller reads back afterwards needs no proof for its blocks: each goes out alone
// and the first acknowledgement that comes is taken, so the blocks keep the controller's own
// pace. A block lost while a copy of an earlier acknowledgement stood in for it shows in the
// bytes read back.

using namespace vanto_wire;
using namespace vanto_limits;
using vanto::Before;
using vanto::Proof;
using vanto::Reply;
using enum device_command::Command;

namespace {

constexpr uint8_t kStartEdge = 1;
constexpr uint8_t kEndEdge = 2;
constexpr uint8_t kEdgeAnswer = vanto::kAssignAddr | DeviceFrame::kAnswerBit;
constexpr uint8_t kBlockAnswer = vanto::kSendBlock | DeviceFrame::kAnswerBit;
constexpr uint8_t kUploadAnswer = vanto::kUpload | DeviceFrame::kAnswerBit;
constexpr int kPayload = DeviceFrame::kHeaderBytes;
// An upload answer's payload before its data: kind, u16 length, u32 offset, u32 total.
constexpr int kUploadHead = 11;

using Clock = std::chrono::steady_clock;

uint32_t U32At(const std::vector<uint8_t>& f, int at) {
    return static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
           (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}

uint16_t U16At(const std::vector<uint8_t>& f, int at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); }

// Milliseconds left until `deadline`, never below 0.
int Left(Clock::time_point deadline) { return std::max(MsLeft(deadline), 0); }

// The single status byte of an acknowledgement, -1 when the frame is no acknowledgement.
int AckStatus(const std::vector<uint8_t>& f) {
    return f.size() == static_cast<size_t>(DeviceFrame::kMinLength + 1) ? f[kPayload] : -1;
}

// Whether the acknowledgements heard for one step say it was carried out: at least one,
// all of them a 1. A 0 among them with a 1 cannot be told apart: the step is unconfirmed.
enum class Acks { kNone, kDone, kRefused, kUnclear };
Acks Judge(const std::vector<std::vector<uint8_t>>& answers) {
    if (answers.empty()) return Acks::kNone;
    const bool all_one = std::all_of(answers.begin(), answers.end(), [](const auto& f) { return AckStatus(f) == 1; });
    if (all_one) return Acks::kDone;
    const bool none_one = std::none_of(answers.begin(), answers.end(), [](const auto& f) { return AckStatus(f) == 1; });
    return none_one ? Acks::kRefused : Acks::kUnclear;
}

// How many upload requests go out at once, and how long each is awaited: one at first,
// one more with each answer that keeps pace (its round trip within half as much again as
// the quickest seen, plus a little), half as many after a request the controller answered
// past (a later one came first) and one after a request whose time ran out, once for the
// requests out at that moment; the window of a loss is tried again only after a run of
// answers kept pace. A controller that holds few requests, or serves them one after
// another, keeps few in flight; one far away on the network gets the most.
class UploadPace {
public:
    // Over a stream whose answers may be held back and sent together (`bunched`: a
    // controller whose stack uses Nagle) a round trip tells nothing of the pace: every answer
    // counts as keeping pace, and only a request the controller dropped narrows the window.
    explicit UploadPace(bool bunched) : bunched_(bunched) {}

    int Window() const { return static_cast<int>(window_); }

    void Answered(Clock::duration took) {
        // The time between answers: what each request queued ahead of another adds to its wait.
        const auto now = Clock::now();
        if (last_answer_ != Clock::time_point{}) {
            const double gap = std::chrono::duration<double, std::milli>(now - last_answer_).count();
            gap_ = gaps_++ == 0 ? gap : 0.875 * gap_ + 0.125 * gap;
        }
        last_answer_ = now;
        const double ms = std::chrono::duration<double, std::milli>(took).count();
        quickest_ = samples_ == 0 ? ms : std::min(quickest_, ms);
        if (samples_++ == 0) {
            smoothed_ = ms;
            spread_ = ms / 2;
        } else {
            spread_ = 0.75 * spread_ + 0.25 * std::abs(smoothed_ - ms);
            smoothed_ = 0.875 * smoothed_ + 0.125 * ms;
        }
        if (!bunched_ && ms > 1.5 * quickest_ + kPaceSlackMs) return;
        // The window a loss came at is tried again only after kPaceProbeAfter answers kept pace:
        // a controller that holds two requests drops the third each time it is tried.
        const double most = ++paced_since_loss_ < kPaceProbeAfter ? std::max(below_loss_, window_)
                                                              : double{kUploadWindow};
        window_ = std::min(window_ + (window_ < threshold_ ? 1.0 : 1.0 / window_), most);
    }

    // The request asked in `order` went without its answer; `latest` is the newest ask.
    // Only the first loss among the requests out at one time narrows the window.
    void Lost(uint64_t order, uint64_t latest, bool timed_out) {
        if (order <= narrowed_at_) return;
        narrowed_at_ = latest;
        below_loss_ = std::max(1.0, std::floor(window_) - 1);
        paced_since_loss_ = 0;
        threshold_ = std::max(1.0, window_ / 2);
        window_ = timed_out ? 1.0 : threshold_;
    }

    // An ask's limit: the first with nothing known as the controller's one-block wait, then
    // the round trip seen with its spread (at least kUploadLeastLimitMs), doubled for each ask
    // of the block that ran out its time; `ahead` requests still waiting add twice the time
    // between answers each (a controller serving one after another has them queued).
    int LimitMs(int timed_out, int ahead) const {
        if (samples_ == 0) return timed_out == 0 ? kUploadFirstLimitMs : kBlockResendLimitMs;
        const double base = std::max<double>(kUploadLeastLimitMs, 2 * smoothed_ + 4 * spread_) + 2 * ahead * gap_;
        return static_cast<int>(std::min(base * (1 << std::min(timed_out, 4)), double{kUploadMostLimitMs}));
    }

private:
    const bool bunched_;
    double window_ = 1;
    double threshold_ = kUploadWindow;
    double below_loss_ = kUploadWindow;  // one below the window of the last loss
    int paced_since_loss_ = kPaceProbeAfter;
    uint64_t narrowed_at_ = 0;
    int samples_ = 0;
    double quickest_ = 0, smoothed_ = 0, spread_ = 0;
    Clock::time_point last_answer_{};
    int gaps_ = 0;
    double gap_ = 0;
};

}  // namespace

int VantoTransfer::Step(uint8_t command, const std::vector<uint8_t>& payload, int limit_ms,
                        const std::function<bool()>& stop, Reply* reply) {
    return link_.Exchange({.command = command,
                           .payload = payload,
                           .proof = Proof::kEchoBehind,
                           .changes = true,
                           .before = Before::kNothing,
                           .limit_ms = limit_ms,
                           .gather = true},
                          reply, stop);
}

int VantoTransfer::Edge(uint8_t edge, uint8_t kind, uint32_t size, const std::function<bool()>& stop, bool* unconfirmed,
                        bool* refused) {
    *unconfirmed = *refused = false;
    std::vector<uint8_t> payload{edge, kind, 0};
    PutU32(payload, size);
    Reply reply;
    int r = zu::kOk;
    if (edge == kStartEdge) {
        r = Step(kAssignAddr, payload, kStartLimitMs + kStartPauseMs, stop, &reply);
        if (r == zu::kOk) Pause(kStartPauseMs);
    } else {
        // The controller stores the file before it answers: a tenth of a millisecond per
        // byte on top of two and a half seconds. The next request still leaves it half a
        // second. Once the end is out a stop can no longer undo it: the answer is awaited
        // within its limit whatever the caller says, and the result tells what the
        // controller holds. An answer that comes only behind its proof's is no proof: the
        // file is read back.
        const auto sent = Clock::now();
        const int64_t limit = EndLimitMs(size);
        r = Step(kAssignAddr, payload, static_cast<int>(std::min<int64_t>(limit, INT_MAX)), {}, &reply);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        if (r == zu::kOk && reply.proved && !reply.frames.empty())
            Pause(kStoreMs - static_cast<int>(std::min<int64_t>(waited, kStoreMs)));
    }
    if (r != zu::kOk) return r;
    const char* name = edge == kStartEdge ? "start" : "end";
    // An echo whose answer did not come may still be answered.
    if (!reply.proved) link_.Owe(link_.ProofAnswerCommand());
    switch (reply.proved ? Judge(reply.frames) : Acks::kNone) {
        case Acks::kDone: return zu::kOk;
        case Acks::kRefused:
            DmxLog(kLogError, "VantoMng", "the controller refused the %s of kind 0x%02X (%u bytes)", name, kind, size);
            *refused = true;
            return zu::kFail;
        default:
            // Never sent again: it may have changed the controller. The start's blocks tell
            // whether the controller takes them; the end's file is read back.
            DmxLog(kLogError, "VantoMng", "the %s of kind 0x%02X went out unconfirmed%s", name, kind,
                   reply.proved ? "" : " (its proof went unanswered)");
            if (!reply.proved) link_.Owe(kEdgeAnswer);
            *unconfirmed = true;
            return edge == kStartEdge ? zu::kOk : zu::kFail;
    }
}

int VantoTransfer::SendBlock(const std::vector<uint8_t>& block, const std::function<bool()>& stop, bool* refused) {
    if (blocks_ == BlockProof::kReadBackLater) {
        if (owed_acks_ > 0 && Clock::now() >= owed_until_) owed_acks_ = 0;
        // A copy of an acknowledgement taken for a block puts every later one a block behind
        // until a loss evens it out, and that loss is a hole. A proof now and then takes the
        // extra acknowledgement along; on a network that loses or copies, every block has one.
        if (owed_acks_ == 0 && !link_.PoorNetwork() && alone_since_proof_ < kAloneBetweenProofs) {
            ++alone_since_proof_;
            return SendBlockAlone(block, stop, refused);
        }
        alone_since_proof_ = 0;
        return SendBlockProved(block, stop, refused);
    }
    if (blocks_ != BlockProof::kEachTwice) return SendBlockProved(block, stop, refused);
    // Each of two sends proved acknowledged: a copy of an earlier acknowledgement stands in
    // for a lost block only if every send of it was lost, each with a copy in its place.
    const int r = SendBlockProved(block, stop, refused);
    return r == zu::kOk ? SendBlockProved(block, stop, refused) : r;
}

int VantoTransfer::BlockWaitMs(int floor_ms) const {
    // The block and the proof behind it, served one after the other: twice the round trip.
    return std::max(floor_ms, 2 * link_.RetryMs());
}

int VantoTransfer::SendBlockProved(const std::vector<uint8_t>& block, const std::function<bool()>& stop,
                                   bool* refused) {
    Reply reply;
    // A send whose acknowledgement did not come goes out again: at once when the proof's
    // answer shows it lost, after the wait when nothing came. Over TCP and USB nothing is lost
    // on the way: a send with nothing behind it is still with the controller, and it is
    // awaited as long as all the sends would be, never sent again on a timer.
    if (refused != nullptr) *refused = false;
    const bool lossless = link_.Pipe()->LosesNothing();
    const int sends = kBlockSendsAnswered;
    const int silent_most = lossless ? 1 : kBlockSends;
    for (int send = 0, silent = 0; send < sends && silent < silent_most; ++send) {
        const int limit = lossless  ? BlockWaitMs(kBlockLimitMs + (kBlockSends - 1) * kBlockResendLimitMs)
                          : silent == 0 ? BlockWaitMs(kBlockLimitMs)
                                        : BlockWaitMs(kBlockResendLimitMs);
        const int r = Step(kSendBlock, block, limit, stop, &reply);
        if (r != zu::kOk) return r;
        silent += reply.proved ? 0 : 1;
        // Without the proof's answer nothing that came is proved this send's: a copy of an
        // earlier acknowledgement may be among it.
        const Acks acks = reply.proved ? Judge(reply.frames) : Acks::kNone;
        if (acks == Acks::kDone) {
            // More than one acknowledgement: those owed came along, and one nobody owed is a
            // copy (or a block sent twice) that may have stood in for a block.
            const int extra = static_cast<int>(reply.frames.size() - 1);
            if (extra > owed_acks_ || send > 0) link_.NotePoorNetwork();
            owed_acks_ = std::max(owed_acks_ - extra, 0);
            return zu::kOk;
        }
        if (acks == Acks::kRefused) {
            if (refused != nullptr) *refused = true;
            DmxLog(kLogError, "VantoMng", "the controller refused a block (%zu bytes)", block.size());
            return zu::kFail;
        }
        // Lost on its way, or its acknowledgement was: the block goes out again with its own
        // offset and bytes, which rewrites nothing else.
        DmxLog(kLogInfo, "VantoMng", "block of %zu bytes unacknowledged%s: sending it again", block.size(),
               reply.proved ? "" : " and nothing came behind it");
    }
    DmxLog(kLogError, "VantoMng", "answer 0x%02X refused: nothing came for any send of a block", kBlockAnswer);
    if (!reply.proved) {
        link_.Owe(kBlockAnswer);
        link_.Owe(link_.ProofAnswerCommand());
    }
    return zu::kFail;
}

int VantoTransfer::SendBlockAlone(const std::vector<uint8_t>& block, const std::function<bool()>& stop,
                                  bool* refused) {
    if (refused != nullptr) *refused = false;
    // Sent again once the controller's round trip passed without an acknowledgement (however
    // long the controller takes to serve it), the wait doubling,
    // while nothing comes at all for as long as a block's sends may take. Over TCP and USB
    // nothing is lost on the way: the one send is awaited all that time.
    const bool lossless = link_.Pipe()->LosesNothing();
    const int whole = std::max(kBlockLimitMs + (kBlockSends - 1) * kBlockResendLimitMs, 3 * link_.RetryMs());
    const auto end = link_waits::After(whole);
    int wait = lossless ? whole : link_.RetryMs();
    for (int send = 0;; ++send) {
        const int left = Left(end);
        if (left <= 0) break;
        Reply reply;
        const int r = link_.Exchange({.command = kSendBlock,
                                      .payload = block,
                                      .answer = {.length = DeviceFrame::kMinLength + 1},
                                      .proof = Proof::kReadBackLater,
                                      .changes = true,
                                      .before = Before::kNothing,
                                      .limit_ms = std::min(wait, left),
                                      .resent = send > 0},
                                     &reply, stop);
        if (r != zu::kOk) return r;
        if (!reply.frames.empty()) {
            // A block sent more than once may still be answered again: the blocks behind it
            // go with their proofs, which take that answer along, until it came or can come no
            // more, so that it stands in for no later block's (to a controller that holds one,
            // the block sent on it would be dropped).
            if (send > 0) {
                owed_acks_ += send;
                owed_until_ = link_waits::After(link_.CopyLivesMs());
                link_.NotePoorNetwork();
            }
            if (AckStatus(reply.frames.front()) == 1) return zu::kOk;
            if (refused != nullptr) *refused = true;
            DmxLog(kLogError, "VantoMng", "the controller refused a block (%zu bytes)", block.size());
            return zu::kFail;
        }
        wait *= 2;
    }
    DmxLog(kLogError, "VantoMng", "answer 0x%02X refused: nothing came for any send of a block", kBlockAnswer);
    return zu::kFail;
}

int VantoTransfer::Download(uint8_t kind, const uint8_t* data, uint32_t size, const VantoProgress& progress,
                            DownloadOutcome* outcome, BlockProof blocks_proved) {
    blocks_ = blocks_proved;
    owed_acks_ = 0;
    alone_since_proof_ = 0;
    DownloadOutcome shown;
    if (outcome == nullptr) outcome = &shown;
    *outcome = {};
    // Every wait of the transfer asks the caller again, with the percentage it heard
    // last, while the controller stays silent: a stop never waits for a time limit.
    int reported = 0;
    const std::function<bool()> stop = [&] { return progress && progress(reported); };
    // Out of step, the probe that goes first asks the caller as any wait does.
    if (const int link = link_.ClearLink(kReopenWaitMs, stop); link != zu::kOk) return link;
    if (data == nullptr) size = 0;
    // A controller with device code 1 takes no scene-link table.
    if (link_.Pipe()->address == 1 && kind == 0x90) return zu::kOk;

    // A step that fails says which answer it waited for, and leaves the link to answers
    // that may still come.
    const auto failed = [&](const char* step, uint8_t answer, uint32_t offset, int r) {
        link_.EndTransferWaits({});
        if (r != zu::kCancelled)
            DmxLog(kLogError, "VantoMng", "transfer of kind 0x%02X (%u bytes): %s at offset %u waited for answer 0x%02X: %d",
                   kind, size, step, offset, answer, r);
        if (!link_.Step().InStep() || r != zu::kFail) link_.Abandon();
        return r;
    };

    bool start_unconfirmed = false;
    int r = Edge(kStartEdge, kind, size, stop, &start_unconfirmed, &outcome->start_refused);
    if (r != zu::kOk) return failed("start", kEdgeAnswer, 0, r);

    // Blocks are counted in 32 bits; the wire carries only their offsets.
    const uint32_t blocks = BlockCount(size, kDownloadBlock);
    std::vector<uint8_t> payload;
    payload.reserve(7 + kDownloadBlock);
    bool block_refused = false;
    auto block = [&](uint32_t offset, bool hide_head) {
        const uint32_t length = std::min<uint32_t>(size - offset, kDownloadBlock);
        payload.assign({kind, 0, 0});
        PutU32(payload, offset);
        payload.insert(payload.end(), data + offset, data + offset + length);
        // Block 0 goes first with its six leading bytes zeroed, so that a transfer cut
        // short leaves a file the controller will not take.
        if (hide_head) std::fill_n(payload.begin() + 7, std::min<uint32_t>(length, 6), 0);
        return SendBlock(payload, stop, &block_refused);
    };
    for (uint32_t i = 0; i < blocks; ++i) {
        reported = Percent(i, blocks);
        if (progress && progress(reported)) return failed("block", kBlockAnswer, i * kDownloadBlock, zu::kCancelled);
        r = block(i * static_cast<uint32_t>(kDownloadBlock), i == 0);
        // A start whose acknowledgement did not come, then the first block refused: the
        // controller holds no transfer open, so the start never reached it.
        // A refusal without its proof may be an earlier transfer's.
        outcome->start_not_taken = i == 0 && start_unconfirmed && block_refused && blocks_ != BlockProof::kReadBackLater;
        if (r != zu::kOk) return failed("block", kBlockAnswer, i * static_cast<uint32_t>(kDownloadBlock), r);
    }
    r = block(0, false);
    if (r != zu::kOk) return failed("block 0 again", kBlockAnswer, 0, r);
    bool end_refused = false;
    r = Edge(kEndEdge, kind, size, stop, &outcome->end_unconfirmed, &end_refused);
    if (r != zu::kOk) {
        DmxLog(kLogError, "VantoMng", "the end of kind 0x%02X went out unconfirmed: the controller may hold the new file",
               kind);
        return failed("end", kEdgeAnswer, size, r);
    }
    link_.EndTransferWaits({});
    return zu::kOk;
}

int VantoTransfer::UploadEach(uint8_t kind, const std::function<bool(uint32_t)>& told,
                              const std::function<bool(const uint8_t*, int)>& take, const VantoProgress& progress) {
    int reported = 0;  // as in Download
    const std::function<bool()> stop = [&] { return progress && progress(reported); };
    if (const int link = link_.ClearLink(kReopenWaitMs, stop); link != zu::kOk) return link;

    // An answer asked for twice may still come twice: the link owes it until a probe.
    bool asked_again = false;
    const auto finish = [&](int r) {
        link_.EndTransferWaits(asked_again || r != zu::kOk ? std::vector<uint8_t>{kUploadAnswer}
                                                           : std::vector<uint8_t>{});
        if (r != zu::kOk) link_.Abandon();
        return r;
    };
    std::vector<uint8_t> request;
    const auto ask = [&](uint32_t offset, uint16_t length) {
        request.assign({kind});
        PutU16(request, length);
        PutU32(request, offset);
        return link_.Post({.command = kUpload, .payload = request, .proof = Proof::kRepeats, .changes = false});
    };
    // An answer of this upload's kind: command, kind and its head whole.
    const auto ours = [&](const std::vector<uint8_t>& f) {
        return f.size() >= static_cast<size_t>(DeviceFrame::kMinLength + kUploadHead) && f[4] == kUploadAnswer &&
               f[kPayload] == kind;
    };

    // Header: the first 16 bytes tell the total size. It repeats only the kind asked for
    // (the u16 and u32 in front of the total are the controller's own, which it may fill),
    // so it goes through the link's exchange, proved by the echo where the controller
    // answers it; a question, asked again when its answer does not come.
    std::vector<uint8_t> header_request{kind};
    PutU16(header_request, 16);
    PutU32(header_request, 0);
    ByteBuffer header(128);
    if (const int r = link_.Exchange({.command = kUpload,
                                .payload = header_request,
                                .answer = {.min_length = DeviceFrame::kMinLength + kUploadHead, .echoes = {{0, kind}}},
                                .proof = Proof::kEchoBehind,
                                .changes = false,
                                .before = Before::kNothing,
                                .send_counts = false},
                               &header, stop);
        r != zu::kOk)
        return finish(r);
    if (header.Unread() < DeviceFrame::kMinLength + kUploadHead) return finish(zu::kFail);
    const std::vector<uint8_t> head(header.Data(), header.Data() + header.Unread());
    const uint32_t total = U32At(head, kPayload + 7);
    std::vector<uint8_t> frame;
    const uint32_t blocks = BlockCount(total, kUploadBlock);
    if (told && !told(total)) return finish(zu::kFail);
    if (blocks == 0) {
        DmxLog(kLogError, "VantoMng", "the controller holds no file of kind 0x%02X", kind);
        return finish(zu::kFail);
    }

    const auto chunk_of = [&](uint32_t i) {
        return static_cast<uint16_t>(std::min<uint32_t>(total - i * kUploadBlock, kUploadBlock));
    };
    // Blocks asked for and not answered yet, by index: how often asked, how many asks ran
    // out their time, the order of the last ask, when it went out and when it is given up.
    struct Asked {
        int asks = 0;
        int timed_out = 0;
        uint64_t order = 0;
        Clock::time_point sent;
        Clock::time_point due;
    };
    std::map<uint32_t, Asked> waiting;
    std::map<uint32_t, std::vector<uint8_t>> ahead;  // answered, not handed on yet
    // The last blocks handed on, to tell a later answer with other bytes (a copy of an
    // earlier upload's answer taken in place of this one's).
    std::map<uint32_t, std::vector<uint8_t>> handed;
    const uint32_t kept = 2 * kUploadWindow;
    uint64_t order = 0;
    UploadPace pace(link_.Pipe()->BunchesAnswers());
    const auto send = [&](uint32_t i, Asked& a, bool timed_out) -> int {
        asked_again = asked_again || a.asks > 0;
        if (timed_out) ++a.timed_out;
        if (a.timed_out >= kUploadAsks || a.asks >= kUploadAsksInAll) {
            DmxLog(kLogError, "VantoMng", "answer 0x%02X refused: nothing came for %d asks of offset %u", kUploadAnswer,
                   a.asks, i * kUploadBlock);
            return zu::kFail;
        }
        ++a.asks;
        a.order = ++order;
        a.sent = Clock::now();
        a.due = link_waits::After(pace.LimitMs(a.timed_out, static_cast<int>(waiting.size()) - 1), a.sent);
        return ask(i * static_cast<uint32_t>(kUploadBlock), chunk_of(i));
    };
    uint32_t next_ask = 0;
    uint32_t next_take = 0;
    while (next_take < blocks) {
        while (waiting.size() < static_cast<size_t>(pace.Window()) && next_ask < blocks) {
            // The caller hears of each block before it is asked for, and may stop there.
            reported = Percent(next_ask, blocks);
            if (progress && progress(reported)) return finish(zu::kCancelled);
            if (const int r = send(next_ask, waiting[next_ask], false); r != zu::kOk) return finish(r);
            ++next_ask;
        }
        // The request waited for longest is asked again when its time is up: fewer go out
        // at once from then on.
        const auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                             [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        if (oldest != waiting.end() && Left(oldest->second.due) == 0) {
            pace.Lost(oldest->second.order, order, true);
            if (const int r = send(oldest->first, oldest->second, true); r != zu::kOk) return finish(r);
            continue;
        }
        const int r = link_.TakeFrame(oldest == waiting.end() ? 0 : Left(oldest->second.due), &frame, stop);
        if (r != zu::kOk) return finish(r);
        if (frame.empty() || !ours(frame)) continue;
        const uint16_t length = U16At(frame, kPayload + 1);
        const uint32_t at = U32At(frame, kPayload + 3);
        const uint32_t i = at / kUploadBlock;
        // An answer fits a block by what it repeats: the kind, the block's length and offset,
        // and the total the header announced, with the bytes it names.
        if (at % kUploadBlock != 0 || i >= blocks || length != chunk_of(i) || U32At(frame, kPayload + 7) != total ||
            frame.size() != static_cast<size_t>(DeviceFrame::kMinLength + kUploadHead + length))
            continue;
        const auto asked = waiting.find(i);
        if (asked == waiting.end()) {
            // A copy of a block already taken, or of one still ahead: two different answers
            // to one question prove neither.
            const std::vector<uint8_t>* held = nullptr;
            if (const auto a = ahead.find(i); a != ahead.end()) held = &a->second;
            else if (const auto h = handed.find(i); h != handed.end()) held = &h->second;
            if (held != nullptr && !std::equal(held->begin(), held->end(), frame.begin() + kPayload + kUploadHead)) {
                DmxLog(kLogError, "VantoMng", "two answers with other bytes came for offset %u", at);
                return finish(zu::kFail);
            }
            continue;
        }
        ahead[i].assign(frame.begin() + kPayload + kUploadHead, frame.end() - 1);
        // Only a block asked once tells the round trip: an answer to an earlier ask of it
        // would pass for a quick one.
        if (asked->second.asks == 1) pace.Answered(Clock::now() - asked->second.sent);
        // The controller answers in order: a block asked for before this one and still
        // unanswered lost its request or its answer, and is asked again now.
        const uint64_t answered = asked->second.order;
        waiting.erase(asked);
        for (auto& [index, w] : waiting)
            if (w.order < answered) {
                pace.Lost(w.order, order, false);
                if (const int again = send(index, w, false); again != zu::kOk) return finish(again);
            }
        for (auto it = ahead.find(next_take); it != ahead.end(); it = ahead.find(next_take)) {
            // The caller is asked again with each block that comes, and may stop there.
            if (progress && progress(reported)) return finish(zu::kCancelled);
            if (take && !take(it->second.data(), static_cast<int>(it->second.size()))) return finish(zu::kFail);
            handed[next_take] = std::move(it->second);
            ahead.erase(it);
            if (next_take >= kept) handed.erase(next_take - kept);
            ++next_take;
        }
    }
    return finish(zu::kOk);
}

int VantoTransfer::Upload(uint8_t kind, std::vector<uint8_t>* data, const VantoProgress& progress) {
    std::vector<uint8_t> collected;
    const int r = UploadEach(
        kind,
        [&](uint32_t total) {
            collected.reserve(std::min<uint32_t>(total, 1u << 20));
            return true;
        },
        [&](const uint8_t* bytes, int length) {
            collected.insert(collected.end(), bytes, bytes + length);
            return true;
        },
        progress);
    if (r != zu::kOk) return r;
    if (data != nullptr) *data = std::move(collected);
    return zu::kOk;
}
