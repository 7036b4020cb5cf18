#pragma once

#include <QString>

#include <vector>

// One drive root as the download dialog lists it.
struct DriveRoot {
    QString root;        // the folder the drive is mounted on
    bool removable = false;
    QString fileSystem;  // "FAT32", "exFAT", "NTFS", ...; empty when unknown
};

// Where the download dialog takes the drive roots from. The program reads the system's
// mounts; tests put a folder of their own in its place.
class DriveSource {
public:
    virtual ~DriveSource() = default;
    // The roots in the order the system gives them; false when they cannot be read.
    virtual bool List(std::vector<DriveRoot>& out) const = 0;
};

// The mounts of block devices from the mount table; a drive is removable when its disk
// says so under the block-device folder. A FAT file system is named by its kind (FAT12,
// FAT16 or FAT32), read from the device itself, or from the device database when the
// device may not be read. Every place can be named for tests.
class SystemDriveSource : public DriveSource {
public:
    explicit SystemDriveSource(QString mountTable = QStringLiteral("/proc/self/mountinfo"),
                               QString blockFolder = QStringLiteral("/sys/block"),
                               QString deviceFolder = QStringLiteral("/dev"),
                               QString udevFolder = QStringLiteral("/run/udev/data"));
    bool List(std::vector<DriveRoot>& out) const override;

    // The roots in a mount table's text (one mount per line).
    std::vector<DriveRoot> Parse(const QByteArray& table) const;
    // The name a file-system type is known by ("exfat" is "exFAT"); "vfat" gives "FAT",
    // the family, since the type alone does not tell its kind.
    static QString FileSystemName(const QString& type);
    // "FAT12", "FAT16" or "FAT32" as the boot sector of a device or image file says;
    // empty when it cannot be read or holds no FAT file system.
    static QString ProbeFatKind(const QString& device);

private:
    bool IsRemovable(const QString& deviceName) const;
    // The FAT kind of a mounted device: probed, else from the device database by the
    // device number ("8:17"), else "FAT".
    QString FatKind(const QString& source, const QString& deviceNumber) const;

    QString mountTable_;
    QString blockFolder_;
    QString deviceFolder_;
    QString udevFolder_;
};
