#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What discovery needs to know about this host: the IPv4 addresses of its network
// interfaces, the addresses a discovery request goes to for each, and whether an
// address is one of the host's own. The interface list normally comes from the
// operating system; tests put their own list in its place so that nothing leaves
// loopback. In place of the system's interfaces the environment may name where the
// requests go:
//   ZU_DISCOVERY_ADDRS  comma-separated IPv4 addresses (e.g. 127.0.0.1); requests go to
//                       these only. An entry that is no IPv4 address is left out.
class NetDiscovery {
public:
    // Fills `addresses` (dotted IPv4 text) with the host's interface addresses; 0 on
    // success, the operating system's error otherwise.
    using InterfaceSource = std::function<int(std::vector<std::string>* addresses)>;

    // The host's interface addresses, from the installed source or the system; the
    // system also gives each one's netmask into `masks` (an installed source gives none).
    static int InterfaceAddresses(std::vector<std::string>* addresses, std::vector<std::string>* masks = nullptr);
    // Replaces the source of interface addresses; an empty function restores the system's.
    static void SetInterfaceSource(InterfaceSource source);

    // The text before the last "." followed by ".255" (192.168.1.20 -> 192.168.1.255,
    // whatever the netmask); "" for a text without a ".".
    static std::string BroadcastAddressOf(const std::string& address);
    // The broadcast address of the interface's own network (10.1.2.3 with 255.255.254.0
    // -> 10.1.3.255); "" when either text is no IPv4 address or the network has no
    // broadcast address (a mask of 31 or 32 bits).
    static std::string SubnetBroadcastOf(const std::string& address, const std::string& mask);
    // Where a discovery request goes for each interface: its ".255" address, then its
    // network's broadcast address where that differs. Interfaces from an installed
    // source have no netmask known and get their ".255" address only. Without an installed
    // source, ZU_DISCOVERY_ADDRS (when set) gives the targets instead of the system's
    // interfaces. 0 on success, the interface query's error otherwise.
    static int DiscoveryTargets(std::vector<std::string>* targets);

    // True for a loopback address (127.0.0.0/8) and for every interface address.
    static bool IsLocalAddress(const std::string& address);

    // The discovery request: command 0x0C to address 0xFF without payload.
    static std::vector<uint8_t> Request();
};
