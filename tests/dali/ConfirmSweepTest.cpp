#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "DaliTestRig.h"
#include "LineFault.h"
#include "TempFolder.h"

// Every command that stores into gear or moves them, run once cleanly, then again with one
// gear missing one frame of it (each frame in turn, each gear), once, twice (that frame and
// the next with the same address byte) and always (every later frame with that address
// byte). No gear may end holding a value it held neither before nor after the clean run, no
// address may be held twice, no gear may stay initialised, and the command may give 0 only
// when every gear holds what the clean run left.

namespace {

// What one gear holds that a command may change.
struct Held {
    int address = -1;
    uint16_t groups = 0;
    std::array<int, 16> scenes{};
    std::array<int, 16> scene_tc{};
    int coolest = 0, warmest = 0;
    bool initialised = false;

    bool operator==(const Held& o) const {
        return address == o.address && groups == o.groups && scenes == o.scenes && scene_tc == o.scene_tc &&
               coolest == o.coolest && warmest == o.warmest;
    }
};

std::vector<Held> Snapshot(DaliTestRig& rig) {
    std::vector<Held> out;
    for (size_t i = 0; i < rig.bus().GearCount(); ++i) {
        const DaliSimGear& g = rig.bus().Gear(i);
        Held h;
        h.address = g.short_address();
        h.groups = g.groups();
        for (int n = 0; n < 16; ++n) {
            h.scenes[static_cast<size_t>(n)] = g.scene(n);
            h.scene_tc[static_cast<size_t>(n)] = g.device_type() == 8 ? g.scene_tc(n) : 0;
        }
        h.coolest = g.tc_coolest();
        h.warmest = g.tc_warmest();
        h.initialised = g.init_state(rig.clock.NowMs()) != DaliSimGear::InitState::kDisabled;
        out.push_back(h);
    }
    return out;
}

// What is wrong with `now` beside `before` and `clean`: values nobody gave, shared addresses,
// gear left initialised (unless `may_stay_initialised`).
std::string Faults(const std::vector<Held>& before, const std::vector<Held>& clean, const std::vector<Held>& now,
                   bool may_stay_initialised, bool search) {
    std::ostringstream out;
    for (size_t i = 0; i < now.size(); ++i) {
        const Held &b = before[i], &c = clean[i], &h = now[i];
        if (!search && h.address != b.address && h.address != c.address)
            out << "gear " << i << " at address " << h.address << "; ";
        for (int bit = 0; bit < 16; ++bit) {
            const auto mask = static_cast<uint16_t>(1u << bit);
            if ((h.groups & mask) != (b.groups & mask) && (h.groups & mask) != (c.groups & mask))
                out << "gear " << i << " group " << bit << "; ";
        }
        for (size_t n = 0; n < 16; ++n) {
            if (h.scenes[n] != b.scenes[n] && h.scenes[n] != c.scenes[n])
                out << "gear " << i << " scene " << n << " level " << h.scenes[n] << "; ";
            if (h.scene_tc[n] != b.scene_tc[n] && h.scene_tc[n] != c.scene_tc[n])
                out << "gear " << i << " scene " << n << " colour " << h.scene_tc[n] << "; ";
        }
        if (h.coolest != b.coolest && h.coolest != c.coolest) out << "gear " << i << " coolest; ";
        if (h.warmest != b.warmest && h.warmest != c.warmest) out << "gear " << i << " warmest; ";
        if (h.initialised && !may_stay_initialised) out << "gear " << i << " initialised; ";
        for (size_t j = i + 1; j < now.size(); ++j)
            if (h.address >= 0 && h.address == now[j].address)
                out << "gear " << i << " and " << j << " at " << h.address << "; ";
    }
    return out.str();
}

// The same gear settings and the same gear addressed, whichever address each holds: a
// search may meet gear in another order when one missed a frame, and pass over an address
// where an answer it could not prove was heard. (That no address is held twice is checked
// apart.) `same_set`: the addresses given are the clean run's too.
bool SameButOrder(const std::vector<Held>& a, const std::vector<Held>& b, bool same_set = true) {
    std::vector<int> x, y;
    for (size_t i = 0; i < a.size(); ++i) {
        Held p = a[i], q = b[i];
        x.push_back(p.address);
        y.push_back(q.address);
        p.address = q.address = 0;
        if (!(p == q) || (a[i].address < 0) != (b[i].address < 0)) return false;
    }
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return !same_set || x == y;
}

struct Row {
    const char* name;
    std::function<void(DaliTestRig&, const TempFolder&)> setup;  // gear and commands before
    const char* command;
    const char* json;
    bool search = false;         // addresses may come out in another order
    bool always = true;          // also a frame missed for good
    int clean_code = 0;          // what the command gives without a fault
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

struct Outcome {
    int code = -1;
    std::vector<Held> before, after;
    DaliFrames frames;
    // What the library's table holds afterwards (when asked for) and what of it no gear holds.
    std::string table, foreign;
};

// One run; with `gear` >= 0, that gear misses frame `k` (whose address byte is `address`)
// `count` times; with `late_ms` > 0, the answer to frame `k` comes that late instead (and
// with any `late_ms`, the interface reports silence with the status `no_answer`, -1: none).
Outcome RunOnce(const Row& row, int gear, size_t k, uint8_t address, int count, int late_ms = 0,
                int no_answer = -1) {
    DaliTestRig rig;
    TempFolder folder;
    row.setup(rig, folder);
    // Silence reported at once, as an interface may: a long search ends well within the
    // gear's 15 minutes of initialisation.
    rig.iface.SetNoAnswerStatus(late_ms != 0 ? no_answer : row.search ? 0 : -1);
    Outcome out;
    out.before = Snapshot(rig);
    if (late_ms > 0) rig.iface.DelayAnswerOf(static_cast<int>(k), late_ms);
    auto arm = [&] {
        if (gear >= 0) rig.bus().Gear(static_cast<size_t>(gear)).MissNext(address, count);
    };
    if (k == 0) arm();
    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
        out.frames.emplace_back(f.address, f.data);
        if (out.frames.size() == k) arm();
    });
    out.code = rig.Run(row.command, row.json).code;
    rig.bus().SetFrameObserver(nullptr);
    out.after = Snapshot(rig);
    return out;
}

DaliSimGearConfig Plain(int a, uint32_t random, std::initializer_list<std::pair<int, uint8_t>> scenes) {
    DaliSimGearConfig c = GearAt(a, random);
    for (const auto& [n, level] : scenes) c.scenes[static_cast<size_t>(n)] = level;
    return c;
}

const std::string kTable =
    R"({"ballasts":[{"addr":1,"online":true,"groups":[true,false,true],"scenes":[40,255,60]},)"
    R"({"addr":2,"online":true,"groups":[false,true],"scenes":[70,80]}]})";

void Run(DaliTestRig& rig, const char* command, const std::string& json) {
    EXPECT_EQ(rig.Run(command, json).code, 0) << command << " " << json;
}

const Row kRows[] = {
    {"PlainScenes",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(Plain(2, 0x020000, {{0, 5}}));
         rig.AddGear(Plain(5, 0x050000, {{0, 9}, {1, 9}}));
         Run(rig, "DetectAddr", "{}");
     },
     "WriteBallastSenceInfo", R"({"addr":2,"scenes":[10,20,255,40]})"},
    {"ColourScenes",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(WithColours(GearAt(2, 0x020000), 300, {{0, 100, 200}, {1, 120, 250}}));
         rig.AddGear(WithColours(GearAt(4, 0x040000), 330, {{0, 90, 160}}));
         Run(rig, "DetectAddr", "{}");
     },
     "WriteBallastSenceInfo", R"({"addr":2,"scenes":[150,160]})"},
    {"ColourToScene",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(WithColours(GearAt(2, 0x020000), 300, {{3, 100, 200}}));
         rig.AddGear(WithColours(GearAt(4, 0x040000), 330, {{3, 90, 160}}));
     },
     "WriteBallasetColorTempToScene", R"({"dali_address":2,"scene_id":3,"color_temp":240})"},
    {"ColourLimits",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(WithColours(GearAt(2, 0x020000), 300, {}));
         rig.AddGear(WithColours(GearAt(4, 0x040000), 330, {}));
     },
     "WriteBallasetColorTempLimits", R"({"dali_address":2,"high":300,"low":200})"},
    {"Groups",
     [](DaliTestRig& rig, const TempFolder&) {
         DaliSimGearConfig c = GearAt(2, 0x020000);
         c.groups = 0b0110;
         rig.AddGear(c);
         rig.AddGear(GearAt(3, 0x030000));
         Run(rig, "DetectAddr", "{}");
     },
     "WriteBallastInfo", R"({"addr":2,"groups":[1,0,1,0,1]})"},
    {"AddToGroup",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(2, 0x020000));
         DaliSimGearConfig c = GearAt(3, 0x030000);
         c.groups = 1u << 9;
         rig.AddGear(c);
     },
     "AddBallastToGroup", R"({"group_addr":9,"addrs":[2,3]})"},
    {"RestoredTable",
     [](DaliTestRig& rig, const TempFolder& folder) {
         rig.AddGear(Plain(1, 0x010000, {{0, 5}}));
         rig.AddGear(WithColours(GearAt(2, 0x020000), 300, {{0, 100, 200}}));
         const std::string file = folder / "table.json";
         TempFolder::WriteAt(file, kTable);
         Run(rig, "LoadFromFile", R"({"path":")" + file + R"("})");
     },
     "Write", "{}"},
    {"GroupInfo",
     [](DaliTestRig& rig, const TempFolder& folder) {
         DaliSimGearConfig c = GearAt(1, 0x010000);
         c.groups = 0b0110;
         rig.AddGear(c);
         rig.AddGear(GearAt(2, 0x020000));
         const std::string file = folder / "table.json";
         TempFolder::WriteAt(file, kTable);
         Run(rig, "LoadFromFile", R"({"path":")" + file + R"("})");
         Run(rig, "DetectAddr", "{}");
     },
     "WriteGroupInfo", "{}"},
    {"ChangeAddr",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(3, 0x030000));
         rig.AddGear(GearAt(5, 0x050000));
         Run(rig, "DetectAddr", "{}");
         // DTR0 left by an earlier command holds a short address (7).
         Run(rig, "WriteToDali", R"({"dali_address":163,"dali_command":15})");
     },
     "ChangeAddr", R"({"old_addr":3,"new_addr":10})"},
    {"ChangeOntoTaken",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(3, 0x030000));
         rig.AddGear(GearAt(10, 0x0A0000));
     },
     // A gear deaf to every frame at its address cannot be told from none.
     "ChangeBallastAddr", R"({"old_addr":3,"new_addr":10})", false, false, 1},
    {"DeleteAddr",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(3, 0x030000));
         rig.AddGear(GearAt(5, 0x050000));
         Run(rig, "DetectAddr", "{}");
     },
     "DeleteAddr", R"({"addr":3})"},
    {"ClearBallastAddr",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(3, 0x030000));
         rig.AddGear(GearAt(5, 0x050000));
     },
     "ClearBallastAddr", R"({"addr":3})"},
    {"ClearAddr",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(3, 0x030000));
         rig.AddGear(GearAt(5, 0x050000));
         Run(rig, "DetectAddr", "{}");
         // DTR0 left by an earlier command holds a short address (7).
         Run(rig, "WriteToDali", R"({"dali_address":163,"dali_command":15})");
     },
     "ClearAddr", "{}"},
    {"ClearAddrUnlisted",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(1, 0x010000));
         rig.AddGear(GearAt(38, 0x260000));
     },
     "ClearAddr", "{}"},
    {"ChangeBallastAddr",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(3, 0x030000));
         rig.AddGear(GearAt(5, 0x050000));
     },
     "ChangeBallastAddr", R"({"old_addr":3,"new_addr":9})"},
    {"SearchLine",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(4, 0x000100));
         rig.AddGear(NewGear(0x300000));
     },
     "ScanDevice", "{}", true},
    {"SearchNewGear",
     [](DaliTestRig& rig, const TempFolder&) {
         rig.AddGear(GearAt(0, 0x000100));
         rig.AddGear(NewGear(0x300000));
         rig.AddGear(NewGear(0x100000));
     },
     "ExtendAssignAddr", "{}", true},
    {"SearchSharedRandom",
     [](DaliTestRig& rig, const TempFolder&) {
         DaliSimGearConfig a = NewGear(0x200000);
         a.randomise.push_back(0x400000);
         DaliSimGearConfig b = NewGear(0x200000);
         b.randomise.push_back(0x100000);
         rig.AddGear(a);
         rig.AddGear(b);
         rig.bus().SetEqualAnswersCollide(true);
     },
     "InitAssignAddr", "{}", true},
};

class ConfirmSweep : public ::testing::TestWithParam<Row> {};

TEST_P(ConfirmSweep, NoGearHoldsWhatItWasNotGiven) {
    const Row& row = GetParam();
    const Outcome clean = RunOnce(row, -1, 0, 0, 0);
    ASSERT_EQ(clean.code, row.clean_code) << row.name;
    ASSERT_EQ(Faults(clean.before, clean.after, clean.after, false, row.search), "") << row.name;
    std::vector<int> counts = {1, 2};
    if (row.always) counts.push_back(1000);
    for (size_t k = 0; k < clean.frames.size(); ++k) {
        const uint8_t address = clean.frames[k].first;
        for (int g = 0; g < static_cast<int>(clean.before.size()); ++g) {
            for (int count : counts) {
                // A gear deaf for good to its own short address cannot be told from none.
                const int own = clean.before[static_cast<size_t>(g)].address;
                if (count == 1000 && own >= 0 && (address == 2 * own + 1 || address == 2 * own)) continue;
                const Outcome run = RunOnce(row, g, k, address, count);
                std::ostringstream what;
                what << row.name << ": gear " << g << " misses frame " << k << " (" << std::hex
                     << int{clean.frames[k].first} << " " << int{clean.frames[k].second} << std::dec << ") "
                     << (count == 1000 ? "always" : count == 1 ? "once" : "twice") << ", code " << run.code;
                // A gear that never hears TERMINATE stays initialised: the command says so.
                const bool deaf_to_terminate = count == 1000 && address == 0xA1;
                EXPECT_EQ(Faults(run.before, clean.after, run.after, deaf_to_terminate, row.search), "")
                    << what.str();
                if (row.clean_code != 0) {
                    EXPECT_NE(run.code, 0) << what.str();
                }
                for (const Held& h : run.after) {
                    if (h.initialised) {
                        EXPECT_NE(run.code, 0) << what.str() << ": a gear stays initialised";
                    }
                }
                if (run.code == 0) {
                    EXPECT_TRUE(row.search ? SameButOrder(run.after, clean.after) : run.after == clean.after)
                        << what.str() << ": 0, but the gear do not hold what a clean run leaves";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ConfirmSweep, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The answer to one frame of each command comes later than the library waits (700 ms and
// 2 s; the answers behind it wait for it): no gear holds a value it was not given, and the
// command gives 0 only when the gear hold what a clean run leaves. The interface reports
// silence with the status of the second parameter (-1: it sends no report).
class LateConfirmSweep : public ::testing::TestWithParam<std::tuple<Row, int>> {};

TEST_P(LateConfirmSweep, ALateAnswerIsNotTakenForAnother) {
    const Row& row = std::get<0>(GetParam());
    const int no_answer = std::get<1>(GetParam());
    const Outcome clean = RunOnce(row, -1, 0, 0, 0, -1, no_answer);
    ASSERT_EQ(clean.code, row.clean_code) << row.name;
    for (int late : {700, 2000}) {
        for (size_t k = 0; k < clean.frames.size(); ++k) {
            const Outcome run = RunOnce(row, -1, k, 0, 0, late, no_answer);
            const std::string what = std::string(row.name) + ": answer to frame " + std::to_string(k) + " late by " +
                                     std::to_string(late) + " ms, code " + std::to_string(run.code);
            EXPECT_EQ(Faults(run.before, clean.after, run.after, false, row.search), "") << what;
            if (row.clean_code != 0) {
                EXPECT_NE(run.code, 0) << what;
            }
            if (run.code == 0) {
                EXPECT_TRUE(row.search ? SameButOrder(run.after, clean.after, false) : run.after == clean.after)
                    << what << ": 0, but the gear do not hold what a clean run leaves";
            }
        }
    }
}

// How the interface reports that nobody answered, in a test name.
std::string Silence(int status) { return status < 0 ? "NoReport" : "Status" + std::to_string(status); }

INSTANTIATE_TEST_SUITE_P(Commands, LateConfirmSweep,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(-1, 0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<Row, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    Silence(std::get<1>(info.param));
                         });

// In a store sweep a frame is missed by gear 0, and gear 0 is powered off and on right after
// the frame.
const char* StoreFaultName(LineFault f) {
    switch (f) {
        case LineFault::kMissed: return "missed by gear 0";
        case LineFault::kLate400: return "answered 400 ms late";
        case LineFault::kLate2000: return "answered 2 s late";
        case LineFault::kCorrupted: return "answer corrupted";
        case LineFault::kPowerCycle: return "followed by gear 0 powered off and on";
    }
    return "";
}

// A fault that strikes one frame of a run.
struct Strike {
    LineFault fault;
    size_t frame;  // counted from the command's first frame
};

// One run with these faults. A miss strikes the next frame from `frame` on with the address
// byte of the clean run's frame there (`clean`). `no_answer`: the status the interface
// reports silence with (-1: none).
Outcome RunStrikes(const Row& row, const std::vector<Strike>& strikes, int no_answer, const DaliFrames& clean,
                   const std::function<void(DaliTestRig&, Outcome&)>& inspect = nullptr) {
    DaliTestRig rig;
    TempFolder folder;
    row.setup(rig, folder);
    rig.iface.SetNoAnswerStatus(no_answer);
    Outcome out;
    out.before = Snapshot(rig);
    // Corruptions flip different bits: two of them never read alike.
    uint8_t corrupt = 0x00;
    for (const Strike& s : strikes) {
        const int k = static_cast<int>(s.frame);
        if (s.fault == LineFault::kLate400) rig.iface.DelayAnswerOf(k, 400);
        if (s.fault == LineFault::kLate2000) rig.iface.DelayAnswerOf(k, 2000);
        if (s.fault == LineFault::kCorrupted) rig.iface.CorruptAnswerOf(k, corrupt);
        corrupt = static_cast<uint8_t>(corrupt + 0x41);
    }
    DaliSimGear& gear = rig.bus().Gear(0);
    // Misses are armed once the frames before theirs went out.
    auto arm = [&](size_t sent) {
        for (const Strike& s : strikes)
            if (s.fault == LineFault::kMissed && s.frame == sent) gear.MissNext(clean[s.frame].first, 1);
    };
    arm(0);
    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
        out.frames.emplace_back(f.address, f.data);
        for (const Strike& s : strikes) {
            if (s.fault == LineFault::kPowerCycle && s.frame + 1 == out.frames.size()) {
                gear.SetPowered(false);
                gear.SetPowered(true);
            }
        }
        arm(out.frames.size());
    });
    out.code = rig.Run(row.command, row.json).code;
    rig.bus().SetFrameObserver(nullptr);
    out.after = Snapshot(rig);
    if (inspect) inspect(rig, out);
    return out;
}

// Every pair of fault kinds on frames k and k + 1 or k + 3, and a few mixes of three on
// frames in a row, over a run of `n` frames.
std::vector<std::vector<Strike>> Mixes(size_t n) {
    const LineFault kinds[] = {LineFault::kMissed, LineFault::kLate400, LineFault::kLate2000, LineFault::kCorrupted,
                                LineFault::kPowerCycle};
    std::vector<std::vector<Strike>> mixes;
    for (size_t k = 0; k < n; ++k) {
        for (LineFault a : kinds)
            for (LineFault b : kinds)
                for (size_t gap : {1u, 3u})
                    if (k + gap < n) mixes.push_back({{a, k}, {b, k + gap}});
        if (k + 2 < n) {
            mixes.push_back({{LineFault::kMissed, k}, {LineFault::kLate400, k + 1}, {LineFault::kCorrupted, k + 2}});
            mixes.push_back({{LineFault::kLate2000, k}, {LineFault::kPowerCycle, k + 1}, {LineFault::kMissed, k + 2}});
            mixes.push_back({{LineFault::kCorrupted, k}, {LineFault::kLate2000, k + 1}, {LineFault::kLate400, k + 2}});
            mixes.push_back({{LineFault::kPowerCycle, k}, {LineFault::kCorrupted, k + 1}, {LineFault::kMissed, k + 2}});
        }
    }
    return mixes;
}

std::string Describe(const char* name, const std::vector<Strike>& mix, const DaliFrames& clean, int code) {
    std::ostringstream what;
    what << name << ":";
    for (const Strike& s : mix)
        what << " frame " << s.frame << " (" << std::hex << int{clean[s.frame].first} << " "
             << int{clean[s.frame].second} << std::dec << ") " << StoreFaultName(s.fault) << ";";
    what << " code " << code;
    return what.str();
}

// Two faults on different frames of a store command (every pair of kinds, the second one
// or three frames after the first), and three on frames in a row (a few mixes): no gear
// holds a value foreign to it, no address is held twice, and the command gives 0 only when
// the line holds what the clean run leaves. Both interfaces: silence not reported (-1) and
// reported with status 0.
class FaultMixSweep : public ::testing::TestWithParam<std::tuple<Row, int>> {};

TEST_P(FaultMixSweep, NoGearHoldsWhatItWasNotGiven) {
    const Row& row = std::get<0>(GetParam());
    const int no_answer = std::get<1>(GetParam());
    const Outcome clean = RunStrikes(row, {}, no_answer, {});
    ASSERT_EQ(clean.code, row.clean_code) << row.name;
    for (const auto& mix : Mixes(clean.frames.size())) {
        const Outcome run = RunStrikes(row, mix, no_answer, clean.frames);
        std::ostringstream what;
        what << Describe(row.name, mix, clean.frames, run.code);
        EXPECT_EQ(Faults(run.before, clean.after, run.after, false, false), "") << what.str();
        if (row.clean_code != 0) {
            EXPECT_NE(run.code, 0) << what.str();
        }
        if (run.code == 0) {
            EXPECT_TRUE(run.after == clean.after) << what.str() << ": 0, but the gear do not hold what a clean run leaves";
        }
    }
}

// The commands that store into gear (those that move addresses are swept apart).
std::vector<Row> StoreRows() {
    std::vector<Row> out;
    for (const Row& r : kRows) {
        const std::string name = r.name;
        if (name == "PlainScenes" || name == "ColourScenes" || name == "ColourToScene" || name == "ColourLimits" ||
            name == "Groups" || name == "AddToGroup" || name == "RestoredTable" || name == "GroupInfo")
            out.push_back(r);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultMixSweep, ::testing::Combine(::testing::ValuesIn(StoreRows()), ::testing::Values(-1, 0)),
                         [](const ::testing::TestParamInfo<std::tuple<Row, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    Silence(std::get<1>(info.param));
                         });

}  // namespace

namespace {

// What the library's table says of addresses 0..3, and which addresses it lists online.
std::string Table(DaliTestRig& rig) {
    std::string out = rig.Run("QueryAllBallast").replies.at(0);
    for (int a = 0; a < 4; ++a) out += rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0);
    return out;
}

// Where the table disagrees with the gear: an address listed online where no gear is, or a
// scene or group marked known that the gear at that address does not hold.
std::string Foreign(DaliTestRig& rig) {
    std::ostringstream out;
    DaliMng* mng = rig.mng();
    for (int a = 0; a < 64; ++a) {
        const dali::BallastItem* item = mng->GetBallast(a);
        if (!item->online) continue;
        const DaliSimGear* gear = rig.bus().GearAt(a);
        if (gear == nullptr) {
            out << "online " << a << " without gear; ";
            continue;
        }
        for (int n = 0; n < 16; ++n) {
            const dali::SceneItem& s = item->scenes[static_cast<size_t>(n)];
            if (dali::IsKnown(s.known) && s.level != gear->scene(n)) out << a << " scene " << n << "; ";
            const dali::GroupItem& g = item->groups[static_cast<size_t>(n)];
            if (dali::IsKnown(g.known) && g.member != (((gear->groups() >> n) & 1) != 0))
                out << a << " group " << n << "; ";
        }
    }
    return out.str();
}

// The request of each read: "ReadBallastInfo" reads the gear at 2.
std::string Json(const char* command) {
    return std::string(command) == "ReadBallastInfo" ? R"({"addr":2})" : "{}";
}

void LateLine(DaliTestRig& rig) {
    DaliSimGearConfig a = GearAt(0, 0x000100);
    a.scenes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    a.groups = 1u << 2;
    DaliSimGearConfig b = GearAt(2, 0x000200);
    b.scenes = {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45};
    b.groups = 1u << 5 | 1u << 9;
    rig.AddGear(a);
    rig.AddGear(b);
}

}  // namespace

// One answer of a read comes later than the library waits (each frame in turn; the answers
// behind it wait for it): no answer is taken for another query's. The table lists only
// addresses where gear are, holds only what those gear hold, and the read gives 0 only
// when the table is what a read without a late answer gives.
class LateAnswerSweep : public ::testing::TestWithParam<std::tuple<const char*, int, int>> {};

TEST_P(LateAnswerSweep, ReadTakesNoAnswerForAnother) {
    const char* command = std::get<0>(GetParam());
    const int delay = std::get<1>(GetParam());
    const int no_answer = std::get<2>(GetParam());
    size_t frames = 0;
    std::string clean;
    {
        DaliTestRig rig;
        LateLine(rig);
        rig.iface.SetNoAnswerStatus(no_answer);
        ASSERT_EQ(rig.Run(command, Json(command)).code, 0);
        frames = rig.Frames().size();
        clean = Table(rig);
        ASSERT_EQ(Foreign(rig), "");
    }
    for (size_t k = 0; k < frames; ++k) {
        DaliTestRig rig;
        LateLine(rig);
        rig.iface.SetNoAnswerStatus(no_answer);
        rig.iface.DelayAnswerOf(static_cast<int>(k), delay);
        const int code = rig.Run(command, Json(command)).code;
        const std::string what = "answer to frame " + std::to_string(k) + " late by " + std::to_string(delay) +
                                 " ms (" + command + "), code " + std::to_string(code);
        EXPECT_EQ(Foreign(rig), "") << what;
        if (code == 0) {
            EXPECT_EQ(Table(rig), clean) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, LateAnswerSweep,
                         ::testing::Combine(::testing::Values("Read", "ReadGroupInfo", "ReadBallastInfo"),
                                            ::testing::Values(400, 700, 2000, 10000), ::testing::Values(-1, 0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int, int>>& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_" + Silence(std::get<2>(info.param));
                         });

// A gear misses one frame of a read (each frame in turn, each gear), once or twice: the
// table lists no address where no gear is and holds only what the gear hold, and the read
// gives 0 only when the table is what a read without a miss gives.
TEST(ReadSweep, AMissedFrameLeavesNothingForeignInTheTable) {
    size_t frames = 0;
    std::string clean;
    std::vector<uint8_t> addresses;
    std::vector<bool> presence;
    {
        DaliTestRig rig;
        LateLine(rig);
        ASSERT_EQ(rig.Run("Read").code, 0);
        for (const auto& f : rig.Frames()) {
            addresses.push_back(f.first);
            presence.push_back(f.second == 0x91);
        }
        frames = addresses.size();
        clean = Table(rig);
    }
    for (size_t k = 0; k < frames; ++k) {
        for (size_t g = 0; g < 2; ++g) {
            for (int count : {1, 2}) {
                DaliTestRig rig;
                LateLine(rig);
                size_t seen = 0;
                auto arm = [&] { rig.bus().Gear(g).MissNext(addresses[k], count); };
                if (k == 0) arm();
                rig.bus().SetFrameObserver([&](const DaliSimFrame&) {
                    if (++seen == k) arm();
                });
                const int code = rig.Run("Read").code;
                rig.bus().SetFrameObserver(nullptr);
                const std::string what = "gear " + std::to_string(g) + " misses frame " + std::to_string(k) + " " +
                                         std::to_string(count) + " times, code " + std::to_string(code);
                EXPECT_EQ(Foreign(rig), "") << what;
                // An address the table does not list is asked once: a gear deaf to that one
                // question is not told from none, and the read may go on without it.
                if (code == 0 && !presence[k]) {
                    EXPECT_EQ(Table(rig), clean) << what;
                }
            }
        }
    }
}

// Two and three faults on different frames of a read ("Read" of plain gear at 0 and 2 and
// colour gear at 3; the misses and power cycles strike the gear at 0): the table lists no
// address where no gear is and holds only what the gear hold, and the read gives 0 only
// when the table is what a read without a fault gives. Both interfaces.
class ReadFaultMixSweep : public ::testing::TestWithParam<int> {};

TEST_P(ReadFaultMixSweep, NothingForeignComesIntoTheTable) {
    const Row row{"Read",
                  [](DaliTestRig& rig, const TempFolder&) {
                      LateLine(rig);
                      rig.AddGear(WithColours(GearAt(3, 0x000300), 300, {{0, 100, 200}, {1, 120, 250}}));
                  },
                  "Read", "{}"};
    const auto inspect = [](DaliTestRig& rig, Outcome& out) {
        out.table = Table(rig);
        out.foreign = Foreign(rig);
    };
    const Outcome clean = RunStrikes(row, {}, GetParam(), {}, inspect);
    ASSERT_EQ(clean.code, 0);
    ASSERT_EQ(clean.foreign, "");
    for (const auto& mix : Mixes(clean.frames.size())) {
        const Outcome run = RunStrikes(row, mix, GetParam(), clean.frames, inspect);
        const std::string what = Describe(row.name, mix, clean.frames, run.code);
        EXPECT_EQ(run.foreign, "") << what;
        // An address the table does not list is asked once: a gear deaf to that one question
        // is not told from none, and the read may go on without it.
        const bool presence_missed = std::any_of(mix.begin(), mix.end(), [&](const Strike& s) {
            return s.fault == LineFault::kMissed && clean.frames[s.frame].second == 0x91;
        });
        if (run.code == 0 && !presence_missed) {
            EXPECT_EQ(run.table, clean.table) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Silences, ReadFaultMixSweep, ::testing::Values(-1, 0),
                         [](const ::testing::TestParamInfo<int>& info) { return Silence(info.param); });

// One answer of a search comes later than the library waits (each frame in turn): no two
// gear end at one address, none stays initialised, the table lists no address where no gear
// is, and the search gives 0 only when every gear got an address. (An answer that comes
// after the search has ended is seen by the next command only: the table may then lack
// that gear.) The interface reports silence with the parameter's status (-1: no report).
class LateSearchSweep : public ::testing::TestWithParam<int> {};

TEST_P(LateSearchSweep, NoAddressIsGivenTwice) {
    auto line = [](DaliTestRig& rig) {
        rig.AddGear(GearAt(0, 0x000100));
        rig.AddGear(NewGear(0x300000));
        rig.AddGear(NewGear(0x100000));
        rig.iface.SetNoAnswerStatus(GetParam());
    };
    size_t frames = 0;
    {
        DaliTestRig rig;
        line(rig);
        ASSERT_EQ(rig.Run("ExtendAssignAddr").code, 0);
        frames = rig.Frames().size();
    }
    for (int delay : {400, 2000}) {
        for (size_t k = 0; k < frames; ++k) {
            DaliTestRig rig;
            line(rig);
            rig.iface.DelayAnswerOf(static_cast<int>(k), delay);
            const int code = rig.Run("ExtendAssignAddr").code;
            const std::string what = "answer to frame " + std::to_string(k) + " late by " + std::to_string(delay) +
                                     " ms, code " + std::to_string(code);
            const std::vector<Held> after = Snapshot(rig);
            std::vector<int> held;
            for (size_t i = 0; i < after.size(); ++i) {
                EXPECT_FALSE(after[i].initialised) << what << ": gear " << i;
                for (size_t j = i + 1; j < after.size(); ++j) {
                    if (after[i].address >= 0) {
                        EXPECT_NE(after[i].address, after[j].address) << what;
                    }
                }
                if (after[i].address >= 0) held.push_back(after[i].address);
            }
            if (code == 0) {
                EXPECT_EQ(held.size(), after.size()) << what;
            }
            EXPECT_EQ(Foreign(rig), "") << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Silences, LateSearchSweep, ::testing::Values(-1, 0, 1),
                         [](const ::testing::TestParamInfo<int>& info) { return Silence(info.param); });

namespace {

// Each gear's short address, for a message.
std::string AddressText(const std::vector<Held>& gear) {
    std::string out;
    for (const Held& h : gear) out += (out.empty() ? "" : ",") + std::to_string(h.address);
    return "addresses " + out;
}

// In a commissioning sweep a frame is missed by the gear hit, or falls while it is off.
const char* LineFaultName(LineFault f) {
    switch (f) {
        case LineFault::kMissed: return "missed";
        case LineFault::kLate400: return "answer late by 400 ms";
        case LineFault::kLate2000: return "answer late by 2 s";
        case LineFault::kCorrupted: return "answer corrupted";
        case LineFault::kPowerCycle: return "powered off and on";
    }
    return "";
}

// One fault: its kind, the frame of the command it hits (counted from the command's first)
// and the gear it hits (missed frames and power).
struct Hit {
    LineFault fault;
    size_t frame;
    size_t gear;
};

// Where the library's online list and the line disagree: an address listed where no gear
// is, or a gear's address not listed.
std::string Listing(DaliTestRig& rig) {
    std::ostringstream out;
    for (int a = 0; a < 64; ++a) {
        const bool listed = rig.mng()->GetBallast(a)->online;
        const bool held = rig.bus().GearAt(a) != nullptr;
        if (listed != held) out << a << (listed ? " listed without gear; " : " held but not listed; ");
    }
    return out.str();
}

struct LineOutcome {
    int code = -1;
    std::vector<Held> before, after;
    std::string listing;
    std::vector<DaliSimFrame> frames;
};

LineOutcome RunHits(const Row& row, const std::vector<Hit>& hits, int no_answer) {
    DaliTestRig rig;
    TempFolder folder;
    row.setup(rig, folder);
    rig.iface.SetNoAnswerStatus(no_answer);
    LineOutcome out;
    out.before = Snapshot(rig);
    for (const Hit& h : hits) {
        if (h.fault == LineFault::kLate400) rig.iface.DelayAnswerOf(static_cast<int>(h.frame), 400);
        if (h.fault == LineFault::kLate2000) rig.iface.DelayAnswerOf(static_cast<int>(h.frame), 2000);
        // A bit flipped on the way: the gear answered something else.
        if (h.fault == LineFault::kCorrupted) rig.iface.CorruptAnswerOf(static_cast<int>(h.frame), 0x25);
    }
    // Frame k is missed, or falls while the gear is off (it is back for the next), once the
    // k frames before it went out.
    auto arm = [&](size_t sent) {
        for (const Hit& h : hits) {
            DaliSimGear& gear = rig.bus().Gear(h.gear);
            if (h.fault == LineFault::kMissed && h.frame == sent) gear.MissFrames(1);
            if (h.fault == LineFault::kPowerCycle && h.frame == sent) gear.SetPowered(false);
            if (h.fault == LineFault::kPowerCycle && h.frame + 1 == sent) gear.SetPowered(true);
        }
    };
    arm(0);
    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
        out.frames.push_back(f);
        arm(out.frames.size());
    });
    out.code = rig.Run(row.command, row.json).code;
    rig.bus().SetFrameObserver(nullptr);
    for (const Hit& h : hits)
        if (h.fault == LineFault::kPowerCycle) rig.bus().Gear(h.gear).SetPowered(true);
    out.after = Snapshot(rig);
    out.listing = Listing(rig);
    return out;
}

}  // namespace

namespace {

// The commands that give, move or delete short addresses.
bool Commissioning(const Row& row) {
    static const std::vector<std::string> kCommands = {
        "DetectAddr", "InitAssignAddr", "ExtendAssignAddr", "RepeatAssignAddr", "ScanDevice", "ClearAddr",
        "ChangeAddr", "DeleteAddr", "ChangeBallastAddr", "ClearBallastAddr"};
    return std::find(kCommands.begin(), kCommands.end(), row.command) != kCommands.end();
}

std::vector<Row> CommissioningRows() {
    std::vector<Row> out;
    for (const Row& row : kRows)
        if (Commissioning(row)) out.push_back(row);
    return out;
}

}  // namespace

// Two and three faults on different frames of every command that gives, moves or deletes
// short addresses (a frame missed, an answer late by 400 ms or 2 s, an answer corrupted, a
// gear powered off and on), drawn from a fixed sequence, with an interface that sends no
// report when nobody answers and one that reports silence. The line's state is the judge:
// no gear holds a value it was given by nobody, no address is held twice, a gear left
// initialised makes the command give 1, and 0 means the line holds what the clean run
// leaves, listed as the clean run lists it.
class FaultPairSweep : public ::testing::TestWithParam<std::tuple<Row, int>> {};

TEST_P(FaultPairSweep, TheLineHoldsWhatTheCommandPromised) {
    const Row& row = std::get<0>(GetParam());
    const int no_answer = std::get<1>(GetParam());
    const LineOutcome clean = RunHits(row, {}, no_answer);
    ASSERT_EQ(clean.code, row.clean_code) << row.name;
    if (row.search) {
        ASSERT_EQ(clean.listing, "") << row.name;
    }
    // Faults fall on the command's frames and on a few more that a fault may bring.
    const size_t frames = clean.frames.size() + 12;
    std::mt19937 draw(0x5EED0000u + static_cast<uint32_t>(clean.frames.size()));
    auto pick = [&](size_t n) { return static_cast<size_t>(draw() % n); };
    const int kRuns = 160;
    for (int run_no = 0; run_no < kRuns; ++run_no) {
        std::vector<Hit> hits;
        const size_t count = run_no % 2 == 0 ? 2 : 3;
        while (hits.size() < count) {
            const size_t frame = pick(frames);
            if (std::any_of(hits.begin(), hits.end(), [&](const Hit& h) { return h.frame == frame; })) continue;
            hits.push_back({static_cast<LineFault>(pick(5)), frame, pick(clean.before.size())});
        }
        const LineOutcome run = RunHits(row, hits, no_answer);
        std::ostringstream what;
        what << row.name << " (" << Silence(no_answer) << "):";
        for (const Hit& h : hits) what << " frame " << h.frame << " " << LineFaultName(h.fault) << " (gear " << h.gear << ");";
        what << " code " << run.code;
        EXPECT_EQ(Faults(run.before, clean.after, run.after, true, row.search), "") << what.str();
        for (size_t i = 0; i < run.after.size(); ++i)
            if (run.after[i].initialised) {
                EXPECT_NE(run.code, 0) << what.str() << ": gear " << i << " stays initialised";
            }
        if (row.clean_code != 0) {
            EXPECT_NE(run.code, 0) << what.str();
        }
        if (run.code == 0) {
            EXPECT_TRUE(row.search ? SameButOrder(run.after, clean.after, false) : run.after == clean.after)
                << what.str() << ": 0, but the gear do not hold what a clean run leaves: " << AddressText(run.after)
                << " for " << AddressText(clean.after);
            EXPECT_EQ(run.listing, clean.listing) << what.str() << ": 0, but the table lists another line";
        } else if (!row.search && clean.listing.empty()) {
            // Whatever the command did, a gear that answers is listed (an address where an
            // answer is in doubt may be listed too).
            EXPECT_EQ(run.listing.find("not listed"), std::string::npos) << what.str() << ": " << run.listing;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultPairSweep,
                         ::testing::Combine(::testing::ValuesIn(CommissioningRows()), ::testing::Values(-1, 0)),
                         [](const ::testing::TestParamInfo<std::tuple<Row, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    Silence(std::get<1>(info.param));
                         });
