// Scene effect commands: making effects of a named type for a channel group or a
// rectangle, and working on a scene's effect map as a whole; plus three questions
// about the tracks of several fixtures (same effects, groups of them, free time).
#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/commands/RequestKeys.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectTypeFactory.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/FreeTimeBits.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

namespace {

// Picks the effect family by the runtime type of the channel group. A null group would come out as
// kOtherGroup, so CreateEffectForFixture rejects it beforehand.
EffectTarget TargetOf(FixtureModelMeta* meta) {
    if (dynamic_cast<FixtureModelMetaRGB*>(meta) != nullptr) return EffectTarget::kRgbGroup;
    if (dynamic_cast<FixtureModelMetaDimmer*>(meta) != nullptr) return EffectTarget::kSingleGroup;
    return EffectTarget::kOtherGroup;
}

// Compares the exact type, so a class derived from EffectStaticForRGB does not count. The effect
// must not be null.
bool IsStaticRgb(const Effect* effect) { return typeid(*effect) == typeid(EffectStaticForRGB); }

// Each static RGB effect takes its previous colour from the static RGB effect that
// ends where it starts (Scene::FindPreviousEffect: the lowest id among them); none
// there gives black, another kind leaves it as it is. The effects are looked up by
// their end once, not walked again for each effect.
void RefreshPreviousColours(Scene& scene) {
    // By end tick, the lowest id first among equal ends.
    std::vector<std::pair<int, Effect*>> ends;
    ends.reserve(scene.effects.size());
    for (const auto& [id, effect] : scene.effects) ends.emplace_back(effect->tick_e, effect);
    // The sort has to be stable: effects with the same end keep the order of the map walk, and the
    // search below takes the first of them.
    std::stable_sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    scene.ForEachEffect([&](Effect* effect) {
        if (!IsStaticRgb(effect)) return false;
        auto* current = static_cast<EffectStaticForRGB*>(effect);
        // Finds the first end that is not before this start, which still has to be compared for
        // equality. With ends 10, 25 and 25, a start at 25 takes the first of the two, while a
        // start at 20 also lands on 25 but counts as having no previous effect.
        const auto found = std::lower_bound(ends.begin(), ends.end(), effect->tick_s,
                                            [](const auto& end, int tick) { return end.first < tick; });
        Effect* previous = found != ends.end() && found->first == effect->tick_s ? found->second : nullptr;
        if (previous == nullptr) {
            current->prev_r = current->prev_g = current->prev_b = 0;
        } else if (IsStaticRgb(previous)) {
            const auto* before = static_cast<const EffectStaticForRGB*>(previous);
            // Only r, g and b are read and only the prev_ fields are written, so the order in
            // which the effects are visited doesn't change the result.
            current->prev_r = before->r;
            current->prev_g = before->g;
            current->prev_b = before->b;
        }
        return false;
    });
}

// Takes every entry naming the effect off the scene's tracks, so that no track keeps
// naming an id that a later effect may take.
void UnlinkEverywhere(Scene& scene, Effect& effect) {
    auto drop = [&](Track& track) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // advances by itself only when the entry stays.
        for (auto it = track.begin(); it != track.end();) {
            if (it->second == effect.id)
                it = track.erase(it);
            else
                ++it;
        }
    };
    // Links sit in two places, the tracks per channel group of each fixture role and the single
    // track of each rectangle role; both have to be searched.
    for (auto& [fixture_id, role] : scene.roles)
        for (auto& [group, track] : role->tracks) drop(track);
    for (auto& [rect_id, rect_role] : scene.rect_roles) drop(rect_role->track);
    // No track entry names the effect any more, so its count is set to match.
    effect.link_count = 0;
}

// At least two fixture ids; false otherwise.
bool ReadFixturePair(const EventData* ed, std::vector<int>& ids) {
    // The ids are only counted, not compared: the same id given twice passes.
    return keys::ReadIntArray(ed, "fixture_ids", ids) && ids.size() >= 2;
}

}  // namespace

// ---- factories ----

int DmxMng::CreateEffectForFixture(int area_id, int scene_id, int fixture_model_id, int group,
                                   const std::string& type, Effect*& out) {
    // Cleared first, so that every failing return leaves the caller with null. On success the new
    // effect is not yet part of the scene, and the caller has to add or delete it.
    out = nullptr;
    FixtureModel* model = nullptr;
    if (FindFixtureModel(fixture_model_id, model) != 0) return 1;
    // The group is an index into the model's metas: a model with 3 of them accepts 0 to 2.
    if (group < 0 || group >= static_cast<int>(model->metas.size())) return 1;
    FixtureModelMeta* meta = model->metas[static_cast<size_t>(group)];
    if (meta == nullptr) return 1;
    Scene* scene = nullptr;
    // A failed scene lookup passes its own code on, while a bad model or group gives 1.
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    out = EffectTypeFactory::Make(TargetOf(meta), type, scene);
    return out != nullptr ? 0 : zu::kBadEffectType;
}

int DmxMng::CreateEffectForRect(int area_id, int scene_id, int rect_id, const std::string& type, Effect*& out) {
    out = nullptr;
    RectObj* rect = nullptr;
    if (FindRect(area_id, rect_id, rect) != 0) return 1;
    // A rectangle without width or height can't carry an effect. One with swapped edges, such as l
    // = 80 and r = 20, is accepted.
    if (rect->l == rect->r || rect->t == rect->b) return 1;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    out = EffectTypeFactory::Make(EffectTarget::kRect, type, scene);
    return out != nullptr ? 0 : zu::kBadEffectType;
}

// ---- commands ----

int DmxMng::OnSceneAddEffect(EventData* ed) {
    // The model and group ids are required even when a rect_id makes them unused.
    if (!keys::HasInts(ed, {"area_id", "scene_id", "fixture_model_id", "meta_id"}) ||
        !keys::HasString(ed, "effect_type"))
        return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    const std::string type = ed->GetString("effect_type");
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    const int rect_id = keys::IntOr(ed, "rect_id", -1);
    Effect* effect = nullptr;
    // A rect_id that is missing or -1 chooses the fixture's channel group; any other value is
    // looked up as a rectangle of the area.
    const int rc = rect_id == -1 ? CreateEffectForFixture(area_id, scene_id, ed->GetInt("fixture_model_id"),
                                                          ed->GetInt("meta_id"), type, effect)
                                 : CreateEffectForRect(area_id, scene_id, rect_id, type, effect);
    if (rc != 0) return rc;
    // One request carries both the type and the effect's settings.
    effect->FromJson(ed->doc);
    int id = -1;
    // Passes -1 as no particular id and replies with the value found there after the call. If the
    // scene refuses the effect, it still belongs to this method and is deleted.
    if (scene->AddEffect(effect, &id) != 0) {
        delete effect;
        return zu::kFail;
    }
    JsonReply reply;
    reply.AddInt("id", id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnSceneUpdateEffect(EventData* ed) {
    int effect_id = 0;
    // The effect may be named by "id" or "effect_id"; "id" wins when both are there, and
    // "effect_id" is read only if the first is missing.
    if (!keys::HasInts(ed, {"area_id", "scene_id"}) || !(ed->GetInt("id", effect_id) || ed->GetInt("effect_id", effect_id)))
        return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene); rc != 0) return rc;
    Effect* effect = nullptr;
    if (scene->FindEffect(effect_id, effect) != 0) return zu::kFail;
    // Before the change: the change shows in the neighbours' previous colours only at
    // the next update.
    RefreshPreviousColours(*scene);
    effect->FromJson(ed->doc);
    // Comes after the settings are read, so that the scene's length is worked out from the new
    // ones.
    scene->UpdateDuration();
    return zu::kOk;
}

int DmxMng::OnSceneGetEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "id"})) return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene); rc != 0) return rc;
    Effect* effect = nullptr;
    if (scene->FindEffect(ed->GetInt("id"), effect) != 0) return zu::kFail;
    JsonReply reply;
    effect->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnSceneDelEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "id"})) return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene); rc != 0) return rc;
    Effect* effect = nullptr;
    if (scene->FindEffect(ed->GetInt("id"), effect) != 0) return zu::kFail;
    // Off every track first: a track entry left behind would name whatever effect
    // takes the id next.
    UnlinkEverywhere(*scene, *effect);
    scene->DelEffect(effect->id);
    // The scene's length depends on its effects, so it is worked out again once this one is gone.
    scene->UpdateDuration();
    return zu::kOk;
}

int DmxMng::OnSceneForEachEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id"})) return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene); rc != 0) return rc;
    // Sends one reply per visited effect; the result of the walk becomes the command's result.
    return scene->ForEachEffect([&](Effect* effect) {
        JsonReply reply;
        effect->ToJson(reply);
        return ReplyWalk(ed, reply);
    });
}

int DmxMng::OnSceneGetCountOfEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id"})) return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene); rc != 0) return rc;
    JsonReply reply;
    reply.AddInt("count", static_cast<int>(scene->effects.size()));
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnSceneJudgeSameFixtures(EventData* ed) {
    std::vector<int> ids;
    if (!keys::HasInts(ed, {"area_id", "scene_id"}) || !ReadFixturePair(ed, ids)) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    // Only the first two count; both must still be fixtures of the project.
    Fixture* a = nullptr;
    Fixture* b = nullptr;
    if (FindFixture(ids[0], a) != 0 || FindFixture(ids[1], b) != 0) return zu::kFail;
    Role* role = nullptr;
    // Makes sure both fixtures have a role before they are compared, so this question can add
    // roles to the scene. The pointer itself isn't used, since SameEffects looks the fixtures up
    // by id.
    if (int rc = GetOrAddRole(area_id, scene_id, ids[0], role); rc != 0) return rc;
    if (int rc = GetOrAddRole(area_id, scene_id, ids[1], role); rc != 0) return rc;
    // Fixtures of different models are never the same; their effects are then not compared at all.
    const bool same = a->model_id == b->model_id && scene->SameEffects(ids[0], ids[1]);
    JsonReply reply;
    reply.AddInt("same", same ? 1 : 0);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnSceneGroupFixtures(EventData* ed) {
    std::vector<int> ids;
    if (!keys::HasInts(ed, {"area_id", "scene_id"}) || !ReadFixturePair(ed, ids)) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    std::vector<std::pair<int, std::string>> keyed;
    for (int fixture_id : ids) {
        Role* role = nullptr;
        // A failure ends the command without a reply, but roles added for earlier fixtures in the
        // list stay in the scene.
        if (int rc = GetOrAddRole(area_id, scene_id, fixture_id, role); rc != 0) return rc;
        std::string key;
        role->MakeFixtureEffectKey(key);
        keyed.emplace_back(fixture_id, std::move(key));
    }
    // Fixtures with equal keys end up next to each other, in list order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    std::vector<int> sorted_ids;
    std::vector<int> groups;
    // Turns the sorted list into run lengths: a key that differs from the one before opens a new
    // group. If fixtures 5, 7 and 9 have the keys A, B and A, the ids come out as 5, 9, 7 and the
    // groups as 2, 1, so a reader takes two ids for the first group and one for the second.
    for (size_t i = 0; i < keyed.size(); ++i) {
        sorted_ids.push_back(keyed[i].first);
        if (i == 0 || keyed[i].second != keyed[i - 1].second)
            groups.push_back(1);
        else
            ++groups.back();
    }
    JsonReply reply;
    reply.AddIntArray("ids", sorted_ids);
    reply.AddIntArray("groups", groups);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnSceneGetEffectParttimes(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "effect_id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    // The channel group is optional here; -1 is passed on to MarkEffectTicks when the request
    // names none.
    const int group = keys::IntOr(ed, "meta_id", -1);
    std::vector<int> fixture_ids;
    keys::ReadIntArray(ed, "fixture_ids", fixture_ids);
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    // No fixtures in the request means those of the whole area, taken as a copy. An area without
    // fixtures fails.
    if (fixture_ids.empty()) fixture_ids = area->fixture_ids;
    if (fixture_ids.empty()) return zu::kFail;

    // One set of bits collects the marks of all the fixtures, so a run counts as free only where
    // none of them has marked a tick.
    FreeTimeBits bits;
    for (int fixture_id : fixture_ids) {
        Role* role = nullptr;
        if (int rc = GetOrAddRole(area_id, scene_id, fixture_id, role); rc != 0) return rc;
        role->MarkEffectTicks(bits, ed->GetInt("effect_id"), group);
    }
    std::vector<int> starts;
    std::vector<int> ends;
    // The runs are in ticks up to the scene's timeline length and are reported in milliseconds, 40
    // to a tick: a run from 25 to 50 becomes 1000 to 2000. Entry i of both arrays belongs to the
    // same run.
    for (const auto& [start, end] : bits.FreeRuns(scene->timeline_length)) {
        starts.push_back(start * 40);
        ends.push_back(end * 40);
    }
    JsonReply reply;
    reply.AddIntArray("parttime_s", starts);
    reply.AddIntArray("parttime_e", ends);
    Reply(ed, reply);
    return zu::kOk;
}
