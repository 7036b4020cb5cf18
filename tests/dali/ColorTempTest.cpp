/*
 * Runs the colour temperature commands against simulated gear and checks them from several sides:
 * the result code, the replies, the frames on the bus and what the gear holds afterwards. Each
 * test builds its own rig, adds gear from a config and sends commands by name with JSON arguments.
 * The exact frame lists fix the order of the bus traffic, so a change in how a command reads back
 * or repeats a step shows up here even when the gear ends up right. Settings are chosen so that a
 * mixed-up value, such as the actual colour in place of a scene's, gives a different number.
 */
#include <gtest/gtest.h>

#include "DaliTestRig.h"

namespace {

// Gives a braced list a type, which EXPECT_EQ cannot deduce by itself; the call's parentheses also
// keep commas between list entries from splitting the macro's arguments.
std::vector<std::string> Texts(std::initializer_list<std::string> list) { return list; }

// A colour gear at short address 5, member of group 0.
DaliSimGearConfig ColourGear() {
    DaliSimGearConfig c = GearAt(5, 0x123456, 8);
    // Groups are a bit mask, so 1 sets bit 0; the write-back test passes the same membership as
    // the list [1], one entry per group.
    c.groups = 1;
    return c;
}

}  // namespace

TEST(DaliColorTemp, TemporaryColourTemperatureToOneGear) {
    {
        // The inner block ends this rig before the next one starts, so the second frame list holds
        // nothing of the first command.
        DaliTestRig rig;
        DaliSimGear& gear = rig.AddGear(ColourGear());
        EXPECT_EQ(rig.Run("SetTempColorTemp", R"({"dali_address":5,"color_temp":250})").code, 0);
        // The temperature travels as two bytes, low byte first: 250 is 0x00FA, so 0xFA goes with
        // 0xA3 and 0x00 with 0xC3. Short address 5 becomes 5 * 2 + 1 = 0x0B in the command frames,
        // and each colour command needs its own 0xC1 0x08 directly before it.
        EXPECT_EQ(rig.Frames(), (DaliFrames{{0xA3, 0xFA}, {0xC3, 0x00}, {0xC1, 0x08}, {0x0B, 0xE7},
                                            {0xC1, 0x08}, {0x0B, 0xE2}}));
        EXPECT_EQ(gear.tc(), 250);
    }
    DaliTestRig rig;
    rig.AddGear(ColourGear());
    // 370 is 0x0172, which needs a high byte other than zero; 250 alone would not show a high byte
    // that was dropped.
    EXPECT_EQ(rig.Run("SetTempColorTemp", R"({"dali_address":5,"color_temp":370})").code, 0);
    const DaliFrames frames = rig.Frames();
    // Stops the test here if fewer frames were sent, since begin() + 2 below would then run past
    // the end.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(DaliFrames(frames.begin(), frames.begin() + 2),
              (DaliFrames{{0xA3, 0x72}, {0xC3, 0x01}}));
}

TEST(DaliColorTemp, SceneColourTemperatureKeepsTheSceneLevel) {
    DaliTestRig rig;
    DaliSimGearConfig c = ColourGear();
    // The command carries no level, so the 100 expected later can only come from reading the gear;
    // it also differs from the default level of 169.
    c.scenes[3] = 100;
    DaliSimGear& gear = rig.AddGear(c);

    EXPECT_EQ(rig.Run("WriteBallasetColorTempToScene",
                      R"({"dali_address":5,"scene_id":3,"color_temp":370})")
                  .code,
              0);
    // The scene's level is read until two reads agree; each DTR is read back before it is
    // used, and so is the temporary colour; then the scene's level and colour, twice.
    EXPECT_EQ(rig.Frames(), (DaliFrames{{0x0B, 0xB3}, {0x0B, 0xB3}, {0xA3, 0x72}, {0x0B, 0x98}, {0xC3, 0x01}, {0x0B, 0x9C},
                                        {0xC1, 0x08}, {0x0B, 0xE7}, {0xA3, 0xC2}, {0x0B, 0x98}, {0xC1, 0x08},
                                        {0x0B, 0xFA}, {0x0B, 0x98}, {0xA3, 100},  {0x0B, 0x98}, {0x0B, 0x43},
                                        {0x0B, 0xB3}, {0xA3, 0xE2}, {0x0B, 0x98}, {0xC1, 0x08}, {0x0B, 0xFA},
                                        {0x0B, 0x98}, {0x0B, 0xB3}, {0xA3, 0xE2}, {0x0B, 0x98}, {0xC1, 0x08},
                                        {0x0B, 0xFA}, {0x0B, 0x98}}));
    EXPECT_EQ(gear.scene(3), 100);
    EXPECT_EQ(gear.scene_tc(3), 370);
    // A scene the gear is not in gets the default level.
    EXPECT_EQ(rig.Run("WriteBallasetColorTempToScene",
                      R"({"dali_address":5,"scene_id":4,"color_temp":200})")
                  .code,
              0);
    EXPECT_EQ(gear.scene(4), 169);
    EXPECT_EQ(gear.scene_tc(4), 200);

    // Scene 4 was written in between, so this also shows that scene 3 kept its own 100 and 370 and
    // did not take 169 and 200.
    DaliRun query = rig.Run("QuerySceneBallastColorTemp", R"({"dali_address":5,"scene_id":3})");
    EXPECT_EQ(query.code, 0);
    EXPECT_EQ(query.replies, Texts({R"({"level":100,"color_temp":370})"}));
}

TEST(DaliColorTemp, LimitsWrittenAndQueried) {
    DaliTestRig rig;
    DaliSimGear& gear = rig.AddGear(ColourGear());
    // The low limit is written first although the JSON names the high one first. 200 is 0x00C8 and
    // goes with selector 0x00 in the 0xC5 frame; 300 is 0x012C and goes with selector 0x01.
    EXPECT_EQ(rig.Run("WriteBallasetColorTempLimits", R"({"dali_address":5,"high":300,"low":200})")
                  .code,
              0);
    // Each DTR is read back before its store; then both limits are read back, twice.
    EXPECT_EQ(rig.Frames(),
              (DaliFrames{{0xC3, 0x00}, {0x0B, 0x9C}, {0xA3, 0xC8}, {0x0B, 0x98}, {0xC5, 0x00}, {0x0B, 0x9D},
                          {0xC1, 0x08}, {0x0B, 0xF2}, {0x0B, 0xF2}, {0xC3, 0x01}, {0x0B, 0x9C}, {0xA3, 0x2C},
                          {0x0B, 0x98}, {0xC5, 0x01}, {0x0B, 0x9D}, {0xC1, 0x08}, {0x0B, 0xF2}, {0x0B, 0xF2},
                          {0xA3, 0x80}, {0x0B, 0x98}, {0xC1, 0x08}, {0x0B, 0xFA}, {0x0B, 0x98}, {0xA3, 0x82},
                          {0x0B, 0x98}, {0xC1, 0x08}, {0x0B, 0xFA}, {0x0B, 0x98}, {0xA3, 0x80}, {0x0B, 0x98},
                          {0xC1, 0x08}, {0x0B, 0xFA}, {0x0B, 0x98}, {0xA3, 0x82}, {0x0B, 0x98}, {0xC1, 0x08},
                          {0x0B, 0xFA}, {0x0B, 0x98}}));
    // The values are in mireds, where a smaller number is a cooler colour: 200 is 5000 K, so "low"
    // ends up as the coolest limit.
    EXPECT_EQ(gear.tc_coolest(), 200);
    EXPECT_EQ(gear.tc_warmest(), 300);
    DaliRun limits = rig.Run("QueryBallastColorTempLimits", R"({"dali_address":5})");
    EXPECT_EQ(limits.code, 0);
    // The physical limits were not part of the write and come from the simulated gear's own
    // settings. The text is compared whole, so the key "physical_higt" has to keep this spelling.
    EXPECT_EQ(limits.replies,
              Texts({R"({"physical_higt":370,"physical_low":153,"low":200,"high":300})"}));
}

// A gear that does not answer is an error, not a reply of zeros.
TEST(DaliColorTemp, QueriesToSilentGearGiveOne) {
    DaliTestRig rig;
    rig.AddGear(ColourGear());
    // Address 6 answers but has type 6, while nothing is at 7. The colour queries must give 1 for
    // both, so an answering gear of the wrong type counts as no colour answer.
    rig.AddGear(GearAt(6, 0x234567, 6));
    struct Case {
        const char* command;
        const char* json;
        int code;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"QueryBallasetTypes", R"({"dali_address":5})", 0, {R"({"type":8})"}},
        {"QueryBallasetTypes", R"({"dali_address":6})", 0, {R"({"type":6})"}},
        {"QueryBallasetTypes", R"({"dali_address":7})", 1, {}},
        {"QuerySceneBallastColorTemp", R"({"dali_address":6,"scene_id":0})", 1, {}},
        {"QuerySceneBallastColorTemp", R"({"dali_address":7,"scene_id":0})", 1, {}},
        {"QueryBallastColorTempLimits", R"({"dali_address":6})", 1, {}},
        {"QueryBallastColorTempLimits", R"({"dali_address":7})", 1, {}},
    };
    for (const Case& c : cases) {
        DaliRun run = rig.Run(c.command, c.json);
        EXPECT_EQ(run.code, c.code) << c.command << c.json;
        EXPECT_EQ(run.replies, c.replies) << c.command << c.json;
    }
}

// Reading a colour gear's scenes into the table and writing them back changes nothing on
// the gear: each scene is stored with its own colour temperature, not the gear's actual one.
TEST(DaliColorTemp, ScenesSurviveAReadAndAWriteBack) {
    struct Case {
        const char* read;
        const char* read_json;
        const char* write;
        const char* write_json;
    };
    // The last two writes name only groups or only levels, equal to what the gear already holds.
    // The scene colours are not in their JSON, so they have to come from the table that the read
    // filled.
    const Case cases[] = {
        {"Read", "{}", "Write", "{}"},
        {"ReadBallastInfo", R"({"addr":5})", "WriteBallastInfo", R"({"addr":5,"groups":[1]})"},
        {"ReadBallastInfo", R"({"addr":5})", "WriteBallastSenceInfo", R"({"addr":5,"scenes":[200,120,255,80]})"},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        DaliSimGearConfig g = ColourGear();
        // The actual colour differs from all three scene colours, so storing it in a scene by
        // mistake would be noticed. Scene 2 is left unset to cover a scene the gear is not in.
        g.tc = 250;
        g.scenes[0] = 200;
        g.scenes[1] = 120;
        g.scenes[3] = 80;
        g.scene_tc[0] = 300;
        g.scene_tc[1] = 200;
        g.scene_tc[3] = 153;
        DaliSimGear& gear = rig.AddGear(g);
        ASSERT_EQ(rig.Run(c.read, c.read_json).code, 0) << c.read;
        // In the table, scene 2 shows level 255, colour 0 and type 6, while the scenes with a
        // colour show type 255.
        EXPECT_EQ(rig.Run("GetBallastSenceInfo", R"({"addr":5})").replies.at(0),
                  R"({"scenes":[200,120,255,80,255,255,255,255,255,255,255,255,255,255,255,255],)"
                  R"("scenes_color_temp":[300,200,0,153,0,0,0,0,0,0,0,0,0,0,0,0],)"
                  R"("scenes_type":[255,255,6,255,6,6,6,6,6,6,6,6,6,6,6,6]})")
            << c.read;
        ASSERT_EQ(rig.Run(c.write, c.write_json).code, 0) << c.write;
        // The gear itself holds 0xFFFF for the colour of scene 2, where the table shows 0; a write
        // that sent the table's 0 as a colour would fail here.
        const int levels[] = {200, 120, 255, 80}, temps[] = {300, 200, 0xFFFF, 153};
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(gear.scene(n), levels[n]) << c.write << " scene " << n;
            EXPECT_EQ(gear.scene_tc(n), temps[n]) << c.write << " scene " << n;
        }
        // Storing a scene colour goes through the gear's temporary colour, so this checks that the
        // actual one did not move along the way.
        EXPECT_EQ(gear.tc(), 250) << c.write;
        EXPECT_EQ(gear.groups(), 1u) << c.write;
    }
}

// Two gear at one short address that answer differently: the colour commands say so with 2,
// and the scene they would store for both is not stored (the store's reply names the entry
// left).
TEST(DaliColorTemp, TwoGearAtOneAddressAreReportedNotOverwritten) {
    DaliTestRig rig;
    DaliSimGearConfig first = GearAt(5, 0x010000, 8);
    first.scenes[3] = 100;
    first.scene_tc[3] = 200;
    DaliSimGearConfig second = GearAt(5, 0x020000, 8);
    second.scenes[3] = 50;
    second.scene_tc[3] = 300;
    // This is the one limit set differently for the two gear, so it is what makes their answers to
    // the limits query clash.
    second.tc_physical_warmest = 400;
    DaliSimGear& a = rig.AddGear(first);
    DaliSimGear& b = rig.AddGear(second);
    // The pair at 6 differs in device type, which gives the type query its clash.
    DaliSimGearConfig plain = GearAt(6, 0x030000);
    rig.AddGear(plain);
    DaliSimGearConfig colour = GearAt(6, 0x040000, 8);
    rig.AddGear(colour);
    struct Case {
        const char* command;
        const char* json;
    };
    const Case cases[] = {
        {"WriteBallasetColorTempToScene", R"({"dali_address":5,"scene_id":3,"color_temp":250})"},
        {"QuerySceneBallastColorTemp", R"({"dali_address":5,"scene_id":3})"},
        {"QueryBallastColorTempLimits", R"({"dali_address":5})"},
        {"QueryBallasetTypes", R"({"dali_address":6})"},
    };
    // All cases share one rig and the store runs first. Had it overwritten scene 3 in both gear,
    // they would agree by the time the scene query runs, and that query would no longer give 2.
    for (const Case& c : cases) {
        DaliRun run = rig.Run(c.command, c.json);
        EXPECT_EQ(run.code, 2) << c.command;
        // Only the store sends a reply along with code 2; the queries report the clash through the
        // code alone.
        const bool store = std::string(c.command) == "WriteBallasetColorTempToScene";
        EXPECT_EQ(run.replies, store ? std::vector<std::string>{R"({"collision_addrs":[5]})"} : std::vector<std::string>{})
            << c.command;
    }
    // Neither the requested 250 nor the other gear's level or colour may appear in either scene.
    EXPECT_EQ(a.scene(3), 100);
    EXPECT_EQ(a.scene_tc(3), 200);
    EXPECT_EQ(b.scene(3), 50);
    EXPECT_EQ(b.scene_tc(3), 300);
}
