#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DaliTestRig.h"

// What a search names, twins met across a power dip, and the smaller promises of the address
// and colour commands: judged on the replies and on what the simulated gear hold.

namespace {

// The replies other than progress.
std::string Named(const DaliRun& run) {
    std::string out;
    for (const std::string& r : run.replies)
        if (r.find("percent") == std::string::npos && r.find("\"addr\":") == std::string::npos) out += r + " ";
    return out;
}

// Every {"assigned": [{"random", "addr"}]} a reply named, as (random, addr).
std::vector<std::pair<int, int>> Assigned(const DaliRun& run) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& r : run.replies) {
        rapidjson::Document d;
        d.Parse(r.c_str());
        if (!d.IsObject() || !d.HasMember("assigned") || !d["assigned"].IsArray()) continue;
        for (const auto& g : d["assigned"].GetArray()) out.emplace_back(g["random"].GetInt(), g["addr"].GetInt());
    }
    return out;
}

// A frame of the command and which of its kind (1: the first).
struct At {
    uint8_t address = 0, data = 0;
    int nth = 0;  // 0: never
};

// One installer's step: a command run with gear `gear` switched off after frame `off` and on
// after frame `on` (either may be never), or every gear switched on.
struct Step {
    std::string command;
    At off, on;
    size_t gear = 0;
    // The code it must give (-1: 0 or 1, judged by what it names), and a key a 1 must name.
    int code = -1;
    const char* names = "";
};

struct Case {
    const char* name;
    std::vector<DaliSimGearConfig> gear;
    std::vector<size_t> off_before;  // gear switched off before the first step
    std::vector<Step> steps;
};

// Runs the steps; after each, with every gear powered again: a 0 leaves no address held twice,
// and a 1 names the way out. The last step gives 0 and leaves every gear an address of its own.
void RunCase(const Case& c) {
    DaliTestRig rig;
    for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
    for (size_t g : c.off_before) rig.bus().Gear(g).SetPowered(false);
    ASSERT_EQ(rig.Run("DetectAddr").code, 0) << c.name;
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const Step& s = c.steps[k];
        int seen_off = 0, seen_on = 0;
        rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
            if (f.address == s.off.address && f.data == s.off.data && ++seen_off == s.off.nth)
                rig.bus().Gear(s.gear).SetPowered(false);
            if (f.address == s.on.address && f.data == s.on.data && ++seen_on == s.on.nth)
                rig.bus().Gear(s.gear).SetPowered(true);
        });
        const DaliRun run = rig.Run(s.command);
        rig.bus().SetFrameObserver(nullptr);
        for (size_t g = 0; g < rig.bus().GearCount(); ++g) rig.bus().Gear(g).SetPowered(true);
        const std::vector<int> held = ShortAddresses(rig);
        const std::string what = std::string(c.name) + ", step " + std::to_string(k + 1) + " " + s.command + ": " +
                                 std::to_string(run.code) + " " + Named(run) + "held " + ListText(held);
        if (s.code >= 0) { EXPECT_EQ(run.code, s.code) << what; }
        if (run.code == 0) { EXPECT_FALSE(HeldTwice(held)) << what; }
        if (run.code != 0 && *s.names != '\0') { EXPECT_NE(Named(run).find(s.names), std::string::npos) << what; }
        if (k + 1 == c.steps.size()) {
            EXPECT_EQ(run.code, 0) << what;
            EXPECT_FALSE(HeldTwice(held)) << what;
            EXPECT_EQ(std::count(held.begin(), held.end(), -1), 0) << what;
        }
    }
}

// Two commissioned gear and two new ones that draw one random address first (twins).
std::vector<DaliSimGearConfig> TwinLine() {
    return {SceneGear(0, 0x100000, 11), SceneGear(1, 0x1B0000, 18), SceneGear(-1, 0x050000, 97), SceneGear(-1, 0x050000, 98)};
}

Step Do(const char* command, At off = {}, At on = {}, int code = -1, const char* names = "") {
    Step s;
    s.command = command;
    s.off = off;
    s.on = on;
    s.gear = 3;
    s.code = code;
    s.names = names;
    return s;
}

}  // namespace

// Twins: one switched off once the check put the gear at 2 in the search and back before the
// search ends, at several points of its end. Each search either parts them or gives 1 naming
// the address to check ({"unchecked_addrs"}), and the README's next step (the search again,
// every luminaire powered) parts them; DetectAddr and a search after it give 0.
TEST(DaliSearchNames, TwinsMetAcrossAPowerDip) {
    const At check{0xA5, 0x05, 1};     // the check's INITIALISE of the gear at 2
    const At end{0xA1, 0x00, 2};       // the TERMINATE that ends the search
    const At missing{0xFF, 0x96, 1};   // the last questions: gear without a short address?
    const At sweep{0x41, 0x91, 1};     // ScanDevice's sweep of the addresses it did not give
    const At last_sweep{0x7F, 0x91, 1};
    const std::vector<Case> cases = {
        {"ExtendAssignAddr, a twin off across the check, back at its end",
         TwinLine(),
         {},
         {Do("ExtendAssignAddr", check, end, -1, "unchecked_addrs"), Do("ExtendAssignAddr"), Do("DetectAddr"),
          Do("ExtendAssignAddr")}},
        {"ExtendAssignAddr, a twin off across the check, back at its last questions",
         TwinLine(),
         {},
         {Do("ExtendAssignAddr", check, missing, -1, "unchecked_addrs"), Do("ExtendAssignAddr"),
          Do("DetectAddr"), Do("ExtendAssignAddr")}},
        {"ExtendAssignAddr, a twin off from the first probe, back at the check",
         TwinLine(),
         {},
         {Do("ExtendAssignAddr", {0xB1, 0x80, 1}, {0xA5, 0x05, 1}, -1, "unchecked_addrs"), Do("ExtendAssignAddr"),
          Do("DetectAddr")}},
        // Twins left at one address (by a search that could not know: one off from its program
        // to its end): ScanDevice with one off at its start and back during its sweep.
        {"ScanDevice, twins at 2, one back during the sweep",
         {SceneGear(0, 0x100000, 11), SceneGear(1, 0x1B0000, 18), SceneGear(2, 0x050000, 97), SceneGear(2, 0x050000, 98)},
         {3},
         {Do("ScanDevice", {}, sweep, -1, "unchecked_addrs"), Do("ScanDevice"), Do("DetectAddr")}},
        {"ScanDevice, twins at 2, one back at the sweep's end",
         {SceneGear(0, 0x100000, 11), SceneGear(1, 0x1B0000, 18), SceneGear(2, 0x050000, 97), SceneGear(2, 0x050000, 98)},
         {3},
         {Do("ScanDevice", {}, last_sweep, -1, "unchecked_addrs"), Do("ScanDevice"), Do("DetectAddr")}},
        // A new gear off until the search's last frames: not left without an address unnamed.
        {"InitAssignAddr, a new gear back for its last frames",
         {SceneGear(0, 0x100000, 11), SceneGear(1, 0x1B0000, 18), SceneGear(-1, 0x050000, 97), SceneGear(-1, 0x300000, 98)},
         {3},
         {Do("InitAssignAddr", {}, last_sweep, 1, "unaddressed_gear"), Do("InitAssignAddr"), Do("DetectAddr")}},
        {"ExtendAssignAddr, a new gear back for its last frames",
         {SceneGear(0, 0x100000, 11), SceneGear(1, 0x1B0000, 18), SceneGear(-1, 0x050000, 97), SceneGear(-1, 0x300000, 98)},
         {3},
         {Do("ExtendAssignAddr", {}, end, 1, "unaddressed_gear"), Do("ExtendAssignAddr"), Do("DetectAddr")}},
    };
    for (const Case& c : cases) RunCase(c);
}

// What stays unproved, with its way out: a twin switched off from its PROGRAM SHORT ADDRESS
// until after the search's last question shares the address, and the search gives 0 (no
// question reaches it), and so do "DetectAddr" and "ExtendAssignAddr" after it; "ScanDevice"
// with every luminaire powered parts them, naming the move.
TEST(DaliSearchNames, ATwinOffFromItsProgramToTheEndIsPartedByScanDevice) {
    DaliTestRig rig;
    for (const DaliSimGearConfig& g : TwinLine()) rig.AddGear(g);
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    bool programmed = false;
    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
        if (f.address == 0xB7 && f.data == 0x05 && !programmed) {
            programmed = true;
            rig.bus().Gear(3).SetPowered(false);
        }
    });
    const DaliRun search = rig.Run("ExtendAssignAddr");
    rig.bus().SetFrameObserver(nullptr);
    ASSERT_TRUE(programmed);
    rig.bus().Gear(3).SetPowered(true);
    EXPECT_EQ(search.code, 0) << Named(search);
    EXPECT_EQ(ShortAddresses(rig), (std::vector<int>{0, 1, 2, 2}));
    // Nor does the presence sweep tell: the twins answer as one.
    EXPECT_EQ(rig.Run("DetectAddr").code, 0);
    EXPECT_EQ(rig.Run("ExtendAssignAddr").code, 0);
    EXPECT_EQ(ShortAddresses(rig), (std::vector<int>{0, 1, 2, 2}));
    const DaliRun scan = rig.Run("ScanDevice");
    EXPECT_EQ(scan.code, 0) << Named(scan);
    const std::vector<int> held = ShortAddresses(rig);
    EXPECT_FALSE(HeldTwice(held)) << ListText(held);
    EXPECT_EQ(std::count(held.begin(), held.end(), -1), 0) << ListText(held);
    const std::vector<DaliRun::Move> moves = scan.Moves();
    ASSERT_EQ(moves.size(), 1u) << Named(scan);
    EXPECT_EQ(moves[0].from, 2);
    EXPECT_EQ(held[static_cast<uint32_t>(moves[0].random) == rig.bus().Gear(2).random_address() ? 2 : 3], moves[0].to);
    EXPECT_EQ(rig.Run("DetectAddr").code, 0);
}

// DetectAddr after a search that left an address unchecked names it and gives 1 until a search
// checks it. The search: a twin off while the check searches the gear at 2 among themselves
// (from its third probe of H), back at the search's end.
TEST(DaliSearchNames, DetectNamesAnAddressLeftUnchecked) {
    DaliTestRig rig;
    for (const DaliSimGearConfig& g : TwinLine()) rig.AddGear(g);
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    int seen_off = 0, seen_on = 0;
    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
        if (f.address == 0xB1 && f.data == 0x80 && ++seen_off == 3) rig.bus().Gear(3).SetPowered(false);
        if (f.address == 0xA1 && f.data == 0x00 && ++seen_on == 2) rig.bus().Gear(3).SetPowered(true);
    });
    const DaliRun search = rig.Run("ExtendAssignAddr");
    rig.bus().SetFrameObserver(nullptr);
    ASSERT_EQ(search.code, 1) << Named(search);
    const std::vector<int> unchecked = search.List("unchecked_addrs");
    ASSERT_FALSE(unchecked.empty());
    const DaliRun detect = rig.Run("DetectAddr");
    EXPECT_EQ(detect.code, 1);
    EXPECT_EQ(detect.List("unchecked_addrs"), unchecked);
    EXPECT_EQ(rig.Run("ExtendAssignAddr").code, 0);
    const DaliRun again = rig.Run("DetectAddr");
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.List("unchecked_addrs").empty());
    EXPECT_FALSE(HeldTwice(ShortAddresses(rig))) << ListText(ShortAddresses(rig));
}

// Each search names every gear it gave an address, new or moved, with the random address it
// holds: what the simulated gear hold.
TEST(DaliSearchNames, EverySearchNamesTheGearItAddressed) {
    struct Case {
        const char* command;
        std::vector<DaliSimGearConfig> gear;
        std::vector<size_t> addressed;  // gear the search gives an address
    };
    const std::vector<Case> cases = {
        {"ExtendAssignAddr", {SceneGear(0, 0x100000, 11), SceneGear(1, 0x1B0000, 18), SceneGear(-1, 0x050000, 97), SceneGear(-1, 0x300000, 98)}, {2, 3}},
        {"InitAssignAddr", {SceneGear(0, 0x100000, 11), SceneGear(-1, 0x050000, 97)}, {1}},
        // Two gear at one address: the second found takes a free one.
        {"ScanDevice", {SceneGear(0, 0x100000, 11), SceneGear(2, 0x300000, 5), SceneGear(2, 0x400000, 6)}, {2}},
        // Twins: both named, each at its own address.
        {"ExtendAssignAddr", TwinLine(), {2, 3}},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0) << c.command;
        const DaliRun run = rig.Run(c.command);
        EXPECT_EQ(run.code, 0) << c.command << " " << Named(run);
        std::vector<std::pair<int, int>> expected;
        for (size_t g : c.addressed)
            expected.emplace_back(static_cast<int>(rig.bus().Gear(g).random_address()), rig.bus().Gear(g).short_address());
        std::vector<std::pair<int, int>> named = Assigned(run);
        std::sort(expected.begin(), expected.end());
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, expected) << c.command << " " << Named(run);
        EXPECT_FALSE(HeldTwice(ShortAddresses(rig))) << c.command;
        // Run again: nothing more is given.
        const DaliRun again = rig.Run(c.command);
        EXPECT_EQ(again.code, 0) << c.command;
        EXPECT_TRUE(Assigned(again).empty()) << c.command << " " << Named(again);
    }
}

// ChangeBallastAddr moves the entry whole: its values and its online flag.
TEST(DaliSearchNames, ChangeBallastAddrMovesTheWholeEntry) {
    DaliTestRig rig;
    for (int a = 0; a < 3; ++a) rig.AddGear(SceneGear(a, 0x100000u + 0x0B0000u * static_cast<uint32_t>(a), 11u + 7u * static_cast<uint32_t>(a)));
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    ASSERT_EQ(rig.Run("Read").code, 0);
    const std::string entry = rig.Run("GetBallastInfo", R"({"addr":1})").replies.at(0);
    ASSERT_EQ(rig.Run("ChangeBallastAddr", R"({"old_addr":1,"new_addr":9})").code, 0);
    EXPECT_EQ(rig.bus().Gear(1).short_address(), 9);
    EXPECT_EQ(rig.Run("QueryAllBallast").replies.at(0), R"({"addrs":[0,2,9]})");
    EXPECT_EQ(rig.Run("GetBallastInfo", R"({"addr":9})").replies.at(0), entry);
    // The online flag tells the table commands where the gear is.
    EXPECT_EQ(rig.Run("WriteBallastSenceInfo", R"({"addr":9,"scenes":[40]})").code, 0);
    EXPECT_EQ(rig.bus().Gear(1).scene(0), 40);
}

// A colour store on plain gear that answers is refused with its own name; on a colour gear
// switched off it names the entry left, as before.
TEST(DaliSearchNames, AColourWriteToPlainGearIsRefusedByName) {
    DaliTestRig rig;
    rig.AddGear(SceneGear(0, 0x100000, 11));
    rig.AddGear(WithColours(SceneGear(1, 0x200000, 12), 250, {}));
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    const DaliRun scene = rig.Run("WriteBallasetColorTempToScene", R"({"dali_address":0,"scene_id":1,"color_temp":250})");
    EXPECT_EQ(scene.code, 1);
    EXPECT_EQ(scene.List("not_colour_addrs"), std::vector<int>{0});
    EXPECT_TRUE(scene.List("left_addrs").empty());
    EXPECT_EQ(rig.bus().Gear(0).scene(1), 0xFF);
    const DaliRun limits = rig.Run("WriteBallasetColorTempLimits", R"({"dali_address":0,"high":300,"low":200})");
    EXPECT_EQ(limits.code, 1);
    EXPECT_EQ(limits.List("not_colour_addrs"), std::vector<int>{0});
    // The colour gear takes it.
    EXPECT_EQ(rig.Run("WriteBallasetColorTempToScene", R"({"dali_address":1,"scene_id":1,"color_temp":250})").code, 0);
    EXPECT_EQ(rig.bus().Gear(1).scene_tc(1), 250);
    rig.bus().Gear(1).SetPowered(false);
    const DaliRun off = rig.Run("WriteBallasetColorTempToScene", R"({"dali_address":1,"scene_id":2,"color_temp":250})");
    EXPECT_EQ(off.code, 1);
    EXPECT_EQ(off.List("left_addrs"), std::vector<int>{1});
    EXPECT_TRUE(off.List("not_colour_addrs").empty());
}

// An answer 2.1 s late (the presence question first, or a later frame) costs at most one more
// run: the command again gives 0 and the gear holds what it was sent.
TEST(DaliSearchNames, ALateAnswerCostsOneMoreRunAtMost) {
    const char* commands[][2] = {{"WriteBallastInfo", R"({"addr":2,"groups":[1,0,1]})"},
                                 {"WriteBallastSenceInfo", R"({"addr":2,"scenes":[10,20]})"},
                                 {"ReadBallastInfo", R"({"addr":2})"}};
    for (const auto& [command, json] : commands) {
        for (const bool detect : {false, true}) {
            for (int frame = 0; frame < 6; ++frame) {
                DaliTestRig rig;
                for (int a = 0; a < 4; ++a) rig.AddGear(SceneGear(a, 0x100000u + 0x0B0000u * static_cast<uint32_t>(a), 11u + 7u * static_cast<uint32_t>(a)));
                if (detect) { ASSERT_EQ(rig.Run("DetectAddr").code, 0); }
                rig.iface.DelayAnswerOf(frame, 2100);
                const int first = rig.Run(command, json).code;
                rig.iface.DropDelays();
                const std::string what = std::string(command) + (detect ? ", detected" : "") + ", frame " + std::to_string(frame) + " late";
                if (first != 0) { EXPECT_EQ(rig.Run(command, json).code, 0) << what << " (first " << first << ")"; }
                if (std::string(command) == "WriteBallastInfo") { EXPECT_EQ(rig.bus().Gear(2).groups(), 0x5) << what; }
                if (std::string(command) == "WriteBallastSenceInfo") { EXPECT_EQ(rig.bus().Gear(2).scene(1), 20) << what; }
            }
        }
    }
}

// Configuration commands sent as a pair go out within 100 ms of each other, as the gear need
// for a repeat to count.
TEST(DaliSearchNames, PairsGoOutWithin100Ms) {
    DaliTestRig rig;
    for (int a = 0; a < 2; ++a) rig.AddGear(SceneGear(a, 0x100000u + 0x0B0000u * static_cast<uint32_t>(a), 11u));
    rig.AddGear(WithColours(SceneGear(2, 0x300000, 12), 250, {}));
    rig.AddGear(SceneGear(-1, 0x050000, 97));
    for (const char* command : {"DetectAddr", "ExtendAssignAddr", "ClearAddr", "InitAssignAddr"}) rig.Run(command);
    rig.Run("WriteBallasetColorTempLimits", R"({"dali_address":2,"high":300,"low":200})");
    auto configuration = [](const DaliSimFrame& f) {
        if (f.address == 0xA5 || f.address == 0xA7) return true;  // INITIALISE, RANDOMISE
        if (f.address >= 0xA0 && f.address <= 0xCB) return false;
        return (f.address & 1) != 0 && ((f.data >= 0x20 && f.data <= 0x81) || (f.data >= 0xF0 && f.data <= 0xF6));
    };
    const std::vector<DaliSimFrame>& frames = rig.bus().Frames();
    int pairs = 0;
    for (size_t k = 1; k < frames.size(); ++k) {
        const DaliSimFrame& a = frames[k - 1];
        const DaliSimFrame& b = frames[k];
        if (a.address != b.address || a.data != b.data || !configuration(b)) continue;
        ++pairs;
        EXPECT_LE(b.time_ms - a.time_ms, DaliSimBus::kRepeatWindowMs)
            << std::hex << int{b.address} << " " << int{b.data} << " at " << std::dec << b.time_ms;
    }
    // DetectAddr's INITIALISE pair, ClearAddr's pairs and the limit stores were among them.
    EXPECT_GE(pairs, 5);
}

namespace {

// One installer's step of the model check, with the request it sends.
struct ModelStep {
    const char* command;
    const char* json;
};

// A wall switch at a step boundary: nothing (-1) or gear g switched to the other state.
std::string ModelRun(const ModelStep* steps[3], const int toggles[3]) {
    DaliTestRig rig;
    rig.AddGear(SceneGear(0, 0x100000, 11));
    rig.AddGear(SceneGear(1, 0x1B0000, 18));
    rig.AddGear(SceneGear(-1, 0x050000, 97));
    std::ostringstream log;
    if (rig.Run("DetectAddr").code != 0 || rig.Run("Read").code != 0) return "setup failed";
    // The installer's record: scene levels and groups of both entries.
    rig.Run("SetBallastSenceInfo", R"({"addr":0,"scenes":[30,40],"scenes_color_temp":[0,0],"scenes_type":[6,6]})");
    rig.Run("SetBallastSenceInfo", R"({"addr":1,"scenes":[50,60],"scenes_color_temp":[0,0],"scenes_type":[6,6]})");
    // What was set for each address (scene 0 and 1 levels): it follows a move.
    std::map<int, std::pair<int, int>> record = {{0, {30, 40}}, {1, {50, 60}}};
    for (int k = 0; k < 3; ++k) {
        if (toggles[k] >= 0) {
            DaliSimGear& g = rig.bus().Gear(static_cast<size_t>(toggles[k]));
            g.SetPowered(!g.powered());
            log << "switch " << toggles[k] << (g.powered() ? " on; " : " off; ");
        }
        const std::string command = steps[k]->command;
        // A luminaire merely switched off is not deleted (that frees its address for good).
        if (command == "DeleteAddr" && !rig.bus().Gear(0).powered()) continue;
        const DaliRun run = rig.Run(steps[k]->command, steps[k]->json);
        const std::vector<int> held = ShortAddresses(rig);
        log << steps[k]->command << " " << steps[k]->json << ": " << run.code << " -> " << ListText(held) << "; ";
        if (run.code != 0) continue;
        if (command == "ChangeAddr" && record.count(1) != 0) {
            record[5] = record[1];
            record.erase(1);
        }
        if ((command == "ExtendAssignAddr" || command == "ScanDevice") && HeldTwice(held))
            return log.str() + "an address held twice after a search's 0";
        if (command != "Write") continue;
        // A Write's 0: every powered gear at an address with set values holds its table entry,
        // and that entry is what was set, whatever Read found since.
        for (size_t i = 0; i < rig.bus().GearCount(); ++i) {
            const DaliSimGear& g = rig.bus().Gear(i);
            const auto set = record.find(g.short_address());
            if (!g.powered() || set == record.end()) continue;
            const std::vector<int> scenes =
                rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(g.short_address()) + "}").List("scenes");
            if (scenes.size() < 2) return log.str() + "no entry";
            if (scenes[0] != set->second.first || scenes[1] != set->second.second)
                return log.str() + "the entry of " + std::to_string(g.short_address()) + " is not what was set";
            if (g.scene(0) != scenes[0] || g.scene(1) != scenes[1])
                return log.str() + "gear " + std::to_string(i) + " holds scenes " + std::to_string(g.scene(0)) + ", " +
                       std::to_string(g.scene(1)) + " after a Write's 0";
        }
    }
    return "";
}

}  // namespace

// Every order of three installer steps drawn from Read, Write, a move, a delete, a search and a
// raw frame (REMOVE FROM SCENE 0 by broadcast, as a building program might send), on a line of two
// commissioned gear and a new one, with nothing or one gear switched over at each step boundary
// (every one of the 216 orders with each of the 64 switch patterns). After
// a search's 0 no address is held twice; after a Write's 0 every powered gear holds its table
// entry, which is what was set where no Read ran since. The delete is skipped while its luminaire is switched off: deleting
// a silent address is the installer's word that the luminaire is gone.
TEST(DaliSearchNames, ThreeStepOrders) {
    static const ModelStep kSteps[] = {
        {"Read", "{}"},
        {"Write", "{}"},
        {"ChangeAddr", R"({"old_addr":1,"new_addr":5})"},
        {"DeleteAddr", R"({"addr":0})"},
        {"ExtendAssignAddr", "{}"},
        {"WriteToDali", R"({"dali_address":255,"dali_command":80})"},
    };
    constexpr int kKinds = 6;
    for (int a = 0; a < kKinds; ++a) {
        for (int b = 0; b < kKinds; ++b) {
            for (int c = 0; c < kKinds; ++c) {
                const ModelStep* steps[3] = {&kSteps[a], &kSteps[b], &kSteps[c]};
                // Boundaries: -1 none, else the gear switched.
                for (int pattern = 0; pattern < 64; ++pattern) {
                    const int toggles[3] = {pattern % 4 - 1, pattern / 4 % 4 - 1, pattern / 16 % 4 - 1};
                    const std::string failure = ModelRun(steps, toggles);
                    EXPECT_EQ(failure, "") << "order " << a << b << c << ", switches " << toggles[0] << " "
                                           << toggles[1] << " " << toggles[2];
                }
            }
        }
    }
}
