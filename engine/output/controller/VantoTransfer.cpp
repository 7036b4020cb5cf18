#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <vector>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/controller/VantoDevice.h"
#include "output/controller/VantoWire.h"
#include "output/links/DeviceFrame.h"

// Transfers: a file sent to the controller in blocks, or fetched from it.

using namespace vanto_wire;

namespace {

constexpr uint8_t kStartEdge = 1;
constexpr uint8_t kEndEdge = 2;

}  // namespace

int VantoDevice::TransferEdge(uint8_t edge, uint8_t kind, uint32_t size, const std::function<bool()>& stop) {
    std::vector<uint8_t> payload{edge, kind, 0};
    PutU32(payload, size);
    ByteBuffer answer(128);
    // The acknowledgement repeats nothing: it is taken in order, and the transfer proves
    // its bytes otherwise.
    Request request{.command = kAssignAddr,
                    .payload = payload,
                    .answer = AckShape(kAssignAddr),
                    .proof = Proof::kInOrder,
                    .before = Before::kNothing};
    int r = zu::kOk;
    if (edge == kStartEdge) {
        request.pause_ms = 25;
        r = Exchange(request, &answer, stop);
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
        request.limit_ms = static_cast<int>(std::min<int64_t>(limit, INT_MAX));
        r = Exchange(request, &answer);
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
    ByteBuffer answer(128);
    // A block's acknowledgement repeats nothing: it is taken in order, and the transfer
    // proves its bytes otherwise.
    const int r = Exchange({.command = kSendBlock,
                            .payload = std::vector<uint8_t>(payload, payload + std::max(length, 0)),
                            .answer = AckShape(kSendBlock),
                            .proof = Proof::kInOrder,
                            .before = Before::kNothing},
                           &answer, stop);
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
    ByteBuffer answer(128);
    // The header repeats the kind asked for; its u16 and u32 are skipped (a controller may
    // put values there). A question: asked again when its answer does not come.
    int r = Exchange({.command = kUpload,
                      .payload = request,
                      .answer = {.min_length = DeviceFrame::kMinLength + 11, .echoes = {{0, kind}}},
                      .proof = Proof::kEchoBehind,
                      .changes = false,
                      .before = Before::kNothing,
                      .send_counts = false},
                     &answer, stop);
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
        // The answer frame is the chunk plus 17 bytes.
        ByteBuffer block(200);
        const auto offset_echo = Echoed(3, offset);
        AnswerShape shape{.length = DeviceFrame::kMinLength + 11 + chunk,
                          .echoes = {{0, kind}, {1, static_cast<uint8_t>(chunk)}, {2, static_cast<uint8_t>(chunk >> 8)}}};
        // The block's offset too: a block of another offset is never written here. What it
        // repeats tells it from every other block's answer.
        shape.echoes.insert(shape.echoes.end(), offset_echo.begin(), offset_echo.end());
        r = Exchange({.command = kUpload,
                      .payload = request,
                      .answer = shape,
                      .proof = Proof::kRepeats,
                      .changes = false,
                      .before = Before::kNothing},
                     &block, stop);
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
