/*
 * Simulates one DALI control gear that is driven frame by frame. Receive drops a frame the gear
 * cannot hear, works out whether it may act, and routes it by address byte to Special, DirectLevel
 * or Command; Command hands data bytes from 0xE0 upwards to Colour. Values wider than a frame go
 * through DTR0-2, so the frames that load them must come before the command that uses them. Colour
 * settings wait in a temporary value until a level or an activate command applies them. An empty
 * optional stands for silence on the bus.
 */
#include "DaliSimGear.h"

#include <algorithm>

namespace {
// Stands for "no value" in 8-bit fields: no short address, not part of a scene, or leave the level
// alone.
constexpr uint8_t kMask = 0xFF;
// A yes is this byte; a no is sent as silence, so queries answering no return nullopt.
constexpr uint8_t kYes = 0xFF;
// Colour type "colour temperature" as the colour queries report it.
constexpr uint8_t kColourTypeTc = 0x20;
}  // namespace

// Sorts the two physical limits, because std::clamp needs its lower bound first, and turns a short
// address outside 0..63 into none. Seed 0 becomes 1, since the shift-and-xor generator would stay
// at 0 for ever.
DaliSimGear::DaliSimGear(const DaliSimGearConfig& c)
    : powered_(c.powered),
      short_(c.short_address >= 0 && c.short_address <= 63 ? static_cast<uint8_t>(c.short_address)
                                                           : kMask),
      random_(c.random_address & 0xFFFFFF),
      randomise_(c.randomise),
      rng_(c.seed != 0 ? c.seed : 1),
      device_type_(c.device_type),
      colour_among_types_(c.colour_among_types),
      version_(c.version),
      groups_(c.groups),
      scenes_(c.scenes),
      level_(c.level),
      tc_phys_coolest_(std::min(c.tc_physical_coolest, c.tc_physical_warmest)),
      tc_phys_warmest_(std::max(c.tc_physical_coolest, c.tc_physical_warmest)),
      tc_coolest_(tc_phys_coolest_),
      tc_warmest_(tc_phys_warmest_),
      scene_tc_(c.scene_tc) {
    // Set in the body because tc_ is declared before the limits and so would be initialised before
    // them. With limits 153..370, a configured 100 becomes 153.
    tc_ = c.tc == kMask16 ? tc_warmest_ : ClampTc(c.tc);
}

void DaliSimGear::SetPowered(bool on) {
    // Only the change from off to on starts the gear afresh; switching on a gear that is already
    // on keeps its DTRs and initialisation.
    if (on && !powered_) PowerUp();
    powered_ = on;
}

void DaliSimGear::PowerUp() {
    dtr0_ = dtr1_ = dtr2_ = 0;
    init_ = InitState::kDisabled;
    search_ = 0xFFFFFF;
    enabled_type_ = -1;
    temp_tc_ = kMask16;
    report_tc_ = kMask16;
    // A stored power-on level of 0xFF keeps the level the gear had before it lost power.
    if (power_on_level_ != kMask) level_ = power_on_level_;
}

// Works out the expiry without storing it; Receive writes the result back. The time runs from the
// last INITIALISE that took effect, and other frames do not extend it: started at 1000 ms, it ends
// at 901000 ms.
DaliSimGear::InitState DaliSimGear::init_state(int64_t now) const {
    if (init_ != InitState::kDisabled && now - init_since_ >= kInitialisationMs)
        return InitState::kDisabled;
    return init_;
}

// The answer for 0xF0 to 0xF6 depends on enabled_type_, so Receive has to ask before it changes
// that field.
bool DaliSimGear::IsConfiguration(uint8_t address, uint8_t data) const {
    if (address == 0xA5 || address == 0xA7) return true;  // INITIALISE, RANDOMISE
    // Special frames carry an operand, not a command. Without this line, 0xA3 with data 0x20 (load
    // DTR0 with 32) would pass for the configuration command 0x20.
    if (address >= 0xA0 && address <= 0xCB) return false;
    if ((address & 1) == 0) return false;
    if (data >= 0x20 && data <= 0x81) return true;
    // Colour-control configuration commands, after ENABLE DEVICE TYPE 8.
    return enabled_type_ == 8 && data >= 0xF0 && data <= 0xF6;
}

std::optional<uint8_t> DaliSimGear::Receive(uint8_t address, uint8_t data, int64_t now, bool repeat,
                                            bool strict) {
    if (!powered_) return std::nullopt;
    // Frames swallowed here do not count against miss_, and an unpowered gear counts down neither.
    if (deaf_ > 0) {
        --deaf_;
        return std::nullopt;
    }
    if (miss_[address] > 0) {
        --miss_[address];
        return std::nullopt;
    }
    // Stores the expiry, so that Special can test init_ without looking at the time again.
    init_ = init_state(now);
    const bool config = IsConfiguration(address, data);
    // Lets a configuration pair act once in both modes: on the second frame when strict, on the
    // first otherwise. Other frames act each time.
    const bool act = !config || (strict ? repeat : !repeat);
    // Kept for this frame, because the field itself is changed before Command runs.
    const int enabled = enabled_type_;
    // An enabled device type covers the next frame and, for a configuration pair, its repeat.
    enabled_type_ = config && !repeat ? enabled : -1;

    // Comes after enabled_type_ has been reset, so that ENABLE DEVICE TYPE can set it for the
    // following frame.
    if (address >= 0xA0 && address <= 0xCB) return Special(address, data, now, act);
    if (!Addressed(address)) return std::nullopt;
    if ((address & 1) == 0) {
        DirectLevel(data);
        return std::nullopt;
    }
    return Command(data, enabled, act);
}

// The lowest bit only tells a level from a command and is shifted out: 0x07 means short address 3,
// 0x85 means group 2. Addresses 0xCC to 0xFB reach no gear.
bool DaliSimGear::Addressed(uint8_t address) const {
    if (address <= 0x7F) return short_ != kMask && (address >> 1) == short_;
    if (address <= 0x9F) return (groups_ >> ((address >> 1) & 0x0F)) & 1;
    if (address == 0xFC || address == 0xFD) return short_ == kMask;  // broadcast unaddressed
    return address >= 0xFE;
}

// 0x00 selects every gear, 0xFF those without a short address, and an odd value below 0x80 a
// single address: 0x07 selects address 3. Other operands, such as 0x02, select none.
bool DaliSimGear::Selected(uint8_t data) const {
    if (data == 0x00) return true;
    if (data == 0xFF) return short_ == kMask;
    if ((data & 0x81) == 0x01) return short_ == (data >> 1);
    return false;
}

// Uses up the scripted results first, then runs a 32-bit xorshift generator. The full state is
// kept and only 24 bits are given out. Gear with equal scripts draw equal addresses, which lets a
// test provoke a clash.
uint32_t DaliSimGear::NextRandom() {
    if (randomise_next_ < randomise_.size()) return randomise_[randomise_next_++] & 0xFFFFFF;
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_ & 0xFFFFFF;
}

// Only INITIALISE and RANDOMISE look at `act`; the other frames take effect each time they arrive.
// in_init also holds for a withdrawn gear, which can therefore still be programmed, verified and
// queried, while COMPARE and WITHDRAW need kEnabled.
std::optional<uint8_t> DaliSimGear::Special(uint8_t address, uint8_t data, int64_t now, bool act) {
    const bool in_init = init_ != InitState::kDisabled;
    switch (address) {
        case 0xA1:  // TERMINATE
            init_ = InitState::kDisabled;
            break;
        case 0xA3: dtr0_ = data; break;
        case 0xC3: dtr1_ = data; break;
        case 0xC5: dtr2_ = data; break;
        case 0xA5:  // INITIALISE
            if (act && Selected(data)) {
                // Also brings a withdrawn gear back into the search and restarts the 15 minutes.
                init_ = InitState::kEnabled;
                init_since_ = now;
            }
            break;
        case 0xA7:  // RANDOMISE
            if (act && in_init) random_ = NextRandom();
            break;
        case 0xA9:  // COMPARE
            // Supports a binary search by the host: a gear with random address 0x123456 answers
            // for search address 0x123456 and above, but is silent at 0x123455.
            if (init_ == InitState::kEnabled && random_ <= search_) return kYes;
            break;
        case 0xAB:  // WITHDRAW
            // Needs an exact match, so gear with higher random addresses stay in the search.
            if (init_ == InitState::kEnabled && random_ == search_) init_ = InitState::kWithdrawn;
            break;
        // Each of the three frames replaces one byte and keeps the others: from 0xFFFFFF, a high
        // byte of 0x12 gives 0x12FFFF.
        case 0xB1: search_ = (search_ & 0x00FFFF) | static_cast<uint32_t>(data) << 16; break;
        case 0xB3: search_ = (search_ & 0xFF00FF) | static_cast<uint32_t>(data) << 8; break;
        case 0xB5: search_ = (search_ & 0xFFFF00) | data; break;
        case 0xB7:  // PROGRAM SHORT ADDRESS
            if (in_init && random_ == search_) {
                // 0xFF deletes the address and 0x07 sets address 3; an operand of another form
                // changes nothing.
                if (data == kMask) short_ = kMask;
                else if ((data & 0x81) == 0x01) short_ = data >> 1;
            }
            break;
        case 0xB9:  // VERIFY SHORT ADDRESS
            if (in_init && (data & 0x81) == 0x01 && short_ == (data >> 1)) return kYes;
            break;
        case 0xBB:  // QUERY SHORT ADDRESS
            // Answers in the form PROGRAM SHORT ADDRESS takes, so address 3 reads as 0x07.
            if (in_init && random_ == search_)
                return short_ == kMask ? kMask : static_cast<uint8_t>(short_ << 1 | 1);
            break;
        case 0xC1:  // ENABLE DEVICE TYPE
            enabled_type_ = data;
            break;
        default: break;
    }
    return std::nullopt;
}

// Level 0 switches off and bypasses the minimum; other levels are brought into range, so 5 with a
// minimum of 10 gives 10. A waiting temporary colour takes effect with the level, but 0xFF returns
// early and leaves it waiting.
void DaliSimGear::DirectLevel(uint8_t level) {
    if (level == kMask) return;  // MASK: no change
    level_ = level == 0 ? 0 : std::clamp(level, min_level_, max_level_);
    if (IsColour() && temp_tc_ != kMask16) {
        tc_ = temp_tc_;
        temp_tc_ = kMask16;
    }
}

// The short address, the DTRs, a running initialisation and the actual colour temperature survive
// a reset.
void DaliSimGear::Reset() {
    level_ = 254;
    power_on_level_ = 254;
    failure_level_ = 254;
    min_level_ = physical_min_;
    max_level_ = 254;
    fade_ = 0x07;
    scenes_.fill(kMask);
    groups_ = 0;
    random_ = 0xFFFFFF;
    search_ = 0xFFFFFF;
    tc_coolest_ = tc_phys_coolest_;
    tc_warmest_ = tc_phys_warmest_;
    scene_tc_.fill(kMask16);
    temp_tc_ = kMask16;
}

// Holds the colour that belongs to the last level query, for a later QUERY COLOUR VALUE with 0xE2
// in DTR0.
void DaliSimGear::Report(uint16_t tc) { report_tc_ = tc; }

// Mirek run against kelvin, so the coolest limit is the smaller number: 153 mirek is about 6500 K.
// Valid only while tc_coolest_ <= tc_warmest_.
uint16_t DaliSimGear::ClampTc(uint16_t v) const { return std::clamp(v, tc_coolest_, tc_warmest_); }

std::optional<uint8_t> DaliSimGear::Command(uint8_t data, int enabled_type, bool act) {
    if (data >= 0xE0) {
        // Application extended commands: only for the device type enabled just before.
        if (enabled_type == 8 && IsColour()) return Colour(data, act);
        return std::nullopt;
    }
    // Stops the half of a configuration pair that must not act. Colour has to check `act` itself,
    // because its commands branch off above.
    if (data >= 0x20 && data <= 0x81 && !act) return std::nullopt;

    if (data >= 0x10 && data <= 0x1F) {  // GO TO SCENE
        size_t n = data & 0x0F;
        // A gear that is not part of the scene keeps both its level and its colour.
        if (scenes_[n] != kMask) {
            level_ = scenes_[n] == 0 ? 0 : std::clamp(scenes_[n], min_level_, max_level_);
            if (IsColour() && scene_tc_[n] != kMask16) tc_ = ClampTc(scene_tc_[n]);
        }
        return std::nullopt;
    }
    if (((data >= 0x40 && data <= 0x5F) && ((refused_scenes_ >> (data & 0x0F)) & 1)) ||
        ((data >= 0x60 && data <= 0x7F) && ((refused_groups_ >> (data & 0x0F)) & 1)))
        return std::nullopt;  // a store the gear's memory does not keep
    if (data >= 0x40 && data <= 0x4F) {  // STORE THE DTR AS SCENE
        size_t n = data & 0x0F;
        scenes_[n] = dtr0_;
        if (IsColour()) {
            // Storing 0xFF takes the gear out of the scene, so its colour goes too. Otherwise a
            // waiting temporary colour is preferred to the actual one, and is used up by the
            // store.
            scene_tc_[n] = dtr0_ == kMask ? kMask16 : (temp_tc_ != kMask16 ? temp_tc_ : tc_);
            temp_tc_ = kMask16;
        }
        return std::nullopt;
    }
    if (data >= 0x50 && data <= 0x5F) {  // REMOVE FROM SCENE
        scenes_[data & 0x0F] = kMask;
        scene_tc_[data & 0x0F] = kMask16;
        return std::nullopt;
    }
    if (data >= 0x60 && data <= 0x6F) {  // ADD TO GROUP
        groups_ = static_cast<uint16_t>(groups_ | 1u << (data & 0x0F));
        return std::nullopt;
    }
    if (data >= 0x70 && data <= 0x7F) {  // REMOVE FROM GROUP
        groups_ = static_cast<uint16_t>(groups_ & ~(1u << (data & 0x0F)));
        return std::nullopt;
    }
    if (data >= 0xB0 && data <= 0xBF) {  // QUERY SCENE LEVEL
        size_t n = data & 0x0F;
        // Returns before Report, so the colour of an earlier query stays readable.
        if ((quiet_scenes_ >> n) & 1) return std::nullopt;
        if (IsColour()) Report(scene_tc_[n]);
        // One counter serves all scenes, so successive answers differ. The mask keeps them within
        // 0..127, and they never read as 0xFF, "not in the scene".
        if ((waver_scenes_ >> n) & 1) return static_cast<uint8_t>(++waver_ & 0x7F);
        return scenes_[n];
    }

    switch (data) {
        case 0x00: level_ = 0; break;  // OFF
        // Goes through DirectLevel, so a waiting temporary colour is applied as well.
        case 0x05: DirectLevel(max_level_); break;  // RECALL MAX LEVEL
        case 0x06: DirectLevel(min_level_); break;  // RECALL MIN LEVEL
        case 0x20: Reset(); break;
        case 0x21: dtr0_ = level_; break;  // STORE ACTUAL LEVEL IN DTR0
        case 0x2A:  // STORE THE DTR AS MAX LEVEL
            // Clamping keeps minimum <= maximum <= 254, which the clamps on the level depend on. A
            // DTR0 of 0xFF gives 254.
            max_level_ = std::clamp(dtr0_, min_level_, static_cast<uint8_t>(254));
            if (level_ > max_level_) level_ = max_level_;
            break;
        case 0x2B:  // STORE THE DTR AS MIN LEVEL
            min_level_ = std::clamp(dtr0_, physical_min_, max_level_);
            // A lamp that is off stays off; only a lit one is raised to the new minimum.
            if (level_ != 0 && level_ < min_level_) level_ = min_level_;
            break;
        case 0x2C: failure_level_ = dtr0_; break;
        case 0x2D: power_on_level_ = dtr0_; break;
        // Two commands share the byte, one for each half: with fade_ at 0x07 and DTR0 at 4, this
        // one gives 0x47.
        case 0x2E: fade_ = static_cast<uint8_t>((fade_ & 0x0F) | (dtr0_ & 0x0F) << 4); break;
        case 0x2F: fade_ = static_cast<uint8_t>((fade_ & 0xF0) | (dtr0_ & 0x0F)); break;
        case 0x80:  // STORE DTR AS SHORT ADDRESS
            if (dtr0_ == kMask) short_ = kMask;
            else if ((dtr0_ & 0x81) == 0x01) short_ = dtr0_ >> 1;
            break;
        // Queries.
        case 0x90: {  // QUERY STATUS
            // A lit gear without a short address reports 0x44.
            uint8_t s = 0;
            if (level_ != 0) s |= 0x04;
            if (short_ == kMask) s |= 0x40;
            return s;
        }
        case 0x91: return kYes;  // QUERY CONTROL GEAR PRESENT
        case 0x93: if (level_ != 0) return kYes; break;  // QUERY LAMP POWER ON
        case 0x96: if (short_ == kMask) return kYes; break;  // QUERY MISSING SHORT ADDRESS
        case 0x97: return static_cast<uint8_t>(version_);
        case 0x98: return dtr0_;
        case 0x99: return static_cast<uint8_t>(device_type_);
        case 0x9A: return physical_min_;
        case 0x9C: return dtr1_;
        case 0x9D: return dtr2_;
        case 0xA0:  // QUERY ACTUAL LEVEL
            if (IsColour()) Report(tc_);
            return level_;
        case 0xA1: return max_level_;
        case 0xA2: return min_level_;
        case 0xA3: return power_on_level_;
        case 0xA4: return failure_level_;
        case 0xA5: return fade_;
        case 0xC0: return static_cast<uint8_t>(groups_ & 0xFF);
        case 0xC1: return static_cast<uint8_t>(groups_ >> 8);
        case 0xC2: return static_cast<uint8_t>(random_ >> 16);
        case 0xC3: return static_cast<uint8_t>(random_ >> 8);
        case 0xC4: return static_cast<uint8_t>(random_);
        default: break;
    }
    return std::nullopt;
}

// Command calls this only for a colour gear whose type 8 was enabled by the frame before, or
// before the pair.
std::optional<uint8_t> DaliSimGear::Colour(uint8_t data, bool act) {
    switch (data) {
        case 0xE2:  // ACTIVATE
            if (temp_tc_ != kMask16) {
                tc_ = temp_tc_;
                temp_tc_ = kMask16;
            }
            break;
        case 0xE7: {  // SET TEMPORARY COLOUR TEMPERATURE
            uint16_t v = Dtr16();
            // Limited at once, so reading the temporary value back shows the clamped one. 0xFFFF
            // discards a waiting colour.
            temp_tc_ = v == kMask16 ? kMask16 : ClampTc(v);
            break;
        }
        case 0xE8:  // COLOUR TEMPERATURE STEP COOLER
            if (tc_ > tc_coolest_) --tc_;
            break;
        case 0xE9:  // COLOUR TEMPERATURE STEP WARMER
            if (tc_ < tc_warmest_) ++tc_;
            break;
        case 0xF2: {  // STORE COLOUR TEMPERATURE LIMIT (DTR2 selects which)
            uint16_t v = Dtr16();
            if (!act || v == kMask16) break;
            // The cases keep physical coolest <= coolest <= warmest <= physical warmest, the order
            // that the clamps rely on.
            switch (dtr2_) {
                case 0: tc_coolest_ = std::clamp(v, tc_phys_coolest_, tc_warmest_); break;
                case 1: tc_warmest_ = std::clamp(v, tc_coolest_, tc_phys_warmest_); break;
                case 2:
                    tc_phys_coolest_ = std::min(v, tc_phys_warmest_);
                    // A moved physical limit pushes the others along, the nearer one first: with
                    // limits 153..180, storing 200 makes the coolest 200, then lifts the warmest
                    // from 180 to 200.
                    tc_coolest_ = std::clamp(tc_coolest_, tc_phys_coolest_, tc_phys_warmest_);
                    tc_warmest_ = std::max(tc_warmest_, tc_coolest_);
                    break;
                case 3:
                    tc_phys_warmest_ = std::max(v, tc_phys_coolest_);
                    tc_warmest_ = std::clamp(tc_warmest_, tc_phys_coolest_, tc_phys_warmest_);
                    tc_coolest_ = std::min(tc_coolest_, tc_warmest_);
                    break;
                default: break;
            }
            // The actual colour follows the new limits at once; scene colours are limited when
            // they are recalled.
            tc_ = ClampTc(tc_);
            break;
        }
        case 0xF8: return tc_ != kMask16 ? kColourTypeTc : 0;  // QUERY COLOUR STATUS
        case 0xF9: return 0x02;  // QUERY COLOUR TYPE FEATURES: colour temperature capable
        case 0xFA: {             // QUERY COLOUR VALUE: DTR0 selects; MSB answered, LSB to DTR0
            if (colour_quiet_) return std::nullopt;
            uint16_t v;
            switch (dtr0_) {
                case 0x02: v = tc_; break;
                case 0x80: v = tc_coolest_; break;
                case 0x81: v = tc_phys_coolest_; break;
                case 0x82: v = tc_warmest_; break;
                case 0x83: v = tc_phys_warmest_; break;
                case 0xC2: v = temp_tc_; break;
                case 0xE2: v = report_tc_; break;
                // The two colour type selectors answer in a single byte and leave DTR0 alone.
                case 0xD0: return temp_tc_ != kMask16 ? kColourTypeTc : kMask;
                case 0xF0: return report_tc_ != kMask16 ? kColourTypeTc : kMask;
                default: return std::nullopt;
            }
            // Overwrites the selector, so DTR0 must be loaded again before the next colour query.
            // 370 is 0x0172: the answer is 0x01 and DTR0 becomes 0x72.
            dtr0_ = static_cast<uint8_t>(v & 0xFF);
            return static_cast<uint8_t>(v >> 8);
        }
        case 0xFF: return 2;  // QUERY EXTENDED VERSION NUMBER
        default: break;
    }
    return std::nullopt;
}
