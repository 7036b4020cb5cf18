// Drives an engine from standard input: each line is `CommandName {json}`. Every reply
// is printed as one JSON line, then "= <code>" for the command.
//
// ZU_RUN_GROW_ON_READ=FILE: FILE grows by 1 MiB (a hole, taking no room) before each piece
// the engine reads of a file, as when another program writes it meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "EventData.h"
#include "core/manager/FileReader.h"
#include "core/manager/ZuDmx.h"

namespace {
const char* g_growing = nullptr;

void Grow(size_t) {
    const int fd = ::open(g_growing, O_WRONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && ::ftruncate(fd, info.st_size + (1 << 20)) != 0)
        std::cerr << "cannot grow " << g_growing << "\n";
    if (fd >= 0) ::close(fd);
}
}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "demo";
    std::string link = argc > 2 ? argv[2] : "";
    DmxMng* engine = nullptr;
    int rc = ZuDmxCreate(&engine, mode, link);
    if (rc != 0 || engine == nullptr) {
        std::cerr << "engine not created (" << rc << ")\n";
        return 2;
    }
    g_growing = std::getenv("ZU_RUN_GROW_ON_READ");
    if (g_growing != nullptr && *g_growing != '\0') zuvaro::dmx::FileReader::SetHook(Grow);
    std::string line;
    while (std::getline(std::cin, line)) {
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        size_t space = line.find_first_of(" \t", start);
        std::string command = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
        std::string json = space == std::string::npos ? std::string() : line.substr(space + 1);
        EventData request(json, [](EventData* reply) { std::cout << reply->json << '\n'; });
        int code = ZuDmxMagic(engine, command, &request);
        std::cout << "= " << code << std::endl;
    }
    ZuDmxDestory(engine);
    return 0;
}
