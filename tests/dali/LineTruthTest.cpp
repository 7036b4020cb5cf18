#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DaliTestRig.h"
#include "LineFault.h"

// The commissioning commands judged by the line they leave: a gear switched off is not an empty
// address, gear that draw alike are not one gear, and an answer that comes late still counts.
// Every sweep runs the command once clean, then once for each fault at each frame of it, and
// judges the simulated gear once power is back: no short address held twice, no gear left
// initialised, and every 0 true of the line.

namespace {

// Four gear at 0..3; with `fresh`, a fifth without a short address.
std::vector<DaliSimGearConfig> LineOfFour(bool fresh) {
    std::vector<DaliSimGearConfig> gear;
    for (int a = 0; a < 4; ++a) gear.push_back(DrawingGear(a, 0x100000u * static_cast<uint32_t>(a + 1), 11u + 7u * static_cast<uint32_t>(a)));
    if (fresh) gear.push_back(DrawingGear(-1, 0x080000, 97));
    return gear;
}

// Four gear at 0..3, the one at 2 never having drawn a random address, beside a gear without an
// address that never drew either: both hold the same.
std::vector<DaliSimGearConfig> UndrawnLine() {
    std::vector<DaliSimGearConfig> gear = LineOfFour(false);
    gear[2].random_address = 0xFFFFFF;
    gear[2].randomise.clear();
    gear.push_back(DrawingGear(-1, 0xFFFFFF, 131));
    gear.back().randomise.clear();
    return gear;
}

std::string Listed(DaliTestRig& rig) {
    const DaliRun run = rig.Run("QueryAllBallast");
    return run.replies.empty() ? "" : run.replies[0];
}

std::string ListOf(std::vector<int> held) {
    held.erase(std::remove(held.begin(), held.end(), -1), held.end());
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    std::string list;
    for (int a : held) list += (list.empty() ? "" : ",") + std::to_string(a);
    return R"({"addrs":[)" + list + "]}";
}

// What the line holds after a run, with power back everywhere.
struct Line {
    int code = -1;
    std::vector<int> before, after;
    int initialised = 0;
    std::string listed;
    size_t frames = 0;
};

// A command on a line: `detect` runs "DetectAddr" first.
struct Row {
    const char* name;
    const char* command;
    const char* json;
    std::vector<DaliSimGearConfig> gear;
    bool detect;
    // Whether the 0 holds of the line (the gear in the order added: where each was, is).
    std::function<bool(const std::vector<int>& before, const std::vector<int>& after)> promise;
    int clean = 0;  // the result of the run without a fault
    bool lists = true;  // a 0 leaves the table listing what the gear hold
};

// Where a fault strikes: gear `gear`, at frame `frame` of the command (kWhole: the whole
// command), for `frames` frames.
constexpr size_t kWhole = static_cast<size_t>(-1);
struct Strike {
    LineFault fault;
    size_t gear;
    size_t frame;
    int frames = 1;
};

Line RunRow(const Row& row, const std::vector<Strike>& strikes, const std::function<void(DaliTestRig&)>& prepare = {}) {
    DaliTestRig rig;
    if (prepare) prepare(rig);
    for (const DaliSimGearConfig& g : row.gear) rig.AddGear(g);
    if (row.detect) {
        EXPECT_EQ(rig.Run("DetectAddr").code, 0) << row.name;
    }
    Line line;
    line.before = ShortAddresses(rig);
    size_t sent = 0;
    auto power = [&](size_t at) {
        for (const Strike& s : strikes) {
            if (s.fault != LineFault::kPowerCycle) continue;
            if (s.frame == kWhole && at == 0) rig.bus().Gear(s.gear).SetPowered(false);
            if (s.frame == kWhole) continue;
            if (s.frame == at) rig.bus().Gear(s.gear).SetPowered(false);
            if (s.frame + static_cast<size_t>(s.frames) == at) rig.bus().Gear(s.gear).SetPowered(true);
        }
    };
    for (const Strike& s : strikes)
        if (s.fault == LineFault::kLate2000) rig.iface.DelayAnswerOf(static_cast<int>(s.frame), 2000);
    power(0);
    rig.bus().SetFrameObserver([&](const DaliSimFrame&) { power(++sent); });
    line.code = rig.Run(row.command, row.json).code;
    rig.bus().SetFrameObserver(nullptr);
    line.frames = sent;
    for (const Strike& s : strikes)
        if (s.fault == LineFault::kPowerCycle) rig.bus().Gear(s.gear).SetPowered(true);
    line.after = ShortAddresses(rig);
    for (size_t i = 0; i < rig.bus().GearCount(); ++i)
        line.initialised += rig.bus().Gear(i).init_state(rig.clock.NowMs()) != DaliSimGear::InitState::kDisabled;
    line.listed = Listed(rig);
    return line;
}

// The judgement every run gets.
void Judge(const Row& row, const Line& line, const std::string& what) {
    std::vector<int> held = line.after;
    held.erase(std::remove(held.begin(), held.end(), -1), held.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end())
        << what << ": an address held twice: " << ListText(line.after);
    EXPECT_EQ(line.initialised, 0) << what;
    if (line.code == 0) {
        EXPECT_TRUE(row.promise(line.before, line.after))
            << what << ": 0, but the gear went from " << ListText(line.before) << "to " << ListText(line.after);
    }
}

// Where the gear at `from` went: to `to` (-1: no address), and nothing else holds `to`.
auto Moved(int from, int to) {
    return [from, to](const std::vector<int>& before, const std::vector<int>& after) {
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == from && after[i] != to) return false;
            if (before[i] != from && to >= 0 && after[i] == to) return false;
        }
        return true;
    };
}

bool NoneHeld(const std::vector<int>&, const std::vector<int>& after) {
    return std::all_of(after.begin(), after.end(), [](int a) { return a < 0; });
}

bool AllHeld(const std::vector<int>&, const std::vector<int>& after) {
    return std::none_of(after.begin(), after.end(), [](int a) { return a < 0; });
}

// Gear that held an address keep it; all hold one.
bool Kept(const std::vector<int>& before, const std::vector<int>& after) {
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] >= 0 && after[i] != before[i]) return false;
    return AllHeld(before, after);
}

std::vector<Row> Rows() {
    return {
        // Refused: a gear answers at 3.
        {"ChangeAddr 1 to 3", "ChangeAddr", R"({"old_addr":1,"new_addr":3})", LineOfFour(false), true, Moved(1, 3), 1},
        {"ChangeAddr 1 to 9", "ChangeAddr", R"({"old_addr":1,"new_addr":9})", LineOfFour(false), true, Moved(1, 9)},
        {"DeleteAddr 2", "DeleteAddr", R"({"addr":2})", LineOfFour(false), true, Moved(2, -1)},
        {"ClearAddr", "ClearAddr", "{}", LineOfFour(false), true, NoneHeld},
        {"DeleteAddr 2, never drew", "DeleteAddr", R"({"addr":2})", UndrawnLine(), true, Moved(2, -1)},
        {"ClearAddr, never drew", "ClearAddr", "{}", UndrawnLine(), true, NoneHeld},
        {"InitAssignAddr", "InitAssignAddr", "{}", LineOfFour(true), true, AllHeld},
        {"ScanDevice", "ScanDevice", "{}", LineOfFour(true), true, Kept},
        {"ExtendAssignAddr", "ExtendAssignAddr", "{}", LineOfFour(true), true, Kept},
        {"ClearBallastAddr 2", "ClearBallastAddr", R"({"addr":2})", LineOfFour(false), true, Moved(2, -1), 0, false},
        {"ClearBallastAddr 2, never drew", "ClearBallastAddr", R"({"addr":2})", UndrawnLine(), true, Moved(2, -1), 0,
         false},
    };
}

}  // namespace

// Gear 3 switched off while gear 1 is moved onto 3 (the whole command) is refused with nothing
// sent that moves a gear; DeleteAddr and ClearBallastAddr with their gear switched off right
// after the DTR0 read-back give 1, and the entry stays.
TEST(DaliLineTruth, ASwitchedOffGearKeepsItsAddress) {
    const std::vector<Row> rows = Rows();
    {
        const Line line = RunRow(rows[0], {{LineFault::kPowerCycle, 3, kWhole}});
        EXPECT_EQ(line.code, 1);
        EXPECT_EQ(line.after, (std::vector<int>{0, 1, 2, 3}));
    }
    // Heard at 3 by a detection, off for the next one (the table no longer lists 3): still no
    // free address for ChangeAddr, and nothing is sent; back on, each gear holds its own.
    {
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : rows[0].gear) rig.AddGear(g);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        rig.bus().Gear(3).SetPowered(false);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        EXPECT_EQ(Listed(rig), R"({"addrs":[0,1,2]})");
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run("ChangeAddr", R"({"old_addr":1,"new_addr":3})").code, 1);
        EXPECT_EQ(rig.Frames(), DaliFrames{});
        rig.bus().Gear(3).SetPowered(true);
        EXPECT_EQ(ShortAddresses(rig), (std::vector<int>{0, 1, 2, 3}));
    }
    // DeleteAddr's table follows what answers at the end: the gear back within 4 or 8 frames
    // answers there; off for 40, it was silent when last asked. ClearBallastAddr leaves the
    // online flags alone.
    const char* const all = R"({"addrs":[0,1,2,3]})";
    const struct {
        const Row& row;
        const char* listed[3];
    } deletes[] = {{rows[2], {all, all, R"({"addrs":[0,1,3]})"}}, {rows[9], {all, all, all}}};
    for (const auto& del : deletes) {
        // The clean run: where its DTR0 read-back is.
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : del.row.gear) rig.AddGear(g);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        rig.iface.ClearFrames();
        ASSERT_EQ(rig.Run(del.row.command, del.row.json).code, 0) << del.row.name;
        const DaliFrames clean = rig.Frames();
        const auto readback = std::find(clean.begin(), clean.end(), std::make_pair(uint8_t{0x05}, uint8_t{0x98}));
        ASSERT_NE(readback, clean.end()) << del.row.name;
        const size_t after_readback = static_cast<size_t>(readback - clean.begin()) + 1;
        const int cuts[] = {4, 8, 40};
        for (size_t c = 0; c < 3; ++c) {
            const Line line = RunRow(del.row, {{LineFault::kPowerCycle, 2, after_readback, cuts[c]}});
            const std::string what = std::string(del.row.name) + ", off for " + std::to_string(cuts[c]);
            EXPECT_EQ(line.code, 1) << what;
            EXPECT_EQ(line.after, (std::vector<int>{0, 1, 2, 3})) << what;
            EXPECT_EQ(line.listed, del.listed[c]) << what;
        }
    }
}

// An address heard since the last search but no longer listed (its gear was off for the last
// detection) is asked as often as a listed one before a command finds no gear there: its gear
// missing the first question is still deleted or moved.
TEST(DaliLineTruth, AHeardAddressIsAskedLikeAListedOne) {
    const struct {
        const char* command;
        const char* json;
        int to;  // where gear 3 ends
    } cases[] = {
        {"DeleteAddr", R"({"addr":3})", -1},
        {"ClearBallastAddr", R"({"addr":3})", -1},
        {"ChangeAddr", R"({"old_addr":3,"new_addr":9})", 9},
    };
    for (const auto& c : cases) {
        for (bool listed : {true, false}) {
            const std::string what = std::string(c.command) + (listed ? ", listed" : ", heard only");
            DaliTestRig rig;
            for (const DaliSimGearConfig& g : LineOfFour(false)) rig.AddGear(g);
            ASSERT_EQ(rig.Run("DetectAddr").code, 0);
            if (!listed) {
                rig.bus().Gear(3).SetPowered(false);
                ASSERT_EQ(rig.Run("DetectAddr").code, 0);
                ASSERT_EQ(Listed(rig), R"({"addrs":[0,1,2]})");
                rig.bus().Gear(3).SetPowered(true);
            }
            rig.bus().Gear(3).MissNext(0x07);
            EXPECT_EQ(rig.Run(c.command, c.json).code, 0) << what;
            EXPECT_EQ(ShortAddresses(rig), (std::vector<int>{0, 1, 2, c.to})) << what;
        }
    }
}

// Each gear switched off for the whole command, and for 3 and for 8 frames and for the rest of
// the command from each frame of it.
TEST(DaliLineTruth, AGearSwitchedOffLeavesEveryZeroTrue) {
    for (const Row& row : Rows()) {
        const Line clean = RunRow(row, {});
        ASSERT_EQ(clean.code, row.clean) << row.name;
        Judge(row, clean, std::string(row.name) + " clean");
        const bool search = std::string(row.command).find("Assign") != std::string::npos ||
                            std::string(row.command) == "ScanDevice";
        // A gear without an address that is off from some frame to the end of a search and was
        // not given one may never have been met: the search cannot know of it, and its promise
        // holds of the others.
        auto judge = [&](Line line, size_t g, bool to_the_end, const std::string& what) {
            if (search && to_the_end && line.before[g] < 0 && line.after[g] < 0) {
                line.before.erase(line.before.begin() + static_cast<std::ptrdiff_t>(g));
                line.after.erase(line.after.begin() + static_cast<std::ptrdiff_t>(g));
            }
            Judge(row, line, what);
        };
        constexpr int kToTheEnd = 100000;
        for (size_t g = 0; g < row.gear.size(); ++g) {
            const std::string gear = std::string(row.name) + ": gear " + std::to_string(g);
            judge(RunRow(row, {{LineFault::kPowerCycle, g, kWhole}}), g, true, gear + " off throughout");
            for (int frames : {3, 8, kToTheEnd})
                for (size_t k = 0; k < clean.frames; ++k)
                    judge(RunRow(row, {{LineFault::kPowerCycle, g, k, frames}}), g, frames == kToTheEnd,
                          gear + " off for " + std::to_string(frames) + " frames from frame " + std::to_string(k));
        }
    }
}

// Gear that draw the same random addresses for one, two and three draws are parted by the
// search: each ends alone on an address of its own, also where equal answers are read as one
// and where the interface reads every collision as a clean byte.
TEST(DaliLineTruth, GearDrawingAlikeArePartedBySearches) {
    enum class Reading { kCollision, kMerged, kCleanByte };
    const Reading readings[] = {Reading::kCollision, Reading::kMerged, Reading::kCleanByte};
    for (const char* command : {"InitAssignAddr", "ScanDevice"}) {
        for (size_t shared = 1; shared <= 3; ++shared) {
            for (size_t pairs : {2u, 3u}) {
                for (Reading reading : readings) {
                    // `pairs` new gear whose first `shared` draws are one address; then apart.
                    Row row{"sharing", command, "{}", {}, false, AllHeld};
                    for (size_t i = 0; i < pairs; ++i) {
                        DaliSimGearConfig c = DrawingGear(-1, 0xFFFFFF, 500u + 31u * static_cast<uint32_t>(i));
                        c.randomise.assign(shared, 0x400000);
                        c.randomise.push_back(0x100000u * static_cast<uint32_t>(i + 1));
                        row.gear.push_back(c);
                    }
                    row.gear.push_back(DrawingGear(5, 0x700000, 77));
                    const Line line = RunRow(row, {}, [&](DaliTestRig& rig) {
                        rig.bus().SetEqualAnswersCollide(reading == Reading::kCollision);
                        if (reading == Reading::kCleanByte) rig.iface.SetCollisionStatus(2);
                    });
                    const std::string what = std::string(command) + ": " + std::to_string(pairs) + " gear share " +
                                             std::to_string(shared) + " draws, reading " +
                                             std::to_string(static_cast<int>(reading));
                    EXPECT_EQ(line.code, 0) << what;
                    Judge(row, line, what);
                    EXPECT_TRUE(AllHeld(line.before, line.after)) << what << ": " << ListText(line.after);
                    EXPECT_EQ(line.listed, ListOf(line.after)) << what;
                }
            }
        }
    }
}

// An answer 2 s late at each of the last 40 frames of a command: a command that gives 0 has
// counted it, and the table lists exactly what the gear hold.
TEST(DaliLineTruth, ALateLastAnswerIsCounted) {
    std::vector<Row> rows = Rows();
    rows.push_back({"DetectAddr", "DetectAddr", "{}", LineOfFour(true), false,
                    [](const std::vector<int>&, const std::vector<int>&) { return true; }});
    for (const Row& row : rows) {
        const Line clean = RunRow(row, {});
        ASSERT_EQ(clean.code, row.clean) << row.name;
        for (size_t k = clean.frames > 40 ? clean.frames - 40 : 0; k < clean.frames + 2; ++k) {
            const Line line = RunRow(row, {{LineFault::kLate2000, 0, k}});
            const std::string what = std::string(row.name) + ": answer to frame " + std::to_string(k) + " late";
            Judge(row, line, what);
            if (line.code == 0 && row.lists) {
                EXPECT_EQ(line.listed, ListOf(line.after)) << what;
            }
        }
    }
}

// A table saved from a detected line and loaded into a fresh library lists gear that never
// answered it. Gear 3, listed, is switched off: whatever takes it off the list on silence (a
// detection, "Read", "Write", "InitAssignAddr" clearing the list, "ClearAddr" that could not
// read it) leaves its address taken, and once power is back no address is held twice.
TEST(DaliLineTruth, ARestoredTableKeepsASwitchedOffGearsAddress) {
    char pattern[] = "/tmp/dali-restored-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = pattern;
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove_file{path};
    const std::string file = R"({"path":")" + path + R"("})";
    {
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : LineOfFour(false)) rig.AddGear(g);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        ASSERT_EQ(rig.Run("SaveToFile", file).code, 0);
    }
    using Steps = std::vector<std::pair<const char*, const char*>>;
    const char* const onto3 = R"({"old_addr":1,"new_addr":3})";
    const struct {
        const char* name;
        bool fresh;  // a gear without an address beside them
        Steps steps;
        int code;  // of the last step
    } cases[] = {
        {"DetectAddr, ChangeAddr", false, {{"DetectAddr", "{}"}, {"ChangeAddr", onto3}}, 1},
        {"Read, ChangeAddr", false, {{"Read", "{}"}, {"ChangeAddr", onto3}}, 1},
        {"Write, ChangeAddr", false, {{"Write", "{}"}, {"ChangeAddr", onto3}}, 1},
        {"InitAssignAddr", true, {{"InitAssignAddr", "{}"}}, 1},
        {"ClearAddr, ExtendAssignAddr", true, {{"ClearAddr", "{}"}, {"ExtendAssignAddr", "{}"}}, 0},
    };
    for (const auto& c : cases) {
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : LineOfFour(c.fresh)) rig.AddGear(g);
        ASSERT_EQ(rig.Run("LoadFromFile", file).code, 0);
        rig.bus().Gear(3).SetPowered(false);
        int code = -1;
        for (const auto& [command, json] : c.steps) code = rig.Run(command, json).code;
        EXPECT_EQ(code, c.code) << c.name;
        rig.bus().Gear(3).SetPowered(true);
        std::vector<int> held = ShortAddresses(rig);
        EXPECT_EQ(held[3], 3) << c.name;
        held.erase(std::remove(held.begin(), held.end(), -1), held.end());
        std::sort(held.begin(), held.end());
        EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end())
            << c.name << ": an address held twice: " << ListText(ShortAddresses(rig));
    }
}

// A move whose store reached the gear, which is switched off right after it: the command
// cannot show the move and gives 1, but the gear may hold the new address, so a second move
// onto it is refused while the gear stays off. Once power is back, each gear holds its own.
TEST(DaliLineTruth, AnAddressAMoveMayHaveFilledStaysTaken) {
    for (const char* command : {"ChangeAddr", "ChangeBallastAddr"}) {
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : LineOfFour(false)) rig.AddGear(g);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        // Gear 1 hears its STORE DTR AS SHORT ADDRESS, then is switched off.
        rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
            if (f.address == 0x03 && f.data == 0x80) rig.bus().Gear(1).SetPowered(false);
        });
        EXPECT_EQ(rig.Run(command, R"({"old_addr":1,"new_addr":9})").code, 1) << command;
        rig.bus().SetFrameObserver(nullptr);
        ASSERT_FALSE(rig.bus().Gear(1).powered()) << command;
        EXPECT_EQ(rig.Run(command, R"({"old_addr":2,"new_addr":9})").code, 1) << command;
        rig.bus().Gear(1).SetPowered(true);
        EXPECT_EQ(ShortAddresses(rig), (std::vector<int>{0, 9, 2, 3})) << command;
    }
}

// A new gear switched off right after its first PROGRAM SHORT ADDRESS may hold the address:
// the search gives it to no other gear, and no later move takes it either, also where the
// interface is pulled right after that frame. Once power is back, no address is held twice.
TEST(DaliLineTruth, AnAddressASearchProgrammedStaysTaken) {
    auto line = [](DaliTestRig& rig) {
        for (const DaliSimGearConfig& g : LineOfFour(false)) rig.AddGear(g);
        rig.AddGear(DrawingGear(-1, 0x080000, 97));
        rig.AddGear(DrawingGear(-1, 0x090000, 98));
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    };
    for (const char* command : {"ExtendAssignAddr", "ScanDevice", "InitAssignAddr"}) {
        // Frames up to and with the first PROGRAM SHORT ADDRESS of a clean run.
        int upto = 0;
        {
            DaliTestRig rig;
            line(rig);
            bool seen = false;
            rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
                upto += seen ? 0 : 1;
                seen = seen || f.address == 0xB7;
            });
            rig.Run(command);
            rig.bus().SetFrameObserver(nullptr);
            ASSERT_TRUE(seen) << command;
        }
        for (bool pull : {false, true}) {
            const std::string what = std::string(command) + (pull ? ", interface pulled" : "");
            DaliTestRig rig;
            line(rig);
            // The first gear met hears the first PROGRAM SHORT ADDRESS, then is switched off.
            bool programmed = false;
            rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
                if (f.address == 0xB7 && !programmed) {
                    programmed = true;
                    rig.bus().Gear(4).SetPowered(false);
                }
            });
            if (pull) rig.iface.PullAfterFrames(upto);
            const int code = rig.Run(command).code;
            rig.bus().SetFrameObserver(nullptr);
            ASSERT_TRUE(programmed) << what;
            if (pull) {
                EXPECT_EQ(code, 3) << what;
                rig.iface.SetPlugged(true);
                ASSERT_EQ(rig.Run("Connect").code, 0) << what;
            }
            const int taken = rig.bus().Gear(4).short_address();
            EXPECT_GE(taken, 0) << what;
            EXPECT_EQ(rig.Run("ChangeAddr", R"({"old_addr":0,"new_addr":)" + std::to_string(taken) + "}").code, 1)
                << what;
            rig.bus().Gear(4).SetPowered(true);
            std::vector<int> held = ShortAddresses(rig);
            const std::string all = ListText(held);
            held.erase(std::remove(held.begin(), held.end(), -1), held.end());
            std::sort(held.begin(), held.end());
            EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end())
                << what << ": an address held twice: " << all;
        }
    }
}
