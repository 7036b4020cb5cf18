/*
 * Splits frames into output reports and gathers input reports into a buffer. Both functions work
 * on a device the caller owns and return a result code; bytes moved before a failure stay sent or
 * stay in the buffer.
 */
#include "output/links/HidReports.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "ResultCodes.h"

namespace hid_reports {

int WriteFrame(ZuHidDevice& device, const ByteBuffer& frame) {
    const int report_length = device.OutputReportLength();
    if (frame.Length() == 0 || report_length < 2) return zu::kWriteFailed;
    std::vector<uint8_t> report(static_cast<size_t>(report_length));
    int sent = 0;
    while (sent < frame.Length()) {
        // One more than the frame bytes, for the report id. A 70-byte frame in 65-byte reports
        // goes as 64 bytes and then 6, the last write being 7 long.
        const int chunk = std::min(frame.Length() - sent + 1, report_length);
        report[0] = 0;  // report id
        std::copy_n(frame.Bytes() + sent, chunk - 1, report.begin() + 1);
        const int written = device.Write(report.data(), static_cast<size_t>(chunk));
        // The count includes the report id; a write that moves no frame byte failed.
        if (written <= 1) return zu::kWriteFailed;
        // After a short write the next report resumes at the first byte not taken.
        sent += std::min(written - 1, chunk - 1);
    }
    return zu::kOk;
}

int ReadBytes(ZuHidDevice& device, int max_length, int timeout_ms, int slice_ms, ByteBuffer* into) {
    const int report_length = std::max(1, device.InputReportLength());
    int wanted = std::max(0, max_length);
    std::vector<uint8_t> scratch(static_cast<size_t>(wanted) + 10);
    const auto start = std::chrono::steady_clock::now();
    while (wanted > 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Tested between reads, so the call can overrun by about one slice; a timeout of 0
        // normally still gets one read.
        if (elapsed.count() > timeout_ms) break;
        const int ask = std::min(wanted, report_length);
        const int got = device.ReadTimeout(scratch.data(), static_cast<size_t>(ask), slice_ms);
        if (got < 0) return zu::kWriteFailed;
        if (got == 0) break;  // a silent slice ends the read
        if (!into->Append(scratch.data(), std::min(got, wanted))) return zu::kWriteFailed;
        wanted -= got;
    }
    return zu::kOk;
}

}  // namespace hid_reports
