#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "DaliTestRig.h"
#include "DmxLog.h"

// Random-address searches on a bus whose gear do not behave as a tidy search expects:
// several gear that drew one random address, and gear that miss a frame.

namespace {

// A gear at short address a (-1: none) whose RANDOMISEs give `draws` in turn.
DaliSimGearConfig Drawing(int a, std::vector<uint32_t> draws) {
    DaliSimGearConfig c;
    c.short_address = a;
    c.randomise = std::move(draws);
    return c;
}

// The library's online list as the addresses gear hold on the bus would give it.
std::string HeldList(DaliTestRig& rig) {
    std::vector<int> held;
    for (int a : ShortAddresses(rig))
        if (a >= 0) held.push_back(a);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    std::string list;
    for (int a : held) list += (list.empty() ? "" : ",") + std::to_string(a);
    return R"({"addrs":[)" + list + "]}";
}

// Gear still in initialisation (taking part in a search or withdrawn from it).
int Initialised(DaliTestRig& rig) {
    int n = 0;
    for (size_t i = 0; i < rig.bus().GearCount(); ++i)
        n += rig.bus().Gear(i).init_state(rig.clock.NowMs()) != DaliSimGear::InitState::kDisabled;
    return n;
}

// Short addresses held by more than one gear.
std::vector<int> Shared(const std::vector<int>& addresses) {
    std::vector<int> out;
    for (int a = 0; a < 64; ++a)
        if (std::count(addresses.begin(), addresses.end(), a) > 1) out.push_back(a);
    return out;
}

constexpr uint32_t kR = 0x400000;

struct Case {
    const char* name;
    const char* command;
    std::vector<DaliSimGearConfig> gear;
    std::vector<int> after;  // each gear's short address afterwards, in the order added
    int code;
    const char* left;  // the last reply when the search left gear, else nullptr
    bool merge = false;  // equal answers of several gear read as one
};

// What the frames of a search show: every WITHDRAW after a PROGRAM SHORT ADDRESS comes right
// after a QUERY SHORT ADDRESS, which answered the address programmed unless the search left
// the gear; the last frame to the gear in the search that changes them is TERMINATE.
void CheckFrames(const Case& c, const std::vector<DaliSimFrame>& frames) {
    int programmed = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const DaliSimFrame& f = frames[i];
        if (f.address == 0xB7) programmed = f.data;
        if (f.address != 0xAB || programmed < 0) continue;
        ASSERT_GT(i, 0u);
        const DaliSimFrame& query = frames[i - 1];
        EXPECT_EQ(std::make_pair(query.address, query.data), std::make_pair(uint8_t{0xBB}, uint8_t{0x00}))
            << c.name << ": WITHDRAW " << i << " without QUERY SHORT ADDRESS";
        const bool confirmed = query.answers > 0 && !query.collision && query.answer == programmed;
        EXPECT_TRUE(confirmed || c.left != nullptr) << c.name << ": WITHDRAW " << i << " unconfirmed";
        programmed = -1;
    }
    // Only questions follow it: the search address, COMPARE, VERIFY and QUERY SHORT ADDRESS,
    // and the proof tokens in DTR2 (no part of a search).
    auto special = [](const DaliSimFrame& f) {
        const bool question = (f.address >= 0xB1 && f.address <= 0xB5) || f.address == 0xA9 || f.address == 0xB9 ||
                              f.address == 0xBB || f.address == 0xC5;
        return f.address >= 0xA1 && f.address <= 0xC5 && !question;
    };
    auto last = std::find_if(frames.rbegin(), frames.rend(), special);
    ASSERT_NE(last, frames.rend()) << c.name;
    EXPECT_EQ(std::make_pair(last->address, last->data), std::make_pair(uint8_t{0xA1}, uint8_t{0x00}))
        << c.name << ": the search does not end with TERMINATE";
}

// Runs one case; `prepare` may make gear miss frames.
void RunCase(const Case& c, const std::function<void(DaliTestRig&)>& prepare = {}) {
    DaliTestRig rig;
    // Gear that answer together give a framing error, as on a real bus, unless the case
    // has equal answers read as one.
    rig.bus().SetEqualAnswersCollide(!c.merge);
    for (const DaliSimGearConfig& g : c.gear) rig.AddGear(g);
    if (prepare) prepare(rig);
    std::vector<DaliSimFrame> frames;
    rig.bus().SetFrameObserver([&](const DaliSimFrame& f) { frames.push_back(f); });
    DaliRun run = rig.Run(c.command);
    rig.bus().SetFrameObserver(nullptr);
    CheckFrames(c, frames);
    EXPECT_EQ(run.code, c.code) << c.name;
    const std::vector<int> after = ShortAddresses(rig);
    EXPECT_EQ(after, c.after) << c.name;
    EXPECT_EQ(Shared(after), std::vector<int>{}) << c.name;
    EXPECT_EQ(Initialised(rig), 0) << c.name;
    ASSERT_FALSE(run.replies.empty()) << c.name;
    // The reply naming the gear left (the addresses to check again may follow it).
    auto left = std::find_if(run.replies.rbegin(), run.replies.rend(),
                             [](const std::string& r) { return r.find("left_random_addrs") != std::string::npos; });
    if (c.left != nullptr) {
        ASSERT_NE(left, run.replies.rend()) << c.name;
        EXPECT_EQ(*left, c.left) << c.name;
        // Each address named is one a gear without an address holds now.
        const std::string& named = *left;
        for (size_t k = named.find('['); k != std::string::npos && k + 1 < named.size();
             k = named.find(',', k + 1)) {
            const uint32_t random = static_cast<uint32_t>(std::stoul(named.substr(k + 1)));
            bool held = false;
            for (size_t i = 0; i < rig.bus().GearCount(); ++i)
                held = held || rig.bus().Gear(i).random_address() == random;
            EXPECT_TRUE(held) << c.name << ": " << random;
        }
    } else {
        EXPECT_EQ(left, run.replies.rend()) << c.name;
        DaliRun online = rig.Run("QueryAllBallast");
        ASSERT_EQ(online.replies.size(), 1u);
        EXPECT_EQ(online.replies[0], HeldList(rig)) << c.name;
    }
}

}  // namespace

// Gear that answer one search address together draw new random addresses and are met one
// by one; gear whose draws keep meeting are left as they were, and the result says so.
TEST(DaliSearchFaults, GearSharingARandomAddressArePartedOrLeft) {
    const Case cases[] = {
        {"three commissioned gear", "ScanDevice",
         {Drawing(3, {kR, 0x300000}), Drawing(9, {kR, 0x100000}), Drawing(17, {kR, 0x200000})},
         {3, 9, 17}, 0, nullptr},
        // Handed out again from 0, by rising new random address.
        {"three commissioned gear", "InitAssignAddr",
         {Drawing(3, {kR, 0x300000}), Drawing(9, {kR, 0x100000}), Drawing(17, {kR, 0x200000})},
         {2, 0, 1}, 0, nullptr},
        {"six new gear", "ScanDevice",
         {Drawing(-1, {kR, 0x600000}), Drawing(-1, {kR, 0x500000}), Drawing(-1, {kR, 0x400000}),
          Drawing(-1, {kR, 0x300000}), Drawing(-1, {kR, 0x200000}), Drawing(-1, {kR, 0x100000})},
         {5, 4, 3, 2, 1, 0}, 0, nullptr},
        // A new gear met first, then two new gear sharing one address and two commissioned
        // ones sharing another; every gear draws anew when the first pair is met.
        {"two pairs at once", "ScanDevice",
         {Drawing(-1, {0x100000, 0x050000}), Drawing(-1, {0x200000, 0x220000}),
          Drawing(-1, {0x200000, 0x210000}), Drawing(3, {0x600000, 0x300000}),
          Drawing(9, {0x600000, 0x310000}), Drawing(0, {0x700000, 0x320000})},
         {1, 4, 2, 3, 9, 0}, 0, nullptr},
        // Gear that draw the same addresses every time: withdrawn as they are, and the
        // search goes on to the gear above them. The new gear's confirmation makes them all
        // draw more (alike each time): the address they hold at the end is named.
        {"gear that never part", "ScanDevice",
         {Drawing(-1, {0x100000, 0x100000, 0x100000, 0x100000}),
          Drawing(-1, {0x100000, 0x100000, 0x100000, 0x100000}),
          Drawing(-1, {0x100000, 0x100000, 0x100000, 0x100000}),
          Drawing(3, {0x200000, 0x200000, 0x200000, 0x200000}),
          Drawing(9, {0x200000, 0x200000, 0x200000, 0x200000}),
          Drawing(-1, {0x300000, 0x310000, 0x320000, 0x330000})},
         {-1, -1, -1, 3, 9, 0}, 1, R"({"left_random_addrs":[270369]})"},
    };
    for (const Case& c : cases) RunCase(c);
}

// A gear that misses a frame of its addressing is met again: it is withdrawn again (and
// programmed again when it missed that too) and the search goes on. One that never leaves
// the search stops it with 1, named, and no gear stays in the search.
TEST(DaliSearchFaults, GearMissingItsWithdrawIsWithdrawnAgain) {
    const std::vector<DaliSimGearConfig> fresh = {
        Drawing(-1, {0x100000}), Drawing(-1, {0x200000}), Drawing(-1, {0x300000}),
        Drawing(-1, {0x400000}), Drawing(-1, {0x500000})};
    const std::vector<DaliSimGearConfig> line = {
        Drawing(0, {0x500000}), Drawing(1, {0x400000}), Drawing(2, {0x300000}),
        Drawing(3, {0x200000}), Drawing(4, {0x100000})};
    // A gear misses the first frames with an address byte that the bus carries, its own
    // and those meant for gear met before it.
    struct Miss {
        size_t gear;
        std::vector<std::pair<uint8_t, int>> frames;  // address byte, frames missed
    };
    const std::pair<Case, Miss> cases[] = {
        {{"new gear, one WITHDRAW", "InitAssignAddr", fresh, {0, 1, 2, 3, 4}, 0, nullptr},
         {0, {{0xAB, 1}}}},
        {{"new gear met third, two WITHDRAWs", "ScanDevice", fresh, {0, 1, 2, 3, 4}, 0, nullptr},
         {2, {{0xAB, 4}}}},
        {{"new gear, PROGRAM and WITHDRAW", "InitAssignAddr", fresh, {0, 1, 2, 3, 4}, 0, nullptr},
         {0, {{0xB7, 1}, {0xAB, 1}}}},
        {{"commissioned line, gear met second, one WITHDRAW", "ScanDevice", line, {0, 1, 2, 3, 4},
          0, nullptr},
         {3, {{0xAB, 2}}}},
        // It keeps the address it was given; the gear above it are never met.
        {{"new gear, every WITHDRAW", "InitAssignAddr", fresh, {0, 1, 2, -1, -1}, 1,
          R"({"left_random_addrs":[3145728]})"},
         {2, {{0xAB, 100}}}},
    };
    for (const auto& one : cases) {
        const Miss& miss = one.second;
        RunCase(one.first, [&](DaliTestRig& rig) {
            for (const auto& [address, count] : miss.frames)
                rig.bus().Gear(miss.gear).MissNext(address, count);
        });
    }
}

// The log says why a search stopped.
TEST(DaliSearchFaults, StoppedSearchIsLogged) {
    std::vector<std::string> log;
    DmxLogSetObserver([&](int, const std::string& tag, const std::string& text) {
        if (tag == "DaliMng") log.push_back(text);
    });
    DaliTestRig rig;
    rig.bus().SetEqualAnswersCollide(true);
    rig.AddGear(Drawing(-1, {0x123456}));
    const std::vector<uint32_t> same(5, 0x654321);
    rig.AddGear(Drawing(-1, same));
    rig.AddGear(Drawing(-1, same));
    rig.bus().Gear(0).MissNext(0xAB, 100);
    EXPECT_EQ(rig.Run("InitAssignAddr").code, 1);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "address search stopped: gear at random address 123456 does not withdraw"}));
    log.clear();
    rig.bus().Gear(0).MissNext(0xAB, 0);
    EXPECT_EQ(rig.Run("InitAssignAddr").code, 1);
    // Met again by the check for gear without an address, with what they drew since.
    EXPECT_EQ(log, (std::vector<std::string>{"address search left gear sharing random address 654321",
                                             "address search left gear sharing random address 042021"}));
    DmxLogSetObserver({});
}

// Each address a search gives is confirmed twice: QUERY SHORT ADDRESS answers it before the
// gear is withdrawn (a gear that missed its PROGRAM SHORT ADDRESS is programmed again, a few
// times, then named as left), and after the search every gear found draws anew, so gear that
// took one address together (their answers read as one) are found apart and all but one take
// free addresses. No gear is withdrawn without an address while one is free.
TEST(DaliSearchFaults, EveryAddressGivenIsConfirmed) {
    const std::vector<DaliSimGearConfig> fresh = {Drawing(-1, {0x100000}), Drawing(-1, {0x200000}),
                                                  Drawing(-1, {0x300000})};
    // Gear that drew one random address and draw apart the next time.
    const std::vector<DaliSimGearConfig> pair = {Drawing(-1, {kR, 0x300000}), Drawing(-1, {kR, 0x100000}),
                                                 Drawing(0, {0x200000})};
    const std::vector<DaliSimGearConfig> six = {
        Drawing(-1, {kR, 0x600000}), Drawing(-1, {kR, 0x500000}), Drawing(-1, {kR, 0x400000}),
        Drawing(-1, {kR, 0x300000}), Drawing(-1, {kR, 0x200000}), Drawing(-1, {kR, 0x100000})};
    const std::vector<DaliSimGearConfig> held_pair = {Drawing(3, {kR, 0x300000}), Drawing(3, {kR, 0x100000})};
    std::vector<DaliSimGearConfig> full;
    std::vector<int> full_after;
    for (int a = 0; a < 64; ++a) {
        full.push_back(Drawing(a, {0xF00000 - static_cast<uint32_t>(a) * 0x030507}));
        full_after.push_back(a);
    }
    full.push_back(Drawing(-1, {0x000200}));
    full_after.push_back(-1);
    struct Miss {
        size_t gear;
        uint8_t address;  // the address byte of the frames it misses
        int count;
    };
    const std::pair<Case, std::vector<Miss>> cases[] = {
        {{"PROGRAM missed once", "InitAssignAddr", fresh, {0, 1, 2}, 0, nullptr}, {{0, 0xB7, 1}}},
        {{"PROGRAM missed twice", "InitAssignAddr", fresh, {0, 1, 2}, 0, nullptr}, {{0, 0xB7, 2}}},
        {{"PROGRAM missed twice, merging", "InitAssignAddr", fresh, {0, 1, 2}, 0, nullptr, true},
         {{0, 0xB7, 2}}},
        // It keeps no address; the next gear takes the address it did not. It is named with
        // the random address it drew last, while the others' addresses were confirmed.
        {{"PROGRAM missed always", "InitAssignAddr", fresh, {-1, 0, 1}, 1, R"({"left_random_addrs":[5609807]})"},
         {{0, 0xB7, 100}}},
        {{"PROGRAM and QUERY SHORT ADDRESS missed", "ExtendAssignAddr", fresh, {0, 1, 2}, 0, nullptr},
         {{0, 0xB7, 1}, {0, 0xBB, 2}}},
        {{"WITHDRAW missed", "InitAssignAddr", fresh, {0, 1, 2}, 0, nullptr}, {{0, 0xAB, 1}}},
        {{"two new gear share a random address, merging", "ScanDevice", pair, {2, 1, 0}, 0, nullptr, true}, {}},
        {{"two new gear share a random address, colliding", "ScanDevice", pair, {2, 1, 0}, 0, nullptr}, {}},
        {{"six new gear share a random address, merging", "InitAssignAddr", six, {5, 4, 3, 2, 1, 0}, 0, nullptr,
          true},
         {}},
        {{"two gear at 3 share a random address, merging", "ScanDevice", held_pair, {0, 3}, 0, nullptr, true},
         {}},
        // The new gear drew along while the line's addresses were shown alone: named with
        // the random address it holds at the end.
        {{"a full line and one new gear", "ScanDevice", full, full_after, 1, R"({"left_random_addrs":[270369]})"},
         {}},
    };
    for (const auto& one : cases) {
        const std::vector<Miss>& misses = one.second;
        RunCase(one.first, [&](DaliTestRig& rig) {
            // Silence reported at once: a search over a full line ends well within the gear's
            // 15 minutes of initialisation.
            rig.iface.SetNoAnswerStatus(0);
            for (const Miss& m : misses) rig.bus().Gear(m.gear).MissNext(m.address, m.count);
        });
    }
}

// A search whose interface is pulled leaves gear in the search; once it is back, "Connect"
// ends it with TERMINATE.
TEST(DaliSearchFaults, ASearchCutShortEndsWhenTheInterfaceIsBack) {
    // Pulled while a gear's address is settled, right after its PROGRAM SHORT ADDRESS, and
    // while the addresses given are confirmed.
    for (int frames : {12, 45, 92}) {
        DaliTestRig rig;
        rig.AddGear(Drawing(-1, {0x100000, 0x110000}));
        rig.AddGear(Drawing(-1, {0x200000, 0x210000}));
        rig.iface.PullAfterFrames(frames);
        EXPECT_EQ(rig.Run("InitAssignAddr").code, 3) << frames;
        rig.iface.SetPlugged(true);
        EXPECT_GT(Initialised(rig), 0) << frames;
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run("Connect").code, 0) << frames;
        // The search address and TERMINATE, and nobody in a search answers COMPARE, asked three times, the silence
        // proved by a token the gear echo; nor VERIFY SHORT ADDRESS where the table lists gear.
        DaliFrames sent = WithoutTokens(rig.Frames());
        ASSERT_GE(sent.size(), 9u) << frames;
        EXPECT_EQ(DaliFrames(sent.begin(), sent.begin() + 9),
                  (DaliFrames{{0xB1, 0xFF}, {0xB3, 0xFF}, {0xB5, 0xFF}, {0xA1, 0x00}, {0xA9, 0x00}, {0xA9, 0x00},
                              {0xA9, 0x00}, {0xC5, 0x00}, {0xFF, 0x9D}}))
            << frames;
        for (size_t i = 9; i < sent.size(); ++i)
            EXPECT_TRUE(sent[i].first == 0xB9 || sent[i] == std::make_pair(uint8_t{0xC5}, uint8_t{0x00}) ||
                        sent[i] == std::make_pair(uint8_t{0xFF}, uint8_t{0x9D}))
                << frames << ": frame " << i;
        EXPECT_EQ(Initialised(rig), 0) << frames;
        // Sent once: a later "Connect" has nothing to end.
        rig.iface.ClearFrames();
        EXPECT_EQ(rig.Run("Connect").code, 0) << frames;
        EXPECT_EQ(rig.Frames(), DaliFrames{}) << frames;
    }
}

// A gear's answer to QUERY SHORT ADDRESS read wrong names an address where nothing answers:
// it is not taken for the gear's own, and no entry is made there.
TEST(DaliSearchFaults, AShortAddressNothingAnswersAtIsNotTaken) {
    for (const char* command : {"ScanDevice", "ExtendAssignAddr"}) {
        DaliTestRig rig;
        rig.AddGear(Drawing(-1, {0x100000}));
        rig.iface.CorruptNextAnswer(0xBB, 0x7F);
        EXPECT_EQ(rig.Run(command).code, 0) << command;
        EXPECT_EQ(ShortAddresses(rig), std::vector<int>{0}) << command;
        EXPECT_EQ(rig.Run("QueryAllBallast").replies, std::vector<std::string>{R"({"addrs":[0]})"}) << command;
    }
}
