/*
 * Turns the system's mount table into the list of drive roots, each with its file-system name and
 * whether its disk is removable. List reads the table and Parse keeps the lines that name a real
 * device. For each of those, FileSystemName translates the type, FatKind refines a plain "FAT",
 * and IsRemovable looks in the block-device folder. Details that cannot be found fall back to
 * "FAT" or to not removable, so they do not drop the drive.
 */
#include "devices/DriveSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <blkid/blkid.h>

#include <cstring>

namespace {

// Mount-table fields escape space, tab, line feed and backslash as three octal digits.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is read as octal 32 and becomes a space. A backslash with fewer than three
        // characters after it, or with digits that are not octal or exceed a byte, such as "\777"
        // (511), is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// An unreadable file gives an empty array, which IsRemovable then treats like any content other
// than "1".
QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64);
}

}  // namespace

SystemDriveSource::SystemDriveSource(QString mountTable, QString blockFolder, QString deviceFolder,
                                     QString udevFolder)
    : mountTable_(std::move(mountTable)), blockFolder_(std::move(blockFolder)),
      deviceFolder_(std::move(deviceFolder)), udevFolder_(std::move(udevFolder))
{
}

bool SystemDriveSource::List(std::vector<DriveRoot>& out) const
{
    // Cleared before the open, so a failed read leaves an empty list and not the caller's old
    // entries.
    out.clear();
    QFile file(mountTable_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = Parse(file.readAll());
    return true;
}

std::vector<DriveRoot> SystemDriveSource::Parse(const QByteArray& table) const
{
    std::vector<DriveRoot> roots;
    QSet<QString> seen;
    for (const QByteArray& line : table.split('\n')) {
        // id parent major:minor root mount-point options [optional fields] - type source options
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The number of optional fields varies, so type and source are counted from the dash. In
        // "36 25 8:17 / /media/usb rw shared:1 - vfat /dev/sdb1 rw" the dash is field 7, the type
        // 8 and the source 9. Without optional fields the dash is field 6, the lowest index
        // accepted; a missing dash gives -1 and fails the same test.
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QString source = Unescape(fields[dash + 2]);
        if (!source.startsWith(QLatin1String("/dev/")) || source.startsWith(QLatin1String("/dev/loop")))
            continue;
        const QString mountPoint = Unescape(fields[4]);
        // One entry per folder: the first accepted mount on it is kept.
        if (seen.contains(mountPoint))
            continue;
        seen.insert(mountPoint);
        DriveRoot root;
        root.root = mountPoint;
        root.fileSystem = FileSystemName(Unescape(fields[dash + 1]));
        if (root.fileSystem == QLatin1String("FAT"))
            root.fileSystem = FatKind(source, QString::fromLatin1(fields[2]));
        root.removable = IsRemovable(QFileInfo(source).fileName());
        roots.push_back(root);
    }
    return roots;
}

bool SystemDriveSource::IsRemovable(const QString& deviceName) const
{
    if (deviceName.isEmpty() || deviceName.contains(QLatin1String("..")))
        return false;
    const QDir block(blockFolder_);
    if (block.exists(deviceName))
        return ReadSmallFile(block.filePath(deviceName + QStringLiteral("/removable"))).trimmed() == "1";
    // A partition: its folder lies inside its disk's.
    for (const QString& disk : block.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // For "sdb1" there is no folder directly under the block folder, but "sdb/sdb1" exists, so
        // the flag is read from "sdb/removable".
        if (QFileInfo::exists(block.filePath(disk + QLatin1Char('/') + deviceName)))
            return ReadSmallFile(block.filePath(disk + QStringLiteral("/removable"))).trimmed() == "1";
    }
    return false;
}

QString SystemDriveSource::ProbeFatKind(const QString& device)
{
    blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(device).constData());
    if (probe == nullptr)
        return {};
    blkid_probe_enable_superblocks(probe, 1);
    // Both flags are needed, since TYPE and VERSION are looked up below.
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
    QString kind;
    const char* type = nullptr;
    const char* version = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &type, nullptr) == 0 &&
        std::strcmp(type, "vfat") == 0 && blkid_probe_lookup_value(probe, "VERSION", &version, nullptr) == 0)
        kind = QString::fromLatin1(version);
    blkid_free_probe(probe);
    return kind.startsWith(QLatin1String("FAT")) ? kind : QString();
}

QString SystemDriveSource::FatKind(const QString& source, const QString& deviceNumber) const
{
    // "/dev/sdb1" leaves "sdb1", which is then looked up under deviceFolder_, so another folder
    // can stand in for "/dev".
    const QString name = source.mid(5);  // after "/dev/"
    if (!name.isEmpty() && !name.contains(QLatin1String(".."))) {
        const QString kind = ProbeFatKind(QDir(deviceFolder_).filePath(name));
        if (!kind.isEmpty())
            return kind;
    }
    // A device the user may not read: the device database knows what it found on it.
    if (!deviceNumber.isEmpty() && !deviceNumber.contains(QLatin1Char('/'))) {
        // Records of block devices are named "b" plus the device number, so 8:17 is found in
        // "b8:17".
        QFile record(QDir(udevFolder_).filePath(QStringLiteral("b") + deviceNumber));
        if (record.open(QIODevice::ReadOnly))
            for (const QByteArray& line : record.readAll().split('\n'))
                if (line.startsWith("E:ID_FS_VERSION=FAT"))
                    return QString::fromLatin1(line.mid(16).trimmed());
    }
    return QStringLiteral("FAT");
}

QString SystemDriveSource::FileSystemName(const QString& type)
{
    if (type == QLatin1String("vfat"))
        return QStringLiteral("FAT");
    if (type == QLatin1String("exfat"))
        return QStringLiteral("exFAT");
    if (type == QLatin1String("ntfs") || type == QLatin1String("ntfs3"))
        return QStringLiteral("NTFS");
    if (type == QLatin1String("msdos"))
        return QStringLiteral("FAT");
    // Other types are just put in capitals: "ext4" becomes "EXT4".
    return type.toUpper();
}
