// Device discovery and selection: "ScanConnectedDevice" and "SetCurrentDevice".
#include <algorithm>
#include <cstdio>
#include <memory>

#include "ZuHid.h"
#include "core/manager/DmxMng.h"
#include "output/controller/VantoLink.h"
#include "output/controller/VantoMng.h"
#include "output/links/DevicePorts.h"
#include "output/links/HIDPipe.h"
#include "output/links/NetDiscovery.h"
#include "output/links/VantoLimits.h"

using vanto_limits::kDiscoveryAnswerBytes;
using vanto_limits::kDiscoveryAttempts;
using vanto_limits::kDiscoveryWaitMs;

int DmxMng::ScanUsbDevices(std::vector<std::string>* paths) {
    for (const ZuHidDeviceInfo& info : ZuHidGetBackend().Enumerate(0, 0)) {
        if (info.vendor_id != HIDPipe::kVendorId || info.product_id != HIDPipe::kProductId) continue;
        if (paths != nullptr) paths->push_back(info.path);
        std::printf("find device :%s\n", info.path.c_str());
    }
    std::fflush(stdout);
    return zu::kOk;
}

int DmxMng::ScanNetworkDevices(std::vector<std::string>* addresses) {
    std::vector<std::string> targets;
    const int r = NetDiscovery::DiscoveryTargets(&targets);
    if (r != zu::kOk) return r;
    std::vector<std::string> found;
    for (const std::string& target : targets) {
        std::printf("scan at ip :%s\n", target.c_str());
        BroadcastScan(&found, target);
    }
    for (const std::string& address : found) std::printf("find device ip :%s\n", address.c_str());
    std::fflush(stdout);
    if (addresses != nullptr) addresses->insert(addresses->end(), found.begin(), found.end());
    return zu::kOk;
}

void DmxMng::BroadcastScan(std::vector<std::string>* addresses, std::string broadcast_address) {
    // A link of its own on a free port: the answers reach no other link, and those that
    // come after the wait go with it.
    auto pipe = std::make_unique<UDPPipe>();
    pipe->Open(broadcast_address, true, DevicePorts::Udp(), 0);
    VantoLink link(std::move(pipe));
    vanto::Request request = VantoMng::DiscoveryRequest(kDiscoveryWaitMs);
    request.send_counts = false;  // a failed send leaves the wait empty
    vanto::Reply reply;
    link.Exchange(request, &reply);
    // A line for each datagram heard, then one for each of kDiscoveryAttempts that heard
    // nothing. Any answer counts: its content is not looked at.
    for (const vanto::Heard& heard : reply.heard) {
        const int n = std::min(static_cast<int>(heard.bytes.size()), kDiscoveryAnswerBytes);
        std::printf("from_addr:%s,%d\n", heard.from.address.c_str(), n);
        if (addresses != nullptr && std::find(addresses->begin(), addresses->end(), heard.from.address) == addresses->end())
            addresses->push_back(heard.from.address);
    }
    for (size_t silent = reply.heard.size(); silent < static_cast<size_t>(kDiscoveryAttempts); ++silent)
        std::printf("from_addr:%s,%d\n", "", -1);
    std::fflush(stdout);
}

int DmxMng::OnScanConnectedDevice(EventData* ed) {
    std::vector<std::string> usb;
    std::vector<std::string> network;
    ScanUsbDevices(&usb);
    ScanNetworkDevices(&network);
    JsonReply reply;
    reply.AddStringArray("usb", usb);
    reply.AddStringArray("network", network);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnSetCurrentDevice(EventData* ed) {
    if (controller_manager == nullptr || ed == nullptr) return zu::kFail;
    std::string type;
    std::string path;
    if (!ed->GetString("type", type) || !ed->GetString("path", path)) return zu::kFail;
    const int r = controller_manager->SetCurrentDevice(path, type);
    if (type == "network") {
        // The UDP port the network selection speaks from, and the one it asked for when
        // another program holds that.
        UDPPipe& discovery = controller_manager->DiscoveryPipe();
        JsonReply reply;
        reply.AddInt("udp_port", discovery.LocalPort());
        reply.AddInt("udp_port_taken", discovery.TakenLocalPort());
        Reply(ed, reply);
    }
    return r;
}
