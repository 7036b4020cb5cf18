#include <gtest/gtest.h>

#include "DaliTestRig.h"

namespace {

// What the host can see of the table.
std::string TableDump(DaliTestRig& rig) {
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
    rig.AddGear(GearAt(5, 0x123456, 8));
    struct Case {
        const char* command;
        const char* json;
    };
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
    };
    const std::string table = TableDump(rig);
    for (const Case& c : cases) {
        DaliRun run = rig.Run(c.command, c.json);
        EXPECT_EQ(run.code, 1) << c.command << c.json;
        EXPECT_TRUE(run.replies.empty()) << c.command << c.json;
        EXPECT_TRUE(rig.Frames().empty()) << c.command << c.json;
        EXPECT_EQ(TableDump(rig), table) << c.command << c.json;
    }
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.Run("HasDetected").replies.at(0), R"({"detected":0})");
}

TEST(DaliRefusals, CodesWithoutTransport) {
    DaliTestRig rig(false);
    DaliMng none;
    ASSERT_EQ(none.Init("none"), 0);
    struct Case {
        const char* command;
        int code;
    };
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
