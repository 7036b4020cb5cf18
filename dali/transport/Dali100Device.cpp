#include "Dali100Device.h"

#include <hidapi/hidapi.h>

#include <mutex>

#include "DaliClock.h"
#include "DaliFrame.h"
#include "DaliHidReport.h"
#include "DaliLog.h"
#include "DaliResult.h"
#include "DmxLog.h"

namespace {
std::mutex g_starter_mutex;
std::function<bool()> g_starter;

bool StartHid() {
    std::function<bool()> starter;
    {
        std::lock_guard<std::mutex> lock(g_starter_mutex);
        starter = g_starter;
    }
    if (starter) return starter();
    return hid_init() == 0;
}

// At most this many waiting reports are dropped before a query: a device that never
// stops sending must not hold the query forever.
constexpr int kDrainLimit = 64;
}  // namespace

void Dali100Device::SetHidStarter(std::function<bool()> starter) {
    std::lock_guard<std::mutex> lock(g_starter_mutex);
    g_starter = std::move(starter);
}

Dali100Device::Dali100Device(uint16_t vendor_id, uint16_t product_id)
    : vendor_id_(vendor_id), product_id_(product_id) {}

Dali100Device::~Dali100Device() { device_.reset(); }

int Dali100Device::Init() {
    if (!StartHid()) return dali::kHidStart;
    device_ = ZuHidGetBackend().Open(vendor_id_, product_id_);
    return dali::kOk;
}

int Dali100Device::Connect() {
    device_.reset();
    owed_ = false;
    device_ = ZuHidGetBackend().Open(vendor_id_, product_id_);
    return device_ ? dali::kOk : dali::kUsbOpen;
}

int Dali100Device::Disconnect() {
    device_.reset();
    return dali::kOk;
}

bool Dali100Device::IsPresent() {
    // Attached or not, whatever the open handle is doing.
    return !ZuHidGetBackend().Enumerate(vendor_id_, product_id_).empty();
}

bool Dali100Device::WriteFrame(uint8_t address, uint8_t data) {
    DaliHidReport report = DaliHidReport::Forward(address, data);
    if (device_->Write(report.data(), report.size()) >= 0) return true;
    DaliLog(kLogError, "Dali100Device", "write of %02X %02X failed", address, data);
    return false;
}

bool Dali100Device::Send(uint8_t address, uint8_t data) {
    if (!device_) return true;
    return WriteFrame(address, data);
}

bool Dali100Device::DrainInput() {
    DaliHidReport in;
    for (int i = 0; i < kDrainLimit; ++i) {
        const int n = device_->ReadTimeout(in.data(), in.size(), 0);
        if (n < 0) return false;
        if (n == 0) break;
        // A report without an answer carries nothing that could be taken for another's.
        if (!dali::frame::Heard(in.bytes[0])) continue;
        owed_ = true;
        ++late_;
    }
    return true;
}

bool Dali100Device::Query(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status) {
    reported_ = false;
    if (!device_) return true;
    // A report waiting now came too late for an earlier query: it is not this one's.
    DrainInput();
    if (!WriteFrame(address, data)) return false;
    DaliClock::Sleep(dali::frame::kFramePauseMs);
    DaliHidReport in;
    int n = device_->ReadTimeout(in.data(), in.size(), dali::frame::kReadTimeoutMs);
    status = 0;
    answer = 0;
    if (n < 0) {
        DaliLog(kLogError, "Dali100Device", "read after %02X %02X failed", address, data);
        return false;
    }
    if (n == 0) {
        // Its answer may still come, later than any wait.
        owed_ = true;
        return true;
    }
    reported_ = true;
    status = in.bytes[0];
    answer = n > 1 ? in.bytes[1] : 0;
    return true;
}

int Dali100Device::Await(uint8_t& answer, uint8_t& status) {
    if (!device_) return 0;
    DaliHidReport in;
    const int n = device_->ReadTimeout(in.data(), in.size(), dali::frame::kReadTimeoutMs);
    if (n < 0) return -1;
    if (n == 0) return 0;
    status = in.bytes[0];
    answer = n > 1 ? in.bytes[1] : 0;
    return 1;
}

void Dali100Device::Flush() {
    if (!device_) return;
    int64_t start = DaliClock::NowMs();
    DaliHidReport in;
    while (device_->ReadTimeout(in.data(), in.size(), dali::frame::kReadTimeoutMs) > 0) {
        if (DaliClock::NowMs() - start >= dali::frame::kFlushLimitMs) return;
    }
}
