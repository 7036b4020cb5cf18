/*
 * Reads a file in pieces through one descriptor and detects changes made meanwhile. Open records
 * size and modification time, Read advances taken_ towards that size, and Finish compares the file
 * with the record. The outcome is kept in state_: once it is no longer kRead, Read gives 0 and
 * Finish repeats it until the next Open. ReadWhole runs the whole sequence, and bytes from Read
 * count as complete only after Finish returns kRead.
 */
#include "core/manager/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace zuvaro::dmx {

namespace {
// Shared by all readers, and atomic because it may be set while other threads read.
std::atomic<void (*)(size_t)> g_hook{nullptr};
}  // namespace

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

FileRead FileReader::Open(const std::string& path, uint64_t largest) {
    if (fd_ >= 0) ::close(fd_);
    size_ = taken_ = 0;
    // Set to failure first, so that the early returns below leave a reader that yields no bytes.
    state_ = FileRead::kUnreadable;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return state_;
    struct stat info {};
    // Checks the open descriptor, not the path, so the file examined is the one that gets read
    // even if the name is replaced.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return state_;
    if (static_cast<uint64_t>(info.st_size) > largest) return state_ = FileRead::kTooLarge;
    size_ = static_cast<uint64_t>(info.st_size);
    modified_ = info.st_mtim;
    return state_ = FileRead::kRead;
}

void FileReader::Hook() const {
    if (auto* hook = g_hook.load(std::memory_order_relaxed)) hook(static_cast<size_t>(taken_));
}

size_t FileReader::Read(char* into, size_t n) {
    if (state_ != FileRead::kRead || taken_ == size_ || n == 0) return 0;
    // With size 10 and 8 bytes taken, a request for 4 is cut to 2.
    if (n > size_ - taken_) n = static_cast<size_t>(size_ - taken_);
    Hook();
    for (;;) {
        const ssize_t got = ::read(fd_, into, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) state_ = FileRead::kUnreadable;
        if (got == 0) state_ = FileRead::kChanged;  // shorter than it was
        if (got <= 0) return 0;
        taken_ += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
    }
}

FileRead FileReader::Finish() {
    if (state_ != FileRead::kRead) return state_;
    Hook();
    // Probes one byte past the recorded size to notice growth.
    if (taken_ == size_) {
        char more = 0;
        ssize_t got = 0;
        do got = ::read(fd_, &more, 1);
        while (got < 0 && errno == EINTR);
        if (got < 0) return state_ = FileRead::kUnreadable;
        if (got > 0) return state_ = FileRead::kChanged;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return state_ = FileRead::kUnreadable;
    // The time comparison catches a rewrite that kept the length.
    if (static_cast<uint64_t>(info.st_size) != size_ || info.st_mtim.tv_sec != modified_.tv_sec ||
        info.st_mtim.tv_nsec != modified_.tv_nsec)
        return state_ = FileRead::kChanged;
    return state_;
}

FileRead FileReader::ReadWhole(const std::string& path, uint64_t largest, std::string& out) {
    out.clear();
    FileReader file;
    FileRead state = file.Open(path, largest);
    if (state != FileRead::kRead) return state;
    // Room for exactly the size it was opened with; a file that grows meanwhile is refused,
    // not followed.
    std::string data(static_cast<size_t>(file.Size()), '\0');
    constexpr size_t kPiece = size_t{1} << 20;
    size_t used = 0;
    while (used < data.size()) {
        const size_t got = file.Read(data.data() + used, std::min(kPiece, data.size() - used));
        // A 0 here means state_ has left kRead, so Finish reports the failure and the partly
        // filled buffer is dropped.
        if (got == 0) break;
        used += got;
    }
    state = file.Finish();
    if (state == FileRead::kRead) out = std::move(data);
    return state;
}

bool FileReader::IsReadableFile(const std::string& path) {
    FileReader file;
    return file.Open(path, UINT64_MAX) == FileRead::kRead;
}

uint64_t FileReader::MemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // An unknown amount counts as unlimited.
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

void FileReader::SetHook(void (*hook)(size_t read)) { g_hook.store(hook); }

}  // namespace zuvaro::dmx
