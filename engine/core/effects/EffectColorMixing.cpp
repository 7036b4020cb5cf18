/*
 * Copies, reads and writes a colour-mixing effect and keeps its pattern in step with it. The base
 * class handles its part first in each step, because the pattern then takes over the fixture list
 * the base has just updated. Whatever changes the pattern here ends by clearing its colour cache,
 * so no colours from the earlier settings are used.
 */
#include "core/effects/EffectColorMixing.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

Effect* EffectColorMixing::Clone(DMXObj* new_owner) {
    return Adopted(new EffectColorMixing(*this), new_owner);
}

void EffectColorMixing::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    int type;
    // The reset has to come before the other keys: run later, it could overwrite values given in
    // the same input.
    if (model_json::ReadInt(in, "color_mixing_type", type)) pattern.Reset(type);
    model_json::ReadInt(in, "dir", pattern.dir);
    model_json::ReadInt(in, "size", pattern.size);
    model_json::ReadInt(in, "speed_preview", pattern.speed_preview);
    // The effect's list, read above, held once.
    if (model_json::HasList(in, "fixture_ids")) pattern.fixture_ids = fixture_ids;
    model_json::ReadIntList(in, "rs", pattern.rs);
    model_json::ReadIntList(in, "gs", pattern.gs);
    model_json::ReadIntList(in, "bs", pattern.bs);
    model_json::ReadIntList(in, "ws", pattern.ws);
    pattern.ClampSpeed();
    pattern.color_cache.clear();
}

void EffectColorMixing::ForgetFixture(int fixture_id) {
    Effect::ForgetFixture(fixture_id);
    pattern.fixture_ids.Erase(fixture_id);
    // Both lists have just lost the same id, so when they are equal they can be held once again.
    pattern.fixture_ids.ShareIfEqual(fixture_ids);
    pattern.color_cache.clear();  // the colours per position follow the shorter list
}

void EffectColorMixing::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    out.AddInt("color_mixing_type", pattern.color_mixing_type);
    out.AddInt("dir", pattern.dir);
    out.AddInt("size", pattern.size);
    out.AddInt("speed_preview", pattern.speed_preview);
    // Worked out from the effect's span for the reader of the reply; this class's own FromJson
    // does not take it.
    out.AddInt64("duration", model_json::MsFromTicks(GetDuration()));
    out.AddIntArray("rs", pattern.rs);
    out.AddIntArray("gs", pattern.gs);
    out.AddIntArray("bs", pattern.bs);
    out.AddIntArray("ws", pattern.ws);
    out.AddString("class_name", kClassName);
}

}  // namespace zuvaro::dmx
