/*
 * Carries framed commands to a HID device and collects its answers, cutting both into pieces no
 * longer than the device's report lengths. Opening comes first: without a device, sending and
 * receiving report a missing link, while flushing has nothing to do and succeeds.
 */
#include "HIDPipe.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "ResultCodes.h"

namespace {
constexpr int kSliceMs = 200;
constexpr int kMaxFlushReads = 64;
}  // namespace

bool HIDPipe::Open(uint16_t vid, uint16_t pid) {
    // The ids are kept even when opening fails.
    vendor_id = vid;
    product_id = pid;
    device_ = ZuHidGetBackend().Open(vid, pid);
    return device_ != nullptr;
}

int HIDPipe::Send(uint8_t command, const uint8_t* payload, int length) {
    if (!device_) return zu::kNoLink;
    ByteBuffer frame = Frame(command, payload, length);
    const int report_length = device_->OutputReportLength();
    // A report needs room for its id and at least one frame byte, or the loop below could not
    // advance.
    if (frame.Length() == 0 || report_length < 2) return zu::kWriteFailed;
    std::vector<uint8_t> report(static_cast<size_t>(report_length));
    int sent = 0;
    while (sent < frame.Length()) {
        // One byte of each report goes to the id: with 65-byte reports a 100-byte frame leaves as
        // 64 and then 36 bytes.
        const int chunk = std::min(frame.Length() - sent + 1, report_length);
        report[0] = 0;  // report id
        std::copy_n(frame.Bytes() + sent, chunk - 1, report.begin() + 1);
        const int written = device_->Write(report.data(), static_cast<size_t>(chunk));
        // The count includes the report id; a write that moves no frame byte failed.
        if (written <= 1) return zu::kWriteFailed;
        // A short write advances only by what was taken, so the next report resumes at the first
        // unsent byte.
        sent += std::min(written - 1, chunk - 1);
    }
    return zu::kOk;
}

int HIDPipe::Recv(int max_length, int timeout_ms, ByteBuffer* into) {
    if (!device_) return zu::kNoLink;
    if (into == nullptr) return zu::kWriteFailed;
    const int report_length = std::max(1, device_->InputReportLength());
    int wanted = std::max(0, max_length);
    std::vector<uint8_t> scratch(static_cast<size_t>(wanted) + 10);
    const auto start = std::chrono::steady_clock::now();
    while (wanted > 0) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Time is checked only between reads, so a receive can outlast timeout_ms by about one
        // slice. Running out of time is no error: the caller sees from the buffer how much
        // arrived.
        if (elapsed.count() > timeout_ms) break;
        const int ask = std::min(wanted, report_length);
        const int got = device_->ReadTimeout(scratch.data(), static_cast<size_t>(ask), kSliceMs);
        if (got < 0) return zu::kWriteFailed;
        if (got == 0) break;  // a silent slice ends the receive
        if (!into->Append(scratch.data(), std::min(got, wanted))) return zu::kWriteFailed;
        wanted -= got;
    }
    LogReceived(*into);
    return zu::kOk;
}

int HIDPipe::Flush() {
    if (!device_) return zu::kOk;
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(1, device_->InputReportLength())));
    // Discards waiting reports without blocking; the bound keeps a device that never stops sending
    // from holding the loop.
    for (int i = 0; i < kMaxFlushReads; ++i) {
        if (device_->ReadTimeout(scratch.data(), scratch.size(), 0) <= 0) break;
    }
    return zu::kOk;
}
