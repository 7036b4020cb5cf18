/*
 * Works out where a discovery request is sent and which addresses belong to this host. The
 * interface list comes from a replaceable source kept behind a mutex, or from the system when none
 * is set. From each address the code derives up to two broadcast targets, while a list in the
 * environment can stand in for the system's interfaces. Address checks go through inet_pton, so
 * malformed text is left out rather than reported.
 */
#include "output/links/NetDiscovery.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "ZuOS.h"
#include "output/links/DeviceFrame.h"

namespace {
std::mutex g_source_mutex;
NetDiscovery::InterfaceSource g_source;

bool ParseIPv4(const std::string& text, in_addr* out) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

// Returns a copy, so the lock is released before the source runs; a source that itself calls
// SetInterfaceSource does not deadlock.
NetDiscovery::InterfaceSource InstalledSource() {
    std::lock_guard<std::mutex> lock(g_source_mutex);
    return g_source;
}

// The addresses ZU_DISCOVERY_ADDRS names; nothing when it is unset or empty.
std::optional<std::vector<std::string>> NamedTargets() {
    const char* text = std::getenv("ZU_DISCOVERY_ADDRS");
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::vector<std::string> named;
    const std::string list = text;
    size_t start = 0;
    // The bound includes list.size(): after a trailing comma one more pass sees an empty entry,
    // which fails to parse, and start then moves past the end.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string entry = list.substr(start, comma - start);
        // For an entry of blanks alone, find_first_not_of gives npos and everything is erased; the
        // next line's npos + 1 wraps to 0, which is valid on the empty string.
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        in_addr addr{};
        if (ParseIPv4(entry, &addr) && std::find(named.begin(), named.end(), entry) == named.end())
            named.push_back(entry);
        start = comma + 1;
    }
    // May be empty yet engaged, when no entry parsed: DiscoveryTargets then succeeds with no
    // targets and does not fall back to the interfaces.
    return named;
}
}  // namespace

int NetDiscovery::InterfaceAddresses(std::vector<std::string>* addresses, std::vector<std::string>* masks) {
    if (addresses == nullptr) return -1;
    if (InterfaceSource source = InstalledSource()) return source(addresses);
    return ZuOSGetAllNetDevices(nullptr, addresses, masks);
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

std::string NetDiscovery::SubnetBroadcastOf(const std::string& address, const std::string& mask) {
    in_addr addr{}, net{};
    if (!ParseIPv4(address, &addr) || !ParseIPv4(mask, &net)) return {};
    const uint32_t bits = ntohl(net.s_addr);
    // ~bits is the host part: 0 for a 32-bit mask, 1 for 31 bits. A zero mask would otherwise
    // yield 255.255.255.255.
    if (bits == 0 || ~bits <= 1u) return {};
    in_addr broadcast{};
    broadcast.s_addr = htonl(ntohl(addr.s_addr) | ~bits);
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &broadcast, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

int NetDiscovery::DiscoveryTargets(std::vector<std::string>* targets) {
    if (targets == nullptr) return -1;
    // An installed source takes precedence over the environment.
    if (!InstalledSource()) {
        if (std::optional<std::vector<std::string>> named = NamedTargets()) {
            targets->insert(targets->end(), named->begin(), named->end());
            return 0;
        }
    }
    std::vector<std::string> addresses, masks;
    if (const int r = InterfaceAddresses(&addresses, &masks); r != 0) return r;
    // Pads missing masks with empty text, so masks[i] stays in range and SubnetBroadcastOf gives
    // "" for it.
    masks.resize(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) {
        const std::string dot255 = BroadcastAddressOf(addresses[i]);
        if (dot255.empty()) continue;
        targets->push_back(dot255);
        const std::string own = SubnetBroadcastOf(addresses[i], masks[i]);
        if (!own.empty() && own != dot255) targets->push_back(own);
    }
    return 0;
}

bool NetDiscovery::IsLocalAddress(const std::string& address) {
    in_addr addr{};
    if (!ParseIPv4(address, &addr)) return false;
    // Decided before the interface query, so loopback is recognised even when that query fails.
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
