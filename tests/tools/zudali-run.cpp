// Drives the DALI library on a simulated interface and bus, on virtual time (the help text
// below says how; `zudali-run --help` prints it).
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

// Printed by --help and by .help. The dot commands it lists are handled in two places: those
// without arguments in main, the others in SimCommand.
const char kHelp[] =
    "usage: zudali-run [BUS.json]\n"
    "Drives the DALI library on a simulated interface and the bus the JSON file describes\n"
    "(none: no interface attached), on virtual time. Each input line is `CommandName {json}`;\n"
    "every reply is printed as one JSON line, every listener event as \"event <name> <json>\",\n"
    "then \"= <code>\" for the command. Lines starting with a dot look at the simulation:\n"
    "  .bus              the state of every gear (JSON)\n"
    "  .log              the frame log            .clear   empties the frame log\n"
    "  .time             the virtual time in ms   .help    this text\n"
    "  .unplug / .plug   detach or attach the interface\n"
    "  .pull N           pull the interface out once N more frames were written\n"
    "  .delay MS         answers become readable MS ms after their frame (late past 300)\n"
    "  .power I on|off   switch the I-th gear of the description on or off\n"
    "  .miss I ADDR N    the I-th gear does not hear its next N frames whose address byte\n"
    "                    is ADDR (hex), as gear off for the moment of each\n"
    "  .collide on|off   equal answers of several gear collide (on), or read as one (off,\n"
    "                    the default)\n";

// Writes to the same stream as the replies, so events and replies appear in the order they happen.
// An event without data ends after the space behind its name.
struct PrintingListener : IDaliListener {
    void OnEvent(const std::string& event, EventData* data) override {
        std::cout << "event " << event << ' ' << (data != nullptr ? data->json : "") << '\n';
    }
};
// The I-th gear of the description, read from `in`; null when there is none.
DaliSimGear* GearOf(DaliSimInterface& iface, std::istringstream& in) {
    // Counted from 0. Read as a signed number so that "-1" is refused here instead of wrapping to
    // a huge index.
    long index = -1;
    if (!(in >> index) || index < 0 || static_cast<size_t>(index) >= iface.Bus().GearCount())
        return nullptr;
    return &iface.Bus().Gear(static_cast<size_t>(index));
}

// ".pull N", ".delay MS", ".power I on|off", ".miss I ADDR N" and ".collide on|off"; false
// for anything else.
bool SimCommand(DaliSimInterface& iface, const std::string& line) {
    std::istringstream in(line);
    std::string what, state;
    if (!(in >> what)) return false;
    if (what == ".collide") {
        if (!(in >> state) || (state != "on" && state != "off")) return false;
        iface.Bus().SetEqualAnswersCollide(state == "on");
        return true;
    }
    if (what == ".power" || what == ".miss") {
        // Takes the index from the same stream, which leaves the state or the address as the next
        // word.
        DaliSimGear* gear = GearOf(iface, in);
        if (gear == nullptr) return false;
        if (what == ".power") {
            if (!(in >> state) || (state != "on" && state != "off")) return false;
            gear->SetPowered(state == "on");
            return true;
        }
        unsigned address = 0;
        long count = 0;
        // The address is hexadecimal and the count decimal: ".miss 0 1F 10" means address 31, ten
        // frames. Without std::dec the count would be read as 16. The limits make both casts below
        // lossless.
        if (!(in >> std::hex >> address >> std::dec >> count) || address > 0xFF || count < 0 ||
            count > 1000000)
            return false;
        gear->MissNext(static_cast<uint8_t>(address), static_cast<int>(count));
        return true;
    }
    long value = 0;
    // The one number that .pull and .delay share. An unknown dot command ends here too, or at the
    // last return if a number follows it.
    if (!(in >> value) || value < 0 || value > 1000000) return false;
    if (what == ".pull") {
        iface.PullAfterFrames(static_cast<int>(value));
        return true;
    }
    if (what == ".delay") {
        iface.SetAnswerDelay(static_cast<int>(value));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kHelp;
        return 0;
    }
    // Locals go in reverse order, so the clock outlives the interface built on it, and the
    // interface outlives the backend that was given its address.
    DaliSimClock clock;
    DaliSimInterface iface(clock);
    DaliSimHidBackend backend;
    backend.Add(&iface);
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        // A file that cannot be opened leaves `in` failed; LoadJson is then not called and `error`
        // stays empty, hence the "cannot be read" text.
        if (!in || !iface.LoadJson(text.str(), &error)) {
            std::cerr << argv[1] << ": " << (error.empty() ? "cannot be read" : error) << '\n';
            return 2;
        }
    } else {
        iface.SetPlugged(false);
    }
    // The simulated backend and clock are in place before the library object is created, so its
    // creation already runs on them.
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
        // Trims both ends, the '\r' of CRLF input included: "  .bus \r" becomes ".bus". Blank
        // lines are skipped, so line[0] below exists.
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        size_t end = line.find_last_not_of(" \t\r");
        line = line.substr(start, end - start + 1);
        if (line == ".bus") std::cout << iface.Bus().StateJson() << '\n';
        else if (line == ".log") std::cout << iface.Bus().FramesText();
        else if (line == ".clear") iface.ClearFrames();
        else if (line == ".time") std::cout << clock.NowMs() << '\n';
        else if (line == ".help") std::cout << kHelp;
        else if (line == ".unplug") iface.SetPlugged(false);
        else if (line == ".plug") iface.SetPlugged(true);
        else if (line[0] == '.') {
            // Goes to standard error, which keeps standard output to results.
            if (!SimCommand(iface, line)) std::cerr << "unknown: " << line << '\n';
        }
        else {
            // Splits at the first blank: `Name {"a": 1}` gives "Name" and `{"a": 1}`. With no
            // blank the whole line is the command and the JSON is empty.
            size_t space = line.find_first_of(" \t");
            std::string command = line.substr(0, space);
            std::string json = space == std::string::npos ? std::string() : line.substr(space + 1);
            EventData request(json, [](EventData* reply) { std::cout << reply->json << '\n'; });
            int code = ZuDaliMagic(mng, command, &request);
            // std::endl flushes the replies and events buffered before it too, so a program
            // reading through a pipe gets the command's output up to here at once.
            std::cout << "= " << code << std::endl;
        }
    }
    // The library goes first, while the listener, clock and backend it was given still exist.
    // After that the clock hooks and the backend pointer are taken out, as they refer to locals of
    // main.
    ZuDaliDestory(mng);
    DaliClock::Install({}, {});
    ZuHidSetBackend(nullptr);
    return 0;
}
