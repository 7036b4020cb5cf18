#pragma once

#include "timeline/ColorMixingParams.h"
#include "timeline/CurveParams.h"
#include "timeline/GradientKeys.h"

#include <functional>
#include <vector>

class JsonRequest;
class UIDataServer;

// The parameters of one effect kind as the engine takes them in "SceneUpdateEffect", after
// the common "area_id", "scene_id", "id", "tick_s" and "tick_e". Adding and editing an
// effect write the same keys.
namespace EffectKeys {

// Stop colours and times (ms from the effect's start) of a gradient.
struct GradientLists {
    std::vector<int> r, g, b, t;
    bool operator==(const GradientLists&) const = default;
};

// The gradient bar's stops in position order: the end stops at 5 and 415 give the start
// and the end, inner stops at 10..410 their share of the length.
GradientLists FromStops(const GradientKeys::Keys& stops, int lengthMs);

void StaticRgb(JsonRequest& request, int fadeType, int fadePercent, int red, int green, int blue);
void StaticSingle(JsonRequest& request, int level);
void Gradient(JsonRequest& request, const GradientLists& lists);
void GradientSingle(JsonRequest& request, int startLevel, int endLevel, int lengthMs);
void CurveRgb(JsonRequest& request, const CurveParams& red, const CurveParams& green, const CurveParams& blue,
              const std::vector<int>& fixtureIds);
// Where a single-channel curve's "fixture_ids" go: an add sends them after the curve, an
// edit before it.
enum IdsPlace { IdsLast, IdsFirst };
void CurveSingle(JsonRequest& request, const CurveParams& curve, const std::vector<int>& fixtureIds,
                 IdsPlace place = IdsLast);
void ColorMixing(JsonRequest& request, const ColorMixingParams& params);
void Matrix(JsonRequest& request, const ColorMixingParams& params);

}  // namespace EffectKeys

// One frame of the timeline in ms; no effect is shorter.
constexpr int kFrameMs = 40;

// Where a new effect goes: the row's ids (fixtures, or one rectangle), its channel group
// and the span in frames and ms.
struct NewEffectPlace {
    std::vector<int> ids;
    bool rectRow = false;
    int metaIndex = 0;
    int positionFrames = 0;
    int lengthMs = 0;
};

// Makes an effect of the type in the current scene and gives it its span and the keys
// `writeKeys` adds: "SceneAddEffect" (a fixture row names the first fixture's model,
// asked with "GetFixture"), then "SceneUpdateEffect". A matrix always addresses the
// rectangle with channel group 0. Returns the new effect's id, or -1 when nothing was made
// complete: a span under one frame, a row without ids or with an unknown first fixture,
// or a request the engine refused.
int MakeSceneEffect(UIDataServer& facade, const NewEffectPlace& place, const char* effectType,
                    const std::function<void(JsonRequest&)>& writeKeys);
