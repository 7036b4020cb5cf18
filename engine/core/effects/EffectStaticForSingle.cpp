/*
 * Copies a single-channel level effect and moves it to and from JSON, with the base Effect part
 * handled first in both directions.
 */
#include "core/effects/EffectStaticForSingle.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

Effect* EffectStaticForSingle::Clone(DMXObj* new_owner) {
    // The fields this class adds are plain values, so the copy constructor is enough and no
    // CopyFrom is needed.
    return Adopted(new EffectStaticForSingle(*this), new_owner);
}

void EffectStaticForSingle::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    model_json::ReadU8(in, "v", v);
    model_json::ReadInt(in, "fade_type", fade_type);
    model_json::ReadInt(in, "fade_percent", fade_percent);
    model_json::ReadU8(in, "prev_v", prev_v);
}

void EffectStaticForSingle::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    out.AddInt("v", v);
    out.AddInt("prev_v", prev_v);
    out.AddInt("fade_type", fade_type);
    out.AddInt("fade_percent", fade_percent);
    out.AddString("class_name", kClassName);
}

}  // namespace zuvaro::dmx
