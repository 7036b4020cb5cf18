/*
 * Interprets the text that uname reports, without calling uname itself. ParseRelease reads up to
 * two numbers through ReadNumber, which moves a shared position along the text.
 */
#include "HostInfo.h"

#include <cctype>

namespace {

// Reads a decimal number at text[pos], advancing pos; false when there is no digit.
bool ReadNumber(const std::string& text, size_t& pos, int& value) {
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
    long long v = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // Growth stops once the value reaches 1000000000, so it cannot overflow; further digits
        // are still consumed, leaving pos behind the whole number.
        if (v < 1000000000) v = v * 10 + (text[pos] - '0');
        ++pos;
    }
    value = static_cast<int>(v > 1000000000 ? 1000000000 : v);
    return true;
}

}  // namespace

bool HostInfo::Is64BitMachine(const std::string& machine) {
    return machine.find("64") != std::string::npos || machine == "s390x" || machine == "alpha";
}

bool HostInfo::ParseRelease(const std::string& release, int& major, int& minor) {
    major = 0;
    minor = 0;
    size_t pos = 0;
    int value = 0;
    if (!ReadNumber(release, pos, value)) return false;
    major = value;
    if (pos < release.size() && release[pos] == '.') {
        ++pos;
        // A release such as "6.x" keeps minor at 0 and still succeeds.
        if (ReadNumber(release, pos, value)) minor = value;
    }
    return true;
}
