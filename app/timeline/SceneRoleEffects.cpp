/*
 * Answers from the engine's model objects whether a fixture has effects in a scene, and which
 * fixtures under a rectangle have colour effects. The second question runs the first on the
 * fixtures of the area and asks the engine for rectangles only where the answer was yes.
 */
#include "timeline/SceneRoleEffects.h"

#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

#include <algorithm>

namespace {
constexpr int kRgbKind = 3;
}

bool RoleHasEffects(UIDataServer& facade, const zuvaro::dmx::Scene& scene, int fixtureId, bool rgbOnly)
{
    // A role can be listed with a null pointer; that counts as no effects, like no role at all.
    const auto role = scene.roles.find(fixtureId);
    if (role == scene.roles.end() || !role->second)
        return false;
    const zuvaro::dmx::FixtureModel* model = nullptr;
    if (rgbOnly) {
        const zuvaro::dmx::Fixture* fixture = facade.GetFixture(fixtureId);
        model = fixture ? facade.GetFixtureModel(fixture->model_id) : nullptr;
        if (!model)
            return false;
    }
    for (const auto& [group, track] : role->second->tracks) {
        if (rgbOnly) {
            // The track's group number indexes the model's metas, so negative and too large values
            // are ruled out before the lookup.
            const bool rgb = group >= 0 && size_t(group) < model->metas.size() && model->metas[size_t(group)] &&
                             model->metas[size_t(group)]->kind == kRgbKind;
            if (!rgb)
                continue;
        }
        // A link whose effect id the scene does not hold is passed over.
        for (const auto& [slot, effectId] : track)
            if (scene.effects.count(effectId))
                return true;
    }
    return false;
}

std::vector<int> FixturesWithColourEffectsUnderRect(UIDataServer& facade, int areaId, int sceneId, int rectId)
{
    std::vector<int> found;
    const zuvaro::dmx::Area* area = facade.GetArea(areaId);
    if (!area || area->fixture_ids.empty())
        return found;
    const zuvaro::dmx::Scene* scene = facade.GetScene(areaId, sceneId);
    if (!scene)
        return found;
    for (int id : area->fixture_ids) {
        if (!RoleHasEffects(facade, *scene, id, true))
            continue;
        JsonRequest request;
        request.AddInt("area_id", areaId);
        // Asking for one fixture at a time ties the returned rectangles to that fixture; a failed
        // request leaves it out.
        request.AddIntArray("fixture_ids", {id});
        std::vector<int> rects;
        if (facade.Send("GetFixtureIntersectRect", request,
                        [&rects](EventData* reply) { ReadJsonIntArray(reply, "rect_ids", rects); }) == 0 &&
            std::find(rects.begin(), rects.end(), rectId) != rects.end())
            found.push_back(id);
    }
    return found;
}
