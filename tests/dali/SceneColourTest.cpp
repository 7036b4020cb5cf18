#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DaliTestRig.h"
#include "TempFolder.h"

// A scene level stored to colour gear stores a colour with it: every write keeps the colour
// the scene holds, read from the gear when the table does not know it, and a value nobody
// gave is never stored.

namespace {

using Step = std::pair<std::string, std::string>;  // command, request ("@": the file's path)

// Colour gear at 2, actual colour 300 mirek; scenes 0 and 1 hold colours 200 and 250.
DaliSimGearConfig ColourGear() { return WithColours(GearAt(2, 0x020000), 300, {{0, 100, 200}, {1, 120, 250}}); }

std::string Settings(const DaliSimGearConfig& c) {
    DaliSimClock clock;
    DaliSimBus bus(clock);
    bus.AddGear(c);
    return GearSettings(bus);
}

// Runs the steps, the file named by "@" holding entry 2 with scene 0 at level 150.
std::vector<int> RunSteps(DaliTestRig& rig, const std::vector<Step>& steps, const TempFolder& folder) {
    const std::string file = folder / "table.json";
    TempFolder::WriteAt(file, R"({"ballasts":[{"addr":2,"online":true,"scenes":[150]}]})");
    std::vector<int> codes;
    for (const Step& s : steps) {
        std::string json = s.second;
        if (json == "@") json = R"({"path":")" + file + R"("})";
        codes.push_back(rig.Run(s.first, json).code);
    }
    return codes;
}

bool Has(const DaliFrames& frames, const DaliFrames& run) {
    return std::search(frames.begin(), frames.end(), run.begin(), run.end()) != frames.end();
}

const std::vector<std::pair<const char*, std::vector<Step>>> kWritePaths = {
    {"WriteBallastSenceInfo", {{"WriteBallastSenceInfo", R"({"addr":2,"scenes":[150]})"}}},
    {"WriteBallastInfo",
     {{"SetBallastSenceInfo", R"({"addr":2,"scenes":[150]})"}, {"WriteBallastInfo", R"({"addr":2})"}}},
    {"Write", {{"SetBallastSenceInfo", R"({"addr":2,"scenes":[150]})"}, {"Write", "{}"}}},
    {"LoadFromFile, Write", {{"LoadFromFile", "@"}, {"Write", "{}"}}},
};

}  // namespace

// Scene 0's level becomes 150 through each write path, with its colour known (read from the
// gear before) or not (a fresh library): the scene keeps colour 200 and no other scene or
// colour changes. Only a colour the table does not know is read from the gear.
TEST(DaliSceneColour, EveryWritePathKeepsTheSceneColour) {
    // Scene 0 stored with its own colour as the temporary colour, then the level, each DTR
    // and the temporary colour read back before they are used.
    const DaliFrames store = {{0xA3, 200},  {0x05, 0x98}, {0xC3, 0x00}, {0x05, 0x9C}, {0xC1, 0x08},
                              {0x05, 0xE7}, {0xA3, 0xC2}, {0x05, 0x98}, {0xC1, 0x08}, {0x05, 0xFA},
                              {0x05, 0x98}, {0xA3, 150},  {0x05, 0x98}, {0x05, 0x40}};
    DaliSimGearConfig expected = ColourGear();
    expected.scenes[0] = 150;
    for (const auto& [name, steps] : kWritePaths) {
        for (bool known : {true, false}) {
            const std::string what = std::string(name) + (known ? ", colour known" : ", colour unknown");
            DaliTestRig rig;
            DaliSimGear& gear = rig.AddGear(ColourGear());
            if (known) {
                ASSERT_EQ(rig.Run("ReadBallastInfo", R"({"addr":2})").code, 0) << what;
            }
            DaliFrames frames;
            rig.bus().SetFrameObserver([&](const DaliSimFrame& f) { frames.emplace_back(f.address, f.data); });
            TempFolder folder;
            const std::vector<int> codes = RunSteps(rig, steps, folder);
            rig.bus().SetFrameObserver(nullptr);
            EXPECT_EQ(codes, std::vector<int>(steps.size(), 0)) << what;
            EXPECT_EQ(rig.GearSettings(), Settings(expected)) << what;
            EXPECT_EQ(gear.tc(), 300) << what;
            EXPECT_TRUE(Has(frames, store)) << what;
            // The scene's colour is asked before the store only when the table does not know
            // it (after it, the stored colour is read back).
            const auto stored = std::search(frames.begin(), frames.end(), store.begin(), store.end());
            const DaliFrames before(frames.begin(), stored);
            EXPECT_EQ(Has(before, {{0x05, 0x99}}), !known) << what;
            EXPECT_EQ(Has(before, {{0xA3, 0xE2}, {0x05, 0x98}, {0xC1, 0x08}, {0x05, 0xFA}}), !known) << what;
        }
    }
}

// A scene the colour gear is not in takes the gear's present colour with its level, whether
// or not a temporary colour waits in the gear (left by a caller's raw frames): its colour is
// not asked before the store, and the scenes the gear is in keep theirs.
TEST(DaliSceneColour, ASceneTheGearIsNotInTakesThePresentColour) {
    // Colour gear at 2, actual colour 300 mirek, not in scene 0; scene 1 holds colour 250.
    const DaliSimGearConfig config = WithColours(GearAt(2, 0x020000), 300, {{1, 120, 250}});
    for (bool temporary_left : {false, true}) {
        const std::string what = temporary_left ? "a temporary colour left" : "no temporary colour";
        DaliTestRig rig;
        DaliSimGear& gear = rig.AddGear(config);
        if (temporary_left) {
            // DTR0, DTR1 = 160 mirek, ENABLE DEVICE TYPE 8, SET TEMPORARY COLOUR TEMPERATURE.
            for (const auto& [address, data] : DaliFrames{{0xA3, 160}, {0xC3, 0}, {0xC1, 8}, {0x05, 0xE7}})
                rig.Run("WriteToDali", R"({"dali_address":)" + std::to_string(address) + R"(,"dali_command":)" +
                                           std::to_string(data) + "}");
            ASSERT_EQ(gear.tc_temporary(), 160);
        }
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run("WriteBallastSenceInfo", R"({"addr":2,"scenes":[170,120]})").code, 0) << what;
        DaliSimGearConfig expected = config;
        expected.scenes[0] = 170;
        expected.scene_tc[0] = 300;
        EXPECT_EQ(rig.GearSettings(), Settings(expected)) << what;
        EXPECT_EQ(gear.tc(), 300) << what;
        // Scene 0's colour is read back after its store, never asked before it.
        const DaliFrames frames = rig.Frames();
        const auto store = std::find(frames.begin(), frames.end(), std::make_pair<uint8_t, uint8_t>(0x05, 0x40));
        ASSERT_NE(store, frames.end()) << what;
        const DaliFrames before(std::find(frames.begin(), frames.end(), std::make_pair<uint8_t, uint8_t>(0x05, 0xB0)),
                                store);
        EXPECT_FALSE(Has(before, {{0xA3, 0xE2}})) << what;
    }
}

// A level or colour the gear does not give is not made up: the scene is not stored, and the
// gear keeps what it held. The command gives 1 where the gear is silent when asked whether
// it is there (no two gear share its address), 5 naming the scene in {"unheld"} where it
// answers then.
TEST(DaliSceneColour, AColourThatCannotBeReadIsNotWritten) {
    struct Case {
        const char* name;
        Step write;
        // The gear misses its frames after this one ({0, 0}: from the start), how many; from
        // its `nth` time on.
        std::pair<uint8_t, uint8_t> after;
        int missed;
        int code = 1;
        int nth = 1;
    };
    const Step sence = {"WriteBallastSenceInfo", R"({"addr":2,"scenes":[150]})"};
    const Case cases[] = {
        // The device type goes unanswered twice in a row.
        {"device type", sence, {0x05, 0x91}, 2},
        {"scene level", sence, {0x05, 0x99}, 1, 5},
        // Every read back of the colour selectors goes unanswered.
        {"scene colour", sence, {0x05, 0xB0}, 6},
        {"scene level of a colour write",
         {"WriteBallasetColorTempToScene", R"({"dali_address":2,"scene_id":0,"color_temp":370})"},
         {0x00, 0x00}, 2, 5},
        // Silent when asked whether it is there too.
        {"scene level of a colour write, gear silent",
         {"WriteBallasetColorTempToScene", R"({"dali_address":2,"scene_id":0,"color_temp":370})"},
         {0x00, 0x00}, 8},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        DaliSimGear& gear = rig.AddGear(ColourGear());
        ASSERT_EQ(rig.Run("DetectAddr").code, 0) << c.name;
        DaliFrames frames;
        int seen = 0;
        rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
            frames.emplace_back(f.address, f.data);
            if (std::make_pair(f.address, f.data) == c.after && ++seen >= c.nth) gear.MissNext(0x05, c.missed);
        });
        if (c.after.first == 0x00) gear.MissNext(0x05, c.missed);
        const DaliRun run = rig.Run(c.write.first, c.write.second);
        EXPECT_EQ(run.code, c.code) << c.name;
        if (c.code == 5) {
            EXPECT_EQ(run.replies, std::vector<std::string>{R"({"unheld":[{"addr":2,"scene":0}]})"}) << c.name;
        }
        rig.bus().SetFrameObserver(nullptr);
        EXPECT_EQ(rig.GearSettings(), Settings(ColourGear())) << c.name;
        EXPECT_FALSE(Has(frames, {{0x05, 0x40}})) << c.name;
        EXPECT_FALSE(Has(frames, {{0x05, 0xE7}})) << c.name;
    }
}

// A gear of several device types (it answers 0xFF) is colour gear when colour control is one
// of them, on every path: a read records its scene colours, and a write keeps the colour of
// a scene the table does not know the colour of. One without colour control is written as
// plain gear, and a read leaves nothing of it unknown.
TEST(DaliSceneColour, AGearOfSeveralTypesIsColourGearWhenOneIsColour) {
    for (bool colour : {true, false}) {
        const std::string what = colour ? "colour among its types" : "no colour among its types";
        DaliSimGearConfig c = ColourGear();
        c.device_type = 0xFF;
        c.colour_among_types = colour;
        DaliTestRig rig;
        rig.AddGear(c);
        // A fresh library writes scene 0 at level 150: a colour gear keeps colour 200.
        EXPECT_EQ(rig.Run("WriteBallastSenceInfo", R"({"addr":2,"scenes":[150]})").code, 0) << what;
        DaliSimGearConfig expected = c;
        expected.scenes[0] = 150;
        if (colour) {
            EXPECT_EQ(rig.GearSettings(), Settings(expected)) << what;
        } else {
            EXPECT_EQ(rig.bus().Gear(0).scene(0), 150) << what;
        }
        // A read knows every scene, with colours only for colour gear.
        DaliTestRig reader;
        reader.AddGear(c);
        EXPECT_EQ(reader.Run("ReadBallastInfo", R"({"addr":2})").code, 0) << what;
        const std::string info = reader.Run("GetBallastSenceInfo", R"({"addr":2})").replies.at(0);
        EXPECT_EQ(info.find("unknown"), std::string::npos) << what << info;
        EXPECT_EQ(info.find(R"("scenes_color_temp":[200,250,)") != std::string::npos, colour) << what << info;
    }
}

// A value read from a gear to be stored is read until two reads agree, and every value a
// store may have touched is read back: one answer late, one corrupted, or a gear powered up
// between the DTR loads and the store changes nothing the command gives 0 for.
TEST(DaliSceneColour, ValuesToBeStoredAreReadUntilTwoReadsAgree) {
    struct Case {
        const char* name;
        DaliSimGearConfig gear;
        Step write;
        // The fault, given the rig and the frames a clean run sent.
        std::function<void(DaliTestRig&, const DaliFrames&)> fault;
        std::function<void(const DaliSimGear&)> judge;
    };
    DaliSimGearConfig several = WithColours(GearAt(2, 0x020000), 222, {{0, 100, 180}, {1, 120, 190}});
    several.device_type = 0xFF;
    several.colour_among_types = true;
    DaliSimGearConfig scene3 = WithColours(GearAt(2, 0x020000), 300, {{3, 169, 250}});
    const Case cases[] = {
        {"extended version answered 700 ms late", several,
         {"WriteBallastSenceInfo", R"({"addr":2,"scenes":[150,160]})"},
         [](DaliTestRig& rig, const DaliFrames& clean) {
             const auto at = std::find(clean.begin(), clean.end(), std::make_pair<uint8_t, uint8_t>(0x05, 0xFF));
             ASSERT_NE(at, clean.end());
             rig.iface.DelayAnswerOf(static_cast<int>(at - clean.begin()), 700);
         },
         [](const DaliSimGear& g) {
             EXPECT_EQ(g.scene(0), 150);
             EXPECT_EQ(g.scene_tc(0), 180);
             EXPECT_EQ(g.scene(1), 160);
             EXPECT_EQ(g.scene_tc(1), 190);
         }},
        {"scene level answer corrupted", scene3,
         {"WriteBallasetColorTempToScene", R"({"dali_address":2,"scene_id":3,"color_temp":240})"},
         [](DaliTestRig& rig, const DaliFrames&) { rig.iface.CorruptAnswerOf(0, 0x00); },
         [](const DaliSimGear& g) {
             EXPECT_EQ(g.scene(3), 169);
             EXPECT_EQ(g.scene_tc(3), 240);
         }},
        {"powered up between the DTR loads and the limit store", scene3,
         {"WriteBallasetColorTempLimits", R"({"dali_address":2,"high":300,"low":200})"},
         [](DaliTestRig& rig, const DaliFrames&) {
             // After the warmest limit's DTR2 is read back, before its store.
             rig.bus().SetFrameObserver([&rig](const DaliSimFrame& f) {
                 if (f.address == 0x05 && f.data == 0x9D && f.answer == 1) {
                     rig.bus().Gear(0).SetPowered(false);
                     rig.bus().Gear(0).SetPowered(true);
                     rig.bus().SetFrameObserver(nullptr);
                 }
             });
         },
         [](const DaliSimGear& g) {
             EXPECT_EQ(g.tc_coolest(), 200);
             EXPECT_EQ(g.tc_warmest(), 300);
         }},
    };
    for (const Case& c : cases) {
        DaliFrames clean;
        {
            DaliTestRig rig;
            rig.AddGear(c.gear);
            ASSERT_EQ(rig.Run(c.write.first, c.write.second).code, 0) << c.name;
            clean = rig.Frames();
            c.judge(rig.bus().Gear(0));
        }
        DaliTestRig rig;
        rig.AddGear(c.gear);
        c.fault(rig, clean);
        EXPECT_EQ(rig.Run(c.write.first, c.write.second).code, 0) << c.name;
        rig.bus().SetFrameObserver(nullptr);
        SCOPED_TRACE(c.name);
        c.judge(rig.bus().Gear(0));
    }
}

// An answer late by 400 ms or 2 s at any frame of a colour store, with both interfaces: no
// proof of the library's own (a token loaded into DTR2 and asked for) goes between a DTR
// loaded and its read-back, nor between the DTR2 a limit store selects its limit with and the
// store, and nothing goes between ENABLE DEVICE TYPE and the command it enables; a command
// that gives 0 leaves the gear as a clean run does.
TEST(DaliSceneColour, NothingEntersBetweenTheDtrsOrTheEnableAndTheirCommand) {
    const DaliSimGearConfig scene3 = WithColours(GearAt(2, 0x020000), 300, {{3, 169, 250}});
    const std::vector<std::pair<DaliSimGearConfig, Step>> writes = {
        {scene3, {"WriteBallasetColorTempLimits", R"({"dali_address":2,"high":300,"low":200})"}},
        {scene3, {"WriteBallasetColorTempToScene", R"({"dali_address":2,"scene_id":3,"color_temp":240})"}},
        {ColourGear(), {"WriteBallastSenceInfo", R"({"addr":2,"scenes":[150,160]})"}},
    };
    // Scenes, groups and colour limits.
    const auto state = [](DaliTestRig& rig) {
        const DaliSimGear& g = rig.bus().Gear(0);
        return rig.GearSettings() + "limits " + std::to_string(g.tc_coolest()) + "-" + std::to_string(g.tc_warmest());
    };
    for (const auto& [gear, write] : writes) {
        DaliFrames clean;
        std::string clean_settings;
        {
            DaliTestRig rig;
            rig.AddGear(gear);
            ASSERT_EQ(rig.Run(write.first, write.second).code, 0) << write.first;
            clean = rig.Frames();
            clean_settings = state(rig);
        }
        for (size_t k = 0; k < clean.size(); ++k) {
            for (int late_ms : {400, 2000}) {
                for (int no_answer : {-1, 0}) {
                    DaliTestRig rig;
                    rig.AddGear(gear);
                    rig.iface.SetNoAnswerStatus(no_answer);
                    rig.iface.DelayAnswerOf(static_cast<int>(k), late_ms);
                    const int code = rig.Run(write.first, write.second).code;
                    std::ostringstream what;
                    what << write.first << ": answer to frame " << k << " " << late_ms << " ms late, "
                         << (no_answer < 0 ? "no report" : "status 0") << ", code " << code;
                    const DaliFrames frames = rig.Frames();
                    // DTR2 holds a limit's selector (0 or 1), and a token came since.
                    bool selected = false, token = false;
                    for (size_t i = 0; i < frames.size(); ++i) {
                        const auto [address, data] = frames[i];
                        if (address == 0xC1) {
                            ASSERT_LT(i + 1, frames.size()) << what.str();
                            EXPECT_TRUE(frames[i + 1].first <= 0x7F && frames[i + 1].second >= 0xE0)
                                << what.str() << ": frame " << i + 1 << " after ENABLE DEVICE TYPE";
                        }
                        if (address == 0xC5 && data <= 1) {
                            selected = true;
                            token = false;
                        } else if (address == 0xC5) {
                            token = token || selected;
                        }
                        // A proof: a token (DTR2 above 1) and QUERY CONTENT DTR2, to all gear
                        // or to gear 2. A DTR read back right after one was loaded before it.
                        const auto is_query_dtr2 = [](std::pair<uint8_t, uint8_t> f) {
                            return (f.first == 0xFF || f.first == 0x05) && f.second == 0x9D;
                        };
                        if (address == 0xC5 && data > 1 && i + 2 < frames.size() && is_query_dtr2(frames[i + 1]) &&
                            frames[i + 2].first == 0x05) {
                            const uint8_t next = frames[i + 2].second;
                            EXPECT_TRUE(next != 0x98 && next != 0x9C && next != 0x9D)
                                << what.str() << ": a proof at frame " << i << " before a DTR read-back";
                        }
                        if ((address & 1) != 0 && address <= 0x7F && data == 0xF2) {
                            EXPECT_FALSE(token) << what.str() << ": a token before the limit store at frame " << i;
                            selected = token = false;
                        }
                    }
                    if (code == 0) {
                        EXPECT_EQ(state(rig), clean_settings) << what.str();
                    }
                }
            }
        }
    }
}
