#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DaliTestRig.h"
#include "TempFolder.h"

// The installer's record (what a command that sets, or a file, gave) against what the library
// reads from the gear: installer sequences, each judged by the table the exported commands and
// the saved file show, the replies, and what the gear hold at the end.

namespace {

std::string Info(DaliTestRig& rig, int a) {
    return rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0);
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A colour gear (153..370 mirek) at short address a, present colour tc.
DaliSimGearConfig Colour(int a, uint32_t random, uint16_t tc) {
    DaliSimGearConfig c = a < 0 ? NewGear(random, 8) : GearAt(a, random, 8);
    c.tc = tc;
    return c;
}

// A hook that switches gear g off once it hears the frame (address, data).
std::function<void(DaliTestRig&)> OffAfter(size_t g, uint8_t address, uint8_t data) {
    return [=](DaliTestRig& rig) {
        rig.bus().SetFrameObserver([&rig, g, address, data](const DaliSimFrame& f) {
            if (f.address == address && f.data == data) rig.bus().Gear(g).SetPowered(false);
        });
    };
}

std::function<void(DaliTestRig&)> Power(size_t g, bool on) {
    return [=](DaliTestRig& rig) {
        rig.bus().SetFrameObserver(nullptr);
        rig.bus().Gear(g).SetPowered(on);
    };
}

struct Step {
    std::string command;
    std::string json;
    int code;
    std::function<void(DaliTestRig&)> before = nullptr;  // wall switches, faults
    std::string reply = "";                            // a reply the command must give
};

// Scene n of gear g holds this level, and this colour where tc is not negative.
struct Holds {
    size_t g;
    int n;
    int level;
    int tc;
};

struct Case {
    const char* name;
    std::vector<DaliSimGearConfig> gear;
    std::vector<Step> steps;
    std::vector<std::pair<int, std::string>> info_has;  // GetBallastInfo of an address holds this
    std::vector<std::string> file_has;                  // the saved table holds this
    std::vector<std::string> file_lacks;
    std::vector<Holds> holds;
    std::vector<std::pair<size_t, uint16_t>> groups;  // gear g's group bits
};

const char* const kLevelsOnly = R"({"addr":1,"scenes":[100,110,120],"scenes_type":[6,255,255],"scenes_color_temp":[0,0,65535]})";

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // "Level only" scenes (type 6, or 255 with no colour) are stored with the gear's colour
    // and stay level only in the record, also through a second Write.
    cases.push_back({"level-only scenes stay level only",
                     {Colour(1, 0x010000, 250)},
                     {{"SetBallastSenceInfo", kLevelsOnly, 0}, {"Write", "{}", 0}, {"Write", "{}", 0}, {"SaveToFile", "", 0}},
                     {{1, R"("scenes":[100,110,120,255,)"},
                      {1, R"("scenes_color_temp":[0,0,65535,0,)"},
                      {1, R"("scenes_type":[6,255,255,6,)"}},
                     {R"("addr":1,"online":true,"groups":[false,false,false,false,false,false,false,false,false,false,false,false,false,false,false,false],"scenes":[100,110,120,255,)"},
                     {"scenes_type", "250"},
                     {{0, 0, 100, 250}, {0, 1, 110, 250}, {0, 2, 120, 250}},
                     {}});
    // A colour beyond the gear's range: stored clamped with its level, named with what the
    // gear holds (4), the record keeps the installer's colour; a colour within range is the
    // way out.
    const std::string clamped =
        R"({"clamped":[{"addr":1,"scene":0,"set":100,"held":153},{"addr":1,"scene":1,"set":400,"held":370}]})";
    cases.push_back({"a colour the gear clamps",
                     {Colour(1, 0x010000, 250)},
                     {{"SetBallastSenceInfo", R"({"addr":1,"scenes":[100,120],"scenes_type":[255,255],"scenes_color_temp":[100,400]})", 0},
                      {"Write", "{}", 4, nullptr, clamped},
                      {"Write", "{}", 4, nullptr, clamped},
                      {"Read", "{}", 0},
                      {"SaveToFile", "", 0}},
                     {{1, R"("scenes":[100,120,255,)"}, {1, R"("scenes_color_temp":[100,400,0,)"}},
                     {R"("scenes_color_temp":[100,400,0,)"},
                     {},
                     {{0, 0, 100, 153}, {0, 1, 120, 370}},
                     {}});
    cases.push_back({"a clamped colour brought within range",
                     {Colour(1, 0x010000, 250)},
                     {{"SetBallastSenceInfo", R"({"addr":1,"scenes":[100],"scenes_type":[255],"scenes_color_temp":[100]})", 0},
                      {"Write", "{}", 4},
                      {"SetBallastSenceInfo", R"({"addr":1,"scenes":[100],"scenes_type":[255],"scenes_color_temp":[200]})", 0},
                      {"Write", "{}", 0}},
                     {{1, R"("scenes_color_temp":[200,0,)"}},
                     {},
                     {},
                     {{0, 0, 100, 200}},
                     {}});
    // The library's own limits, then a colour beyond them: clamped to the limit, and the way
    // out (wider limits) works.
    cases.push_back({"a colour beyond limits the library stored",
                     {Colour(1, 0x010000, 250)},
                     {{"WriteBallasetColorTempLimits", R"({"dali_address":1,"low":220,"high":300})", 0},
                      {"SetBallastSenceInfo", R"({"addr":1,"scenes":[90],"scenes_type":[255],"scenes_color_temp":[200]})", 0},
                      {"Write", "{}", 4, nullptr, R"({"clamped":[{"addr":1,"scene":0,"set":200,"held":220}]})"},
                      {"WriteBallasetColorTempLimits", R"({"dali_address":1,"low":153,"high":370})", 0},
                      {"Write", "{}", 0}},
                     {{1, R"("scenes_color_temp":[200,0,)"}},
                     {},
                     {},
                     {{0, 0, 90, 200}},
                     {}});
    // A Read finds the gear changed by raw frames: the record stays, and the next Write puts
    // it back.
    cases.push_back({"a Read keeps the record",
                     {GearAt(1, 0x010000)},
                     {{"SetBallastSenceInfo", R"({"addr":1,"scenes":[50]})", 0},
                      {"AddBallastToGroup", R"({"group_addr":3,"addrs":[1]})", 0},
                      {"Write", "{}", 0},
                      {"WriteToDali", R"({"dali_address":163,"dali_command":77})", 0},
                      {"WriteToDali", R"({"dali_address":3,"dali_command":64})", 0},
                      {"WriteToDali", R"({"dali_address":3,"dali_command":115})", 0},
                      {"Read", "{}", 0},
                      {"SaveToFile", "", 0},
                      {"Write", "{}", 0}},
                     {{1, R"("scenes":[50,255,)"}, {1, R"("groups":[0,0,0,1,0,)"}},
                     {R"("groups":[false,false,false,true,false,false,false,false,false,false,false,false,false,false,false,false],"scenes":[50,255,)"},
                     {},
                     {{0, 0, 50, -1}},
                     {{0, 1u << 3}}});
    // What the Read found is shown beside the record, as long as the gear holds other.
    cases.push_back({"a Read shows what the gear holds beside the record",
                     {GearAt(1, 0x010000)},
                     {{"SetBallastSenceInfo", R"({"addr":1,"scenes":[50]})", 0},
                      {"AddBallastToGroup", R"({"group_addr":3,"addrs":[1]})", 0},
                      {"WriteToDali", R"({"dali_address":3,"dali_command":115})", 0},
                      {"Read", "{}", 0}},
                     {{1, R"("scenes":[50,255,)"},
                      {1, R"("groups":[0,0,0,1,0,)"},
                      {1, R"("held_scenes":[255,255,)"},
                      {1, R"("held_groups":[0,0,0,0,0,)"}},
                     {},
                     {},
                     {{0, 0, 255, -1}},
                     {{0, 0}}});
    // The README's replacement (ExtendAssignAddr, DeleteAddr old, ChangeAddr new -> old,
    // Write) with a step between that reads the new gear: it still takes the old record.
    const std::vector<std::pair<const char*, int>> between = {{"Read", 0}, {"DetectAddr", 0}, {"ReadGroupInfo", 0}};
    for (const auto& [step, code] : between) {
        Case c{"",
               {Colour(3, 0x010000, 250), Colour(-1, 0x020000, 180)},
               {{"SetBallastSenceInfo", R"({"addr":3,"scenes":[100,150],"scenes_type":[255,6],"scenes_color_temp":[250,0]})", 0},
                {"AddBallastToGroup", R"({"group_addr":2,"addrs":[3]})", 0},
                {"Write", "{}", 0},
                {"ExtendAssignAddr", "{}", 0, Power(0, false)},
                {step, "{}", code},
                {"DeleteAddr", R"({"addr":3})", 1},
                {step, "{}", code},
                {"ChangeAddr", R"({"old_addr":0,"new_addr":3})", 0},
                {step, "{}", code},
                {"Write", "{}", 0},
                {"SaveToFile", "", 0}},
               {{3, R"("scenes":[100,150,255,)"},
                {3, R"("scenes_color_temp":[250,0,)"},
                {3, R"("scenes_type":[255,6,)"},
                {3, R"("groups":[0,0,1,0,)"}},
               {R"("addr":3,"online":true,"groups":[false,false,true,false,false,false,false,false,false,false,false,false,false,false,false,false],"scenes":[100,150,255,)"},
               {},
               {{1, 0, 100, 250}, {1, 1, 150, 180}},
               {{1, 1u << 2}}};
        static std::vector<std::string> names;
        names.push_back(std::string("the README's replacement with ") + step + " between");
        c.name = names.back().c_str();
        cases.push_back(c);
    }
    // A move the gear could not show (switched off right after the store) is taken later, once
    // the gear answers where it went; the installer set that entry meanwhile: the entry stays
    // theirs, and the moved gear's record stays at the address it left.
    for (const char* move : {"ChangeBallastAddr", "ChangeAddr"}) {
        Case c{move,
               {GearAt(2, 0x010000)},
               {{"SetBallastSenceInfo", R"({"addr":2,"scenes":[40,41]})", 0},
                {"Write", "{}", 0},
                {move, R"({"old_addr":2,"new_addr":9})", 1, OffAfter(0, 0x05, 0x80)},
                {"Read", "{}", 0, Power(0, true)},
                {"SetBallastSenceInfo", R"({"addr":9,"scenes":[99]})", 0},
                {"DetectAddr", "{}", 0},
                {"Read", "{}", 0},
                {"Write", "{}", 0},
                {"SaveToFile", "", 0}},
               {{9, R"("scenes":[99,41,)"}, {2, R"("scenes":[40,41,)"}},
               {R"("addr":9,"online":true,"groups":[false,false,false,false,false,false,false,false,false,false,false,false,false,false,false,false],"scenes":[99,41,)"},
               {},
               {{0, 0, 99, -1}, {0, 1, 41, -1}},
               {}};
        cases.push_back(c);
    }
    return cases;
}

}  // namespace

TEST(DaliRecord, InstallerSequences) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder / "table.json";
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.before) s.before(rig);
            const std::string json = s.command == "SaveToFile" ? R"({"path":")" + path + R"("})" : s.json;
            const DaliRun run = rig.Run(s.command, json);
            EXPECT_EQ(run.code, s.code) << "step " << i << " " << s.command;
            if (!s.reply.empty()) {
                std::string replies;
                for (const std::string& r : run.replies) replies += r + " ";
                EXPECT_NE(replies.find(s.reply), std::string::npos) << "step " << i << " " << s.command << ": " << replies;
            }
        }
        rig.bus().SetFrameObserver(nullptr);
        for (const auto& [a, text] : c.info_has) {
            const std::string info = Info(rig, a);
            EXPECT_NE(info.find(text), std::string::npos) << a << ": " << info;
        }
        const std::string file = Slurp(path);
        for (const std::string& text : c.file_has) EXPECT_NE(file.find(text), std::string::npos) << text;
        for (const std::string& text : c.file_lacks) EXPECT_EQ(file.find(text), std::string::npos) << text;
        for (const Holds& h : c.holds) {
            const DaliSimGear& gear = rig.bus().Gear(h.g);
            EXPECT_EQ(gear.scene(h.n), h.level) << "gear " << h.g << " scene " << h.n;
            if (h.tc >= 0) { EXPECT_EQ(gear.scene_tc(h.n), h.tc) << "gear " << h.g << " scene " << h.n; }
        }
        for (const auto& [g, bits] : c.groups) EXPECT_EQ(rig.bus().Gear(g).groups(), bits) << "gear " << g;
    }
}
