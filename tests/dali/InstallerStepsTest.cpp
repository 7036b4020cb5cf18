#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DaliTestRig.h"

// What an installer does after a 1: the command again, or the step the reply or the README
// names. Judged on the line as it stands once power is back everywhere: no short address held
// twice once any step gave 0, and the way out gives 0 once the line allows it.

namespace {

// The table's entry of every address, as GetBallastInfo gives it.
std::vector<std::string> Entries(DaliTestRig& rig) {
    std::vector<std::string> out;
    for (int a = 0; a < 64; ++a) out.push_back(rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0));
    return out;
}

// What is wrong with a command's moves: each gear that held an address before and holds
// another now (gear moved by the command itself, ChangeAddr's, aside) must be named by a
// move of the reply with the random address it holds, and its entry must be where it went.
std::string Renumbered(DaliTestRig& rig, const DaliRun& run, const std::vector<int>& before,
                       const std::vector<int>& after, const std::vector<std::string>& entries_before,
                       const std::set<size_t>& removed) {
    std::ostringstream out;
    const std::vector<std::string> entries = Entries(rig);
    const std::vector<DaliRun::Move> moves = run.Moves();
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (removed.count(i) != 0 || before[i] < 0 || after[i] < 0 || before[i] == after[i]) continue;
        const DaliRun::Move move{static_cast<int>(rig.bus().Gear(i).random_address()), before[i], after[i]};
        if (std::find(moves.begin(), moves.end(), move) == moves.end())
            out << "gear " << i << " moved from " << before[i] << " to " << after[i] << " unnamed; ";
        if (entries[static_cast<size_t>(after[i])] != entries_before[static_cast<size_t>(before[i])])
            out << "gear " << i << " moved from " << before[i] << " to " << after[i] << " without its entry; ";
    }
    for (const DaliRun::Move& m : moves) {
        bool real = false;
        for (size_t i = 0; i < before.size() && i < after.size(); ++i)
            real = real || (before[i] == m.from && after[i] == m.to);
        if (!real) out << "a move from " << m.from << " to " << m.to << " that no gear made; ";
    }
    return out.str();
}

// `addressed` gear at 0.. and `fresh` gear without an address.
std::vector<DaliSimGearConfig> Line(int addressed, int fresh) {
    std::vector<DaliSimGearConfig> gear;
    for (int a = 0; a < addressed; ++a)
        gear.push_back(SceneGear(a, 0x100000u + 0x0B0000u * static_cast<uint32_t>(a), 11u + 7u * static_cast<uint32_t>(a)));
    for (int k = 0; k < fresh; ++k)
        gear.push_back(SceneGear(-1, 0x050000u + 0x0A0000u * static_cast<uint32_t>(k), 97u + static_cast<uint32_t>(k)));
    return gear;
}

// Addresses the gear hold (in the order added), gear taken off the line left out as -2.
std::vector<int> Held(DaliTestRig& rig, const std::set<size_t>& removed) {
    std::vector<int> out;
    for (size_t i = 0; i < rig.bus().GearCount(); ++i)
        out.push_back(removed.count(i) != 0 ? -2 : rig.bus().Gear(i).short_address());
    return out;
}

// One installer's step: a command with the code it must give (kAny: not judged), a wall
// switch, a luminaire taken off the line or a new one put on.
constexpr int kAny = -99;
struct Step {
    enum Act { kRun, kOff, kOn, kRemove, kAdd } act = kRun;
    std::string command, json = "{}";
    int code = kAny;
    std::vector<size_t> gear;  // kOff, kOn, kRemove
    // kRun: gear `gear[0]` is switched off (with `on`: on) once the frame with this address and
    // data byte has been on the bus (0: none).
    uint8_t off_address = 0, off_data = 0;
    bool on = false;
    int off_answer = -1;  // and the frame was answered with this byte (-1: any)
    int back_after = 0;   // switched off: on again after this many frames more (0: never)
    // kRun: a reply must name these addresses under `key` (empty key: not judged).
    const char* key = "";
    std::vector<int> named;
    uint32_t random = 0;  // kAdd: the new gear's random address
    // kRun: the answer to the command's frame `late_frame` comes `late_ms` late (0: none).
    int late_frame = 0, late_ms = 0;
    bool after_one = false;  // kRun: only when the command before gave 1 (the way out)
};

Step Cmd(const std::string& command, const std::string& json, int code) {
    Step s;
    s.command = command;
    s.json = json;
    s.code = code;
    return s;
}
Step Cmd(const std::string& command, int code) { return Cmd(command, "{}", code); }
Step Naming(Step s, const char* key, std::vector<int> named) {
    s.key = key;
    s.named = std::move(named);
    return s;
}
// The command switches gear g off right after this frame went out.
Step OffAfter(Step s, size_t g, uint8_t address, uint8_t data) {
    s.gear = {g};
    s.off_address = address;
    s.off_data = data;
    return s;
}
// The command switches gear g off right after it answered this frame with `answer`.
Step OffAfterAnswer(Step s, size_t g, uint8_t address, uint8_t data, uint8_t answer) {
    s = OffAfter(s, g, address, data);
    s.off_answer = answer;
    return s;
}
// A blip: gear g off right after this frame, on again `frames` frames later.
Step Blip(Step s, size_t g, uint8_t address, uint8_t data, int frames) {
    s = OffAfter(s, g, address, data);
    s.back_after = frames;
    return s;
}
// The command switches gear g on right after this frame went out.
Step OnAfter(Step s, size_t g, uint8_t address, uint8_t data) {
    s = OffAfter(s, g, address, data);
    s.on = true;
    return s;
}
// The answer to the command's frame k comes `ms` late.
Step Late(Step s, int k, int ms) {
    s.late_frame = k;
    s.late_ms = ms;
    return s;
}
// The step run only after a 1.
Step IfOne(Step s) {
    s.after_one = true;
    return s;
}
Step Switch(Step::Act act, std::vector<size_t> gear) {
    Step s;
    s.act = act;
    s.gear = std::move(gear);
    return s;
}
Step Add(uint32_t random) {
    Step s;
    s.act = Step::kAdd;
    s.random = random;
    return s;
}

struct Case {
    const char* name;
    std::vector<DaliSimGearConfig> gear;
    std::vector<Step> steps;
    std::vector<int> end;  // where the gear end (removed ones: -2); empty: not judged
};

std::vector<DaliSimGearConfig> Plus(std::vector<DaliSimGearConfig> a, const std::vector<DaliSimGearConfig>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Line(4, 0), detected first or not, and `command` at address 2 with the answer to its frame
// `frame` 2.1 s late; after a 1, the command again gives 0 and 2 is deleted.
Case LateAnswer(const char* name, const char* command, bool detect, int frame) {
    const std::string json = R"({"addr":2})";
    std::vector<Step> steps;
    if (detect) steps.push_back(Cmd("DetectAddr", 0));
    steps.push_back(Late(Cmd(command, json, kAny), frame, 2100));
    steps.push_back(IfOne(Cmd(command, json, 0)));
    return {name, Line(4, 0), steps, {0, 1, -1, 3}};
}

std::vector<size_t> Range(size_t from, size_t to) {
    std::vector<size_t> v;
    for (size_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

std::vector<int> RunCase(const Case& c) {
    DaliTestRig rig;
    for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
    std::set<size_t> removed;
    int last_code = 0;
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const Step& s = c.steps[k];
        if (s.after_one && last_code == 0) continue;
        const std::string what = std::string(c.name) + ", step " + std::to_string(k + 1) + " " + s.command;
        switch (s.act) {
            case Step::kOff:
            case Step::kRemove:
                for (size_t g : s.gear) rig.bus().Gear(g).SetPowered(false);
                if (s.act == Step::kRemove) removed.insert(s.gear.begin(), s.gear.end());
                break;
            case Step::kOn:
                for (size_t g : s.gear) rig.bus().Gear(g).SetPowered(true);
                break;
            case Step::kAdd:
                rig.AddGear(SceneGear(-1, s.random, s.random & 0xFFu));
                break;
            case Step::kRun: {
                const std::vector<int> before = Held(rig, removed);
                const std::vector<std::string> entries = Entries(rig);
                if (s.late_ms > 0) rig.iface.DelayAnswerOf(s.late_frame, s.late_ms);
                bool done = false;
                int back = s.back_after;
                if (s.off_address != 0 || s.off_data != 0) {
                    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
                        if (done && back > 0 && --back == 0) rig.bus().Gear(s.gear[0]).SetPowered(true);
                        if (!done && f.address == s.off_address && f.data == s.off_data &&
                            (s.off_answer < 0 || (f.answers == 1 && f.answer == s.off_answer))) {
                            done = true;
                            rig.bus().Gear(s.gear[0]).SetPowered(s.on);
                        }
                    });
                }
                const DaliRun run = rig.Run(s.command, s.json);
                rig.bus().SetFrameObserver(nullptr);
                rig.iface.DropDelays();
                last_code = run.code;
                if (s.code != kAny) {
                    EXPECT_EQ(run.code, s.code) << what;
                }
                if (s.command != "ChangeAddr" && s.command != "ChangeBallastAddr") {
                    EXPECT_EQ(Renumbered(rig, run, before, Held(rig, removed), entries, removed), "") << what;
                }
                if (*s.key != '\0') {
                    EXPECT_EQ(run.List(s.key), s.named) << what << ": " << s.key;
                }
                break;
            }
        }
        // Power back everywhere: the addresses the gear keep.
        const std::vector<int> held = Held(rig, removed);
        EXPECT_FALSE(HeldTwice(held)) << what << ": an address held twice: " << ListText(held);
    }
    if (!c.end.empty()) {
        EXPECT_EQ(Held(rig, removed), c.end) << c.name;
    }
    return Held(rig, removed);
}

}  // namespace

// The installer's sequences: a command, a wall switch or a fault, then the same again and the
// README's step. Each ends with every luminaire powered and a 0; no step leaves an address held
// twice.
TEST(DaliInstallerSteps, EveryOneHasAWayOut) {
    const std::vector<size_t> off16 = Range(1, 6);
    const std::vector<int> heard16 = {1, 2, 3, 4, 5, 6};
    const std::vector<Case> cases = {
        // Eight commissioned gear and two new ones, gear 1-6 switched off: a search over every
        // gear gives 1 as often as it runs and gives their addresses to nobody; once they are
        // back it gives 0.
        {"InitAssignAddr with gear off",
         Line(8, 2),
         {Cmd("DetectAddr", 0), Switch(Step::kOff, off16), Naming(Cmd("InitAssignAddr", 1), "unmet_addrs", heard16),
          Naming(Cmd("InitAssignAddr", 1), "unmet_addrs", heard16), Cmd("ExtendAssignAddr", 0),
          Switch(Step::kOn, off16), Cmd("InitAssignAddr", 0)},
         {}},
        {"ScanDevice with gear off",
         Line(8, 2),
         {Cmd("DetectAddr", 0), Switch(Step::kOff, off16), Naming(Cmd("ScanDevice", 1), "unmet_addrs", heard16),
          Cmd("ScanDevice", 1), Switch(Step::kOn, off16), Cmd("ScanDevice", 0)},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // ClearAddr cannot show gear 1-6 left: 1, naming them; the searches after it give 1 and
        // none of their addresses; powered again, ClearAddr gives 0.
        {"ClearAddr with gear off, then InitAssignAddr twice",
         Line(8, 2),
         {Cmd("DetectAddr", 0), Switch(Step::kOff, off16), Naming(Cmd("ClearAddr", 1), "unshown_addrs", heard16),
          Cmd("InitAssignAddr", 1), Cmd("InitAssignAddr", 1), Switch(Step::kOn, off16), Cmd("ClearAddr", 0),
          Cmd("InitAssignAddr", 0)},
         {}},
        // ScanDevice (1) with gear 3 off, then a move onto its address: refused, before and after
        // power returns; a move elsewhere gives 0.
        {"ScanDevice with one gear off, then ChangeAddr onto it",
         Line(4, 0),
         {Cmd("DetectAddr", 0), Switch(Step::kOff, {3}), Cmd("ScanDevice", 1),
          Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":3})", 1), Switch(Step::kOn, {3}),
          Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":3})", 1),
          Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":9})", 0)},
         {0, 9, 2, 3}},
        // A replaced luminaire: the search gives the new gear a free address; DeleteAddr at the old
        // one's address, where nothing answers, frees it (1: no gear showed a delete); the move
        // onto it gives 0.
        {"A replaced luminaire takes the old one's address",
         Line(4, 0),
         {Cmd("DetectAddr", 0), Switch(Step::kRemove, {2}), Add(0x0C0000), Cmd("ExtendAssignAddr", 0),
          Cmd("ChangeAddr", R"({"old_addr":4,"new_addr":2})", 1), Cmd("DeleteAddr", R"({"addr":2})", 1),
          Cmd("ChangeAddr", R"({"old_addr":4,"new_addr":2})", 0)},
         {0, 1, -2, 3, 2}},
        // The same after a search over every gear: it gives 1 naming 2 until 2 is freed.
        {"A replaced luminaire, searched over every gear",
         Line(4, 0),
         {Cmd("DetectAddr", 0), Switch(Step::kRemove, {2}), Add(0x0C0000),
          Naming(Cmd("ScanDevice", 1), "unmet_addrs", {2}), Cmd("DeleteAddr", R"({"addr":2})", 1),
          Cmd("ScanDevice", 0)},
         {}},
        // A move whose gear went off after its DTR0 read-back, before the store: 1, and the target
        // is kept from other moves while the gear is off; back on, the same move gives 0.
        {"ChangeAddr with its gear off before the store",
         Line(4, 0),
         {Cmd("DetectAddr", 0), OffAfter(Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":9})", 1), 1, 0x03, 0x98),
          Cmd("ChangeAddr", R"({"old_addr":2,"new_addr":9})", 1), Switch(Step::kOn, {1}),
          Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":9})", 0)},
         {0, 9, 2, 3}},
        // The same, the gear going off right after the store: it holds 9, so 9 stays taken; back
        // on, the same move gives 0 (it took), and so does the move back.
        {"ChangeAddr with its gear off after the store, the same move again",
         Line(4, 0),
         {Cmd("DetectAddr", 0), OffAfter(Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":9})", 1), 1, 0x03, 0x80),
          Cmd("ChangeAddr", R"({"old_addr":2,"new_addr":9})", 1), Switch(Step::kOn, {1}),
          Cmd("ChangeAddr", R"({"old_addr":2,"new_addr":9})", 1),
          Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":9})", 0), Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":9})", 1)},
         {0, 9, 2, 3}},
        {"ChangeAddr with its gear off after the store, the move back",
         Line(4, 0),
         {Cmd("DetectAddr", 0), OffAfter(Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":9})", 1), 1, 0x03, 0x80),
          Switch(Step::kOn, {1}), Cmd("ChangeAddr", R"({"old_addr":9,"new_addr":1})", 0)},
         {0, 1, 2, 3}},
        {"ChangeBallastAddr with its gear off after the store, the same move again",
         Line(4, 0),
         {Cmd("DetectAddr", 0),
          OffAfter(Cmd("ChangeBallastAddr", R"({"old_addr":1,"new_addr":9})", 1), 1, 0x03, 0x80),
          Switch(Step::kOn, {1}), Cmd("ChangeBallastAddr", R"({"old_addr":1,"new_addr":9})", 0)},
         {0, 9, 2, 3}},
        // An answer 2.1 s late (the presence question, a random address read, the read after the
        // delete), on a fresh library and on a detected line: the command again gives 0.
        LateAnswer("ClearBallastAddr with its presence answered late", "ClearBallastAddr", false, 0),
        LateAnswer("ClearBallastAddr on a detected line, its presence answered late", "ClearBallastAddr", true, 0),
        LateAnswer("ClearBallastAddr on a detected line, its random address answered late", "ClearBallastAddr", true,
                   1),
        LateAnswer("ClearBallastAddr, the gear's answer after the delete late", "ClearBallastAddr", false, 25),
        LateAnswer("DeleteAddr with its presence answered late", "DeleteAddr", false, 0),
        // A luminaire replaced on a line of 24: the search over every gear names its address; it
        // is freed with DeleteAddr and the search run again gives 0 and moves no working gear
        // onto it. The README's steps then put the new gear there, and no live luminaire loses
        // its address.
        {"A search run again after a delete",
         Line(24, 0),
         {Cmd("DetectAddr", 0), Cmd("Read", 0), Switch(Step::kRemove, {5}), Add(0x0C0000),
          Naming(Cmd("InitAssignAddr", 1), "unmet_addrs", {5}), Cmd("DeleteAddr", R"({"addr":5})", 1),
          Naming(Cmd("InitAssignAddr", 0), "unmet_addrs", {}), Cmd("DeleteAddr", R"({"addr":5})", 1),
          Cmd("ChangeAddr", R"({"old_addr":24,"new_addr":5})", 0), Cmd("InitAssignAddr", 0)},
         {0, 1, 2, 3, 4, -2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 5}},
        // Gear at addresses the library never heard (a fresh library): handed out again from 0,
        // each move named with the gear's entry; the search again moves nothing.
        {"InitAssignAddr on a fresh library",
         {SceneGear(5, 0x300000, 3), SceneGear(9, 0x200000, 4), SceneGear(-1, 0x100000, 5)},
         {Cmd("InitAssignAddr", 0), Cmd("InitAssignAddr", 0)},
         {2, 1, 0}},
        // Two new gear draw one random address and take 2 together; one is switched off at the
        // wall right after and on again 30 frames later, across the check's INITIALISE and its
        // reading of the random address at 2: the search parts them all the same.
        {"Twins, one switched off after its program",
         Plus(Line(2, 0), {SceneGear(-1, 0x050000, 97), SceneGear(-1, 0x050000, 98)}),
         {Cmd("DetectAddr", 0), Blip(Cmd("ExtendAssignAddr", 0), 3, 0xB7, 0x05, 30), Cmd("ScanDevice", 0)},
         {}},
        {"Twins, one switched off after the check's INITIALISE",
         Plus(Line(2, 0), {SceneGear(-1, 0x050000, 97), SceneGear(-1, 0x050000, 98)}),
         {Cmd("DetectAddr", 0), Blip(Cmd("ExtendAssignAddr", 0), 3, 0xA5, 0x05, 30), Cmd("ScanDevice", 0)},
         {}},
        {"Twins, one switched off before the check reads the random address",
         Plus(Line(2, 0), {SceneGear(-1, 0x050000, 97), SceneGear(-1, 0x050000, 98)}),
         {Cmd("DetectAddr", 0), Blip(Cmd("ExtendAssignAddr", 0), 2, 0xA5, 0x05, 30), Cmd("ScanDevice", 0)},
         {}},
        // Found by the random sessions (seed 7): gear 1 met by a search over every gear and
        // switched off right after keeps 1 (the table heard it there): no later search gives 1
        // to another gear. Back on, the search again gives 0.
        {"InitAssignAddr with a gear off once met",
         Line(4, 2),
         {Cmd("DetectAddr", 0), OffAfterAnswer(Cmd("InitAssignAddr", 1), 1, 0xBB, 0x00, 0x03),
          Naming(Cmd("InitAssignAddr", 1), "unmet_addrs", {1}), Switch(Step::kOn, {1}),
          Cmd("InitAssignAddr", 0)},
         {}},
        // A blip of gear 2 while ClearAddr reads its random address: read again before any
        // delete reaches it, 0. Off from there to the end: 1, naming 2; back on, the same again
        // gives 0.
        {"ClearAddr with a blip while it reads a random address",
         Line(4, 0),
         {Cmd("DetectAddr", 0), Blip(Cmd("ClearAddr", 0), 2, 0x05, 0xC2, 30)},
         {-1, -1, -1, -1}},
        {"ClearAddr with a gear off from its random address on",
         Line(4, 0),
         {Cmd("DetectAddr", 0), Naming(OffAfter(Cmd("ClearAddr", 1), 2, 0x05, 0xC2), "unshown_addrs", {2}),
          Cmd("ClearAddr", 1), Switch(Step::kOn, {2}), Cmd("ClearAddr", 0)},
         {-1, -1, -1, -1}},
        // A search whose new gear went off after it was programmed: that address stays taken; back
        // on, the search again gives 0.
        {"ExtendAssignAddr with the new gear off after its program",
         Line(4, 2),
         {Cmd("DetectAddr", 0), OffAfter(Cmd("ExtendAssignAddr", kAny), 4, 0xB7, 0x09), Switch(Step::kOn, {4}),
          Cmd("ExtendAssignAddr", 0), Cmd("InitAssignAddr", 0)},
         {}},
    };
    for (const Case& c : cases) RunCase(c);
}

// Two gear at one address (as twins that stayed off through a search leave them): ScanDevice
// gives the second found a free address, names the move and takes the address's entry along.
TEST(DaliInstallerSteps, ScanDeviceNamesTheGearItParts) {
    DaliTestRig rig;
    for (const DaliSimGearConfig& g : {SceneGear(0, 0x100000, 4), SceneGear(2, 0x300000, 5), SceneGear(2, 0x400000, 6)})
        rig.AddGear(g);
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    ASSERT_EQ(rig.Run("Read").code, 2);
    const std::string entry = Entries(rig)[2];
    const DaliRun run = rig.Run("ScanDevice");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Held(rig, {}), (std::vector<int>{0, 2, 1}));
    const int random = static_cast<int>(rig.bus().Gear(2).random_address());
    EXPECT_EQ(run.Moves(), (std::vector<DaliRun::Move>{{random, 2, 1}}));
    EXPECT_EQ(Entries(rig)[1], entry);
    // Again: nothing moves.
    const DaliRun again = rig.Run("ScanDevice");
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.Moves().empty());
    EXPECT_EQ(Held(rig, {}), (std::vector<int>{0, 2, 1}));
}

// A table restored from a file: it lists 0..3; the luminaire at 2 was replaced. And a file that
// lists only 0..2, loaded over that table while gear 3 is off: 3 stays taken.
TEST(DaliInstallerSteps, ARestoredTable) {
    struct File {
        std::string path;
        ~File() { std::remove(path.c_str()); }
    };
    auto save = [](int gear, File& f) {
        char pattern[] = "/tmp/dali-steps-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        f.path = pattern;
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : Line(gear, 0)) rig.AddGear(g);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        ASSERT_EQ(rig.Run("SaveToFile", R"({"path":")" + f.path + R"("})").code, 0);
    };
    File four, three;
    save(4, four);
    save(3, three);
    const std::string file = R"({"path":")" + four.path + R"("})";
    RunCase({"a file listing 0..2 over one listing 0..3, gear 3 off",
             Line(4, 0),
             {Switch(Step::kOff, {3}), Cmd("LoadFromFile", file, 0),
              Cmd("LoadFromFile", R"({"path":")" + three.path + R"("})", 0),
              Cmd("ChangeAddr", R"({"old_addr":1,"new_addr":3})", 1), Switch(Step::kOn, {3})},
             {0, 1, 2, 3}});
    RunCase({"restored table, luminaire 2 replaced",
             Line(4, 0),
             {Cmd("LoadFromFile", file, 0), Switch(Step::kRemove, {2}), Add(0x0C0000), Cmd("ExtendAssignAddr", 0),
              Cmd("ChangeAddr", R"({"old_addr":4,"new_addr":2})", 1), Cmd("DeleteAddr", R"({"addr":2})", 1),
              Cmd("ChangeAddr", R"({"old_addr":4,"new_addr":2})", 0), Cmd("ScanDevice", 0)},
             {0, 1, -2, 3, 2}});
}

// A gear at 0 switched on during a search on a fresh library, once the search gave 0 to a new
// gear: the search moves only the gear it programmed, and the gear at 0 keeps it. ScanDevice,
// which did not meet that gear, gives 1; the same again gives 0.
TEST(DaliInstallerSteps, ASearchMovesOnlyWhatItProgrammed) {
    for (const char* command : {"ExtendAssignAddr", "ScanDevice"}) {
        for (uint32_t random : {0x010000u, 0xF00000u}) {
            std::vector<DaliSimGearConfig> gear = Line(1, 2);
            gear[0] = SceneGear(0, random, 5);
            gear[0].powered = false;
            const Case c{command,
                         gear,
                         {OnAfter(Cmd(command, std::string(command) == "ScanDevice" ? 1 : 0), 0, 0xB7, 0x01),
                          Cmd("ExtendAssignAddr", 0), Cmd("ScanDevice", 0)},
                         {}};
            const std::vector<int> held = RunCase(c);
            EXPECT_EQ(held[0], 0) << command << ", random " << random << ": " << ListText(held);
            EXPECT_TRUE(held[1] >= 0 && held[2] >= 0 && !HeldTwice(held)) << command << ": " << ListText(held);
        }
    }
}

// The same gear switched on later, while the search shows each address it gave held by one
// gear alone: right after the check put the gear at 0 in the search, after it first asked the
// random address at 0, and after the whole random address there. The new gear given 0 draws
// 0x800000 there; the gear at 0 holds a random address below it and one above it. Also with
// two new gear that drew alike and took 0 together (drawing 0x800000 and 0x300000 there). The
// gear at 0 keeps it.
TEST(DaliInstallerSteps, ACheckOfOneGearEachMovesOnlyWhatTheSearchProgrammed) {
    const std::pair<uint8_t, uint8_t> after[] = {{0xA5, 0x01}, {0x01, 0xC2}, {0x01, 0xC4}};
    for (const char* command : {"ExtendAssignAddr", "ScanDevice"}) {
        for (const auto& [address, data] : after) {
            for (const bool twins : {false, true}) {
                for (uint32_t random : {0x010000u, 0xF00000u}) {
                    std::vector<DaliSimGearConfig> gear = Line(1, 2);
                    gear[0] = SceneGear(0, random, 5);
                    gear[0].powered = false;
                    gear[1].randomise.push_back(0x800000);
                    if (twins) {
                        gear[2] = SceneGear(-1, 0x050000, 98);
                        gear[2].randomise.push_back(0x300000);
                    }
                    const Case c{command,
                                 gear,
                                 {OnAfter(Cmd(command, std::string(command) == "ScanDevice" ? 1 : 0), 0, address, data),
                                  Cmd("ExtendAssignAddr", 0), Cmd("ScanDevice", 0)},
                                 {}};
                    const std::vector<int> held = RunCase(c);
                    std::ostringstream what;
                    what << command << (twins ? ", twins" : "") << ", on after " << std::hex << int{address} << " "
                         << int{data} << ", random " << random << ": " << ListText(held);
                    EXPECT_EQ(held[0], 0) << what.str();
                    EXPECT_TRUE(held[1] >= 0 && held[2] >= 0 && !HeldTwice(held)) << what.str();
                }
            }
        }
    }
}

// The same on random frames (seeded), half from the search's PROGRAM SHORT ADDRESS 0, half from
// the check's first question at 0 (the frame before it), up to the check's reading of the
// random address at 0 that shows the new gear alone there; the gear at 0 with a random address
// of its own: it keeps 0, the new gear take others, and only ScanDevice (which did not meet it)
// gives 1.
TEST(DaliInstallerSteps, AGearSwitchedOnBeforeZeroIsShownAloneKeepsIt) {
    std::mt19937 draw(0x5EED0A11u);
    auto line = [](uint32_t random) {
        std::vector<DaliSimGearConfig> gear = Line(1, 2);
        gear[0] = SceneGear(0, random, 5);
        gear[0].powered = false;
        return gear;
    };
    for (const char* command : {"ExtendAssignAddr", "ScanDevice"}) {
        const int code = std::string(command) == "ScanDevice" ? 1 : 0;
        // The frames of the command with the gear at 0 off throughout.
        DaliTestRig quiet;
        for (const DaliSimGearConfig& g : line(0x010000)) quiet.AddGear(g);
        ASSERT_EQ(quiet.Run(command).code, 0) << command;
        const DaliFrames frames = quiet.Frames();
        const auto program = std::find(frames.begin(), frames.end(), std::make_pair(uint8_t{0xB7}, uint8_t{0x01}));
        const auto asked = std::find(frames.begin(), frames.end(), std::make_pair(uint8_t{0x01}, uint8_t{0xC2}));
        const auto shown = std::find(frames.rbegin(), frames.rend(), std::make_pair(uint8_t{0x01}, uint8_t{0xC2}));
        ASSERT_TRUE(program != frames.end() && asked != frames.end()) << command;
        const size_t from[2] = {static_cast<size_t>(program - frames.begin()),
                                static_cast<size_t>(asked - frames.begin()) - 1};
        const auto to = static_cast<size_t>(frames.rend() - shown) - 1;
        ASSERT_LT(from[1], to) << command;
        for (int run = 0; run < 24; ++run) {
            const size_t k = std::uniform_int_distribution<size_t>(from[run % 2], to - 1)(draw);
            const uint32_t random = std::uniform_int_distribution<uint32_t>(0, 0xFFFFFE)(draw);
            DaliTestRig rig;
            for (const DaliSimGearConfig& g : line(random)) rig.AddGear(g);
            size_t n = 0;
            rig.bus().SetFrameObserver([&](const DaliSimFrame&) {
                if (n++ == k) rig.bus().Gear(0).SetPowered(true);
            });
            const int got = rig.Run(command).code;
            rig.bus().SetFrameObserver(nullptr);
            const std::vector<int> held = Held(rig, {});
            std::ostringstream what;
            what << command << ", on after frame " << k << ", random " << std::hex << random << ": " << ListText(held);
            EXPECT_EQ(got, code) << what.str();
            EXPECT_EQ(held[0], 0) << what.str();
            EXPECT_TRUE(held[1] >= 0 && held[2] >= 0 && !HeldTwice(held)) << what.str();
        }
    }
}

namespace {

// One random installer's session on four commissioned gear and two new ones (for one seed in
// four, twins that draw one random address first), detected and read first: commands that give,
// move or delete addresses, Read and Write, each with or without a fault on its frames (a gear
// switched off or on, a gear missing frames, an answer 400 ms or 2 s late), and wall switches
// between them (now and then a luminaire replaced by a new one instead: it is off the line for
// good). After every step, with power back everywhere: no address held twice once a step gave
// 0, every 0 true of the line, no gear left initialised, and no gear renumbered but by a move
// unless the reply names it and its entry went with it. At the end, every gear powered, the
// README's way out (InitAssignAddr; after a 1, DeleteAddr at each address it names and
// InitAssignAddr again) gives 0 and a move onto a free address gives 0: nothing is refused for
// good. DeleteAddr and ClearBallastAddr are run only at an address a powered gear holds or a
// replaced luminaire held: at a silent one DeleteAddr frees the address on the installer's
// word that its luminaire is gone.
// The installer's record as a session set it: scene levels 0..3 and groups 0..3 of each
// address (-1: not set, or not followed by the session: a move it could not show).
struct Record {
    std::array<int, 4> scenes{-1, -1, -1, -1};
    std::array<int, 4> groups{-1, -1, -1, -1};
    // Type and colour temperature of each scene set (-1: not set).
    std::array<int, 4> types{-1, -1, -1, -1};
    std::array<int, 4> temps{-1, -1, -1, -1};
};
using Records = std::map<int, Record>;

// The record of `from` goes with its gear to `to`: what it set, over what `to` had. Where the
// session does not follow `from` and the table held a record there (`set_before`), what `to`
// becomes is not followed either.
void MoveRecord(Records& records, int from, int to, const std::array<bool, 64>& set_before) {
    if (from == to) return;
    const auto it = records.find(from);
    if (it == records.end()) {
        if (from >= 0 && from < 64 && set_before[static_cast<size_t>(from)]) records.erase(to);
        return;
    }
    Record& target = records[to];
    for (size_t k = 0; k < 4; ++k) {
        if (it->second.scenes[k] >= 0) {
            target.scenes[k] = it->second.scenes[k];
            target.types[k] = it->second.types[k];
            target.temps[k] = it->second.temps[k];
        }
        if (it->second.groups[k] >= 0) target.groups[k] = it->second.groups[k];
    }
    records.erase(from);
}

// Where the table's record differs from what the session set.
std::string RecordDiffers(const Records& records, const std::vector<std::string>& entries) {
    std::ostringstream out;
    for (const auto& [a, r] : records) {
        const std::vector<int> scenes = IntList(entries[static_cast<size_t>(a)], "scenes");
        const std::vector<int> groups = IntList(entries[static_cast<size_t>(a)], "groups");
        const std::vector<int> types = IntList(entries[static_cast<size_t>(a)], "scenes_type");
        const std::vector<int> temps = IntList(entries[static_cast<size_t>(a)], "scenes_color_temp");
        for (size_t k = 0; k < 4; ++k) {
            if (r.scenes[k] >= 0 && scenes.at(k) != r.scenes[k])
                out << "entry " << a << " scene " << k << " " << scenes.at(k) << ", set " << r.scenes[k] << "; ";
            if (r.types[k] >= 0 && (types.at(k) != r.types[k] || temps.at(k) != r.temps[k]))
                out << "entry " << a << " scene " << k << " type " << types.at(k) << " colour " << temps.at(k) << ", set "
                    << r.types[k] << " " << r.temps[k] << "; ";
            if (r.groups[k] >= 0 && groups.at(k) != r.groups[k])
                out << "entry " << a << " group " << k << " " << groups.at(k) << ", set " << r.groups[k] << "; ";
        }
    }
    return out.str();
}

// After a "Write" 0: where gear the table lists online do not hold what was set.
std::string GearLacks(DaliTestRig& rig, const Records& records, const std::set<size_t>& removed,
                      const std::set<size_t>& colour) {
    std::ostringstream out;
    const std::vector<int> online = IntList(rig.Run("QueryAllBallast").replies.at(0), "addrs");
    for (const auto& [a, r] : records) {
        if (std::find(online.begin(), online.end(), a) == online.end()) continue;
        std::vector<size_t> there;
        for (size_t i = 0; i < rig.bus().GearCount(); ++i)
            if (removed.count(i) == 0 && rig.bus().Gear(i).powered() && rig.bus().Gear(i).short_address() == a)
                there.push_back(i);
        if (there.size() != 1) continue;
        const DaliSimGear& gear = rig.bus().Gear(there[0]);
        for (int k = 0; k < 4; ++k) {
            const size_t K = static_cast<size_t>(k);
            if (r.scenes[K] >= 0 && gear.scene(k) != r.scenes[K])
                out << "gear at " << a << " holds scene " << k << " " << int{gear.scene(k)} << "; ";
            // A colour of the record's own on colour gear (a level only takes the gear's).
            const bool own = r.types[K] == 255 && r.temps[K] != 0 && r.temps[K] != 0xFFFF;
            if (r.scenes[K] >= 0 && r.scenes[K] != 255 && own && colour.count(there[0]) != 0 && gear.scene_tc(k) != r.temps[K])
                out << "gear at " << a << " holds scene " << k << " colour " << gear.scene_tc(k) << "; ";
            if (r.groups[static_cast<size_t>(k)] >= 0 && ((gear.groups() >> k) & 1) != r.groups[static_cast<size_t>(k)])
                out << "gear at " << a << " group " << k << "; ";
        }
    }
    return out.str();
}

// `settings`: the installer also sets scene levels and groups now and then; after every step the
// table's record must be what was set (moves carry it with their gear), and after a "Write" 0
// each gear listed online must hold it.
std::string Session(uint32_t seed, int steps, std::string* trail = nullptr, bool settings = false) {
    std::mt19937 rnd(seed);
    Records records;
    // Moves that gave 1 while their gear went: the library may take them later.
    std::set<std::pair<int, int>> pending;
    auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<uint32_t>(n)); };
    std::ostringstream log;
    DaliTestRig rig;
    std::vector<DaliSimGearConfig> line = Line(4, 2);
    // Every fourth seed has twins (seed 1048, with settings, once ended with an address held
    // twice after an ExtendAssignAddr whose twin was off for 30 frames).
    if (seed % 4 == 0) line[5].randomise = {line[4].random_address};
    // With settings, gear 1 and 3 are colour gear (153..370 mirek).
    std::set<size_t> colour;
    if (settings)
        for (size_t i : {size_t{1}, size_t{3}}) {
            line[i].device_type = 8;
            line[i].tc = static_cast<uint16_t>(160 + 40 * i);
            colour.insert(i);
        }
    for (const DaliSimGearConfig& g : line) rig.AddGear(g);
    size_t count = rig.bus().GearCount();
    // Luminaires taken off the line for good, and the addresses they held.
    std::set<size_t> removed;
    std::vector<int> gone;
    if (rig.Run("DetectAddr").code != 0 || rig.Run("Read").code != 0) return "DetectAddr or Read failed";
    bool zero = false;
    for (int step = 0; step < steps; ++step) {
        const std::vector<int> before = Held(rig, removed);
        std::vector<bool> powered;
        for (size_t i = 0; i < count; ++i) powered.push_back(rig.bus().Gear(i).powered());
        if (pick(5) == 0) {
            const size_t g = static_cast<size_t>(pick(static_cast<int>(count)));
            if (removed.count(g) != 0) continue;
            // Now and then a luminaire is replaced by a new one instead.
            if (pick(4) == 0 && removed.size() < 2 && before[g] >= 0) {
                rig.bus().Gear(g).SetPowered(false);
                removed.insert(g);
                gone.push_back(before[g]);
                rig.AddGear(SceneGear(-1, 0x0C0000u + 0x010000u * static_cast<uint32_t>(removed.size()), seed + 300u + 7u * static_cast<uint32_t>(removed.size())));
                count = rig.bus().GearCount();
                log << "replace gear " << g << " at " << before[g] << "\n";
                continue;
            }
            rig.bus().Gear(g).SetPowered(!powered[g]);
            log << "switch gear " << g << (powered[g] ? " off" : " on") << "\n";
            continue;
        }
        if (settings && pick(4) == 0) {
            const int a = pick(8);
            DaliRun set;
            if (pick(2) == 0) {
                // Levels, and for one set in two, types and colours within the gear's range or
                // "no colour" (one beyond it gives 4, not 0).
                std::array<int, 4> levels{}, types{}, temps{};
                types.fill(-1);
                temps.fill(-1);
                const bool coloured = pick(2) == 0;
                for (size_t k = 0; k < 4; ++k) {
                    levels[k] = pick(3) == 0 ? 255 : pick(255);
                    if (!coloured) continue;
                    types[k] = pick(3) == 0 ? 6 : 255;
                    const int kind = pick(4);
                    temps[k] = kind == 0 ? 0 : kind == 1 ? 0xFFFF : 153 + pick(218);
                }
                std::ostringstream json;
                json << R"({"addr":)" << a << R"(,"scenes":[)" << levels[0] << "," << levels[1] << "," << levels[2] << ","
                     << levels[3] << "]";
                if (coloured)
                    json << R"(,"scenes_type":[)" << types[0] << "," << types[1] << "," << types[2] << "," << types[3]
                         << R"(],"scenes_color_temp":[)" << temps[0] << "," << temps[1] << "," << temps[2] << ","
                         << temps[3] << "]";
                json << "}";
                set = rig.Run("SetBallastSenceInfo", json.str());
                Record& r = records[a];
                r.scenes = levels;
                // Without types and colours, the scenes keep theirs: known to the session only
                // where it set them before.
                if (coloured) {
                    r.types = types;
                    r.temps = temps;
                }
                log << "set scenes of " << a << ": " << json.str();
            } else {
                const int g = pick(4);
                const bool add = pick(2) == 0;
                set = rig.Run(add ? "AddBallastToGroup" : "RemoveBallastFromGroup",
                              R"({"group_addr":)" + std::to_string(g) + R"(,"addrs":[)" + std::to_string(a) + "]}");
                records[a].groups[static_cast<size_t>(g)] = add ? 1 : 0;
                log << (add ? "add " : "remove ") << a << " to group " << g;
            }
            log << ": " << set.code << "\n";
            if (const std::string differs = RecordDiffers(records, Entries(rig)); !differs.empty())
                return log.str() + "the record is not what was set: " + differs;
            continue;
        }
        std::string command, json = "{}";
        int o = -1, n = -1;
        const int kind_of_command = pick(11);
        switch (kind_of_command) {
            case 0: command = "DetectAddr"; break;
            case 1: command = "InitAssignAddr"; break;
            case 2: command = "ExtendAssignAddr"; break;
            case 3: command = "ScanDevice"; break;
            case 4: command = "ClearAddr"; break;
            case 7: command = "Read"; break;
            case 8: command = "Write"; break;
            case 5:
            case 9:
                command = kind_of_command == 5 ? "ChangeAddr" : "ChangeBallastAddr";
                o = pick(8);
                n = pick(10);
                json = R"({"old_addr":)" + std::to_string(o) + R"(,"new_addr":)" + std::to_string(n) + "}";
                break;
            default: {
                // Where the installer sees a luminaire, or took one off the line.
                std::vector<int> seen = gone;
                for (size_t i = 0; i < count; ++i)
                    if (powered[i] && before[i] >= 0) seen.push_back(before[i]);
                if (seen.empty()) {
                    command = "DetectAddr";
                    break;
                }
                command = kind_of_command == 10 ? "ClearBallastAddr" : "DeleteAddr";
                o = seen[static_cast<size_t>(pick(static_cast<int>(seen.size())))];
                json = R"({"addr":)" + std::to_string(o) + "}";
            }
        }
        // The fault: 0 none, 1 a gear switched off, 2 switched on, 3 a gear missing frames,
        // 4 a late answer; at frame `at` of the command.
        const int kind = pick(2) == 0 ? 0 : 1 + pick(4);
        const size_t g = static_cast<size_t>(pick(static_cast<int>(count)));
        const int at = pick(160);
        const int fault = removed.count(g) != 0 && (kind == 1 || kind == 2 || kind == 3) ? 0 : kind;
        const int late = pick(2) == 0 ? 400 : 2000;
        const std::vector<std::string> entries = Entries(rig);
        std::array<bool, 64> set_before{};
        for (int a = 0; a < 64; ++a) set_before[static_cast<size_t>(a)] = rig.mng()->GetBallast(a)->AnySet();
        int sent = 0;
        if (fault == 4) rig.iface.DelayAnswerOf(at, late);
        // A twin switched off is on again 30 frames later: one off from the search's program
        // to its end took the address with the other, and no question can show it (the README
        // says so).
        const bool blip = fault == 1 && seed % 4 == 0 && (g == 4 || g == 5);
        if (fault >= 1 && fault <= 3) {
            rig.bus().SetFrameObserver([&](const DaliSimFrame&) {
                if (blip && sent == at + 30) rig.bus().Gear(g).SetPowered(true);
                if (sent++ != at) return;
                if (fault == 3) rig.bus().Gear(g).MissFrames(1 + at % 3);
                else rig.bus().Gear(g).SetPowered(fault == 2);
            });
        }
        const DaliRun run = rig.Run(command, json);
        rig.bus().SetFrameObserver(nullptr);
        log << command << " " << json << " fault " << fault << " gear " << g << " at " << at << " late " << late
            << (blip ? " (for 30 frames)" : "") << ": " << run.code << " -> " << ListText(Held(rig, removed)) << "\n";
        // A fault meant for a frame the command did not reach goes with it.
        rig.iface.DropDelays();
        for (size_t i = 0; i < count; ++i) rig.bus().Gear(i).MissFrames(0);
        const std::vector<int> after = Held(rig, removed);
        // What the record becomes: moves carry it with their gear; one that gave 1 while its
        // gear went is not followed (the library takes it once the gear shows it, and lays it
        // on no entry set since); a delete keeps it; clears forget it.
        if (command == "ChangeAddr" || command == "ChangeBallastAddr") {
            bool went = false;
            for (size_t i = 0; i < before.size() && i < after.size(); ++i)
                went = went || (before[i] == o && after[i] == n);
            if (run.code == 0 && pending.erase({o, n}) == 0) {
                MoveRecord(records, o, n, set_before);
            } else if (run.code != 0 && went && o != n) {
                records.erase(o);
                records.erase(n);
                pending.insert({o, n});
            }
        } else if (command == "DeleteAddr") {
            // What the entry knew of its gear stays as the address's record (the README's
            // replacement gives it to the gear that takes the address next).
            const dali::BallastItem& item = *rig.mng()->GetBallast(o);
            for (size_t k = 0; k < 4; ++k) {
                const dali::SceneItem& scene = item.scenes[k];
                Record& r = records[o];
                if (scene.set && r.scenes[k] < 0) {
                    r.scenes[k] = scene.level;
                    r.types[k] = scene.type;
                    r.temps[k] = scene.color_temp;
                }
                if (item.groups[k].set && r.groups[k] < 0) r.groups[k] = item.groups[k].member ? 1 : 0;
            }
        } else if (command == "ClearAddr") {
            // Entries it could not show cleared keep their record.
            for (int a = 0; a < 64; ++a)
                if (!rig.mng()->GetBallast(a)->AnySet()) records.erase(a);
        } else if (command == "ClearBallastAddr") {
            if (run.code == 0) records.erase(o);
        } else if (command == "InitAssignAddr" || command == "ExtendAssignAddr" || command == "ScanDevice") {
            const Records was = records;
            for (const DaliRun::Move& m : run.Moves()) records.erase(m.from);
            for (const DaliRun::Move& m : run.Moves()) {
                Records one;
                if (was.count(m.from) != 0) one[m.from] = was.at(m.from);
                if (records.count(m.to) != 0) one[m.to] = records.at(m.to);
                MoveRecord(one, m.from, m.to, set_before);
                if (one.count(m.to) != 0) records[m.to] = one[m.to];
            }
            if (run.code != 0)
                for (size_t i = 0; i < before.size() && i < after.size(); ++i)
                    if (before[i] != after[i]) {
                        records.erase(before[i]);
                        records.erase(after[i]);
                    }
        }
        if (settings) {
            if (const std::string differs = RecordDiffers(records, Entries(rig)); !differs.empty())
                return log.str() + "the record is not what was set: " + differs;
            if (command == "Write" && run.code == 0)
                if (const std::string lacks = GearLacks(rig, records, removed, colour); !lacks.empty())
                    return log.str() + "a Write 0 left gear without the record: " + lacks;
        }
        if (command != "ChangeAddr" && command != "ChangeBallastAddr") {
            const std::string renumbered = Renumbered(rig, run, before, after, entries, removed);
            if (!renumbered.empty()) {
                log << renumbered << "; replies:";
                for (const std::string& r : run.replies)
                    if (r.find("percent") == std::string::npos) log << " " << r;
                return log.str();
            }
        }
        zero = zero || run.code == 0;
        if (zero && HeldTwice(after)) return log.str() + "an address held twice";
        for (size_t i = 0; i < count; ++i)
            if (removed.count(i) == 0 && rig.bus().Gear(i).powered() &&
                rig.bus().Gear(i).init_state(rig.clock.NowMs()) != DaliSimGear::InitState::kDisabled)
                return log.str() + "gear " + std::to_string(i) + " left initialised";
        if (run.code != 0) continue;
        bool true_ = true;
        for (size_t i = 0; i < count; ++i) {
            if (removed.count(i) != 0) continue;
            const bool on = rig.bus().Gear(i).powered();
            if (command == "ChangeAddr" || command == "ChangeBallastAddr")
                true_ = true_ && (before[i] == o ? after[i] == n : after[i] != n || o == n);
            if ((command == "DeleteAddr" || command == "ClearBallastAddr") && before[i] == o)
                true_ = true_ && after[i] == -1;
            if (command == "Read" || command == "Write") true_ = true_ && after[i] == before[i];
            if (command == "ClearAddr") true_ = true_ && after[i] == -1;
            // A gear switched on or off during a search may never have been met: the search
            // cannot know of it.
            const bool switched = (fault == 1 || fault == 2) && i == g;
            if (command == "InitAssignAddr" || command == "ScanDevice" || command == "ExtendAssignAddr")
                true_ = true_ && (after[i] >= 0 || !on || switched);
            if (command == "ScanDevice" || command == "ExtendAssignAddr")
                true_ = true_ && (before[i] < 0 || after[i] == before[i]);
        }
        if (!true_) return log.str() + "a 0 that the line does not show";
    }
    for (size_t i = 0; i < count; ++i) rig.bus().Gear(i).SetPowered(removed.count(i) == 0);
    DaliRun run = rig.Run("InitAssignAddr");
    log << "all on; InitAssignAddr: " << run.code << "\n";
    if (run.code != 0) {
        for (int a : run.List("unmet_addrs")) log << "DeleteAddr " << a << ": " << rig.Run("DeleteAddr", R"({"addr":)" + std::to_string(a) + "}").code << "\n";
        run = rig.Run("InitAssignAddr");
        log << "InitAssignAddr: " << run.code << "\n";
    }
    const std::vector<int> held = Held(rig, removed);
    if (run.code != 0) return log.str() + "the way out does not give 0";
    if (HeldTwice(held) || std::count(held.begin(), held.end(), -1) != 0) return log.str() + "not every gear holds its own address: " + ListText(held);
    if (removed.count(0) != 0) return "";
    const int moved = rig.Run("ChangeAddr", R"({"old_addr":)" + std::to_string(held[0]) + R"(,"new_addr":40})").code;
    if (moved != 0) return log.str() + "a move onto a free address gives " + std::to_string(moved);
    if (trail != nullptr) *trail = log.str();
    return "";
}

}  // namespace

TEST(DaliInstallerSteps, RandomSessions) {
    for (uint32_t seed = 1; seed <= 1200; ++seed) {
        const std::string failure = Session(seed, 20);
        EXPECT_EQ(failure, "") << "seed " << seed;
    }
}

// The same with the installer setting scene levels and groups between the steps: the record
// stays what was set, and a "Write" 0 leaves it on every gear listed online.
TEST(DaliInstallerSteps, RandomSessionsKeepTheRecord) {
    for (uint32_t seed = 1; seed <= 1200; ++seed) {
        const std::string failure = Session(seed, 24, nullptr, true);
        EXPECT_EQ(failure, "") << "seed " << seed;
    }
}
