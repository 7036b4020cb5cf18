#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "DaliTestRig.h"
#include "JsonRead.h"

// The bus and the interface as they fail on a site: gear switched on late, two gear with one
// old address, an interface pulled while a command runs, answers that come too late.

namespace {

// Short addresses held by the powered gear, in order (-1 for gear without one).
std::vector<int> BusAddresses(DaliTestRig& rig) {
    std::vector<int> out;
    for (size_t i = 0; i < rig.bus().GearCount(); ++i)
        if (rig.bus().Gear(i).powered()) out.push_back(rig.bus().Gear(i).short_address());
    std::sort(out.begin(), out.end());
    return out;
}

// The addresses the library lists as online.
std::vector<int> LibraryList(DaliTestRig& rig) {
    DaliRun run = rig.Run("QueryAllBallast");
    zu::json::Document d;
    d.Parse(run.replies.at(0).c_str());
    std::vector<int> out;
    zu::json::AppendIntArray(d, "addrs", out);
    return out;
}

DaliSimGearConfig Unpowered(DaliSimGearConfig c) {
    c.powered = false;
    return c;
}

DaliSimGearConfig Randomising(DaliSimGearConfig c, uint32_t random_address) {
    c.randomise = {random_address};
    return c;
}

std::string TableOf(DaliTestRig& rig, std::initializer_list<int> addrs) {
    std::string out;
    for (int a : addrs) out += rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0);
    return out + rig.Run("QueryAllBallast").replies.at(0);
}

}  // namespace

// Whatever the table says, a search never programs an address a gear answers at; afterwards
// every gear has an address of its own and the library lists exactly the addresses held.
TEST(DaliBusFaults, NoAddressIsGivenTwice) {
    struct Case {
        const char* name;
        std::vector<DaliSimGearConfig> gear;
        std::function<void(DaliTestRig&)> before;
        const char* search;
    };
    const Case cases[] = {
        {"gear switched on after detection",
         {Unpowered(GearAt(0)), NewGear(0x400000)},
         [](DaliTestRig& rig) {
             EXPECT_EQ(rig.Run("DetectAddr").code, 0);
             rig.bus().Gear(0).SetPowered(true);
         },
         "ExtendAssignAddr"},
        {"gear switched on after detection, rescan",
         {Randomising(GearAt(0), 0x010000), Unpowered(Randomising(GearAt(1), 0x020000)),
          NewGear(0x030000)},
         [](DaliTestRig& rig) {
             EXPECT_EQ(rig.Run("DetectAddr").code, 0);
             rig.bus().Gear(1).SetPowered(true);
         },
         "ScanDevice"},
        {"interface pulled during detection",
         {GearAt(0, 0x010000), GearAt(1, 0x020000), GearAt(2, 0x030000), NewGear(0x400000)},
         [](DaliTestRig& rig) {
             rig.iface.PullAfterFrames(3);
             EXPECT_EQ(rig.Run("DetectAddr").code, 3);
             EXPECT_EQ(rig.Run("HasDetected").replies.at(0), R"({"detected":0})");
             rig.iface.SetPlugged(true);
             EXPECT_EQ(rig.Run("Connect").code, 0);
         },
         "ExtendAssignAddr"},
        {"old addresses, two of them the same",
         {Randomising(GearAt(3), 0x100000), Randomising(GearAt(3), 0x200000),
          Randomising(GearAt(0), 0x050000), NewGear(0x300000), NewGear(0x080000),
          Unpowered(GearAt(1))},
         [](DaliTestRig& rig) { rig.bus().Gear(5).SetPowered(true); },
         "InitAssignAddr"},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
        c.before(rig);
        EXPECT_EQ(rig.Run(c.search).code, 0) << c.name;
        const std::vector<int> bus = BusAddresses(rig);
        EXPECT_EQ(std::adjacent_find(bus.begin(), bus.end()), bus.end()) << c.name;
        EXPECT_GE(bus.front(), 0) << c.name << ": a gear was left without an address";
        EXPECT_EQ(LibraryList(rig), bus) << c.name;
    }
}

// A gear heard at the new address keeps it: the change is refused and nothing is sent (silence
// there would not prove it gone).
TEST(DaliBusFaults, ChangeOntoAHeldAddressIsRefused) {
    for (const char* command : {"ChangeAddr", "ChangeBallastAddr"}) {
        DaliTestRig rig;
        rig.AddGear(GearAt(3, 0x010000));
        rig.AddGear(GearAt(10, 0x020000));
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run(command, R"({"old_addr":3,"new_addr":10})").code, 1) << command;
        EXPECT_EQ(rig.Frames(), DaliFrames{}) << command;
        EXPECT_EQ(rig.bus().Gear(0).short_address(), 3) << command;
        EXPECT_EQ(rig.bus().Gear(1).short_address(), 10) << command;
        EXPECT_EQ(LibraryList(rig), (std::vector<int>{3, 10})) << command;
    }
}

// The interface is pulled right after a chosen frame of a read or a write: the command ends
// with 3, the table keeps what it held, "HasConnected" says 0 while it is out, commands on
// the old handle give 3 until "Connect", and writing the table back afterwards leaves the
// gear as they were.
TEST(DaliBusFaults, PulledInterfaceLeavesTableAndGearAsTheyWere) {
    auto make_rig = [] {
        auto rig = std::make_unique<DaliTestRig>();
        DaliSimGearConfig plain = GearAt(2, 0x010000);
        plain.scenes[0] = 100;
        plain.scenes[3] = 50;
        plain.groups = 0b1001;
        rig->AddGear(plain);
        DaliSimGearConfig colour = GearAt(4, 0x020000, 8);
        colour.tc = 250;
        colour.scenes[0] = 200;
        colour.scenes[1] = 120;
        colour.scene_tc[0] = 300;
        colour.scene_tc[1] = 200;
        colour.groups = 1u << 5;
        rig->AddGear(colour);
        EXPECT_EQ(rig->Run("Read").code, 0);
        rig->iface.ClearFrames();
        return rig;
    };
    struct Case {
        const char* command;
        const char* json;
        std::pair<uint8_t, uint8_t> last;  // the frame that still reaches the bus
    };
    const Case cases[] = {
        {"Read", "{}", {0x05, 0xB3}},                       // scene levels of gear 2
        {"Read", "{}", {0x09, 0xFA}},                       // colour of gear 4's scenes
        {"ReadBallastInfo", R"({"addr":4})", {0x09, 0xB5}}, // groups read, scenes not
        {"ReadGroupInfo", "{}", {0x09, 0xC0}},
        {"DetectAddr", "{}", {0x09, 0x91}},
        {"Write", "{}", {0x09, 0xC0}},                      // groups of gear 4 read: held, as its scenes
        {"WriteBallastInfo", R"({"addr":4,"groups":[0,0,0,0,0,1]})", {0x09, 0xC0}},  // held already
        {"WriteBallastSenceInfo", R"({"addr":2,"scenes":[100,255,255,50]})", {0x05, 0x51}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.command) + " " + c.json;
        int pull_after = 0;
        {
            auto rig = make_rig();
            ASSERT_EQ(rig->Run(c.command, c.json).code, 0) << what;
            const DaliFrames frames = rig->Frames();
            auto at = std::find(frames.begin(), frames.end(), c.last);
            ASSERT_NE(at, frames.end()) << what;
            pull_after = static_cast<int>(at - frames.begin()) + 1;
        }
        auto rig = make_rig();
        const std::string gear = rig->GearSettings();
        const std::string table = TableOf(*rig, {2, 4});
        rig->iface.PullAfterFrames(pull_after);
        EXPECT_EQ(rig->Run(c.command, c.json).code, 3) << what;
        EXPECT_FALSE(rig->iface.plugged()) << what;
        EXPECT_EQ(TableOf(*rig, {2, 4}), table) << what;
        EXPECT_EQ(rig->Run("HasConnected").replies.at(0), R"({"connected":0})") << what;

        rig->iface.SetPlugged(true);
        EXPECT_EQ(rig->Run("HasConnected").replies.at(0), R"({"connected":1})") << what;
        EXPECT_EQ(rig->Run("Write").code, 3) << what << ": the old handle is dead";
        EXPECT_EQ(rig->Run("Connect").code, 0) << what;
        EXPECT_EQ(rig->Run("HasConnected").replies.at(0), R"({"connected":1})") << what;
        EXPECT_EQ(rig->Run("Write").code, 0) << what;
        EXPECT_EQ(rig->GearSettings(), gear) << what;
        EXPECT_EQ(TableOf(*rig, {2, 4}), table) << what;
    }
}

// Answers that come 400 ms after their frame, past the 300 ms the library waits: a query
// that got none reports none, and its answer never passes for a later query's.
TEST(DaliBusFaults, LateAnswersNeverAnswerTheNextQuery) {
    DaliTestRig rig;
    DaliSimGearConfig c = GearAt(1, 0x010000, 8);
    c.level = 77;
    c.version = 3;
    rig.AddGear(c);
    struct Step {
        int delay_ms;
        const char* command;
        const char* json;
        int code;
        std::vector<std::string> replies;
    };
    const std::string none = R"({"dali_response":0,"dali_response_status":0})";
    const Step steps[] = {
        {400, "WriteToDaliReturnResponse", R"({"dali_address":3,"dali_command":160})", 0, {none}},
        {400, "QueryBallastVersion", R"({"addr":1})", 0, {none}},
        {400, "QueryBallasetTypes", R"({"dali_address":1})", 1, {}},
        {400, "QueryBallastVersion", R"({"addr":1})", 0, {none}},
        // In time again: each query gets its own answer.
        {20, "QueryBallasetTypes", R"({"dali_address":1})", 0, {R"({"type":8})"}},
        {20, "QueryBallastVersion", R"({"addr":1})", 0, {R"({"dali_response":3,"dali_response_status":2})"}},
        {20, "WriteToDaliReturnResponse", R"({"dali_address":3,"dali_command":160})", 0,
         {R"({"dali_response":77,"dali_response_status":2})"}},
    };
    for (const Step& s : steps) {
        rig.iface.SetAnswerDelay(s.delay_ms);
        DaliRun run = rig.Run(s.command, s.json);
        EXPECT_EQ(run.code, s.code) << s.command << " at " << s.delay_ms;
        EXPECT_EQ(run.replies, s.replies) << s.command << " at " << s.delay_ms;
    }
}

// Two gear at one short address answer a query together; where they disagree the interface
// reports a collision. The read keeps what the table held for those scenes and groups and
// says so (2, and "collision": 1 in the address's reply), and writing the table back leaves
// both gear as they were. Without a clash the same read and write change nothing either.
TEST(DaliBusFaults, ClashingGearKeepTheirScenesAndGroups) {
    auto plain = [](uint32_t random, std::initializer_list<std::pair<int, uint8_t>> scenes,
                    uint16_t groups) {
        DaliSimGearConfig c = GearAt(2, random);
        for (const auto& [n, level] : scenes) c.scenes[static_cast<size_t>(n)] = level;
        c.groups = groups;
        return c;
    };
    auto colour = [](uint32_t random, uint16_t tc) {
        DaliSimGearConfig c = GearAt(2, random, 8);
        c.scenes[1] = 120;
        c.scene_tc[1] = tc;
        c.groups = 1u << 4;
        return c;
    };
    // A colour gear of its own at 4 beside the gear at 2.
    DaliSimGearConfig alone = GearAt(4, 0x030000, 8);
    alone.scenes[0] = 200;
    alone.scene_tc[0] = 300;
    alone.groups = 1u << 5;

    struct Scenario {
        const char* name;
        std::vector<DaliSimGearConfig> gear;
        const char* table_scenes;  // scene levels the table held for 2 before the read
        int codes[3];              // of the three read and write pairs below
    };
    const Scenario scenarios[] = {
        {"two plain gear at 2",
         {plain(0x010000, {{0, 100}, {3, 50}}, 0b1001), plain(0x020000, {{0, 100}, {5, 70}}, 0b0110 | 1u << 9),
          alone},
         "[100,255,255,50]", {2, 2, 2}},
        // Same levels, different colours: only the colours collide.
        {"two colour gear at 2", {colour(0x010000, 200), colour(0x020000, 300), alone}, "", {2, 2, 0}},
        {"one gear at 2", {plain(0x010000, {{0, 100}, {3, 50}}, 0b1001), alone}, "", {0, 0, 0}},
    };
    struct Pair {
        const char* read;
        const char* write;
        const char* json;
        const char* clash_reply;  // the read's reply for 2 on a clash (none: no replies)
    };
    const Pair pairs[] = {
        {"Read", "Write", "{}", R"({"percent":-1,"addr":2,"online":1,"collision":1})"},
        {"ReadBallastInfo", "WriteBallastInfo", R"({"addr":2})", nullptr},
        {"ReadGroupInfo", "WriteGroupInfo", "{}", R"({"addr":2,"collision":1})"},
    };
    for (const Scenario& s : scenarios) {
        for (size_t p = 0; p < 3; ++p) {
            const std::string what = std::string(s.name) + ", " + pairs[p].read;
            DaliTestRig rig;
            for (const DaliSimGearConfig& g : s.gear) rig.AddGear(g);
            const std::string table_scenes = s.table_scenes;
            if (!table_scenes.empty()) {
                ASSERT_EQ(rig.Run("SetBallastSenceInfo", R"({"addr":2,"scenes":)" + table_scenes + "}").code, 0);
            }
            const std::string gear = rig.GearSettings();

            DaliRun read = rig.Run(pairs[p].read, pairs[p].json);
            EXPECT_EQ(read.code, s.codes[p]) << what;
            std::vector<std::string> clashes;
            for (const std::string& r : read.replies)
                if (r.find("collision") != std::string::npos) clashes.push_back(r);
            if (pairs[p].clash_reply != nullptr && s.codes[p] == 2)
                EXPECT_EQ(clashes, std::vector<std::string>{pairs[p].clash_reply}) << what;
            else
                EXPECT_TRUE(clashes.empty()) << what;
            if (!table_scenes.empty()) {
                const std::string info = rig.Run("GetBallastInfo", R"({"addr":2})").replies.at(0);
                const std::string held = table_scenes.substr(0, table_scenes.size() - 1);
                EXPECT_NE(info.find(R"("scenes":)" + held + ","), std::string::npos) << what << ": " << info;
            }

            EXPECT_EQ(rig.Run(pairs[p].write, pairs[p].json).code, s.codes[p]) << what;
            EXPECT_EQ(rig.GearSettings(), gear) << what;
        }
    }
}

// On a bus where even equal answers of several gear overlap into a collision, a collision
// still means "someone answered": a search meets every gear, presence is seen, and no
// address is handed out twice.
TEST(DaliBusFaults, OverlappingAnswersStillCount) {
    struct Case {
        const char* name;
        std::vector<DaliSimGearConfig> gear;
        const char* command;
        std::vector<int> after;  // each gear's short address afterwards
    };
    const Case cases[] = {
        {"three new gear", {NewGear(0x300000), NewGear(0x100000), NewGear(0x200000)}, "InitAssignAddr",
         {2, 0, 1}},
        {"two gear at 1 and a new one",
         {Randomising(GearAt(0), 0x300000), Randomising(GearAt(1), 0x100000),
          Randomising(GearAt(1), 0x200000), NewGear(0x050000)},
         "ScanDevice", {0, 1, 3, 2}},
        {"two gear at 3", {GearAt(3, 0x010000), GearAt(3, 0x020000)}, "DetectAddr", {3, 3}},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        rig.bus().SetEqualAnswersCollide(true);
        for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
        EXPECT_EQ(rig.Run(c.command).code, 0) << c.name;
        std::vector<int> after;
        for (size_t i = 0; i < rig.bus().GearCount(); ++i) after.push_back(rig.bus().Gear(i).short_address());
        EXPECT_EQ(after, c.after) << c.name;
        std::vector<int> held = BusAddresses(rig);
        held.erase(std::unique(held.begin(), held.end()), held.end());
        EXPECT_EQ(LibraryList(rig), held) << c.name;
    }
}

// An address command acts only on a gear that answers at the old address, and never moves it
// onto an address where anything answers, two gear whose answers collide included; one that
// finds nothing to act on gives 1 and leaves the gear and the table as they were.
TEST(DaliBusFaults, AddressCommandsActOnlyWhereGearAnswer) {
    struct Case {
        const char* command;
        const char* json;
        int code;
        DaliFrames frames;
        int moved_to;  // where the gear at 3 is afterwards
    };
    const Case cases[] = {
        // The read before left answers owed: the first answer heard is asked again once the
        // gear have echoed a token (DTR2, QUERY CONTENT DTR2 to all; as their answers collide
        // here, again to the gear asked). An address nothing is expected at is asked once; a
        // new address must be proved silent (three questions and a token), and so must the
        // old one after the move.
        {"ChangeAddr", R"({"old_addr":3,"new_addr":30})", 0,
         {{0x3D, 0x91}, {0x3D, 0x91}, {0x3D, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D},
          {0x07, 0x91}, {0xA1, 0x00}, {0xA3, 0x3D}, {0x07, 0x98}, {0x07, 0x80}, {0x07, 0x91}, {0x07, 0x91},
          {0x07, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0xC5, 0x00}, {0xFF, 0x9D},
          {0x3D, 0x91}},
         30},
        // Gear were heard at 10 and 20 (the read): refused before any frame.
        {"ChangeAddr", R"({"old_addr":3,"new_addr":10})", 1, {}, 3},
        {"ChangeAddr", R"({"old_addr":3,"new_addr":20})", 1, {}, 3},
        // Silence at the old address is proved too: an answer still on its way is no gear's
        // absence.
        {"ChangeAddr", R"({"old_addr":40,"new_addr":30})", 1,
         {{0x3D, 0x91}, {0x3D, 0x91}, {0x3D, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D},
          {0x51, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}},
         3},
        {"ChangeBallastAddr", R"({"old_addr":3,"new_addr":30})", 0,
         {{0x3D, 0x91}, {0x3D, 0x91}, {0x3D, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D},
          {0x07, 0x91}, {0xA1, 0x00}, {0xA3, 0x3D}, {0x07, 0x98}, {0x07, 0x80}, {0x07, 0x91}, {0x07, 0x91},
          {0x07, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0xC5, 0x00}, {0xFF, 0x9D},
          {0x3D, 0x91}},
         30},
        // Gear were heard at 10 and 20 (the read): refused before any frame.
        {"ChangeBallastAddr", R"({"old_addr":3,"new_addr":10})", 1, {}, 3},
        {"ChangeBallastAddr", R"({"old_addr":3,"new_addr":20})", 1, {}, 3},
        {"ChangeBallastAddr", R"({"old_addr":40,"new_addr":30})", 1,
         {{0x3D, 0x91}, {0x3D, 0x91}, {0x3D, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D},
          {0x51, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}},
         3},
        // Its random address read until two reads agree; no gear without a short address
        // (QUERY MISSING SHORT ADDRESS proved silent) may hold it too; after the delete, found
        // among gear without a short address (INITIALISE for those, QUERY SHORT ADDRESS there),
        // and nobody left initialised (COMPARE proved silent).
        {"DeleteAddr", R"({"addr":3})", 0,
         {{0x07, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0x07, 0x91}, {0x07, 0xC2},
          {0x07, 0xC3}, {0x07, 0xC4}, {0x07, 0xC2}, {0x07, 0xC3}, {0x07, 0xC4}, {0xFF, 0x96}, {0xFF, 0x96},
          {0xFF, 0x96}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0xA1, 0x00}, {0xA3, 0xFF},
          {0x07, 0x98}, {0x07, 0x80}, {0x07, 0x91}, {0x07, 0x91}, {0x07, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D},
          {0xC5, 0x00}, {0x07, 0x9D}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xA5, 0xFF}, {0xB1, 0x01}, {0xB3, 0x00},
          {0xB5, 0x00}, {0xBB, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA1, 0x00}, {0xA9, 0x00},
          {0xA9, 0x00}, {0xA9, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0xC5, 0x00},
          {0xFF, 0x9D}},
         -1},
        {"DeleteAddr", R"({"addr":40})", 1,
         {{0x51, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}},
         3},
        // The same proof as DeleteAddr's.
        {"ClearBallastAddr", R"({"addr":3})", 0,
         {{0x07, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0x07, 0x91}, {0x07, 0xC2},
          {0x07, 0xC3}, {0x07, 0xC4}, {0x07, 0xC2}, {0x07, 0xC3}, {0x07, 0xC4}, {0xFF, 0x96}, {0xFF, 0x96},
          {0xFF, 0x96}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0xA1, 0x00}, {0xA3, 0xFF},
          {0x07, 0x98}, {0x07, 0x80}, {0x07, 0x91}, {0x07, 0x91}, {0x07, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D},
          {0xC5, 0x00}, {0x07, 0x9D}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xA5, 0xFF}, {0xB1, 0x01}, {0xB3, 0x00},
          {0xB5, 0x00}, {0xBB, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA1, 0x00}, {0xA9, 0x00},
          {0xA9, 0x00}, {0xA9, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}, {0xC5, 0x00},
          {0xFF, 0x9D}},
         -1},
        {"ClearBallastAddr", R"({"addr":40})", 1,
         {{0x51, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xC5, 0x00}, {0x07, 0x9D}},
         3},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.command) + " " + c.json;
        DaliTestRig rig;
        // Two gear at 20 answer every question together, and their answers collide.
        rig.bus().SetEqualAnswersCollide(true);
        rig.AddGear(GearAt(3, 0x010000));
        rig.AddGear(GearAt(10, 0x020000));
        rig.AddGear(GearAt(20, 0x030000));
        rig.AddGear(GearAt(20, 0x040000));
        rig.Run("Read");
        // The table holds a scene for 40, where no gear answers.
        ASSERT_EQ(rig.Run("SetBallastSenceInfo", R"({"addr":40,"scenes":[7]})").code, 0);
        const std::string table = TableOf(rig, {3, 10, 20, 30, 40});
        DaliFrames frames;
        rig.bus().SetFrameObserver([&](const DaliSimFrame& f) { frames.emplace_back(f.address, f.data); });
        EXPECT_EQ(rig.Run(c.command, c.json).code, c.code) << what;
        rig.bus().SetFrameObserver(nullptr);
        EXPECT_EQ(WithoutTokens(frames), c.frames) << what;
        EXPECT_EQ(rig.bus().Gear(0).short_address(), c.moved_to) << what;
        std::vector<int> others;
        for (size_t i = 1; i < rig.bus().GearCount(); ++i) others.push_back(rig.bus().Gear(i).short_address());
        EXPECT_EQ(others, (std::vector<int>{10, 20, 20})) << what;
        if (c.code != 0) {
            EXPECT_EQ(TableOf(rig, {3, 10, 20, 30, 40}), table) << what;
        }
    }
}
