#include "core/model/Scene.h"

#include <algorithm>

#include "JsonReply.h"
#include "core/model/Effect.h"
#include "core/model/FreeTimeBits.h"
#include "core/model/IdRule.h"
#include "core/model/ModelJson.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"

namespace zuvaro::dmx {

namespace {
template <class Map, class T>
int Walk(const Map& map, const std::function<bool(T*)>& visit) {
    for (const auto& [key, obj] : map)
        if (visit(obj)) break;
    return 0;
}
}  // namespace

Scene::~Scene() {
    for (auto& [key, role] : roles) delete role;
    for (auto& [key, rect_role] : rect_roles) delete rect_role;
    for (auto& [key, effect] : effects) delete effect;
}

Scene* Scene::Clone() {
    auto* copy = new Scene(GetOwner());
    for (const auto& [key, effect] : effects) {
        Effect* twin = effect->Clone(copy);
        twin->link_count = effect->link_count;
        copy->effects[key] = twin;
    }
    copy->roles.reserve(roles.size());
    for (const auto& [key, role] : roles) copy->roles.emplace(key, role->Clone(copy));
    copy->rect_roles.reserve(rect_roles.size());
    for (const auto& [key, rect_role] : rect_roles) copy->rect_roles.emplace(key, rect_role->Clone(copy));
    copy->id = -1;
    copy->name = name + " copy";
    copy->timeline_duration = timeline_duration;
    copy->timeline_length = timeline_length;
    copy->next_scene_id = next_scene_id;
    copy->cycles = cycles;
    copy->port_id = port_id;
    return copy;
}

void Scene::FromJson(const zu::json::Value& in) {
    model_json::ReadString(in, "name", name);
    int ms;
    if (model_json::ReadInt(in, "timeline_duration", ms)) timeline_duration = model_json::TicksFromMs(ms);
    if (model_json::ReadInt(in, "timeline_length", ms)) timeline_length = model_json::TicksFromMs(ms);
    model_json::ReadInt(in, "next_scene_id", next_scene_id);
    model_json::ReadInt(in, "cycles", cycles);
    model_json::ReadInt(in, "port_id", port_id);
}

void Scene::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddString("name", name);
    out.AddInt64("timeline_duration", model_json::MsFromTicks(timeline_duration));
    out.AddInt64("timeline_length", model_json::MsFromTicks(timeline_length));
    out.AddInt("next_scene_id", next_scene_id);
    out.AddInt("cycles", cycles);
    out.AddInt("port_id", port_id);
    std::vector<int> fixture_ids;
    CollectRoleFixtureIds(fixture_ids);
    out.AddIntArray("fixture_ids", fixture_ids);
}

int Scene::AddEffect(Effect* effect, int* id) { return InsertById(effects, effect, id); }

int Scene::FindEffect(int effect_id, Effect*& out) const {
    auto it = effects.find(effect_id);
    out = it == effects.end() ? nullptr : it->second;
    return out != nullptr ? 0 : 1;
}

int Scene::DelEffect(int effect_id) {
    auto it = effects.find(effect_id);
    if (it == effects.end()) return 1;
    // A linked effect stays alive: its tracks still name it.
    if (it->second->link_count == 0) delete it->second;
    effects.erase(it);
    return 0;
}

int Scene::ForEachEffect(const std::function<bool(Effect*)>& visit) const { return Walk(effects, visit); }

int Scene::FindPreviousEffect(int effect_id, Effect*& out) const {
    out = nullptr;
    Effect* effect = nullptr;
    if (FindEffect(effect_id, effect) != 0) return 1;
    for (const auto& [key, other] : effects) {
        if (other->tick_e == effect->tick_s) {
            out = other;
            break;
        }
    }
    return 0;
}

int Scene::AddRole(Role* role, int* id) { return InsertById(roles, role, id); }

Role* Scene::FindRole(int fixture_id) const {
    auto it = roles.find(fixture_id);
    return it == roles.end() ? nullptr : it->second;
}

int Scene::DelRole(int fixture_id) {
    auto it = roles.find(fixture_id);
    if (it == roles.end()) return 1;
    delete it->second;
    roles.erase(it);
    return 0;
}

int Scene::ForEachRole(const std::function<bool(Role*)>& visit) const { return Walk(roles, visit); }

int Scene::AddRectRole(RectRole* rect_role, int* id) { return InsertById(rect_roles, rect_role, id); }

RectRole* Scene::FindRectRole(int rect_id) const {
    auto it = rect_roles.find(rect_id);
    return it == rect_roles.end() ? nullptr : it->second;
}

int Scene::DelRectRole(int rect_id) {
    auto it = rect_roles.find(rect_id);
    if (it == rect_roles.end()) return 1;
    delete it->second;
    rect_roles.erase(it);
    return 0;
}

int Scene::ForEachRectRole(const std::function<bool(RectRole*)>& visit) const {
    return Walk(rect_roles, visit);
}

int Scene::AddEffectToRole(int fixture_id, int group_index, Effect* effect, int* slot) {
    Role* role = FindRole(fixture_id);
    if (role == nullptr || effect == nullptr) return 1;
    auto track = role->tracks.find(group_index);
    if (track == role->tracks.end()) return 1;
    int next = 0;
    if (!ResolveId(track->second, next)) return 1;
    track->second[next] = effect->id;
    if (slot != nullptr) *slot = next;
    ++effect->link_count;
    RaiseDuration(effect);
    return 0;
}

void Scene::CollectRoleFixtureIds(std::vector<int>& out) const {
    for (const auto& [key, role] : roles) out.push_back(key);
}

void Scene::CollectRectRoleIds(std::vector<int>& out) const {
    for (const auto& [key, rect_role] : rect_roles) out.push_back(key);
}

void Scene::UpdateDuration() {
    // An effect that ends at or before tick 0 never raises it.
    int end = 0;
    for (const auto& [key, effect] : effects)
        if (effect->link_count > 0) end = std::max(end, effect->tick_e);
    timeline_duration = end;
}

void Scene::RaiseDuration(const Effect* linked) {
    if (linked != nullptr) timeline_duration = std::max(timeline_duration, linked->tick_e);
}

void Scene::PurgeUnlinkedEffects() {
    for (auto it = effects.begin(); it != effects.end();) {
        if (it->second->link_count == 0) {
            delete it->second;
            it = effects.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// The effect of the track that ends last, among the effects the scene holds that end
// after tick 0; the lowest slot wins a tie. Null when there is none.
Effect* LastEffectOf(const Scene& scene, const Track& track) {
    Effect* last = nullptr;
    for (const auto& [slot, effect_id] : track) {
        Effect* effect = nullptr;
        if (scene.FindEffect(effect_id, effect) != 0 || effect->tick_e <= 0) continue;
        if (last == nullptr || effect->tick_e > last->tick_e) last = effect;
    }
    return last;
}

// The fixture tracks of a scene seen from their effects, for a stretch or a repeat: the
// tracks that link each effect and the last effect of each track, made in one walk and
// kept up to date as copies are appended, so that no track walks every other one.
class TrackIndex {
public:
    using TrackKey = std::pair<int, int>;  // fixture id, channel group

    explicit TrackIndex(const Scene& scene) {
        for (const auto& [fixture_id, role] : scene.roles)
            for (const auto& [group, track] : role->tracks) {
                const TrackKey key{fixture_id, group};
                last_[key] = LastEffectOf(scene, track);
                for (const auto& [slot, effect_id] : track) {
                    std::vector<TrackKey>& on = linked_[effect_id];
                    if (on.empty() || on.back() != key) on.push_back(key);
                }
            }
        for (auto& [effect_id, on] : linked_) {
            std::sort(on.begin(), on.end());
            on.erase(std::unique(on.begin(), on.end()), on.end());
        }
    }

    Effect* LastOf(const TrackKey& key) const {
        auto it = last_.find(key);
        return it == last_.end() ? nullptr : it->second;
    }

    // Whether the effect is the last one of every fixture track that links it. The
    // fixture of each such track is appended to `linked_by`, once per track.
    bool IsLastWhereLinked(const Effect* effect, std::vector<int>* linked_by) const {
        auto it = linked_.find(effect->id);
        if (it == linked_.end()) return true;
        bool last_everywhere = true;
        for (const TrackKey& key : it->second) {
            if (LastOf(key) != effect) last_everywhere = false;
            if (linked_by != nullptr) linked_by->push_back(key.first);
        }
        return last_everywhere;
    }

    // The copy was appended to the track (in the slot after the largest, so a tie in the
    // end leaves the earlier slot last).
    void Appended(const TrackKey& key, Effect* copy) {
        std::vector<TrackKey>& on = linked_[copy->id];
        if (std::find(on.begin(), on.end(), key) == on.end()) on.push_back(key);
        Effect*& last = last_[key];
        if (copy->tick_e > 0 && (last == nullptr || copy->tick_e > last->tick_e)) last = copy;
    }

private:
    std::map<TrackKey, Effect*> last_;
    std::map<int, std::vector<TrackKey>> linked_;
};

}  // namespace

void Scene::StretchToEnd() {
    // A stretched effect was the last of every track that links it and stays so.
    const TrackIndex index(*this);
    for (const auto& [fixture_id, role] : roles) {
        for (const auto& [group, track] : role->tracks) {
            Effect* last = index.LastOf({fixture_id, group});
            if (last == nullptr || last->link_count < 1) continue;
            if (index.IsLastWhereLinked(last, nullptr)) last->tick_e = timeline_duration;
        }
    }
    UpdateDuration();
}

void Scene::RepeatToEnd() {
    // Copies end at or before the scene end, so once the duration has been recomputed
    // a link can only raise it to the copy's end: later links keep it up to date
    // without walking every effect again.
    bool duration_fresh = false;
    auto linked = [&](const Effect* copy) {
        if (!duration_fresh) {
            UpdateDuration();
            duration_fresh = true;
        } else {
            RaiseDuration(copy);
        }
    };

    TrackIndex index(*this);
    for (const auto& [fixture_id, role] : roles) {
        for (const auto& [group, track] : role->tracks) {
            Effect* last = index.LastOf({fixture_id, group});
            if (last == nullptr || last->link_count < 1) continue;
            std::vector<int> linked_by;
            if (!index.IsLastWhereLinked(last, &linked_by)) continue;
            const int64_t span = static_cast<int64_t>(last->tick_e) - last->tick_s;
            if (span <= 0 || span > static_cast<int64_t>(timeline_duration) - last->tick_e) continue;

            Effect* prev = last;
            for (;;) {
                // Never past 24 hours, however short the effect.
                if (prev->tick_e + span > FreeTimeBits::kTicks) break;
                Effect* copy = prev->Clone(this);
                copy->link_count = 0;
                int copy_id = -1;
                if (AddEffect(copy, &copy_id) != 0) {
                    delete copy;
                    break;
                }
                copy->tick_s = prev->tick_e;
                copy->tick_e = static_cast<int>(copy->tick_s + span);
                for (int linked_fixture : linked_by) {
                    Role* owner = FindRole(linked_fixture);
                    if (owner == nullptr) continue;
                    auto same_group = owner->tracks.find(group);
                    if (same_group == owner->tracks.end()) continue;
                    int slot = 0;
                    if (!ResolveId(same_group->second, slot)) continue;
                    same_group->second[slot] = copy->id;
                    ++copy->link_count;
                    index.Appended({linked_fixture, group}, copy);
                    linked(copy);
                }
                if (span > static_cast<int64_t>(timeline_duration) - copy->tick_e) break;
                prev = copy;
            }
        }
    }
    UpdateDuration();
}

bool Scene::SameEffects(int fixture_a, int fixture_b) const {
    const Role* a = FindRole(fixture_a);
    const Role* b = FindRole(fixture_b);
    if (a == nullptr || b == nullptr) return false;
    if (a->tracks.size() != b->tracks.size()) return false;
    for (const auto& [group, track_a] : a->tracks) {
        auto it = b->tracks.find(group);
        if (it == b->tracks.end()) return false;
        const Track& track_b = it->second;
        if (track_a.size() != track_b.size()) return false;
        // Slot numbers may differ; the effect ids must follow in the same order.
        auto ib = track_b.begin();
        for (const auto& [slot, effect_id] : track_a) {
            if (effect_id != ib->second) return false;
            ++ib;
        }
    }
    return true;
}

}  // namespace zuvaro::dmx
