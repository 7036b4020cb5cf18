#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace zuvaro::dmx {

// How reading a file ended.
enum class FileRead {
    kRead,        // every byte, and the file is still as it was opened
    kUnreadable,  // missing, not a regular file, or a read failed
    kTooLarge,    // larger than its format allows: nothing was read
    kChanged,     // it grew, shrank or was written while read
};

// A file that a request names, read no further than its format allows and the size it had
// when it was opened. Opened without blocking, so that a FIFO or device never holds the
// caller; only a regular file is read at all.
class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the regular file at path when it is at most `largest` bytes long.
    FileRead Open(const std::string& path, uint64_t largest);
    // Bytes of the file when it was opened.
    uint64_t Size() const { return size_; }
    // The next bytes, at most n, of the size the file had when opened: their count, 0 after
    // the last one, and 0 as well once a read failed or the file ended early.
    size_t Read(char* into, size_t n);
    // After the last piece: kRead when the file holds nothing beyond the bytes read and its
    // size and modification time are those it was opened with.
    FileRead Finish();

    // The whole file at path into `out` (left empty unless kRead).
    static FileRead ReadWhole(const std::string& path, uint64_t largest, std::string& out);
    // Whether path names a regular file that opens for reading; a FIFO or device under the
    // name is not waited for.
    static bool IsReadableFile(const std::string& path);
    // The machine's memory in bytes.
    static uint64_t MemoryBytes();

    // Called on the reading thread before each piece of a file is read and before its end is
    // checked, with the bytes read so far: lets a test hold or change a file half-way.
    // Null for none.
    static void SetHook(void (*hook)(size_t read));

private:
    void Hook() const;

    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t taken_ = 0;
    timespec modified_{};
    FileRead state_ = FileRead::kUnreadable;
};

}  // namespace zuvaro::dmx
