#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace zu {

// Replaces `path` with `data`: written to a new temporary file beside it, flushed to disk
// and renamed over the target, so a failure leaves the old file as it was. The temporary
// is an unnamed file (O_TMPFILE) that is named only just before the rename, so a process
// killed while writing leaves nothing behind; where the file system refuses unnamed files it
// is "NAME.~PID.N", and such files of processes that no longer run are removed on the next
// write of NAME. A symbolic link
// is followed and its target replaced; a path naming anything but a regular file (device,
// FIFO, folder) is refused and left alone. An existing file keeps its permission bits; a new
// one gets `mode` (narrowed by the umask). True when every byte landed and the rename succeeded.
bool WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0666);

// Takes the next piece of the content; false when it could not be written.
using AtomicPut = std::function<bool(const char* data, size_t size)>;
// The same with the content made piece by piece, so it need not be held whole: `produce`
// hands the pieces to `put` in order and answers whether the content is complete; false
// leaves the old file as it was. It may be called a second time, to make the whole content
// again from the start. An exception it throws (out of memory too) passes on, with the old
// file as it was and the temporary closed and removed.
bool WriteFileAtomic(const std::string& path, const std::function<bool(const AtomicPut& put)>& produce,
                     mode_t mode = 0666);

// Whether unnamed temporaries are tried at all (default true); false writes named ones
// only, as on a file system without O_TMPFILE.
void SetUnnamedTemporaries(bool allowed);

}  // namespace zu
