/*
 * Reads a port from the environment on each call, keeping the default unless the whole text is a
 * decimal number in range.
 */
#include "output/links/DevicePorts.h"

#include <cstdlib>
#include <string>

namespace {
int FromEnvironment(const char* name, int fallback, int lowest) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // "81x" stops at the x; an overflowing number becomes a limit of long, out of range.
    if (*end != '\0' || value < lowest || value > 65535) return fallback;
    return static_cast<int>(value);
}
}  // namespace

int DevicePorts::Udp() { return FromEnvironment("ZU_UDP_PORT", 8890, 1); }
int DevicePorts::Tcp() { return FromEnvironment("ZU_TCP_PORT", 81, 1); }
int DevicePorts::UdpLocal() { return FromEnvironment("ZU_UDP_LOCAL_PORT", 8890, 0); }
