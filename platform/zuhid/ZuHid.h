#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// USB HID access behind a replaceable back end: the real one calls hidapi (hidraw);
// tests install a fake one that carries simulated devices.

struct ZuHidDeviceInfo {
    std::string path;
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::string serial_number;
    std::string manufacturer;
    std::string product;
    int interface_number = -1;
};

// An open device. Semantics follow hidapi: the first byte written is the report id
// (0 when the device uses none); reads return the report without a report id.
class ZuHidDevice {
public:
    virtual ~ZuHidDevice() = default;
    // Bytes written, or -1.
    virtual int Write(const uint8_t* data, size_t length) = 0;
    // Bytes read, 0 on time-out, -1 on error. timeout_ms < 0 waits without limit.
    virtual int ReadTimeout(uint8_t* buffer, size_t length, int timeout_ms) = 0;
    // Report lengths in bytes including the report-id byte, as the device declares them.
    virtual int InputReportLength() const = 0;
    virtual int OutputReportLength() const = 0;
};

class ZuHidBackend {
public:
    virtual ~ZuHidBackend() = default;
    // Devices present; vendor_id / product_id 0 match any.
    virtual std::vector<ZuHidDeviceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) = 0;
    // The first device with these ids; null when none can be opened.
    virtual std::unique_ptr<ZuHidDevice> Open(uint16_t vendor_id, uint16_t product_id) = 0;
    virtual std::unique_ptr<ZuHidDevice> OpenPath(const std::string& path) = 0;
};

// The back end in use: the fake one when a test installed it, otherwise hidapi.
ZuHidBackend& ZuHidGetBackend();
// Installs a back end (not owned); null restores the hidapi one.
void ZuHidSetBackend(ZuHidBackend* backend);

// Report lengths (with the report-id byte) read from a HID report descriptor; the
// defaults stand where the descriptor declares none.
struct ZuHidReportLengths {
    int input = 65;
    int output = 65;
};
ZuHidReportLengths ZuHidParseReportLengths(const uint8_t* descriptor, size_t length);
