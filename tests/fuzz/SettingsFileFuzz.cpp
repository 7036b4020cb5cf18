// The settings file as it is read at start-up, with every value the program asks for.
#include "shell/AppSettings.h"
#include "FuzzInput.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader takes a path: the input goes to a file in memory, reached through /proc,
    // so no disk write is made per input.
    static const int fd = ::memfd_create("zu-fuzz-settings", 0);
    static const std::string file = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    AppSettings settings;
    settings.Load(file);
    settings.ConnectType();
    settings.Language();
    settings.GuideSwitchedOff();
    for (int n = 1; n <= 4; ++n) settings.RecentFile(n);
    settings.RecentPath();
    settings.UniverseCount();
    return 0;
}
