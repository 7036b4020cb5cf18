#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// How one simulated control gear starts.
struct DaliSimGearConfig {
    int short_address = -1;             // 0..63, or -1 for none
    uint32_t random_address = 0xFFFFFF;  // 24 bits
    std::vector<uint32_t> randomise;     // results of the next RANDOMISE frames, in order
    uint32_t seed = 1;                   // then a pseudo-random sequence from this seed
    int device_type = 6;                 // 8: colour control; 0xFF: several types
    bool colour_among_types = false;     // with 0xFF: colour control is one of them
    int version = 1;
    uint16_t groups = 0;                 // bit g: member of group g
    std::array<uint8_t, 16> scenes = Mask8();
    uint8_t level = 0;                   // actual arc power level
    bool powered = true;                 // unpowered gear neither answer nor act
    // Colour temperatures in mirek (device type 8 only).
    uint16_t tc = 0xFFFF;                // actual; 0xFFFF: the physical warmest
    uint16_t tc_physical_coolest = 153;
    uint16_t tc_physical_warmest = 370;
    std::array<uint16_t, 16> scene_tc = Mask16();

    static std::array<uint8_t, 16> Mask8() {
        std::array<uint8_t, 16> a{};
        a.fill(0xFF);
        return a;
    }
    static std::array<uint16_t, 16> Mask16() {
        std::array<uint16_t, 16> a{};
        a.fill(0xFFFF);
        return a;
    }
};

// One control gear on the simulated bus: short and random addresses, the initialisation
// state of addressing, DTR0-2, groups, scenes, levels and the queries of a control gear,
// and colour temperature for device type 8.
class DaliSimGear {
public:
    enum class InitState { kDisabled, kEnabled, kWithdrawn };
    static constexpr int64_t kInitialisationMs = 15 * 60 * 1000;
    static constexpr uint16_t kMask16 = 0xFFFF;

    explicit DaliSimGear(const DaliSimGearConfig& config);

    // One forward frame at time `now`. `repeat` is true for the second, identical frame
    // of a pair sent within 100 ms; `strict` makes configuration commands act only on
    // such a second frame. Gives the backward frame, if the gear answers.
    std::optional<uint8_t> Receive(uint8_t address, uint8_t data, int64_t now, bool repeat,
                                   bool strict);

    // Whether the frame is a configuration command (acts once per pair) for this gear's
    // current state.
    bool IsConfiguration(uint8_t address, uint8_t data) const;

    // Powered off, the gear neither hears nor answers; powered on again, it keeps what it
    // stores (addresses, groups, scenes, levels, limits) and starts afresh as real gear do:
    // DTR0-2 at 0, no initialisation, search address 0xFFFFFF, no device type enabled, no
    // temporary colour, the power-on level.
    void SetPowered(bool on);
    // The gear does not hear the next `count` forward frames with this address byte, as
    // one that is off for the moment of each (a dip of 25 ms) but keeps its state.
    void MissNext(uint8_t address, int count = 1) { miss_[address] = count; }
    // The gear does not hear the next `count` forward frames, whatever they are.
    void MissFrames(int count) { deaf_ = count; }
    // The gear keeps what it holds for scene n (bit n of `scenes`) and group g (bit g of
    // `groups`) whatever is stored, answering as ever: a faulty memory. 0, 0 heals it.
    void RefuseStores(uint16_t scenes, uint16_t groups) {
        refused_scenes_ = scenes;
        refused_groups_ = groups;
    }
    // The gear leaves QUERY COLOUR VALUE unanswered (a fault): it tells no colour, of a
    // scene or any other.
    void KeepColourQuiet(bool quiet) { colour_quiet_ = quiet; }
    // The gear leaves QUERY SCENE LEVEL of scene n (bit n of `quiet`) unanswered, and answers
    // that of scene n (bit n of `waver`) with a level that changes each time (a fault); it
    // still answers everything else. 0, 0 heals it.
    void FaultSceneQueries(uint16_t quiet, uint16_t waver) {
        quiet_scenes_ = quiet;
        waver_scenes_ = waver;
    }
    bool powered() const { return powered_; }

    int short_address() const { return short_ == 0xFF ? -1 : short_; }
    uint32_t random_address() const { return random_; }
    uint32_t search_address() const { return search_; }
    InitState init_state(int64_t now) const;
    uint16_t groups() const { return groups_; }
    uint8_t scene(int n) const { return scenes_[static_cast<size_t>(n & 15)]; }
    uint16_t scene_tc(int n) const { return scene_tc_[static_cast<size_t>(n & 15)]; }
    uint8_t dtr0() const { return dtr0_; }
    uint8_t dtr1() const { return dtr1_; }
    uint8_t dtr2() const { return dtr2_; }
    uint8_t level() const { return level_; }
    int device_type() const { return device_type_; }
    uint16_t tc() const { return tc_; }
    uint16_t tc_temporary() const { return temp_tc_; }
    uint16_t tc_coolest() const { return tc_coolest_; }
    uint16_t tc_warmest() const { return tc_warmest_; }
    uint16_t tc_physical_coolest() const { return tc_phys_coolest_; }
    uint16_t tc_physical_warmest() const { return tc_phys_warmest_; }

private:
    bool Addressed(uint8_t address) const;
    bool Selected(uint8_t data) const;  // INITIALISE operand
    std::optional<uint8_t> Special(uint8_t address, uint8_t data, int64_t now, bool act);
    std::optional<uint8_t> Command(uint8_t data, int enabled_type, bool act);
    std::optional<uint8_t> Colour(uint8_t data, bool act);
    void DirectLevel(uint8_t level);
    void Reset();
    void PowerUp();
    uint32_t NextRandom();
    void Report(uint16_t tc);
    uint16_t Dtr16() const { return static_cast<uint16_t>(dtr1_ << 8 | dtr0_); }
    uint16_t ClampTc(uint16_t v) const;
    bool IsColour() const { return device_type_ == 8 || (device_type_ == 0xFF && colour_among_types_); }

    bool powered_;
    std::array<int, 256> miss_{};
    int deaf_ = 0;
    uint16_t refused_scenes_ = 0, refused_groups_ = 0;
    bool colour_quiet_ = false;
    uint16_t quiet_scenes_ = 0, waver_scenes_ = 0;
    uint8_t waver_ = 0;
    uint8_t short_;  // 0xFF: none
    uint32_t random_;
    uint32_t search_ = 0xFFFFFF;
    std::vector<uint32_t> randomise_;
    size_t randomise_next_ = 0;
    uint32_t rng_;
    InitState init_ = InitState::kDisabled;
    int64_t init_since_ = 0;
    int enabled_type_ = -1;
    int device_type_;
    bool colour_among_types_;
    int version_;
    uint8_t dtr0_ = 0, dtr1_ = 0, dtr2_ = 0;
    uint16_t groups_;
    std::array<uint8_t, 16> scenes_;
    uint8_t level_;
    uint8_t max_level_ = 254, min_level_ = 1, physical_min_ = 1;
    uint8_t power_on_level_ = 254, failure_level_ = 254, fade_ = 0;
    uint16_t tc_;
    uint16_t temp_tc_ = kMask16;
    uint16_t report_tc_ = kMask16;
    uint16_t tc_phys_coolest_, tc_phys_warmest_, tc_coolest_, tc_warmest_;
    std::array<uint16_t, 16> scene_tc_;
};
