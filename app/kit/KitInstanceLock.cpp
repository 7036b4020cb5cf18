/*
 * Holds a non-blocking flock on a file whose path is fixed at construction. The open descriptor is
 * the whole state: Acquire sets it, Release and the destructor give it up.
 */
#include "kit/KitInstanceLock.h"

#include <QDir>
#include <QStandardPaths>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

KitInstanceLock::KitInstanceLock(const QString& name, const QString& directory)
{
    const QString dir = directory.isEmpty() ? RuntimeDirectory() : directory;
    path_ = QDir(dir).filePath(name + QStringLiteral(".lock"));
}

KitInstanceLock::~KitInstanceLock() { Release(); }

QString KitInstanceLock::RuntimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

bool KitInstanceLock::Acquire()
{
    // A second open would get its own descriptor, and flock would refuse it even within this
    // process.
    if (fd_ >= 0)
        return true;
    const QByteArray file = QFile::encodeName(path_);
    // O_CLOEXEC keeps programs started by exec from inheriting the descriptor and with it the
    // lock.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The holder's process id, for whoever looks at the file.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Done after locking, so a failed attempt leaves the holder's id in place. Emptying first
    // matters when the old id has more digits than the new one.
    if (::ftruncate(fd, 0) == 0)
        (void)!::write(fd, pid.data(), pid.size());
    fd_ = fd;
    return true;
}

void KitInstanceLock::Release()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
