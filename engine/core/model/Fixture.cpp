/*
 * Reads a fixture's patch and layout fields from JSON and writes them back with its id and channel
 * count, which FromJson does not take from the request.
 */
#include "core/model/Fixture.h"

#include <utility>

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

void Fixture::FromJson(const zu::json::Value& in) {
    model_json::ReadInt(in, "universe_id", universe_id);
    model_json::ReadInt(in, "addr", addr);
    model_json::ReadInt(in, "model_id", model_id);
    model_json::ReadInt(in, "uuid", uuid);
    model_json::ReadFloat(in, "pos_x", pos_x);
    model_json::ReadFloat(in, "pos_y", pos_y);
    model_json::ReadFloat(in, "width", width);
    model_json::ReadFloat(in, "height", height);
}

void Fixture::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddInt("universe_id", universe_id);
    out.AddInt("addr", addr);
    out.AddInt("channel_count", channel_count);
    out.AddInt("model_id", model_id);
    out.AddInt("uuid", uuid);
    // Position and size are floats in memory but leave as ints, so a fraction set through FromJson
    // does not show in the reply.
    out.AddInt("pos_x", model_json::WholeNumber(pos_x));
    out.AddInt("pos_y", model_json::WholeNumber(pos_y));
    out.AddInt("width", model_json::WholeNumber(width));
    out.AddInt("height", model_json::WholeNumber(height));
}

}  // namespace zuvaro::dmx
