// Effect track commands: linking a scene's effects onto the tracks of fixtures and
// rectangles, reading, changing and unlinking them by slot, and copying an effect
// into the free time of a track.
#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/FreeTimeBits.h"
#include "core/model/IdRule.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

namespace {

// The track of a channel group of the fixture's role, made on first use.
int FindFixtureTrack(DmxMng& mng, int area_id, int scene_id, int fixture_id, int group, Scene*& scene,
                     Track*& track) {
    // After a failure the track is null, but the scene may already be set, so callers must go by
    // the return code and not by the scene pointer.
    track = nullptr;
    if (int rc = mng.FindScene(area_id, scene_id, scene); rc != 0) return rc;
    Role* role = nullptr;
    // Because a missing role is added here, even a command that only reads or counts can leave the
    // scene with a new role for the fixture.
    if (int rc = mng.GetOrAddRole(area_id, scene_id, fixture_id, role); rc != 0) return rc;
    // Looked up with find and not with [], so a group the role does not have gives 1 and no track
    // is made up for it.
    auto it = role->tracks.find(group);
    if (it == role->tracks.end()) return 1;
    // The pointer leads into the role itself: what is linked through it changes the scene at once,
    // and it must not be used after the role is removed.
    track = &it->second;
    return 0;
}

// The track of the rectangle's role, made on first use.
int FindRectTrack(DmxMng& mng, int area_id, int scene_id, int rect_id, Scene*& scene, Track*& track) {
    track = nullptr;
    if (int rc = mng.FindScene(area_id, scene_id, scene); rc != 0) return rc;
    RectRole* rect_role = nullptr;
    // The scene is looked up first, so an unknown scene fails before a role is added. A
    // rectangle's role has one track, which is why no group is passed.
    if (int rc = mng.GetOrAddRectRole(area_id, scene_id, rect_id, rect_role); rc != 0) return rc;
    track = &rect_role->track;
    return 0;
}

// Adds an entry after the largest slot; the effect gains a link.
int LinkOnTrack(Track& track, Effect* effect, int* slot) {
    // The new slot is worked out from those already on the track. If that fails, neither the track
    // nor the link count has changed.
    int next = 0;
    if (!ResolveId(track, next)) return 1;
    track[next] = effect->id;
    // The count stands for track entries, not for tracks or fixtures: an effect put twice on one
    // track has two links. Entry and count must change together, because DropLink destroys the
    // effect by this number.
    ++effect->link_count;
    if (slot != nullptr) *slot = next;
    return 0;
}

// Goes from slot to effect id on the track, then from id to effect in the scene. It fails for an
// empty slot and also for an entry whose effect the scene no longer has.
int EffectAtSlot(Scene* scene, const Track& track, int slot, Effect*& out) {
    out = nullptr;
    auto it = track.find(slot);
    if (it == track.end()) return 1;
    return scene->FindEffect(it->second, out);
}

// Takes the first entry in track order that covers the tick, so with overlapping effects the
// earlier one in the track wins. The id is set to -1 up front and stays so when nothing covers the
// tick.
int CoveringEffect(Scene* scene, const Track& track, int tick, int* effect_id) {
    if (effect_id != nullptr) *effect_id = -1;
    for (const auto& [slot, id] : track) {
        Effect* effect = nullptr;
        if (scene->FindEffect(id, effect) != 0) continue;
        // The end tick is not part of the effect: one from 10 to 20 covers 10 and 19 but not 20,
        // so an effect starting at 20 can follow it without both claiming that tick.
        if (effect->tick_s <= tick && tick < effect->tick_e) {
            if (effect_id != nullptr) *effect_id = id;
            return 0;
        }
    }
    return 1;
}

// One link fewer for the effect; destroyed when none is left.
void DropLink(Scene* scene, Effect* effect) {
    // A count of 2 drops to 1 and the effect stays; a count of 1 drops to 0 and it is deleted.
    // Callers must not touch the effect pointer after this call.
    if (--effect->link_count <= 0) {
        effect->link_count = 0;
        scene->DelEffect(effect->id);
    }
}

// Removes one entry by slot, or every entry of an effect when the slot is -1. A slot takes
// precedence, and effect_id is then ignored.
int Unlink(Scene* scene, Track& track, int slot, int effect_id) {
    if (slot != -1) {
        auto it = track.find(slot);
        if (it == track.end()) return 1;
        Effect* effect = nullptr;
        // The effect is looked up while the iterator is still valid, since erasing the entry ends
        // its use. When the lookup fails the track is left as it was.
        if (scene->FindEffect(it->second, effect) != 0) return 1;
        track.erase(it);
        DropLink(scene, effect);
    } else if (effect_id != -1) {
        for (auto it = track.begin(); it != track.end();) {
            if (it->second != effect_id) {
                ++it;
                continue;
            }
            // erase returns the next entry, so the loop must not advance as well. The effect is
            // looked up again for each entry, because dropping an earlier link may have destroyed
            // it. With effect 7 in slots 1 and 3 and a link count of 3, both entries go and the
            // effect lives on with 1.
            it = track.erase(it);
            // An entry whose effect the scene no longer holds names nothing: it just goes.
            Effect* effect = nullptr;
            if (scene->FindEffect(effect_id, effect) == 0) DropLink(scene, effect);
        }
    }
    // Also reached when no entry matched or when slot and effect id are both -1; the call then
    // still reports success.
    scene->PurgeUnlinkedEffects();
    return 0;
}

// Visits in track order, and an effect linked twice is visited twice. Entries without an effect
// are passed over. A visitor that returns true stops the walk, which does not change the result of
// 0.
int WalkTrack(Scene* scene, const Track& track, const DmxMng::Visitor<Effect>& visit) {
    for (const auto& [slot, id] : track) {
        Effect* effect = nullptr;
        if (scene->FindEffect(id, effect) != 0) continue;
        if (visit(effect)) break;
    }
    return 0;
}

// The rectangle form is taken when the request names a rectangle and fixture -1.
bool RectForm(const EventData* ed) { return keys::HasInts(ed, {"rect_id"}) && ed->GetInt("fixture_id") == -1; }

}  // namespace

// ---- operations ----

int DmxMng::AddEffectToFixture(int area_id, int scene_id, int fixture_id, int group, Effect* effect, int* slot) {
    if (effect == nullptr) return 1;
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindFixtureTrack(*this, area_id, scene_id, fixture_id, group, scene, track); rc != 0) return rc;
    if (LinkOnTrack(*track, effect, slot) != 0) return 1;
    // Comes after the link is made, so a failed link leaves the scene's duration alone.
    scene->RaiseDuration(effect);
    return 0;
}

int DmxMng::AddEffectToRect(int area_id, int scene_id, int rect_id, Effect* effect, int* slot) {
    if (effect == nullptr) return 1;
    // The rectangle is needed to find the fixtures under it: without it nothing is linked.
    RectObj* rect = nullptr;
    // Checked before FindRectTrack, which would otherwise add a role to the scene for a rectangle
    // that does not exist.
    if (FindRect(area_id, rect_id, rect) != 0) return 1;
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindRectTrack(*this, area_id, scene_id, rect_id, scene, track); rc != 0) return rc;
    if (LinkOnTrack(*track, effect, slot) != 0) return 1;

    // The rectangle's effect takes over the RGB groups of every fixture under it.
    Area* area = nullptr;
    // The result is not tested: the rectangle and the scene were found above under the same area
    // id, and the next line relies on the area being there.
    FindArea(area_id, area);
    // The loop runs over a copy, so a change to the area's list by one of the calls below cannot
    // disturb it.
    const std::vector<int> fixture_ids = area->fixture_ids;
    for (int fixture_id : fixture_ids) {
        Fixture* fixture = nullptr;
        // From here on a fixture that cannot be handled is skipped and does not fail the call, as
        // the rectangle's link is already in place.
        if (FindFixture(fixture_id, fixture) != 0 || !FixtureIntersectsRect(*fixture, *rect)) continue;
        Role* role = nullptr;
        FixtureModel* model = nullptr;
        if (GetOrAddRole(area_id, scene_id, fixture_id, role) != 0) continue;
        if (FindFixtureModel(fixture->model_id, model) != 0) continue;
        // The position of a meta in the model is also the group number of its track in the role.
        // If the second and third metas are RGB, tracks 1 and 2 are cleared and track 0 keeps its
        // effects.
        for (size_t i = 0; i < model->metas.size(); ++i)
            if (dynamic_cast<FixtureModelMetaRGB*>(model->metas[i]) != nullptr) role->ClearTrack(static_cast<int>(i));
    }
    // Runs after the tracks are cleared, since effects taken off there can matter for the scene's
    // length as well as the new one.
    scene->UpdateDuration();
    return 0;
}

int DmxMng::GetEffectOfFixture(int area_id, int scene_id, int fixture_id, int group, int slot, Effect*& out) {
    // Cleared before any lookup, so the caller never keeps an old pointer when the scene, the role
    // or the group is not found.
    out = nullptr;
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindFixtureTrack(*this, area_id, scene_id, fixture_id, group, scene, track); rc != 0) return rc;
    return EffectAtSlot(scene, *track, slot, out);
}

int DmxMng::GetEffectOfRect(int area_id, int scene_id, int rect_id, int slot, Effect*& out) {
    out = nullptr;
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindRectTrack(*this, area_id, scene_id, rect_id, scene, track); rc != 0) return rc;
    return EffectAtSlot(scene, *track, slot, out);
}

int DmxMng::TickToEffectOfFixture(int area_id, int scene_id, int fixture_id, int group, int tick, int* effect_id) {
    // Set before the track lookup, so -1 also comes back when that fails and CoveringEffect is not
    // reached.
    if (effect_id != nullptr) *effect_id = -1;
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindFixtureTrack(*this, area_id, scene_id, fixture_id, group, scene, track); rc != 0) return rc;
    return CoveringEffect(scene, *track, tick, effect_id);
}

int DmxMng::TickToEffectOfRect(int area_id, int scene_id, int rect_id, int tick, int* effect_id) {
    if (effect_id != nullptr) *effect_id = -1;
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindRectTrack(*this, area_id, scene_id, rect_id, scene, track); rc != 0) return rc;
    return CoveringEffect(scene, *track, tick, effect_id);
}

int DmxMng::DelEffectOfFixture(int area_id, int scene_id, int fixture_id, int group, int slot, int effect_id) {
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindFixtureTrack(*this, area_id, scene_id, fixture_id, group, scene, track); rc != 0) return rc;
    return Unlink(scene, *track, slot, effect_id);
}

int DmxMng::DelEffectOfRect(int area_id, int scene_id, int rect_id, int slot, int effect_id) {
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindRectTrack(*this, area_id, scene_id, rect_id, scene, track); rc != 0) return rc;
    return Unlink(scene, *track, slot, effect_id);
}

int DmxMng::ForEachEffectOfFixture(int area_id, int scene_id, int fixture_id, int group,
                                   const Visitor<Effect>& visit) {
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindFixtureTrack(*this, area_id, scene_id, fixture_id, group, scene, track); rc != 0) return rc;
    return WalkTrack(scene, *track, visit);
}

int DmxMng::ForEachEffectOfRect(int area_id, int scene_id, int rect_id, const Visitor<Effect>& visit) {
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindRectTrack(*this, area_id, scene_id, rect_id, scene, track); rc != 0) return rc;
    return WalkTrack(scene, *track, visit);
}

int DmxMng::CollectFreePartTimes(int area_id, int scene_id, int fixture_id, int group,
                                 std::vector<std::pair<int, int>>& out) {
    out.clear();
    Scene* scene = nullptr;
    Track* track = nullptr;
    if (int rc = FindFixtureTrack(*this, area_id, scene_id, fixture_id, group, scene, track); rc != 0) return rc;
    FreeTimeBits bits;
    // FindRole can return null, but FindFixtureTrack has just found or added this fixture's role,
    // so the order of the two calls matters.
    scene->FindRole(fixture_id)->MarkEffectTicks(bits, -1, group);
    out = bits.FreeRuns(scene->timeline_length);
    return 0;
}

// Returns 0 even when no free run holds the tick, and then leaves run untouched. The caller has to
// preset it to tell the cases apart. With free runs 0 to 10 and 20 to 40, tick 25 gives 20 to 40,
// while tick 10 gives nothing.
int DmxMng::FindFreePartTimeAt(int area_id, int scene_id, int fixture_id, int group, int tick,
                               std::pair<int, int>& run) {
    std::vector<std::pair<int, int>> runs;
    if (int rc = CollectFreePartTimes(area_id, scene_id, fixture_id, group, runs); rc != 0) return rc;
    for (const auto& r : runs) {
        if (r.first <= tick && tick < r.second) {
            run = r;
            break;
        }
    }
    return 0;
}

// ---- commands ----

namespace {

// The scene ("area_id", "scene_id") a request names and its effect ("effect_id").
int FindSceneEffect(const DmxMng& mng, EventData* ed, Scene*& scene, Effect*& effect) {
    // Callers check beforehand that the keys are there. Unlike the track lookups, this one adds no
    // role to the scene.
    if (mng.FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene) != 0) return zu::kFail;
    return scene->FindEffect(ed->GetInt("effect_id"), effect) != 0 ? zu::kFail : zu::kOk;
}

}  // namespace

int DmxMng::OnAddEffect(EventData* ed) {
    // The rectangle form also has to send "meta_id", although it is not used there, and
    // "fixture_id" as -1.
    if (!keys::HasInts(ed, {"area_id", "scene_id", "effect_id", "fixture_id", "meta_id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    Scene* scene = nullptr;
    Effect* effect = nullptr;
    if (FindSceneEffect(*this, ed, scene, effect) != zu::kOk) return zu::kFail;
    int slot = 0;
    const int rc = RectForm(ed)
                       ? AddEffectToRect(area_id, scene_id, ed->GetInt("rect_id"), effect, &slot)
                       : AddEffectToFixture(area_id, scene_id, ed->GetInt("fixture_id"), ed->GetInt("meta_id"), effect,
                                            &slot);
    if (rc != 0) return rc;
    JsonReply reply;
    // "id" is the slot on the track, and "effect_id" is the effect's id in the scene. OnGetEffect
    // and OnUpdateEffect expect the slot, sent under the key "effect_id".
    reply.AddInt("id", slot);
    reply.AddInt("effect_id", effect->id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnAddEffectBatch(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "meta_id", "effect_id"}) || !keys::HasArray(ed, "fixture_ids"))
        return zu::kFail;
    std::vector<int> fixture_ids;
    keys::ReadIntArray(ed, "fixture_ids", fixture_ids);
    if (fixture_ids.empty()) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    Scene* scene = nullptr;
    Effect* effect = nullptr;
    if (FindSceneEffect(*this, ed, scene, effect) != zu::kOk) return zu::kFail;
    // The links made before a failing fixture stay, and the reply lists them.
    std::vector<int> slots;
    int rc = 0;
    for (int fixture_id : fixture_ids) {
        int slot = 0;
        // All the fixtures link the same effect, which gains one link per entry; a fixture listed
        // twice gets two slots.
        rc = AddEffectToFixture(area_id, scene_id, fixture_id, ed->GetInt("meta_id"), effect, &slot);
        if (rc != 0) break;
        slots.push_back(slot);
    }
    JsonReply reply;
    reply.AddIntArray("ids", slots);
    reply.AddInt("effect_id", effect->id);
    Reply(ed, reply);
    // The result goes back along with the reply: if the second of three fixtures fails, the reply
    // holds one slot and the code is that of the failure.
    return rc;
}

namespace {
// The effect a request names on a fixture's or a rectangle's track.
int FindRequestedEffect(DmxMng& mng, EventData* ed, Effect*& effect) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "fixture_id", "meta_id", "effect_id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    // The request's "effect_id" is passed on as the slot, not as the effect's id in the scene.
    return RectForm(ed) ? mng.GetEffectOfRect(area_id, scene_id, ed->GetInt("rect_id"), ed->GetInt("effect_id"), effect)
                        : mng.GetEffectOfFixture(area_id, scene_id, ed->GetInt("fixture_id"), ed->GetInt("meta_id"),
                                                 ed->GetInt("effect_id"), effect);
}
}  // namespace

int DmxMng::OnGetEffect(EventData* ed) {
    Effect* effect = nullptr;
    if (const int rc = FindRequestedEffect(*this, ed, effect); rc != 0) return rc;
    JsonReply reply;
    effect->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnUpdateEffect(EventData* ed) {
    Effect* effect = nullptr;
    if (const int rc = FindRequestedEffect(*this, ed, effect); rc != 0) return rc;
    // The effect itself is changed, not the link, so the edit shows on each track that links it.
    effect->FromJson(ed->doc);
    return zu::kOk;
}

int DmxMng::OnDelEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "fixture_id", "meta_id"})) return zu::kFail;
    // One of the two keys is needed, because with neither Unlink would remove no entry and still
    // report success.
    if (!keys::HasInts(ed, {"id"}) && !keys::HasInts(ed, {"effect_id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    // Here "id" is the slot and "effect_id" the effect's id in the scene. With id 2 and effect_id
    // 7, only slot 2 is removed, whatever effect it holds.
    const int slot = keys::IntOr(ed, "id", -1);
    const int effect_id = keys::IntOr(ed, "effect_id", -1);
    return RectForm(ed) ? DelEffectOfRect(area_id, scene_id, ed->GetInt("rect_id"), slot, effect_id)
                        : DelEffectOfFixture(area_id, scene_id, ed->GetInt("fixture_id"), ed->GetInt("meta_id"), slot,
                                             effect_id);
}

int DmxMng::OnForEachEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "fixture_id", "meta_id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    // The value of ReplyWalk is handed on as the visitor's result, so the receiver of the replies
    // can end the walk.
    auto visit = [&](Effect* effect) {
        JsonReply reply;
        effect->ToJson(reply);
        return ReplyWalk(ed, reply);
    };
    return RectForm(ed) ? ForEachEffectOfRect(area_id, scene_id, ed->GetInt("rect_id"), visit)
                        : ForEachEffectOfFixture(area_id, scene_id, ed->GetInt("fixture_id"), ed->GetInt("meta_id"),
                                                 visit);
}

int DmxMng::OnGetCountOfEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "fixture_id", "meta_id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    Scene* scene = nullptr;
    Track* track = nullptr;
    // Entries whose effect is gone count too.
    const int rc = RectForm(ed) ? FindRectTrack(*this, area_id, scene_id, ed->GetInt("rect_id"), scene, track)
                                : FindFixtureTrack(*this, area_id, scene_id, ed->GetInt("fixture_id"),
                                                   ed->GetInt("meta_id"), scene, track);
    JsonReply reply;
    // The track is null after a failed lookup, so its size is read only on success. On failure a
    // count of 0 is still sent, together with the error code.
    reply.AddInt("count", rc == 0 ? static_cast<int>(track->size()) : 0);
    Reply(ed, reply);
    return rc;
}

int DmxMng::OnTickToIDOfEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "fixture_id", "meta_id", "tick_ms"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    // One tick is 40 ms and the division drops the rest: 1000 ms is tick 25, and 1039 ms is still
    // tick 25.
    const int tick = ed->GetInt("tick_ms") / 40;
    int effect_id = -1;
    const int rc = RectForm(ed) ? TickToEffectOfRect(area_id, scene_id, ed->GetInt("rect_id"), tick, &effect_id)
                                : TickToEffectOfFixture(area_id, scene_id, ed->GetInt("fixture_id"),
                                                        ed->GetInt("meta_id"), tick, &effect_id);
    // When no effect covers the tick the code is 1 and no reply is sent, so a reply never carries
    // -1 for that case.
    if (rc != 0) return rc;
    JsonReply reply;
    reply.AddInt("id", effect_id);
    Reply(ed, reply);
    return zu::kOk;
}

namespace {
// A copy of the source placed at the start of the free run that holds the tick on the
// fixture's track, added to the scene without links. 10 when it does not fit there.
int MakeCopyInFreeTime(DmxMng& mng, int area_id, int scene_id, int fixture_id, int group, int tick,
                       Scene* scene, Effect* source, Effect*& copy) {
    copy = nullptr;
    // Keeps its -1 values when no free run holds the tick. The run then has length 0, and an
    // effect longer than that is refused below.
    std::pair<int, int> run{-1, -1};
    if (int rc = mng.FindFreePartTimeAt(area_id, scene_id, fixture_id, group, tick, run); rc != 0) return rc;
    const int duration = source->GetDuration();
    // The whole run counts, not just what is left after the tick. For tick 25 in a run from 20 to
    // 40, a duration of 15 is placed from 20 to 35, while 21 is refused. The 64-bit subtraction
    // cannot overflow.
    if (static_cast<int64_t>(duration) > static_cast<int64_t>(run.second) - run.first) return zu::kNoFreeTime;
    Effect* clone = source->Clone(scene);
    // The copy is on no track yet. A count carried over from the source would keep DropLink from
    // ever reaching zero and freeing it.
    clone->link_count = 0;
    int id = -1;
    if (scene->AddEffect(clone, &id) != 0) {
        // The scene did not take the copy, so it is freed here; once added, it belongs to the
        // scene.
        delete clone;
        return 1;
    }
    clone->tick_s = run.first;
    clone->tick_e = run.first + duration;
    copy = clone;
    return 0;
}
}  // namespace

int DmxMng::OnCopyEffect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "effect_id", "fixture_id", "meta_id", "tick_ms"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    const int fixture_id = ed->GetInt("fixture_id");
    const int group = ed->GetInt("meta_id");
    Scene* scene = nullptr;
    Effect* source = nullptr;
    if (FindSceneEffect(*this, ed, scene, source) != zu::kOk) return zu::kFail;
    Effect* copy = nullptr;
    // When the copy does not fit, the code for missing free time is returned as it is and no reply
    // is sent.
    if (int rc = MakeCopyInFreeTime(*this, area_id, scene_id, fixture_id, group, ed->GetInt("tick_ms") / 40, scene,
                                    source, copy);
        rc != 0)
        return rc;
    int slot = 0;
    // Can link through the role directly, because the search for free time has already found or
    // added the fixture's role.
    if (int rc = scene->AddEffectToRole(fixture_id, group, copy, &slot); rc != 0) return rc;
    JsonReply reply;
    reply.AddInt("id", slot);
    // This is the new effect's id, not that of the source named in the request.
    reply.AddInt("effect_id", copy->id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnCopyEffectLink(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "effect_id", "meta_id", "tick_ms"}) ||
        !keys::HasArray(ed, "fixture_ids"))
        return zu::kFail;
    std::vector<int> fixture_ids;
    keys::ReadIntArray(ed, "fixture_ids", fixture_ids);
    if (fixture_ids.empty()) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int scene_id = ed->GetInt("scene_id");
    const int group = ed->GetInt("meta_id");
    Scene* scene = nullptr;
    Effect* source = nullptr;
    if (FindSceneEffect(*this, ed, scene, source) != zu::kOk) return zu::kFail;
    // The free time is that of the first fixture's track; every fixture links the copy.
    Effect* copy = nullptr;
    if (int rc = MakeCopyInFreeTime(*this, area_id, scene_id, fixture_ids.front(), group, ed->GetInt("tick_ms") / 40,
                                    scene, source, copy);
        rc != 0)
        return rc;
    // The fixtures share a single copy, so a later change made through one of them applies to the
    // others too.
    std::vector<int> slots;
    int rc = 0;
    for (int fixture_id : fixture_ids) {
        // A fixture new to the scene gets its role first.
        Role* role = nullptr;
        rc = GetOrAddRole(area_id, scene_id, fixture_id, role);
        int slot = 0;
        if (rc == 0) rc = scene->AddEffectToRole(fixture_id, group, copy, &slot);
        // Stops at the first failure. The slots filled so far are still sent in the reply, and the
        // failure code is returned with it.
        if (rc != 0) break;
        slots.push_back(slot);
    }
    JsonReply reply;
    reply.AddIntArray("ids", slots);
    reply.AddInt("effect_id", copy->id);
    Reply(ed, reply);
    return rc;
}
