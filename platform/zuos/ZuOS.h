#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Host identity and environment services.

// Hardware serial number: derived from the machine id (hexadecimal text).
const char* ZuOSGetSN();
// Build version, e.g. "1.0.0".
const char* ZuOSGetCompileVersion();
// Build date and time, e.g. "Dec 14 2026 13:00:00".
const char* ZuOSGetCompileDateTime();
// No modem here: always "".
const char* ZuOSGetIMEI();

// Writes the folder of the running executable (no trailing '/') into buf as a
// NUL-terminated text. A path that does not fit leaves buf empty and gives false:
// it is never cut.
bool ZuOSGetAppDir(char* buf, size_t size);
// The same, without a size limit; "" when it cannot be found.
std::string ZuOSAppDir();

// Fills `addresses` with the IPv4 addresses of the host's interfaces (dotted text, up
// interfaces, loopback excluded); `names` receives the interface names and `masks` the
// netmasks, in the same order (either may be null). Returns 0 on success.
int ZuOSGetAllNetDevices(std::vector<std::string>* names, std::vector<std::string>* addresses,
                         std::vector<std::string>* masks);
