#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace dali {

// What the table knows of one scene or one group membership of a gear.
enum class Known : uint8_t {
    kNo,     // neither read from the gear nor given by the host; writes leave it alone
    kClash,  // two gear at the address gave different answers when it was read; unknown
    kSet,    // given by the host or a file: writes store it
    kRead,   // read from the gear and not changed since: the gear holds it already
};

inline bool IsKnown(Known k) { return k == Known::kSet || k == Known::kRead; }

// One scene of a gear. Level 255 means the gear is not in the scene; type 255 means the
// scene also carries a colour temperature (mirek). An unknown scene keeps the values the
// table last held. `known` is about the level; `colour_known` says that a type 255 and its
// colour came from the gear or the host (otherwise a colour gear's own colour for the scene
// is not known, and storing a level must keep it).
// With `set`, type, level and colour are the installer's record (given by a command that
// sets, or a file): reads and writes leave them, and `known` says whether the gear was shown
// holding them (kRead) or not yet (kSet). What the gear was last shown holding is kept beside
// them (held_level, held_tc). Without `set`, the values are what was read from the gear.
struct SceneItem {
    int type = 6;
    int level = 255;
    int color_temp = 0;
    Known known = Known::kNo;
    bool colour_known = false;
    bool set = false;
    // The gear's scene as last read or read back: level (-1: not shown) and colour (-1: none).
    int held_level = -1;
    int held_tc = -1;

    // A colour of its own to store with the level: type 255 with a colour temperature the
    // host or the gear gave. 0 and 65535 ("no colour") name none: such a scene is a level.
    bool HasKnownColour() const { return colour_known && type == 255 && color_temp != 0 && color_temp != 0xFFFF; }
};

// `set`: `member` is the installer's record, as for a scene; `held`: the membership the
// gear was last shown holding (-1: not shown).
struct GroupItem {
    bool member = false;
    Known known = Known::kNo;
    bool set = false;
    int held = -1;
};

// The table entry of one DALI short address.
struct BallastItem {
    bool online = false;
    // A write left values of this entry off its gear (the gear was silent, or did not show
    // them held): every "Write" asks for it, listed online or not, until one writes it whole,
    // a read takes it whole from the gear, or a loaded table lists it without the mark.
    bool unwritten = false;
    std::array<SceneItem, 16> scenes{};
    std::array<GroupItem, 16> groups{};
    // When the installer last set anything of the entry (the manager's count of settings; 0:
    // never): a move that began before lands on no entry set since.
    uint64_t set_at = 0;

    // Visit scenes / groups 0..15 in order; the visitor returns true to stop.
    void ForEachScene(const std::function<bool(int, SceneItem*)>& fn) {
        for (int n = 0; n < 16; ++n)
            if (fn(n, &scenes[n])) return;
    }
    void ForEachGroup(const std::function<bool(int, GroupItem*)>& fn) {
        for (int g = 0; g < 16; ++g)
            if (fn(g, &groups[g])) return;
    }
    // Whether a scene or group is marked as clashing.
    bool HasClash() const {
        for (const auto& s : scenes)
            if (s.known == Known::kClash) return true;
        for (const auto& g : groups)
            if (g.known == Known::kClash) return true;
        return false;
    }
    // Nothing known of scenes and groups: the address holds another gear or none.
    void Forget() {
        scenes = {};
        groups = {};
        unwritten = false;
        set_at = 0;
    }
    // Its gear was deleted or taken off the line: the entry stays the installer's record of
    // the address, offline. What it knew is kept as set, to be written to the gear that takes
    // the address next; items gear disagreed on stay unknown. No gear owes it anything.
    void Vacate() {
        online = false;
        unwritten = false;
        for (auto& s : scenes) {
            const bool keep = s.set || IsKnown(s.known);
            s.set = keep;
            s.known = keep ? Known::kSet : Known::kNo;
            s.held_level = s.held_tc = -1;
        }
        for (auto& g : groups) {
            const bool keep = g.set || IsKnown(g.known);
            g.set = keep;
            g.known = keep ? Known::kSet : Known::kNo;
            g.held = -1;
        }
    }
    // Whether the entry holds any of the installer's record.
    bool AnySet() const {
        for (const auto& s : scenes)
            if (s.set) return true;
        for (const auto& g : groups)
            if (g.set) return true;
        return false;
    }
};

// Puts a table entry back as it was unless the reading into it completed: a read that the
// interface cut short leaves nothing half read.
class EntryRestore {
public:
    explicit EntryRestore(BallastItem& item) : item_(item), saved_(item) {}
    ~EntryRestore() {
        if (!kept_) item_ = saved_;
    }
    EntryRestore(const EntryRestore&) = delete;
    EntryRestore& operator=(const EntryRestore&) = delete;
    void Keep() { kept_ = true; }

private:
    BallastItem& item_;
    BallastItem saved_;
    bool kept_ = false;
};

}  // namespace dali
