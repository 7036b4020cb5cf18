/*
 * Feeds malformed, out-of-range and incomplete requests to the DALI command layer by command name
 * and JSON text, and checks that they end in code 1 with no reply, no bus frame and no change to
 * the table. The first three tests share a pattern: set up simulated gear, snapshot the
 * host-visible table once, then run the cases and compare code, replies, frames and snapshot after
 * each. The snapshot runs commands itself, so those must not send frames either. The last test
 * checks which codes commands give when the manager has no transport.
 */
#include <gtest/gtest.h>

#include <memory>

#include "DaliTestRig.h"

namespace {

// What the host can see of the table.
std::string TableDump(DaliTestRig& rig) {
    // Joins the replies for the 64 short addresses with the full listing, so one string comparison
    // shows a change at any address. at(0) throws when a command gave no reply, which fails the
    // test instead of comparing two equally incomplete dumps.
    std::string out;
    for (int a = 0; a < 64; ++a)
        out += rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0);
    return out + rig.Run("QueryAllBallast").replies.at(0);
}

}  // namespace

// Values out of range would become other bus commands or wrapped values: they are refused
// before a frame is sent, and the table stays as it was.
TEST(DaliRefusals, OutOfRangeRequestsSendNothing) {
    DaliTestRig rig;
    // On the bus but not detected in this test. Requests naming address 5 aim at gear that exists,
    // so a frame sent by mistake would have a receiver.
    rig.AddGear(GearAt(5, 0x123456, 8));
    struct Case {
        const char* command;
        const char* json;
    };
    // Each row has one fault and is otherwise well formed, so a refusal can be traced to that
    // fault. Many values sit one step past a range: 64 for short addresses, 16 for groups and
    // scenes, 256 for a level, 65536 for a colour temperature. Cut to one byte, 256 would become
    // level 0; cut to 16 bits, 65536 would become 0 as well.
    const Case cases[] = {
        {"ChangeAddr", R"({"old_addr":5,"new_addr":64})"},
        {"ChangeAddr", R"({"old_addr":-1,"new_addr":3})"},
        {"DeleteAddr", R"({"addr":80})"},
        {"ChangeBallastAddr", R"({"old_addr":5,"new_addr":64})"},
        {"ChangeBallastAddr", R"({"old_addr":127,"new_addr":3})"},
        {"ClearBallastAddr", R"({"addr":127})"},
        {"ClearBallastAddr", R"({"addr":-2})"},
        {"ReadBallastInfo", R"({"addr":64})"},
        {"WriteBallastInfo", R"({"addr":-1,"groups":[1]})"},
        {"WriteBallastSenceInfo", R"({"addr":64,"scenes":[1]})"},
        {"WriteBallastSenceInfo", R"({"addr":5,"scenes":[1,256]})"},
        {"SetBallastSenceInfo", R"({"addr":5,"scenes":[1,-1]})"},
        {"SetBallastSenceInfo", R"({"addr":5,"scenes":[1],"scenes_color_temp":[65536]})"},
        {"SetBallastSenceInfo", R"({"addr":64,"scenes":[1]})"},
        {"GetBallastInfo", R"({"addr":64})"},
        {"GetBallastSenceInfo", R"({"addr":-1})"},
        {"QueryBallastByScene", R"({"scene_addr":16})"},
        {"QueryBallastByScene", "{}"},
        {"QueryGroupByScene", R"({"scene_addr":-1})"},
        {"QueryBallastByGroup", R"({"group_addr":16})"},
        {"AddBallastToGroup", R"({"group_addr":16,"addrs":[5]})"},
        {"RemoveBallastFromGroup", R"({"group_addr":-1,"addrs":[5]})"},
        {"SetTempColorTemp", R"({"dali_address":80,"color_temp":300})"},
        {"SetTempColorTemp", R"({"dali_address":5,"color_temp":65536})"},
        {"SetTempColorTemp", R"({"dali_address":5,"color_temp":-1})"},
        {"SetTempColorTemp", R"({"dali_address":5})"},
        {"QuerySceneBallastColorTemp", R"({"dali_address":5,"scene_id":16})"},
        {"QuerySceneBallastColorTemp", R"({"dali_address":64,"scene_id":0})"},
        {"QuerySceneBallastColorTemp", R"({"dali_address":5})"},
        {"QueryBallastColorTempLimits", R"({"dali_address":127})"},
        {"QueryBallastColorTempLimits", "{}"},
        {"WriteBallasetColorTempLimits", R"({"dali_address":5,"high":65536,"low":200})"},
        {"WriteBallasetColorTempLimits", R"({"dali_address":5,"high":300})"},
        {"WriteBallasetColorTempLimits", R"({"dali_address":128,"high":300,"low":200})"},
        {"WriteBallasetColorTempToScene", R"({"dali_address":5,"scene_id":16,"color_temp":300})"},
        {"WriteBallasetColorTempToScene", R"({"dali_address":80,"scene_id":1,"color_temp":300})"},
        {"WriteBallasetColorTempToScene", R"({"dali_address":5,"scene_id":1,"color_temp":70000})"},
        {"WriteBallasetColorTempToScene", R"({"dali_address":5,"scene_id":1})"},
        {"QueryBallasetTypes", R"({"dali_address":64})"},
        {"QueryBallasetTypes", R"({"dali_address":"5"})"},
        // The coolest limit above the warmest.
        {"WriteBallasetColorTempLimits", R"({"dali_address":5,"high":200,"low":300})"},
    };
    // Taken once and not refreshed, so a case that changes the table also fails the cases after
    // it; the first failure names the cause.
    const std::string table = TableDump(rig);
    for (const Case& c : cases) {
        DaliRun run = rig.Run(c.command, c.json);
        EXPECT_EQ(run.code, 1) << c.command << c.json;
        EXPECT_TRUE(run.replies.empty()) << c.command << c.json;
        // The test does not clear the record between cases, so this also catches a frame sent by
        // the table dump of the round before.
        EXPECT_TRUE(rig.Frames().empty()) << c.command << c.json;
        EXPECT_EQ(TableDump(rig), table) << c.command << c.json;
    }
    EXPECT_TRUE(rig.events.empty());
    // DetectAddr was not run here, and no refused command may count as a detection.
    EXPECT_EQ(rig.Run("HasDetected").replies.at(0), R"({"detected":0})");
}

// A short address beyond 0..63 would address a group (64..79), every gear (127) or a special
// command: every command that takes one refuses it with 1, sends nothing and changes nothing.
TEST(DaliRefusals, ShortAddressesBeyondTheLineSendNothing) {
    DaliTestRig rig;
    // Colour gear at 5 and plain gear at 0, both in group 0 and lit in scene 0.
    for (DaliSimGearConfig c : {GearAt(5, 0x123456, 8), GearAt(0, 0x234567)}) {
        // A bit mask: bit 0 is group 0. Address 64 on the bus means group 0 and 127 means all
        // gear, so both devices would react to a frame that slipped through, and the checks after
        // the loop would see it.
        c.groups = 1;
        c.scenes[0] = 100;
        rig.AddGear(c);
    }
    // The loop expects an empty frame record from its first case on, so whatever detection sent
    // has to be cleared before it.
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    rig.iface.ClearFrames();
    // "@" stands for the address.
    const char* templates[][2] = {
        {"ChangeAddr", R"({"old_addr":@,"new_addr":9})"},
        {"ChangeAddr", R"({"old_addr":5,"new_addr":@})"},
        {"DeleteAddr", R"({"addr":@})"},
        {"ChangeBallastAddr", R"({"old_addr":@,"new_addr":9})"},
        {"ChangeBallastAddr", R"({"old_addr":5,"new_addr":@})"},
        {"ClearBallastAddr", R"({"addr":@})"},
        {"ReadBallastInfo", R"({"addr":@})"},
        {"WriteBallastInfo", R"({"addr":@,"groups":[1]})"},
        {"GetBallastInfo", R"({"addr":@})"},
        {"WriteBallastSenceInfo", R"({"addr":@,"scenes":[1]})"},
        {"SetBallastSenceInfo", R"({"addr":@,"scenes":[1]})"},
        {"GetBallastSenceInfo", R"({"addr":@})"},
        {"QueryBallastVersion", R"({"addr":@})"},
        {"AddBallastToGroup", R"({"group_addr":3,"addrs":[@]})"},
        {"AddBallastToGroup", R"({"group_addr":3,"addrs":[5,0,@]})"},
        {"RemoveBallastFromGroup", R"({"group_addr":0,"addrs":[@]})"},
        {"RemoveBallastFromGroup", R"({"group_addr":0,"addrs":[5,@]})"},
        {"SetTempColorTemp", R"({"dali_address":@,"color_temp":250})"},
        {"QuerySceneBallastColorTemp", R"({"dali_address":@,"scene_id":0})"},
        {"QueryBallastColorTempLimits", R"({"dali_address":@})"},
        {"WriteBallasetColorTempLimits", R"({"dali_address":@,"high":300,"low":200})"},
        {"WriteBallasetColorTempToScene", R"({"dali_address":@,"scene_id":0,"color_temp":300})"},
        {"QueryBallasetTypes", R"({"dali_address":@})"},
    };
    const std::string table = TableDump(rig);
    for (const auto& t : templates) {
        // 64 is the first value past the short addresses, and -1 would turn into 255 in one byte.
        // In the lists that start with good addresses, such as [5,0,@], the bad one comes last: a
        // command that acted on entries while still checking them would already have changed gear
        // 5.
        for (const char* value : {"64", "127", "255", "-1"}) {
            std::string json = t[1];
            // Replaces the first "@", so a template holds exactly one: {"addr":@} with "64" gives
            // {"addr":64}. Without one, find returns npos and replace throws.
            json.replace(json.find('@'), 1, value);
            DaliRun run = rig.Run(t[0], json);
            EXPECT_EQ(run.code, 1) << t[0] << json;
            EXPECT_TRUE(run.replies.empty()) << t[0] << json;
            EXPECT_TRUE(rig.Frames().empty()) << t[0] << json;
            EXPECT_EQ(TableDump(rig), table) << t[0] << json;
        }
    }
    EXPECT_TRUE(rig.events.empty());
    // The table is the library's own view, so the simulated gear is read directly as well. Mask 1
    // means still in group 0 and not added to group 3, and 100 is the scene level from the setup.
    for (int a : {0, 5}) {
        ASSERT_NE(rig.bus().GearAt(a), nullptr) << a;
        EXPECT_EQ(rig.bus().GearAt(a)->groups(), 1u) << a;
        EXPECT_EQ(rig.bus().GearAt(a)->scene(0), 100) << a;
    }
    // The setup gave scene 0 no colour temperature, so the mask value shows that none of the
    // writes of 300 arrived.
    EXPECT_EQ(rig.bus().GearAt(5)->scene_tc(0), DaliSimGear::kMask16);
}

namespace {

// One member of a request: its name and its JSON value.
using Member = std::pair<std::string, std::string>;

// Values are pasted in as raw JSON with no escaping or checking, which lets a case carry a wrong
// type; a text value has to bring its own quotes. {"addr","5"} and {"scenes","[1]"} give
// {"addr":5,"scenes":[1]}, and an empty list gives {}.
std::string Object(const std::vector<Member>& members) {
    std::string out = "{";
    // The opening brace makes the size 1, so the comma is left out before the first member only.
    for (const Member& m : members) out += (out.size() > 1 ? "," : "") + ("\"" + m.first + "\":" + m.second);
    return out + "}";
}

// One row of the table from which the refused requests are derived. The members have to form a
// request that succeeds, because each derived case changes one thing in it; LoadFromFile is the
// exception, as its path does not exist.
struct Command {
    const char* name;
    std::vector<Member> members;  // a request the command would act on
    std::vector<std::string> required;  // keys whose absence refuses it
};

}  // namespace

// Every request that names gear, a group, a scene or a level is checked whole before the
// command acts: a value of the wrong type, a list with a hole, a member the command does not
// take (a misspelt key), a missing address key where the command changes something, and text
// that is no JSON object are refused with 1, and nothing reaches the bus or the table.
TEST(DaliRefusals, WrongTypesMisspeltAndMissingKeysSendNothing) {
    // Colour gear at 5 in scene 0 and group 2, plain gear at 0; both detected.
    auto make_rig = [] {
        auto rig = std::make_unique<DaliTestRig>();
        DaliSimGearConfig gear = GearAt(5, 0x123456, 8);
        gear.scenes[0] = 100;
        gear.scene_tc[0] = 250;
        gear.groups = 1u << 2;
        rig->AddGear(gear);
        rig->AddGear(GearAt(0));
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this
        // lambda has to return the rig.
        EXPECT_EQ(rig->Run("DetectAddr").code, 0);
        EXPECT_EQ(rig->Run("SetBallastSenceInfo", R"({"addr":0,"scenes":[7]})").code, 0);
        // Setup leaves frames and possibly events behind. Both records are emptied last, so the
        // emptiness checks later see the cases alone.
        rig->iface.ClearFrames();
        rig->events.clear();
        return rig;
    };

    // An empty or short list of required keys means that this test makes no claim about leaving
    // the other keys out. The address 11 in the raw commands is a DALI address byte, not a short
    // address: 5 * 2 + 1 is a command to gear 5.
    const std::vector<Command> commands = {
        {"ChangeAddr", {{"old_addr", "5"}, {"new_addr", "9"}}, {"old_addr", "new_addr"}},
        {"DeleteAddr", {{"addr", "5"}}, {"addr"}},
        {"ChangeBallastAddr", {{"old_addr", "5"}, {"new_addr", "9"}}, {"old_addr", "new_addr"}},
        {"ClearBallastAddr", {{"addr", "5"}}, {"addr"}},
        {"ReadBallastInfo", {{"addr", "5"}}, {}},
        {"WriteBallastInfo", {{"addr", "5"}, {"groups", "[1,0,1]"}}, {"addr"}},
        {"WriteToDali", {{"dali_address", "11"}, {"dali_command", "0"}}, {"dali_address", "dali_command"}},
        {"WriteToDaliReturnResponse", {{"dali_address", "11"}, {"dali_command", "160"}},
         {"dali_address", "dali_command"}},
        {"QueryBallastVersion", {{"addr", "5"}}, {}},
        {"QueryBallastByScene", {{"scene_addr", "0"}}, {"scene_addr"}},
        {"QueryGroupByScene", {{"scene_addr", "0"}}, {"scene_addr"}},
        {"GetBallastInfo", {{"addr", "5"}}, {}},
        {"GetBallastSenceInfo", {{"addr", "5"}}, {}},
        {"QueryBallastByGroup", {{"group_addr", "2"}, {"belong_sign", "1"}}, {}},
        {"AddBallastToGroup", {{"group_addr", "3"}, {"addrs", "[5,0]"}}, {"group_addr"}},
        {"RemoveBallastFromGroup", {{"group_addr", "2"}, {"addrs", "[5]"}}, {"group_addr"}},
        {"WriteBallastSenceInfo", {{"addr", "5"}, {"scenes", "[100,50]"}}, {"addr"}},
        {"SetBallastSenceInfo",
         {{"addr", "5"}, {"scenes", "[100,50]"}, {"scenes_color_temp", "[300,200]"}, {"scenes_type", "[255,255]"}},
         {"addr"}},
        {"SetTempColorTemp", {{"dali_address", "5"}, {"color_temp", "300"}}, {"dali_address", "color_temp"}},
        {"QuerySceneBallastColorTemp", {{"dali_address", "5"}, {"scene_id", "0"}}, {"dali_address", "scene_id"}},
        {"QueryBallastColorTempLimits", {{"dali_address", "5"}}, {"dali_address"}},
        {"WriteBallasetColorTempLimits", {{"dali_address", "5"}, {"high", "300"}, {"low", "200"}},
         {"dali_address", "high", "low"}},
        {"WriteBallasetColorTempToScene", {{"dali_address", "5"}, {"scene_id", "1"}, {"color_temp", "300"}},
         {"dali_address", "scene_id", "color_temp"}},
        {"QueryBallasetTypes", {{"dali_address", "5"}}, {"dali_address"}},
        {"LoadFromFile", {{"path", "\"/nonexistent/dali.json\""}}, {}},
    };
    // Values that are not an int (or not a list of ints, for a list).
    const std::vector<std::string> not_int = {"\"7\"", "7.0", "7.5", "null", "true", "4294967305",
                                              "-2147483649", "[7]", "{}"};
    // 4294967296 is 2^32 and would pass as level 0 if cut to 32 bits, just as 4294967305 above
    // would pass as address 9. A bare 5 is not taken as a list of one, and good entries before a
    // bad one do not save the list.
    const std::vector<std::string> not_list = {"[100,null,200]", "[1,\"2\"]", "[1.5]", "[[1]]",
                                               "[4294967296]", "5", "\"[1]\"", "null", "{}"};
    const std::vector<std::string> not_text = {"5", "null", "[\"a\"]", "{}"};

    struct Case {
        std::string command, json;
    };
    // Built in full before anything runs. DeleteAddr, with one member, yields 18 cases: 9 wrong
    // values, 1 misspelling, 1 missing key, 1 extra key and 6 texts that are no object.
    std::vector<Case> cases;
    for (const Command& c : commands) {
        for (size_t i = 0; i < c.members.size(); ++i) {
            const std::string& key = c.members[i].first;
            // The kind of a member is read from the first character of its sample value: a bracket
            // for a list, a quote for text, anything else for an int. A sample must therefore not
            // start with a space.
            const bool list = c.members[i].second.front() == '[';
            const bool text = c.members[i].second.front() == '"';
            for (const std::string& v : list ? not_list : text ? not_text : not_int) {
                // A fresh copy for each value keeps the other members valid.
                std::vector<Member> m = c.members;
                m[i].second = v;
                cases.push_back({c.name, Object(m)});
            }
            // Misspelt: one letter dropped.
            std::vector<Member> m = c.members;
            // "addr" becomes "add". This is done for optional keys too, where the refusal can come
            // only from the unknown name and not from a missing key.
            m[i].first = key.substr(0, key.size() - 1);
            cases.push_back({c.name, Object(m)});
        }
        for (const std::string& key : c.required) {
            std::vector<Member> m;
            for (const Member& member : c.members)
                if (member.first != key) m.push_back(member);
            cases.push_back({c.name, Object(m)});
        }
        // A member no command takes, and text that is no JSON object.
        std::vector<Member> extra = c.members;
        // The request stays complete and valid apart from this key, so ignoring unknown members
        // would let the command run.
        extra.emplace_back("force", "1");
        cases.push_back({c.name, Object(extra)});
        // These include an object that is never closed and two objects in a row, so a parser that
        // stops after the first complete value is not enough.
        for (const char* text : {"addr=5", "{\"addr\":5", "[5]", "\"x\"", "5", "{} {}"})
            cases.push_back({c.name, text});
    }
    {
        // One rig serves all cases, which works because a refused request leaves nothing behind.
        auto rig = make_rig();
        // What the host can see of the table entries in play.
        auto table = [&] {
            // 0 and 5 hold the gear, and 9 is where the address changes would move it. The full
            // listing covers the other addresses.
            std::string out;
            for (int a : {0, 5, 9})
                out += rig->Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0);
            return out + rig->Run("QueryAllBallast").replies.at(0);
        };
        const std::string before = table();
        for (const Case& c : cases) {
            DaliRun run = rig->Run(c.command, c.json);
            EXPECT_EQ(run.code, 1) << c.command << " " << c.json;
            EXPECT_TRUE(run.replies.empty()) << c.command << " " << c.json;
            EXPECT_TRUE(rig->Frames().empty()) << c.command << " " << c.json;
            EXPECT_EQ(table(), before) << c.command << " " << c.json;
        }
        EXPECT_TRUE(rig->events.empty());
        // The gear kept everything.
        EXPECT_EQ(rig->bus().GearAt(5)->scene(0), 100);
        EXPECT_EQ(rig->bus().GearAt(5)->groups(), 1u << 2);
        // Gear 0 stands in the list [5,0] for group 3, so an empty mask shows that no such request
        // was carried out. The pointer is checked first because the next line follows it.
        ASSERT_NE(rig->bus().GearAt(0), nullptr);
        EXPECT_EQ(rig->bus().GearAt(0)->groups(), 0u);
    }
    // The requests the cases were made from are taken.
    for (const Command& c : commands) {
        // Its sample path names no existing file, so success cannot be expected.
        if (std::string(c.name) == "LoadFromFile") continue;
        // A new rig for each command, since these requests do act: after DeleteAddr or ChangeAddr
        // the next command would no longer find gear at 5.
        auto rig = make_rig();
        EXPECT_EQ(rig->Run(c.name, Object(c.members)).code, 0) << c.name;
    }
}

TEST(DaliRefusals, CodesWithoutTransport) {
    DaliTestRig rig(false);
    DaliMng none;
    // Init succeeds with "none", so a missing transport shows up only when a command needs it.
    ASSERT_EQ(none.Init("none"), 0);
    struct Case {
        const char* command;
        int code;
    };
    // The null request has no keys, yet SetTempColorTemp gives 3 here and 1 for a missing key on a
    // working bus, so it tests for the transport before the parameters. GetBallastInfo gives 0, so
    // it does not need its address.
    const Case cases[] = {
        {"ChangeAddr", 1},       {"DeleteAddr", 1},        {"AddBallastToGroup", 1},
        {"RemoveBallastFromGroup", 1}, {"DetectAddr", 1},  {"InitAssignAddr", 1},
        {"ReadBallastInfo", 1},  {"Read", 1},              {"ChangeBallastAddr", 3},
        {"ClearBallastAddr", 3}, {"SetTempColorTemp", 3},  {"QuerySceneBallastColorTemp", 3},
        {"QueryBallastColorTempLimits", 3}, {"WriteBallasetColorTempLimits", 3},
        {"WriteBallasetColorTempToScene", 3}, {"QueryBallasetTypes", 3},
        // The table alone needs no bus.
        {"QueryAllBallast", 0},  {"DebugAdd10Ballasts", 0}, {"GetBallastInfo", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(none.Magic(c.command, nullptr, 14), c.code) << c.command;
}
