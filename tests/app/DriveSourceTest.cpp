#include "AppTestFiles.h"
#include "QStringPrinter.h"

#include <devices/DriveSource.h>

#include <gtest/gtest.h>

namespace {

// A mount table and block-device folder as the system shows them: a fixed disk, a stick
// (partition of a removable disk) mounted under a name with a blank, a whole removable
// card, a bind mount of the stick, and mounts that are no drives.
TEST(DriveSource, MountsOfBlockDevicesWithTheirRemovableFlagAndFileSystem)
{
    TempFolder sys;
    sys.Write("sda/removable", "0\n");
    sys.Write("sda/sda1/partition", "1\n");
    sys.Write("sdb/removable", "1\n");
    sys.Write("sdb/sdb1/partition", "1\n");
    sys.Write("mmcblk0/removable", "1\n");
    sys.Write("loop0/removable", "0\n");
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
        "24 22 7:0 / /snap/core/1 ro shared:5 - squashfs /dev/loop0 ro\n"
        "40 22 8:17 / /media/me/MY\\040STICK rw shared:9 master:3 - vfat /dev/sdb1 rw,uid=1000\n"
        "41 22 179:0 / /mnt/card rw - exfat /dev/mmcblk0 rw\n"
        "42 22 8:17 / /media/me/MY\\040STICK rw - vfat /dev/sdb1 rw\n"
        "43 22 0:40 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "broken line\n";
    TempFolder proc;
    const auto mountinfo = proc.Write("mountinfo", table);
    // The stick cannot be read here; the device database knows its kind.
    TempFolder dev;
    TempFolder udev;
    udev.Write("b8:17", "S:disk/by-label/STICK\nE:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\n");
    SystemDriveSource source(QString::fromStdString(mountinfo.string()), QString::fromStdString(sys.path.string()),
                             QString::fromStdString(dev.path.string()), QString::fromStdString(udev.path.string()));
    std::vector<DriveRoot> roots;
    ASSERT_TRUE(source.List(roots));

    const struct {
        const char* root;
        bool removable;
        const char* fileSystem;
    } expected[] = {{"/", false, "EXT4"}, {"/media/me/MY STICK", true, "FAT32"}, {"/mnt/card", true, "exFAT"}};
    ASSERT_EQ(roots.size(), std::size(expected));
    for (size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(roots[i].root, QString::fromUtf8(expected[i].root)) << i;
        EXPECT_EQ(roots[i].removable, expected[i].removable) << i;
        EXPECT_EQ(roots[i].fileSystem, QString::fromUtf8(expected[i].fileSystem)) << i;
    }

    SystemDriveSource missing(QString::fromStdString((proc.path / "none").string()));
    roots.push_back({});
    EXPECT_FALSE(missing.List(roots));
    EXPECT_TRUE(roots.empty());
}

// A FAT file system is named by its kind as its boot sector says, whatever the mount table
// calls it; one that can be read neither way is only known as FAT.
TEST(DriveSource, FatCardsAreNamedByTheKindTheirFileSystemHolds)
{
    TempFolder dev;
    for (int bits : {12, 16, 32})
        ASSERT_TRUE(MakeFatImage(dev.path / ("sdc" + std::to_string(bits)), bits)) << "mkfs.fat of dosfstools";
    dev.Write("sdd1", std::string(65536, '\0'));
    TempFolder sys;
    TempFolder udev;
    TempFolder proc;
    const auto mountinfo = proc.Write("mountinfo",
                                      "50 22 8:44 / /media/a rw - vfat /dev/sdc12 rw\n"
                                      "51 22 8:45 / /media/b rw - vfat /dev/sdc16 rw\n"
                                      "52 22 8:46 / /media/c rw - vfat /dev/sdc32 rw\n"
                                      "53 22 8:47 / /media/d rw - msdos /dev/sdc16 rw\n"
                                      "54 22 8:49 / /media/e rw - vfat /dev/sdd1 rw\n");
    SystemDriveSource source(QString::fromStdString(mountinfo.string()), QString::fromStdString(sys.path.string()),
                             QString::fromStdString(dev.path.string()), QString::fromStdString(udev.path.string()));
    std::vector<DriveRoot> roots;
    ASSERT_TRUE(source.List(roots));
    std::vector<QString> kinds;
    for (const DriveRoot& root : roots)
        kinds.push_back(root.fileSystem);
    EXPECT_EQ(kinds, (std::vector<QString>{"FAT12", "FAT16", "FAT32", "FAT16", "FAT"}));
    EXPECT_EQ(SystemDriveSource::ProbeFatKind(QString::fromStdString((dev.path / "sdc16").string())), "FAT16");
    EXPECT_EQ(SystemDriveSource::ProbeFatKind(QString::fromStdString((dev.path / "none").string())), "");
}

}  // namespace
