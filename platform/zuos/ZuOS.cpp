/*
 * Reports the host's identity, build stamps, program folder and IPv4 interfaces. The serial number
 * is found once and kept for the life of the process, while the folder and the interface list are
 * read afresh on each call. The buffer version of the folder lookup builds on the string version
 * and adds only the size check.
 */
#include "ZuOS.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef ZU_VERSION
#define ZU_VERSION "1.0.0"
#endif

const char* ZuOSGetSN() {
    // The static string is filled by the first call and keeps the returned pointer valid
    // afterwards. Reading with >> takes the first word, so the line end is left out, and an
    // unreadable or empty file moves on to the next path.
    static const std::string sn = [] {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            std::ifstream in(path);
            std::string id;
            if (in >> id && !id.empty()) return id;
        }
        return std::string("000000000000");
    }();
    return sn.c_str();
}

const char* ZuOSGetCompileVersion() { return ZU_VERSION; }

// Both macros are fixed when this source file is compiled, so rebuilding only other files leaves
// the stamp as it was.
const char* ZuOSGetCompileDateTime() { return __DATE__ " " __TIME__; }

const char* ZuOSGetIMEI() { return ""; }

std::string ZuOSAppDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

bool ZuOSGetAppDir(char* buf, size_t size) {
    if (buf == nullptr || size == 0) return false;
    buf[0] = '\0';
    std::string dir = ZuOSAppDir();
    // The extra 1 is for the closing NUL: a path of 10 characters needs a size of at least 11.
    if (dir.empty() || dir.size() + 1 > size) return false;
    std::memcpy(buf, dir.c_str(), dir.size() + 1);
    return true;
}

int ZuOSGetAllNetDevices(std::vector<std::string>* names, std::vector<std::string>* addresses,
                         std::vector<std::string>* masks) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // An interface can come without an address, so the null test must stand before the family
        // is read. An interface with two IPv4 addresses gives two entries.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
        inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
        if (addresses) addresses->emplace_back(text);
        if (names) names->emplace_back(it->ifa_name ? it->ifa_name : "");
        if (masks) {
            char mask[INET_ADDRSTRLEN] = {};
            // A missing netmask still adds an empty text, which keeps the three lists aligned by
            // index.
            if (it->ifa_netmask != nullptr)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr, mask,
                          sizeof mask);
            masks->emplace_back(mask);
        }
    }
    freeifaddrs(list);
    return 0;
}
