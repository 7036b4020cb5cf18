#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "DaliTestRig.h"
#include "DmxLog.h"
#include "TempFolder.h"

namespace {

std::vector<std::string> Texts(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

std::string OnlineList(DaliTestRig& rig) {
    DaliRun run = rig.Run("QueryAllBallast");
    return run.replies.empty() ? "" : run.replies[0];
}

size_t CountFrames(const DaliFrames& frames, uint8_t address) {
    size_t n = 0;
    for (const auto& f : frames) n += f.first == address ? 1 : 0;
    return n;
}

}  // namespace

TEST(DaliCommissioning, SearchOnAnEmptyBusAsksOnceAndEnds) {
    DaliTestRig rig;
    DaliRun run = rig.Run("InitAssignAddr");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.replies.empty());
    // Nobody answers, nobody without an address either (COMPARE, QUERY MISSING SHORT
    // ADDRESS); TERMINATE, and nobody still in a search answers.
    EXPECT_EQ(rig.Frames(), (DaliFrames{{0xA1, 0x00}, {0xA5, 0x00}, {0xA7, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF},
                                        {0xB5, 0xFF}, {0xA9, 0x00}, {0xA5, 0xFF}, {0xB1, 0xFF}, {0xB3, 0xFF},
                                        {0xB5, 0xFF}, {0xA9, 0x00}, {0xFF, 0x96}, {0xFF, 0x96}, {0xFF, 0x96},
                                        {0xA1, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00}}));
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[]})");
}

TEST(DaliCommissioning, OneGearIsHitExactlyAndProgrammed) {
    DaliTestRig rig;
    rig.AddGear(NewGear(0x800000));
    DaliRun run = rig.Run("InitAssignAddr");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.replies, Texts({R"({"percent":0})", R"({"percent":4})", R"({"percent":100})"}));
    EXPECT_EQ(WithoutTokens(rig.Frames()),
              (DaliFrames{{0xA1, 0x00}, {0xA5, 0x00}, {0xA7, 0x00},
                          // the next gear: anyone there?
                          {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00},
                          {0xB3, 0x00}, {0xB5, 0x00},
                          // H = 0x80 answers, nothing below it does: exact hit
                          {0xB1, 0x80}, {0xA9, 0x00},
                          {0xB1, 0x7F}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00},
                          {0xB1, 0x80}, {0xB3, 0x00}, {0xB5, 0x00},
                          // its own short address (none; unanswered queries went before: the
                          // gear echo a token first), and whether a gear holds 0: asked three
                          // times before it counts as free
                          {0xBB, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xBB, 0x00},
                          {0x01, 0x91}, {0x01, 0x91}, {0x01, 0x91},
                          // program short address 0, confirmed (token first) before the
                          // withdraw, presence
                          {0xB7, 0x01}, {0xBB, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xBB, 0x00},
                          {0xAB, 0x00}, {0x01, 0x91},
                          // nobody left
                          {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00},
                          // drawn again, one gear at 0 answers its random address
                          {0xA7, 0x00}, {0x01, 0xC2}, {0xC5, 0x00}, {0xFF, 0x9D}, {0x01, 0xC2},
                          {0x01, 0xC3}, {0x01, 0xC4},
                          // nobody without an address answers
                          {0xA5, 0xFF}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00},
                          {0xFF, 0x96}, {0xFF, 0x96}, {0xFF, 0x96},
                          // the end, confirmed: nobody in the search, nobody initialised at 0
                          {0xA1, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00},
                          {0xB9, 0x01}}));
    EXPECT_EQ(rig.bus().Gear(0).short_address(), 0);
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[0]})");
}

TEST(DaliCommissioning, ThreeGearGetAddressesByRisingRandomAddress) {
    DaliTestRig rig;
    rig.AddGear(NewGear(0x800000));
    rig.AddGear(NewGear(0x123456));
    rig.AddGear(NewGear(0x00A000));
    // An earlier table does not matter: the search starts again from 0.
    rig.mng()->GetBallast(0)->online = true;
    DaliRun run = rig.Run("InitAssignAddr");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(rig.bus().Gear(0).short_address(), 2);
    EXPECT_EQ(rig.bus().Gear(1).short_address(), 1);
    EXPECT_EQ(rig.bus().Gear(2).short_address(), 0);
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[0,1,2]})");
    EXPECT_EQ(std::count(run.replies.begin(), run.replies.end(), R"({"percent":0})"), 3);
    EXPECT_EQ(rig.Run("HasDetected").replies, Texts({R"({"detected":0})"}));
}

TEST(DaliCommissioning, DetectReportsEveryAddress) {
    DaliTestRig rig;
    rig.AddGear(GearAt(0));
    rig.AddGear(GearAt(5));
    EXPECT_EQ(rig.Run("HasDetected").replies, Texts({R"({"detected":0})"}));
    DaliRun run = rig.Run("DetectAddr");
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.replies.size(), 65u);
    for (int a = 0; a < 64; ++a) {
        const std::string online = a == 0 || a == 5 ? "1" : "0";
        EXPECT_EQ(run.replies[static_cast<size_t>(a)],
                  R"({"addr":)" + std::to_string(a) + R"(,"online":)" + online + "}");
    }
    EXPECT_EQ(run.replies[64], R"({"end_sign":1})");
    // An address is empty after three unanswered presence queries; the gear at 5 answers
    // after unanswered ones: it echoes a token before its answer is taken. TERMINATE is
    // confirmed by a COMPARE nobody answers.
    DaliFrames frames = rig.Frames();
    ASSERT_EQ(frames.size(), 1u + 2u + 3u + 62u * 3u + 2u + 5u);
    EXPECT_EQ(frames.front(), std::make_pair(uint8_t{0xA5}, uint8_t{0x00}));
    EXPECT_EQ(frames[1], std::make_pair(uint8_t{0x01}, uint8_t{0x91}));
    EXPECT_EQ(frames[2], std::make_pair(uint8_t{0x03}, uint8_t{0x91}));
    EXPECT_EQ(frames[frames.size() - 8], std::make_pair(uint8_t{0x7F}, uint8_t{0x91}));
    EXPECT_EQ(DaliFrames(frames.end() - 7, frames.end()),
              (DaliFrames{{0xA5, 0xFF}, {0xA5, 0xFF}, {0xA1, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF},
                          {0xA9, 0x00}}));
    EXPECT_EQ(rig.Run("HasDetected").replies, Texts({R"({"detected":1})"}));
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[0,5]})");
}

// Extending trusts the online flags only when they come from the bus.
TEST(DaliCommissioning, ExtendGivesNewGearAFreeAddress) {
    TempFolder folder;
    const auto dir = folder.path;
    for (bool load_file : {false, true}) {
        DaliTestRig rig;
        for (int a = 0; a < 3; ++a) rig.AddGear(GearAt(a, 0x100000 * static_cast<uint32_t>(a)));
        DaliSimGear& fresh = rig.AddGear(NewGear(0x300000));
        const std::string file = (dir / "fresh.json").string();
        if (load_file) {
            // A table saved before the gear were addressed, loaded after a detection.
            ASSERT_EQ(rig.Run("SaveToFile", R"({"path":")" + file + R"("})").code, 0);
            ASSERT_EQ(rig.Run("DetectAddr").code, 0);
            ASSERT_EQ(rig.Run("LoadFromFile", R"({"path":")" + file + R"("})").code, 0);
        }
        DaliRun run = rig.Run("ExtendAssignAddr");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(fresh.short_address(), 3) << "load_file=" << load_file;
        for (int a = 0; a < 3; ++a) EXPECT_EQ(rig.bus().Gear(static_cast<size_t>(a)).short_address(), a);
        EXPECT_EQ(OnlineList(rig), R"({"addrs":[0,1,2,3]})");
        // Only the unaddressed gear took part.
        EXPECT_EQ(run.replies.front(), R"({"percent":0})");
        EXPECT_EQ(std::count(run.replies.begin(), run.replies.end(), R"({"percent":0})"), 1);
    }
    std::filesystem::remove_all(dir);
}

namespace {

// A gear at short address a (-1: none) whose next RANDOMISE gives `random`.
DaliSimGearConfig Held(int a, uint32_t random) {
    DaliSimGearConfig c;
    c.short_address = a;
    c.randomise = {random};
    return c;
}

// Gear at first .. first+count-1; the search meets them from the highest address down.
std::vector<DaliSimGearConfig> Line(int first, int count) {
    std::vector<DaliSimGearConfig> out;
    for (int a = first; a < first + count; ++a)
        out.push_back(Held(a, 0xF00000 - static_cast<uint32_t>(a) * 0x030507));
    return out;
}

std::vector<DaliSimGearConfig> Plus(std::vector<DaliSimGearConfig> line,
                                    std::initializer_list<DaliSimGearConfig> more) {
    line.insert(line.end(), more.begin(), more.end());
    return line;
}

std::vector<int> Range(int first, int count) {
    std::vector<int> out;
    for (int a = first; a < first + count; ++a) out.push_back(a);
    return out;
}

std::vector<int> Plus(std::vector<int> list, std::initializer_list<int> more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

}  // namespace

// A search over a line that is already commissioned renumbers nothing: every gear keeps the
// short address it holds, only gear without one (or the second of two at one address) takes
// a free one, and a full line deletes nothing. Afterwards the table lists what the bus holds.
TEST(DaliCommissioning, SearchesKeepTheAddressesGearHold) {
    struct Case {
        const char* name;
        const char* command;
        std::vector<DaliSimGearConfig> gear;
        bool detect;              // the host detected the line first
        std::vector<int> after;   // each gear's short address afterwards, in the order added
        long found;               // gear the search meets
        int code = 0;             // 1: a gear found no free address
    };
    const Case cases[] = {
        {"one gear", "ScanDevice", {Held(0, 0x400000)}, true, {0}, 1},
        {"40 gear", "ScanDevice", Line(0, 40), true, Range(0, 40), 40},
        {"40 gear, table not read", "ScanDevice", Line(0, 40), false, Range(0, 40), 40},
        // The extra gear at 1 is met first and keeps 1; the other moves to the free 3.
        {"two gear at 1", "ScanDevice", Plus(Line(0, 3), {Held(1, 0x000100)}), true, {0, 3, 2, 1}, 4},
        {"new gear beside", "ScanDevice",
         Plus(Line(0, 5), {Held(-1, 0x000010), Held(-1, 0xFFFF00)}), true, Range(0, 7), 7},
        {"full line", "ScanDevice", Line(0, 64), true, Range(0, 64), 64},
        {"full line, a clash and a new gear", "ScanDevice",
         Plus(Line(0, 64), {Held(10, 0x000100), Held(-1, 0x000200)}), true,
         Plus(Range(0, 64), {10, -1}), 66, 1},
        {"40 gear and two new", "ExtendAssignAddr",
         Plus(Line(0, 40), {Held(-1, 0x800000), Held(-1, 0x000300)}), false,
         Plus(Range(0, 40), {41, 40}), 2},
        {"gaps and a new gear", "ExtendAssignAddr", Plus(Line(0, 1), {Held(2, 1), Held(5, 2), Held(-1, 3)}),
         false, {0, 2, 5, 1}, 1},
        // Gear with addresses do not take part: both keep 1.
        {"two gear at 1", "ExtendAssignAddr", Plus(Line(0, 3), {Held(1, 0x000100)}), false,
         {0, 1, 2, 1}, 0},
        {"full line and a new gear", "ExtendAssignAddr", Plus(Line(0, 64), {Held(-1, 0x000200)}),
         false, Plus(Range(0, 64), {-1}), 1, 1},
        // INITIALISE 0xAA selects no gear of this bus.
        {"gaps and a new gear", "RepeatAssignAddr", Plus(Line(0, 1), {Held(2, 1), Held(5, 2), Held(-1, 3)}),
         false, {0, 2, 5, -1}, 0},
        {"two gear at 1", "RepeatAssignAddr", Plus(Line(0, 3), {Held(1, 0x000100)}), true,
         {0, 1, 2, 1}, 0},
        {"full line", "RepeatAssignAddr", Line(0, 64), false, Range(0, 64), 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.command) + ", " + c.name;
        DaliTestRig rig;
        // Silence reported at once: a search over a full line ends well within the gear's
        // 15 minutes of initialisation.
        rig.iface.SetNoAnswerStatus(0);
        for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
        if (c.detect) {
            ASSERT_EQ(rig.Run("DetectAddr").code, 0) << what;
        }
        DaliRun run = rig.Run(c.command);
        EXPECT_EQ(run.code, c.code) << what;
        EXPECT_EQ(std::count(run.replies.begin(), run.replies.end(), R"({"percent":0})"), c.found)
            << what;
        std::vector<int> after, held;
        for (size_t i = 0; i < rig.bus().GearCount(); ++i) {
            const int a = rig.bus().Gear(i).short_address();
            after.push_back(a);
            if (a >= 0) held.push_back(a);
        }
        EXPECT_EQ(after, c.after) << what;
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        std::string list;
        for (int a : held) list += (list.empty() ? "" : ",") + std::to_string(a);
        EXPECT_EQ(OnlineList(rig), R"({"addrs":[)" + list + "]}") << what;
        if (std::string(c.command) == "ScanDevice") {
            EXPECT_EQ(rig.Run("HasDetected").replies,
                      Texts({c.detect ? R"({"detected":1})" : R"({"detected":0})"}))
                << what;
        }
    }
}

TEST(DaliCommissioning, ClearAddrDeletesEveryAddressAndClearsTheTable) {
    DaliTestRig rig;
    rig.AddGear(GearAt(4));
    rig.AddGear(GearAt(9));
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    EXPECT_EQ(rig.Run("ClearAddr").code, 0);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.bus().Gear(i).short_address(), -1);
        EXPECT_EQ(rig.bus().Gear(i).init_state(rig.clock.NowMs()), DaliSimGear::InitState::kDisabled);
    }
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[]})");
    EXPECT_EQ(rig.Run("HasDetected").replies, Texts({R"({"detected":0})"}));

    // Nothing to clear on an empty line.
    DaliTestRig empty;
    EXPECT_EQ(empty.Run("ClearAddr").code, 0);
}

TEST(DaliCommissioning, ChangingAndDeletingOneAddress) {
    DaliTestRig rig;
    rig.AddGear(GearAt(3));
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    struct Case {
        const char* command;
        const char* json;
        int code;
        DaliFrames frames;
        int gear_address;  // the gear's short address afterwards
        const char* online;
    };
    const Case cases[] = {
        // First: is the new address free (asked three times), and is a gear at the old one?
        // DTR0 read back before the store, the move seen at the new address.
        // Answers heard after unanswered ones are asked again once the gear echoed a token.
        {"ChangeAddr", R"({"old_addr":3,"new_addr":10})", 0,
         {{0x15, 0x91}, {0x15, 0x91}, {0x15, 0x91}, {0x07, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0x07, 0x91},
          {0xA1, 0x00}, {0xA3, 0x15}, {0x07, 0x98}, {0x07, 0x80}, {0x15, 0x91}, {0x07, 0x91}, {0x07, 0x91},
          {0x07, 0x91}, {0x15, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0x15, 0x91}},
         10, R"({"addrs":[10]})"},
        // Nobody at 20: nothing is changed and neither flag turns on.
        {"ChangeAddr", R"({"old_addr":20,"new_addr":30})", 1,
         {{0x3D, 0x91}, {0x3D, 0x91}, {0x3D, 0x91}, {0x29, 0x91}, {0x29, 0x91}, {0x29, 0x91}}, 10,
         R"({"addrs":[10]})"},
        // The table is not touched by the next two.
        {"ChangeBallastAddr", R"({"old_addr":10,"new_addr":5})", 0,
         {{0x0B, 0x91}, {0x0B, 0x91}, {0x0B, 0x91}, {0x15, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0x15, 0x91},
          {0xA1, 0x00}, {0xA3, 0x0B}, {0x15, 0x98}, {0x15, 0x80}, {0x0B, 0x91}},
         5, R"({"addrs":[10]})"},
        {"ClearBallastAddr", R"({"addr":5})", 0,
         {{0x0B, 0x91}, {0xA1, 0x00}, {0xA3, 0xFF}, {0x0B, 0x98}, {0x0B, 0x80}, {0x0B, 0x91}, {0x0B, 0x91},
          {0x0B, 0x91}},
         -1, R"({"addrs":[10]})"},
        // The table still lists 10, where no gear answers: nothing is deleted.
        {"DeleteAddr", R"({"addr":10})", 1, {{0x15, 0x91}, {0x15, 0x91}, {0x15, 0x91}}, -1, R"({"addrs":[10]})"},
    };
    for (const Case& c : cases) {
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run(c.command, c.json).code, c.code) << c.command << c.json;
        EXPECT_EQ(WithoutTokens(rig.Frames()), c.frames) << c.command << c.json;
        EXPECT_EQ(rig.bus().Gear(0).short_address(), c.gear_address) << c.command << c.json;
        EXPECT_EQ(OnlineList(rig), c.online) << c.command << c.json;
    }
}

// A search that would never end is cut short, logged and fails.
TEST(DaliCommissioning, SearchIsBounded) {
    std::vector<std::string> log;
    DmxLogSetObserver([&](int, const std::string& tag, const std::string& text) {
        if (tag == "DaliMng") log.push_back(text);
    });
    {
        // An interface that reports an answer to every frame on an empty line: its reports
        // pile up and no gear echoes a token, so none of them is taken; nothing is
        // programmed and the search fails.
        DaliTestRig rig;
        rig.iface.SetNoAnswerStatus(2);
        EXPECT_EQ(rig.Run("InitAssignAddr").code, 1);
        EXPECT_EQ(CountFrames(rig.Frames(), 0xB7), 0u);
        EXPECT_EQ(log, Texts({"address search met answers that came late"}));
    }
    log.clear();
    {
        // A gear that never takes its short address is left (by each pass that meets it),
        // and the search fails.
        DaliTestRig rig;
        rig.AddGear(NewGear(0x800000)).MissNext(0xB7, 1000);
        EXPECT_EQ(rig.Run("InitAssignAddr").code, 1);
        EXPECT_EQ(rig.bus().Gear(0).short_address(), -1);
        EXPECT_EQ(rig.bus().Gear(0).init_state(rig.clock.NowMs()), DaliSimGear::InitState::kDisabled);
        ASSERT_FALSE(log.empty());
        for (const std::string& line : log)
            EXPECT_EQ(line, "address search left gear at random address 800000: it does not take short address 0");
    }
    log.clear();
    {
        // More gear than rounds: 64 get addresses, the others none (nothing is free), then
        // the search stops after 128. The interface reports "no answer" at once, so no query
        // waits out its time-out and the rounds end within the gear's 15 minutes of
        // initialisation.
        DaliTestRig rig;
        rig.iface.SetNoAnswerStatus(0);
        for (uint32_t i = 0; i < 130; ++i) rig.AddGear(NewGear(0x010000 + i * 0x1111));
        EXPECT_EQ(rig.Run("InitAssignAddr").code, 1);
        EXPECT_EQ(CountFrames(rig.Frames(), 0xB7), 64u);
        int addressed = 0;
        for (size_t i = 0; i < rig.bus().GearCount(); ++i)
            addressed += rig.bus().Gear(i).short_address() >= 0 ? 1 : 0;
        EXPECT_EQ(addressed, 64);
        EXPECT_EQ(rig.bus().Gear(63).short_address(), 63);
        EXPECT_EQ(log, Texts({"address search found no free short address",
                              "address search stopped after 128 gear"}));
    }
    DmxLogSetObserver({});
}
