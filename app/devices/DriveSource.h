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
// says so under the block-device folder. Both places can be named for tests.
class SystemDriveSource : public DriveSource {
public:
    explicit SystemDriveSource(QString mountTable = QStringLiteral("/proc/self/mountinfo"),
                               QString blockFolder = QStringLiteral("/sys/block"));
    bool List(std::vector<DriveRoot>& out) const override;

    // The roots in a mount table's text (one mount per line).
    std::vector<DriveRoot> Parse(const QByteArray& table) const;
    // The name a file-system type is known by: "vfat" is "FAT32".
    static QString FileSystemName(const QString& type);

private:
    bool IsRemovable(const QString& deviceName) const;

    QString mountTable_;
    QString blockFolder_;
};
