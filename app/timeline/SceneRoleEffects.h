#pragma once

#include <vector>

class UIDataServer;
namespace zuvaro::dmx {
class Scene;
}

// Questions about a scene's tracks that read the engine's objects and make no role: the
// track commands create a fixture's role as they go.

// Whether the fixture's role in the scene links an effect that the scene holds; with
// rgbOnly, only its RGB channel groups count. The scene is read once by the caller: asking
// for it costs a copy of the whole scene.
bool RoleHasEffects(UIDataServer& facade, const zuvaro::dmx::Scene& scene, int fixtureId, bool rgbOnly);

// The fixtures of the area under the rectangle whose RGB tracks in the scene hold effects:
// the ones an effect placed on the rectangle clears.
std::vector<int> FixturesWithColourEffectsUnderRect(UIDataServer& facade, int areaId, int sceneId, int rectId);
