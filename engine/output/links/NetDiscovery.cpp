#include "output/links/NetDiscovery.h"

#include <arpa/inet.h>

#include <algorithm>
#include <mutex>

#include "ZuOS.h"
#include "output/links/DeviceFrame.h"

namespace {
std::mutex g_source_mutex;
NetDiscovery::InterfaceSource g_source;

bool ParseIPv4(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }
}  // namespace

int NetDiscovery::InterfaceAddresses(std::vector<std::string>* addresses) {
    if (addresses == nullptr) return -1;
    InterfaceSource source;
    {
        std::lock_guard<std::mutex> lock(g_source_mutex);
        source = g_source;
    }
    if (source) return source(addresses);
    return ZuOSGetAllNetDevices(nullptr, addresses, nullptr);
}

void NetDiscovery::SetInterfaceSource(InterfaceSource source) {
    std::lock_guard<std::mutex> lock(g_source_mutex);
    g_source = std::move(source);
}

std::string NetDiscovery::BroadcastAddressOf(const std::string& address) {
    const size_t dot = address.rfind('.');
    if (dot == std::string::npos) return {};
    return address.substr(0, dot) + ".255";
}

bool NetDiscovery::IsLocalAddress(const std::string& address) {
    in_addr addr{};
    if (!ParseIPv4(address, &addr)) return false;
    if ((ntohl(addr.s_addr) >> 24) == 127) return true;
    std::vector<std::string> own;
    if (InterfaceAddresses(&own) != 0) return false;
    return std::any_of(own.begin(), own.end(), [&](const std::string& text) {
        in_addr other{};
        return ParseIPv4(text, &other) && other.s_addr == addr.s_addr;
    });
}

std::vector<uint8_t> NetDiscovery::Request() {
    ByteBuffer frame = BuildDeviceFrame(0xFF, 0x0C, nullptr, 0);
    return std::vector<uint8_t>(frame.Bytes(), frame.Bytes() + frame.Length());
}
