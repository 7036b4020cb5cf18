#pragma once

#include <string>

// Identifiers of the system's storage, read from /proc/self/mountinfo, /dev/disk/by-uuid
// and sysfs under a root folder ("" for the running system; tests pass a folder that
// stands for "/").
class StorageInfo {
public:
    explicit StorageInfo(std::string root = {});

    // UUID of the filesystem mounted on "/": lower-case hex digits without dashes and
    // leading zeros ("0" for an all-zero UUID); "" when none is known.
    std::string VolumeSerial() const;
    // Serial number of the first physical, non-removable disk in name order; trailing
    // blanks removed (never the first character); "" when that disk reports none.
    std::string DiskSerial() const;

private:
    std::string Path(const std::string& path) const { return root_ + path; }
    std::string UuidOfDevice(const std::string& majorMinor, const std::string& source) const;
    std::string SuperblockUuid(const std::string& device) const;

    std::string root_;
};
