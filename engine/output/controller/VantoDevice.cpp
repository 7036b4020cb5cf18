/*
 * Turns calls on a controller into requests and its answers back into values and result codes. An
 * awaited command packs its payload, describes the answer it expects, lets link_ run the exchange
 * and then reads the frame that comes back; the firmware commands go through Ask, which adds its
 * own checks and codes. Control alone writes straight to the pipe and awaits nothing. The link
 * calls back into the device as well: its check leads to Identify, which asks a question over that
 * same link and stores the identifier under uuid_mutex_.
 */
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
using namespace vanto_limits;
using vanto::AnswerShape;
using vanto::Before;
using vanto::Proof;
using vanto::Request;

// The payload of a whole answer frame (behind its command byte, before the checksum).
ByteBuffer PayloadOf(const ByteBuffer& frame) {
    // A frame shorter than kMinLength gives an empty payload rather than a negative length; one of
    // kMinLength + 3 bytes gives the 3 bytes that start at kHeaderBytes.
    ByteBuffer out(std::max(frame.Unread(), 16));
    if (frame.Unread() >= DeviceFrame::kMinLength)
        out.Append(frame.Data() + DeviceFrame::kHeaderBytes, frame.Unread() - DeviceFrame::kMinLength);
    return out;
}

// With changes false, RequestWaits lets the request go out up to kQuestionTries times, so only a
// command that may be repeated without effect belongs here.
vanto::Request Question(uint8_t command, std::vector<uint8_t> payload, vanto::AnswerShape answer, int limit_ms) {
    return {.command = command,
            .payload = std::move(payload),
            .answer = std::move(answer),
            .proof = vanto::Proof::kEchoBehind,
            .changes = false,
            .limit_ms = limit_ms};
}

// A request that changes the controller and whose answer repeats nothing of it.
vanto::Request Order(uint8_t command, std::vector<uint8_t> payload, vanto::AnswerShape answer, int limit_ms) {
    // Because changes is true, RequestWaits grants a single try that lasts for the whole limit: a
    // second copy could carry out the order twice.
    return {.command = command,
            .payload = std::move(payload),
            .answer = std::move(answer),
            .proof = vanto::Proof::kEchoBehind,
            .changes = true,
            .limit_ms = limit_ms};
}

}  // namespace

// Both callbacks hold this, so the device has to stay at its address for as long as link_ may call
// them.
VantoDevice::VantoDevice(std::unique_ptr<IOPipe> pipe, std::string id) : link_(std::move(pipe)), uuid_(std::move(id)) {
    // The device's own on_reach is looked up at each call, not copied here, so it may be set after
    // construction or left empty.
    link_.on_reach = [this](Finding finding) {
        if (on_reach) on_reach(finding);
    };
    link_.checked = [this](int) { Identify(); };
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

// The flag goes up before the question is sent because the question uses the same link, whose
// check could lead back here and ask without end. A failed question lowers it again, so that a
// later check can retry.
void VantoDevice::Identify() {
    if (identity_known_) return;
    // Asked once; its own link check finds the link open.
    identity_known_ = true;
    int code = 0, version = 0;
    std::string identifier;
    if (QueryDeviceInfo(&code, &version, &identifier) == zu::kOk) {
        // A code of 0 leaves the pipe's address as it was. The cast loses nothing, since
        // QueryDeviceInfo reads the code from a single byte.
        if (code != 0) Pipe()->address = static_cast<uint8_t>(code);
        if (!identifier.empty()) {
            // The lock is taken only for the assignment, after the exchange has ended, so a thread
            // calling Uuid() or HasUuid() never waits for the controller's answer.
            std::lock_guard<std::mutex> lock(uuid_mutex_);
            uuid_ = identifier;
        }
    } else {
        identity_known_ = false;
    }
}

int VantoDevice::Control(uint16_t start, const uint8_t* values, int count) {
    // Live output never waits: not for a link being opened again, nor for room on a link
    // whose controller is away. Its frames are dropped meanwhile; a later frame finds it.
    if (!EnsureLink(0)) return zu::kNoLink;
    // Asked before this call sends anything, so that kReached below rests on earlier traffic and
    // not on the chunks about to go out.
    const bool delivered = Pipe()->Delivered();
    if (values == nullptr) count = 0;
    count = std::clamp(count, 0, kMaxControlValues);
    // Each chunk carries its own start. Were kControlChunk 500, 600 values from start 10 would go
    // as 500 at 10 and 100 at 510.
    for (int done = 0; done < count; done += kControlChunk) {
        const int chunk = std::min(kControlChunk, count - done);
        std::vector<uint8_t> payload;
        PutU16(payload, static_cast<uint16_t>(start + done));
        payload.insert(payload.end(), values + done, values + done + chunk);
        const int r = Pipe()->SendLive(kControl, payload.data(), static_cast<int>(payload.size()));
        // The first chunk that cannot be sent ends the call and reports kGone; the chunks before
        // it have already been handed to the pipe and are not taken back.
        if (r != zu::kOk) {
            if (on_reach) on_reach(Finding::kGone);
            return r;
        }
    }
    // What went before reached the controller: it is there.
    if (delivered && count > 0 && on_reach) on_reach(Finding::kReached);
    return zu::kOk;
}

// The chunks are separate exchanges, each awaited before the next one goes out. *status receives
// the status of the last chunk only, and is left alone when any chunk fails, even if earlier ones
// were answered.
int VantoDevice::ControlWithAck(uint16_t start, const uint8_t* values, int count, uint8_t* status) {
    if (values == nullptr) count = 0;
    count = std::clamp(count, 0, kMaxControlValues);
    uint8_t last = 0;
    bool answered = false;
    // No values: only the link check.
    if (count == 0) return link_.ClearLink();
    for (int done = 0; done < count; done += kControlChunk) {
        const int chunk = std::min(kControlChunk, count - done);
        std::vector<uint8_t> payload;
        PutU16(payload, static_cast<uint16_t>(start + done));
        payload.insert(payload.end(), values + done, values + done + chunk);
        // The answer: two bytes neither read nor checked, then the status.
        ByteBuffer frame(64);
        const int r = link_.Exchange(Order(kControlWithAck, std::move(payload), {.length = DeviceFrame::kMinLength + 3}, kSlowAnswerMs),
                               &frame);
        if (r != zu::kOk) return r;
        // A result of kOk with an empty frame counts as a failed write, as it does in the other
        // methods here that read the payload directly.
        if (frame.Unread() == 0) return zu::kWriteFailed;
        ByteBuffer answer = PayloadOf(frame);
        answer.Skip(2);
        last = answer.ReadU8();
        answered = true;
    }
    if (answered && status != nullptr) *status = last;
    return zu::kOk;
}

// On success *values holds exactly count entries, count being first clamped to 0..kControlChunk;
// on failure it is left alone.
int VantoDevice::Query(uint16_t start, int count, std::vector<uint8_t>* values) {
    count = std::clamp(count, 0, kControlChunk);
    ByteBuffer frame(1024);
    // Asked for a count no answer still on its way can carry (count or more, within the
    // channels a start can name): its answer tells itself by its length and goes alone.
    const int own = link_.QueryCount(count, std::min(kControlChunk, kChannelSpace - start));
    // Starting from kShortAnswer sends a call for which no count was free (own not above 0)
    // straight to the second exchange. After a first exchange, only this same code leads there;
    // any other failure is returned as it is.
    int r = zu::kShortAnswer;
    if (own > 0) {
        std::vector<uint8_t> payload;
        PutU16(payload, start);
        PutU16(payload, static_cast<uint16_t>(own));
        r = link_.Exchange({.command = kQuery,
                            .payload = std::move(payload),
                            .answer = {.length = DeviceFrame::kMinLength + 2 + own, .misfit = zu::kShortAnswer},
                            .proof = vanto::Proof::kRepeats,
                            .changes = false,
                            .limit_ms = kAnswerMs},
                           &frame);
    }
    // No count free, or a Query answer came that no request of the link explains (a
    // controller that answers fewer values than asked): asked for the count itself, with
    // the proof question behind it.
    if (r == zu::kShortAnswer) {
        // The first exchange may have left bytes in the frame, and the second answer must not be
        // read behind them.
        frame.Clear();
        std::vector<uint8_t> payload;
        PutU16(payload, start);
        PutU16(payload, static_cast<uint16_t>(count));
        // The answer, once proved its request's: two bytes, then L - 8 values; the values
        // asked for that it does not carry are 0, those beyond them are not handed back.
        // Below 8: 12.
        r = link_.Exchange(Question(kQuery, std::move(payload),
                                    {.min_length = DeviceFrame::kMinLength + 2, .misfit = zu::kShortAnswer}, kAnswerMs),
                           &frame);
    }
    if (r != zu::kOk) return r;
    if (frame.Unread() == 0) return zu::kWriteFailed;
    ByteBuffer answer = PayloadOf(frame);
    if (!answer.Skip(2)) return zu::kShortAnswer;
    // The zeros come first so that a short answer still fills the vector. For a count of 10, an
    // answer of 7 values leaves the last 3 at 0, and one of 12, as when own was 12, is cut to the
    // first 10.
    std::vector<uint8_t> got(static_cast<size_t>(count), 0);
    std::copy_n(answer.Data(), std::min(count, answer.Unread()), got.begin());
    if (values != nullptr) *values = std::move(got);
    return zu::kOk;
}

// The answer carries no payload, so kOk says only that the controller answered the order; what it
// finds is asked for with QueryOnlineDevice.
int VantoDevice::ScanOnlineDevice() {
    ByteBuffer frame(64);
    const int r = link_.Exchange(Order(kScanOnlineDevice, {}, {.length = DeviceFrame::kMinLength}, kSlowAnswerMs), &frame);
    if (r != zu::kOk) return r;
    return frame.Unread() == 0 ? zu::kWriteFailed : zu::kOk;
}

int VantoDevice::QueryTaskProgress(int* cur_task, int* percent, int* gear_num) {
    ByteBuffer frame(64);
    const int r = link_.Exchange(Question(kQueryTaskProgress, {1}, {.length = DeviceFrame::kMinLength + 3}, kSlowAnswerMs), &frame);
    if (r != zu::kOk) return r;
    if (frame.Unread() == 0) return zu::kWriteFailed;
    ByteBuffer answer = PayloadOf(frame);
    // The order of these declarators is the order of the bytes in the answer: each one is complete
    // before the next begins, so rearranging them would swap the values.
    const int task = answer.ReadU8(), pct = answer.ReadU8(), gears = answer.ReadU8();
    if (cur_task != nullptr) *cur_task = task;
    if (percent != nullptr) *percent = pct;
    if (gear_num != nullptr) *gear_num = gears;
    return zu::kOk;
}

int VantoDevice::QueryOnlineDevice(std::vector<int>* uuids, std::vector<int>* addresses) {
    ByteBuffer frame(1024);
    const int r = link_.Exchange(Question(kQueryOnlineDevice, {}, {}, kAnswerMs), &frame);
    if (r != zu::kOk) return r;
    if (frame.Unread() == 0) return zu::kWriteFailed;
    ByteBuffer answer = PayloadOf(frame);
    const int length = frame.Unread();
    // Counted from the whole frame, of which 6 bytes belong to no entry; an entry takes 6 more, a
    // 4-byte id and a 2-byte address. A frame of 20 bytes gives 14 / 6 = 2 entries and its last 2
    // bytes are ignored, while one under 12 holds none.
    const int entries = length < 12 ? 0 : (length - 6) / 6;
    std::vector<int> ids, addrs;
    for (int i = 0; i < entries; ++i) {
        ids.push_back(static_cast<int>(answer.ReadU32()));
        // Read as a signed 16-bit number: 0xFFFF comes out as -1, not 65535.
        addrs.push_back(static_cast<int16_t>(answer.ReadU16()));
    }
    if (uuids != nullptr) *uuids = std::move(ids);
    if (addresses != nullptr) *addresses = std::move(addrs);
    return zu::kOk;
}

namespace {

// An acknowledgement: the answer's command, then 1; anything else is refused with 1.
int Acknowledged(uint8_t command, const ByteBuffer& frame) {
    ByteBuffer parsed(64);
    // Each read consumes its byte, so the order matters: the command has to be gone before
    // Unread() can tell whether an acknowledgement byte is left.
    if (!ReadStrict(frame, &parsed) || parsed.ReadU8() != static_cast<uint8_t>(command | DeviceFrame::kAnswerBit) ||
        parsed.Unread() < 1 || parsed.ReadU8() != 1)
        return RefusedAnswer(command, frame);
    return zu::kOk;
}

}  // namespace

int VantoDevice::AssignAddr(uint32_t receiver, uint16_t address) {
    std::vector<uint8_t> payload;
    PutU32(payload, receiver);
    PutU16(payload, address);
    // The answer is only an acknowledgement, so its meaning is settled in two steps: Exchange
    // returns failures of the link, and Acknowledged then tells acceptance from refusal.
    Request request = Order(kAssignAddr, std::move(payload), AckShape(kAssignAddr), kAnswerMs);
    request.pause_ms = kAssignPauseMs;
    ByteBuffer frame(64);
    const int r = link_.Exchange(request, &frame);
    return r != zu::kOk ? r : Acknowledged(kAssignAddr, frame);
}

int VantoDevice::SetState(uint32_t receiver, uint8_t state, uint8_t* status) {
    std::vector<uint8_t> payload;
    PutU32(payload, receiver);
    payload.push_back(state);
    ByteBuffer frame(64);
    const int r = link_.Exchange(Order(kSetState, std::move(payload), {.length = DeviceFrame::kMinLength + 1}, kSlowAnswerMs), &frame);
    if (r != zu::kOk) return r;
    if (frame.Unread() == 0) return zu::kWriteFailed;
    // The status is handed on uninterpreted: whatever its value, the call returns kOk, so a caller
    // that cares about the outcome has to look at *status.
    const uint8_t value = PayloadOf(frame).ReadU8();
    if (status != nullptr) *status = value;
    return zu::kOk;
}

int VantoDevice::Decode(uint8_t mode, uint16_t scene) {
    std::vector<uint8_t> payload{mode};
    PutU16(payload, scene);
    Request request = Order(kDecode, std::move(payload), AckShape(kDecode), kAnswerMs);
    request.send_counts = false;
    ByteBuffer frame(64);
    const int r = link_.Exchange(request, &frame);
    return r != zu::kOk ? r : Acknowledged(kDecode, frame);
}

int VantoDevice::EnableDecode(int scene_index) {
    // The index -1 selects mode 2 with 0xFFFF in the scene's place; every other index goes out in
    // mode 3 as its low 16 bits.
    if (scene_index == -1) return Decode(2, 0xFFFF);
    return Decode(3, static_cast<uint16_t>(scene_index));
}

int VantoDevice::DisableDecode() { return Decode(1, 0); }

int VantoDevice::KeyPress(uint16_t key) {
    std::vector<uint8_t> payload;
    PutU16(payload, key);
    // Built as an Order so that it has one try: a repeated request could count as a second press.
    Request request = Order(kKeyPress, std::move(payload), AckShape(kKeyPress), kAnswerMs);
    request.send_counts = false;
    ByteBuffer frame(64);
    const int r = link_.Exchange(request, &frame);
    return r != zu::kOk ? r : Acknowledged(kKeyPress, frame);
}

int VantoDevice::QueryDeviceInfo(int* device_code, int* software_version, std::string* identifier) {
    Request request = Question(kQueryDeviceInfo, {}, {}, kAnswerMs);
    request.send_counts = false;
    ByteBuffer answer(128);
    const int r = link_.Exchange(request, &answer);
    if (r != zu::kOk) return r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame)) return zu::kFail;
    if (frame.ReadU8() != (kQueryDeviceInfo | DeviceFrame::kAnswerBit)) return zu::kFail;
    // A short answer is still kOk. A value it has no bytes for stays as the caller set it, which
    // is why Identify starts from zeros and an empty string.
    if (frame.Unread() >= 1 && device_code != nullptr) *device_code = frame.ReadU8();
    if (frame.Unread() >= 2 && software_version != nullptr) *software_version = frame.ReadU16();
    // The identifier is everything behind the code (1 byte) and the version (2 bytes), written as
    // hex. LiveWatch's IdentityFits skips the same 3 bytes and compares the same form with Uuid(),
    // so the two have to change together.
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
                                  .misfit = zu::kFirmware},
                       .proof = Proof::kRepeats,
                       .pause_ms = kFirmwareStartPauseMs},
                      &answer);
    if (r != zu::kOk) return r;
    // Ask has already removed the command byte, so skipping 3 lands on the repeated size. The
    // length is tested before the read, and a size other than the one sent fails the start.
    if (!answer.Skip(3) || answer.Unread() < 4 || answer.ReadU32() != size) return zu::kFirmware;
    return zu::kOk;
}

int VantoDevice::FirmwareData(uint32_t offset, const uint8_t* data, int length) {
    std::vector<uint8_t> payload{0, 0, 0};
    PutU32(payload, offset);
    // Without data, or with a length of 0 or less, the block goes out with its offset alone.
    if (data != nullptr && length > 0) payload.insert(payload.end(), data, data + length);
    ByteBuffer answer(64);
    // The answer: three bytes, the offset, then the acknowledgement. Inside the update; the
    // offset it repeats tells its answer from every other block's.
    const int r = Ask({.command = kFirmwareData,
                       .payload = payload,
                       .answer = {.length = DeviceFrame::kMinLength + 8,
                                  .echoes = Echoed(3, offset),
                                  .misfit = zu::kFirmware},
                       .proof = Proof::kRepeats,
                       .before = Before::kInTask,
                       .pause_ms = kFirmwareDataPauseMs},
                      &answer);
    if (r != zu::kOk) return r;
    // Both have to hold: the repeated offset shows which block the answer belongs to, and the byte
    // behind it must be 1 for the block to count as accepted.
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
                       .answer = {.length = DeviceFrame::kMinLength + 4, .misfit = zu::kFirmware},
                       .proof = Proof::kSingle,
                       .before = flag == 2 ? Before::kAnyStep : Before::kInTask,
                       .pause_ms = kFirmwareEndPauseMs},
                      &answer);
    if (r != zu::kOk) return r;
    if (!answer.Skip(3) || answer.Unread() < 1 || answer.ReadU8() != 1) return zu::kFirmware;
    return zu::kOk;
}

int VantoDevice::UpdateFirmware(const uint8_t* data, uint32_t size, VantoProgress progress) {
    // Missing data is treated as an image of size 0, whatever size the caller gave.
    if (data == nullptr) size = 0;
    int r = FirmwareStart(size);
    const uint32_t blocks = BlockCount(size, kFirmwareBlock);
    for (uint32_t i = 0; r == zu::kOk && i < blocks; ++i) {
        // Asked before each block with the share already sent, so a return of true stops the
        // update before that block goes out. Since i stays below blocks, the callback is not
        // called again once the last block is through.
        if (progress && progress(Percent(i, blocks))) {
            r = zu::kCancelled;
            break;
        }
        const uint32_t offset = i * static_cast<uint32_t>(kFirmwareBlock);
        // The last block carries only what is left. Were kFirmwareBlock 256, an image of 600 bytes
        // would go as 256 at 0, 256 at 256 and 88 at 512.
        r = FirmwareData(offset, data + offset, static_cast<int>(std::min<uint32_t>(size - offset, kFirmwareBlock)));
    }
    if (r == zu::kOk) r = FirmwareEnd(1);
    // Reached after a refused start, a failed block, a cancellation or a failed end alike. The
    // abort's result is dropped so that r still tells the caller what went wrong first.
    if (r != zu::kOk) FirmwareEnd(2);  // abort; its own result does not matter
    return r;
}

int VantoDevice::WritePortTrigger(uint16_t port_index, uint16_t scene_index) {
    // The leading 2 takes position 0, so the port fills payload[1] and [2] and the scene [3] and
    // [4]. The answer repeats them at those same positions, which lets the shape below take its
    // expected bytes from the payload.
    std::vector<uint8_t> payload{2};
    PutU16(payload, port_index);
    PutU16(payload, scene_index);
    // The answer: one byte, then the port and the scene it repeats.
    const AnswerShape shape{.length = DeviceFrame::kMinLength + 5,
                            .echoes = {{1, payload[1]}, {2, payload[2]}, {3, payload[3]}, {4, payload[4]}}};
    ByteBuffer answer(128);
    const int r = link_.Exchange({.command = kWritePortTrigger,
                            .payload = payload,
                            .answer = shape,
                            .proof = Proof::kRepeats,
                            .send_counts = false},
                           &answer);
    // This method calls the link directly and not through Ask, so it has to turn kNoLink into
    // kFirmwareNoLink itself.
    if (r != zu::kOk) return r == zu::kNoLink ? zu::kFirmwareNoLink : r;
    ByteBuffer frame(128);
    if (!ReadStrict(answer, &frame)) return zu::kFail;
    // The tests run left to right and consume as they go: command byte, then the one byte before
    // the port, and only then is the remainder measured against the 4 bytes read below.
    if (frame.ReadU8() != (kWritePortTrigger | DeviceFrame::kAnswerBit) || !frame.Skip(1) || frame.Unread() < 4)
        return zu::kFail;
    const uint16_t port = frame.ReadU16();
    const uint16_t scene = frame.ReadU16();
    return port == port_index && scene == scene_index ? zu::kOk : zu::kFail;
}

// Gives the firmware methods a common footing: *answer receives the bytes behind the command byte,
// and only after the frame was parsed and its command matched the request's.
int VantoDevice::Ask(const Request& request, ByteBuffer* answer) {
    try {
        ByteBuffer frame(128);
        const int r = link_.Exchange(request, &frame);
        if (r == zu::kNoLink) return zu::kFirmwareNoLink;
        if (r != zu::kOk) return r;
        ByteBuffer parsed(128);
        if (!ReadStrict(frame, &parsed) || parsed.ReadU8() != (request.command | DeviceFrame::kAnswerBit))
            return zu::kFail;
        // An answer that does not fit the caller's buffer fails the step, so the caller never
        // reads a partial one.
        if (answer != nullptr && !answer->Append(parsed.Data(), parsed.Unread())) return zu::kFirmware;
        return zu::kOk;
    } catch (const std::exception& e) {
        // The exception ends here as an ordinary failure, so UpdateFirmware leaves its loop the
        // usual way and still sends the abort.
        DmxLog(kLogError, "vanto-device", "%s", e.what());
        return zu::kFirmware;
    }
}
