// Rendering of the role tracks of a scene.
#include "core/model/Effect.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

namespace zuvaro::dmx {

// Takes the first entry in the track's own order whose effect covers the tick; the end is
// exclusive, so of effects 0..10 and 10..20 tick 10 gets the second. Ids the scene lacks are
// passed over. The sweep in CompiledFixture has to pick the same effect, so change both together.
Effect* Role::FirstCovering(const Track& track, const Scene& scene, int tick) {
    for (const auto& [slot, effect_id] : track) {
        auto it = scene.effects.find(effect_id);
        if (it == scene.effects.end() || it->second == nullptr) continue;
        Effect* effect = it->second;
        if (effect->tick_s <= tick && tick < effect->tick_e) return effect;
    }
    return nullptr;
}

// Appends the steps group by group in model order. A group without a track or covering effect is
// still rendered, with a null effect, since a step's position in out decides its channel.
void Role::RenderTracks(const Role& role, int tick, Fixture* fixture, FixtureModel* model,
                        std::vector<ChannelStep>& out) {
    if (model == nullptr) return;
    for (size_t g = 0; g < model->metas.size(); ++g) {
        FixtureModelMeta* meta = model->metas[g];
        if (meta == nullptr) continue;
        auto track = role.tracks.find(static_cast<int>(g));
        Effect* effect = (track != role.tracks.end() && role.scene() != nullptr)
                             ? FirstCovering(track->second, *role.scene(), tick)
                             : nullptr;
        RenderGroup(effect, tick, fixture, model, meta, out);
    }
}

void Role::RenderGroup(Effect* effect, int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                       std::vector<ChannelStep>& out) {
    // A negative count becomes 0 here; cast straight to size_t it would make the padding below run
    // almost endlessly.
    const size_t count = meta->channel_count > 0 ? static_cast<size_t>(meta->channel_count) : 0;
    const size_t start = out.size();
    if (effect != nullptr) effect->Compile(tick, fixture, model, meta, out);
    // A group the effect gave fewer steps keeps its place: the rest is level 0, so
    // later groups still land on their own channels.
    for (size_t n = out.size(); n < start + count; ++n) out.push_back(ChannelStep::Level(0));
}

Effect* RectRole::CoveringEffect(const Scene& scene, int tick) const {
    return Role::FirstCovering(track, scene, tick);
}

}  // namespace zuvaro::dmx
