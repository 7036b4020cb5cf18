/*
 * Presents simulated interfaces as HID devices that can be listed and opened by id or by path. A
 * handle keeps the generation its interface gave on opening and passes it with each read and
 * write, so a handle from before an unplug is refused.
 */
#include "DaliSimHidBackend.h"

namespace {
bool Matches(const DaliSimInterface& i, uint16_t vid, uint16_t pid) {
    // An id of 0 matches any interface.
    return (vid == 0 || vid == i.vendor_id()) && (pid == 0 || pid == i.product_id());
}
// The index is the place in interfaces_, which only grows at its end, so a path stays valid across
// unplugging.
std::string PathOf(size_t index) { return "sim-dali-" + std::to_string(index); }
}  // namespace

void DaliSimHidBackend::Add(DaliSimInterface* iface) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (iface != nullptr) interfaces_.push_back(iface);
}

std::vector<ZuHidDeviceInfo> DaliSimHidBackend::Enumerate(uint16_t vendor_id, uint16_t product_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ZuHidDeviceInfo> out;
    for (size_t i = 0; i < interfaces_.size(); ++i) {
        DaliSimInterface& iface = *interfaces_[i];
        if (!iface.plugged() || !Matches(iface, vendor_id, product_id)) continue;
        ZuHidDeviceInfo info;
        info.path = PathOf(i);
        info.vendor_id = iface.vendor_id();
        info.product_id = iface.product_id();
        info.product = "Simulated DALI interface";
        info.interface_number = 0;
        out.push_back(std::move(info));
    }
    return out;
}

std::unique_ptr<ZuHidDevice> DaliSimHidBackend::Open(uint16_t vendor_id, uint16_t product_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (DaliSimInterface* iface : interfaces_) {
        uint64_t generation = 0;
        // A matching interface that refuses to open is passed over, and the next one is tried.
        if (Matches(*iface, vendor_id, product_id) && iface->Open(generation))
            return std::make_unique<DaliSimHidDevice>(*iface, generation);
    }
    return nullptr;
}

std::unique_ptr<ZuHidDevice> DaliSimHidBackend::OpenPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < interfaces_.size(); ++i) {
        uint64_t generation = 0;
        if (path == PathOf(i) && interfaces_[i]->Open(generation))
            return std::make_unique<DaliSimHidDevice>(*interfaces_[i], generation);
    }
    return nullptr;
}
