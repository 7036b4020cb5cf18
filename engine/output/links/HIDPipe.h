#pragma once

#include <cstdint>
#include <memory>

#include "ZuHid.h"
#include "output/links/IOPipe.h"

// A controller on USB HID. Frames go out as output reports: report id 0, then as many
// frame bytes as the report holds; answers come in as input reports.
class HIDPipe : public IOPipe {
public:
    static constexpr uint16_t kVendorId = 0x04D8;
    static constexpr uint16_t kProductId = 0x003F;

    HIDPipe() = default;
    explicit HIDPipe(std::unique_ptr<ZuHidDevice> device) : device_(std::move(device)) {}
    // Opens the first attached device with these ids through the HID back end.
    bool Open(uint16_t vendor_id = kVendorId, uint16_t product_id = kProductId);

    // Reads input reports of up to max_length bytes in 200 ms slices (shorter for a shorter
    // wait) until a silent slice, max_length bytes or timeout_ms; 7 when a read fails.
    int Recv(int max_length, int timeout_ms, ByteBuffer* into) override;
    int Send(uint8_t command, const uint8_t* payload, int length) override;
    // Drops input reports already waiting, without waiting for more.
    int Flush(ByteBuffer* dropped = nullptr) override;
    // Reads and drops input reports for window_ms, however often the device reports.
    // A handle whose read or write failed (its device was pulled out) counts as closed.
    bool IsOpen() override { return device_ != nullptr && !failed_; }
    int ReadFailure() const override { return zu::kWriteFailed; }
    // A report written is in the device.
    bool Delivered() override { return IsOpen(); }
    // Opens the first attached device with the pipe's ids in place of a closed handle.
    bool Reopen(int wait_ms) override;
    // An interrupt pipe loses and copies nothing: the host's stack retries a report, and a
    // busy device holds the host off. A request unanswered is still with the controller, or
    // the controller dropped it.
    bool LosesNothing() const override { return true; }
    void Close() { device_.reset(); }

    uint16_t vendor_id = kVendorId;
    uint16_t product_id = kProductId;

private:
    std::unique_ptr<ZuHidDevice> device_;
    bool failed_ = false;
};
