// Drives an engine from standard input: each line is `CommandName {json}`. Every reply
// is printed as one JSON line, then "= <code>" for the command.
#include <iostream>
#include <string>

#include "EventData.h"
#include "core/manager/ZuDmx.h"

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "demo";
    std::string link = argc > 2 ? argv[2] : "";
    DmxMng* engine = nullptr;
    int rc = ZuDmxCreate(&engine, mode, link);
    if (rc != 0 || engine == nullptr) {
        std::cerr << "engine not created (" << rc << ")\n";
        return 2;
    }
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
