/*
 * Writes the parameter keys of effects into requests and creates new effects in the current scene.
 * The EffectKeys functions only append keys to the request they are given; MakeSceneEffect does
 * the sending. It first adds an effect of the given type, takes the id from the reply, then sends
 * an update with the span and the keys its writeKeys callback appends. The update needs that id,
 * so the two requests can't change places.
 */
#include "timeline/EffectRequests.h"

#include "client/JsonRequest.h"
#include "client/UIDataServer.h"
#include "core/model/Fixture.h"

#include <cstdint>
#include <cstring>

namespace EffectKeys {

GradientLists FromStops(const GradientKeys::Keys& stops, int lengthMs)
{
    GradientLists lists;
    // The ends lie off the 10..410 scale and are matched first; an inner stop at 110 over 2000 ms
    // gives 100 * 2000 / 400 = 500. The 64-bit product keeps long effects from overflowing before
    // the division.
    for (const auto& [x, colour] : stops) {
        int t;
        if (x == GradientKeys::kStartX)
            t = 0;
        else if (x == GradientKeys::kEndX)
            t = lengthMs;
        else
            t = static_cast<int>(static_cast<int64_t>(x - 10) * lengthMs / 400);
        lists.t.push_back(t);
        // Red sits in the lowest byte: 0x0000FF gives r 255, g 0 and b 0.
        lists.r.push_back(static_cast<int>(colour & 0xFF));
        lists.g.push_back(static_cast<int>((colour >> 8) & 0xFF));
        lists.b.push_back(static_cast<int>((colour >> 16) & 0xFF));
    }
    return lists;
}

void StaticRgb(JsonRequest& request, int fadeType, int fadePercent, int red, int green, int blue)
{
    request.AddInt("fade_type", fadeType);
    request.AddInt("fade_percent", fadePercent);
    // The mask keeps the low byte and doesn't clamp: 256 becomes 0 and -1 becomes 255.
    request.AddInt("r", red & 0xFF);
    request.AddInt("g", green & 0xFF);
    request.AddInt("b", blue & 0xFF);
}

void StaticSingle(JsonRequest& request, int level) { request.AddInt("v", level); }

void Gradient(JsonRequest& request, const GradientLists& lists)
{
    request.AddIntArray("r", lists.r);
    request.AddIntArray("g", lists.g);
    request.AddIntArray("b", lists.b);
    request.AddIntArray("t", lists.t);
}

void GradientSingle(JsonRequest& request, int startLevel, int endLevel, int lengthMs)
{
    request.AddIntArray("v", {startLevel, endLevel});
    request.AddIntArray("t", {0, lengthMs});
}

namespace {

// One channel's curve under the prefix ("r_", "g_", "b_" or "").
void Curve(JsonRequest& request, const std::string& prefix, const CurveParams& curve)
{
    // The prefix lets three channels share one request without their keys colliding; the
    // single-channel form passes an empty one.
    request.AddInt((prefix + "curve_type").c_str(), curve.curveType);
    request.AddDouble((prefix + "x_offset").c_str(), curve.xOffset);
    request.AddDouble((prefix + "y_offset").c_str(), curve.yOffset);
    request.AddDouble((prefix + "x_scale").c_str(), curve.xScale);
    request.AddDouble((prefix + "amplitude").c_str(), curve.amplitude);
    request.AddDouble((prefix + "phasing").c_str(), curve.phasing);
}

void Pattern(JsonRequest& request, const ColorMixingParams& params)
{
    request.AddInt("dir", params.dir);
    request.AddInt("size", params.size);
    request.AddInt("speed_preview", params.speedPreview);
}

void Colours(JsonRequest& request, const ColorMixingParams& params)
{
    request.AddIntArray("rs", params.rs);
    request.AddIntArray("gs", params.gs);
    request.AddIntArray("bs", params.bs);
}

}  // namespace

void CurveRgb(JsonRequest& request, const CurveParams& red, const CurveParams& green, const CurveParams& blue,
              const std::vector<int>& fixtureIds)
{
    request.AddIntArray("fixture_ids", fixtureIds);
    Curve(request, "r_", red);
    Curve(request, "g_", green);
    Curve(request, "b_", blue);
}

void CurveSingle(JsonRequest& request, const CurveParams& curve, const std::vector<int>& fixtureIds, IdsPlace place)
{
    if (place == IdsFirst)
        request.AddIntArray("fixture_ids", fixtureIds);
    Curve(request, "", curve);
    if (place == IdsLast)
        request.AddIntArray("fixture_ids", fixtureIds);
}

void ColorMixing(JsonRequest& request, const ColorMixingParams& params)
{
    request.AddInt("color_mixing_type", params.type);
    Pattern(request, params);
    request.AddIntArray("fixture_ids", params.fixtureIds);
    Colours(request, params);
}

void Matrix(JsonRequest& request, const ColorMixingParams& params)
{
    // Unlike ColorMixing, this leaves out the fixture ids: MakeSceneEffect addresses a matrix by
    // its rectangle.
    request.AddInt("matrix_type", params.type);
    Pattern(request, params);
    Colours(request, params);
}

}  // namespace EffectKeys

int MakeSceneEffect(UIDataServer& facade, const NewEffectPlace& place, const char* effectType,
                    const std::function<void(JsonRequest&)>& writeKeys)
{
    // An effect shorter than one frame would end where it starts, or before.
    if (place.lengthMs < kFrameMs || place.ids.empty())
        return -1;
    const bool matrix = std::strcmp(effectType, "matrix") == 0;
    const bool rect = matrix || place.rectRow;
    // On a rectangle row this is the rectangle's id, on a fixture row the first fixture's; the
    // emptiness test above makes front() valid.
    const int first = place.ids.front();

    JsonRequest add;
    add.AddInt("area_id", facade.CurrentAreaId());
    add.AddInt("scene_id", facade.CurrentSceneId());
    if (matrix) {
        add.AddInt("fixture_model_id", -1);
        add.AddInt("meta_id", 0);
        add.AddInt("rect_id", first);
    } else {
        if (rect) {
            add.AddInt("fixture_model_id", -1);
            add.AddInt("rect_id", first);
        } else {
            // Looked up before anything is sent, so an unknown fixture leaves the scene unchanged.
            const zuvaro::dmx::Fixture* fixture = facade.GetFixture(first);
            if (!fixture)
                return -1;
            add.AddInt("fixture_model_id", fixture->model_id);
        }
        add.AddInt("meta_id", place.metaIndex);
    }
    add.AddString("effect_type", effectType);
    int effectId = -1;
    // The callback writes a local by reference, so this relies on Send running it before
    // returning.
    if (facade.Send("SceneAddEffect", add, [&effectId](EventData* reply) { effectId = reply->GetInt("id"); }) != 0)
        return -1;

    JsonRequest update;
    update.AddInt("area_id", facade.CurrentAreaId());
    update.AddInt("scene_id", facade.CurrentSceneId());
    update.AddInt("id", effectId);
    // Frame 25 starts at 1000 ms; with a length of 400 the effect ends at 1400.
    const int start = place.positionFrames * kFrameMs;
    update.AddInt("tick_s", start);
    update.AddInt("tick_e", start + place.lengthMs);
    // An empty function is allowed and leaves an update with the span alone.
    if (writeKeys)
        writeKeys(update);
    if (facade.Send("SceneUpdateEffect", update, [](EventData*) {}) != 0)
        return -1;
    return effectId;
}
