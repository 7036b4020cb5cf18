#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DaliTestRig.h"
#include "DmxLog.h"

// Random addresses as the delete commands and the searches use them: gear that never drew one
// (after a reset) or that share one are drawn apart, each alone, on a healthy line, and a delete
// gives 0 only when it went out and the gear itself shows it, never on the answer of another
// gear holding the same random address. Each case is an installer's sequence: a command (with a
// gear switched off at the wall at some frame of it), then the next two steps; the simulated gear
// are judged after every step by what they store (what they hold once power is back).

namespace {

// A gear at short address a (-1: none) holding `random` (0xFFFFFF: never drew), drawing from
// `seed` (each gear its own).
DaliSimGearConfig Gear(int a, uint32_t random, uint32_t seed) {
    DaliSimGearConfig c;
    c.short_address = a;
    c.random_address = random;
    c.seed = seed;
    return c;
}

constexpr uint32_t kUndrawn = 0xFFFFFF;

// Two gear at 0 and 1 reset (never drew), beside a gear at 2.
std::vector<DaliSimGearConfig> ResetPair() {
    return {Gear(0, kUndrawn, 101), Gear(1, kUndrawn, 202), Gear(2, 0x200000, 303)};
}

// Gear at 0..3; gear 4 holds no short address and the random address of the gear at 2.
std::vector<DaliSimGearConfig> SharedWithNew() {
    return {Gear(0, 0x100000, 11), Gear(1, 0x180000, 12), Gear(2, 0x300000, 13), Gear(3, 0x380000, 14),
            Gear(-1, 0x300000, 15)};
}

// Gear at 0 and 1 share a random address, and so does gear 2, without a short address.
std::vector<DaliSimGearConfig> SharedThrice() {
    return {Gear(0, 0x345678, 21), Gear(1, 0x345678, 22), Gear(-1, 0x345678, 23)};
}

// Two gear reset (never drew) and two new gear that never drew either.
std::vector<DaliSimGearConfig> ResetWithNew() {
    return {Gear(0, kUndrawn, 31), Gear(1, kUndrawn, 32), Gear(-1, kUndrawn, 33), Gear(-1, kUndrawn, 34)};
}

bool Twice(std::vector<int> held) {
    held.erase(std::remove(held.begin(), held.end(), -1), held.end());
    std::sort(held.begin(), held.end());
    return std::adjacent_find(held.begin(), held.end()) != held.end();
}

// A gear switched off at the wall during a step: after the `nth` frame (address, data) on the
// bus, to the end of the step (-1: no cut).
struct Cut {
    int gear = -1;
    std::pair<uint8_t, uint8_t> after{};
    int nth = 1;
};

struct Step {
    const char* command;
    const char* json;
    int code;
    Cut cut = {};
    bool power_back = false;  // the installer switches every gear on before it
};

// Whether a 0 of `step` is true of the line: the gear where they were before the step, where
// they are after it, and which are powered.
bool Promise(const Step& step, const std::vector<int>& before, const std::vector<int>& after,
             const std::vector<bool>& powered) {
    const std::string command = step.command;
    if (command == "ClearAddr")
        return std::all_of(after.begin(), after.end(), [](int a) { return a < 0; });
    if (command == "DeleteAddr" || command == "ClearBallastAddr") {
        const std::string json = step.json;
        const int a = std::stoi(json.substr(json.find(':') + 1));
        for (size_t i = 0; i < before.size(); ++i)
            if (after[i] != (before[i] == a ? -1 : before[i])) return false;
        return true;
    }
    // A search: every powered gear holds an address; with ScanDevice and ExtendAssignAddr, gear
    // keep what they held.
    for (size_t i = 0; i < after.size(); ++i) {
        if (powered[i] && after[i] < 0) return false;
        if (command != "InitAssignAddr" && before[i] >= 0 && after[i] != before[i]) return false;
    }
    return true;
}

struct Case {
    const char* name;
    std::vector<DaliSimGearConfig> gear;
    std::vector<Step> steps;
};

void RunCase(const Case& c) {
    DaliTestRig rig;
    for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
    ASSERT_EQ(rig.Run("DetectAddr").code, 0) << c.name;
    for (size_t k = 0; k < c.steps.size(); ++k) {
        const Step& step = c.steps[k];
        const std::string what = std::string(c.name) + ", step " + std::to_string(k + 1) + " " + step.command;
        if (step.power_back)
            for (size_t i = 0; i < rig.bus().GearCount(); ++i) rig.bus().Gear(i).SetPowered(true);
        int seen = 0;
        rig.bus().SetFrameObserver([&](const DaliSimFrame& f) {
            if (step.cut.gear >= 0 && std::make_pair(f.address, f.data) == step.cut.after && ++seen == step.cut.nth)
                rig.bus().Gear(static_cast<size_t>(step.cut.gear)).SetPowered(false);
        });
        const std::vector<int> before = ShortAddresses(rig);
        const int code = rig.Run(step.command, step.json).code;
        rig.bus().SetFrameObserver(nullptr);
        ASSERT_TRUE(step.cut.gear < 0 || seen >= step.cut.nth) << what << ": the cut never came";
        const std::vector<int> after = ShortAddresses(rig);
        std::vector<bool> powered;
        for (size_t i = 0; i < rig.bus().GearCount(); ++i) powered.push_back(rig.bus().Gear(i).powered());
        EXPECT_EQ(code, step.code) << what;
        EXPECT_FALSE(Twice(after)) << what << ": an address held twice: " << ListText(after);
        if (code == 0) {
            EXPECT_TRUE(Promise(step, before, after, powered))
                << what << ": 0, but the gear went from " << ListText(before) << "to " << ListText(after);
        }
        for (size_t i = 0; i < rig.bus().GearCount(); ++i)
            EXPECT_EQ(rig.bus().Gear(i).init_state(rig.clock.NowMs()), DaliSimGear::InitState::kDisabled)
                << what << ": gear " << i << " left initialised";
    }
}

}  // namespace

// A healthy, fully powered line gives 0: a new draw for one gear moves no random address read
// for another (the others are not in initialisation when it draws), gear that never drew or
// share a random address are drawn apart, and the searches after them give 0 too.
TEST(DaliDrawProof, AHealthyLineGivesZero) {
    const Case cases[] = {
        {"ClearAddr, two gear never drew",
         ResetPair(),
         {{"ClearAddr", "{}", 0}, {"ClearAddr", "{}", 0}, {"InitAssignAddr", "{}", 0}}},
        {"ClearAddr, two reset gear beside two new ones that never drew",
         ResetWithNew(),
         {{"ClearAddr", "{}", 0}, {"InitAssignAddr", "{}", 0}, {"ClearAddr", "{}", 0}}},
        {"ClearAddr, two gear and a new one share a random address",
         SharedThrice(),
         {{"ClearAddr", "{}", 0}, {"InitAssignAddr", "{}", 0}, {"ScanDevice", "{}", 0}}},
        {"ClearAddr, a new gear holds the random address of gear 2",
         SharedWithNew(),
         {{"ClearAddr", "{}", 0}, {"InitAssignAddr", "{}", 0}, {"ClearAddr", "{}", 0}}},
        {"DeleteAddr 1, two gear never drew",
         ResetPair(),
         {{"DeleteAddr", R"({"addr":1})", 0}, {"DeleteAddr", R"({"addr":0})", 0}, {"ExtendAssignAddr", "{}", 0}}},
        {"DeleteAddr 2, a new gear holds its random address",
         SharedWithNew(),
         {{"DeleteAddr", R"({"addr":2})", 0}, {"ExtendAssignAddr", "{}", 0}, {"DeleteAddr", R"({"addr":2})", 0}}},
        {"ClearBallastAddr 0, it shares its random address with gear 1 and a new gear",
         SharedThrice(),
         {{"ClearBallastAddr", R"({"addr":0})", 0}, {"ClearBallastAddr", R"({"addr":1})", 0},
          {"ExtendAssignAddr", "{}", 0}}},
        {"InitAssignAddr, gear never drew",
         ResetWithNew(),
         {{"InitAssignAddr", "{}", 0}, {"InitAssignAddr", "{}", 0}, {"ClearAddr", "{}", 0}}},
        {"ScanDevice and ExtendAssignAddr, random addresses shared",
         SharedThrice(),
         {{"ScanDevice", "{}", 0}, {"ExtendAssignAddr", "{}", 0}, {"DeleteAddr", R"({"addr":1})", 0}}},
        {"ExtendAssignAddr, reset gear and new gear that never drew",
         ResetWithNew(),
         {{"ExtendAssignAddr", "{}", 0}, {"ScanDevice", "{}", 0}, {"ClearAddr", "{}", 0}}},
    };
    for (const Case& c : cases) RunCase(c);
}

// A gear switched off at the wall right after its random address was read, beside a gear without
// a short address holding the same random address: the delete never reaches it, and the other
// gear's answer proves nothing (1). Switched on again, the same command gives 0, and the search
// that follows gives every gear an address of its own.
TEST(DaliDrawProof, AnotherGearsAnswerProvesNoDelete) {
    const std::pair<uint8_t, uint8_t> random_low{0x05, 0xC4};  // QUERY RANDOM ADDRESS L of gear 2
    const Case cases[] = {
        {"DeleteAddr 2",
         SharedWithNew(),
         {{"DeleteAddr", R"({"addr":2})", 1, {2, random_low, 2}},
          {"DeleteAddr", R"({"addr":2})", 0, {}, true},
          {"ExtendAssignAddr", "{}", 0}}},
        {"ClearBallastAddr 2",
         SharedWithNew(),
         {{"ClearBallastAddr", R"({"addr":2})", 1, {2, random_low, 2}},
          {"ClearBallastAddr", R"({"addr":2})", 0, {}, true},
          {"ExtendAssignAddr", "{}", 0}}},
        {"ClearAddr",
         SharedWithNew(),
         {{"ClearAddr", "{}", 1, {2, random_low, 1}}, {"ClearAddr", "{}", 0, {}, true}, {"InitAssignAddr", "{}", 0}}},
        // Still off for the step again: nothing answers at 2, and it stays 1 until power is back.
        {"DeleteAddr 2, again while off",
         SharedWithNew(),
         {{"DeleteAddr", R"({"addr":2})", 1, {2, random_low, 2}},
          {"DeleteAddr", R"({"addr":2})", 1},
          {"DeleteAddr", R"({"addr":2})", 0, {}, true}}},
    };
    for (const Case& c : cases) RunCase(c);
}

// Every 0 of a delete is true of the gear, on a line where a gear without a short address holds
// the random address of the gear at 2, and on one whose gear at 0 and 1 never drew: each gear
// named switched off from each frame of the command to its end and for three frames from each,
// and the answer to each frame 2 s late. The clean run gives 0.
TEST(DaliDrawProof, EveryZeroOfADeleteIsTrue) {
    const struct {
        std::vector<DaliSimGearConfig> line;
        Step step;
        std::vector<size_t> switched;  // the gear switched off in turn
    } sweeps[] = {
        {SharedWithNew(), {"DeleteAddr", R"({"addr":2})", 0}, {2, 4}},
        {SharedWithNew(), {"ClearBallastAddr", R"({"addr":2})", 0}, {2, 4}},
        {SharedWithNew(), {"ClearAddr", "{}", 0}, {2, 4}},
        {ResetPair(), {"DeleteAddr", R"({"addr":1})", 0}, {0, 1}},
        {ResetPair(), {"ClearAddr", "{}", 0}, {0, 1}},
    };
    constexpr int kToTheEnd = 1000000;
    constexpr int kLate = -1;
    for (const auto& sweep : sweeps) {
        const Step& step = sweep.step;
        size_t frames = 0;
        {
            DaliTestRig rig;
            for (const DaliSimGearConfig& g : sweep.line) rig.AddGear(g);
            ASSERT_EQ(rig.Run("DetectAddr").code, 0);
            rig.iface.ClearFrames();
            ASSERT_EQ(rig.Run(step.command, step.json).code, 0) << step.command;
            frames = rig.Frames().size();
        }
        std::vector<std::pair<size_t, int>> faults;  // (gear, frames off), or (0, kLate)
        for (size_t gear : sweep.switched)
            for (int length : {3, kToTheEnd}) faults.emplace_back(gear, length);
        faults.emplace_back(0, kLate);
        for (const auto& [gear, length] : faults) {
            for (size_t from = 0; from < frames; ++from) {
                const std::string what = std::string(step.command) + ": " +
                                         (length == kLate ? std::string("answer late") : "gear " + std::to_string(gear) +
                                                                                              " off for " +
                                                                                              std::to_string(length)) +
                                         " at frame " + std::to_string(from);
                DaliTestRig rig;
                for (const DaliSimGearConfig& g : sweep.line) rig.AddGear(g);
                ASSERT_EQ(rig.Run("DetectAddr").code, 0);
                size_t sent = 0;
                if (length == kLate) {
                    rig.iface.DelayAnswerOf(static_cast<int>(from), 2000);
                } else {
                    rig.bus().SetFrameObserver([&, gear = gear, length = length](const DaliSimFrame&) {
                        ++sent;
                        if (sent == from) rig.bus().Gear(gear).SetPowered(false);
                        if (sent == from + static_cast<size_t>(length)) rig.bus().Gear(gear).SetPowered(true);
                    });
                    if (from == 0) rig.bus().Gear(gear).SetPowered(false);
                }
                const std::vector<int> before = ShortAddresses(rig);
                const int code = rig.Run(step.command, step.json).code;
                rig.bus().SetFrameObserver(nullptr);
                rig.bus().Gear(gear).SetPowered(true);
                const std::vector<int> after = ShortAddresses(rig);
                EXPECT_FALSE(Twice(after)) << what << ": " << ListText(after);
                if (code == 0) {
                    EXPECT_TRUE(Promise(step, before, after, std::vector<bool>(after.size(), true)))
                        << what << ": 0, but the gear went from " << ListText(before) << "to " << ListText(after);
                }
            }
        }
    }
}

// Random sequences of deletes, detections and searches on lines of reset gear and gear sharing
// random addresses, with a gear switched off at the wall from a random frame of a delete or a
// detection (back on at a later step, and before any search), a gear missing three frames, or
// an answer 2 s late. After every step: no address held twice, no powered gear left
// initialised, every 0 true (a search's of the gear powered throughout). At the end, with every
// gear on, a search over every gear gives 0 (again after a 1), then ClearAddr and the search
// give 0 at once, logging nothing, and every gear holds an address of its own. The seeds stay
// as they are (600 ran clean once).
TEST(DaliDrawProof, RandomSequencesKeepEveryZeroTrue) {
    const std::vector<std::vector<DaliSimGearConfig>> lines = {ResetPair(), SharedWithNew(), SharedThrice(),
                                                               ResetWithNew()};
    const char* const commands[] = {"ClearAddr", "DeleteAddr", "ClearBallastAddr", "InitAssignAddr",
                                    "ExtendAssignAddr", "ScanDevice", "DetectAddr"};
    std::vector<std::string> log;
    DmxLogSetObserver([&](int, const std::string& tag, const std::string& text) {
        if (tag == "DaliMng") log.push_back(text);
    });
    struct Unwatch {
        ~Unwatch() { DmxLogSetObserver({}); }
    } unwatch;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        log.clear();
        uint32_t rng = seed * 2654435761u;
        auto next = [&](uint32_t n) {
            rng ^= rng << 13;
            rng ^= rng >> 17;
            rng ^= rng << 5;
            return rng % n;
        };
        const std::vector<DaliSimGearConfig>& gear = lines[seed % lines.size()];
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : gear) rig.AddGear(g);
        ASSERT_EQ(rig.Run("DetectAddr").code, 0);
        std::string trail = "seed " + std::to_string(seed) + ":";
        for (int k = 0; k < 6; ++k) {
            const std::string command = commands[next(7)];
            const bool search = command.find("Assign") != std::string::npos || command == "ScanDevice";
            // Gear switched off earlier come back on half the time, and before a search.
            for (size_t i = 0; i < gear.size(); ++i)
                if (!rig.bus().Gear(i).powered() && (next(2) == 0 || search)) rig.bus().Gear(i).SetPowered(true);
            std::string json = "{}";
            if (command == "DeleteAddr" || command == "ClearBallastAddr")
                json = R"({"addr":)" + std::to_string(next(5)) + "}";
            // None, a wall switch (not in a search), missed frames, a late answer.
            uint32_t fault = next(4);
            if (search && fault == 1) fault = 0;
            const size_t g = next(static_cast<uint32_t>(gear.size()));
            const size_t at = next(150);
            trail += " " + command + json + " fault " + std::to_string(fault) + " gear " + std::to_string(g) +
                     " frame " + std::to_string(at) + ";";
            std::vector<bool> powered_throughout;
            for (size_t i = 0; i < gear.size(); ++i) powered_throughout.push_back(rig.bus().Gear(i).powered());
            size_t sent = 0;
            rig.bus().SetFrameObserver([&](const DaliSimFrame&) {
                if (++sent != at) return;
                if (fault == 1) {
                    rig.bus().Gear(g).SetPowered(false);
                    powered_throughout[g] = false;
                }
                if (fault == 2) rig.bus().Gear(g).MissFrames(3);
            });
            if (fault == 3) rig.iface.DelayAnswerOf(static_cast<int>(at), 2000);
            const std::vector<int> before = ShortAddresses(rig);
            const int code = rig.Run(command, json).code;
            rig.bus().SetFrameObserver(nullptr);
            rig.iface.DropDelays();
            const std::vector<int> after = ShortAddresses(rig);
            trail += " -> " + std::to_string(code) + " [" + ListText(after) + "]";
            ASSERT_FALSE(Twice(after)) << trail;
            for (size_t i = 0; i < gear.size(); ++i)
                ASSERT_TRUE(!rig.bus().Gear(i).powered() ||
                            rig.bus().Gear(i).init_state(rig.clock.NowMs()) == DaliSimGear::InitState::kDisabled)
                    << trail << ": gear " << i << " left initialised";
            if (code == 0 && command != "DetectAddr") {
                const Step step{command.c_str(), json.c_str(), 0};
                ASSERT_TRUE(Promise(step, before, after, powered_throughout)) << trail << ": a 0 not true";
            }
        }
        // Every gear on: a search over every gear gives 0, after a 1 once the addresses it names
        // as unmet (heard where no gear shows itself now) are freed with "DeleteAddr", as the
        // README says; on that healthy line ClearAddr and the search give 0 at once.
        for (size_t i = 0; i < gear.size(); ++i) rig.bus().Gear(i).SetPowered(true);
        log.clear();
        const DaliRun search = rig.Run("InitAssignAddr");
        if (search.code != 0) {
            for (int a : search.List("unmet_addrs")) rig.Run("DeleteAddr", R"({"addr":)" + std::to_string(a) + "}");
            EXPECT_EQ(rig.Run("InitAssignAddr").code, 0) << trail << " then InitAssignAddr, DeleteAddr, InitAssignAddr";
        }
        for (const char* command : {"ClearAddr", "InitAssignAddr"}) {
            log.clear();
            EXPECT_EQ(rig.Run(command).code, 0) << trail << " then " << command;
            for (const std::string& line : log) ADD_FAILURE() << trail << " then " << command << ": " << line;
        }
        const std::vector<int> end = ShortAddresses(rig);
        EXPECT_FALSE(Twice(end)) << trail << ": " << ListText(end);
        EXPECT_TRUE(std::all_of(end.begin(), end.end(), [](int a) { return a >= 0; })) << trail << ": " << ListText(end);
    }
}
