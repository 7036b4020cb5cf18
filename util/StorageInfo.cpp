/*
 * Finds identifiers of the root filesystem and of the first fixed disk by reading system files
 * below root_. VolumeSerial takes the device number and source of "/" from mountinfo, looks for
 * them among the by-uuid links and, failing that, reads the ext superblock from the device itself.
 * DiskSerial walks the block devices in name order and tries several places for the serial. Files
 * that cannot be read count as empty text, so a failure just leads on to the next way or to "".
 */
#include "StorageInfo.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// At most `limit` bytes of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string data(limit, '\0');
    in.read(data.data(), static_cast<std::streamsize>(limit));
    // Cuts the buffer to what was really read; the size is not asked beforehand because files in
    // /proc and sysfs do not report it reliably.
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

std::string FirstLine(const std::string& path) {
    std::string text = ReadFile(path, 4096);
    return text.substr(0, text.find('\n'));
}

std::vector<std::string> SortedNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // A directory is listed in no fixed order; sorting makes the choice of the first match
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// UUID text as lower-case hex without dashes and leading zeros.
std::string CompactUuid(const std::string& uuid) {
    std::string out;
    for (char c : uuid) {
        if (c == '-') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Only zeros before the first kept character are dropped: "00A0-1B" becomes "a01b".
        if (out.empty() && c == '0') continue;
        out.push_back(c);
    }
    // An all-zero UUID would otherwise end up empty and look like no UUID at all.
    if (out.empty() && !uuid.empty()) out.push_back('0');
    return out;
}

// A serial as the device reports it, cut at its first NUL, without the file's line end
// and without trailing blanks (the first character always stays).
std::string CleanSerial(std::string text) {
    text = text.substr(0, text.find('\0'));
    // The line end has to go first, or blanks standing before it would not be at the end of the
    // text.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    return text;
}

// The unit serial number page (0x80) of a SCSI or SATA disk.
std::string SerialFromVpdPage(const std::string& page) {
    if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return {};
    // The length is stored high byte first after two header bytes: 00 14 means 20 characters,
    // starting at offset 4.
    size_t length = (static_cast<size_t>(static_cast<uint8_t>(page[2])) << 8) | static_cast<uint8_t>(page[3]);
    // A page that claims more than was read is rejected whole, not cut short.
    if (length > page.size() - 4) return {};
    return page.substr(4, length);
}

}  // namespace

StorageInfo::StorageInfo(std::string root) : root_(std::move(root)) {}

std::string StorageInfo::VolumeSerial() const {
    // The last mount on "/" is the one in sight.
    std::string majorMinor, source;
    std::istringstream lines(ReadFile(Path("/proc/self/mountinfo"), 4 << 20));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        // Field 2 is the device number as "major:minor" and field 4 the mount point.
        if (f.size() < 5 || f[4] != "/") continue;
        // The number of optional fields before the "-" varies, so the source is located from the
        // dash: the type follows it, then the source.
        auto dash = std::find(f.begin() + 5, f.end(), "-");
        if (dash == f.end() || f.end() - dash < 3) continue;
        majorMinor = f[2];
        source = *(dash + 2);
    }
    if (majorMinor.empty()) return {};
    std::string uuid = UuidOfDevice(majorMinor, source);
    // Reading the device needs permission to open it; without that the result is empty and the
    // source path is tried next.
    if (uuid.empty()) uuid = SuperblockUuid(Path("/dev/block/" + majorMinor));
    if (uuid.empty() && source.rfind("/dev/", 0) == 0) uuid = SuperblockUuid(Path(source));
    return uuid;
}

std::string StorageInfo::UuidOfDevice(const std::string& majorMinor, const std::string& source) const {
    // Some filesystems, such as btrfs, show a device number in mountinfo that belongs to no block
    // device, so the name of the source is accepted as a match too.
    std::string sourceName = source.rfind("/dev/", 0) == 0 ? BaseName(source) : std::string();
    std::string dir = Path("/dev/disk/by-uuid");
    for (const std::string& uuid : SortedNames(dir)) {
        std::error_code ec;
        // The link is read, not followed: "../../sda1" yields the name sda1, which also works
        // below a test root.
        fs::path target = fs::read_symlink(dir + "/" + uuid, ec);
        if (ec) continue;
        std::string name = target.filename().string();
        if (FirstLine(Path("/sys/class/block/" + name + "/dev")) == majorMinor ||
            (!sourceName.empty() && name == sourceName))
            return CompactUuid(uuid);
    }
    return {};
}

std::string StorageInfo::SuperblockUuid(const std::string& device) const {
    // ext2/3/4: superblock at 1024, magic 0xEF53 (little-endian) at +0x38, UUID at +0x68.
    std::string block = ReadFile(device, 2048);
    if (block.size() < 2048) return {};
    const auto* sb = reinterpret_cast<const uint8_t*>(block.data()) + 1024;
    if ((sb[0x38] | (sb[0x39] << 8)) != 0xEF53) return {};
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 16; ++i) {
        // High half of the byte first, so 0x3F becomes "3f".
        hex.push_back(digits[sb[0x68 + i] >> 4]);
        hex.push_back(digits[sb[0x68 + i] & 0xF]);
    }
    return CompactUuid(hex);
}

std::string StorageInfo::DiskSerial() const {
    for (const std::string& name : SortedNames(Path("/sys/block"))) {
        std::string disk = Path("/sys/block/" + name);
        std::error_code ec;
        if (!fs::exists(disk + "/device", ec)) continue;  // loop, zram, device-mapper, ...
        // A missing "removable" file reads as "" and the disk counts as fixed.
        if (FirstLine(disk + "/removable") == "1") continue;
        for (const char* file : {"/device/serial", "/serial"}) {
            std::string serial = CleanSerial(ReadFile(disk + file, 4096));
            if (!serial.empty()) return serial;
        }
        // This return ends the search at the first fixed disk, even when its serial is empty;
        // later disks are not tried.
        return CleanSerial(SerialFromVpdPage(ReadFile(disk + "/device/vpd_pg80", 4096)));
    }
    return {};
}
