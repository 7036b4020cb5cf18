#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace zu {

namespace {

std::atomic<bool> g_unnamed_temporaries{true};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

// The file a write to `path` lands in: symbolic links are followed (relative targets from the
// link's own folder), so the link stays and its target is replaced. Empty after a loop.
std::string ResolveLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return {};
        const std::string next(target, static_cast<size_t>(n));
        path = next[0] == '/' ? next : FolderOf(path) + next;
    }
    return {};
}

bool IsDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Removes the temporaries "NAME.~PID.N" of `path` that processes which no longer run left
// behind (killed between writing and renaming).
void RemoveStaleTemporaries(const std::string& path) {
    const std::string folder = FolderOf(path);
    const std::string prefix = path.substr(folder.size()) + ".~";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t dot = name.find('.', prefix.size());
        if (dot == std::string::npos) continue;
        const std::string pid_text = name.substr(prefix.size(), dot - prefix.size());
        if (!IsDigits(pid_text.c_str()) || !IsDigits(name.c_str() + dot + 1) || pid_text.size() > 9) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Gives the unnamed file behind `fd` the name `name`.
bool LinkUnnamed(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The temporary being written: its descriptor and, once it has one, its name. Whatever
// leaves the write early, an exception of the producer included, closes the one and removes
// the other.
struct Temporary {
    int fd = -1;
    std::string name;

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { Discard(); }

    void Discard() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!name.empty()) ::unlink(name.c_str());
        name.clear();
    }
    // Renames the (closed) temporary over `path`; on failure it is removed.
    bool RenameTo(const std::string& path) {
        if (::rename(name.c_str(), path.c_str()) != 0) return false;
        name.clear();
        return true;
    }
};

}  // namespace

void SetUnnamedTemporaries(bool allowed) { g_unnamed_temporaries = allowed; }

bool WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode) {
    return WriteFileAtomic(path, [&data](const AtomicPut& put) { return put(data.data(), data.size()); }, mode);
}

bool WriteFileAtomic(const std::string& requested, const std::function<bool(const AtomicPut& put)>& produce,
                     mode_t mode) {
    if (requested.empty()) return false;
    const std::string path = ResolveLinks(requested);
    if (path.empty()) return false;

    // Only a regular file is ever replaced; a device, FIFO or folder stays as it is. An
    // existing file keeps its permission bits.
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return false;
    if (!exists && errno != ENOENT) return false;

    RemoveStaleTemporaries(path);

    // Written into an unnamed file of the target's folder where the file system offers one,
    // so a process killed while writing leaves nothing; it gets a name only to be renamed.
    static std::atomic<unsigned> serial{0};
    auto next_name = [&] { return path + ".~" + std::to_string(::getpid()) + "." + std::to_string(serial++); };
    // The umask can only narrow `mode`, so a private file stays private.
    auto fill = [&](int fd) {
        const AtomicPut put = [fd](const char* bytes, size_t size) { return WriteAll(fd, bytes, size); };
        return (!exists || ::fchmod(fd, existing.st_mode & 07777) == 0) && produce(put) && ::fsync(fd) == 0;
    };

    const std::string folder = FolderOf(path);
    Temporary temp;
    if (g_unnamed_temporaries)
        temp.fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (temp.fd >= 0) {
        if (!fill(temp.fd)) return false;
        bool linked = false;
        for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
            std::string name = next_name();
            linked = LinkUnnamed(temp.fd, name);
            if (linked) temp.name = std::move(name);
            else if (errno != EEXIST) break;
        }
        const bool closed = ::close(temp.fd) == 0;
        temp.fd = -1;
        if (linked && closed) return temp.RenameTo(path);
        temp.Discard();
        if (!closed) return false;
        // No way to name the file here: written again under a name.
    }

    for (int attempt = 0; attempt < 100 && temp.fd < 0; ++attempt) {
        std::string name = next_name();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return false;
        if (fd >= 0) temp.fd = fd, temp.name = std::move(name);
    }
    if (temp.fd < 0) return false;
    bool ok = fill(temp.fd);
    if (::close(temp.fd) != 0) ok = false;
    temp.fd = -1;
    return ok && temp.RenameTo(path);
}

}  // namespace zu
