#include <gtest/gtest.h>

#include "DaliSimBus.h"

namespace {

constexpr int kNone = -1;
constexpr int kCollision = -2;
constexpr int kYes = 0xFF;

// Drives the simulated bus frame by frame, 25 ms apart, as a master would.
class SimBus : public ::testing::Test {
protected:
    DaliSimClock clock;
    DaliSimBus bus{clock};

    int Send(int address, int data, int gap_ms = 25) {
        clock.SleepMs(gap_ms);
        DaliSimBackward b = bus.Transmit(static_cast<uint8_t>(address), static_cast<uint8_t>(data));
        if (b.collision) return kCollision;
        return b.answered ? b.value : kNone;
    }
    int Ask(int short_address, int data) { return Send(2 * short_address + 1, data); }
    void SetSearch(uint32_t v) {
        Send(0xB1, v >> 16 & 0xFF);
        Send(0xB3, v >> 8 & 0xFF);
        Send(0xB5, v & 0xFF);
    }
    // The lowest random address of the gear still taking part, found by COMPARE alone.
    std::optional<uint32_t> FindLowest() {
        SetSearch(0xFFFFFF);
        if (Send(0xA9, 0) != kYes) return std::nullopt;
        uint32_t lo = 0, hi = 0xFFFFFF;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            SetSearch(mid);
            if (Send(0xA9, 0) == kYes) hi = mid;
            else lo = mid + 1;
        }
        SetSearch(lo);
        return lo;
    }
    DaliSimGear& Add(int short_address, uint32_t random = 0xFFFFFF, int type = 6) {
        DaliSimGearConfig c;
        c.short_address = short_address;
        c.random_address = random;
        c.device_type = type;
        return bus.AddGear(c);
    }
};

}  // namespace

TEST_F(SimBus, InitialiseSelectsGearByItsDataByte) {
    Add(3);
    Add(-1);
    Add(5);
    struct Case {
        int data;
        std::vector<bool> selected;
    };
    const Case cases[] = {
        {0x00, {true, true, true}},   {0xFF, {false, true, false}}, {0x07, {true, false, false}},
        {0x0B, {false, false, true}}, {0x09, {false, false, false}}, {0xAA, {false, false, false}},
        {0x06, {false, false, false}},
    };
    for (const Case& c : cases) {
        Send(0xA1, 0x00);
        Send(0xA5, c.data);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(bus.Gear(i).init_state(clock.NowMs()) == DaliSimGear::InitState::kEnabled,
                      c.selected[i])
                << "INITIALISE " << c.data << " gear " << i;
        SetSearch(0xFFFFFF);
        bool any = c.selected[0] || c.selected[1] || c.selected[2];
        EXPECT_EQ(Send(0xA9, 0), any ? kYes : kNone) << c.data;
    }
}

TEST_F(SimBus, RandomAddressSearchAddressesEveryGear) {
    const uint32_t randoms[] = {0x800000, 0x000123, 0xABCDEF};
    for (uint32_t r : randoms) {
        DaliSimGearConfig c;
        c.randomise = {r};
        bus.AddGear(c);
    }
    Send(0xA1, 0);
    Send(0xA5, 0x00);
    Send(0xA7, 0x00);  // RANDOMISE
    std::vector<uint32_t> found;
    for (int a = 0;; ++a) {
        std::optional<uint32_t> lowest = FindLowest();
        if (!lowest) break;
        found.push_back(*lowest);
        EXPECT_EQ(Send(0xBB, 0), 0xFF) << "no short address yet";
        Send(0xB7, 2 * a + 1);  // PROGRAM SHORT ADDRESS
        EXPECT_EQ(Send(0xB9, 2 * a + 1), kYes);
        EXPECT_EQ(Send(0xB9, 2 * a + 3), kNone);
        EXPECT_EQ(Send(0xBB, 0), 2 * a + 1);
        Send(0xAB, 0);  // WITHDRAW: out of the comparisons from now on
        ASSERT_LT(a, 5);
    }
    Send(0xA1, 0);
    EXPECT_EQ(found, (std::vector<uint32_t>{0x000123, 0x800000, 0xABCDEF}));
    EXPECT_EQ(bus.Gear(1).short_address(), 0);
    EXPECT_EQ(bus.Gear(0).short_address(), 1);
    EXPECT_EQ(bus.Gear(2).short_address(), 2);
    // Random address bytes H, M, L of short address 2.
    EXPECT_EQ(Ask(2, 0xC2), 0xAB);
    EXPECT_EQ(Ask(2, 0xC3), 0xCD);
    EXPECT_EQ(Ask(2, 0xC4), 0xEF);
    EXPECT_EQ(Ask(3, 0x91), kNone);
    // Outside initialisation the addressing commands are ignored.
    SetSearch(0xFFFFFF);
    EXPECT_EQ(Send(0xA9, 0), kNone);
    EXPECT_EQ(Send(0xB9, 0x01), kNone);
    Send(0xA7, 0);
    EXPECT_EQ(bus.Gear(2).random_address(), 0xABCDEFu);
}

TEST_F(SimBus, InitialisationEndsAfterFifteenMinutesOrTerminate) {
    Add(-1, 0x000010);
    Send(0xA5, 0x00);
    SetSearch(0xFFFFFF);
    EXPECT_EQ(Send(0xA9, 0), kYes);
    clock.SleepMs(15 * 60 * 1000);
    EXPECT_EQ(Send(0xA9, 0), kNone);

    Send(0xA5, 0x00);
    EXPECT_EQ(Send(0xA9, 0), kYes);
    SetSearch(0x000010);
    Send(0xAB, 0);  // withdrawn: no longer compares, but can still be programmed
    SetSearch(0xFFFFFF);
    EXPECT_EQ(Send(0xA9, 0), kNone);
    SetSearch(0x000010);
    Send(0xB7, 2 * 9 + 1);
    EXPECT_EQ(bus.Gear(0).short_address(), 9);
    Send(0xA1, 0);
    Send(0xB7, 2 * 4 + 1);
    EXPECT_EQ(bus.Gear(0).short_address(), 9);
}

TEST_F(SimBus, DataTransferRegistersAndShortAddress) {
    Add(3);
    Send(0xA3, 0x15);
    Send(0xC3, 0x01);
    Send(0xC5, 0x02);
    EXPECT_EQ(Ask(3, 0x98), 0x15);
    EXPECT_EQ(Ask(3, 0x9C), 0x01);
    EXPECT_EQ(Ask(3, 0x9D), 0x02);
    EXPECT_EQ(Ask(3, 0x97), 1);  // QUERY VERSION NUMBER
    EXPECT_EQ(Ask(3, 0x99), 6);  // QUERY DEVICE TYPE

    Ask(3, 0x80);  // STORE DTR AS SHORT ADDRESS: 0x15 is short address 10
    EXPECT_EQ(Ask(3, 0x91), kNone);
    EXPECT_EQ(Ask(10, 0x91), kYes);
    Send(0xA3, 0x06);  // not a short address in 0AAAAAA1 form: ignored
    Ask(10, 0x80);
    EXPECT_EQ(Ask(10, 0x91), kYes);
    Send(0xA3, 0xFF);  // MASK deletes it
    Ask(10, 0x80);
    EXPECT_EQ(Ask(10, 0x91), kNone);
    EXPECT_EQ(Send(0xFF, 0x96), kYes);  // QUERY MISSING SHORT ADDRESS, broadcast
    EXPECT_EQ(Send(0xFD, 0x91), kYes);  // broadcast to gear without a short address
}

TEST_F(SimBus, GroupsAnswerAndAreAddressed) {
    Add(1);
    Add(2);
    Ask(1, 0x63);  // ADD TO GROUP 3
    Ask(1, 0x6A);  // ADD TO GROUP 10
    Ask(2, 0x6A);
    EXPECT_EQ(Ask(1, 0xC0), 0x08);
    EXPECT_EQ(Ask(1, 0xC1), 0x04);
    EXPECT_EQ(Ask(2, 0xC0), 0x00);
    EXPECT_EQ(Send(0x80 + 2 * 3 + 1, 0x97), 1);  // only gear 1 is in group 3
    Send(0x80 + 2 * 3 + 1, 0x00);                 // OFF to group 3
    Send(0x80 + 2 * 10, 200);                     // direct level to group 10
    EXPECT_EQ(Ask(1, 0xA0), 200);
    EXPECT_EQ(Ask(2, 0xA0), 200);
    Ask(1, 0x73);  // REMOVE FROM GROUP 3
    EXPECT_EQ(Ask(1, 0xC0), 0x00);
    EXPECT_EQ(Send(0x80 + 2 * 3 + 1, 0x91), kNone);
}

TEST_F(SimBus, ScenesStoreRecallAndRemove) {
    Add(4);
    for (int n = 0; n < 16; ++n) EXPECT_EQ(Ask(4, 0xB0 + n), 0xFF) << n;  // not in any scene
    Send(0xA3, 200);
    Ask(4, 0x43);  // STORE THE DTR AS SCENE 3
    EXPECT_EQ(Ask(4, 0xB3), 200);
    Send(0x09, 0);  // direct level 0: off
    EXPECT_EQ(Ask(4, 0xA0), 0);
    Ask(4, 0x13);  // GO TO SCENE 3
    EXPECT_EQ(Ask(4, 0xA0), 200);
    Ask(4, 0x53);  // REMOVE FROM SCENE 3
    EXPECT_EQ(Ask(4, 0xB3), 0xFF);
    Ask(4, 0x21);  // STORE ACTUAL LEVEL IN DTR0
    EXPECT_EQ(Ask(4, 0x98), 200);
}

TEST_F(SimBus, DifferentAnswersCollide) {
    Add(0, 0x000001);
    Add(1, 0x000002);
    Add(2, 0x000003).SetPowered(false);
    EXPECT_EQ(Send(0xFF, 0x91), kYes);        // identical answers superpose
    EXPECT_EQ(Send(0xFF, 0xC4), kCollision);  // random address L: 1 and 2
    EXPECT_EQ(Ask(2, 0x91), kNone);           // unpowered gear stay silent
    const DaliSimFrame& f = bus.Frames()[1];
    EXPECT_TRUE(f.collision);
    EXPECT_EQ(f.answers, 2);
    EXPECT_NE(bus.FramesText().find("FF C4  -> collision"), std::string::npos);
}

TEST_F(SimBus, ColourTemperatureOfDeviceType8) {
    Add(6, 0xFFFFFF, 8);
    auto colour_value = [&](int selector) {
        Send(0xA3, selector);
        Send(0xC1, 8);
        int msb = Ask(6, 0xFA);
        int lsb = Ask(6, 0x98);
        return msb < 0 ? msb : msb * 256 + lsb;
    };
    EXPECT_EQ(Ask(6, 0x99), 8);
    EXPECT_EQ(colour_value(0x81), 153);  // physical coolest
    EXPECT_EQ(colour_value(0x83), 370);  // physical warmest

    // Limits: DTR1:DTR0 the value, DTR2 which limit.
    auto store_limit = [&](int value, int which) {
        Send(0xC3, value >> 8);
        Send(0xA3, value & 0xFF);
        Send(0xC5, which);
        Send(0xC1, 8);
        Ask(6, 0xF2);
        Ask(6, 0xF2);
    };
    store_limit(200, 0);
    store_limit(300, 1);
    store_limit(100, 0);  // cannot pass the physical coolest
    EXPECT_EQ(colour_value(0x80), 153);
    EXPECT_EQ(colour_value(0x82), 300);

    // A temporary colour temperature takes effect with ACTIVATE, clamped to the limits.
    auto set_temporary = [&](int tc) {
        Send(0xA3, tc & 0xFF);
        Send(0xC3, tc >> 8);
        Send(0xC1, 8);
        Ask(6, 0xE7);
    };
    set_temporary(250);
    EXPECT_EQ(colour_value(0xC2), 250);
    Send(0xC1, 8);
    Ask(6, 0xE2);
    EXPECT_EQ(colour_value(0x02), 250);
    set_temporary(370);
    Send(0xC1, 8);
    Ask(6, 0xE2);
    EXPECT_EQ(colour_value(0x02), 300);

    // A scene keeps the temporary colour temperature stored with its level; querying the
    // scene level makes it the reported colour.
    store_limit(370, 1);
    set_temporary(370);
    Send(0xA3, 169);
    Ask(6, 0x45);  // STORE THE DTR AS SCENE 5
    EXPECT_EQ(Ask(6, 0xB5), 169);
    Send(0xA3, 0xF0);
    Send(0xC1, 8);
    EXPECT_EQ(Ask(6, 0xFA), 0x20);  // colour type of the scene: colour temperature
    Ask(6, 0xB5);
    Send(0xA3, 0xE2);
    Send(0xC1, 8);
    EXPECT_EQ(Ask(6, 0xFA), 1);    // MSB of 370
    EXPECT_EQ(Ask(6, 0x98), 114);  // LSB of 370, left in DTR0
    Ask(6, 0x15);                  // GO TO SCENE 5
    EXPECT_EQ(colour_value(0x02), 370);
}

TEST_F(SimBus, EnableDeviceTypeCoversTheNextCommandOnly) {
    Add(6, 0xFFFFFF, 8);
    Add(7, 0xFFFFFF, 6);
    Send(0xA3, 0x02);
    EXPECT_EQ(Ask(6, 0xFA), kNone);  // without ENABLE DEVICE TYPE 8
    Send(0xC1, 8);
    Send(0xA3, 0x02);  // another frame in between ends the enabling
    EXPECT_EQ(Ask(6, 0xFA), kNone);
    Send(0xC1, 8);
    EXPECT_EQ(Ask(6, 0xFA), 370 >> 8);
    EXPECT_EQ(Ask(6, 0xFA), kNone);
    Send(0xC1, 8);
    EXPECT_EQ(Ask(7, 0xFA), kNone);  // device type 6 has no colour commands
}

TEST_F(SimBus, ConfigurationCommandsAndTheirRepeat) {
    DaliSimGearConfig c;
    c.short_address = 1;
    c.randomise = {0x111111, 0x222222};
    DaliSimGear& g = bus.AddGear(c);

    // By default a command acts on its first frame; the repeat within 100 ms is one pair.
    Send(0xA5, 0x00);
    Send(0xA5, 0x00, 0);
    Send(0xA7, 0x00);
    Send(0xA7, 0x00, 10);
    EXPECT_EQ(g.random_address(), 0x111111u);

    // As the standard has it: only the second frame within 100 ms makes it act.
    bus.SetSendTwice(true);
    Ask(1, 0x62);
    EXPECT_EQ(Ask(1, 0xC0), 0x00);
    Ask(1, 0x62);
    Send(0x03, 0x62, 150);  // too late
    EXPECT_EQ(Ask(1, 0xC0), 0x00);
    Ask(1, 0x62);
    Send(0x03, 0x62, 50);
    EXPECT_EQ(Ask(1, 0xC0), 0x04);
    Send(0xA7, 0x00, 0);
    EXPECT_EQ(g.random_address(), 0x111111u);
    Send(0xA7, 0x00, 0);
    EXPECT_EQ(g.random_address(), 0x222222u);
}

// Powered off and on, a gear keeps what it stores but loses its registers and its part in a
// search: DTRs read 0, it answers neither COMPARE nor VERIFY SHORT ADDRESS, and its search
// address is back at FF FF FF.
TEST_F(SimBus, PowerUpLosesRegistersAndInitialisation) {
    DaliSimGear& g = Add(4, 0x000300);
    Send(0xA3, 0x2A);
    Send(0xC3, 0x2B);
    Send(0xC5, 0x2C);
    Ask(4, 0x62);  // ADD TO GROUP 2
    Send(0xA5, 0x00);
    Send(0xA5, 0x00);
    SetSearch(0x000300);
    EXPECT_EQ(Send(0xA9, 0), kYes);
    g.SetPowered(false);
    EXPECT_EQ(Ask(4, 0x98), kNone);
    g.SetPowered(true);
    EXPECT_EQ(Ask(4, 0x98), 0);
    EXPECT_EQ(Ask(4, 0x9C), 0);
    EXPECT_EQ(Ask(4, 0x9D), 0);
    EXPECT_EQ(Send(0xA9, 0), kNone);
    EXPECT_EQ(Send(0xB9, 2 * 4 + 1), kNone);
    EXPECT_EQ(g.search_address(), 0xFFFFFFu);
    EXPECT_EQ(g.init_state(clock.NowMs()), DaliSimGear::InitState::kDisabled);
    EXPECT_EQ(g.short_address(), 4);
    EXPECT_EQ(g.random_address(), 0x000300u);
    EXPECT_EQ(g.groups(), 1u << 2);
}
