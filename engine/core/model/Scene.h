#pragma once

#include "JsonFwd.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/model/DMXObj.h"
#include "core/model/FlatMap.h"

class JsonReply;

namespace zuvaro::dmx {

class Effect;
class Role;
class RectRole;

// A show part of an area: its effects on a timeline and the roles and rect roles
// whose tracks link them. Owned by its area; owns its roles, rect roles and effects.
// Times are 40 ms ticks.
class Scene : public DMXObj {
public:
    explicit Scene(DMXObj* owner) : DMXObj(owner) {}
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A copy named "<name> copy" with id -1, its own clones of the effects under the
    // same ids, and copies of the roles and rect roles. Not inserted anywhere.
    virtual Scene* Clone();

    void FromJson(const zu::json::Value& in);
    void ToJson(JsonReply& out) const;

    // Effects. Add follows the id rule; Del deletes an unlinked effect and only
    // unlists one that a track still links.
    int AddEffect(Effect* effect, int* id);
    int FindEffect(int id, Effect*& out) const;
    int DelEffect(int id);
    int ForEachEffect(const std::function<bool(Effect*)>& visit) const;
    // The first effect (ascending id) whose end is the given effect's start; out is
    // null when none is. 1 when the id is missing.
    int FindPreviousEffect(int effect_id, Effect*& out) const;

    // Roles, keyed by fixture id.
    int AddRole(Role* role, int* id);
    Role* FindRole(int fixture_id) const;
    int DelRole(int fixture_id);
    int ForEachRole(const std::function<bool(Role*)>& visit) const;

    // Rect roles, keyed by rectangle id.
    int AddRectRole(RectRole* rect_role, int* id);
    RectRole* FindRectRole(int rect_id) const;
    int DelRectRole(int rect_id);
    int ForEachRectRole(const std::function<bool(RectRole*)>& visit) const;

    // Links the effect to the track of a channel group of the fixture's role, in the
    // slot after the largest one (1 on an empty track). 1 when the role or track is missing.
    int AddEffectToRole(int fixture_id, int group_index, Effect* effect, int* slot);

    void CollectRoleFixtureIds(std::vector<int>& out) const;
    void CollectRectRoleIds(std::vector<int>& out) const;
    // timeline_duration = the largest end of the linked effects, 0 when none.
    void UpdateDuration();
    // After a link of the effect: a link can only raise the duration, to the effect's end.
    void RaiseDuration(const Effect* linked);
    // Deletes every effect that no track links.
    void PurgeUnlinkedEffects();

    // Fills fixture tracks up to timeline_duration (rect roles are left alone); both
    // end by recomputing the duration. Stretch lengthens the last effect of each track
    // when no other track continues after it; Repeat appends whole copies of it, each
    // linked wherever the original is, and never past 24 hours of ticks.
    void StretchToEnd();
    void RepeatToEnd();
    // Whether the roles of two fixtures hold the same effect ids, track by track and
    // in slot order (slot numbers themselves are not compared).
    bool SameEffects(int fixture_a, int fixture_b) const;

    int id = -1;
    std::string name;
    int timeline_duration = 0;
    int timeline_length = 1500;
    int next_scene_id = -1;
    int cycles = 0;
    int port_id = -1;
    // Owned; sorted arrays, as a scene keeps thousands of roles and changes them seldom.
    FlatMap<Role*> roles;
    FlatMap<RectRole*> rect_roles;
    std::map<int, Effect*> effects;
};

}  // namespace zuvaro::dmx
