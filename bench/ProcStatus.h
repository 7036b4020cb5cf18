// The process's own memory figures, for the benchmarks that report them.
#pragma once

#include <fstream>
#include <string>

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
inline long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}
