#pragma once

#include <string>
#include <vector>

#include "core/model/ChannelStep.h"
#include "core/model/DMXObj.h"
#include "core/model/FlatMap.h"
#include "core/model/FreeTimeBits.h"
#include "core/model/Scene.h"
#include "core/model/Track.h"

namespace zuvaro::dmx {

class Effect;
class Fixture;
class FixtureModel;
class FixtureModelMeta;

// The part of a scene that drives one fixture: one track per channel group of the
// fixture's model, keyed by the group's position from 0. Owned by its scene.
class Role : public DMXObj {
public:
    // Most models have one or two channel groups: their tracks take no allocation of their own.
    using Tracks = FlatMap<Track, 2>;

    explicit Role(Scene* owner);

    // The scene that owns the role.
    Scene* scene() const { return static_cast<Scene*>(owner_); }

    // A copy owned by (and belonging to) new_owner, with equal tracks.
    virtual Role* Clone(Scene* new_owner);

    // The steps of the fixture at the tick, channel group after channel group: each
    // group from the first effect of its track (slot order) that covers the tick, or
    // driven level-0 steps when none does. A group always yields its channel count.
    static void RenderTracks(const Role& role, int tick, Fixture* fixture, FixtureModel* model,
                             std::vector<ChannelStep>& out);
    // One channel group of RenderTracks: the steps of its covering effect (null for none),
    // then level 0 up to the group's channel count.
    static void RenderGroup(Effect* effect, int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                            std::vector<ChannelStep>& out);
    // The first effect of the track, in slot order, that the scene holds and that
    // covers the tick; null when none does.
    static Effect* FirstCovering(const Track& track, const Scene& scene, int tick);

    int id = -1;  // the fixture id once added to the scene
    int model_id = -1;
    int fixture_id = -1;
    Tracks tracks;

    // ---- tracks as the effect commands see them ----
    // Sets the ticks taken on the track of `group` (every track for -1) by the effects
    // that the scene holds, leaving out the effect `skip_effect_id` (-1: none).
    void MarkEffectTicks(FreeTimeBits& bits, int skip_effect_id, int group) const;
    // Unlinks every entry of the track of `group` (every track for -1) and empties it;
    // an effect left without links is destroyed.
    void ClearTrack(int group);
    // A text that equals another role's exactly when both have the same model and the
    // same effect ids on the same tracks in the same order.
    void MakeFixtureEffectKey(std::string& out) const;
};

}  // namespace zuvaro::dmx
