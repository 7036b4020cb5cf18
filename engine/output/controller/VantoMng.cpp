/*
 * Keeps the table of controller records, tells watches when a controller starts or stops
 * answering, and passes live output through a watch for silence. A scan sends one request over the
 * discovery link, sifts the datagrams heard, and turns an accepted answer into a record with its
 * own pipe. Records enter the table through Store, which hooks their findings to Reach; Reach
 * passes on a finding that differs from the last. So a new choice of controller runs ForgetFinding
 * first, then Destroy, and then opens links.
 */
#include "output/controller/VantoMng.h"

#include <arpa/inet.h>

#include <algorithm>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/VantoLimits.h"
#include "output/links/DeviceFrame.h"
#include "output/links/DevicePorts.h"
#include "output/links/HIDPipe.h"
#include "output/links/NetDiscovery.h"
#include "output/links/TCPPipe.h"

namespace {

using vanto_limits::kDirectedWaitMs;
using vanto_limits::kDiscoveryAnswerBytes;
using vanto_limits::kDiscoveryWaitMs;
constexpr uint8_t kDiscoveryAnswer = VantoDevice::kQueryDeviceInfo | DeviceFrame::kAnswerBit;

bool SameAddress(const std::string& a, const std::string& b) {
    in_addr x{}, y{};
    // Text that is no dotted IPv4 address, such as a host name, matches only identical text.
    if (inet_pton(AF_INET, a.c_str(), &x) != 1 || inet_pton(AF_INET, b.c_str(), &y) != 1) return a == b;
    return x.s_addr == y.s_addr;
}

// The discovery link's pipe, kept in *pipe too.
std::unique_ptr<IOPipe> NewDiscoveryPipe(UDPPipe** pipe) {
    auto made = std::make_unique<UDPPipe>();
    *pipe = made.get();
    return made;
}

}  // namespace

// Relies on the declaration order: discovery_pipe_ is nulled first, then set while discovery_ is
// built. Declared the other way round, the null would overwrite the pointer. The pipe belongs to
// discovery_, so the raw pointer lives as long as the manager.
VantoMng::VantoMng() : discovery_pipe_(nullptr), discovery_(NewDiscoveryPipe(&discovery_pipe_)) {}

// Records hold a hook into this object, so they go while the live watch and the watch mutex still
// exist; plain member destruction would take those first.
VantoMng::~VantoMng() { Destroy(); }

int VantoMng::Connect(std::string mode, const std::string& link) {
    if (mode.empty() || mode == "usb") {
        ConnectUsb();
        return zu::kOk;
    }
    kind_ = kNetwork;
    discovery_pipe_->Open(link, mode != "network");
    std::vector<std::string> addresses, uuids;
    ScanNetwork(addresses, uuids);
    return zu::kOk;
}

void VantoMng::ConnectUsb() {
    kind_ = kUsb;
    auto pipe = std::make_unique<HIDPipe>();
    pipe->Open(HIDPipe::kVendorId, HIDPipe::kProductId);
    // Ownership moves into the record on the next line; this pointer stays good because the stored
    // record keeps the pipe.
    IOPipe* link = pipe.get();
    VantoDevice* device = Store("usb", std::make_unique<VantoDevice>(std::move(pipe), "usb"));
    // Frames carry the controller's device code once it is known.
    int code = 0;
    // With no answer, or a code of 0, the pipe keeps the address it was made with.
    if (device->QueryDeviceInfo(&code, nullptr, nullptr) == zu::kOk && code != 0)
        link->address = static_cast<uint8_t>(code);
}

int VantoMng::SetCurrentDevice(const std::string& path, std::string type) {
    if (type.empty() || type == "usb") {
        // Must come before ConnectUsb, whose query may already report a finding: one equal to the
        // old controller's last would otherwise not be told.
        ForgetFinding();  // nothing heard of the chosen controller yet
        Destroy();
        ConnectUsb();
        return zu::kOk;
    }
    if (type != "network") return zu::kFail;
    ForgetFinding();
    Destroy();
    kind_ = kNetwork;
    discovery_pipe_->Open(path, false);
    if (!ScanNetworkTcp().empty()) return zu::kOk;
    // Away when chosen: the choice stays, and the next command reaches the controller
    // once it is back, learning its identity then.
    DmxLog(kLogError, "VantoMng", "no controller answered at %s", path.c_str());
    auto pipe = std::make_unique<TCPPipe>();
    pipe->Target(path, DevicePorts::Tcp());
    auto device = std::make_unique<VantoDevice>(std::move(pipe), "");
    device->LearnIdentity();
    Store(path, std::move(device));
    // The failure code does not mean an empty table: the record stored above is there for
    // FirstDevice to return.
    return zu::kNetRead;
}

bool VantoMng::UsbAttached() const {
    return kind_ == kUsb && !ZuHidGetBackend().Enumerate(HIDPipe::kVendorId, HIDPipe::kProductId).empty();
}

void VantoMng::ReopenUsb() {
    // The last finding is kept here, unlike in SetCurrentDevice, so watches hear of the reopened
    // controller only if its state differs.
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
    // Destroys the record that held this key, so pointers to it handed out earlier dangle from
    // here on.
    slot = std::move(device);
    return slot.get();
}

bool VantoMng::FromThisHost(const std::string& from, int port, const uint8_t* bytes, int n) {
    if (!NetDiscovery::IsLocalAddress(from)) return false;
    ZuSocket* socket = discovery_pipe_->Socket();
    if (socket != nullptr && port == socket->LocalPort()) return true;
    in_addr addr{};
    const bool loopback = inet_pton(AF_INET, from.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
    if (!loopback) return true;
    static const std::vector<uint8_t> request = NetDiscovery::Request();
    // The length is compared first, so std::equal never reads past the n bytes.
    return n == static_cast<int>(request.size()) && std::equal(request.begin(), request.end(), bytes);
}

vanto::Request VantoMng::DiscoveryRequest(int limit_ms) {
    return {.command = VantoDevice::kQueryDeviceInfo,
            // The device code and the version at least; longer ones are read no further.
            .answer = {.min_length = DeviceFrame::kMinLength + 3, .max_length = kDiscoveryAnswerBytes},
            .proof = vanto::Proof::kGatherAll,
            .changes = false,
            .before = vanto::Before::kNothing,
            .limit_ms = limit_ms};
}

namespace {

// A datagram a discovery heard, as the log shows it: its bytes up to kDiscoveryAnswerBytes.
int LogHeard(const vanto::Heard& heard) {
    const int n = std::min(static_cast<int>(heard.bytes.size()), kDiscoveryAnswerBytes);
    DmxLog(kLogInfo, "VantoMng", "%s(%d): %s", heard.from.address.c_str(), heard.from.port,
           HexDump(heard.bytes.data(), n).c_str());
    return n;
}

// The payload of a discovery answer the exchange cut from a datagram, behind its command
// byte; false when the datagram carried none.
bool AnswerIn(const vanto::Reply& reply, const vanto::Heard& heard, ByteBuffer* payload) {
    if (heard.first_frame < 0) return false;
    const std::vector<uint8_t>& frame = reply.frames[static_cast<size_t>(heard.first_frame)];
    // Reading the command byte moves the buffer on, so Unread counts what follows it: the device
    // code, two version bytes, then the identifier.
    return ParseDeviceFrame(frame.data(), static_cast<int>(frame.size()), payload) &&
           payload->ReadU8() == kDiscoveryAnswer && payload->Unread() >= 3;
}

}  // namespace

int VantoMng::ScanNetwork(std::vector<std::string>& addresses, std::vector<std::string>& uuids) {
    // Returns before the lists are cleared, so off the network the caller's contents stay as they
    // were.
    if (kind_ != kNetwork) return zu::kOk;
    addresses.clear();
    uuids.clear();
    vanto::Reply reply;
    int r = discovery_.Exchange(DiscoveryRequest(kDiscoveryWaitMs), &reply);
    if (r != zu::kOk) return r;

    for (const vanto::Heard& heard : reply.heard) {
        const std::string& from = heard.from.address;
        const int port = heard.from.port;
        const int n = LogHeard(heard);
        if (FromThisHost(from, port, heard.bytes.data(), n)) continue;
        // Tested before the answer is parsed, so a malformed repeat from an accepted address does
        // not turn the result into a failure.
        if (std::find(addresses.begin(), addresses.end(), from) != addresses.end()) continue;
        ByteBuffer frame(kDiscoveryAnswerBytes);
        if (!AnswerIn(reply, heard, &frame)) {
            // Kept to the end: with one malformed answer among three, the other two still get
            // records and the scan returns 1. Records of controllers that stayed quiet are not
            // removed.
            r = zu::kFail;
            continue;
        }
        // A payload of 07 01 02 AB CD after the command leaves AB CD, whose hex text is the
        // identifier.
        frame.Skip(3);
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
            // Copied out now, because Store below destroys the old record.
            LinkStep step = old->second->Step();
            step.Lost(kDiscoveryAnswer);
            device->TakeStep(step);
        }
        Store(from, std::move(device));
    }
    return r;
}

std::string VantoMng::ScanNetworkTcp() {
    vanto::Reply reply;
    if (discovery_.Exchange(DiscoveryRequest(kDirectedWaitMs), &reply) != zu::kOk) return {};

    for (const vanto::Heard& heard : reply.heard) {
        const std::string& from = heard.from.address;
        LogHeard(heard);
        if (!SameAddress(from, discovery_pipe_->Peer())) continue;
        ByteBuffer frame(kDiscoveryAnswerBytes);
        // An unreadable datagram from the peer ends the search with an empty result; strays from
        // other addresses are merely passed over.
        if (!AnswerIn(reply, heard, &frame)) break;
        const uint8_t code = frame.ReadU8();
        frame.Skip(2);
        const std::string uuid = BytesToHex(frame.Data(), frame.Unread());
        DmxLog(kLogInfo, "VantoMng", "%s(%d): %s", from.c_str(), heard.from.port, uuid.c_str());
        auto pipe = std::make_unique<TCPPipe>();
        pipe->Open(from);
        pipe->address = code;
        Store(from, std::make_unique<VantoDevice>(std::move(pipe), uuid));
        // Another answer of the controller is a copy of this one.
        return uuid;
    }
    return {};
}

VantoDevice* VantoMng::FindDevice(std::string uuid) {
    for (auto& [key, device] : controllers_)
        if (device && device->HasUuid(uuid)) return device.get();
    return nullptr;
}

VantoDevice* VantoMng::FirstDevice() { return controllers_.empty() ? nullptr : controllers_.begin()->second.get(); }

void VantoMng::Destroy() {
    // The live watch forgets its state before the devices it followed are destroyed.
    live_.Forget();
    controllers_.clear();
}

int VantoMng::Live(VantoDevice& device, uint16_t start, const uint8_t* values, int count) {
    // Reach reads this flag when the device's hook fires inside Control, to tell a frame merely
    // sent from an answer.
    in_live_frame_ = true;
    const int r = device.Control(start, values, count);
    // Cleared before AfterFrame's finding is passed on, so that a return the watch itself noticed
    // is not filtered out as a sent frame.
    in_live_frame_ = false;
    if (r != zu::kOk) return r;
    if (const auto finding = live_.AfterFrame(device)) Reach(*finding);
    return r;
}

void VantoMng::AddLinkWatch(LinkWatch watch, std::shared_ptr<const std::atomic<bool>> ended) {
    // The pruning dereferences each watch's flag, so one without a flag is never stored.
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
    // Copies are called after the lock is released: the mutex is not recursive, and a watch's
    // command may come back into Reach. A watch ended after the copying can still hear this one
    // finding.
    std::vector<LinkWatch> told;
    {
        std::lock_guard<std::mutex> lock(watch_mutex_);
        // Compared and set under one lock, so two threads with the same finding tell it once:
        // reached, reached, gone is heard as reached, gone.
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
