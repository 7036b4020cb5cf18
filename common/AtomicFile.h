#pragma once

#include <sys/types.h>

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

// Whether unnamed temporaries are tried at all (default true); false writes named ones
// only, as on a file system without O_TMPFILE.
void SetUnnamedTemporaries(bool allowed);

}  // namespace zu
