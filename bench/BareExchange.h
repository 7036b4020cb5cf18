#pragma once
// A bare exchange with a simulated controller: one request frame out and its whole answer
// frame in, nothing proved; what a proved exchange is set beside.
#include <chrono>
#include <cstdint>
#include <vector>

#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"
#include "output/links/IOPipe.h"

inline bool BareExchange(IOPipe& pipe, uint8_t command, const std::vector<uint8_t>& payload) {
    if (pipe.Send(command, payload.data(), static_cast<int>(payload.size())) != 0) return false;
    ByteBuffer in(2048);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        if (pipe.Recv(1024, 100, &in) != 0) return false;
        if (in.Unread() >= DeviceFrame::kMinLength && in.Data()[0] == DeviceFrame::kStart &&
            in.Unread() >= (in.Data()[2] | (in.Data()[3] << 8)))
            return true;
    }
    return false;
}
