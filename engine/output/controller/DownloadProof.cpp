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

int ReadBackSame(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                 const VantoProgress& progress, bool* other) {
    // Compared block by block as the blocks come, never held whole.
    uint32_t held = 0;
    uint32_t compared = 0;
    bool differs = false;
    const int r = device.UploadEach(
        kind,
        [&](uint32_t total) {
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
    if (r == zu::kCancelled) return r;
    if (r == zu::kOk && compared == size) return zu::kOk;
    if (!differs)
        DmxLog(kLogError, "VantoMng", "the file of kind 0x%02X (%u bytes) could not be read back (%u of %u): %d", kind,
               size, compared, held, r);
    return zu::kFail;
}

int ProvedDownload(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                   const VantoProgress& progress, bool* unproved) {
    if (unproved != nullptr) *unproved = false;
    for (int round = 1;; ++round) {
        const int r = device.Download(kind, data, size, Half(progress, 0));
        // The controller showed that it never took the start: it holds no transfer open and
        // nothing of this one; the download begins again.
        if (r == zu::kFail && device.StartNotTaken() && round < kDownloadRounds) {
            DmxLog(kLogError, "VantoMng", "the start of kind 0x%02X never reached the controller: downloading again",
                   kind);
            continue;
        }
        // An end that went out unconfirmed may have stored the file: reading it back tells.
        const bool read_back = r == zu::kOk || (r == zu::kFail && device.EndUnconfirmed());
        if (!read_back || TakesNoFile(device, kind)) return r;
        bool other = false;
        const int same = ReadBackSame(device, kind, data, data == nullptr ? 0 : size, Half(progress, 50), &other);
        // The controller gives back other bytes, so what it holds is known not to be this
        // file: an end that never reached it, or a block lost on its way whose place a copy of
        // an earlier acknowledgement took (an acknowledgement repeats nothing of its block).
        // The file goes out again whole, as a download of its own.
        if (same == zu::kFail && other && round < kDownloadRounds) {
            DmxLog(kLogError, "VantoMng", "the controller gave back other bytes of kind 0x%02X: downloading it again",
                   kind);
            continue;
        }
        if (same == zu::kFail && unproved != nullptr) *unproved = true;
        return same;
    }
}
