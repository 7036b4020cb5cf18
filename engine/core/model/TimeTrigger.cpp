/*
 * Maps a time trigger to and from JSON under shared keys.
 */
#include "core/model/TimeTrigger.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

void TimeTrigger::FromJson(const zu::json::Value& in) {
    model_json::ReadInt(in, "id", id);
    model_json::ReadInt(in, "scene_id", scene_id);
    model_json::ReadString(in, "cron", cron);
}

// The project loader also takes from these writes the JSON type each member must have.
void TimeTrigger::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddInt("scene_id", scene_id);
    out.AddString("cron", cron);
}

}  // namespace zuvaro::dmx
