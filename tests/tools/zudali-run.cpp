// Drives the DALI library on a simulated interface and bus, on virtual time. The bus is
// described by the JSON file named on the command line (none: no interface attached).
// Each input line is `CommandName {json}`; every reply is printed as one JSON line,
// every listener event as "event <name> <json>", then "= <code>" for the command.
// Lines starting with a dot look at the simulation:
//   .bus     the state of every gear (JSON)      .log    the frame log
//   .clear   empties the frame log               .time   the virtual time in ms
//   .unplug / .plug   detach or attach the interface
//   .pull N           pull the interface out once N more frames were written
//   .delay MS         answers become readable MS ms after their frame (late past 300)
//   .power I on|off   switch the I-th gear of the description on or off
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "DaliClock.h"
#include "DaliSimClock.h"
#include "DaliSimHidBackend.h"
#include "DaliSimInterface.h"
#include "EventData.h"
#include "IDaliListener.h"
#include "ZuDali.h"

namespace {
struct PrintingListener : IDaliListener {
    void OnEvent(const std::string& event, EventData* data) override {
        std::cout << "event " << event << ' ' << (data != nullptr ? data->json : "") << '\n';
    }
};
// ".pull N", ".delay MS" and ".power I on|off"; false for anything else.
bool SimCommand(DaliSimInterface& iface, const std::string& line) {
    std::istringstream in(line);
    std::string what;
    long value = 0;
    if (!(in >> what >> value) || value < 0 || value > 1000000) return false;
    if (what == ".pull") {
        iface.PullAfterFrames(static_cast<int>(value));
        return true;
    }
    if (what == ".delay") {
        iface.SetAnswerDelay(static_cast<int>(value));
        return true;
    }
    std::string state;
    if (what != ".power" || !(in >> state) || (state != "on" && state != "off") ||
        static_cast<size_t>(value) >= iface.Bus().GearCount())
        return false;
    iface.Bus().Gear(static_cast<size_t>(value)).SetPowered(state == "on");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    DaliSimClock clock;
    DaliSimInterface iface(clock);
    DaliSimHidBackend backend;
    backend.Add(&iface);
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        if (!in || !iface.LoadJson(text.str(), &error)) {
            std::cerr << argv[1] << ": " << (error.empty() ? "cannot be read" : error) << '\n';
            return 2;
        }
    } else {
        iface.SetPlugged(false);
    }
    ZuHidSetBackend(&backend);
    DaliClock::Install([&](int ms) { clock.SleepMs(ms); }, [&] { return clock.NowMs(); });

    DaliMng* mng = nullptr;
    int rc = ZuDaliCreate(&mng);
    if (rc != 0 || mng == nullptr) {
        std::cerr << "library not created (" << rc << ")\n";
        return 2;
    }
    PrintingListener listener;
    ZuDaliAddListener(mng, &listener);

    std::string line;
    while (std::getline(std::cin, line)) {
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        size_t end = line.find_last_not_of(" \t\r");
        line = line.substr(start, end - start + 1);
        if (line == ".bus") std::cout << iface.Bus().StateJson() << '\n';
        else if (line == ".log") std::cout << iface.Bus().FramesText();
        else if (line == ".clear") iface.ClearFrames();
        else if (line == ".time") std::cout << clock.NowMs() << '\n';
        else if (line == ".unplug") iface.SetPlugged(false);
        else if (line == ".plug") iface.SetPlugged(true);
        else if (line[0] == '.') {
            if (!SimCommand(iface, line)) std::cerr << "unknown: " << line << '\n';
        }
        else {
            size_t space = line.find_first_of(" \t");
            std::string command = line.substr(0, space);
            std::string json = space == std::string::npos ? std::string() : line.substr(space + 1);
            EventData request(json, [](EventData* reply) { std::cout << reply->json << '\n'; });
            int code = ZuDaliMagic(mng, command, &request);
            std::cout << "= " << code << std::endl;
        }
    }
    ZuDaliDestory(mng);
    DaliClock::Install({}, {});
    ZuHidSetBackend(nullptr);
    return 0;
}
