/*
 * Carries controller frames over one HID device handle. Send and Recv go through hid_reports and
 * set failed_ when the device fails, after which IsOpen reports closed and Reopen opens a new
 * handle with the stored ids. Flush reads the device directly and leaves failed_ alone.
 */
#include "output/links/HIDPipe.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "ResultCodes.h"
#include "output/links/HidReports.h"
#include "output/links/VantoLimits.h"

using vanto_limits::kHidFlushReads;
using vanto_limits::kHidSliceMs;

bool HIDPipe::Open(uint16_t vid, uint16_t pid) {
    // Kept even when opening fails, so that Reopen can try the same device later.
    vendor_id = vid;
    product_id = pid;
    device_ = ZuHidGetBackend().Open(vid, pid);
    failed_ = false;
    return device_ != nullptr;
}

bool HIDPipe::Reopen(int /*wait_ms*/) {
    if (IsOpen()) return true;
    return Open(vendor_id, product_id);
}

int HIDPipe::Send(uint8_t command, const uint8_t* payload, int length) {
    if (!device_) return zu::kNoLink;
    ByteBuffer frame = Frame(command, payload, length);
    const int r = hid_reports::WriteFrame(*device_, frame);
    // An empty frame could not be built, which says nothing about the device.
    if (r != zu::kOk && frame.Length() > 0) failed_ = true;
    return r;
}

int HIDPipe::Recv(int max_length, int timeout_ms, ByteBuffer* into) {
    if (!device_) return zu::kNoLink;
    if (into == nullptr) return zu::kWriteFailed;
    // A wait shorter than a slice is not held to a whole slice.
    const int slice = std::clamp(timeout_ms, 0, kHidSliceMs);
    if (const int r = hid_reports::ReadBytes(*device_, max_length, timeout_ms, slice, into); r != zu::kOk) {
        failed_ = true;
        return r;
    }
    LogReceived(*into);
    return zu::kOk;
}

int HIDPipe::Flush(ByteBuffer* dropped) {
    if (!device_) return zu::kOk;
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(1, device_->InputReportLength())));
    // The bounded count keeps a device that reports constantly from holding the caller here.
    for (int i = 0; i < kHidFlushReads; ++i) {
        const int n = device_->ReadTimeout(scratch.data(), scratch.size(), 0);
        if (n <= 0) break;
        if (dropped != nullptr) dropped->Append(scratch.data(), n);
    }
    return zu::kOk;
}

