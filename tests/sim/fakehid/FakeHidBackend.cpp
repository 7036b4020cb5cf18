/*
 * Keeps a mutex-guarded list of simulated ports and serves it to code that goes through the global
 * ZuHid back end. Lookups walk the list in attach order, so the first match wins. Opening hands
 * out a small handle that shares ownership of the port and passes reads and writes straight to it.
 * That traffic never takes the back end's mutex, so a read that blocks does not hold up attaching
 * or detaching.
 */
#include "FakeHidBackend.h"

namespace {

// An open handle on a simulated device.
class FakeHidHandle : public ZuHidDevice {
public:
    explicit FakeHidHandle(std::shared_ptr<FakeHidPort> port) : port_(std::move(port)) {}
    int Write(const uint8_t* data, size_t length) override { return port_->HostWrite(data, length); }
    int ReadTimeout(uint8_t* buffer, size_t length, int timeout_ms) override {
        return port_->HostRead(buffer, length, timeout_ms);
    }
    int InputReportLength() const override { return port_->InputLength(); }
    int OutputReportLength() const override { return port_->OutputLength(); }

private:
    // Shared, so a port that Detach took off the list stays valid while a handle is open; its
    // reads and writes then return -1.
    std::shared_ptr<FakeHidPort> port_;
};

// Zero is a wildcard: 0x0483 with product 0 matches each product of that vendor, and 0 with 0
// matches every port.
bool Matches(const ZuHidDeviceInfo& info, uint16_t vid, uint16_t pid) {
    return (vid == 0 || info.vendor_id == vid) && (pid == 0 || info.product_id == pid);
}

}  // namespace

FakeHidBackend::FakeHidBackend(bool install) {
    if (install) Install();
}

FakeHidBackend::~FakeHidBackend() { Uninstall(); }

void FakeHidBackend::Install() {
    ZuHidSetBackend(this);
    installed_ = true;
}

void FakeHidBackend::Uninstall() {
    if (!installed_) return;
    // Only clears the global back end if it is still this one; another installed since then stays
    // in place.
    if (&ZuHidGetBackend() == this) ZuHidSetBackend(nullptr);
    installed_ = false;
}

std::shared_ptr<FakeHidPort> FakeHidBackend::Attach(ZuHidDeviceInfo info, std::shared_ptr<SimHidDevice> device,
                                                    int input_length, int output_length) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (info.path.empty()) info.path = "sim-hid:" + std::to_string(next_);
    // Advances for named ports too: an unnamed port attached after one named port becomes
    // "sim-hid:1".
    ++next_;
    auto port = std::make_shared<FakeHidPort>(std::move(info), std::move(device), input_length, output_length);
    ports_.push_back(port);
    return port;
}

std::shared_ptr<FakeHidPort> FakeHidBackend::Attach(uint16_t vid, uint16_t pid, std::shared_ptr<SimHidDevice> device,
                                                    int input_length, int output_length) {
    ZuHidDeviceInfo info;
    info.vendor_id = vid;
    info.product_id = pid;
    // The path is still empty here, so the other overload names the port. It also takes the lock,
    // which must not be held already, as std::mutex is not recursive.
    return Attach(std::move(info), std::move(device), input_length, output_length);
}

void FakeHidBackend::Detach(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if ((*it)->Info().path == path) {
            (*it)->Unplug();
            // Erasing invalidates the iterator, so the loop has to end here. Only the first port
            // with this path goes.
            ports_.erase(it);
            return;
        }
    }
}

std::vector<ZuHidDeviceInfo> FakeHidBackend::Enumerate(uint16_t vid, uint16_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ZuHidDeviceInfo> out;
    for (const auto& port : ports_)
        if (Matches(port->Info(), vid, pid)) out.push_back(port->Info());
    return out;
}

std::unique_ptr<ZuHidDevice> FakeHidBackend::Open(uint16_t vid, uint16_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& port : ports_) {
        if (Matches(port->Info(), vid, pid)) {
            // Counts successful opens only; a search without a match leaves it alone.
            ++opens_;
            return std::make_unique<FakeHidHandle>(port);
        }
    }
    return nullptr;
}

std::unique_ptr<ZuHidDevice> FakeHidBackend::OpenPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& port : ports_) {
        if (port->Info().path == path) {
            ++opens_;
            return std::make_unique<FakeHidHandle>(port);
        }
    }
    return nullptr;
}

int FakeHidBackend::Opens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}
