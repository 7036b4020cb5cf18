/*
 * Reads a group's name and fixture list from JSON and writes them out together with its id, which
 * FromJson leaves alone.
 */
#include "core/model/Group.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

void Group::FromJson(const zu::json::Value& in) {
    model_json::ReadIntList(in, "fixture_ids", fixture_ids);
    model_json::ReadString(in, "name", name);
}

void Group::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddString("name", name);
    out.AddIntArray("fixture_ids", fixture_ids);
}

}  // namespace zuvaro::dmx
