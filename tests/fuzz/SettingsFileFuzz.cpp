// The settings file as it is read at start-up, with every value the program asks for.
#include "shell/AppSettings.h"
#include "FuzzInput.h"

#include <unistd.h>

#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = "/tmp/zu-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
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
