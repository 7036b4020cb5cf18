/*
 * Gives a download a private folder whose name begins with the process id, and clears the folders
 * whose process has gone. Construction and clearing both need a base folder that OwnFolder
 * accepts. A failed construction leaves the path empty, which PrivateFile and the destructor
 * check.
 */
#include "client/DownloadFolder.h"

#include "kit/KitInstanceLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The base folder, made when missing; false unless it is a folder of this user that no one
// else may enter.
bool OwnFolder(const fs::path& base)
{
    ::mkdir(base.c_str(), 0700);
    // The result of mkdir is not needed, since this look decides; lstat refuses a link put in the
    // folder's place.
    struct stat info {};
    return ::lstat(base.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

}  // namespace

fs::path DownloadFolder::DefaultBase()
{
    return fs::path(KitInstanceLock::RuntimeDirectory().toStdString()) / "stagora-downloads";
}

void DownloadFolder::ClearLeftovers(const fs::path& base)
{
    std::error_code error;
    if (!OwnFolder(base))
        return;
    for (const auto& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        const size_t dash = name.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 9)
            continue;
        const std::string pid = name.substr(0, dash);
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // At most nine digits get here, so the number fits: 999999999 is below the 2147483647 of a
        // 32-bit pid_t.
        const pid_t owner = static_cast<pid_t>(std::stol(pid));
        // Signal 0 delivers nothing. Only ESRCH proves the process gone; EPERM means it runs under
        // another user.
        if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

DownloadFolder::DownloadFolder(const fs::path& base)
{
    if (!OwnFolder(base))
        return;
    std::string pattern = (base / (std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

DownloadFolder::~DownloadFolder()
{
    std::error_code error;
    if (!path_.empty())
        fs::remove_all(path_, error);
}

fs::path DownloadFolder::PrivateFile(const char* name) const
{
    if (path_.empty())
        return {};
    const fs::path file = path_ / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    ::close(fd);
    return file;
}
