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
                 const VantoProgress& progress) {
    std::vector<uint8_t> held;
    const int r = device.Upload(kind, &held, progress);
    if (r == zu::kCancelled) return r;
    if (r != zu::kOk) {
        DmxLog(kLogError, "VantoMng", "the file of kind 0x%02X (%u bytes) could not be read back: %d", kind, size, r);
        return zu::kFail;
    }
    const size_t common = std::min<size_t>(held.size(), size);
    const auto differ = std::mismatch(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(common), data);
    const size_t at = static_cast<size_t>(differ.first - held.begin());
    if (at == common && held.size() == size) return zu::kOk;
    DmxLog(kLogError, "VantoMng",
           "the controller's file of kind 0x%02X differs from the %u bytes sent: it holds %zu bytes, the first "
           "difference at byte %zu",
           kind, size, held.size(), at);
    return zu::kFail;
}

int ProvedDownload(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                   const VantoProgress& progress, bool* unproved) {
    if (unproved != nullptr) *unproved = false;
    const int r = device.Download(kind, data, size, Half(progress, 0));
    if (r != zu::kOk || TakesNoFile(device, kind)) return r;
    const int same = ReadBackSame(device, kind, data, data == nullptr ? 0 : size, Half(progress, 50));
    if (same == zu::kFail && unproved != nullptr) *unproved = true;
    return same;
}
