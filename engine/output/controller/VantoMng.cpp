#include "output/controller/VantoMng.h"

#include <arpa/inet.h>

#include <algorithm>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/VantoLimits.h"
#include "output/links/DeviceFrame.h"
#include "output/links/FrameReader.h"
#include "output/links/DevicePorts.h"
#include "output/links/HIDPipe.h"
#include "output/links/NetDiscovery.h"
#include "output/links/TCPPipe.h"

namespace {

using vanto_limits::kDirectedAttempts;
using vanto_limits::kDiscoveryAnswerBytes;
using vanto_limits::kDiscoveryAttemptMs;
using vanto_limits::kDiscoveryAttempts;
constexpr uint8_t kDiscoveryAnswer = VantoDevice::kQueryDeviceInfo | DeviceFrame::kAnswerBit;

bool SameAddress(const std::string& a, const std::string& b) {
    in_addr x{}, y{};
    if (inet_pton(AF_INET, a.c_str(), &x) != 1 || inet_pton(AF_INET, b.c_str(), &y) != 1) return a == b;
    return x.s_addr == y.s_addr;
}

}  // namespace

VantoMng::VantoMng() = default;

VantoMng::~VantoMng() { Destroy(); }

int VantoMng::Connect(std::string mode, const std::string& link) {
    if (mode.empty() || mode == "usb") {
        ConnectUsb();
        return zu::kOk;
    }
    kind_ = kNetwork;
    discovery_.Open(link, mode != "network");
    std::vector<std::string> addresses, uuids;
    ScanNetwork(addresses, uuids);
    return zu::kOk;
}

void VantoMng::ConnectUsb() {
    kind_ = kUsb;
    auto pipe = std::make_unique<HIDPipe>();
    pipe->Open(HIDPipe::kVendorId, HIDPipe::kProductId);
    IOPipe* link = pipe.get();
    VantoDevice* device = Store("usb", std::make_unique<VantoDevice>(std::move(pipe), "usb"));
    // Frames carry the controller's device code once it is known.
    int code = 0;
    if (device->QueryDeviceInfo(&code, nullptr, nullptr) == zu::kOk && code != 0)
        link->address = static_cast<uint8_t>(code);
}

int VantoMng::SetCurrentDevice(const std::string& path, std::string type) {
    if (type.empty() || type == "usb") {
        ForgetFinding();  // nothing heard of the chosen controller yet
        Destroy();
        ConnectUsb();
        return zu::kOk;
    }
    if (type != "network") return zu::kFail;
    ForgetFinding();
    Destroy();
    kind_ = kNetwork;
    discovery_.Open(path, false);
    if (!ScanNetworkTcp().empty()) return zu::kOk;
    // Away when chosen: the choice stays, and the next command reaches the controller
    // once it is back, learning its identity then.
    DmxLog(kLogError, "VantoMng", "no controller answered at %s", path.c_str());
    auto pipe = std::make_unique<TCPPipe>();
    pipe->Target(path, DevicePorts::Tcp());
    auto device = std::make_unique<VantoDevice>(std::move(pipe), "");
    device->LearnIdentity();
    Store(path, std::move(device));
    return zu::kNetRead;
}

bool VantoMng::UsbAttached() const {
    return kind_ == kUsb && !ZuHidGetBackend().Enumerate(HIDPipe::kVendorId, HIDPipe::kProductId).empty();
}

void VantoMng::ReopenUsb() {
    if (kind_ == kUsb) ConnectUsb();
}

void VantoMng::CloseUsb() {
    if (kind_ != kUsb) return;
    auto it = controllers_.find("usb");
    if (it == controllers_.end()) return;
    if (auto* pipe = dynamic_cast<HIDPipe*>(it->second->Pipe())) pipe->Close();
}

VantoDevice* VantoMng::Store(const std::string& key, std::unique_ptr<VantoDevice> device) {
    live_.Forget();
    device->on_reach = [this](VantoDevice::Finding finding) { Reach(finding); };
    auto& slot = controllers_[key];
    slot = std::move(device);
    return slot.get();
}

namespace {

// The command and payload of the first whole frame a discovery answer carries, its bytes cut
// into frames as every link's are.
bool FrameIn(const uint8_t* bytes, int n, ByteBuffer* out) {
    FrameReader reader;
    reader.Feed(bytes, static_cast<size_t>(std::max(n, 0)));
    std::vector<uint8_t> frame;
    return reader.Next(&frame) && ParseDeviceFrame(frame.data(), static_cast<int>(frame.size()), out);
}

}  // namespace

bool VantoMng::FromThisHost(const std::string& from, int port, const uint8_t* bytes, int n) {
    if (!NetDiscovery::IsLocalAddress(from)) return false;
    ZuSocket* socket = discovery_.Socket();
    if (socket != nullptr && port == socket->LocalPort()) return true;
    in_addr addr{};
    const bool loopback = inet_pton(AF_INET, from.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
    if (!loopback) return true;
    static const std::vector<uint8_t> request = NetDiscovery::Request();
    return n == static_cast<int>(request.size()) && std::equal(request.begin(), request.end(), bytes);
}

int VantoMng::ScanNetwork(std::vector<std::string>& addresses, std::vector<std::string>& uuids) {
    if (kind_ != kNetwork) return zu::kOk;
    int r = discovery_.Send(VantoDevice::kQueryDeviceInfo, nullptr, 0);
    addresses.clear();
    uuids.clear();
    if (discovery_.Socket() == nullptr) return r;

    for (int attempt = 0; attempt < kDiscoveryAttempts; ++attempt) {
        UdpEndpoint::Datagram datagram;
        if (discovery_.ReceiveAny(kDiscoveryAttemptMs, &datagram) <= 0) continue;
        const std::string& from = datagram.from;
        const int port = datagram.port;
        const int n = std::min(static_cast<int>(datagram.bytes.size()), kDiscoveryAnswerBytes);
        const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.bytes.data());
        DmxLog(kLogInfo, "VantoMng", "%s(%d): %s", from.c_str(), port, HexDump(bytes, n).c_str());
        if (FromThisHost(from, port, bytes, n)) continue;
        if (std::find(addresses.begin(), addresses.end(), from) != addresses.end()) continue;
        ByteBuffer frame(kDiscoveryAnswerBytes);
        if (!FrameIn(bytes, n, &frame) || frame.ReadU8() != kDiscoveryAnswer || !frame.Skip(3)) {
            r = zu::kFail;
            continue;
        }
        const std::string uuid = BytesToHex(frame.Data(), frame.Unread());
        DmxLog(kLogInfo, "VantoMng", "%s(%d): %s", from.c_str(), port, uuid.c_str());
        addresses.push_back(from);
        uuids.push_back(uuid);
        // Every controller is spoken to from the discovery's port; its answers reach its
        // own pipe by their sender.
        auto pipe = std::make_unique<UDPPipe>();
        pipe->Open(from, false, DevicePorts::Udp(), DevicePorts::UdpLocal());
        auto device = std::make_unique<VantoDevice>(std::move(pipe), uuid);
        // The same controller on the same port: what its old record's link awaited may
        // still come, and so may another answer to this scan.
        if (auto old = controllers_.find(from); old != controllers_.end() && old->second) {
            LinkStep step = old->second->Step();
            step.Lost(kDiscoveryAnswer);
            device->TakeStep(step);
        }
        Store(from, std::move(device));
    }
    return r;
}

std::string VantoMng::ScanNetworkTcp() {
    if (discovery_.Send(VantoDevice::kQueryDeviceInfo, nullptr, 0) != zu::kOk) return {};
    if (discovery_.Socket() == nullptr) return {};

    std::string found;
    for (int attempt = 0; attempt < kDirectedAttempts; ++attempt) {
        UdpEndpoint::Datagram datagram;
        if (discovery_.ReceiveAny(kDiscoveryAttemptMs, &datagram) <= 0) continue;
        const std::string& from = datagram.from;
        const int port = datagram.port;
        const int n = std::min(static_cast<int>(datagram.bytes.size()), kDiscoveryAnswerBytes);
        const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.bytes.data());
        DmxLog(kLogInfo, "VantoMng", "%s(%d): %s", from.c_str(), port, HexDump(bytes, n).c_str());
        if (!SameAddress(from, discovery_.Peer())) continue;
        ByteBuffer frame(kDiscoveryAnswerBytes);
        if (!FrameIn(bytes, n, &frame) || frame.ReadU8() != kDiscoveryAnswer || frame.Unread() < 3) break;
        const uint8_t code = frame.ReadU8();
        frame.Skip(2);
        const std::string uuid = BytesToHex(frame.Data(), frame.Unread());
        DmxLog(kLogInfo, "VantoMng", "%s(%d): %s", from.c_str(), port, uuid.c_str());
        auto pipe = std::make_unique<TCPPipe>();
        pipe->Open(from);
        pipe->address = code;
        Store(from, std::make_unique<VantoDevice>(std::move(pipe), uuid));
        found = uuid;
    }
    return found;
}

VantoDevice* VantoMng::FindDevice(std::string uuid) {
    for (auto& [key, device] : controllers_)
        if (device && device->HasUuid(uuid)) return device.get();
    return nullptr;
}

VantoDevice* VantoMng::FirstDevice() { return controllers_.empty() ? nullptr : controllers_.begin()->second.get(); }

void VantoMng::Destroy() {
    live_.Forget();
    controllers_.clear();
}

int VantoMng::Live(VantoDevice& device, uint16_t start, const uint8_t* values, int count) {
    in_live_frame_ = true;
    const int r = device.Control(start, values, count);
    in_live_frame_ = false;
    if (r != zu::kOk) return r;
    if (const auto finding = live_.AfterFrame(device)) Reach(*finding);
    return r;
}

void VantoMng::AddLinkWatch(LinkWatch watch, std::shared_ptr<const std::atomic<bool>> ended) {
    if (!watch || !ended) return;
    std::lock_guard<std::mutex> lock(watch_mutex_);
    std::erase_if(watches_, [](const Watch& w) { return w.ended->load(); });
    watches_.push_back({std::move(watch), std::move(ended)});
}

size_t VantoMng::LinkWatchCount() {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    std::erase_if(watches_, [](const Watch& w) { return w.ended->load(); });
    return watches_.size();
}

void VantoMng::ForgetFinding() {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    reached_.reset();
}

void VantoMng::Reach(VantoDevice::Finding finding) {
    // A frame that reached the link is no answer: it does not undo a silence the live
    // watch found.
    if (in_live_frame_ && finding == VantoDevice::Finding::kReached && live_.Silent()) return;
    std::vector<LinkWatch> told;
    {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        if (reached_ == finding) return;
        reached_ = finding;
        std::erase_if(watches_, [](const Watch& w) { return w.ended->load(); });
        for (const Watch& w : watches_) told.push_back(w.hear);
    }
    DmxLog(kLogInfo, "VantoMng", "controller %s",
           finding == VantoDevice::Finding::kReached ? "reached"
           : finding == VantoDevice::Finding::kSilent ? "silent"
                                                      : "gone");
    // Heard outside the lock: a watch may issue commands.
    for (const LinkWatch& hear : told) hear(finding);
}
