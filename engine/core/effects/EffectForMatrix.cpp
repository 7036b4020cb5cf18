/*
 * Copies, reads and writes a matrix effect and gives its pattern the rectangle to cover. The
 * rectangle is not read from the input: ClampParams finds it by rect_id through the owners, effect
 * to scene to area. FromJson therefore needs the effect to have its owner already if the bounds
 * are to be found.
 */
#include "core/effects/EffectForMatrix.h"

#include <algorithm>

#include "JsonReply.h"
#include "core/model/Area.h"
#include "core/model/ModelJson.h"
#include "core/model/Scene.h"

namespace zuvaro::dmx {

Effect* EffectForMatrix::Clone(DMXObj* new_owner) {
    return Adopted(new EffectForMatrix(*this), new_owner);
}

void EffectForMatrix::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    int type;
    // Read first, so that the reset cannot undo the values that follow.
    if (model_json::ReadInt(in, "matrix_type", type)) pattern.Reset(type);
    model_json::ReadInt(in, "dir", pattern.dir);
    model_json::ReadInt(in, "size", pattern.size);
    model_json::ReadInt(in, "speed_preview", pattern.speed_preview);
    model_json::ReadIntList(in, "rs", pattern.rs);
    model_json::ReadIntList(in, "gs", pattern.gs);
    model_json::ReadIntList(in, "bs", pattern.bs);
    model_json::ReadIntList(in, "ws", pattern.ws);
    // Runs after all reads, because it checks the speed just read and looks up the rectangle by
    // id.
    ClampParams();
    pattern.work_list.clear();
}

void EffectForMatrix::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    out.AddInt("matrix_type", pattern.matrix_type);
    out.AddInt("dir", pattern.dir);
    out.AddInt("size", pattern.size);
    out.AddInt("speed_preview", pattern.speed_preview);
    out.AddInt64("duration", model_json::MsFromTicks(GetDuration()));
    out.AddIntArray("rs", pattern.rs);
    out.AddIntArray("gs", pattern.gs);
    out.AddIntArray("bs", pattern.bs);
    out.AddIntArray("ws", pattern.ws);
    out.AddString("class_name", kClassName);
}

void EffectForMatrix::ClampParams() {
    pattern.speed_preview = std::clamp(pattern.speed_preview, 1, 10);
    // Without a positive id the bounds stay as they were.
    if (rect_id <= 0) return;
    auto* scene = dynamic_cast<Scene*>(GetOwner());
    auto* area = scene != nullptr ? dynamic_cast<Area*>(scene->GetOwner()) : nullptr;
    // When the owner is no scene, or the scene's owner no area, a default RectObj replaces the
    // earlier bounds.
    const RectObj rect = area != nullptr ? area->GetRectSorted(rect_id) : RectObj();
    pattern.left = rect.l;
    pattern.top = rect.t;
    pattern.right = rect.r;
    pattern.bottom = rect.b;
}

}  // namespace zuvaro::dmx
