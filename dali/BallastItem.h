#pragma once

#include <array>
#include <functional>

namespace dali {

// One scene of a gear. Level 255 means the gear is not in the scene; type 255 means the
// scene also carries a colour temperature (mirek). `clash`: two gear at the address gave
// different answers when it was read, so the table does not know it and it is not written
// to the gear until the host sets it or a later read gets one answer.
struct SceneItem {
    int type = 6;
    int level = 255;
    int color_temp = 0;
    bool clash = false;
};

struct GroupItem {
    bool member = false;
    bool clash = false;  // as for scenes
};

// The table entry of one DALI short address.
struct BallastItem {
    bool online = false;
    std::array<SceneItem, 16> scenes{};
    std::array<GroupItem, 16> groups{};

    // Visit scenes / groups 0..15 in order; the visitor returns true to stop.
    void ForEachScene(const std::function<bool(int, SceneItem*)>& fn) {
        for (int n = 0; n < 16; ++n)
            if (fn(n, &scenes[n])) return;
    }
    void ForEachGroup(const std::function<bool(int, GroupItem*)>& fn) {
        for (int g = 0; g < 16; ++g)
            if (fn(g, &groups[g])) return;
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
