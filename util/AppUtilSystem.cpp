/*
 * Answers questions about the host by passing them to the helper classes and turning their results
 * into plain values. Screens come from the source current at the call, kernel facts from uname,
 * and serials from a temporary StorageInfo with an empty root.
 */
#include <sys/utsname.h>

#include "AppUtil.h"
#include "HostInfo.h"
#include "ScreenSource.h"
#include "StorageInfo.h"

bool AppUtil::GetScreenRect(int index, RECT* rect) {
    if (rect == nullptr || index < 0) return false;
    std::vector<ScreenInfo> screens;
    if (!ScreenSource::Current().Screens(screens) || static_cast<size_t>(index) >= screens.size()) return false;
    const ScreenInfo& screen = screens[static_cast<size_t>(index)];
    rect->left = screen.x;
    rect->top = screen.y;
    rect->right = screen.width;
    rect->bottom = screen.height;
    return true;
}

bool AppUtil::System32Bit() {
    utsname name{};
    // When uname fails, the pointer size of this build decides, so a 64-bit build answers false.
    if (uname(&name) != 0) return sizeof(void*) == 4;
    return !HostInfo::Is64BitMachine(name.machine);
}

void AppUtil::SystemVersion(int& major, int& minor) {
    major = 0;
    minor = 0;
    utsname name{};
    if (uname(&name) == 0) HostInfo::ParseRelease(name.release, major, minor);
}

std::string AppUtil::GetVolumeSerialNumber() { return StorageInfo().VolumeSerial(); }

std::string AppUtil::GetDiskSerialNumber() { return StorageInfo().DiskSerial(); }

std::string AppUtil::GetDiskSN() {
    std::string sn = GetDiskSerialNumber();
    if (sn.empty()) sn = GetVolumeSerialNumber();
    return sn.empty() ? std::string("0") : sn;
}
