/*
 * Turns operations on the USB light device into request frames and reads the answers back out of
 * the HID byte stream. An operation builds a little-endian payload and hands it to Exchange, which
 * sends it, feeds the incoming bytes to the shared frame reader and returns the first whole frame
 * of the matching command; Control writes without waiting. The operation then checks the payload's
 * size before it reads fields from it. Open must succeed first, and many operations call Flush
 * before their exchange so that older input is gone. Download and Upload repeat such exchanges
 * block by block and stop at the first failure.
 */
#include "output/light/HidLightDevice.h"

#include <algorithm>
#include <chrono>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/DeviceFrame.h"
#include "output/links/HidReports.h"
#include "output/links/VantoLimits.h"

using namespace light_limits;

namespace {

using enum device_command::Command;

// The codes of an answer that does not come whole, by how the answer is read:
// one of a known size (a partial one falls short: 12), one of any size, one that must
// be a positive acknowledgement (anything else is a refusal: 1), and an upload block.
// The upload header and the switch-off of playback do not look at their write.
constexpr HidLightDevice::Misses kCounted{zu::kShortAnswer, zu::kShortAnswer, zu::kWriteFailed, zu::kWriteFailed};
// Silence gives 7 here, as do bytes without a frame; 12 is left for a frame that began and broke
// off.
constexpr HidLightDevice::Misses kBurst{zu::kWriteFailed, zu::kShortAnswer, zu::kWriteFailed, zu::kWriteFailed};
// Whatever goes wrong with the answer is 1; a request that could not be written is still told
// apart as 7.
constexpr HidLightDevice::Misses kStrict{zu::kFail, zu::kFail, zu::kFail, zu::kWriteFailed};
constexpr HidLightDevice::Misses kStrictUnchecked{zu::kFail, zu::kFail, zu::kFail, zu::kFail};
// Bytes that never form a frame end the upload with 1, while silence or a broken frame gives 12.
constexpr HidLightDevice::Misses kUploadBlock{zu::kShortAnswer, zu::kShortAnswer, zu::kFail, zu::kWriteFailed};

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot stretch or cut a limit.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Low byte first: 0x0102 is appended as 02 01.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The payload of a whole frame: the bytes between its command byte and its checksum.
const uint8_t* Payload(const std::vector<uint8_t>& frame) { return frame.data() + DeviceFrame::kHeaderBytes; }
// The frame must be whole. One of exactly kMinLength bytes has an empty payload and gives 0.
int PayloadSize(const std::vector<uint8_t>& frame) {
    return static_cast<int>(frame.size()) - DeviceFrame::kMinLength;
}

// The caller makes sure that four bytes are there. Each byte is widened before its shift, so a top
// byte of 0x80 or more does not run into a sign bit: 2C 01 00 00 reads as 300.
uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// An acknowledgement: its first payload byte is 1.
int CheckAck(const std::vector<uint8_t>& answer) {
    // The size is tested first, so an empty payload counts as a refusal and its first byte is
    // never read.
    return PayloadSize(answer) >= 1 && Payload(answer)[0] == 1 ? zu::kOk : zu::kFail;
}

}  // namespace

// Asks the HID backend with the current vendor_id and product_id and leaves the handle alone.
bool HidLightDevice::Linked() const { return !ZuHidGetBackend().Enumerate(vendor_id, product_id).empty(); }

bool HidLightDevice::Open() {
    // Closing first also empties the frame reader, so a failed Open leaves the object plainly
    // closed.
    Close();
    handle_ = ZuHidGetBackend().Open(vendor_id, product_id);
    return handle_ != nullptr;
}

void HidLightDevice::Close() {
    handle_.reset();
    // Half a frame left from this connection would otherwise be joined to the first bytes of the
    // next one.
    reader_.Clear();
}

int HidLightDevice::SendFrame(uint8_t command, const uint8_t* payload, int length) {
    if (!handle_) return zu::kNoLink;
    ByteBuffer frame = BuildDeviceFrame(kAddress, command, payload, length);
    // Logged before the write, so a frame whose write fails appears in the log as well.
    if (log_frames != 0)
        DmxLog(kLogInfo, "--", "S :(%03d bytes) %s", frame.Length(), HexDump(frame.Bytes(), frame.Length()).c_str());
    return hid_reports::WriteFrame(*handle_, frame);
}

// The four codes in misses let one loop serve answers that callers judge differently. *answer is
// set only when 0 is returned, and it then holds the entire frame, which Payload and PayloadSize
// take apart.
int HidLightDevice::Exchange(uint8_t command, const std::vector<uint8_t>& payload, int limit_ms,
                             const Misses& misses, std::vector<uint8_t>* answer) {
    if (!handle_) return zu::kNoLink;
    // What the reader holds came before this request: none of it answers it.
    reader_.Clear();
    // The write's own code is replaced by the caller's, so the same failed write is 7 under
    // kStrict and 1 under kStrictUnchecked.
    if (SendFrame(command, payload.data(), static_cast<int>(payload.size())) != zu::kOk) return misses.unwritten;
    const uint8_t wanted = static_cast<uint8_t>(command | DeviceFrame::kAnswerBit);
    // Large enough for one whole input report of this device, even when that is longer than
    // kDrainReadBytes.
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(kDrainReadBytes, handle_->InputReportLength())));
    std::vector<uint8_t> frame;
    bool bytes_came = false;
    bool frame_came = false;
    bool cut_short = false;
    const auto start = Clock::now();
    for (;;) {
        // Frames already read are examined before the time is checked, so an answer completed by
        // the last read still counts. One read may also bring several frames.
        while (reader_.Next(&frame)) {
            frame_came = true;
            if (frame[4] != wanted) continue;  // a late answer to an earlier request
            if (answer != nullptr) *answer = std::move(frame);
            return zu::kOk;
        }
        // The limit covers the entire exchange and does not restart when bytes or frames of other
        // commands arrive.
        const long long left = limit_ms - MsSince(start);
        if (left <= 0) break;
        // Waits for a slice or the time left, whichever is shorter. The short slices let the loop
        // notice a pause in the middle of a frame well before the limit.
        const int got = handle_->ReadTimeout(scratch.data(), scratch.size(),
                                             static_cast<int>(std::min<long long>(kSliceMs, left)));
        // A read error is 7 for every caller, whatever misses holds.
        if (got < 0) return zu::kWriteFailed;
        if (got > 0) {
            bytes_came = true;
            reader_.Feed(scratch.data(), std::min(static_cast<size_t>(got), scratch.size()));
            continue;
        }
        // The device fell silent with a frame started: that start was no frame's, and
        // the bytes it claimed are searched again.
        while (reader_.Pending()) {
            cut_short = true;
            reader_.GiveUpPending();
        }
    }
    // The order decides the code. A frame cut short at any point outranks the other cases; then
    // come bytes without a single frame. Whole frames of other commands alone count as silence, so
    // under kBurst noise gives 7 and half a frame 12.
    if (cut_short || reader_.Pending()) return misses.incomplete;
    if (bytes_came && !frame_came) return misses.no_frame;
    return misses.silent;
}

// Exchange clears only the frame reader; this also takes away what the device has already sent,
// such as a late answer with the same command byte, which Exchange could not tell from the new
// one.
int HidLightDevice::Flush() {
    if (!handle_) return zu::kNoLink;
    uint8_t scratch[kDrainReadBytes];
    const auto start = Clock::now();
    while (MsSince(start) <= kFrameLimitMs) {
        const int got = handle_->ReadTimeout(scratch, sizeof scratch, kSliceMs);
        // A read error ends the loop just as silence does, and the result is still 0. Only a
        // closed device makes Flush fail.
        if (got <= 0) break;
        reader_.Feed(scratch, std::min(static_cast<size_t>(got), sizeof scratch));
    }
    reader_.Clear();
    return zu::kOk;
}

int HidLightDevice::Control(uint16_t start, const uint8_t* values, int count) {
    if (!handle_) return zu::kNoLink;
    // A null pointer or a negative count sends the start address alone, and 600 values are cut to
    // 512. The clamp also keeps the pointer arithmetic below within the caller's data.
    count = values != nullptr ? std::clamp(count, 0, kMaxValues) : 0;
    std::vector<uint8_t> payload;
    PutU16(payload, start);
    payload.insert(payload.end(), values, values + count);
    return SendFrame(kControl, payload.data(), static_cast<int>(payload.size()));
}

int HidLightDevice::ControlWithAck(uint16_t start, const uint8_t* values, int count, uint8_t* status) {
    if (!handle_) return zu::kNoLink;
    count = values != nullptr ? std::clamp(count, 0, kMaxValues) : 0;
    std::vector<uint8_t> payload;
    PutU16(payload, start);
    payload.insert(payload.end(), values, values + count);
    std::vector<uint8_t> answer;
    // Unlike Query, this does not flush first, so no time is spent draining before a control
    // frame.
    const int r = Exchange(kControlWithAck, payload, kCountedLimitMs, kCounted, &answer);
    if (r != zu::kOk) return r;
    if (PayloadSize(answer) < 3) return zu::kShortAnswer;  // two bytes skipped, then the status
    if (status != nullptr) *status = Payload(answer)[2];
    return zu::kOk;
}

int HidLightDevice::Query(uint16_t start, int count, std::vector<uint8_t>* values) {
    if (!handle_) return zu::kNoLink;
    Flush();
    count = std::clamp(count, 0, kMaxValues);
    std::vector<uint8_t> payload;
    PutU16(payload, start);
    PutU16(payload, static_cast<uint16_t>(count));
    std::vector<uint8_t> answer;
    const int r = Exchange(kQuery, payload, kFrameLimitMs, kBurst, &answer);
    if (r != zu::kOk) return r;
    if (PayloadSize(answer) < 2) return zu::kShortAnswer;  // two bytes skipped, then the values
    // The list is as long as the answer makes it and is not compared with count. A payload of
    // exactly two bytes gives an empty list and success.
    if (values != nullptr) values->assign(Payload(answer) + 2, Payload(answer) + PayloadSize(answer));
    return zu::kOk;
}

int HidLightDevice::ScanOnlineDevice() {
    if (!handle_) return zu::kNoLink;
    // No answer buffer is passed: the arrival of the matching frame is enough, and its payload is
    // not looked at. The devices themselves are read with QueryOnlineDevice.
    return Exchange(kScanOnlineDevice, {}, kCountedLimitMs, kCounted, nullptr);
}

int HidLightDevice::QueryTaskProgress(int* cur_task, int* percent, int* gear_num) {
    if (!handle_) return zu::kNoLink;
    std::vector<uint8_t> answer;
    const int r = Exchange(kQueryTaskProgress, {1}, kCountedLimitMs, kCounted, &answer);
    if (r != zu::kOk) return r;
    // Checked before any output is written, so a short answer changes none of the three values.
    if (PayloadSize(answer) < 3) return zu::kShortAnswer;
    const uint8_t* p = Payload(answer);
    if (cur_task != nullptr) *cur_task = p[0];
    if (percent != nullptr) *percent = p[1];
    if (gear_num != nullptr) *gear_num = p[2];
    return zu::kOk;
}

int HidLightDevice::QueryOnlineDevice(std::vector<int>* uuids, std::vector<int>* addresses) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> answer;
    const int r = Exchange(kQueryOnlineDevice, {}, kFrameLimitMs, kBurst, &answer);
    if (r != zu::kOk) return r;
    std::vector<int> found_uuids;
    std::vector<int> found_addresses;
    // Each record is six bytes, a u32 uuid and then a u16 address. The division drops an
    // incomplete tail: 14 payload bytes give two records and two bytes are ignored.
    for (int i = 0; i < PayloadSize(answer) / 6; ++i) {
        const uint8_t* p = Payload(answer) + 6 * i;
        // Both fields are stored as signed numbers, so a uuid of 0xFFFFFFFE becomes -2 and an
        // address of 0xFFFF becomes -1.
        found_uuids.push_back(static_cast<int32_t>(U32At(p)));
        found_addresses.push_back(static_cast<int16_t>(p[4] | (p[5] << 8)));
    }
    if (uuids != nullptr) *uuids = std::move(found_uuids);
    if (addresses != nullptr) *addresses = std::move(found_addresses);
    return zu::kOk;
}

int HidLightDevice::AssignAddr(uint32_t uuid, uint16_t address) {
    if (!handle_) return zu::kNoLink;
    Flush();
    // The same six-byte layout as a record of QueryOnlineDevice: uuid, then address.
    std::vector<uint8_t> payload;
    PutU32(payload, uuid);
    PutU16(payload, address);
    std::vector<uint8_t> answer;
    const int r = Exchange(kAssignAddr, payload, kFrameLimitMs, kStrict, &answer);
    return r != zu::kOk ? r : CheckAck(answer);
}

// Sends one piece at its byte offset and succeeds only if the device acknowledges it with a 1.
// With no data the payload is the offset alone. It does not flush; Download does that once before
// its first block.
int HidLightDevice::SendBlock(uint32_t offset, const uint8_t* data, int length) {
    if (!handle_) return zu::kNoLink;
    std::vector<uint8_t> payload;
    PutU32(payload, offset);
    if (data != nullptr && length > 0) payload.insert(payload.end(), data, data + length);
    std::vector<uint8_t> answer;
    const int r = Exchange(kSendBlock, payload, kFrameLimitMs, kStrict, &answer);
    return r != zu::kOk ? r : CheckAck(answer);
}

int HidLightDevice::SetState(uint32_t uuid, uint8_t state, uint8_t* status) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> payload;
    PutU32(payload, uuid);
    payload.push_back(state);
    std::vector<uint8_t> answer;
    const int r = Exchange(kSetState, payload, kCountedLimitMs, kCounted, &answer);
    if (r != zu::kOk) return r;
    // The status byte is handed on as it is; a value other than 1 is not treated as a refusal
    // here, unlike in the operations that use CheckAck.
    if (PayloadSize(answer) < 1) return zu::kShortAnswer;
    if (status != nullptr) *status = Payload(answer)[0];
    return zu::kOk;
}

int HidLightDevice::Download(const uint8_t* data, uint32_t size, const Progress& progress) {
    if (!handle_) return zu::kNoLink;
    if (data == nullptr) size = 0;
    Flush();
    // Rounds up to whole blocks: 300 bytes give (300 + 127) / 128 = 3. The sum is done in 64 bits
    // because a size near the 32-bit limit would wrap.
    const uint64_t blocks = (static_cast<uint64_t>(size) + kBlockBytes - 1) / kBlockBytes;
    uint8_t block[kBlockBytes];
    for (uint64_t i = 0; i < blocks; ++i) {
        // Asked before each block, so three blocks report 0, 33 and 66, never 100; success shows
        // only in the result code. A cancel here comes before the closing block 0, so the transfer
        // stays incomplete for the device.
        if (progress && progress(static_cast<int>(i * 100 / blocks))) return zu::kCancelled;
        const uint64_t offset = i * kBlockBytes;
        // Only the last block can be shorter: with 300 bytes the third starts at 256 and carries
        // 44.
        const int length = static_cast<int>(std::min<uint64_t>(size - offset, kBlockBytes));
        std::copy_n(data + offset, length, block);
        // The device takes the transfer as complete once block 0 comes whole: until
        // then its first six bytes stay zero.
        if (i == 0) std::fill_n(block, std::min(length, 6), uint8_t{0});
        const int r = SendBlock(static_cast<uint32_t>(offset), block, length);
        if (r != zu::kOk) return r;
    }
    // Block 0 goes out a second time, now with its real first bytes, and this must stay the last
    // step. When size is 0 the loop sends nothing and this is the only block, an empty one.
    return SendBlock(0, data, static_cast<int>(std::min<uint32_t>(size, kBlockBytes)));
}

int HidLightDevice::Upload(std::vector<uint8_t>* data, const Progress& progress) {
    if (!handle_) return zu::kNoLink;
    ByteBuffer collected(65535);
    Flush();

    // The first 16 bytes hold the image header, whose bytes 12 to 15 give the total.
    std::vector<uint8_t> header;
    PutU32(header, 0);
    // The request is a u32 offset and a one-byte length, the same form the block loop uses.
    header.push_back(16);
    std::vector<uint8_t> answer;
    int r = Exchange(kUpload, header, kFrameLimitMs, kStrictUnchecked, &answer);
    if (r != zu::kOk) return r;
    // Offset (4), length (1), twelve header bytes and the four-byte total make 21 bytes, the least
    // that lets the total at payload byte 17 be read.
    if (PayloadSize(answer) < 4 + 1 + 12 + 4) return zu::kFail;
    const uint32_t total = U32At(Payload(answer) + 4 + 1 + 12);
    // The announced total comes from the device, so it is bounded before it sets the number of
    // blocks.
    if (total > kMaxTransferBytes) return zu::kFail;

    const uint64_t blocks = (static_cast<uint64_t>(total) + kBlockBytes - 1) / kBlockBytes;
    for (uint64_t i = 0; i < blocks; ++i) {
        if (progress && progress(static_cast<int>(i * 100 / blocks))) return zu::kCancelled;
        const uint32_t offset = static_cast<uint32_t>(i * kBlockBytes);
        // At most 128, so it always fits the one-byte length field. For a total of 300 the pieces
        // are 128, 128 and 44. The first piece starts at 0 again, so the header becomes part of
        // the result.
        const int chunk = static_cast<int>(std::min<uint32_t>(total - offset, kBlockBytes));
        std::vector<uint8_t> request;
        PutU32(request, offset);
        request.push_back(static_cast<uint8_t>(chunk));
        if ((r = Exchange(kUpload, request, kFrameLimitMs, kUploadBlock, &answer)) != zu::kOk) return r;
        // u32 offset (not compared), u8 length, then the data.
        if (PayloadSize(answer) < 4 + 1 + chunk) return zu::kShortAnswer;
        const int length = Payload(answer)[4];
        // The block must carry exactly what was asked for; a shorter piece would shift everything
        // collected after it.
        if (length == 0 || length != chunk) return zu::kFail;
        if (!collected.Append(Payload(answer) + 5, chunk)) return zu::kFail;
    }
    // A total of 0 skips the loop and ends here, so an empty image counts as a failure. The
    // caller's vector is filled only past this point, and a cancelled or failed upload leaves it
    // unchanged.
    if (collected.Unread() == 0) return zu::kFail;
    if (data != nullptr) data->assign(collected.Data(), collected.Data() + collected.Unread());
    return zu::kOk;
}

int HidLightDevice::EnableDecode(int scene_index) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> payload;
    // The first byte selects the mode and a u16 follows: -1 sends 02 FF FF and scene 5 sends 03 05
    // 00.
    if (scene_index == -1) {
        payload.push_back(2);
        PutU16(payload, 0xFFFF);
    } else {
        payload.push_back(3);
        PutU16(payload, static_cast<uint16_t>(scene_index));
    }
    std::vector<uint8_t> answer;
    const int r = Exchange(kDecode, payload, kFrameLimitMs, kStrict, &answer);
    return r != zu::kOk ? r : CheckAck(answer);
}

int HidLightDevice::DisableDecode() {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> answer;
    // The same command as EnableDecode with mode byte 1. A failed write gives 1 here rather than
    // 7.
    const int r = Exchange(kDecode, {1, 0, 0}, kFrameLimitMs, kStrictUnchecked, &answer);
    return r != zu::kOk ? r : CheckAck(answer);
}

int HidLightDevice::QueryDeviceInfo(int* device_code, int* software_version) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> answer;
    const int r = Exchange(kQueryDeviceInfo, {1, 0, 0}, kFrameLimitMs, kStrict, &answer);
    if (r != zu::kOk) return r;
    // Too short an answer is 1 here, not the 12 that the counted queries give.
    if (PayloadSize(answer) < 2) return zu::kFail;
    if (device_code != nullptr) *device_code = Payload(answer)[0];
    if (software_version != nullptr) *software_version = Payload(answer)[1];
    return zu::kOk;
}

int HidLightDevice::KeyPress(uint8_t key) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> answer;
    // The key byte is the entire payload, and the device must acknowledge it with a 1.
    const int r = Exchange(kKeyPress, {key}, kFrameLimitMs, kStrict, &answer);
    return r != zu::kOk ? r : CheckAck(answer);
}
