#pragma once

#include <sys/types.h>

#include <string>

namespace zu {

// Replaces `path` with `data`: written to a new temporary file beside it, flushed to disk
// and renamed over the target, so a failure leaves the old file as it was. A symbolic link
// is followed and its target replaced; a path naming anything but a regular file (device,
// FIFO, folder) is refused and left alone. An existing file keeps its permission bits; a new
// one gets `mode` (narrowed by the umask). True when every byte landed and the rename succeeded.
bool WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0666);

}  // namespace zu
