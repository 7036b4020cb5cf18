#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DaliTestRig.h"
#include "JsonRead.h"
#include "TempFolder.h"

// A "Write" gives 0 only with every value of the table on its gear. A luminaire switched off
// at the wall before or while it is written leaves its entry named in {"left_addrs"} with 1
// (2 is two gear at one address), its values still to be written: the next "Write" with
// power back writes them, and one whose luminaire stays off names it again until the table
// lists it offline.

namespace {

using Configs = std::vector<DaliSimGearConfig>;
using Step = std::pair<std::string, std::string>;  // command, request

// Plain gear at 1 and 4, colour gear at 2 (actual colour 300 mirek, scenes 0 and 1 with
// colours of their own), each in a few groups and scenes.
Configs LineGear() {
    DaliSimGearConfig one = GearAt(1, 0x010000);
    one.scenes[0] = 10;
    one.scenes[2] = 20;
    one.groups = 1u << 3 | 1u << 9;
    DaliSimGearConfig two = WithColours(GearAt(2, 0x020000), 300, {{0, 100, 200}, {1, 120, 250}, {3, 90, 160}});
    two.groups = 1u << 6;
    DaliSimGearConfig four = GearAt(4, 0x040000);
    four.scenes[5] = 77;
    four.groups = 1u << 15;
    return {one, two, four};
}

// What a restored table gives one entry: all 16 groups and the first scenes.
struct Entry {
    int addr;
    uint16_t groups;
    std::vector<int> scenes;
};
using Plan = std::vector<Entry>;

const Plan kPlan = {
    {1, 1u << 0 | 1u << 2 | 1u << 9, {40, 255, 60, 90}},
    {2, 1u << 1 | 1u << 4, {70, 80}},
    {4, 1u << 0 | 1u << 15, {30, 31, 255}},
};

// The table file of the plan; entries in `offline` are listed offline.
std::string TableText(const Plan& plan, const std::vector<int>& offline = {}) {
    std::string text = R"({"ballasts":[)";
    for (size_t i = 0; i < plan.size(); ++i) {
        const Entry& e = plan[i];
        bool off = false;
        for (int a : offline) off = off || a == e.addr;
        text += (i ? "," : "") + std::string(R"({"addr":)") + std::to_string(e.addr) + R"(,"online":)" +
                (off ? "false" : "true") + R"(,"groups":[)";
        for (int g = 0; g < 16; ++g) text += (g ? "," : "") + std::string((e.groups >> g) & 1 ? "true" : "false");
        text += R"(],"scenes":[)";
        for (size_t n = 0; n < e.scenes.size(); ++n) text += (n ? "," : "") + std::to_string(e.scenes[n]);
        text += "]}";
    }
    return text + "]}";
}

// The gear as they hold the plan (entries in `skip` left as they were).
Configs Planned(Configs gear, const Plan& plan, const std::vector<int>& skip = {}) {
    for (DaliSimGearConfig& c : gear)
        for (const Entry& e : plan) {
            bool skipped = false;
            for (int a : skip) skipped = skipped || a == e.addr;
            if (e.addr != c.short_address || skipped) continue;
            c.groups = e.groups;
            for (size_t n = 0; n < e.scenes.size(); ++n) c.scenes[n] = static_cast<uint8_t>(e.scenes[n]);
        }
    return gear;
}

std::string Settings(const Configs& gear) {
    DaliSimClock clock;
    DaliSimBus bus(clock);
    for (const DaliSimGearConfig& c : gear) bus.AddGear(c);
    return GearSettings(bus);
}

std::string Load(DaliTestRig& rig, const TempFolder& folder, const std::string& text) {
    const std::string file = folder / "table.json";
    TempFolder::WriteAt(file, text);
    DaliRun run = rig.Run("LoadFromFile", R"({"path":")" + file + R"("})");
    return run.code == 0 ? "" : "LoadFromFile gave " + std::to_string(run.code);
}

// The entries a run names as left (their gear silent).
std::vector<int> Left(const DaliRun& run) { return run.List("left_addrs"); }

// The addresses whose gear answered and did not hold values ({"unheld"}), once each.
std::vector<int> Unheld(const DaliRun& run) {
    std::set<int> addrs;
    for (const std::string& r : run.replies) {
        rapidjson::Document d;
        d.Parse(r.c_str());
        if (!d.IsObject() || !d.HasMember("unheld") || !d["unheld"].IsArray()) continue;
        for (const auto& one : d["unheld"].GetArray()) addrs.insert(one["addr"].GetInt());
    }
    return {addrs.begin(), addrs.end()};
}

// Where a gear's values differ from what the table knows of its entry (its groups and scene
// levels); empty when each holds every known value. The gear at `except` is not asked.
// Colour gear are asked the colour of every scene whose entry carries one (type 255 with a
// colour temperature other than 0 and 65535). Gear switched off or without an address are not
// asked.
std::string Untrue(DaliTestRig& rig, int except = -1) {
    std::string out;
    for (size_t i = 0; i < rig.bus().GearCount(); ++i) {
        const DaliSimGear& gear = rig.bus().Gear(i);
        const int a = gear.short_address();
        if (a == except || a < 0 || !gear.powered()) continue;
        const std::string info = rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0);
        const std::vector<int> groups = IntList(info, "groups"), scenes = IntList(info, "scenes");
        const std::vector<int> types = IntList(info, "scenes_type"), temps = IntList(info, "scenes_color_temp");
        std::vector<bool> unknown_group(16, false), unknown_scene(16, false);
        for (int g : IntList(info, "unknown_groups")) unknown_group[static_cast<size_t>(g)] = true;
        for (int n : IntList(info, "unknown_scenes")) unknown_scene[static_cast<size_t>(n)] = true;
        for (int k = 0; k < 16; ++k) {
            const size_t u = static_cast<size_t>(k);
            if (!unknown_group[u] && ((gear.groups() >> k) & 1) != groups[u])
                out += "gear " + std::to_string(a) + " group " + std::to_string(k) + "; ";
            if (!unknown_scene[u] && gear.scene(k) != scenes[u])
                out += "gear " + std::to_string(a) + " scene " + std::to_string(k) + " holds " +
                       std::to_string(gear.scene(k)) + " not " + std::to_string(scenes[u]) + "; ";
            const bool colour = types[u] == 255 && temps[u] != 0 && temps[u] != 0xFFFF && scenes[u] != 255;
            if (!unknown_scene[u] && gear.device_type() == 8 && colour && gear.scene_tc(k) != temps[u])
                out += "gear " + std::to_string(a) + " scene " + std::to_string(k) + " colour " +
                       std::to_string(gear.scene_tc(k)) + " not " + std::to_string(temps[u]) + "; ";
        }
    }
    return out;
}

void PowerAll(DaliTestRig& rig) {
    for (size_t i = 0; i < rig.bus().GearCount(); ++i) rig.bus().Gear(i).SetPowered(true);
}

// A frame a gear is switched off after: its address byte and data (data & mask == data).
struct At {
    uint8_t address = 0;  // 0: before the command
    uint8_t data = 0;
    uint8_t mask = 0xFF;
    int nth = 1;  // the nth such frame the gear answered or heard
    int dip = 0;  // instead: the gear misses its next `dip` frames to `address`, as off a moment
};

// Runs the step, switching gear `index` off at `at` (and leaving it off), or with its dip.
DaliRun RunSwitchingOff(DaliTestRig& rig, const Step& step, size_t index, const At& at) {
    DaliSimGear& gear = rig.bus().Gear(index);
    if (at.dip > 0) gear.MissNext(at.address, at.dip);
    else if (at.address == 0) gear.SetPowered(false);
    int seen = 0;
    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
        if (at.dip == 0 && at.address != 0 && f.address == at.address && (f.data & at.mask) == at.data && ++seen == at.nth)
            gear.SetPowered(false);
    });
    DaliRun run = rig.Run(step.first, step.second);
    rig.bus().SetFrameObserver(nullptr);
    return run;
}

const Step kWrite = {"Write", "{}"};
const Step kToScene = {"WriteBallasetColorTempToScene", R"({"dali_address":2,"scene_id":3,"color_temp":240})"};

}  // namespace

// A gear switched off before the command, right after answering its presence question, or
// between the values: 1 naming its entry, the other gear written. Then, as an installer goes
// on: with power back the same command gives 0 with every value on the gear, and again 0;
// with the luminaire left off (gone for good), "Write" names it again, and once the table
// lists it offline gives 0 with every other gear holding its values.
TEST(DaliWriteTruth, AGearSwitchedOffIsNamedAndWrittenWhenBack) {
    struct Case {
        const char* name;
        Step step;
        size_t gear;  // index in LineGear()
        At off;
    };
    const Case cases[] = {
        {"Write, plain gear off before", kWrite, 0, {}},
        {"Write, plain gear off at its presence question", kWrite, 0, {0x03, 0x91}},
        {"Write, plain gear off after its first scene", kWrite, 0, {0x03, 0x40, 0xF0}},
        {"Write, plain gear off after its first group", kWrite, 0, {0x03, 0x60, 0xE0}},
        {"Write, plain gear off after its first group read", kWrite, 0, {0x03, 0xC0}},
        {"Write, colour gear off before", kWrite, 1, {}},
        {"Write, colour gear off at its presence question", kWrite, 1, {0x05, 0x91}},
        {"Write, colour gear off at its device type", kWrite, 1, {0x05, 0x99}},
        {"Write, colour gear off after its first scene", kWrite, 1, {0x05, 0x40, 0xF0}},
        {"Write, colour gear off after its last scene", kWrite, 1, {0x05, 0x41}},
        {"Write, last gear off after its first group", kWrite, 2, {0x09, 0x60, 0xE0}},
        // From the random sequences: a gear deaf to its presence questions is named, not passed.
        {"Write, colour gear deaf to its presence questions", kWrite, 1, {0x05, 0x91, 0xFF, 1, 3}},
        {"colour to scene, gear off before", kToScene, 1, {}},
        {"colour to scene, gear off at the scene's level", kToScene, 1, {0x05, 0xB3}},
        {"colour to scene, gear off at the temporary colour", kToScene, 1, {0x05, 0xE7}},
        {"colour to scene, gear off right after the store", kToScene, 1, {0x05, 0x43}},
    };
    const Configs gear = LineGear();
    for (const Case& c : cases) {
        const bool write = c.step.first == "Write";
        const int addr = gear[c.gear].short_address;
        Configs expected = write ? Planned(gear, kPlan) : gear;
        if (!write) {
            expected[1].scenes[3] = 90;
            expected[1].scene_tc[3] = 240;
        }
        for (bool back : {true, false}) {
            const std::string name = std::string(c.name) + (back ? ", power back" : ", left off");
            if ((!write || c.off.dip > 0) && !back) continue;
            DaliTestRig rig;
            TempFolder folder;
            for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
            if (write) {
                ASSERT_EQ(Load(rig, folder, TableText(kPlan)), "") << name;
            }

            DaliRun first = RunSwitchingOff(rig, c.step, c.gear, c.off);
            EXPECT_EQ(first.code, 1) << name;
            EXPECT_EQ(Left(first), std::vector<int>{addr}) << name;
            if (write) {
                // The gear that stayed on hold the plan.
                PowerAll(rig);
                EXPECT_EQ(Untrue(rig, addr), "") << name;
                rig.bus().Gear(c.gear).SetPowered(false);
            }

            if (back) {
                PowerAll(rig);
                for (int again = 0; again < 2; ++again) {
                    DaliRun next = rig.Run(c.step.first, c.step.second);
                    EXPECT_EQ(next.code, 0) << name << " " << again;
                    EXPECT_EQ(Left(next), std::vector<int>{}) << name << " " << again;
                    EXPECT_EQ(rig.GearSettings(), Settings(expected)) << name << " " << again;
                    if (write) {
                        EXPECT_EQ(Untrue(rig), "") << name << " " << again;
                    }
                }
                continue;
            }
            DaliRun still = rig.Run("Write");
            EXPECT_EQ(still.code, 1) << name;
            EXPECT_EQ(Left(still), std::vector<int>{addr}) << name;
            ASSERT_EQ(Load(rig, folder, TableText(kPlan, {addr})), "") << name;
            DaliRun listed_off = rig.Run("Write");
            EXPECT_EQ(listed_off.code, 0) << name;
            PowerAll(rig);
            const Configs others = Planned(gear, kPlan, {addr});
            for (size_t i = 0; i < gear.size(); ++i) {
                if (i == c.gear) continue;
                EXPECT_EQ(rig.bus().Gear(i).groups(), others[i].groups) << name << " gear " << i;
                for (int n = 0; n < 16; ++n)
                    EXPECT_EQ(rig.bus().Gear(i).scene(n), others[i].scenes[static_cast<size_t>(n)])
                        << name << " gear " << i << " scene " << n;
            }
        }
    }
}

namespace {

// A plan of random groups and levels for the first scenes of each gear (255 among them: the
// gear leaves the scene).
Plan RandomPlan(std::mt19937& rng) {
    Plan plan;
    for (int a : {1, 2, 4}) {
        Entry e{a, static_cast<uint16_t>(rng() & 0xFFFF), {}};
        const int scenes = 1 + static_cast<int>(rng() % 4);
        for (int n = 0; n < scenes; ++n) e.scenes.push_back(rng() % 5 == 0 ? 255 : static_cast<int>(rng() % 255));
        plan.push_back(e);
    }
    return plan;
}

// Where the gear differ from the plan they were given (its groups and scene levels).
std::string PlanUntrue(DaliTestRig& rig, const Plan& plan) {
    std::string out;
    for (const Entry& e : plan) {
        const DaliSimGear* gear = rig.bus().GearAt(e.addr);
        if (gear == nullptr) continue;
        if (gear->groups() != e.groups) out += "gear " + std::to_string(e.addr) + " groups; ";
        for (size_t n = 0; n < e.scenes.size(); ++n)
            if (gear->scene(static_cast<int>(n)) != e.scenes[n])
                out += "gear " + std::to_string(e.addr) + " scene " + std::to_string(n) + "; ";
    }
    return out;
}

}  // namespace

// Random sequences of restored tables and "Write"s, each "Write" with one or two faults: a
// luminaire switched off before it or at a frame of it, or on at a frame of it, a gear missing
// frames, an answer coming late. After every step, with power back: no 2 (no two gear share an
// address), a 1 names the entries left, and a 0 is true (every gear holds the plan loaded last
// and every value its entry knows). At the end a "Write" on the powered line gives 0, true:
// nothing is refused for good. Seeds 1 to 200 run here (100 to 3099, 14 steps each, passed
// once); failures found are cases of the tables of this file.
TEST(DaliWriteTruth, RandomWritesGiveNoFalseZero) {
    constexpr uint32_t kSeeds = 200;
    constexpr int kSteps = 10;
    const Configs gear = LineGear();
    const uint8_t gear_address[] = {0x03, 0x05, 0x09};
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 rng(seed);
        DaliTestRig rig;
        TempFolder folder;
        for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
        Plan plan = RandomPlan(rng);
        ASSERT_EQ(Load(rig, folder, TableText(plan)), "") << seed;
        std::string log = "seed " + std::to_string(seed) + ":";
        for (int step = 0; step < kSteps; ++step) {
            int what = static_cast<int>(rng() % 7);
            if (what == 0) {
                log += " plan;";
                plan = RandomPlan(rng);
                ASSERT_EQ(Load(rig, folder, TableText(plan)), "") << log;
                continue;
            }
            // One fault, or two at once.
            struct Switch {
                int frame;
                DaliSimGear* gear;
                bool on;
            };
            std::vector<Switch> switches;
            const int faults = rng() % 3 == 0 ? 2 : 1;
            log += " Write";
            for (int f = 0; f < faults; ++f) {
                const size_t index = rng() % gear.size();
                DaliSimGear& g = rig.bus().Gear(index);
                const std::string name = ", gear " + std::to_string(index);
                const int k = static_cast<int>(rng() % 400);
                switch (what) {
                    case 1:
                        break;
                    case 2:
                        log += name + " off before";
                        g.SetPowered(false);
                        break;
                    case 3:
                        log += name + " off at frame " + std::to_string(k);
                        switches.push_back({k, &g, false});
                        break;
                    case 6:
                        log += name + " off before, on at frame " + std::to_string(k);
                        g.SetPowered(false);
                        switches.push_back({k, &g, true});
                        break;
                    case 4: {
                        const uint8_t address = rng() % 3 == 0 ? 0xA3 : gear_address[index];
                        const int count = 1 + static_cast<int>(rng() % 6);
                        log += name + " misses " + std::to_string(count) + " frames to " + std::to_string(address);
                        g.MissNext(address, count);
                        break;
                    }
                    default: {
                        const int ms = rng() % 2 == 0 ? 400 : 2000;
                        log += ", answer to frame " + std::to_string(k) + " " + std::to_string(ms) + " ms late";
                        rig.iface.DelayAnswerOf(k, ms);
                        break;
                    }
                }
                what = 1 + static_cast<int>(rng() % 6);
            }
            int frames = 0;
            rig.bus().SetFrameObserver([&](const DaliSimFrame&) {
                ++frames;
                for (const Switch& w : switches)
                    if (w.frame == frames) w.gear->SetPowered(w.on);
            });
            const DaliRun run = rig.Run("Write");
            rig.bus().SetFrameObserver(nullptr);
            // The step's faults end with it: power back, no frame left to miss or to delay.
            PowerAll(rig);
            rig.iface.ClearFrameFaults();
            for (size_t i = 0; i < gear.size(); ++i) {
                rig.bus().Gear(i).MissNext(gear_address[i], 0);
                rig.bus().Gear(i).MissNext(0xA3, 0);
            }
            log += " -> " + std::to_string(run.code) + ";";
            EXPECT_NE(run.code, 2) << log;
            if (run.code == 1) {
                EXPECT_FALSE(Left(run).empty()) << log;
            }
            if (run.code == 0) {
                EXPECT_EQ(PlanUntrue(rig, plan), "") << log;
                EXPECT_EQ(Untrue(rig), "") << log;
            }
        }
        const DaliRun last = rig.Run("Write");
        EXPECT_EQ(last.code, 0) << log;
        EXPECT_EQ(PlanUntrue(rig, plan), "") << log;
        EXPECT_EQ(Untrue(rig), "") << log;
    }
}

// Two gear at one address that answer differently give 2, naming the entry in
// {"collision_addrs"} (not as left: both answer); the gear beside them are written. The way
// out: "ScanDevice" parts them, and "Write" gives 0.
TEST(DaliWriteTruth, OnlyGearThatDisagreeGiveTwo) {
    DaliTestRig rig;
    TempFolder folder;
    const Configs gear = LineGear();
    for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
    // A plain gear at 2 beside the colour gear.
    DaliSimGear& twin = rig.AddGear(GearAt(2, 0x030000));
    ASSERT_EQ(Load(rig, folder, TableText(kPlan)), "");
    const DaliRun run = rig.Run("Write");
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.List("collision_addrs"), std::vector<int>{2});
    EXPECT_EQ(Left(run), std::vector<int>{});
    rig.bus().Gear(3).SetPowered(false);
    EXPECT_EQ(Untrue(rig, 2), "");
    // Without the twin, the next "Write" writes the entry.
    twin.SetPowered(false);
    EXPECT_EQ(rig.Run("Write").code, 0);
    // The line's three gear come first, the twin last.
    const std::string planned = Settings(Planned(gear, kPlan));
    EXPECT_EQ(rig.GearSettings().substr(0, planned.size()), planned);

    // Both powered: "ScanDevice" parts them, and "Write" then gives 0.
    DaliTestRig both;
    TempFolder other;
    // Each draws its own random addresses.
    uint32_t seed = 11;
    for (DaliSimGearConfig g : gear) {
        g.seed = seed++;
        both.AddGear(g);
    }
    DaliSimGearConfig second = GearAt(2, 0x030000);
    second.seed = seed;
    both.AddGear(second);
    ASSERT_EQ(Load(both, other, TableText(kPlan)), "");
    EXPECT_EQ(both.Run("Write").List("collision_addrs"), std::vector<int>{2});
    const DaliRun scan = both.Run("ScanDevice");
    EXPECT_EQ(scan.code, 0);
    EXPECT_EQ(scan.Moves().size(), 1u);
    EXPECT_NE(both.bus().Gear(1).short_address(), both.bus().Gear(3).short_address());
    const DaliRun again = both.Run("Write");
    EXPECT_EQ(again.code, 0) << again.replies.size();
    EXPECT_EQ(Untrue(both), "");
}

// What a "Write" left, through a saved table loaded into a new library. An entry whose gear
// answers but did not take its values stays owed: the next "Write" names it in {"unheld"}
// (5) until the gear holds them. One whose luminaire stayed off is listed offline, which ends the asking (the
// way out for a luminaire gone for good): the "Write" gives 0, and still writes the entry
// once the luminaire answers again.
TEST(DaliWriteTruth, ASavedTableKeepsWhatAWriteLeft) {
    for (bool off : {true, false}) {
        const std::string name = off ? "luminaire off" : "gear deaf to DTR0";
        DaliTestRig rig;
        TempFolder folder;
        const Configs gear = LineGear();
        for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
        ASSERT_EQ(Load(rig, folder, TableText(kPlan)), "") << name;
        DaliSimGear& four = rig.bus().Gear(2);
        if (off) four.SetPowered(false);
        else four.MissNext(0xA3, 1000);
        const DaliRun first = rig.Run("Write");
        ASSERT_EQ(first.code, off ? 1 : 5) << name;
        ASSERT_EQ(off ? Left(first) : Unheld(first), std::vector<int>{4}) << name;
        ASSERT_EQ(off ? Unheld(first) : Left(first), std::vector<int>{}) << name;
        const std::string file = R"({"path":")" + (folder / "saved.json") + R"("})";
        ASSERT_EQ(rig.Run("SaveToFile", file).code, 0) << name;
        ZuDaliDestory(rig.mng());
        ASSERT_EQ(rig.Create(), 0) << name;
        ASSERT_EQ(rig.Run("LoadFromFile", file).code, 0) << name;
        EXPECT_EQ(rig.Run("QueryAllBallast").replies,
                  std::vector<std::string>{off ? R"({"addrs":[1,2]})" : R"({"addrs":[1,2,4]})"})
            << name;
        const DaliRun again = rig.Run("Write");
        EXPECT_EQ(again.code, off ? 0 : 5) << name;
        EXPECT_EQ(Left(again), std::vector<int>{}) << name;
        EXPECT_EQ(Unheld(again), off ? std::vector<int>{} : std::vector<int>{4}) << name;
        four.SetPowered(true);
        four.MissNext(0xA3, 0);
        EXPECT_EQ(rig.Run("Write").code, 0) << name;
        EXPECT_EQ(rig.GearSettings(), Settings(Planned(gear, kPlan))) << name;
    }
}

// An answer 400 ms or 2 s late in a "Write", to a gear's presence question or to a question
// about its values: every gear found answering is written, and a 0 is true; a 1 names the
// entries left and the next "Write" gives 0 with every value on its gear. Late answers to
// presence questions hold up the answers behind them: the gear found silent that way answer
// once the line is in step and are written in the same "Write" (found by a longer run of the
// random sequences, where it gave 1 on a powered line).
TEST(DaliWriteTruth, ALateAnswerLeavesNoFalseZero) {
    struct Case {
        const char* name;
        std::pair<uint8_t, uint8_t> frame;  // its first answer comes late
        bool zero;                          // the "Write" gives 0 at once
    };
    const Case cases[] = {
        {"gear 1's presence", {0x03, 0x91}, true},
        {"gear 2's presence", {0x05, 0x91}, true},
        {"gear 4's presence", {0x09, 0x91}, true},
        {"gear 2's device type", {0x05, 0x99}, false},
        {"gear 2's first scene level", {0x05, 0xB0}, false},
        {"gear 1's groups", {0x03, 0xC0}, false},
    };
    const Configs gear = LineGear();
    const std::string planned = Settings(Planned(gear, kPlan));
    for (const Case& c : cases) {
        // Where the frame comes in a "Write" without faults.
        size_t index = 0;
        {
            DaliTestRig rig;
            TempFolder folder;
            for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
            ASSERT_EQ(Load(rig, folder, TableText(kPlan)), "");
            rig.iface.ClearFrames();
            ASSERT_EQ(rig.Run("Write").code, 0);
            const DaliFrames frames = rig.Frames();
            while (index < frames.size() && frames[index] != c.frame) ++index;
            ASSERT_LT(index, frames.size()) << c.name;
        }
        for (int ms : {400, 2000}) {
            const std::string name = std::string(c.name) + " " + std::to_string(ms) + " ms late";
            DaliTestRig rig;
            TempFolder folder;
            for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
            ASSERT_EQ(Load(rig, folder, TableText(kPlan)), "") << name;
            rig.iface.DelayAnswerOf(static_cast<int>(index), ms);
            const DaliRun run = rig.Run("Write");
            if (c.zero) {
                EXPECT_EQ(run.code, 0) << name;
            }
            EXPECT_NE(run.code, 2) << name;
            EXPECT_EQ(run.code == 0, Left(run).empty() && Unheld(run).empty()) << name;
            if (run.code == 0) {
                EXPECT_EQ(rig.GearSettings(), planned) << name;
            }
            EXPECT_EQ(rig.Run("Write").code, 0) << name;
            EXPECT_EQ(rig.GearSettings(), planned) << name;
        }
    }
}

namespace {

// A raw frame through "WriteToDali".
int Raw(DaliTestRig& rig, uint8_t address, uint8_t data) {
    return rig.Run("WriteToDali", R"({"dali_address":)" + std::to_string(address) + R"(,"dali_command":)" +
                                      std::to_string(data) + "}")
        .code;
}

int RawFrames(DaliTestRig& rig, const DaliFrames& frames) {
    for (const auto& [address, data] : frames)
        if (Raw(rig, address, data) != 0) return 1;
    return 0;
}

// Scene n of the gear at short address a set to `level` (and, with tc >= 0, that colour) by
// raw frames, as a building program would.
DaliFrames RawScene(int a, int n, uint8_t level, int tc = -1) {
    const uint8_t address = static_cast<uint8_t>(2 * a + 1);
    DaliFrames frames;
    if (tc >= 0)
        frames = {{0xA3, static_cast<uint8_t>(tc & 0xFF)}, {0xC3, static_cast<uint8_t>(tc >> 8)}, {0xC1, 0x08},
                  {address, 0xE7}};
    frames.push_back({0xA3, level});
    frames.push_back({address, static_cast<uint8_t>(0x40 + n)});
    return frames;
}

// Gear at a and b swap short addresses by raw frames (through 63).
DaliFrames RawSwap(int a, int b) {
    const auto store = [](int from, int to) -> DaliFrames {
        return {{0xA3, static_cast<uint8_t>(2 * to + 1)}, {static_cast<uint8_t>(2 * from + 1), 0x80}};
    };
    DaliFrames frames = store(a, 63);
    for (const auto& f : store(b, a)) frames.push_back(f);
    for (const auto& f : store(63, b)) frames.push_back(f);
    return frames;
}

// The powered gear at short address a (a gear taken off the line may still hold it).
DaliSimGear* PoweredAt(DaliTestRig& rig, int a) {
    for (size_t i = 0; i < rig.bus().GearCount(); ++i)
        if (rig.bus().Gear(i).powered() && rig.bus().Gear(i).short_address() == a) return &rig.bus().Gear(i);
    return nullptr;
}

// The new colour gear that replaces a luminaire: its own colour 250, in no scene.
DaliSimGearConfig NewColourGear(uint32_t random) { return WithColours(NewGear(random), 250, {}); }

// The short address of the last gear put on the line.
int Newest(DaliTestRig& rig) { return rig.bus().Gear(rig.bus().GearCount() - 1).short_address(); }

// The README's replacement of the luminaire at `a` (gear `index`, taken off the line) by
// `replacement`: "ExtendAssignAddr" gives it a free address N, "DeleteAddr" at a gives 1 (no
// gear there), "ChangeAddr" from N to a gives 0. The codes, in order.
std::vector<int> Replace(DaliTestRig& rig, size_t index, int a, const DaliSimGearConfig& replacement) {
    rig.bus().Gear(index).SetPowered(false);
    rig.AddGear(replacement);
    std::vector<int> codes = {rig.Run("ExtendAssignAddr").code,
                              rig.Run("DeleteAddr", R"({"addr":)" + std::to_string(a) + "}").code};
    codes.push_back(rig.Run("ChangeAddr", R"({"old_addr":)" + std::to_string(Newest(rig)) + R"(,"new_addr":)" +
                                              std::to_string(a) + "}")
                        .code);
    return codes;
}

// The table saved and loaded into a new library on the same line.
int SaveAndReload(DaliTestRig& rig, const TempFolder& folder) {
    const std::string file = R"({"path":")" + (folder / "saved.json") + R"("})";
    if (rig.Run("SaveToFile", file).code != 0) return 1;
    ZuDaliDestory(rig.mng());
    if (rig.Create() != 0) return 1;
    return rig.Run("LoadFromFile", file).code;
}

}  // namespace

// The installer's sequences on the sample line (plain gear at 1 and 4, colour gear at 2),
// each step with the code it gives. At the end every powered gear holds its entry (groups,
// levels, and colours where the entry has them), and the gear hold what the case says.
TEST(DaliWriteTruth, InstallerSequences) {
    struct Case {
        const char* name;
        std::function<std::vector<int>(DaliTestRig&, const TempFolder&)> steps;
        std::vector<int> codes;
        // Where the gear's settings differ from LineGear() at the end ("": as LineGear()).
        std::function<std::string(DaliTestRig&)> judge;
    };
    const Configs gear = LineGear();
    // The gear now at 2 holds what the colour gear held: groups, levels and colours.
    const auto holds_colour_gear = [&gear](DaliTestRig& rig) -> std::string {
        const DaliSimGear* at2 = &rig.bus().Gear(rig.bus().GearCount() - 1);
        if (at2->short_address() != 2) return "no new gear at 2";
        DaliSimGearConfig old = gear[1];
        std::string out;
        if (at2->groups() != old.groups) out += "groups; ";
        for (int n = 0; n < 16; ++n) {
            const size_t u = static_cast<size_t>(n);
            if (at2->scene(n) != old.scenes[u]) out += "scene " + std::to_string(n) + "; ";
            if (old.scenes[u] != 255 && at2->scene_tc(n) != old.scene_tc[u]) out += "colour " + std::to_string(n) + "; ";
        }
        return out;
    };
    const auto as_before = [&gear](DaliTestRig& rig) {
        return rig.GearSettings() == Settings(gear) ? "" : rig.GearSettings();
    };
    const auto run = [](DaliTestRig& rig, const char* command, const std::string& json = "{}") {
        return rig.Run(command, json).code;
    };
    const Case cases[] = {
        {"a colour luminaire replaced",
         [&](DaliTestRig& rig, const TempFolder&) {
             std::vector<int> codes = {run(rig, "Read")};
             for (int c : Replace(rig, 1, 2, NewColourGear(0x0C0000))) codes.push_back(c);
             codes.push_back(run(rig, "Write"));
             return codes;
         },
         {0, 0, 1, 0, 0}, holds_colour_gear},
        {"a colour luminaire replaced, the table saved and loaded into a new library",
         [&](DaliTestRig& rig, const TempFolder& folder) {
             std::vector<int> codes = {run(rig, "Read"), SaveAndReload(rig, folder)};
             for (int c : Replace(rig, 1, 2, NewColourGear(0x0C0000))) codes.push_back(c);
             codes.push_back(run(rig, "Write"));
             return codes;
         },
         {0, 0, 0, 1, 0, 0}, holds_colour_gear},
        {"a colour luminaire replaced by a plain one: the levels and groups go to it",
         [&](DaliTestRig& rig, const TempFolder&) {
             std::vector<int> codes = {run(rig, "Read")};
             for (int c : Replace(rig, 1, 2, NewGear(0x0C0000))) codes.push_back(c);
             codes.push_back(run(rig, "Write"));
             codes.push_back(run(rig, "Write"));
             return codes;
         },
         {0, 0, 1, 0, 0, 0},
         [&gear](DaliTestRig& rig) -> std::string {
             const DaliSimGear* at2 = &rig.bus().Gear(rig.bus().GearCount() - 1);
             if (at2->short_address() != 2) return "no new gear at 2";
             for (int n = 0; n < 16; ++n)
                 if (at2->scene(n) != gear[1].scenes[static_cast<size_t>(n)]) return "scene " + std::to_string(n);
             return at2->groups() == gear[1].groups ? "" : "groups";
         }},
        {"a scene set by raw frames between Read and Write",
         [&](DaliTestRig& rig, const TempFolder&) {
             return std::vector<int>{run(rig, "Read"), RawFrames(rig, RawScene(4, 5, 105)), run(rig, "Write")};
         },
         {0, 0, 0}, as_before},
        {"a scene's colour set by raw frames between Read and Write",
         [&](DaliTestRig& rig, const TempFolder&) {
             return std::vector<int>{run(rig, "Read"), RawFrames(rig, RawScene(2, 0, 100, 160)), run(rig, "Write")};
         },
         {0, 0, 0}, as_before},
        {"two gear swapped by raw frames between Read and Write",
         [&](DaliTestRig& rig, const TempFolder&) {
             return std::vector<int>{run(rig, "Read"), RawFrames(rig, RawSwap(1, 4)), run(rig, "Write")};
         },
         {0, 0, 0},
         [&gear](DaliTestRig& rig) -> std::string {
             // Each address holds its entry: the gear now at 1 holds what gear 1 held.
             Configs expected = gear;
             std::swap(expected[0].short_address, expected[2].short_address);
             std::swap(expected[0].groups, expected[2].groups);
             std::swap(expected[0].scenes, expected[2].scenes);
             return rig.GearSettings() == Settings(expected) ? "" : rig.GearSettings();
         }},
        // From the random sessions: a Write with a luminaire off after a Read gave 0.
        {"a luminaire off at a Write after a Read is named, and checked once back",
         [&](DaliTestRig& rig, const TempFolder&) {
             std::vector<int> codes = {run(rig, "Read")};
             rig.bus().Gear(0).SetPowered(false);
             const DaliRun off = rig.Run("Write");
             codes.push_back(off.code);
             const std::vector<int> left = Left(off);
             codes.insert(codes.end(), left.begin(), left.end());
             rig.bus().Gear(0).SetPowered(true);
             codes.push_back(RawFrames(rig, RawScene(1, 0, 11)));
             codes.push_back(run(rig, "Write"));
             return codes;
         },
         {0, 1, 1, 0, 0}, as_before},
        {"raw frames after a Write, then a Write",
         [&](DaliTestRig& rig, const TempFolder& folder) {
             std::vector<int> codes = {run(rig, "Read"), run(rig, "Write")};
             codes.push_back(RawFrames(rig, RawScene(1, 2, 33)));
             codes.push_back(RawFrames(rig, {{0x09, 0x63}}));  // gear 4 into group 3
             codes.push_back(run(rig, "Write"));
             codes.push_back(SaveAndReload(rig, folder));
             codes.push_back(RawFrames(rig, RawScene(2, 3, 90, 200)));
             codes.push_back(run(rig, "Write"));
             return codes;
         },
         {0, 0, 0, 0, 0, 0, 0, 0}, as_before},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        TempFolder folder;
        for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
        const std::vector<int> codes = c.steps(rig, folder);
        EXPECT_EQ(codes, c.codes) << c.name;
        EXPECT_EQ(Untrue(rig), "") << c.name;
        EXPECT_EQ(c.judge(rig), "") << c.name;
    }
}

// Colour gear's scene levels are stored whatever the scene's type: 6 and 8 (a level; the gear
// keeps the colour it holds for the scene, or takes its present colour for a scene it was not
// in), 255 with a colour (stored with it), 255 with 65535 or 0 (no colour: a level, as for 6).
// The gear's scenes: 0 at 100 with colour 200, 1 not in, 2 and 3 at 60 and 70 without a colour
// of their own, 4 at 80 with colour 300; its present colour 320. Every path gives 0 with every
// level on the gear, and a "Write" after it stores nothing.
TEST(DaliWriteTruth, ColourGearScenesOfEveryType) {
    DaliSimGearConfig config = WithColours(GearAt(2, 0x020000), 320, {{0, 100, 200}, {2, 60, 0xFFFF}, {3, 70, 0xFFFF},
                                                                     {4, 80, 300}});
    const std::string levels98 = R"("scenes":[98,98,98,98,98,98,98,98,98,98,98,98,98,98,98,98])";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<int, int>> colours;  // scene, the colour the gear holds for it
    };
    const Case cases[] = {
        {"WriteBallastSenceInfo, every scene 98, on a fresh library",
         {{"WriteBallastSenceInfo", "{\"addr\":2," + levels98 + "}"}},
         {{0, 200}, {1, 320}, {4, 300}}},
        {"WriteBallastSenceInfo, every scene 98, after a Read",
         {{"Read", "{}"}, {"WriteBallastSenceInfo", "{\"addr\":2," + levels98 + "}"}},
         {{0, 200}, {1, 320}, {4, 300}}},
        {"types 6, 8, 255 with a colour, 255 with 65535 and 0, then Write",
         {{"SetBallastSenceInfo", "{\"addr\":2," + levels98 +
                                      R"(,"scenes_type":[6,8,255,255,255],"scenes_color_temp":[0,0,250,65535,0]})"},
          {"Write", "{}"}},
         {{0, 200}, {1, 320}, {2, 250}, {4, 300}}},
        {"types 255 with colours, then WriteBallastInfo",
         {{"SetBallastSenceInfo", "{\"addr\":2," + levels98 +
                                      R"(,"scenes_type":[255,255,255,255,255],"scenes_color_temp":[180,190,250,260,270]})"},
          {"WriteBallastInfo", R"({"addr":2})"}},
         {{0, 180}, {1, 190}, {2, 250}, {3, 260}, {4, 270}}},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        DaliSimGear& g = rig.AddGear(config);
        for (const Step& s : c.steps) EXPECT_EQ(rig.Run(s.first, s.second).code, 0) << c.name << ": " << s.first;
        for (int n = 0; n < 16; ++n) EXPECT_EQ(g.scene(n), 98) << c.name << " scene " << n;
        for (const auto& [n, tc] : c.colours) EXPECT_EQ(g.scene_tc(n), tc) << c.name << " scene " << n;
        EXPECT_EQ(g.tc(), 320) << c.name;
        EXPECT_EQ(Untrue(rig), "") << c.name;
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run("Write").code, 0) << c.name;
        for (const auto& [address, data] : rig.Frames())
            EXPECT_FALSE(address == 0x05 && data >= 0x40 && data <= 0x7F) << c.name << ": a store after all was held";
    }
}

// With luminaires back, a "Write" writes what was left: the gear written before are asked,
// not written again.
TEST(DaliWriteTruth, AWriteAfterLuminairesComeBackWritesWhatWasLeft) {
    DaliTestRig rig;
    TempFolder folder;
    Plan plan;
    for (int a = 0; a < 8; ++a) {
        rig.AddGear(GearAt(a, 0x010000u * static_cast<uint32_t>(a + 1)));
        plan.push_back({a, static_cast<uint16_t>(1u << a | 1u << 12), {10 + a, 20 + a, 255, 30 + a}});
    }
    ASSERT_EQ(Load(rig, folder, TableText(plan)), "");
    const std::vector<int> off = {2, 5, 6};
    for (int a : off) rig.bus().Gear(static_cast<size_t>(a)).SetPowered(false);
    const DaliRun first = rig.Run("Write");
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(Left(first), off);
    PowerAll(rig);
    rig.iface.ClearFrames();
    EXPECT_EQ(rig.Run("Write").code, 0);
    std::set<int> stored;
    for (const auto& [address, data] : rig.Frames())
        if (address <= 0x7F && (address & 1) != 0 && data >= 0x40 && data <= 0x7F) stored.insert(address >> 1);
    EXPECT_EQ(std::vector<int>(stored.begin(), stored.end()), off);
    EXPECT_EQ(PlanUntrue(rig, plan), "");
    EXPECT_EQ(Untrue(rig), "");
}

// Random installer sessions on the sample line and a second colour gear at 5: "Write" (a
// luminaire switched off before it now and then), "Read", raw frames that change a scene, a
// scene's colour or a group or swap two gear, scene levels and types set for an entry and
// written, a luminaire replaced by a new colour or plain one in the README's three steps, and
// the table saved and loaded into a new library. After every "Write" giving 0 each powered
// gear holds its entry; at the end, with every luminaire on, a "Write" gives 0 and each gear
// holds its entry. Seeds 1 to 120 run here (1 to 2000 passed once); failures found are cases
// of InstallerSequences.
TEST(DaliWriteTruth, RandomSessionsWithRawFramesAndReplacements) {
    constexpr uint32_t kSeeds = 120;
    constexpr int kSteps = 12;
    Configs gear = LineGear();
    gear.push_back(WithColours(GearAt(5, 0x050000), 280, {{0, 40, 170}, {2, 50, 0xFFFF}, {6, 60, 330}}));
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 rng(seed);
        DaliTestRig rig;
        TempFolder folder;
        for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
        // The addresses in use (each held by one powered gear).
        std::vector<int> used = {1, 2, 4, 5};
        std::string log = "seed " + std::to_string(seed) + ":";
        const auto pick = [&]() { return used[rng() % used.size()]; };
        for (int step = 0; step < kSteps; ++step) {
            const int what = static_cast<int>(rng() % 8);
            if (what <= 1) {
                DaliSimGear* off = nullptr;
                if (rng() % 3 == 0) {
                    off = PoweredAt(rig, pick());
                    log += " (" + std::to_string(off->short_address()) + " off)";
                    off->SetPowered(false);
                }
                const DaliRun run = rig.Run("Write");
                log += " Write -> " + std::to_string(run.code) + ";";
                EXPECT_NE(run.code, 2) << log;
                if (run.code == 0) {
                    EXPECT_EQ(Untrue(rig), "") << log;
                }
                if (off != nullptr) off->SetPowered(true);
            } else if (what == 2) {
                log += " Read;";
                EXPECT_EQ(rig.Run("Read").code, 0) << log;
            } else if (what == 3) {
                const int a = pick();
                const int n = static_cast<int>(rng() % 8);
                const uint8_t level = static_cast<uint8_t>(rng() % 255);
                const int tc = rng() % 2 == 0 ? 153 + static_cast<int>(rng() % 200) : -1;
                log += " raw scene " + std::to_string(n) + " of " + std::to_string(a) + " " + std::to_string(level) +
                       "/" + std::to_string(tc) + ";";
                ASSERT_EQ(RawFrames(rig, RawScene(a, n, level, tc)), 0) << log;
            } else if (what == 4) {
                const int a = pick();
                const int g = static_cast<int>(rng() % 16);
                const bool add = rng() % 2 == 0;
                log += std::string(" raw ") + (add ? "add " : "remove ") + std::to_string(a) + " group " +
                       std::to_string(g) + ";";
                ASSERT_EQ(Raw(rig, static_cast<uint8_t>(2 * a + 1), static_cast<uint8_t>((add ? 0x60 : 0x70) + g)), 0)
                    << log;
            } else if (what == 5) {
                const int a = pick(), b = pick();
                if (a == b) continue;
                log += " raw swap " + std::to_string(a) + " " + std::to_string(b) + ";";
                ASSERT_EQ(RawFrames(rig, RawSwap(a, b)), 0) << log;
            } else if (what == 6) {
                const int a = pick();
                std::string levels, types, temps;
                for (int n = 0; n < 6; ++n) {
                    const int r = static_cast<int>(rng() % 4);
                    levels += (n ? "," : "") + std::to_string(r == 0 ? 255 : static_cast<int>(rng() % 255));
                    types += (n ? "," : "") + std::string(r == 1 ? "6" : r == 2 ? "8" : "255");
                    const int tc = rng() % 3 == 0 ? 0xFFFF : 160 + static_cast<int>(rng() % 200);
                    temps += (n ? "," : "") + std::to_string(tc);
                }
                const bool write = rng() % 2 == 0;
                log += " set scenes of " + std::to_string(a) + " [" + levels + "] types [" + types + "] colours [" +
                       temps + "]" + (write ? " and write" : "") + ";";
                const std::string addr = R"({"addr":)" + std::to_string(a);
                ASSERT_EQ(rig.Run("SetBallastSenceInfo", addr + R"(,"scenes":[)" + levels + R"(],"scenes_type":[)" +
                                                             types + R"(],"scenes_color_temp":[)" + temps + "]}")
                              .code,
                          0)
                    << log;
                if (write) {
                    EXPECT_EQ(rig.Run("WriteBallastInfo", addr + "}").code, 0) << log;
                }
            } else if (what == 7 && rng() % 2 == 0) {
                log += " saved and loaded;";
                ASSERT_EQ(SaveAndReload(rig, folder), 0) << log;
            } else {
                const int a = pick();
                size_t index = 0;
                while (&rig.bus().Gear(index) != PoweredAt(rig, a)) ++index;
                const bool colour = rng() % 2 == 0;
                const uint32_t random = 0x0C0000u + 0x010203u * static_cast<uint32_t>(step);
                const std::vector<int> codes =
                    Replace(rig, index, a, colour ? NewColourGear(random) : NewGear(random));
                log += std::string(" ") + (colour ? "colour" : "plain") + " replacement at " + std::to_string(a) +
                       " -> " + ListText(codes) + ";";
                EXPECT_EQ(codes, (std::vector<int>{0, 1, 0})) << log;
            }
        }
        const DaliRun last = rig.Run("Write");
        EXPECT_EQ(last.code, 0) << log;
        EXPECT_EQ(Untrue(rig), "") << log;
    }
}
