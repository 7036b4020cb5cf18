#pragma once

#include <string>

// Reading of the kernel's identification (uname).
class HostInfo {
public:
    // True for the machine names of 64-bit systems (x86_64, aarch64, ppc64le, s390x, ...).
    static bool Is64BitMachine(const std::string& machine);
    // Major and minor number of a kernel release such as "6.1.0-18-amd64". False, and
    // both 0, when the text does not begin with a number.
    static bool ParseRelease(const std::string& release, int& major, int& minor);
};
