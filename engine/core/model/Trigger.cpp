/*
 * Carries a port trigger's two ids to and from JSON.
 */
#include "core/model/Trigger.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

void Trigger::FromJson(const zu::json::Value& in) {
    // The project loader sets id again afterwards, to its map key.
    model_json::ReadInt(in, "id", id);
    model_json::ReadInt(in, "scene_id", scene_id);
}

void Trigger::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddInt("scene_id", scene_id);
}

}  // namespace zuvaro::dmx
