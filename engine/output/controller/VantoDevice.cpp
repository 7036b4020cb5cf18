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

namespace {

constexpr int kReportBytes = 64;  // data bytes of one USB input report
constexpr uint8_t kStartEdge = 1;
constexpr uint8_t kEndEdge = 2;

void Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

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

// The command byte of an answer to a request this link sends (or of such a request):
// anything else is a device's own report, never taken for an answer.
bool AnswerLike(uint8_t command) {
    switch (command & 0x7F) {
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x10: case 0x11: case 0x12: case 0x30:
            return true;
        default:
            return false;
    }
}

// All bytes of the frame sum to 0.
bool SumFits(const uint8_t* frame, int length) {
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    return sum == 0;
}

// The unread bytes hold an answer frame, or the start of a frame whose rest has not come.
bool HoldsAnswer(const ByteBuffer& b) {
    const uint8_t* p = b.Data();
    const int n = b.Unread();
    for (int start = 0; start < n; ++start) {
        if (p[start] != DeviceFrame::kStart) continue;
        if (n - start < DeviceFrame::kHeaderBytes) return true;
        const int length = FrameLength(p + start);
        if (length < DeviceFrame::kMinLength) continue;
        if (n - start < length || AnswerLike(p[start + 4])) return true;
        start += length - 1;
    }
    return false;
}

// The frame carries the shape's command and length.
bool ShapeFits(const VantoDevice::AnswerShape& shape, const uint8_t* frame, int length) {
    return frame[4] == shape.command && (shape.length < 0 || shape.length == length);
}

// The frame repeats the shape's request values.
bool EchoesFit(const VantoDevice::AnswerShape& shape, const uint8_t* frame, int length) {
    for (const auto& [offset, value] : shape.echoes) {
        const int at = DeviceFrame::kHeaderBytes + offset;
        if (at >= length - 1 || frame[at] != value) return false;
    }
    return true;
}

// The four bytes of a u32 as repeated at `offset` of an answer's payload.
std::vector<std::pair<int, uint8_t>> Echoed(int offset, uint32_t value) {
    std::vector<std::pair<int, uint8_t>> echoes;
    for (int i = 0; i < 4; ++i) echoes.emplace_back(offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return echoes;
}

VantoDevice::AnswerShape AckShape(uint8_t command) {
    return {.command = static_cast<uint8_t>(command | DeviceFrame::kAnswerBit), .length = DeviceFrame::kMinLength + 1};
}

// A strict answer that is missing, cut short, of another command or not a 1: logged with
// what came, and 1.
int RefusedAnswer(uint8_t request, const ByteBuffer& answer) {
    DmxLog(kLogError, "VantoMng", "answer 0x%02X refused:%s", request | DeviceFrame::kAnswerBit,
           answer.Unread() > 0 ? HexDump(answer.Data(), answer.Unread()).c_str() : " nothing came");
    return zu::kFail;
}

// The strict reader over the unread bytes: command byte and payload into `out`.
bool ReadStrict(const ByteBuffer& answer, ByteBuffer* out) {
    return ParseDeviceFrame(answer.Data(), answer.Unread(), out);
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

// What the echo probe's answer repeats: the kind, and the offset behind the u16 length.
std::vector<std::pair<int, uint8_t>> EchoProbeEchoes(uint32_t offset) {
    std::vector<std::pair<int, uint8_t>> echoes{{0, kEchoProbeKind}};
    for (int i = 0; i < 4; ++i) echoes.emplace_back(3 + i, static_cast<uint8_t>(offset >> (8 * i)));
    return echoes;
}

uint32_t BlockCount(uint32_t size, uint32_t block) { return size / block + (size % block != 0 ? 1 : 0); }

int Percent(uint32_t i, uint32_t blocks) {
    return static_cast<int>(static_cast<uint64_t>(i) * 100u / blocks);
}

}  // namespace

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
    if (HoldsAnswer(dropped)) {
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
            payload.push_back(kEchoProbeKind);
            PutU16(payload, 0);
            PutU32(payload, echo_offset);
        }
        DmxLog(kLogInfo, "VantoMng", "out of step with the controller: asking 0x%02X, dropping all until its answer",
               probe);
        // A probe that did not go out owes nothing.
        if (const int r = SendRequest(probe, payload.data(), static_cast<int>(payload.size())); r != zu::kOk)
            return r;
        ByteBuffer in(256);
        bool answered = false;
        Clock::time_point answered_at{};
        const int r = Listen(kProbeLimitMs, &in, stop, [&] {
            for (int start = FirstFrameStart(in); start >= 0 && !answered; start = FirstFrameStart(in)) {
                const uint8_t* p = in.Data() + start;
                const int length = FrameLength(p);
                if (in.Unread() - start < length) return false;
                const uint8_t command = p[4];
                if (echo) {
                    answered = command == (LinkStep::kEchoProbe | DeviceFrame::kAnswerBit) && SumFits(p, length) &&
                               EchoesFit({.echoes = EchoProbeEchoes(echo_offset)}, p, length);
                    if (!answered && AnswerLike(command)) step_.Dropped(command);
                } else {
                    answered = AnswerLike(command) && step_.Heard(probe, command);
                }
                in.Skip(start + length);
                if (!answered) DmxLog(kLogInfo, "VantoMng", "dropped answer 0x%02X while out of step", command);
            }
            if (answered) answered_at = Clock::now();
            return answered;
        }, true);
        sent_ = false;
        if (answered) {
            // The probe's answer repeats nothing of it: another of its kind (a copy sent
            // unasked) may follow it, and then neither is proof. The echo probe's answer is.
            bool followed = false;
            if (echo) {
                step_.Fresh();
                followed = HoldsAnswer(in);
            } else {
                followed = Followed(&in, 0, step_.SettleMs());
            }
            pipe_->Awaiting(false);
            Reach(true);
            if (followed) {
                DmxLog(kLogInfo, "VantoMng", "another frame came behind the probe's answer: out of step again");
                step_.Stray();
            } else {
                step_.Answered(answered_at - sent_at_);
            }
            continue;
        }
        pipe_->Awaiting(false);
        step_.Lost(probe | DeviceFrame::kAnswerBit);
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
    DmxLog(kLogError, "VantoMng", "the controller does not answer");
    Tell(Finding::kSilent);
    return pipe_->ReadFailure();
}

int VantoDevice::SendRequest(uint8_t command, const uint8_t* payload, int length) {
    pipe_->Awaiting(true);
    const int r = pipe_->Send(command, payload, length);
    sent_ = r == zu::kOk;
    sent_at_ = Clock::now();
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
    for (;;) {
        if (found()) break;
        const auto now = Clock::now();
        const int left =
            limit_ms - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
        if (left < 0) break;
        int slice = left;
        if (stop) {
            if (now >= next_poll) {
                // Whether the controller heard is not known: it does not count as gone.
                if (stop()) return zu::kCancelled;
                next_poll = now + std::chrono::milliseconds(kStopPollMs);
            }
            const auto to_poll = std::chrono::duration_cast<std::chrono::milliseconds>(next_poll - now).count();
            slice = std::min(left, static_cast<int>(std::max<int64_t>(to_poll, 1)));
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

bool VantoDevice::Followed(ByteBuffer* into, int kept, int settle_ms) {
    ByteBuffer behind(256);
    if (into->Unread() > kept) behind.Append(into->Data() + kept, into->Unread() - kept);
    const auto end = Clock::now() + std::chrono::milliseconds(settle_ms);
    for (;;) {
        if (HoldsAnswer(behind)) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        // A link that failed carries nothing more of this controller's.
        if (pipe_->Recv(kReportBytes, static_cast<int>(left), &behind) != zu::kOk || !pipe_->IsOpen()) return false;
    }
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
    // In step, the first answer frame is this request's: it fits or the exchange fails.
    // Frames of no request's command (a device's own reports) are dropped.
    enum class Seen { kNothing, kAnswer, kMisfit };
    Seen seen = Seen::kNothing;
    int misfit = zu::kFail;
    const auto look = [&] {
        for (int start = FirstFrameStart(*into); start >= 0; start = FirstFrameStart(*into)) {
            const uint8_t* p = into->Data() + start;
            const int length = FrameLength(p);
            if (into->Unread() - start < length) return false;  // the rest of it is still coming
            if (!AnswerLike(p[4])) {
                into->Skip(start + length);
                continue;
            }
            into->Skip(start);
            const bool shaped = ShapeFits(shape, p, length) && SumFits(p, length);
            seen = shaped && EchoesFit(shape, p, length) ? Seen::kAnswer : Seen::kMisfit;
            misfit = shaped ? shape.misfit : zu::kFail;
            return true;
        }
        return false;
    };
    const int r = Listen(limit_ms, into, stop, look);
    const auto arrived = Clock::now();
    if (seen == Seen::kAnswer) {
        // Only the answer stays; anything behind it came unasked. An answer that repeats
        // nothing that tells it apart is taken once nothing followed it for the settle time.
        const int length = FrameLength(into->Data());
        const bool followed =
            shape.settle ? Followed(into, length, step_.SettleMs()) : HoldsAnswer(ByteView(*into, length));
        pipe_->Awaiting(false);
        std::vector<uint8_t> frame(into->Data(), into->Data() + length);
        into->Skip(into->Unread());
        if (followed) {
            DmxLog(kLogInfo, "VantoMng", "another frame came behind answer 0x%02X: out of step with the controller",
                   awaited);
            step_.Stray();
            // Which of the two is the request's is not known.
            if (shape.settle) return zu::kFail;
        }
        if (shape.timed) step_.Answered(arrived - sent_at_);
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

int VantoDevice::Request(const LenientRequest& request, ByteBuffer* answer, uint16_t* length) {
    int r = SendRequest(request.command, request.payload.data(), static_cast<int>(request.payload.size()));
    if (r != zu::kOk) return r;
    r = WaitResponse({.command = static_cast<uint8_t>(request.command | DeviceFrame::kAnswerBit), .length = request.length},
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
    // The answer: two bytes, then L - 8 values of any length; the values asked for that
    // it does not carry are 0, those it carries beyond them are not read.
    const int r = Request({.command = kQuery, .payload = payload, .limit_ms = 1000, .skipped = 2}, &answer, &length);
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
    AnswerShape shape = AckShape(command);
    shape.timed = pause_ms == 0;
    r = WaitResponse(shape, 1000, &answer);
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

int VantoDevice::TransferEdge(uint8_t edge, uint8_t kind, uint32_t size, const std::function<bool()>& stop) {
    std::vector<uint8_t> payload{edge, kind, 0};
    PutU32(payload, size);
    int r = SendRequest(kAssignAddr, payload.data(), static_cast<int>(payload.size()));
    if (r != zu::kOk) return r;
    ByteBuffer answer(128);
    // The controller prepares or stores the file before it answers: no answer time to learn.
    AnswerShape shape = AckShape(kAssignAddr);
    shape.timed = false;
    if (edge == kStartEdge) {
        Pause(25);
        r = WaitResponse(shape, 1000, &answer, stop);
        Pause(25);
    } else {
        // The controller stores the file before it answers: a tenth of a millisecond
        // per byte on top of two and a half seconds. The next request still leaves it
        // half a second; the answer is listened for from the start. Once the end is out
        // a stop can no longer undo it: the answer is awaited within its limit whatever
        // the caller says, and the result tells what the controller holds.
        constexpr int kStoreMs = 500;
        const auto sent = std::chrono::steady_clock::now();
        const int64_t limit = static_cast<int64_t>(size) / 10 + 2000 + kStoreMs;
        r = WaitResponse(shape, static_cast<int>(std::min<int64_t>(limit, INT_MAX)), &answer);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        if (r == zu::kOk) Pause(kStoreMs - static_cast<int>(std::min<int64_t>(waited, kStoreMs)));
    }
    if (r != zu::kOk) return r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame) || frame.ReadU8() != (kAssignAddr | DeviceFrame::kAnswerBit) ||
        frame.Unread() < 1 || frame.ReadU8() != 1)
        return RefusedAnswer(kAssignAddr, answer);
    return zu::kOk;
}

int VantoDevice::SendBlock(const uint8_t* payload, int length, const std::function<bool()>& stop) {
    int r = SendRequest(kSendBlock, payload, length);
    if (r != zu::kOk) return r;
    ByteBuffer answer(128);
    // A block's acknowledgement repeats nothing, but the transfer's end is awaited in step
    // and settles: an acknowledgement too many shows there and fails the transfer.
    AnswerShape shape = AckShape(kSendBlock);
    shape.settle = false;
    r = WaitResponse(shape, 1000, &answer, stop);
    if (r != zu::kOk) return r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame) || frame.ReadU8() != (kSendBlock | DeviceFrame::kAnswerBit) ||
        frame.Unread() < 1 || frame.ReadU8() != 1)
        return RefusedAnswer(kSendBlock, answer);
    return zu::kOk;
}

int VantoDevice::Download(uint8_t kind, const uint8_t* data, uint32_t size, VantoProgress progress) {
    // Every wait of the transfer asks the caller again, with the percentage it heard
    // last, while the controller stays silent: a stop never waits for a time limit.
    int reported = 0;
    const std::function<bool()> stop = [&] { return progress && progress(reported); };
    // Out of step, the probe that goes first asks the caller as any wait does.
    if (const int link = ClearLink(kReopenWaitMs, stop); link != zu::kOk) return link;
    if (data == nullptr) size = 0;
    // A controller with device code 1 takes no scene-link table.
    if (pipe_->address == 1 && kind == 0x90) return zu::kOk;

    // A step that fails says which answer it waited for (the wait and the reader say why).
    const auto failed = [&](const char* step, uint8_t answer, uint32_t offset, int r) {
        if (r == zu::kCancelled) return r;
        DmxLog(kLogError, "VantoMng", "transfer of kind 0x%02X (%u bytes): %s at offset %u waited for answer 0x%02X: %d",
               kind, size, step, offset, answer, r);
        return r;
    };
    constexpr uint8_t kEdgeAnswer = kAssignAddr | DeviceFrame::kAnswerBit;
    constexpr uint8_t kBlockAnswer = kSendBlock | DeviceFrame::kAnswerBit;

    int r = TransferEdge(kStartEdge, kind, size, stop);
    if (r != zu::kOk) return failed("start", kEdgeAnswer, 0, r);
    // Out of step now, no block's acknowledgement could be told from an earlier answer.
    r = DropWaiting(kReopenWaitMs);
    if (r == zu::kOk && !step_.InStep()) r = zu::kFail;
    if (r != zu::kOk) return failed("start", kEdgeAnswer, 0, r);

    // Blocks are counted in 32 bits; the wire carries only their offsets.
    const uint32_t blocks = BlockCount(size, kDownloadBlock);
    std::vector<uint8_t> payload;
    payload.reserve(7 + kDownloadBlock);
    auto block = [&](uint32_t offset, bool hide_head) {
        const uint32_t length = std::min<uint32_t>(size - offset, kDownloadBlock);
        payload.assign({kind, 0, 0});
        PutU32(payload, offset);
        payload.insert(payload.end(), data + offset, data + offset + length);
        // Block 0 goes first with its six leading bytes zeroed, so that a transfer cut
        // short leaves a file the controller will not take.
        if (hide_head) std::fill_n(payload.begin() + 7, std::min<uint32_t>(length, 6), 0);
        return SendBlock(payload.data(), static_cast<int>(payload.size()), stop);
    };
    for (uint32_t i = 0; i < blocks; ++i) {
        reported = Percent(i, blocks);
        if (progress && progress(reported)) return zu::kCancelled;
        r = block(i * static_cast<uint32_t>(kDownloadBlock), i == 0);
        if (r != zu::kOk) return failed("block", kBlockAnswer, i * static_cast<uint32_t>(kDownloadBlock), r);
    }
    r = block(0, false);
    if (r != zu::kOk) return failed("block 0 again", kBlockAnswer, 0, r);
    r = TransferEdge(kEndEdge, kind, size, stop);
    if (r != zu::kOk)
        DmxLog(kLogError, "VantoMng", "the end of kind 0x%02X went out unconfirmed: the controller may hold the new file",
               kind);
    return r == zu::kOk ? r : failed("end", kEdgeAnswer, size, r);
}

int VantoDevice::Upload(uint8_t kind, std::vector<uint8_t>* data, VantoProgress progress) {
    int reported = 0;  // as in Download
    const std::function<bool()> stop = [&] { return progress && progress(reported); };
    if (const int link = ClearLink(kReopenWaitMs, stop); link != zu::kOk) return link;

    // Header: the first 16 bytes tell the total size.
    std::vector<uint8_t> request{kind};
    PutU16(request, 16);
    PutU32(request, 0);
    SendRequest(kUpload, request.data(), static_cast<int>(request.size()));
    ByteBuffer answer(128);
    int r = WaitResponse({.command = kUpload | DeviceFrame::kAnswerBit, .echoes = {{0, kind}}}, 1000, &answer, stop);
    if (r != zu::kOk) return r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame)) return zu::kFail;
    if (frame.ReadU8() != (kUpload | DeviceFrame::kAnswerBit) || frame.Unread() < 11 || frame.ReadU8() != kind)
        return zu::kFail;
    frame.Skip(6);
    const uint32_t total = frame.ReadU32();
    if (total > DeviceFrame::kMaxTransferBytes) {
        DmxLog(kLogError, "VantoMng", "upload of %u bytes refused", total);
        return zu::kFail;
    }

    std::vector<uint8_t> collected;
    collected.reserve(std::min<uint32_t>(total, 65535));
    const uint32_t blocks = BlockCount(total, kUploadBlock);
    for (uint32_t i = 0; i < blocks; ++i) {
        reported = Percent(i, blocks);
        if (progress && progress(reported)) return zu::kCancelled;
        const uint32_t offset = i * static_cast<uint32_t>(kUploadBlock);
        const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(total - offset, kUploadBlock));
        request.assign({kind});
        PutU16(request, chunk);
        PutU32(request, offset);
        r = SendRequest(kUpload, request.data(), static_cast<int>(request.size()));
        if (r != zu::kOk) return r;
        // The answer frame is the chunk plus 17 bytes; wait until all of it is in.
        ByteBuffer block(200);
        const auto offset_echo = Echoed(3, offset);
        AnswerShape shape{.command = kUpload | DeviceFrame::kAnswerBit,
                                .length = DeviceFrame::kMinLength + 11 + chunk,
                                .echoes = {{0, kind}, {1, static_cast<uint8_t>(chunk)}, {2, static_cast<uint8_t>(chunk >> 8)}}};
        // The block's offset too: a block of another offset is never written here. What it
        // repeats tells it from every other block's answer: it needs no settle time.
        shape.echoes.insert(shape.echoes.end(), offset_echo.begin(), offset_echo.end());
        shape.settle = false;
        r = WaitResponse(shape, 1000, &block, stop);
        if (r != zu::kOk) return r;
        ByteBuffer reply(200);
        if (!ReadStrict(block, &reply)) return zu::kFail;
        if (reply.ReadU8() != (kUpload | DeviceFrame::kAnswerBit) || reply.Unread() < 11 || reply.ReadU8() != kind)
            return zu::kFail;
        const uint16_t length = reply.ReadU16();
        const uint32_t at = reply.ReadU32();
        const uint32_t announced = reply.ReadU32();
        if (length == 0 || length != chunk || at != offset || announced != total || reply.Unread() != chunk) return zu::kFail;
        collected.insert(collected.end(), reply.Data(), reply.Data() + reply.Unread());
    }
    if (collected.empty()) return zu::kFail;
    if (data != nullptr) *data = std::move(collected);
    return zu::kOk;
}

int VantoDevice::SendAndWaitAck(uint8_t command, const uint8_t* payload, int length, ByteBuffer* answer,
                                int pause_ms, int answer_length, const std::vector<std::pair<int, uint8_t>>& echoes,
                                bool in_update, bool settle) {
    try {
        const int link = in_update ? ClearInTask() : ClearLink();
        if (link != zu::kOk) return link == zu::kNoLink ? zu::kFirmwareNoLink : link;
        // Inside an update a frame nothing asked for fails it; only the abort goes out
        // whatever came.
        const bool abort = command == kFirmwareEnd && length >= 4 && payload[3] == 2;
        if (in_update && !step_.InStep() && !abort) {
            DmxLog(kLogError, "VantoMng", "a frame nothing asked for came during the update");
            return zu::kFirmware;
        }
        int r = SendRequest(command, payload, length);
        if (r != zu::kOk) return r;
        Pause(pause_ms);
        ByteBuffer in(128);
        const AnswerShape shape{.command = static_cast<uint8_t>(command | DeviceFrame::kAnswerBit),
                                .length = answer_length,
                                .echoes = echoes,
                                .misfit = zu::kFirmware,
                                .settle = settle,
                                .timed = pause_ms == 0};
        r = WaitResponse(shape, 1000, &in);
        if (r != zu::kOk) return r;
        ByteBuffer frame(128);
        if (!ReadStrict(in, &frame)) return zu::kFail;
        if (frame.ReadU8() != static_cast<uint8_t>(command | DeviceFrame::kAnswerBit)) return zu::kFail;
        if (answer != nullptr && !answer->Append(frame.Data(), frame.Unread())) return zu::kFirmware;
        return zu::kOk;
    } catch (const std::exception& e) {
        DmxLog(kLogError, "vanto-device", "%s", e.what());
        return zu::kFirmware;
    }
}

int VantoDevice::FirmwareStart(uint32_t size) {
    std::vector<uint8_t> payload{0, 0, 0};
    PutU32(payload, size);
    ByteBuffer answer(64);
    // The answer: three bytes, then the size.
    const int r = SendAndWaitAck(kFirmwareStart, payload.data(), static_cast<int>(payload.size()), &answer, 3000,
                                 DeviceFrame::kMinLength + 7, Echoed(3, size));
    if (r != zu::kOk) return r;
    if (!answer.Skip(3) || answer.Unread() < 4 || answer.ReadU32() != size) return zu::kFirmware;
    return zu::kOk;
}

int VantoDevice::FirmwareData(uint32_t offset, const uint8_t* data, int length) {
    std::vector<uint8_t> payload{0, 0, 0};
    PutU32(payload, offset);
    if (data != nullptr && length > 0) payload.insert(payload.end(), data, data + length);
    ByteBuffer answer(64);
    // The answer: three bytes, the offset, then the acknowledgement.
    // Inside the update; the offset it repeats tells its answer from every other block's.
    const int r = SendAndWaitAck(kFirmwareData, payload.data(), static_cast<int>(payload.size()), &answer, 10,
                                 DeviceFrame::kMinLength + 8, Echoed(3, offset), true, false);
    if (r != zu::kOk) return r;
    if (!answer.Skip(3) || answer.Unread() < 5 || answer.ReadU32() != offset || answer.ReadU8() != 1)
        return zu::kFirmware;
    return zu::kOk;
}

int VantoDevice::FirmwareEnd(uint8_t flag) {
    const std::vector<uint8_t> payload{0, 0, 0, flag};
    ByteBuffer answer(64);
    const int r = SendAndWaitAck(kFirmwareEnd, payload.data(), static_cast<int>(payload.size()), &answer, 500,
                                 DeviceFrame::kMinLength + 4, {}, true);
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
                            .echoes = {{1, payload[1]}, {2, payload[2]}, {3, payload[3]}, {4, payload[4]}}};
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
