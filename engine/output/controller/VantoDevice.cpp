#include "output/controller/VantoDevice.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <span>
#include <thread>
#include <utility>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/DeviceFrame.h"
#include "output/controller/VantoWire.h"

namespace {

using namespace vanto_wire;

constexpr int kReportBytes = 64;  // data bytes of one USB input report

// Where the first frame among the unread bytes starts, past any byte that cannot start
// one (a start byte whose length field is impossible), or -1 while no whole header (start,
// address, length and command) is there.
int FirstFrameStart(const ByteBuffer& b) {
    const uint8_t* p = b.Data();
    const int n = b.Unread();
    for (int start = 0; start < n; ++start) {
        if (p[start] != DeviceFrame::kStart) continue;
        if (n - start < DeviceFrame::kHeaderBytes) return -1;
        if ((p[start + 2] | (p[start + 3] << 8)) >= DeviceFrame::kMinLength) return start;
    }
    return -1;
}

int FrameLength(const uint8_t* frame) { return frame[2] | (frame[3] << 8); }

// Bytes still missing from the first frame among the unread bytes; -1 while its header
// has not arrived.
int MissingFrameBytes(const ByteBuffer& b) {
    const int start = FirstFrameStart(b);
    if (start < 0) return -1;
    return std::max(0, FrameLength(b.Data() + start) - (b.Unread() - start));
}


// All bytes of the frame sum to 0.
bool SumFits(const uint8_t* frame, int length) {
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    return sum == 0;
}

// The unread bytes hold an answer frame that `known` does not pass over, or the start of a
// frame whose rest has not come.
bool HoldsAnswer(const ByteBuffer& b, const std::function<bool(const uint8_t*, int)>& known = {}) {
    const uint8_t* p = b.Data();
    const int n = b.Unread();
    for (int start = 0; start < n; ++start) {
        if (p[start] != DeviceFrame::kStart) continue;
        if (n - start < DeviceFrame::kHeaderBytes) return true;
        const int length = FrameLength(p + start);
        if (length < DeviceFrame::kMinLength) continue;
        if (n - start < length) return true;
        if (VantoDevice::AnswerLike(p[start + 4]) && !(known && known(p + start, length))) return true;
        start += length - 1;
    }
    return false;
}

// The frame carries the shape's command and length.
bool ShapeFits(const VantoDevice::AnswerShape& shape, const uint8_t* frame, int length) {
    return frame[4] == shape.command && (shape.length < 0 || shape.length == length) &&
           (shape.max_length < 0 || length <= shape.max_length);
}

// The frame repeats the shape's request values.
bool EchoesFit(const VantoDevice::AnswerShape& shape, const uint8_t* frame, int length) {
    for (const auto& [offset, value] : shape.echoes) {
        const int at = DeviceFrame::kHeaderBytes + offset;
        if (at >= length - 1 || frame[at] != value) return false;
    }
    return true;
}

// The unread bytes of `b` behind its first `skip` ones.
ByteBuffer ByteView(const ByteBuffer& b, int skip) {
    ByteBuffer out(256);
    if (b.Unread() > skip) out.Append(b.Data() + skip, b.Unread() - skip);
    return out;
}

// The kind the echo probe asks to upload: the project file, which every controller holds
// a kind for.
constexpr uint8_t kEchoProbeKind = 0x80;

// The echo request's payload: kind, u16 0, u32 offset.
std::vector<uint8_t> EchoRequest(uint32_t offset) {
    std::vector<uint8_t> payload{kEchoProbeKind};
    PutU16(payload, 0);
    PutU32(payload, offset);
    return payload;
}

// What a frame is to an echo request awaiting the answer at `offset`.
enum class EchoSeen {
    kNot,      // no answer to an echo request
    kOurs,     // the answer at `offset`
    kEarlier,  // the answer to an earlier echo request (another offset of the link's own)
    kBlind,    // an answer of the echo's kind that repeats another offset: a controller that
               // does not repeat an offset beyond its file
};

EchoSeen SeeEcho(const uint8_t* frame, int length, uint32_t offset) {
    constexpr int kPayload = DeviceFrame::kHeaderBytes;
    if (frame[4] != (LinkStep::kEchoProbe | DeviceFrame::kAnswerBit) || length < kPayload + 8 ||
        frame[kPayload] != kEchoProbeKind)
        return EchoSeen::kNot;
    const uint32_t at = static_cast<uint32_t>(frame[kPayload + 3]) | (static_cast<uint32_t>(frame[kPayload + 4]) << 8) |
                        (static_cast<uint32_t>(frame[kPayload + 5]) << 16) |
                        (static_cast<uint32_t>(frame[kPayload + 6]) << 24);
    if (at == offset) return EchoSeen::kOurs;
    if ((at & 0xF0000000u) == VantoDevice::kEchoProbeOffset) return EchoSeen::kEarlier;
    return EchoSeen::kBlind;
}

// Where a whole frame whose bytes sum to 0 starts within the first `span` of the `n` bytes at
// `p`, behind the first byte: the frame at `p` was cut short and the next one came right
// behind it (datagrams run together in the receive buffer). -1 when none does.
int InnerFrame(const uint8_t* p, int span, int n) {
    for (int q = 1; q < span; ++q) {
        if (p[q] != DeviceFrame::kStart || n - q < DeviceFrame::kHeaderBytes) continue;
        const int length = FrameLength(p + q);
        if (length >= DeviceFrame::kMinLength && n - q >= length && SumFits(p + q, length)) return q;
    }
    return -1;
}

// How many answers proved by what they repeat are remembered, to tell their copies.
constexpr size_t kProvedKept = 8;

}  // namespace

bool VantoDevice::AnswerLike(uint8_t command) {
    switch (command & 0x7F) {
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x10: case 0x11: case 0x12: case 0x30:
            return true;
        default:
            return false;
    }
}

VantoDevice::VantoDevice(std::unique_ptr<IOPipe> pipe, std::string id) : pipe_(std::move(pipe)), uuid_(std::move(id)) {
    SeeOpen(pipe_ != nullptr && pipe_->IsOpen());
}

std::string VantoDevice::Uuid() const {
    std::lock_guard<std::mutex> lock(uuid_mutex_);
    return uuid_;
}

bool VantoDevice::HasUuid(const std::string& uuid) const {
    std::lock_guard<std::mutex> lock(uuid_mutex_);
    return uuid_ == uuid;
}

VantoDevice::~VantoDevice() = default;

bool VantoDevice::LinkOpen() const { return SeeOpen(pipe_ != nullptr && pipe_->IsOpen()); }

bool VantoDevice::EnsureLink(int wait_ms) {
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
        step_.Fresh();
    }
    SeeOpen(true);
    if (!identity_known_ && wait_ms > 0) {
        // Asked once; its own link check finds the link open.
        identity_known_ = true;
        int code = 0, version = 0;
        std::string identifier;
        if (QueryDeviceInfo(&code, &version, &identifier) == zu::kOk) {
            if (code != 0) pipe_->address = static_cast<uint8_t>(code);
            if (!identifier.empty()) {
                std::lock_guard<std::mutex> lock(uuid_mutex_);
                uuid_ = identifier;
            }
        } else {
            identity_known_ = false;
        }
    }
    return true;
}

int VantoDevice::DropWaiting(int wait_ms) {
    ByteBuffer dropped(256);
    const int r = pipe_->Flush(&dropped);
    if (HoldsUnknownAnswer(dropped)) {
        DmxLog(kLogInfo, "VantoMng", "dropped a frame that no request awaits: out of step with the controller");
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
        ByteBuffer in(256);
        bool answered = false;
        // An answer of the echo's kind that repeats another offset settled one owed before.
        bool blind_dropped = false;
        const int r = Listen(kProbeLimitMs, &in, stop, [&] {
            for (int start = FirstFrameStart(in); start >= 0 && !answered; start = FirstFrameStart(in)) {
                const uint8_t* p = in.Data() + start;
                const int length = FrameLength(p);
                if (in.Unread() - start < length) return false;
                const uint8_t command = p[4];
                heard = heard || AnswerLike(command);
                if (echo && SumFits(p, length)) {
                    switch (SeeEcho(p, length, echo_offset)) {
                        case EchoSeen::kOurs: answered = true; break;
                        // A controller that answers the echo's kind with another offset still
                        // answers in order: its answer is the probe's unless one is owed.
                        case EchoSeen::kBlind:
                            answered = step_.Heard(probe, command);
                            blind_dropped = blind_dropped || !answered;
                            break;
                        default:
                            if (AnswerLike(command)) step_.Dropped(command);
                            break;
                    }
                } else if (!echo) {
                    answered = AnswerLike(command) && step_.Heard(probe, command);
                }
                in.Skip(start + length);
                if (!answered) DmxLog(kLogInfo, "VantoMng", "dropped answer 0x%02X while out of step", command);
            }
            return answered;
        }, true);
        sent_ = false;
        if (answered) {
            step_.Fresh();
            pipe_->Awaiting(false);
            Reach(true);
            // A frame already behind the probe's answer, other than a copy, came unasked.
            if (HoldsUnknownAnswer(in)) {
                DmxLog(kLogInfo, "VantoMng", "another frame came behind the probe's answer: out of step again");
                step_.Stray();
            }
            continue;
        }
        pipe_->Awaiting(false);
        // A controller that does not repeat the offset answered in order: the answer it
        // sent last may have been this probe's, owed ones lost meanwhile. It is owed once,
        // never again, so that the next probe's answer is taken.
        if (!blind_dropped) step_.Lost(probe | DeviceFrame::kAnswerBit);
        pipe_->Abandon();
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

bool VantoDevice::ProvedBefore(const uint8_t* frame, int length) const {
    return std::any_of(proved_.begin(), proved_.end(), [&](const std::vector<uint8_t>& f) {
        return static_cast<int>(f.size()) == length && std::equal(f.begin(), f.end(), frame);
    });
}

bool VantoDevice::HoldsUnknownAnswer(const ByteBuffer& b) const {
    return HoldsAnswer(b, [this](const uint8_t* f, int length) {
        return SumFits(f, length) && (ProvedBefore(f, length) || SeeEcho(f, length, 0) == EchoSeen::kEarlier);
    });
}

int VantoDevice::SendRequest(uint8_t command, const uint8_t* payload, int length) {
    pipe_->Awaiting(true);
    const int r = pipe_->Send(command, payload, length);
    sent_ = r == zu::kOk;
    if (r != zu::kOk) {
        pipe_->Awaiting(false);
        pipe_->Abandon();
    }
    return r;
}

int VantoDevice::Listen(int limit_ms, ByteBuffer* into, const std::function<bool()>& stop,
                        const std::function<bool()>& found, bool probing) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto next_poll = start + std::chrono::milliseconds(kStopPollMs);
    const int before = into->Unread();
    bool heard = false;
    int r = zu::kOk;
    const auto deadline = start + std::chrono::milliseconds(std::max(limit_ms, 0));
    for (bool first = true;; first = false) {
        if (found()) break;
        const auto now = Clock::now();
        // Rounded up, so that the last part of a millisecond is waited for, not polled.
        const int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        if (left <= 0 && !first) break;
        int slice = std::max(left, 0);
        if (stop) {
            if (now >= next_poll) {
                // Whether the controller heard is not known: it does not count as gone.
                if (stop()) return zu::kCancelled;
                next_poll = now + std::chrono::milliseconds(kStopPollMs);
            }
            const auto to_poll = std::chrono::duration_cast<std::chrono::milliseconds>(next_poll - now).count();
            slice = std::min(slice, static_cast<int>(std::max<int64_t>(to_poll, 1)));
        }
        // Ask for what the frame still lacks, and at least one whole report, so that a USB
        // read neither waits for a report that is not coming nor cuts one short (the rest
        // of a frame in it, another command's answer, would be lost).
        const int ask = std::max(MissingFrameBytes(*into), kReportBytes);
        const int had = into->Unread();
        r = pipe_->Recv(ask, slice, into);
        heard = heard || into->Unread() > had;
        if (r != zu::kOk) break;
        if (!pipe_->IsOpen()) {
            // The link went down before the frame was whole: a failed read, not a bad answer.
            if (!found()) r = pipe_->ReadFailure();
            break;
        }
    }
    const bool reached = heard || before > 0;
    if (reached || r != zu::kOk || !probing) Reach(reached);
    return r;
}

int VantoDevice::WaitResponse(const AnswerShape& shape, int limit_ms, ByteBuffer* into,
                              const std::function<bool()>& stop) {
    if (pipe_ == nullptr || into == nullptr) return zu::kNoLink;
    const uint8_t awaited = shape.command;
    // A request that never went out is owed nothing and awaits nothing: whatever comes
    // now is not its answer.
    if (!std::exchange(sent_, false)) {
        pipe_->Awaiting(false);
        DmxLog(kLogError, "VantoMng", "request awaiting 0x%02X was not sent: no answer awaited", awaited);
        if (pipe_->IsOpen()) return zu::kOk;
        Reach(false);
        return pipe_->ReadFailure();
    }
    if (shape.proof == Proof::kEchoBehind) return AwaitBeforeEcho(shape, limit_ms, into, stop);
    // In step, the first answer frame is this request's: it fits or the exchange fails.
    // Frames of no request's command (a device's own reports) and copies of answers proved
    // before are dropped.
    enum class Seen { kNothing, kAnswer, kMisfit };
    Seen seen = Seen::kNothing;
    int misfit = zu::kFail;
    const auto look = [&] {
        for (int start = FirstFrameStart(*into); start >= 0; start = FirstFrameStart(*into)) {
            const uint8_t* p = into->Data() + start;
            const int length = FrameLength(p);
            if (into->Unread() - start < length) return false;  // the rest of it is still coming
            const bool summed = SumFits(p, length);
            const bool shaped = ShapeFits(shape, p, length) && summed;
            const bool fits = shaped && EchoesFit(shape, p, length);
            if (!AnswerLike(p[4]) || (!fits && summed && shape.proof != Proof::kInOrder && ProvedBefore(p, length))) {
                into->Skip(start + length);
                continue;
            }
            into->Skip(start);
            seen = fits ? Seen::kAnswer : Seen::kMisfit;
            misfit = shaped ? shape.misfit : zu::kFail;
            return true;
        }
        return false;
    };
    const int r = Listen(limit_ms, into, stop, look);
    if (seen == Seen::kAnswer) {
        // Only the answer stays; anything behind it came unasked. A copy of an answer that
        // proves itself is the same answer and dropped.
        const int length = FrameLength(into->Data());
        std::vector<uint8_t> frame(into->Data(), into->Data() + length);
        const bool remembered = shape.proof != Proof::kInOrder;
        if (remembered && !ProvedBefore(frame.data(), length)) {
            if (proved_.size() >= kProvedKept) proved_.erase(proved_.begin());
            proved_.push_back(frame);
        }
        const ByteBuffer behind = ByteView(*into, length);
        const bool followed = remembered ? HoldsUnknownAnswer(behind) : HoldsAnswer(behind);
        pipe_->Awaiting(false);
        into->Skip(into->Unread());
        if (followed) {
            DmxLog(kLogInfo, "VantoMng", "another frame came behind answer 0x%02X: out of step with the controller",
                   awaited);
            step_.Stray();
        }
        into->Append(frame.data(), length);
        return zu::kOk;
    }
    pipe_->Awaiting(false);
    if (seen == Seen::kMisfit) {
        DmxLog(kLogError, "VantoMng", "answer 0x%02X does not fit the request awaiting 0x%02X:%s", into->Data()[4],
               awaited, HexDump(into->Data(), into->Unread()).c_str());
        step_.Stray();
        into->Skip(into->Unread());
        return misfit;
    }
    // However the wait ends without its answer, the answer may still come and nothing of
    // the exchange goes out later. One cut short stays for the reader.
    const int start = FirstFrameStart(*into);
    const bool cut_short = start >= 0 && into->Data()[start + 4] == awaited;
    if (!cut_short) into->Skip(into->Unread());
    step_.Lost(awaited);
    pipe_->Abandon();
    if (r == zu::kCancelled) return r;
    if (r == zu::kOk)
        DmxLog(kLogError, "VantoMng", "no whole answer 0x%02X within %d ms (%d bytes of it heard)", awaited, limit_ms,
               into->Unread());
    else
        DmxLog(kLogError, "VantoMng", "waiting for answer 0x%02X: the link failed (%d)", awaited, r);
    return r;
}

int VantoDevice::AwaitBeforeEcho(const AnswerShape& shape, int limit_ms, ByteBuffer* into,
                                 const std::function<bool()>& stop) {
    const uint8_t awaited = shape.command;
    const uint32_t echo = kEchoProofOffset | step_.NextEcho();
    const std::vector<uint8_t> request = EchoRequest(echo);
    if (const int r = pipe_->Send(LinkStep::kEchoProbe, request.data(), static_cast<int>(request.size()));
        r != zu::kOk) {
        // The request went out, its proof did not: its answer may still come, and the
        // link failed as a read of it would have.
        DmxLog(kLogError, "VantoMng", "the echo behind the request awaiting 0x%02X was not sent (%d)", awaited, r);
        pipe_->Awaiting(false);
        step_.Lost(awaited);
        pipe_->Abandon();
        into->Skip(into->Unread());
        Reach(pipe_->IsOpen());
        return pipe_->ReadFailure();
    }
    // The frames of the awaited command since the last earlier echo's answer: what came
    // before that answered requests before this one.
    std::vector<std::vector<uint8_t>> fitting;
    std::vector<uint8_t> cut;  // an answer of the awaited command cut short, for the reader
    bool misfit = false;
    bool other = false;  // another frame came where the answer was awaited
    bool echoed = false;
    const auto look = [&] {
        for (int start = FirstFrameStart(*into); start >= 0 && !echoed; start = FirstFrameStart(*into)) {
            const uint8_t* p = into->Data() + start;
            const int arrived = into->Unread() - start;
            int length = FrameLength(p);
            const bool whole = arrived >= length;
            if (!whole || !SumFits(p, length)) {
                const int inner = InnerFrame(p, std::min(arrived, length), arrived);
                if (inner < 0 && !whole) return false;  // the rest of it is still coming
                if (inner > 0) {
                    if (p[4] == awaited) cut.assign(p, p + inner);
                    else other = other || AnswerLike(p[4]);
                    into->Skip(start + inner);
                    continue;
                }
            }
            std::vector<uint8_t> frame(p, p + length);
            into->Skip(start + length);
            if (!AnswerLike(frame[4])) continue;
            if (!SumFits(frame.data(), length)) {
                misfit = misfit || frame[4] == awaited;
                other = other || frame[4] != awaited;
                continue;
            }
            switch (SeeEcho(frame.data(), length, echo)) {
                case EchoSeen::kOurs: echoed = true; break;
                // A controller that does not repeat the offset answers in order: one of the
                // echo's kind behind the awaited answer is the echo's; one before it may be a
                // copy of an earlier echo's answer and is dropped.
                case EchoSeen::kBlind: echoed = !fitting.empty() || misfit; break;
                case EchoSeen::kEarlier:
                    fitting.clear();
                    cut.clear();
                    misfit = other = false;
                    break;
                case EchoSeen::kNot:
                    if (frame[4] != awaited) {
                        // Another request's answer, or a copy of one proved before.
                        other = other || !ProvedBefore(frame.data(), length);
                        break;
                    }
                    if (ShapeFits(shape, frame.data(), length) && EchoesFit(shape, frame.data(), length))
                        fitting.push_back(std::move(frame));
                    else
                        misfit = true;
                    break;
            }
        }
        return echoed;
    };
    const int r = Listen(limit_ms, into, stop, look);
    pipe_->Awaiting(false);
    // What came behind the echo's answer came unasked: it is no answer of this exchange.
    const bool cut_short = !echoed && FirstFrameStart(*into) >= 0 && into->Data()[FirstFrameStart(*into) + 4] == awaited;
    if (!cut_short) into->Skip(into->Unread());
    const bool same = std::all_of(fitting.begin(), fitting.end(), [&](const auto& f) { return f == fitting.front(); });
    if (echoed) {
        // The echo's answer came: the controller owes nothing of this exchange.
        if (!fitting.empty() && same) {
            into->Append(fitting.front().data(), static_cast<int>(fitting.front().size()));
            return zu::kOk;
        }
        if (!fitting.empty()) {
            DmxLog(kLogError, "VantoMng", "two answers 0x%02X with other values came for one request: neither is proved",
                   awaited);
            return zu::kFail;
        }
        if (misfit) {
            DmxLog(kLogError, "VantoMng", "the answer 0x%02X does not fit its request", awaited);
            return shape.misfit;
        }
        if (!cut.empty()) {
            // What the answer lacks is the reader's to tell.
            into->Append(cut.data(), static_cast<int>(cut.size()));
            return zu::kOk;
        }
        if (other) {
            DmxLog(kLogError, "VantoMng", "another frame came in place of answer 0x%02X", awaited);
            return zu::kFail;
        }
        DmxLog(kLogError, "VantoMng", "no answer 0x%02X came before the echo's answer: it was lost", awaited);
        return zu::kOk;
    }
    // Without the echo's answer nothing is proved; both answers may still come.
    if (fitting.empty() && !misfit) step_.Lost(awaited);
    else step_.Stray();
    step_.Lost(LinkStep::kEchoProbe | DeviceFrame::kAnswerBit);
    pipe_->Abandon();
    if (r == zu::kCancelled) return r;
    if (r != zu::kOk) {
        DmxLog(kLogError, "VantoMng", "waiting for answer 0x%02X: the link failed (%d)", awaited, r);
        return r;
    }
    DmxLog(kLogError, "VantoMng", "no answer 0x%02X proved within %d ms (%zu came)", awaited, limit_ms, fitting.size());
    return fitting.empty() && !misfit ? zu::kOk : zu::kFail;
}

int VantoDevice::Ask(const Exchange& exchange, ByteBuffer* answer) {
    try {
        const int link = exchange.before == Before::kInStep ? ClearLink() : ClearInTask();
        if (link != zu::kOk) return link == zu::kNoLink ? zu::kFirmwareNoLink : link;
        // Inside an update a frame nothing asked for fails it; only the abort goes out
        // whatever came.
        if (exchange.before == Before::kInTask && !step_.InStep()) {
            DmxLog(kLogError, "VantoMng", "a frame nothing asked for came during the update");
            return zu::kFirmware;
        }
        int r = SendRequest(exchange.command, exchange.payload.data(), static_cast<int>(exchange.payload.size()));
        if (r != zu::kOk) return r;
        Pause(exchange.pause_ms);
        ByteBuffer in(128);
        AnswerShape shape = exchange.answer;
        shape.command = static_cast<uint8_t>(exchange.command | DeviceFrame::kAnswerBit);
        r = WaitResponse(shape, exchange.limit_ms, &in);
        if (r != zu::kOk) return r;
        ByteBuffer frame(128);
        if (!ReadStrict(in, &frame)) return zu::kFail;
        if (frame.ReadU8() != shape.command) return zu::kFail;
        if (answer != nullptr && !answer->Append(frame.Data(), frame.Unread())) return zu::kFirmware;
        return zu::kOk;
    } catch (const std::exception& e) {
        DmxLog(kLogError, "vanto-device", "%s", e.what());
        return zu::kFirmware;
    }
}

int VantoDevice::Request(const LenientRequest& request, ByteBuffer* answer, uint16_t* length) {
    int r = SendRequest(request.command, request.payload.data(), static_cast<int>(request.payload.size()));
    if (r != zu::kOk) return r;
    r = WaitResponse({.command = static_cast<uint8_t>(request.command | DeviceFrame::kAnswerBit),
                      .length = request.length,
                      .max_length = request.max_length},
                     request.limit_ms, answer);
    if (r != zu::kOk) return r;
    const int kept = request.carried < 0 ? -1 : request.skipped + request.carried;
    if (!SeekAnswerPayload(*answer, length, kept)) {
        DmxLog(kLogError, "VantoMng", "no answer 0x%02X to read", request.command | DeviceFrame::kAnswerBit);
        return zu::kWriteFailed;
    }
    if (!answer->Skip(request.skipped)) return zu::kShortAnswer;
    return zu::kOk;
}

int VantoDevice::Control(uint16_t start, const uint8_t* values, int count) {
    // Live output never waits: not for a link being opened again, nor for room on a link
    // whose controller is away. Its frames are dropped meanwhile; a later frame finds it.
    if (!EnsureLink(0)) return zu::kNoLink;
    const bool delivered = pipe_->Delivered();
    if (values == nullptr) count = 0;
    count = std::clamp(count, 0, kMaxControlValues);
    for (int done = 0; done < count; done += kControlChunk) {
        const int chunk = std::min(kControlChunk, count - done);
        std::vector<uint8_t> payload;
        PutU16(payload, static_cast<uint16_t>(start + done));
        payload.insert(payload.end(), values + done, values + done + chunk);
        const int r = pipe_->SendLive(kControl, payload.data(), static_cast<int>(payload.size()));
        if (r != zu::kOk) {
            Reach(false);
            return r;
        }
    }
    // What went before reached the controller: it is there.
    if (delivered && count > 0) Reach(true);
    return zu::kOk;
}

int VantoDevice::ControlWithAck(uint16_t start, const uint8_t* values, int count, uint8_t* status) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    if (values == nullptr) count = 0;
    count = std::clamp(count, 0, kMaxControlValues);
    uint8_t last = 0;
    bool answered = false;
    for (int done = 0; done < count; done += kControlChunk) {
        const int chunk = std::min(kControlChunk, count - done);
        std::vector<uint8_t> payload;
        PutU16(payload, static_cast<uint16_t>(start + done));
        payload.insert(payload.end(), values + done, values + done + chunk);
        ByteBuffer answer(1024);
        uint16_t length = 0;
        const int r = Request({.command = kControlWithAck, .payload = payload, .limit_ms = 2000, .skipped = 2,
                               .carried = 1, .length = DeviceFrame::kMinLength + 3},
                              &answer, &length);
        if (r != zu::kOk) return r;
        if (answer.Unread() < 1) return zu::kShortAnswer;
        last = answer.ReadU8();
        answered = true;
    }
    if (answered && status != nullptr) *status = last;
    return zu::kOk;
}

int VantoDevice::Query(uint16_t start, int count, std::vector<uint8_t>* values) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    count = std::clamp(count, 0, kControlChunk);
    std::vector<uint8_t> payload;
    PutU16(payload, start);
    PutU16(payload, static_cast<uint16_t>(count));
    ByteBuffer answer(10240);
    uint16_t length = 0;
    // The answer: two bytes, then L - 8 values; the values asked for that it does not carry
    // are 0. One that carries more than were asked answers another request.
    const int r = Request({.command = kQuery, .payload = payload, .limit_ms = 1000, .skipped = 2,
                           .max_length = DeviceFrame::kMinLength + 2 + count},
                          &answer, &length);
    if (r == zu::kShortAnswer || (r == zu::kOk && length < 8)) return zu::kShortAnswer;
    if (r != zu::kOk) return r;
    std::vector<uint8_t> got(static_cast<size_t>(count), 0);
    std::copy_n(answer.Data(), std::min(count, answer.Unread()), got.begin());
    if (values != nullptr) *values = std::move(got);
    return zu::kOk;
}

int VantoDevice::ScanOnlineDevice() {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    ByteBuffer answer(1024);
    uint16_t length = 0;
    return Request({.command = kScanOnlineDevice, .limit_ms = 2000}, &answer, &length);
}

int VantoDevice::QueryTaskProgress(int* cur_task, int* percent, int* gear_num) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    const uint8_t one = 1;
    ByteBuffer answer(1024);
    uint16_t length = 0;
    const int r = Request({.command = kQueryTaskProgress, .payload = {&one, 1}, .limit_ms = 2000, .carried = 3,
                           .length = DeviceFrame::kMinLength + 3},
                          &answer, &length);
    if (r != zu::kOk) return r;
    if (answer.Unread() < 3) return zu::kShortAnswer;
    const int task = answer.ReadU8(), pct = answer.ReadU8(), gears = answer.ReadU8();
    if (cur_task != nullptr) *cur_task = task;
    if (percent != nullptr) *percent = pct;
    if (gear_num != nullptr) *gear_num = gears;
    return zu::kOk;
}

int VantoDevice::QueryOnlineDevice(std::vector<int>* uuids, std::vector<int>* addresses) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    ByteBuffer answer(10240);
    uint16_t length = 0;
    const int r = Request({.command = kQueryOnlineDevice, .limit_ms = 1000}, &answer, &length);
    if (r != zu::kOk) return r;
    // Only whole entries that arrived count: the reader cut the length to them.
    const int entries = length < 12 ? 0 : (length - 6) / 6;
    std::vector<int> ids, addrs;
    for (int i = 0; i < entries; ++i) {
        ids.push_back(static_cast<int>(answer.ReadU32()));
        addrs.push_back(static_cast<int16_t>(answer.ReadU16()));
    }
    if (uuids != nullptr) *uuids = std::move(ids);
    if (addresses != nullptr) *addresses = std::move(addrs);
    return zu::kOk;
}

int VantoDevice::ExchangeAck(uint8_t command, const std::vector<uint8_t>& payload, bool send_result_counts,
                             int pause_ms) {
    int r = SendRequest(command, payload.data(), static_cast<int>(payload.size()));
    if (r != zu::kOk && send_result_counts) return r;
    Pause(pause_ms);
    ByteBuffer answer(128);
    r = WaitResponse(AckShape(command), 1000, &answer);
    if (r != zu::kOk) return r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame) || frame.ReadU8() != static_cast<uint8_t>(command | DeviceFrame::kAnswerBit) ||
        frame.Unread() < 1 || frame.ReadU8() != 1)
        return RefusedAnswer(command, answer);
    return zu::kOk;
}

int VantoDevice::AssignAddr(uint32_t receiver, uint16_t address) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    std::vector<uint8_t> payload;
    PutU32(payload, receiver);
    PutU16(payload, address);
    return ExchangeAck(kAssignAddr, payload, true, 25);
}

int VantoDevice::SetState(uint32_t receiver, uint8_t state, uint8_t* status) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    std::vector<uint8_t> payload;
    PutU32(payload, receiver);
    payload.push_back(state);
    ByteBuffer answer(1024);
    uint16_t length = 0;
    const int r = Request({.command = kSetState, .payload = payload, .limit_ms = 2000, .carried = 1,
                             .length = DeviceFrame::kMinLength + 1},
                            &answer, &length);
    if (r != zu::kOk) return r;
    if (answer.Unread() < 1) return zu::kShortAnswer;
    const uint8_t value = answer.ReadU8();
    if (status != nullptr) *status = value;
    return zu::kOk;
}

int VantoDevice::Decode(uint8_t mode, uint16_t scene) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    std::vector<uint8_t> payload{mode};
    PutU16(payload, scene);
    return ExchangeAck(kDecode, payload, false, 0);
}

int VantoDevice::EnableDecode(int scene_index) {
    if (scene_index == -1) return Decode(2, 0xFFFF);
    return Decode(3, static_cast<uint16_t>(scene_index));
}

int VantoDevice::DisableDecode() { return Decode(1, 0); }

int VantoDevice::KeyPress(uint16_t key) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    std::vector<uint8_t> payload;
    PutU16(payload, key);
    return ExchangeAck(kKeyPress, payload, false, 0);
}

int VantoDevice::QueryDeviceInfo(int* device_code, int* software_version, std::string* identifier) {
    if (const int link = ClearLink(); link != zu::kOk) return link;
    SendRequest(kQueryDeviceInfo, nullptr, 0);
    ByteBuffer answer(128);
    const int r = WaitResponse({.command = kQueryDeviceInfo | DeviceFrame::kAnswerBit}, 1000, &answer);
    if (r != zu::kOk) return r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame)) return zu::kFail;
    if (frame.ReadU8() != (kQueryDeviceInfo | DeviceFrame::kAnswerBit)) return zu::kFail;
    if (frame.Unread() >= 1 && device_code != nullptr) *device_code = frame.ReadU8();
    if (frame.Unread() >= 2 && software_version != nullptr) *software_version = frame.ReadU16();
    if (frame.Unread() >= 1 && identifier != nullptr) *identifier = BytesToHex(frame.Data(), frame.Unread());
    return zu::kOk;
}

int VantoDevice::FirmwareStart(uint32_t size) {
    std::vector<uint8_t> payload{0, 0, 0};
    PutU32(payload, size);
    ByteBuffer answer(64);
    // The answer: three bytes, then the size it repeats.
    const int r = Ask({.command = kFirmwareStart,
                       .payload = payload,
                       .answer = {.length = DeviceFrame::kMinLength + 7,
                                  .echoes = Echoed(3, size),
                                  .misfit = zu::kFirmware,
                                  .proof = Proof::kRepeats},
                       .pause_ms = 3000},
                      &answer);
    if (r != zu::kOk) return r;
    if (!answer.Skip(3) || answer.Unread() < 4 || answer.ReadU32() != size) return zu::kFirmware;
    return zu::kOk;
}

int VantoDevice::FirmwareData(uint32_t offset, const uint8_t* data, int length) {
    std::vector<uint8_t> payload{0, 0, 0};
    PutU32(payload, offset);
    if (data != nullptr && length > 0) payload.insert(payload.end(), data, data + length);
    ByteBuffer answer(64);
    // The answer: three bytes, the offset, then the acknowledgement. Inside the update; the
    // offset it repeats tells its answer from every other block's.
    const int r = Ask({.command = kFirmwareData,
                       .payload = payload,
                       .answer = {.length = DeviceFrame::kMinLength + 8,
                                  .echoes = Echoed(3, offset),
                                  .misfit = zu::kFirmware,
                                  .proof = Proof::kRepeats},
                       .before = Before::kInTask,
                       .pause_ms = 10},
                      &answer);
    if (r != zu::kOk) return r;
    if (!answer.Skip(3) || answer.Unread() < 5 || answer.ReadU32() != offset || answer.ReadU8() != 1)
        return zu::kFirmware;
    return zu::kOk;
}

int VantoDevice::FirmwareEnd(uint8_t flag) {
    const std::vector<uint8_t> payload{0, 0, 0, flag};
    ByteBuffer answer(64);
    // Only one end is awaited in an update: its answer is the first that fits, and a copy
    // of it is the same answer. The abort goes out whatever the link's step.
    const int r = Ask({.command = kFirmwareEnd,
                       .payload = payload,
                       .answer = {.length = DeviceFrame::kMinLength + 4, .misfit = zu::kFirmware, .proof = Proof::kSingle},
                       .before = flag == 2 ? Before::kNothing : Before::kInTask,
                       .pause_ms = 500},
                      &answer);
    if (r != zu::kOk) return r;
    if (!answer.Skip(3) || answer.Unread() < 1 || answer.ReadU8() != 1) return zu::kFirmware;
    return zu::kOk;
}

int VantoDevice::UpdateFirmware(const uint8_t* data, uint32_t size, VantoProgress progress) {
    if (data == nullptr) size = 0;
    int r = FirmwareStart(size);
    const uint32_t blocks = BlockCount(size, kFirmwareBlock);
    for (uint32_t i = 0; r == zu::kOk && i < blocks; ++i) {
        if (progress && progress(Percent(i, blocks))) {
            r = zu::kCancelled;
            break;
        }
        const uint32_t offset = i * static_cast<uint32_t>(kFirmwareBlock);
        r = FirmwareData(offset, data + offset, static_cast<int>(std::min<uint32_t>(size - offset, kFirmwareBlock)));
    }
    if (r == zu::kOk) r = FirmwareEnd(1);
    if (r != zu::kOk) FirmwareEnd(2);  // abort; its own result does not matter
    return r;
}

int VantoDevice::WritePortTrigger(uint16_t port_index, uint16_t scene_index) {
    if (const int link = ClearLink(); link != zu::kOk) return link == zu::kNoLink ? zu::kFirmwareNoLink : link;
    std::vector<uint8_t> payload{2};
    PutU16(payload, port_index);
    PutU16(payload, scene_index);
    SendRequest(kWritePortTrigger, payload.data(), static_cast<int>(payload.size()));
    ByteBuffer answer(128);
    // The answer: one byte, then the port and the scene.
    const AnswerShape shape{.command = kWritePortTrigger | DeviceFrame::kAnswerBit,
                            .length = DeviceFrame::kMinLength + 5,
                            .echoes = {{1, payload[1]}, {2, payload[2]}, {3, payload[3]}, {4, payload[4]}},
                            .proof = Proof::kRepeats};
    const int r = WaitResponse(shape, 1000, &answer);
    if (r != zu::kOk) return r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame)) return zu::kFail;
    if (frame.ReadU8() != (kWritePortTrigger | DeviceFrame::kAnswerBit) || !frame.Skip(1) || frame.Unread() < 4)
        return zu::kFail;
    const uint16_t port = frame.ReadU16();
    const uint16_t scene = frame.ReadU16();
    return port == port_index && scene == scene_index ? zu::kOk : zu::kFail;
}

int VantoDevice::TakeFrame(int limit_ms, std::vector<uint8_t>* frame, const std::function<bool()>& stop) {
    if (frame == nullptr) return zu::kFail;
    frame->clear();
    if (pipe_ == nullptr) return zu::kNoLink;
    // A frame is found from its start by its length; one whose bytes do not sum to 0 was no
    // frame, and the search goes on behind its start byte.
    const auto take = [&] {
        for (int start = FirstFrameStart(taken_); start >= 0; start = FirstFrameStart(taken_)) {
            const uint8_t* p = taken_.Data() + start;
            const int length = FrameLength(p);
            if (taken_.Unread() - start < length) return false;
            if (!SumFits(p, length)) {
                taken_.Skip(start + 1);
                continue;
            }
            frame->assign(p, p + length);
            taken_.Skip(start + length);
            return true;
        }
        // Bytes without a start byte never begin a frame.
        const uint8_t* p = taken_.Data();
        if (std::find(p, p + taken_.Unread(), DeviceFrame::kStart) == p + taken_.Unread()) taken_.Skip(taken_.Unread());
        return false;
    };
    if (take()) return zu::kOk;
    return Listen(limit_ms, &taken_, stop, take);
}
