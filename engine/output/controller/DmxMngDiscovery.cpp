// Device discovery and selection: "ScanConnectedDevice" and "SetCurrentDevice".
#include <algorithm>
#include <cstdio>

#include "ZuHid.h"
#include "ZuSocket.h"
#include "core/manager/DmxMng.h"
#include "output/links/VantoLimits.h"
#include "output/controller/VantoMng.h"
#include "output/links/DevicePorts.h"
#include "output/links/HIDPipe.h"
#include "output/links/NetDiscovery.h"

using vanto_limits::kDiscoveryAnswerBytes;
using vanto_limits::kDiscoveryAttemptMs;
using vanto_limits::kDiscoveryAttempts;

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
    ZuSocket socket(0xFFFFFFFFu);
    socket.init();
    socket.Create(2, 2, 17, -1);
    socket.SetBroadcast();
    const std::vector<uint8_t> request = NetDiscovery::Request();
    socket.send_to(reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), broadcast_address,
                   DevicePorts::Udp());
    char datagram[kDiscoveryAnswerBytes];
    for (int attempt = 0; attempt < kDiscoveryAttempts; ++attempt) {
        std::string from;
        int port = 0;
        const int n = socket.recv_from_with_timeout(datagram, kDiscoveryAnswerBytes, from, port, kDiscoveryAttemptMs);
        std::printf("from_addr:%s,%d\n", n < 0 ? "" : from.c_str(), n < 0 ? -1 : n);
        // Any answer counts: its content is not looked at.
        if (n < 0 || addresses == nullptr) continue;
        if (std::find(addresses->begin(), addresses->end(), from) == addresses->end()) addresses->push_back(from);
    }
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
