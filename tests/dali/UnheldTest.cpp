/*
 * Plays scripted command sequences against a simulated DALI line and checks each return code, the
 * reply text and finally what the gear itself holds. The table built by Cases() supplies the
 * scripts, and one test runs them, giving each case a new rig with two gear. Steps within a case
 * share that rig, so each builds on the values, faults and power states left by the ones before
 * it, and their order matters. The closing checks ask the simulator directly, so a wrong reply
 * cannot hide a wrong stored value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DaliTestRig.h"

// A write's shortfall on gear that answers (a scene or group it does not keep, a colour it
// does not take) is named apart from gear that is off: {"unheld"} with 5, {"left_addrs"} with
// 1 only for gear that did not answer. The way out the README gives works: read what the gear
// holds, set that (or a colour within its limits), and the command again gives 0; gear that
// takes the value again takes it on the next run.

namespace {

// Filled by position in the table, so reordering members would shift the rows' values. The
// defaults let a row stop after the code.
struct Step {
    std::string command;
    std::string json;
    // Compared exactly. When one run meets both shortfalls, 1 wins over 5: with gear 1 off and
    // gear 0 refusing scene 3, Write gives 1 and still names the unheld scene.
    int code;
    // Matched as literal text, so key order and spacing count. Empty skips the check.
    std::string has = "";    // a reply holds this
    // Usually just a key name, so that kind of reply fails the step whatever it lists. Empty skips
    // the check.
    std::string lacks = "";  // no reply holds this
    // Runs just before the command. Its effect lasts into later steps until another hook undoes
    // it.
    std::function<void(DaliTestRig&)> before = nullptr;
};

struct Case {
    const char* name;
    bool colour;              // gear 0 is colour gear (153..370 mirek, present 250)
    // Bit n stands for scene or group n: 1u << 3 refuses scene 3 alone, and 0 refuses nothing.
    uint16_t refused_scenes;  // gear 0 keeps what it holds for these scenes and groups
    uint16_t refused_groups;
    bool colour_quiet;  // gear 0 tells no colour
    std::vector<Step> steps;
    // Lists just the scenes worth checking; an empty list checks none. 255 means the gear is not
    // in the scene.
    std::vector<std::pair<int, int>> scenes;  // (n, level) gear 0 holds at the end
    // A negative first value skips the check. In mirek the coolest limit is the smaller number, so
    // low 160 and high 300 become {160, 300}.
    std::pair<int, int> limits = {-1, -1};    // (coolest, warmest) gear 0 holds at the end
};

// The brackets are part of the match, so a reply naming a further item beside scene 3 would fail.
const char* const kScene3 = R"({"unheld":[{"addr":0,"scene":3}]})";
// The request asks for groups 0 and 5. Group 0 is taken, so 5 alone must be named.
const char* const kGroup5 = R"({"unheld":[{"addr":0,"group":5}]})";

std::vector<Case> Cases() {
    const auto off1 = [](DaliTestRig& rig) { rig.bus().Gear(1).SetPowered(false); };
    // Lifts the refusals but stores nothing: the gear still holds 255 until the next Write brings
    // the 40.
    const auto heal = [](DaliTestRig& rig) { rig.bus().Gear(0).RefuseStores(0, 0); };
    // The second mask makes a scene's level read differently from one query to the next, here
    // scene 2.
    const auto waver2 = [](DaliTestRig& rig) { rig.bus().Gear(0).FaultSceneQueries(0, 1u << 2); };
    // The first mask makes the gear stop telling a scene's level. In the case where the scene was
    // only read, nothing lifts this: the repeated ReadBallastInfo gives 2, and the Write after it
    // gives 0 with the gear still quiet.
    const auto quiet3 = [](DaliTestRig& rig) { rig.bus().Gear(0).FaultSceneQueries(1u << 3, 0); };
    // Clears both masks, so it ends waver2 as well as quiet3.
    const auto tells = [](DaliTestRig& rig) { rig.bus().Gear(0).FaultSceneQueries(0, 0); };
    const auto off0 = [](DaliTestRig& rig) { rig.bus().Gear(0).SetPowered(false); };
    const auto on0 = [](DaliTestRig& rig) { rig.bus().Gear(0).SetPowered(true); };
    // In the first case the table wants 40 in scene 3 while the gear keeps 255, so Write gives 5
    // each time. Setting the entry to the held 255 removes the difference, and Write gives 0.
    return {
        {"a scene level the gear keeps refusing, by Write",
         false,
         1u << 3,
         0,
         false,
         {{"SetBallastSenceInfo", R"({"addr":0,"scenes":[255,255,255,40]})", 0},
          {"Write", "{}", 5, kScene3, "left_addrs"},
          {"Write", "{}", 5, kScene3, "left_addrs"},
          {"ReadBallastInfo", R"({"addr":0})", 0},
          {"GetBallastInfo", R"({"addr":0})", 0, R"("held_scenes":[255,255,255,255,)"},
          {"SetBallastSenceInfo", R"({"addr":0,"scenes":[255,255,255,255]})", 0},
          {"Write", "{}", 0, "", "unheld"}},
         {{3, 255}}},
        {"the same by WriteBallastSenceInfo",
         false,
         1u << 3,
         0,
         false,
         {{"WriteBallastSenceInfo", R"({"addr":0,"scenes":[255,255,255,40]})", 5, kScene3, "left_addrs"},
          {"ReadBallastInfo", R"({"addr":0})", 0},
          {"WriteBallastSenceInfo", R"({"addr":0,"scenes":[255,255,255,255]})", 0, "", "unheld"}},
         {{3, 255}}},
        {"a group the gear keeps refusing",
         false,
         0,
         1u << 5,
         false,
         {{"WriteBallastInfo", R"({"addr":0,"groups":[1,0,0,0,0,1]})", 5, kGroup5, "left_addrs"},
          {"WriteGroupInfo", "{}", 5, kGroup5, "left_addrs"},
          {"Write", "{}", 5, kGroup5, "left_addrs"},
          {"ReadBallastInfo", R"({"addr":0})", 0},
          {"GetBallastInfo", R"({"addr":0})", 0, R"("held_groups":[1,0,0,0,0,0,)"},
          {"RemoveBallastFromGroup", R"({"group_addr":5,"addrs":[0]})", 0},
          {"WriteGroupInfo", "{}", 0, "", "unheld"},
          {"Write", "{}", 0, "", "unheld"}},
         {}},
        {"gear that takes the value again: the command again",
         false,
         1u << 3,
         0,
         false,
         {{"SetBallastSenceInfo", R"({"addr":0,"scenes":[255,255,255,40]})", 0},
          {"Write", "{}", 5, kScene3},
          {"Write", "{}", 0, "", "unheld", heal}},
         {{3, 40}}},
        {"one gear off, one refusing: each named as it is",
         false,
         1u << 3,
         0,
         false,
         {{"SetBallastSenceInfo", R"({"addr":0,"scenes":[255,255,255,40]})", 0},
          {"SetBallastSenceInfo", R"({"addr":1,"scenes":[50]})", 0},
          {"Write", "{}", 1, R"({"left_addrs":[1]})", "", off1},
          {"Write", "{}", 1, kScene3}},
         {{3, 255}}},
        {"a colour scene the gear refuses, by Write",
         true,
         1u << 2,
         0,
         false,
         {{"SetBallastSenceInfo",
           R"({"addr":0,"scenes":[255,255,90],"scenes_type":[255,255,255],"scenes_color_temp":[0,0,200]})", 0},
          {"Write", "{}", 5, R"({"unheld":[{"addr":0,"scene":2}]})", "left_addrs"}},
         {{2, 255}}},
        {"colours WriteBallasetColorTempToScene cannot leave on gear that answers",
         true,
         1u << 2,
         0,
         false,
         {{"WriteBallasetColorTempToScene", R"({"dali_address":0,"scene_id":2,"color_temp":250})", 5,
           R"({"unheld":[{"addr":0,"scene":2}]})", "left_addrs"},
          {"WriteBallasetColorTempToScene", R"({"dali_address":0,"scene_id":4,"color_temp":100})", 5,
           R"({"unheld":[{"addr":0,"scene":4}]})", "left_addrs"},
          {"QueryBallastColorTempLimits", R"({"dali_address":0})", 0, R"("low":153)"},
          {"WriteBallasetColorTempToScene", R"({"dali_address":0,"scene_id":4,"color_temp":160})", 0, "", "unheld"}},
         {{2, 255}, {4, 0xA9}}},
        {"a scene level WriteBallasetColorTempToScene never reads alike twice, on gear that answers",
         true,
         0,
         0,
         false,
         {{"WriteBallasetColorTempToScene", R"({"dali_address":0,"scene_id":2,"color_temp":250})", 5,
           R"({"unheld":[{"addr":0,"scene":2}]})", "left_addrs", waver2},
          {"WriteBallasetColorTempToScene", R"({"dali_address":0,"scene_id":2,"color_temp":250})", 0, "", "unheld",
           tells}},
         {{2, 0xA9}}},
        {"a scene read before that the gear stops telling, by Write",
         false,
         0,
         0,
         false,
         {{"SetBallastSenceInfo", R"({"addr":0,"scenes":[255,255,255,40]})", 0},
          {"Write", "{}", 0},
          {"Write", "{}", 5, kScene3, "left_addrs", quiet3},
          {"Write", "{}", 5, kScene3, "left_addrs"},
          {"Write", "{}", 0, "", "unheld", tells}},
         {{3, 40}}},
        {"a scene only read that the gear stops telling: read again",
         false,
         0,
         0,
         false,
         {{"ReadBallastInfo", R"({"addr":0})", 0},
          {"Write", "{}", 5, kScene3, "left_addrs", quiet3},
          {"ReadBallastInfo", R"({"addr":0})", 2},
          {"Write", "{}", 0, "", "unheld"}},
         {{3, 255}}},
        {"colour limits beyond the gear's range",
         true,
         0,
         0,
         false,
         {{"WriteBallasetColorTempLimits", R"({"dali_address":0,"low":100,"high":300})", 5,
           R"({"unheld":[{"addr":0,"limits":1}]})", "left_addrs"},
          {"QueryBallastColorTempLimits", R"({"dali_address":0})", 0, R"("physical_low":153)"},
          {"WriteBallasetColorTempLimits", R"({"dali_address":0,"low":153,"high":300})", 0, "", "unheld"},
          {"WriteBallasetColorTempLimits", R"({"dali_address":0,"low":160,"high":300})", 1,
           R"({"left_addrs":[0]})", "unheld", off0},
          {"WriteBallasetColorTempLimits", R"({"dali_address":0,"low":160,"high":300})", 0, "", "", on0}},
         {},
         {160, 300}},
        {"a level-only scene whose colour the gear does not tell",
         true,
         0,
         0,
         true,
         {{"SetBallastSenceInfo", R"({"addr":0,"scenes":[255,80],"scenes_type":[6,6]})", 0},
          {"Write", "{}", 5, R"({"unheld":[{"addr":0,"scene":1}]})", "left_addrs"},
          {"SetBallastSenceInfo", R"({"addr":0,"scenes":[255,255],"scenes_type":[6,6]})", 0},
          {"Write", "{}", 0, "", "unheld"}},
         {{1, 255}}},
    };
}

TEST(DaliUnheld, AnsweringGearIsNamedApartAndTheWayOutWorks) {
    // The loop keeps the returned vector alive until it ends, so the references to cases and steps
    // stay valid.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        DaliTestRig rig;
        // Device type 8 is colour gear, 6 is plain LED gear.
        DaliSimGearConfig zero = GearAt(0, 0x010000, c.colour ? 8 : 6);
        zero.tc = 250;
        rig.AddGear(zero);
        // Present in every case, so the exact unheld texts also show that a refusal by gear 0 does
        // not name its neighbour.
        rig.AddGear(GearAt(1, 0x020000));
        // Needs gear 0 on the bus already, and has to come before the first step for the refusal
        // to meet the first store.
        rig.bus().Gear(0).RefuseStores(c.refused_scenes, c.refused_groups);
        rig.bus().Gear(0).KeepColourQuiet(c.colour_quiet);
        // A failure here leaves the whole test, so the remaining cases do not run.
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.before) s.before(rig);
            const DaliRun run = rig.Run(s.command, s.json);
            std::string replies;
            // Joined so that a step can match any reply of its command, and so that a failure
            // prints them all.
            for (const auto& r : run.replies) replies += r + "\n";
            // A mismatch does not stop the case. Later steps may then fail as a consequence, so
            // look at the lowest step number first.
            EXPECT_EQ(run.code, s.code) << "step " << i << " " << s.command << ": " << replies;
            if (!s.has.empty()) {
                EXPECT_NE(replies.find(s.has), std::string::npos) << "step " << i << " " << s.command << ": " << replies;
            }
            if (!s.lacks.empty()) {
                EXPECT_EQ(replies.find(s.lacks), std::string::npos) << "step " << i << " " << s.command << ": " << replies;
            }
        }
        // Read once, after the last step; levels held in between are seen only through replies.
        for (const auto& [n, level] : c.scenes) EXPECT_EQ(rig.bus().Gear(0).scene(n), level) << "scene " << n;
        if (c.limits.first >= 0) {
            EXPECT_EQ(rig.bus().Gear(0).tc_coolest(), c.limits.first);
            EXPECT_EQ(rig.bus().Gear(0).tc_warmest(), c.limits.second);
        }
    }
}

}  // namespace
