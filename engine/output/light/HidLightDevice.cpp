#include "output/light/HidLightDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/DeviceFrame.h"
#include "output/links/HidReports.h"

namespace {

constexpr int kSliceMs = 200;       // one read waits at most this long
constexpr int kFrameLimitMs = 1000; // ReadFrame and the drain stop after this
constexpr int kDrainReadBytes = 65;
constexpr int kAckPauseMs = 25;     // before the answer to an address or a block
constexpr int kShortLimitMs = 2000; // fixed-size answers

enum Command : uint8_t {
    kControl = 0x01,
    kControlWithAck = 0x02,
    kQuery = 0x03,
    kQueryTaskProgress = 0x05,
    kQueryOnlineDevice = 0x06,
    kAssignAddr = 0x07,
    kSendBlock = 0x08,
    kSetState = 0x09,
    kUpload = 0x0A,
    kDecode = 0x0B,
    kDeviceInfo = 0x0C,
    kKeyPress = 0x0D,
};

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int Send(HidLightDevice& d, uint8_t command, const std::vector<uint8_t>& payload) {
    return d.SendFrame(command, payload.data(), static_cast<int>(payload.size()));
}

// A strictly read answer that must carry command + 0x80 followed by the byte 1.
int CheckAck(const ByteBuffer& in, uint8_t command) {
    ByteBuffer answer(in.Unread() + 16);
    if (!ParseDeviceFrame(in.Data(), in.Unread(), &answer)) return zu::kFail;
    if (answer.ReadU8() != (command | DeviceFrame::kAnswerBit)) return zu::kFail;
    if (answer.Unread() < 1 || answer.ReadU8() != 1) return zu::kFail;
    return zu::kOk;
}

}  // namespace

bool HidLightDevice::Linked() const { return !ZuHidGetBackend().Enumerate(vendor_id, product_id).empty(); }

bool HidLightDevice::Open() {
    Close();
    handle_ = ZuHidGetBackend().Open(vendor_id, product_id);
    return handle_ != nullptr;
}

void HidLightDevice::Close() { handle_.reset(); }

int HidLightDevice::SendFrame(uint8_t command, const uint8_t* payload, int length) {
    if (!handle_) return zu::kNoLink;
    ByteBuffer frame = BuildDeviceFrame(kAddress, command, payload, length);
    if (log_frames != 0)
        DmxLog(kLogInfo, "--", "S :(%03d bytes) %s", frame.Length(), HexDump(frame.Bytes(), frame.Length()).c_str());
    return hid_reports::WriteFrame(*handle_, frame);
}

int HidLightDevice::ReadAnswer(int n, int limit_ms, ByteBuffer* into) {
    if (!handle_) return zu::kNoLink;
    if (into == nullptr) return zu::kWriteFailed;
    if (const int r = hid_reports::ReadBytes(*handle_, n, limit_ms, kSliceMs, into); r != zu::kOk) return r;
    return into->Unread() < n ? zu::kShortAnswer : zu::kOk;
}

int HidLightDevice::ReadFrame(ByteBuffer* into) {
    if (!handle_) return zu::kNoLink;
    if (into == nullptr) return zu::kWriteFailed;
    // The length counts the report-id byte, which a read does not return: a read that
    // nevertheless fills it ends the frame, otherwise reading goes on until silence.
    const int report_length = std::max(1, handle_->InputReportLength());
    std::vector<uint8_t> scratch(static_cast<size_t>(report_length));
    const auto start = Clock::now();
    while (MsSince(start) <= kFrameLimitMs) {
        const int got = handle_->ReadTimeout(scratch.data(), scratch.size(), kSliceMs);
        if (got < 0) return zu::kWriteFailed;
        if (got == 0) break;
        if (!into->Append(scratch.data(), std::min(got, report_length))) return zu::kWriteFailed;
        if (got >= report_length) break;
    }
    return zu::kOk;
}

int HidLightDevice::Flush() {
    if (!handle_) return zu::kNoLink;
    uint8_t scratch[kDrainReadBytes];
    const auto start = Clock::now();
    while (MsSince(start) <= kFrameLimitMs) {
        if (handle_->ReadTimeout(scratch, sizeof scratch, kSliceMs) <= 0) break;
    }
    return zu::kOk;
}

int HidLightDevice::Control(uint16_t start, const uint8_t* values, int count) {
    if (!handle_) return zu::kNoLink;
    count = values != nullptr ? std::clamp(count, 0, kMaxValues) : 0;
    std::vector<uint8_t> payload;
    PutU16(payload, start);
    payload.insert(payload.end(), values, values + count);
    return Send(*this, kControl, payload);
}

int HidLightDevice::ControlWithAck(uint16_t start, const uint8_t* values, int count, uint8_t* status) {
    if (!handle_) return zu::kNoLink;
    count = values != nullptr ? std::clamp(count, 0, kMaxValues) : 0;
    std::vector<uint8_t> payload;
    PutU16(payload, start);
    payload.insert(payload.end(), values, values + count);
    int r = Send(*this, kControlWithAck, payload);
    if (r != zu::kOk) return r;
    ByteBuffer in(1024);
    if ((r = ReadAnswer(9, kShortLimitMs, &in)) != zu::kOk) return r;
    uint16_t length = 0;
    if (!SeekAnswerPayload(in, &length)) return zu::kWriteFailed;
    in.Skip(2);
    const uint8_t got = in.ReadU8();
    if (status != nullptr) *status = got;
    return zu::kOk;
}

int HidLightDevice::Query(uint16_t start, int count, std::vector<uint8_t>* values) {
    if (!handle_) return zu::kNoLink;
    Flush();
    count = std::clamp(count, 0, kMaxValues);
    std::vector<uint8_t> payload;
    PutU16(payload, start);
    PutU16(payload, static_cast<uint16_t>(count));
    int r = Send(*this, kQuery, payload);
    if (r != zu::kOk) return r;
    ByteBuffer in(10240);
    if ((r = ReadFrame(&in)) != zu::kOk) return r;
    uint16_t length = 0;
    if (!SeekAnswerPayload(in, &length)) return zu::kWriteFailed;
    in.Skip(2);
    if (length < 8) return zu::kShortAnswer;
    if (values != nullptr) {
        values->assign(static_cast<size_t>(length - 8), 0);
        in.Read(values->data(), std::min<int>(length - 8, in.Unread()));
    }
    return zu::kOk;
}

int HidLightDevice::QueryTaskProgress(int* cur_task, int* percent, int* gear_num) {
    if (!handle_) return zu::kNoLink;
    int r = Send(*this, kQueryTaskProgress, {1});
    if (r != zu::kOk) return r;
    ByteBuffer in(1024);
    if ((r = ReadAnswer(9, kShortLimitMs, &in)) != zu::kOk) return r;
    uint16_t length = 0;
    if (!SeekAnswerPayload(in, &length)) return zu::kWriteFailed;
    const int task = in.ReadU8();
    const int pct = in.ReadU8();
    const int gears = in.ReadU8();
    if (cur_task != nullptr) *cur_task = task;
    if (percent != nullptr) *percent = pct;
    if (gear_num != nullptr) *gear_num = gears;
    return zu::kOk;
}

int HidLightDevice::QueryOnlineDevice(std::vector<int>* uuids, std::vector<int>* addresses) {
    if (!handle_) return zu::kNoLink;
    Flush();
    int r = Send(*this, kQueryOnlineDevice, {});
    if (r != zu::kOk) return r;
    ByteBuffer in(10240);
    if ((r = ReadFrame(&in)) != zu::kOk) return r;
    uint16_t length = 0;
    if (!SeekAnswerPayload(in, &length)) return zu::kWriteFailed;
    std::vector<int> found_uuids;
    std::vector<int> found_addresses;
    for (int i = 0; i < (length - DeviceFrame::kMinLength) / 6; ++i) {
        found_uuids.push_back(static_cast<int32_t>(in.ReadU32()));
        found_addresses.push_back(static_cast<int16_t>(in.ReadU16()));
    }
    if (uuids != nullptr) *uuids = std::move(found_uuids);
    if (addresses != nullptr) *addresses = std::move(found_addresses);
    return zu::kOk;
}

int HidLightDevice::AssignAddr(uint32_t uuid, uint16_t address) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> payload;
    PutU32(payload, uuid);
    PutU16(payload, address);
    int r = Send(*this, kAssignAddr, payload);
    if (r != zu::kOk) return r;
    Pause(kAckPauseMs);
    ByteBuffer in(1024);
    if ((r = ReadFrame(&in)) != zu::kOk) return r;
    return CheckAck(in, kAssignAddr);
}

int HidLightDevice::SendBlock(uint32_t offset, const uint8_t* data, int length) {
    if (!handle_) return zu::kNoLink;
    std::vector<uint8_t> payload;
    PutU32(payload, offset);
    if (data != nullptr && length > 0) payload.insert(payload.end(), data, data + length);
    int r = Send(*this, kSendBlock, payload);
    if (r != zu::kOk) return r;
    Pause(kAckPauseMs);
    ByteBuffer in(1024);
    if ((r = ReadFrame(&in)) != zu::kOk) return r;
    return CheckAck(in, kSendBlock);
}

int HidLightDevice::SetState(uint32_t uuid, uint8_t state, uint8_t* status) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> payload;
    PutU32(payload, uuid);
    payload.push_back(state);
    int r = Send(*this, kSetState, payload);
    if (r != zu::kOk) return r;
    ByteBuffer in(1024);
    if ((r = ReadAnswer(7, kShortLimitMs, &in)) != zu::kOk) return r;
    uint16_t length = 0;
    if (!SeekAnswerPayload(in, &length)) return zu::kWriteFailed;
    const uint8_t got = in.ReadU8();
    if (status != nullptr) *status = got;
    return zu::kOk;
}

int HidLightDevice::Download(const uint8_t* data, uint32_t size, const Progress& progress) {
    if (!handle_) return zu::kNoLink;
    if (data == nullptr) size = 0;
    Flush();
    const uint64_t blocks = (static_cast<uint64_t>(size) + kBlockBytes - 1) / kBlockBytes;
    uint8_t block[kBlockBytes];
    for (uint64_t i = 0; i < blocks; ++i) {
        if (progress && progress(static_cast<int>(i * 100 / blocks))) return zu::kCancelled;
        const uint64_t offset = i * kBlockBytes;
        const int length = static_cast<int>(std::min<uint64_t>(size - offset, kBlockBytes));
        std::copy_n(data + offset, length, block);
        // The device takes the transfer as complete once block 0 comes whole: until
        // then its first six bytes stay zero.
        if (i == 0) std::fill_n(block, std::min(length, 6), uint8_t{0});
        const int r = SendBlock(static_cast<uint32_t>(offset), block, length);
        if (r != zu::kOk) return r;
    }
    return SendBlock(0, data, static_cast<int>(std::min<uint32_t>(size, kBlockBytes)));
}

int HidLightDevice::Upload(std::vector<uint8_t>* data, const Progress& progress) {
    if (!handle_) return zu::kNoLink;
    ByteBuffer collected(65535);
    Flush();

    // The first 16 bytes hold the image header, whose bytes 12 to 15 give the total.
    std::vector<uint8_t> header;
    PutU32(header, 0);
    header.push_back(16);
    Send(*this, kUpload, header);
    ByteBuffer in(1024);
    int r = ReadFrame(&in);
    if (r != zu::kOk) return r;
    ByteBuffer answer(in.Unread() + 16);
    if (!ParseDeviceFrame(in.Data(), in.Unread(), &answer)) return zu::kFail;
    if (answer.ReadU8() != (kUpload | DeviceFrame::kAnswerBit)) return zu::kFail;
    if (!answer.Skip(4 + 1 + 12) || answer.Unread() < 4) return zu::kFail;
    const uint32_t total = answer.ReadU32();
    if (total > kMaxTransferBytes) return zu::kFail;

    const uint64_t blocks = (static_cast<uint64_t>(total) + kBlockBytes - 1) / kBlockBytes;
    for (uint64_t i = 0; i < blocks; ++i) {
        if (progress && progress(static_cast<int>(i * 100 / blocks))) return zu::kCancelled;
        const uint32_t offset = static_cast<uint32_t>(i * kBlockBytes);
        const int chunk = static_cast<int>(std::min<uint32_t>(total - offset, kBlockBytes));
        std::vector<uint8_t> request;
        PutU32(request, offset);
        request.push_back(static_cast<uint8_t>(chunk));
        if ((r = Send(*this, kUpload, request)) != zu::kOk) return r;
        ByteBuffer part(200);
        if ((r = ReadAnswer(chunk + 11, kFrameLimitMs, &part)) != zu::kOk) return r;
        ByteBuffer block(part.Unread() + 16);
        if (!ParseDeviceFrame(part.Data(), part.Unread(), &block)) return zu::kFail;
        if (block.ReadU8() != (kUpload | DeviceFrame::kAnswerBit)) return zu::kFail;
        block.Skip(4);  // the offset is not compared
        const int length = block.ReadU8();
        if (length == 0 || length != chunk || block.Unread() < chunk) return zu::kFail;
        if (!collected.Append(block.Data(), chunk)) return zu::kFail;
    }
    if (collected.Unread() == 0) return zu::kFail;
    if (data != nullptr) data->assign(collected.Data(), collected.Data() + collected.Unread());
    return zu::kOk;
}

int HidLightDevice::EnableDecode(int scene_index) {
    if (!handle_) return zu::kNoLink;
    Flush();
    std::vector<uint8_t> payload;
    if (scene_index == -1) {
        payload.push_back(2);
        PutU16(payload, 0xFFFF);
    } else {
        payload.push_back(3);
        PutU16(payload, static_cast<uint16_t>(scene_index));
    }
    int r = Send(*this, kDecode, payload);
    if (r != zu::kOk) return r;
    ByteBuffer in(1024);
    if ((r = ReadFrame(&in)) != zu::kOk) return r;
    return CheckAck(in, kDecode);
}

int HidLightDevice::QueryDeviceInfo(int* device_code, int* software_version) {
    if (!handle_) return zu::kNoLink;
    Flush();
    int r = Send(*this, kDeviceInfo, {1, 0, 0});
    if (r != zu::kOk) return r;
    ByteBuffer in(1024);
    if ((r = ReadFrame(&in)) != zu::kOk) return r;
    ByteBuffer answer(in.Unread() + 16);
    if (!ParseDeviceFrame(in.Data(), in.Unread(), &answer)) return zu::kFail;
    if (answer.ReadU8() != (kDeviceInfo | DeviceFrame::kAnswerBit)) return zu::kFail;
    const int code = answer.ReadU8();
    const int version = answer.ReadU8();
    if (device_code != nullptr) *device_code = code;
    if (software_version != nullptr) *software_version = version;
    return zu::kOk;
}

int HidLightDevice::KeyPress(uint8_t key) {
    if (!handle_) return zu::kNoLink;
    Flush();
    int r = Send(*this, kKeyPress, {key});
    if (r != zu::kOk) return r;
    ByteBuffer in(1024);
    if ((r = ReadFrame(&in)) != zu::kOk) return r;
    return CheckAck(in, kKeyPress);
}
