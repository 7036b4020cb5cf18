#pragma once

#include <sys/types.h>

#include <string>

namespace zu {

// Replaces `path` with `data`: written to a new temporary file beside it, flushed to disk
// and renamed over the target, so a failure leaves the old file as it was. `mode` gives
// the new file's permission bits (narrowed by the umask). True when every byte landed and the rename succeeded.
bool WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0666);

}  // namespace zu
