// The track operations of a role that the effect commands share: marking taken time,
// clearing tracks and the text that tells roles with equal effects apart.
#include "core/model/Effect.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

namespace zuvaro::dmx {

namespace {
// The tracks that `group` names: all of them for -1, else the one (none when absent).
template <class Tracks, class Visit>
void ForTracks(Tracks& tracks, int group, Visit visit) {
    if (group == -1) {
        for (auto& [index, track] : tracks) visit(track);
        return;
    }
    auto it = tracks.find(group);
    if (it != tracks.end()) visit(it->second);
}
}  // namespace

void Role::MarkEffectTicks(FreeTimeBits& bits, int skip_effect_id, int group) const {
    const Scene* scene = this->scene();
    ForTracks(tracks, group, [&](const Track& track) {
        for (const auto& [slot, effect_id] : track) {
            if (effect_id == skip_effect_id) continue;
            Effect* effect = nullptr;
            if (scene == nullptr || scene->FindEffect(effect_id, effect) != 0) continue;
            bits.Mark(effect->tick_s, effect->tick_e);
        }
    });
}

void Role::ClearTrack(int group) {
    Scene* scene = this->scene();
    ForTracks(tracks, group, [&](Track& track) {
        for (const auto& [slot, effect_id] : track) {
            Effect* effect = nullptr;
            if (scene == nullptr || scene->FindEffect(effect_id, effect) != 0) continue;
            if (--effect->link_count <= 0) {
                effect->link_count = 0;
                scene->DelEffect(effect_id);
            }
        }
        track.clear();
    });
}

void Role::MakeFixtureEffectKey(std::string& out) const {
    // Numbers are separated, and each track starts with "|", so that different
    // numbers never run together into the same text.
    out = std::to_string(model_id) + "," + std::to_string(tracks.size());
    for (const auto& [index, track] : tracks) {
        out += "|";
        bool first = true;
        for (const auto& [slot, effect_id] : track) {
            if (!first) out += ",";
            out += std::to_string(effect_id);
            first = false;
        }
    }
}

}  // namespace zuvaro::dmx
