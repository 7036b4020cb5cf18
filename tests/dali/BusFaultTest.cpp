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

// Scenes, colour temperatures and groups of every gear.
std::string GearSettings(DaliTestRig& rig) {
    std::string out;
    for (size_t i = 0; i < rig.bus().GearCount(); ++i) {
        const DaliSimGear& g = rig.bus().Gear(i);
        out += std::to_string(g.short_address()) + ": groups " + std::to_string(g.groups()) + " scenes";
        for (int n = 0; n < 16; ++n) out += " " + std::to_string(g.scene(n)) + "/" + std::to_string(g.scene_tc(n));
        out += "\n";
    }
    return out;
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

// A gear at the new address keeps it: the change is refused and nothing is sent but the
// question.
TEST(DaliBusFaults, ChangeOntoAHeldAddressIsRefused) {
    for (const char* command : {"ChangeAddr", "ChangeBallastAddr"}) {
        DaliTestRig rig;
        rig.AddGear(GearAt(3, 0x010000));
        rig.AddGear(GearAt(10, 0x020000));
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run(command, R"({"old_addr":3,"new_addr":10})").code, 1) << command;
        EXPECT_EQ(rig.Frames(), (DaliFrames{{0x15, 0x91}})) << command;
        EXPECT_EQ(rig.bus().Gear(0).short_address(), 3) << command;
        EXPECT_EQ(rig.bus().Gear(1).short_address(), 10) << command;
        EXPECT_EQ(LibraryList(rig), (std::vector<int>{3, 10})) << command;
    }
}

// The interface is pulled right after a chosen frame of a read or a write: the command ends
// with 3, the table keeps what it held, "HasConnected" says 0 until "Connect", and writing
// the table back afterwards leaves the gear as they were.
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
        {"Write", "{}", {0x09, 0xE7}},
        {"WriteBallastInfo", R"({"addr":4,"groups":[0,0,0,0,0,1]})", {0x09, 0x72}},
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
        const std::string gear = GearSettings(*rig);
        const std::string table = TableOf(*rig, {2, 4});
        rig->iface.PullAfterFrames(pull_after);
        EXPECT_EQ(rig->Run(c.command, c.json).code, 3) << what;
        EXPECT_FALSE(rig->iface.plugged()) << what;
        EXPECT_EQ(TableOf(*rig, {2, 4}), table) << what;
        EXPECT_EQ(rig->Run("HasConnected").replies.at(0), R"({"connected":0})") << what;

        rig->iface.SetPlugged(true);
        EXPECT_EQ(rig->Run("HasConnected").replies.at(0), R"({"connected":0})") << what;
        EXPECT_EQ(rig->Run("Write").code, 3) << what << ": the old handle is dead";
        EXPECT_EQ(rig->Run("Connect").code, 0) << what;
        EXPECT_EQ(rig->Run("HasConnected").replies.at(0), R"({"connected":1})") << what;
        EXPECT_EQ(rig->Run("Write").code, 0) << what;
        EXPECT_EQ(GearSettings(*rig), gear) << what;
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
