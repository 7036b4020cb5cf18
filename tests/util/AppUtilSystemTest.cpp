/*
 * Checks the screen, system and storage queries, mostly on made-up input. Screen tests install a
 * fake source for their own duration. Storage tests fill a TempTree with the proc, sys and dev
 * entries of one case and hand it to StorageInfo as the root of the file system. The parsers for
 * machine and release names are fed from tables. The few checks that ask the real host compare its
 * answers with uname or with each other, since fixed values would not hold everywhere.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "AppUtil.h"
#include "HostInfo.h"
#include "ScreenSource.h"
#include "StorageInfo.h"
#include "TempTree.h"

namespace {

// Answers with what the test puts in its fields. With `display` false the query fails even though
// the list is filled, as on a machine without a display.
class FakeScreens : public ScreenSource {
public:
    bool Screens(std::vector<ScreenInfo>& screens) override {
        screens = list;
        return display;
    }
    bool display = true;
    std::vector<ScreenInfo> list;
};

// Installs a screen source for one test.
class ScreenScope {
public:
    // The source is not owned. Declare it before the scope, so that it is destroyed only after the
    // scope has uninstalled it; this order also holds when an ASSERT leaves the test early.
    explicit ScreenScope(ScreenSource* source) { ScreenSource::Install(source); }
    ~ScreenScope() { ScreenSource::Install(nullptr); }
};

}  // namespace

TEST(AppUtilScreens, RectHoldsPositionAndSize) {
    FakeScreens fake;
    fake.list = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    ScreenScope scope(&fake);

    RECT rect;
    ASSERT_TRUE(AppUtil::GetScreenRect(1, &rect));
    EXPECT_EQ(rect.left, 1920);
    EXPECT_EQ(rect.top, 0);
    // right and bottom carry width and height, not edges: the second screen starts at 1920 and
    // gives 1280 here, not 3200.
    EXPECT_EQ(rect.right, 1280);
    EXPECT_EQ(rect.bottom, 1024);

    rect = {-1, -1, -1, -1};
    EXPECT_FALSE(AppUtil::GetScreenRect(2, &rect));
    EXPECT_FALSE(AppUtil::GetScreenRect(-1, &rect));
    // An index out of range leaves the caller's rect as it was.
    EXPECT_EQ(rect.left, -1);
    EXPECT_FALSE(AppUtil::GetScreenRect(0, nullptr));
    fake.display = false;
    EXPECT_FALSE(AppUtil::GetScreenRect(0, &rect));
}

TEST(AppUtilScreens, NoDisplayNoScreen) {
    const char* saved = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may no longer be valid once the
    // environment is changed.
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    RECT rect;
    EXPECT_FALSE(AppUtil::GetScreenRect(0, &rect));
    if (saved) setenv("DISPLAY", display.c_str(), 1);
}

TEST(AppUtilSystem, MachineAndRelease) {
    // s390x and s390 differ by one letter, which alone decides between 64 and 32 bits.
    const std::pair<const char*, bool> machines[] = {
        {"x86_64", true}, {"aarch64", true}, {"ppc64le", true}, {"riscv64", true}, {"s390x", true},
        {"i686", false},  {"armv7l", false}, {"s390", false},
    };
    for (auto [machine, is64] : machines) EXPECT_EQ(HostInfo::Is64BitMachine(machine), is64) << machine;

    struct Release {
        const char* text;
        bool ok;
        int major, minor;
    };
    // A minor number that is missing or not numeric counts as 0, as in `4` and `6.x`. Without a
    // leading number the parse fails, and both outputs become 0 instead of keeping the -1 set
    // before the call.
    const Release releases[] = {
        {"6.1.0-18-amd64", true, 6, 1}, {"5.15", true, 5, 15}, {"4", true, 4, 0},
        {"6.x", true, 6, 0},            {"abc", false, 0, 0},  {"", false, 0, 0},
    };
    for (const Release& r : releases) {
        int major = -1, minor = -1;
        EXPECT_EQ(HostInfo::ParseRelease(r.text, major, minor), r.ok) << r.text;
        EXPECT_EQ(major, r.major) << r.text;
        EXPECT_EQ(minor, r.minor) << r.text;
    }

    // This host: a 64-bit Linux of version 2 or later.
    utsname host{};
    ASSERT_EQ(uname(&host), 0);
    EXPECT_EQ(AppUtil::System32Bit(), std::string(host.machine) == "i686");
    int major = 0, minor = 0;
    AppUtil::SystemVersion(major, minor);
    EXPECT_GE(major, 2);
}

namespace {

// A superblock of ext4 at offset 1024 with the given UUID bytes.
std::string ExtImage(const unsigned char (&uuid)[16]) {
    // The image holds the 1024 bytes in front of the superblock and the superblock itself. The
    // magic number 0xEF53 is stored low byte first, so 0x53 comes at the lower offset.
    std::string image(2048, '\0');
    image[1024 + 0x38] = '\x53';
    image[1024 + 0x39] = '\xEF';
    for (int i = 0; i < 16; ++i) image[1024 + 0x68 + i] = static_cast<char>(uuid[i]);
    return image;
}

}  // namespace

TEST(AppUtilStorage, VolumeSerialOfTheRootFilesystem) {
    const std::string kExt = "0b5fdc1e-7a2f-4e0a-9c3d-2b1e6f0a9d41";
    struct Case {
        const char* name;
        std::string mountinfo;
        bool byUuid, superblock;
        std::string serial;
    };
    // Serials are UUIDs in lower case without dashes and leading zeros: 0b5fdc1e-... becomes
    // b5fdc1e..., and 1A2B-3C4D becomes 1a2b3c4d. In the first case /dev/root matches no link, so
    // 8:2 has to lead to sda2. In the second 0:40 matches nothing, so the source name has to lead
    // to sda1.
    const Case cases[] = {
        {"device number", "27 1 8:2 / / rw - ext4 /dev/root rw\n", true, false, "b5fdc1e7a2f4e0a9c3d2b1e6f0a9d41"},
        {"source name", "27 1 0:40 / / rw shared:1 - vfat /dev/sda1 rw\n", true, false, "1a2b3c4d"},
        {"last mount wins", "20 1 8:2 / / rw - ext4 /dev/sda2 rw\n30 20 8:1 / / rw - vfat /dev/sda1 rw\n", true,
         false, "1a2b3c4d"},
        {"superblock", "27 1 8:3 / / rw - ext4 /dev/sda3 rw\n", false, true, "1234" + std::string(20, '0') + "abcd"},
        {"unknown device", "27 1 8:9 / / rw - ext4 /dev/sdz9 rw\n", true, false, ""},
        {"nothing on /", "21 27 0:20 / /proc rw - proc proc rw\n", true, false, ""},
    };
    const unsigned char uuid[16] = {0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd};
    for (const Case& c : cases) {
        TempTree tree;
        // A mount on /proc comes first in each file, so taking the first line instead of the one
        // for / would fail.
        tree.Write("proc/self/mountinfo", "21 27 0:20 / /proc rw,relatime - proc proc rw\n" + c.mountinfo);
        if (c.byUuid) {
            // The links dangle, as no dev/sda2 or dev/sda1 is made; finding the serial must not
            // depend on the device being there.
            tree.Link("dev/disk/by-uuid/" + kExt, "../../sda2");
            tree.Link("dev/disk/by-uuid/1A2B-3C4D", "../../sda1");
            tree.Write("sys/class/block/sda2/dev", "8:2\n");
        }
        if (c.superblock) tree.Write("dev/block/8:3", ExtImage(uuid));
        EXPECT_EQ(StorageInfo(tree.Root()).VolumeSerial(), c.serial) << c.name;
    }
}

TEST(AppUtilStorage, DiskSerialOfTheFirstPhysicalDisk) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string serial;
    };
    // Four header bytes, the last of them the length 0x14 = 20, and then 20 characters: 2 blanks,
    // 15 of serial and 3 blanks. The header starts with a NUL, so its size has to be given.
    const std::string page = std::string("\x00\x80\x00\x14", 4) + "  WD-WCC4N1234567   ";
    // Loop and removable devices are passed over, and the first disk left decides: an sda without
    // a serial gives an empty result, not the serial of sdb. Trailing blanks go, leading ones
    // stay. A page that claims 0x40 = 64 bytes but holds 5 gives nothing.
    const Case cases[] = {
        {"sata vpd page",
         {{"loop0/dev", "7:0\n"},
          {"sda/device/vpd_pg80", page},
          {"sda/removable", "0\n"},
          {"sr0/device/serial", "CDROM\n"},
          {"sr0/removable", "1\n"}},
         "  WD-WCC4N1234567"},
        {"nvme", {{"nvme0n1/device/serial", "S3EVNX0K123456      \n"}, {"sda/device/serial", "later\n"}}, "S3EVNX0K123456"},
        {"virtio", {{"vda/device/modalias", "virtio:d00000002v00001AF4\n"}, {"vda/serial", "9266385627843340\n"}},
         "9266385627843340"},
        {"cut at NUL", {{"sda/device/serial", std::string("ABC\0\0\0", 6)}}, "ABC"},
        {"page longer than its data", {{"sda/device/vpd_pg80", std::string("\x00\x80\x00\x40", 4) + "SHORT"}}, ""},
        {"first disk has none", {{"sda/device/model", "x\n"}, {"sdb/device/serial", "SECOND\n"}}, ""},
        {"removable only", {{"sdb/device/serial", "STICK\n"}, {"sdb/removable", "1\n"}}, ""},
        {"no disks", {}, ""},
    };
    for (const Case& c : cases) {
        TempTree tree;
        // Made even when a case lists no files, so that case sees an empty folder and not a
        // missing one.
        tree.Dir("sys/block");
        for (const auto& [path, bytes] : c.files) tree.Write("sys/block/" + path, bytes);
        EXPECT_EQ(StorageInfo(tree.Root()).DiskSerial(), c.serial) << c.name;
    }
}

TEST(AppUtilStorage, DiskSnFallsBackToZero) {
    const std::string sn = AppUtil::GetDiskSN();
    ASSERT_FALSE(sn.empty());
    EXPECT_EQ(sn.find('\n'), std::string::npos);
    const std::string disk = AppUtil::GetDiskSerialNumber();
    const std::string volume = AppUtil::GetVolumeSerialNumber();
    // Whether the host shows a serial is not known in advance, so the expected value follows the
    // same order: disk, then volume, then "0".
    EXPECT_EQ(sn, !disk.empty() ? disk : !volume.empty() ? volume : "0");
}
