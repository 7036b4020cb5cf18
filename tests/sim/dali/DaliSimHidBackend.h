#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DaliSimInterface.h"
#include "ZuHid.h"

// A HID back end that carries simulated DALI interfaces: install it with
// ZuHidSetBackend(&backend). The interfaces must outlive every handle opened on them.
class DaliSimHidBackend : public ZuHidBackend {
public:
    void Add(DaliSimInterface* iface);

    std::vector<ZuHidDeviceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) override;
    std::unique_ptr<ZuHidDevice> Open(uint16_t vendor_id, uint16_t product_id) override;
    std::unique_ptr<ZuHidDevice> OpenPath(const std::string& path) override;

private:
    std::mutex mutex_;
    std::vector<DaliSimInterface*> interfaces_;
};

// An open handle on a simulated interface; dead once the interface was unplugged.
class DaliSimHidDevice : public ZuHidDevice {
public:
    DaliSimHidDevice(DaliSimInterface& iface, uint64_t generation)
        : iface_(iface), generation_(generation) {}
    int Write(const uint8_t* data, size_t length) override {
        return iface_.Write(generation_, data, length);
    }
    int ReadTimeout(uint8_t* buffer, size_t length, int timeout_ms) override {
        return iface_.Read(generation_, buffer, length, timeout_ms);
    }
    int InputReportLength() const override { return 65; }
    int OutputReportLength() const override { return 65; }

private:
    DaliSimInterface& iface_;
    uint64_t generation_;
};
