#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "SimHidDevice.h"
#include "ZuHid.h"

// The device side of one simulated HID device: its identity, its report lengths, the
// input reports waiting for the host, every output report written, and its faults.
class FakeHidPort : public std::enable_shared_from_this<FakeHidPort> {
public:
    FakeHidPort(ZuHidDeviceInfo info, std::shared_ptr<SimHidDevice> device, int input_length, int output_length);

    const ZuHidDeviceInfo& Info() const { return info_; }
    // Report lengths including the report-id byte.
    int InputLength() const { return input_length_; }
    int OutputLength() const { return output_length_; }

    // Queues one input report (no report id), zero-padded to InputLength() - 1 bytes;
    // longer data is split over several reports.
    void QueueInput(const uint8_t* data, size_t length);
    void QueueInput(const std::vector<uint8_t>& data) { QueueInput(data.data(), data.size()); }
    size_t PendingInput() const;

    // Every output report written so far (report id first, padded), oldest first.
    std::vector<std::vector<uint8_t>> Written() const;
    void ClearWritten();

    // Faults: writes or reads fail with -1; an unplugged device fails both.
    void FailWrites(bool fail);
    void FailReads(bool fail);
    void Unplug();
    bool Plugged() const;

    // Host side, used by the open device handle.
    int HostWrite(const uint8_t* data, size_t length);
    int HostRead(uint8_t* buffer, size_t length, int timeout_ms);

private:
    const ZuHidDeviceInfo info_;
    const std::shared_ptr<SimHidDevice> device_;
    const int input_length_;
    const int output_length_;

    mutable std::mutex mutex_;
    std::condition_variable input_ready_;
    std::deque<std::vector<uint8_t>> input_;
    std::vector<std::vector<uint8_t>> written_;
    bool fail_writes_ = false;
    bool fail_reads_ = false;
    bool plugged_ = true;
};
