#pragma once
// A bare exchange with a simulated controller: one request frame out and its whole answer
// frame in, nothing proved; what a proved exchange is set beside.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"
#include "output/links/IOPipe.h"
#include "output/links/VantoLimits.h"

// Each read asks for what the frame still lacks and at least one USB report, as the link's
// own reads do: a USB read that asks for more waits a silent slice once the answer is in.
// Frames of other commands are passed over.
inline bool BareExchange(IOPipe& pipe, uint8_t command, const std::vector<uint8_t>& payload) {
    if (pipe.Send(command, payload.data(), static_cast<int>(payload.size())) != 0) return false;
    ByteBuffer in(2048);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        const int have = in.Unread();
        const int length = have >= 4 ? (in.Data()[2] | (in.Data()[3] << 8)) : DeviceFrame::kMinLength;
        // A USB report's padding, or no frame's start.
        if (have > 0 && (in.Data()[0] != DeviceFrame::kStart || length < DeviceFrame::kMinLength)) {
            in.Skip(1);
            continue;
        }
        if (have >= length) {
            // Another command's answer left over (on USB the proved link's pipe shares the
            // device's reports) is no answer of this request.
            if (in.Data()[4] == (command | 0x80)) return true;
            in.Skip(length);
            continue;
        }
        const int ask = std::max(length - have, vanto_limits::kReportBytes);
        if (pipe.Recv(std::min(ask, 1024), 100, &in) != 0) return false;
    }
    return false;
}
