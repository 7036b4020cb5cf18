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
    // ADDRESS); TERMINATE, and nobody still in a search answers. No gear echoes a token, so
    // each silence is asked for again a few times before it holds. Every gear took part: an
    // address where one answers now was not met, and each is asked once.
    const DaliFrames frames = WithoutTokens(rig.Frames());
    ASSERT_GT(frames.size(), 7u);
    EXPECT_EQ(DaliFrames(frames.begin(), frames.begin() + 7),
              (DaliFrames{{0xA1, 0x00}, {0xA5, 0x00}, {0xA7, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF},
                          {0xA9, 0x00}}));
    EXPECT_EQ(CountFrames(frames, 0xA1), 2u);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), std::make_pair(uint8_t{0xA5}, uint8_t{0xFF})), 1);
    for (int a = 0; a < 64; ++a)
        EXPECT_EQ(std::count(frames.begin(), frames.end(), std::make_pair(static_cast<uint8_t>(2 * a + 1), uint8_t{0x91})),
                  1)
            << a;
    // Nothing else changes gear: the rest are questions and tokens.
    for (size_t i = 7; i < frames.size(); ++i)
        EXPECT_TRUE(frames[i].second == 0x91 || frames[i].second == 0x96 || frames[i].second == 0x9D ||
                    (frames[i].first >= 0xA9 && frames[i].first <= 0xB5 && frames[i].first != 0xAB) ||
                    frames[i] == std::make_pair(uint8_t{0xA1}, uint8_t{0x00}) ||
                    frames[i] == std::make_pair(uint8_t{0xA5}, uint8_t{0xFF}) ||
                    frames[i] == std::make_pair(uint8_t{0xC5}, uint8_t{0x00}))
            << i;
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[]})");
}

TEST(DaliCommissioning, OneGearIsHitExactlyAndProgrammed) {
    DaliTestRig rig;
    rig.AddGear(NewGear(0x800000));
    DaliRun run = rig.Run("InitAssignAddr");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.replies, Texts({R"({"percent":0})", R"({"percent":4})", R"({"percent":100})",
                                  R"({"assigned":[{"random":270369,"addr":0}]})"}));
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
                          // times and the silence proved by a token before it counts as free
                          {0xBB, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xBB, 0x00},
                          {0x01, 0x91}, {0x01, 0x91}, {0x01, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D},
                          // program short address 0, confirmed before the withdraw, presence
                          {0xB7, 0x01}, {0xBB, 0x00}, {0xAB, 0x00}, {0x01, 0x91},
                          // nobody left, proved
                          {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00}, {0xC5, 0x00},
                          {0xFF, 0x9D},
                          // the gear at 0 enters the check; no byte of the random address
                          // there collides: no other gear is at 0
                          {0xA5, 0x01}, {0x01, 0xC2}, {0x01, 0xC3}, {0x01, 0xC4},
                          // drawn again, once (it shows no twins): a gear is in the search
                          // (COMPARE), the gear at 0 answers its random address, withdrawn at
                          // that address, nothing answers COMPARE any more, proved
                          {0xA7, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00},
                          {0x01, 0xC2}, {0x01, 0xC3}, {0x01, 0xC4}, {0xB1, 0x04}, {0xB3, 0x20},
                          {0xB5, 0x21}, {0xAB, 0x00}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF},
                          {0xA9, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D},
                          // nobody without an address answers COMPARE, proved
                          {0xA5, 0xFF}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA9, 0x00},
                          {0xC5, 0x00}, {0xFF, 0x9D},
                          // 0 still shows the random address it showed alone: no gear switched
                          // off during the check came back holding it
                          {0x01, 0xC2}, {0x01, 0xC3}, {0x01, 0xC4},
                          // the end, confirmed: nobody in the search, nobody initialised at 0
                          {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA1, 0x00}, {0xA9, 0x00},
                          {0xA9, 0x00}, {0xA9, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xB9, 0x01},
                          {0xB9, 0x01}, {0xB9, 0x01}, {0xC5, 0x00}, {0xFF, 0x9D},
                          // every gear took part: any other address that answers now was not
                          // met; each is asked once
                          {0x03, 0x91}, {0x05, 0x91}, {0x07, 0x91}, {0x09, 0x91}, {0x0B, 0x91},
                          {0x0D, 0x91}, {0x0F, 0x91}, {0x11, 0x91}, {0x13, 0x91}, {0x15, 0x91},
                          {0x17, 0x91}, {0x19, 0x91}, {0x1B, 0x91}, {0x1D, 0x91}, {0x1F, 0x91},
                          {0x21, 0x91}, {0x23, 0x91}, {0x25, 0x91}, {0x27, 0x91}, {0x29, 0x91},
                          {0x2B, 0x91}, {0x2D, 0x91}, {0x2F, 0x91}, {0x31, 0x91}, {0x33, 0x91},
                          {0x35, 0x91}, {0x37, 0x91}, {0x39, 0x91}, {0x3B, 0x91}, {0x3D, 0x91},
                          {0x3F, 0x91}, {0x41, 0x91}, {0x43, 0x91}, {0x45, 0x91}, {0x47, 0x91},
                          {0x49, 0x91}, {0x4B, 0x91}, {0x4D, 0x91}, {0x4F, 0x91}, {0x51, 0x91},
                          {0x53, 0x91}, {0x55, 0x91}, {0x57, 0x91}, {0x59, 0x91}, {0x5B, 0x91},
                          {0x5D, 0x91}, {0x5F, 0x91}, {0x61, 0x91}, {0x63, 0x91}, {0x65, 0x91},
                          {0x67, 0x91}, {0x69, 0x91}, {0x6B, 0x91}, {0x6D, 0x91}, {0x6F, 0x91},
                          {0x71, 0x91}, {0x73, 0x91}, {0x75, 0x91}, {0x77, 0x91}, {0x79, 0x91},
                          {0x7B, 0x91}, {0x7D, 0x91}, {0x7F, 0x91},
                          // an answer to them still on its way is waited for
                          {0xC5, 0x00}, {0xFF, 0x9D},
                          // the last questions: nobody answers QUERY MISSING SHORT ADDRESS,
                          // proved, and 0 still shows the random address it showed alone
                          {0xFF, 0x96}, {0xFF, 0x96}, {0xFF, 0x96}, {0xC5, 0x00}, {0xFF, 0x9D},
                          {0x01, 0xC2}, {0x01, 0xC3}, {0x01, 0xC4}}));
    EXPECT_EQ(rig.bus().Gear(0).short_address(), 0);
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[0]})");
}

TEST(DaliCommissioning, ThreeGearGetAddressesByRisingRandomAddress) {
    DaliTestRig rig;
    // Each with draws of its own once the given ones are used up.
    const uint32_t randoms[] = {0x800000, 0x123456, 0x00A000};
    for (uint32_t k = 0; k < 3; ++k) {
        DaliSimGearConfig c = NewGear(randoms[k]);
        c.seed = 41 + k;
        rig.AddGear(c);
    }
    // An earlier table lists 0, where no gear answers: it may be switched off, so 0 is not
    // handed out and the search says it did not meet it.
    rig.mng()->GetBallast(0)->online = true;
    DaliRun run = rig.Run("InitAssignAddr");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(rig.bus().Gear(0).short_address(), 3);
    EXPECT_EQ(rig.bus().Gear(1).short_address(), 2);
    EXPECT_EQ(rig.bus().Gear(2).short_address(), 1);
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[1,2,3]})");
    EXPECT_EQ(std::count(run.replies.begin(), run.replies.end(), R"({"percent":0})"), 3);
    EXPECT_EQ(rig.Run("HasDetected").replies, Texts({R"({"detected":0})"}));
    // 0 stays heard: the search again gives 1, naming it, until "DeleteAddr" frees it; then
    // the next one gives 0 and moves no gear onto it: each keeps the address the table
    // lists it at.
    run = rig.Run("InitAssignAddr");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(std::find(run.replies.begin(), run.replies.end(), R"({"unmet_addrs":[0]})"), run.replies.end());
    EXPECT_EQ(rig.Run("DeleteAddr", R"({"addr":0})").code, 1);
    run = rig.Run("InitAssignAddr");
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.Moves().empty());
    std::vector<int> held;
    for (size_t i = 0; i < 3; ++i) held.push_back(rig.bus().Gear(i).short_address());
    EXPECT_EQ(held, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(OnlineList(rig), R"({"addrs":[1,2,3]})");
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
    // Each address is asked once: nothing is expected anywhere. The gear at 5 answers after
    // unanswered ones: it echoes a token before its answer is taken. TERMINATE is confirmed:
    // nobody answers COMPARE nor, at the addresses found, VERIFY SHORT ADDRESS, each asked
    // three times and the silence proved by a token.
    DaliFrames expected = {{0xA5, 0x00}};
    for (int a = 0; a < 64; ++a) {
        expected.emplace_back(static_cast<uint8_t>(2 * a + 1), 0x91);
        if (a == 5) expected.insert(expected.end(), {{0xC5, 0x00}, {0xFF, 0x9D}, {0x0B, 0x91}});
    }
    // Silence heard while an answer may still come is proved by a token after the scan.
    expected.insert(expected.end(), {{0xC5, 0x00}, {0xFF, 0x9D}});
    expected.insert(expected.end(), {{0xA5, 0xFF}, {0xA5, 0xFF}, {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF},
                                     {0xA1, 0x00}, {0xA9, 0x00}, {0xA9, 0x00}, {0xA9, 0x00}, {0xC5, 0x00},
                                     {0xFF, 0x9D}, {0xB9, 0x01}, {0xB9, 0x01}, {0xB9, 0x01}, {0xC5, 0x00},
                                     {0xFF, 0x9D}, {0xB9, 0x0B}, {0xB9, 0x0B}, {0xB9, 0x0B}, {0xC5, 0x00},
                                     {0xFF, 0x9D}});
    EXPECT_EQ(WithoutTokens(rig.Frames()), expected);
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
        // First: is the new address free (asked three times, the silence proved by a token),
        // and is a gear at the old one (listed: asked until it answers)? DTR0 read back
        // before the store; the move seen as silence proved at the old address and a gear at
        // the new one. Answers heard after unanswered ones are asked again once the gear
        // echoed a token.
        {"ChangeAddr", R"({"old_addr":3,"new_addr":10})", 0,
         {{0x15, 0x91}, {0x15, 0x91}, {0x15, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0x07, 0x91}, {0xA1, 0x00},
          {0xA3, 0x15}, {0x07, 0x98}, {0x07, 0x80}, {0x07, 0x91}, {0x07, 0x91}, {0x07, 0x91}, {0xC5, 0x00},
          {0xFF, 0x9D}, {0x15, 0x91}},
         10, R"({"addrs":[10]})"},
        // Nobody at 20, where nothing is listed (asked once, the silence proved): nothing is
        // changed and neither flag turns on.
        {"ChangeAddr", R"({"old_addr":20,"new_addr":30})", 1,
         {{0x3D, 0x91}, {0x3D, 0x91}, {0x3D, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0x29, 0x91}, {0xC5, 0x00},
          {0xFF, 0x9D}},
         10,
         R"({"addrs":[10]})"},
        // The entry moves whole with the gear, its online flag too.
        {"ChangeBallastAddr", R"({"old_addr":10,"new_addr":5})", 0,
         {{0x0B, 0x91}, {0x0B, 0x91}, {0x0B, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}, {0x15, 0x91}, {0xA1, 0x00},
          {0xA3, 0x0B}, {0x15, 0x98}, {0x15, 0x80}, {0x15, 0x91}, {0x15, 0x91}, {0x15, 0x91}, {0xC5, 0x00},
          {0xFF, 0x9D}, {0x0B, 0x91}},
         5, R"({"addrs":[5]})"},
        // Its random address read first (two reads agreeing) and held by no gear without a
        // short address (none answers QUERY MISSING SHORT ADDRESS, proved), then found among
        // gear without a short address after the delete, and nobody left initialised.
        {"ClearBallastAddr", R"({"addr":5})", 0,
         {{0x0B, 0x91}, {0x0B, 0xC2}, {0x0B, 0xC3}, {0x0B, 0xC4}, {0x0B, 0xC2}, {0x0B, 0xC3}, {0x0B, 0xC4},
          {0xFF, 0x96}, {0xFF, 0x96}, {0xFF, 0x96}, {0xC5, 0x00}, {0xFF, 0x9D}, {0xA1, 0x00}, {0xA3, 0xFF}, {0x0B, 0x98}, {0x0B, 0x80}, {0x0B, 0x91}, {0x0B, 0x91}, {0x0B, 0x91},
          {0xC5, 0x00}, {0xFF, 0x9D}, {0xA5, 0xFF}, {0xB1, 0x12}, {0xB3, 0x34}, {0xB5, 0x56}, {0xBB, 0x00},
          {0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA1, 0x00}, {0xA9, 0x00}, {0xA9, 0x00}, {0xA9, 0x00},
          {0xC5, 0x00}, {0xFF, 0x9D}},
         -1, R"({"addrs":[5]})"},
        // The table still lists 5, where no gear answers (proved): nothing is deleted, and
        // the address counts as free from now on (the luminaire was taken off the line).
        {"DeleteAddr", R"({"addr":5})", 1, {{0x0B, 0x91}, {0x0B, 0x91}, {0x0B, 0x91}, {0xC5, 0x00}, {0xFF, 0x9D}},
         -1, R"({"addrs":[]})"},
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
        // Nobody left in the search, and nobody after TERMINATE, can be proved silent either.
        EXPECT_EQ(log, Texts({"address search stopped: whether gear are left is in doubt",
                              "gear still answer after TERMINATE", "address search met answers that came late"}));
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

// What a command promises holds of the whole line, not of the table's list: after
// "ClearAddr" no gear holds a short address and none is initialised, though one missed the
// broadcast frames or the DTR0 load (and would have taken the DTR0 it held as its address);
// after a search no gear stays initialised or withdrawn, though one missed TERMINATE and the
// questions that look for it. Each gear misses the first frames with the given address byte.
TEST(DaliCommissioning, ThePromiseHoldsOfTheWholeLine) {
    struct Miss {
        size_t gear;
        uint8_t address;
        int count;
    };
    struct Case {
        const char* name;
        bool detect_first;  // "DetectAddr" before (the table lists the gear)
        std::vector<DaliSimGearConfig> gear;
        const char* command;
        std::vector<Miss> misses;
        std::vector<int> after;  // each gear's short address afterwards
    };
    const Case cases[] = {
        {"ClearAddr on a new manager, broadcast frames missed", false, {GearAt(1, 0x010000), GearAt(3, 0x030000)},
         "ClearAddr", {{0, 0xFF, 2}}, {-1, -1}},
        {"ClearAddr, DTR0 load and a broadcast frame missed", false, {GearAt(1, 0x010000), GearAt(3, 0x030000)},
         "ClearAddr", {{0, 0xA3, 1}, {0, 0xFF, 1}}, {-1, -1}},
        {"ClearAddr after DetectAddr, TERMINATE twice and COMPARE once missed", true,
         {GearAt(0, 0x010000), GearAt(3, 0x030000)}, "ClearAddr", {{0, 0xA1, 2}, {0, 0xA9, 1}}, {-1, -1}},
        {"ExtendAssignAddr, TERMINATE twice and VERIFY once missed", true,
         {GearAt(0, 0x010000), GearAt(1, 0x020000), NewGear(0x300000)}, "ExtendAssignAddr",
         {{2, 0xA1, 2}, {2, 0xB9, 1}}, {0, 1, 2}},
        {"InitAssignAddr, QUERY SHORT ADDRESS and TERMINATE missed", false, {NewGear(0x100000), NewGear(0x200000)},
         "InitAssignAddr", {{1, 0xBB, 1}, {1, 0xA1, 2}}, {0, 1}},
    };
    for (const Case& c : cases) {
        DaliTestRig rig;
        for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
        if (c.detect_first) {
            ASSERT_EQ(rig.Run("DetectAddr").code, 0) << c.name;
        }
        // DTR0 holds a short address (38) from an earlier command.
        ASSERT_EQ(rig.Run("WriteToDali", R"({"dali_address":163,"dali_command":77})").code, 0) << c.name;
        for (const Miss& m : c.misses) rig.bus().Gear(m.gear).MissNext(m.address, m.count);
        EXPECT_EQ(rig.Run(c.command).code, 0) << c.name;
        std::vector<int> after;
        for (size_t i = 0; i < rig.bus().GearCount(); ++i) {
            after.push_back(rig.bus().Gear(i).short_address());
            EXPECT_EQ(rig.bus().Gear(i).init_state(rig.clock.NowMs()), DaliSimGear::InitState::kDisabled)
                << c.name << ": gear " << i;
        }
        EXPECT_EQ(after, c.after) << c.name;
        std::string listed;
        for (int a : c.after)
            if (a >= 0) listed += (listed.empty() ? "" : ",") + std::to_string(a);
        EXPECT_EQ(OnlineList(rig), R"({"addrs":[)" + listed + "]}") << c.name;
    }
}

// An answer that comes late counts as a gear there, never as none: "DeleteAddr" and
// "ChangeAddr" whose presence answers come 2 s late (each frame in turn, with an interface
// that sends no report when nobody answers) give 0 only when the gear left or moved, and the
// table lists the gear where it is, with its entry.
TEST(DaliCommissioning, ALateAnswerIsAGearThere) {
    struct Case {
        const char* command;
        const char* json;
        int clean_at;  // where the gear at 3 is after a clean run
    };
    const Case cases[] = {
        {"DeleteAddr", R"({"addr":3})", -1},
        {"ChangeAddr", R"({"old_addr":3,"new_addr":9})", 9},
    };
    for (const Case& c : cases) {
        size_t frames = 0;
        {
            DaliTestRig rig;
            rig.AddGear(GearAt(3, 0x030000));
            ASSERT_EQ(rig.Run("DetectAddr").code, 0);
            rig.iface.ClearFrames();
            ASSERT_EQ(rig.Run(c.command, c.json).code, 0) << c.command;
            frames = rig.Frames().size();
        }
        for (size_t k = 0; k < frames + 4; ++k) {
            DaliTestRig rig;
            rig.AddGear(GearAt(3, 0x030000));
            ASSERT_EQ(rig.Run("SetBallastSenceInfo", R"({"addr":3,"scenes":[42]})").code, 0);
            ASSERT_EQ(rig.Run("DetectAddr").code, 0);
            rig.iface.DelayAnswerOf(static_cast<int>(k), 2000);
            const int code = rig.Run(c.command, c.json).code;
            const int at = rig.bus().Gear(0).short_address();
            const std::string what = std::string(c.command) + ": answer to frame " + std::to_string(k) +
                                     " late, code " + std::to_string(code) + ", gear at " + std::to_string(at);
            if (code == 0) {
                EXPECT_EQ(at, c.clean_at) << what;
            }
            // The gear is listed where it answers.
            if (at >= 0) {
                EXPECT_EQ(OnlineList(rig), R"({"addrs":[)" + std::to_string(at) + "]}") << what;
                if (code == 0) {
                    const DaliRun info = rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(at) + "}");
                    ASSERT_EQ(info.replies.size(), 1u);
                    EXPECT_NE(info.replies[0].find(R"("scenes":[42,)"), std::string::npos) << what;
                }
            }
        }
    }
}
