#include "output/controller/DownloadProof.h"

#include <algorithm>
#include <vector>

#include "DmxLog.h"
#include "ResultCodes.h"

namespace {

// A controller with device code 1 takes no scene-link table: the download sends nothing.
bool TakesNoFile(const VantoDevice& device, uint8_t kind) {
    return device.Pipe() != nullptr && device.Pipe()->address == 1 && kind == 0x90;
}

// The caller's progress seen through a half of its range.
VantoProgress Half(const VantoProgress& progress, int from) {
    if (!progress) return {};
    return [progress, from](int percent) { return progress(from + percent / 2); };
}

}  // namespace

bool ReadBackOnlyIfGiven(uint8_t kind) { return kind >= 0x90 && kind <= 0x93; }

int ReadBackSame(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                 const VantoProgress& progress, bool* other, bool* none) {
    // Compared block by block as the blocks come, never held whole.
    uint32_t held = 0;
    uint32_t compared = 0;
    bool told = false;
    bool differs = false;
    const int r = device.UploadEach(
        kind,
        [&](uint32_t total) {
            told = true;
            held = total;
            if (total == size) return true;
            DmxLog(kLogError, "VantoMng", "the controller's file of kind 0x%02X holds %u bytes, not the %u sent", kind,
                   total, size);
            return differs = true, false;
        },
        [&](const uint8_t* bytes, int length) {
            const auto n = static_cast<uint32_t>(length);
            const auto at = std::mismatch(bytes, bytes + n, data + compared);
            if (at.first != bytes + n) {
                DmxLog(kLogError, "VantoMng",
                       "the controller's file of kind 0x%02X differs from the %u bytes sent at byte %u", kind, size,
                       compared + static_cast<uint32_t>(at.first - bytes));
                return differs = true, false;
            }
            compared += n;
            return true;
        },
        progress);
    if (other != nullptr) *other = differs;
    // No header that fits (an error status, silence) or a total of 0: nothing of the kind
    // was given back.
    if (none != nullptr) *none = r == zu::kFail && (!told || held == 0);
    if (r == zu::kCancelled) return r;
    if (r == zu::kOk && compared == size) return zu::kOk;
    if (!differs)
        DmxLog(kLogError, "VantoMng", "the file of kind 0x%02X (%u bytes) could not be read back (%u of %u): %d", kind,
               size, compared, held, r);
    return zu::kFail;
}

int ProvedDownload(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                   const VantoProgress& progress, bool* unproved, bool* not_read_back) {
    if (unproved != nullptr) *unproved = false;
    if (not_read_back != nullptr) *not_read_back = false;
    // The caller hears the highest percentage so far: a download that goes out again does not
    // take its progress back.
    int highest = 0;
    const VantoProgress onward = progress ? VantoProgress([&](int percent) {
        highest = std::max(highest, percent);
        return progress(highest);
    })
                                          : VantoProgress{};
    int first_failure = zu::kOk;
    // A round that went out whole but was not proved by the read-back: a failure from then on
    // is told unproved (the controller may hold part of the file).
    bool read_back_failed = false;
    // A read-back gave back other bytes than sent.
    bool gave_other = false;
    const auto failure = [&](int r) {
        if (r == zu::kFail && read_back_failed && unproved != nullptr) *unproved = true;
        return r;
    };
    for (int round = 1;; ++round) {
        const bool last = round >= kDownloadRounds;
        // The controller still answers, but what it holds is not proved this file: a new
        // download, within kDownloadRounds, or the failure.
        const auto again = [&](int r, const char* why) {
            if (last) return false;
            if (first_failure == zu::kOk) first_failure = r;
            DmxLog(kLogError, "VantoMng", "kind 0x%02X (%u bytes): %s: downloading it again", kind, size, why);
            return true;
        };
        // A file the controller always gives back goes out first at its pace, its blocks
        // proved by the read-back alone; once that showed a fault, each block with its proof.
        // Once the controller gave back other bytes (a lost block whose place a copy of an
        // earlier acknowledgement took), each block goes out twice, each send proved: a copy
        // then stands in only where both sends of a block were lost.
        using BlockProof = VantoTransfer::BlockProof;
        const BlockProof blocks = round == 1 && !ReadBackOnlyIfGiven(kind) ? BlockProof::kReadBackLater
                                  : gave_other                            ? BlockProof::kEachTwice
                                                                          : BlockProof::kEach;
        VantoDevice::DownloadOutcome outcome;
        int r = device.Download(kind, data, size, Half(onward, 0), &outcome, blocks);
        // A link that fails a later round (closed, silent to its probe) leaves the first
        // round's answer as the result.
        if (r != zu::kOk && r != zu::kFail && r != zu::kCancelled && first_failure != zu::kOk)
            return failure(first_failure);
        if (r == zu::kFail && !outcome.end_unconfirmed) {
            // A start refused by the controller's own answer: going again changes nothing.
            if (outcome.start_refused) return r;
            // The controller showed that it never took the start, refused a block or the end,
            // or left a block unacknowledged after every send.
            if (again(r, outcome.start_not_taken ? "the start never reached the controller" : "not taken whole"))
                continue;
            return failure(r);
        }
        // An end that went out unconfirmed may have stored the file: reading it back tells.
        if (r != zu::kOk && r != zu::kFail) return r;
        if (TakesNoFile(device, kind)) return r;
        bool other = false;
        bool none = false;
        const int same = ReadBackSame(device, kind, data, data == nullptr ? 0 : size, Half(onward, 50), &other, &none);
        if (same == zu::kOk || same == zu::kCancelled) return same;
        read_back_failed = true;
        gave_other = gave_other || other;
        // A table the controller does not give back: the download stands on its
        // acknowledgements, and the caller hears that it was not read back.
        if (none && ReadBackOnlyIfGiven(kind)) {
            if (r == zu::kOk) {
                DmxLog(kLogInfo, "VantoMng", "the controller gives no file of kind 0x%02X back: it stands acknowledged",
                       kind);
                if (not_read_back != nullptr) *not_read_back = true;
                return zu::kOk;
            }
            if (again(same, "the end went unconfirmed and the table is not given back")) continue;
        } else if (again(same, other ? "the controller gave back other bytes" : "it could not be read back")) {
            // The controller gives back other bytes, so what it holds is known not to be this
            // file: an end that never reached it, or a block lost on its way whose place a copy
            // of an earlier acknowledgement took (an acknowledgement repeats nothing of its
            // block). Or it could not be read whole. The file goes out again whole: the
            // controller takes blocks only between a start and its end, and a start begins
            // the file anew.
            continue;
        }
        return failure(zu::kFail);
    }
}
