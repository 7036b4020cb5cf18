#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DaliTestRig.h"
#include "JsonRead.h"
#include "TempFolder.h"

// What the table has not read from a gear, nor been given by the host, is unknown, and no
// write changes it on the gear: on a line an installer commissioned, every write, address
// change, search, save and load, silent gear and write-back leaves each gear as it was
// except what the request set.

namespace {

using Configs = std::vector<DaliSimGearConfig>;
using Step = std::pair<std::string, std::string>;  // command, request

DaliSimGearConfig Randomising(DaliSimGearConfig c) {
    c.randomise = {c.random_address};
    return c;
}

// A plain gear in groups 1, 3 and 9 with levels in scenes 0 and 3.
DaliSimGearConfig Plain(int a, uint32_t random = 0x010000) {
    DaliSimGearConfig c = Randomising(GearAt(a, random));
    c.scenes[0] = 100;
    c.scenes[3] = 50;
    c.groups = 1u << 1 | 1u << 3 | 1u << 9;
    return c;
}

// A colour gear at 2 in group 5 (actual colour 250 mirek) whose scenes hold a colour, "no
// colour change" and a colour beyond the warmest limit that Line() narrows afterwards.
DaliSimGearConfig Colour(int a = 2, uint32_t random = 0x020000) {
    DaliSimGearConfig c = Randomising(GearAt(a, random, 8));
    c.tc = 250;
    c.scenes[0] = 200;
    c.scene_tc[0] = 300;
    c.scenes[1] = 120;
    c.scene_tc[1] = 0xFFFF;
    c.scenes[2] = 80;
    c.scene_tc[2] = 328;
    c.groups = 1u << 5;
    return c;
}

// The gear on a fresh manager; the warmest limit of colour gear narrowed to 324 mirek.
void Line(DaliTestRig& rig, const Configs& gear) {
    for (const DaliSimGearConfig& g : gear) {
        rig.AddGear(g);
        if (g.device_type == 8) {
            const std::string limits = R"({"dali_address":)" + std::to_string(g.short_address) +
                                       R"(,"high":324,"low":153})";
            ASSERT_EQ(rig.Run("WriteBallasetColorTempLimits", limits).code, 0);
        }
    }
    rig.iface.ClearFrames();
}

// The settings of gear made from these configs.
std::string Settings(const Configs& gear, bool addresses = true) {
    DaliSimClock clock;
    DaliSimBus bus(clock);
    for (const DaliSimGearConfig& g : gear) bus.AddGear(g);
    return GearSettings(bus, addresses);
}

std::string Info(DaliTestRig& rig, int a) {
    return rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0);
}

std::vector<int> Range(int first, int end) {
    std::vector<int> out;
    for (int i = first; i < end; ++i) out.push_back(i);
    return out;
}

std::vector<int> Plus(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string PathJson(const std::string& path) { return R"({"path":")" + path + R"("})"; }

}  // namespace

// A manager that has read nothing writes only what the request gives; keys left out leave
// the gear's items as they are.
TEST(DaliTableKnowledge, AFreshManagerWritesOnlyWhatItIsGiven) {
    const Configs gear = {Plain(1), Colour()};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::function<void(Configs&)> expect;  // what the request sets
    };
    const auto nothing = [](Configs&) {};
    const Case cases[] = {
        {"three groups of one gear", {{"WriteBallastInfo", R"({"addr":1,"groups":[0,0,1]})"}},
         [](Configs& g) { g[0].groups = 1u << 2 | 1u << 3 | 1u << 9; }},
        {"no groups", {{"WriteBallastInfo", R"({"addr":2})"}}, nothing},
        {"every gear's groups", {{"WriteGroupInfo", "{}"}}, nothing},
        {"no scenes", {{"WriteBallastSenceInfo", R"({"addr":2})"}}, nothing},
        {"one scene", {{"WriteBallastSenceInfo", R"({"addr":1,"scenes":[7]})"}},
         [](Configs& g) { g[0].scenes[0] = 7; }},
        {"the whole table", {{"DetectAddr", "{}"}, {"Write", "{}"}}, nothing},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        Line(rig, gear);
        for (const Step& s : c.steps) EXPECT_EQ(rig.Run(s.first, s.second).code, 0) << c.name << ": " << s.first;
        Configs expected = gear;
        c.expect(expected);
        EXPECT_EQ(rig.GearSettings(), Settings(expected)) << c.name;
    }
}

// A gear given another address takes its table entry along; an address that no gear holds
// any more knows nothing, but for "DeleteAddr": its entry stays the installer's record of the
// address (for a luminaire that replaces the one deleted).
TEST(DaliTableKnowledge, AnAddressChangeTakesTheEntryAlong) {
    struct Case {
        const char* command;
        const char* json;
        int to;  // the gear's address afterwards
        bool kept = false;  // entry 1 keeps its values
    };
    const Case cases[] = {
        {"ChangeAddr", R"({"old_addr":1,"new_addr":30})", 30},
        {"ChangeBallastAddr", R"({"old_addr":1,"new_addr":30})", 30},
        {"DeleteAddr", R"({"addr":1})", -1, true},
        {"ClearBallastAddr", R"({"addr":1})", -1},
        {"ClearAddr", "{}", -1},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        Line(rig, {Plain(1), Colour()});
        ASSERT_EQ(rig.Run("Read").code, 0) << c.command;
        const std::string entry = Info(rig, 1), fresh = Info(rig, 40);
        const std::string gear = rig.GearSettings(false);
        ASSERT_EQ(rig.Run(c.command, c.json).code, 0) << c.command;
        EXPECT_EQ(rig.bus().Gear(0).short_address(), c.to) << c.command;
        EXPECT_EQ(Info(rig, 1), c.kept ? entry : fresh) << c.command;
        if (c.to < 0) continue;
        EXPECT_EQ(Info(rig, c.to), entry) << c.command;
        EXPECT_EQ(rig.Run("Write").code, 0) << c.command;
        EXPECT_EQ(rig.GearSettings(false), gear) << c.command;
    }
}

// A search that moves a gear (the second of two at one address, every gear on a fresh
// start) gives its new address the entry of its old one; a gear without an address keeps
// what the host set for its new address, and nothing read from another gear. Writing the
// table afterwards leaves every gear as it was, but for what the host set.
TEST(DaliTableKnowledge, SearchesTakeTheEntriesAlong) {
    // Agrees with Plain(1) on scene 0, not on scene 3 or groups; met first, it keeps 1.
    DaliSimGearConfig twin = Randomising(GearAt(1, 0x000100));
    twin.scenes[0] = 100;
    twin.groups = 1u << 4;
    // Without an address, with a scene and a group stored.
    DaliSimGearConfig fresh = Randomising(GearAt(-1, 0x030000));
    fresh.scenes[0] = 90;
    fresh.groups = 1u << 7;
    struct Case {
        const char* name;
        Configs gear;
        std::vector<Step> before;
        const char* search;
        std::vector<int> after;                  // each gear's address after the search
        std::vector<std::pair<int, int>> moved;  // entries that moved with their gear
        int write_code;
        int set_scene0 = -1;                     // scene 0 the host set for address 1
    };
    // A plain gear at 2 whose scene 0 differs from Plain(5)'s.
    DaliSimGearConfig other = Plain(2, 0x020000);
    other.scenes[0] = 60;
    const std::vector<Step> set_both = {{"SetBallastSenceInfo", R"({"addr":5,"scenes":[100]})"},
                                        {"SetBallastSenceInfo", R"({"addr":2,"scenes":[60]})"}};
    const Case cases[] = {
        {"the second of two at 1", {Plain(1), twin, Colour()}, {{"Read", "{}"}}, "ScanDevice", {0, 1, 2},
         {{1, 0}}, 2},
        // Addresses the library never heard (the host set entries only): handed out again from
        // 0, and each entry goes with its gear.
        {"every gear renumbered", {Plain(5, 0x010000), other}, set_both, "InitAssignAddr", {0, 1}, {{5, 0}, {2, 1}},
         0},
        // Read, the gear are in the installer's record at their addresses: they keep them.
        {"a read line keeps its addresses", {Plain(5, 0x010000), Colour(2, 0x020000)}, {{"Read", "{}"}},
         "InitAssignAddr", {5, 2}, {{5, 5}, {2, 2}}, 0},
        // The table held a scene for 1, where the new gear goes.
        {"a gear without an address", {Plain(0), fresh},
         {{"Read", "{}"}, {"SetBallastSenceInfo", R"({"addr":1,"scenes":[20]})"}}, "ExtendAssignAddr", {0, 1},
         {}, 0, 20},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        Line(rig, c.gear);
        for (const Step& s : c.before) rig.Run(s.first, s.second);
        std::vector<std::string> entries;
        for (const auto& [from, to] : c.moved) entries.push_back(Info(rig, from));
        const std::string unknown = Info(rig, 63);

        EXPECT_EQ(rig.Run(c.search).code, 0) << c.name;
        std::vector<int> after;
        for (size_t i = 0; i < rig.bus().GearCount(); ++i) after.push_back(rig.bus().Gear(i).short_address());
        ASSERT_EQ(after, c.after) << c.name;
        for (size_t i = 0; i < c.moved.size(); ++i) EXPECT_EQ(Info(rig, c.moved[i].second), entries[i]) << c.name;
        Configs held = c.gear;
        if (c.moved.empty()) {
            std::string kept = unknown;
            const std::string all = "\"unknown_scenes\":[0,";
            kept.replace(kept.find(all), all.size(), "\"unknown_scenes\":[");
            kept.replace(kept.find("[255,"), 5, "[" + std::to_string(c.set_scene0) + ",");
            EXPECT_EQ(Info(rig, 1), kept) << c.name;
            held[1].scenes[0] = static_cast<uint8_t>(c.set_scene0);
        }

        EXPECT_EQ(rig.Run("Write").code, c.write_code) << c.name;
        EXPECT_EQ(rig.GearSettings(false), Settings(held, false)) << c.name;
    }
}

// Unknown items are saved as unknown and load as unknown, into the same manager or a new
// one; a clash the manager saw itself stays a clash.
TEST(DaliTableKnowledge, UnknownSurvivesASaveAndALoad) {
    DaliSimGearConfig first = Randomising(GearAt(10, 0x040000));
    first.scenes[0] = 100;
    first.scenes[3] = 50;
    first.groups = 1u << 1 | 1u << 3;
    DaliSimGearConfig second = Randomising(GearAt(10, 0x050000));
    second.scenes[0] = 100;
    second.scenes[5] = 70;
    second.groups = 1u << 4;
    const Configs gear = {Plain(1), first, second};
    for (bool new_manager : {false, true}) {
        DaliTestRig rig;
        Line(rig, gear);
        TempFolder folder;
        ASSERT_EQ(rig.Run("Read").code, 2) << new_manager;
        ASSERT_EQ(rig.Run("SaveToFile", PathJson(folder / "table.json")).code, 0) << new_manager;
        if (new_manager) {
            ZuDaliDestory(rig.mng());
            ASSERT_EQ(rig.Create(), 0);
        }
        ASSERT_EQ(rig.Run("LoadFromFile", PathJson(folder / "table.json")).code, 0) << new_manager;
        const std::string entry = Info(rig, 10);
        std::vector<int> unknown_scenes = {3, 5};
        EXPECT_EQ(IntList(entry, "unknown_scenes"), unknown_scenes) << new_manager << entry;
        EXPECT_EQ(IntList(entry, "unknown_groups"), Range(0, 8)) << new_manager << entry;
        EXPECT_EQ(rig.Run("Write").code, new_manager ? 0 : 2) << new_manager;
        EXPECT_EQ(rig.GearSettings(), Settings(gear)) << new_manager;
    }
}

// A gear that answers the first queries of a read and then goes silent: what it did not
// answer is unknown, the read gives 2, and the next write leaves those items on the gear.
TEST(DaliTableKnowledge, WhatASilentGearDidNotAnswerIsUnknown) {
    const Configs gear = {Plain(1), Colour()};
    struct Case {
        const char* name;
        Step read, write;
        std::pair<uint8_t, uint8_t> last;  // the last frame the gear answers
        int addr;
        std::vector<int> unknown_scenes, unknown_groups;
        int nth = 1;  // which time that frame is sent
    };
    const Case cases[] = {
        // Every value is read until two reads agree: the gear goes silent once it answered
        // the second asking of that frame.
        {"after the scenes", {"Read", "{}"}, {"Write", "{}"}, {0x03, 0xBF}, 1, {0, 3}, Range(0, 16), 2},
        {"after groups 0-7", {"Read", "{}"}, {"Write", "{}"}, {0x03, 0xC0}, 1, {0, 3}, Range(8, 16), 2},
        {"after groups 0-7, groups only", {"ReadGroupInfo", "{}"}, {"WriteGroupInfo", "{}"}, {0x03, 0xC0}, 1,
         Range(0, 16), Range(8, 16), 2},
        {"after scene 2", {"ReadBallastInfo", R"({"addr":1})"}, {"WriteBallastInfo", R"({"addr":1})"},
         {0x03, 0xB2}, 1, Plus({0}, Range(3, 16)), {}, 2},
        {"before the colours", {"Read", "{}"}, {"Write", "{}"}, {0x05, 0xC1}, 2, {0, 1, 2}, {}, 2},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        Line(rig, gear);
        DaliSimGear& silent = *rig.bus().GearAt(c.addr);
        int seen = 0;
        rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
            if (f.address == c.last.first && f.data == c.last.second && ++seen == c.nth) silent.SetPowered(false);
        });
        EXPECT_EQ(rig.Run(c.read.first, c.read.second).code, 2) << c.name;
        rig.bus().SetFrameObserver(nullptr);
        silent.SetPowered(true);
        const std::string entry = Info(rig, c.addr);
        EXPECT_EQ(IntList(entry, "unknown_scenes"), c.unknown_scenes) << c.name << entry;
        EXPECT_EQ(IntList(entry, "unknown_groups"), c.unknown_groups) << c.name << entry;

        EXPECT_EQ(rig.Run(c.write.first, c.write.second).code, 0) << c.name;
        EXPECT_EQ(rig.GearSettings(), Settings(gear)) << c.name;
    }
}

// Writing back what was just read, also through a saved file, changes nothing: a scene
// colour of "no colour change" and one beyond narrowed limits stay as the gear holds them.
TEST(DaliTableKnowledge, AWriteBackOfWhatWasReadChangesNothing) {
    const Configs gear = {Plain(1), Colour()};
    TempFolder folder;
    const std::string file = PathJson(folder / "table.json");
    const std::vector<std::vector<Step>> cases = {
        {{"Read", "{}"}, {"Write", "{}"}},
        {{"ReadBallastInfo", R"({"addr":2})"}, {"WriteBallastInfo", R"({"addr":2})"}},
        {{"ReadBallastInfo", R"({"addr":2})"}, {"WriteBallastSenceInfo", R"({"addr":2})"}},
        {{"Read", "{}"}, {"SaveToFile", file}, {"LoadFromFile", file}, {"Write", "{}"}},
    };
    for (const std::vector<Step>& steps : cases) {
        DaliTestRig rig;
        Line(rig, gear);
        for (const Step& s : steps) EXPECT_EQ(rig.Run(s.first, s.second).code, 0) << steps.back().first << ": " << s.first;
        EXPECT_EQ(rig.GearSettings(), Settings(gear)) << steps.back().first;
        EXPECT_EQ(rig.bus().GearAt(2)->tc(), 250) << steps.back().first;
    }
}
