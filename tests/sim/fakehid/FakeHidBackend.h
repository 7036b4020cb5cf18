#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHidPort.h"
#include "SimHidDevice.h"
#include "ZuHid.h"

// A HID back end for tests: carries simulated devices in place of USB hardware.
//
//   FakeHidBackend hid;                 // installed while it lives
//   auto port = hid.Attach(0x04D8, 0x003F, device);
//   ... code under test opens it through ZuHidGetBackend() ...
//   port->Written();                    // the output reports, byte for byte
class FakeHidBackend : public ZuHidBackend {
public:
    // Installs itself with ZuHidSetBackend unless install is false.
    explicit FakeHidBackend(bool install = true);
    ~FakeHidBackend() override;  // restores the real back end when installed
    FakeHidBackend(const FakeHidBackend&) = delete;
    FakeHidBackend& operator=(const FakeHidBackend&) = delete;

    void Install();
    void Uninstall();

    // Plugs a device in. An empty path becomes "sim-hid:N". Report lengths include
    // the report-id byte.
    std::shared_ptr<FakeHidPort> Attach(ZuHidDeviceInfo info, std::shared_ptr<SimHidDevice> device,
                                        int input_length = 65, int output_length = 65);
    std::shared_ptr<FakeHidPort> Attach(uint16_t vendor_id, uint16_t product_id,
                                        std::shared_ptr<SimHidDevice> device, int input_length = 65,
                                        int output_length = 65);
    // Unplugs a device: it leaves the list and its open handles fail.
    void Detach(const std::string& path);

    std::vector<ZuHidDeviceInfo> Enumerate(uint16_t vendor_id, uint16_t product_id) override;
    std::unique_ptr<ZuHidDevice> Open(uint16_t vendor_id, uint16_t product_id) override;
    std::unique_ptr<ZuHidDevice> OpenPath(const std::string& path) override;

    // How many times Open or OpenPath handed out a device.
    int Opens() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeHidPort>> ports_;
    int next_ = 0;
    int opens_ = 0;
    bool installed_ = false;
};
