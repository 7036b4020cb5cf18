#pragma once

#include <array>
#include <functional>

namespace dali {

// One scene of a gear. Level 255 means the gear is not in the scene; type 255 means the
// scene also carries a colour temperature (mirek).
struct SceneItem {
    int type = 6;
    int level = 255;
    int color_temp = 0;
};

struct GroupItem {
    bool member = false;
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

}  // namespace dali
