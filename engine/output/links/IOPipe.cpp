/*
 * Holds what the pipes share: building and logging frames, and sending several in order through
 * the pipe's own Send.
 */
#include "output/links/IOPipe.h"

#include <algorithm>

#include "DmxLog.h"
#include "output/links/DeviceFrame.h"

ByteBuffer IOPipe::Frame(uint8_t command, const uint8_t* payload, int length) const {
    // A longer payload is cut to the limit without an error, and a negative length becomes 0.
    length = std::clamp(length, 0, DeviceFrame::kMaxPayload);
    ByteBuffer frame = BuildDeviceFrame(address, command, payload, length);
    if (DmxLogActive())
        DmxLog(kLogInfo, "VantoMng", "S :(%03d bytes) %s", frame.Length(), HexDump(frame.Bytes(), frame.Length()).c_str());
    return frame;
}

void IOPipe::LogReceived(const ByteBuffer& into) {
    if (DmxLogActive())
        DmxLog(kLogInfo, "VantoMng", "R :(%03d bytes) %s", into.Unread(), HexDump(into.Data(), into.Unread()).c_str());
}

int IOPipe::SendFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames) {
    // Stops at the first failure; frames before it have already gone out.
    for (const auto& [command, payload] : frames)
        if (const int r = Send(command, payload.data(), static_cast<int>(payload.size())); r != zu::kOk) return r;
    return zu::kOk;
}
