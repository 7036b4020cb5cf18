/*
 * Copies a static colour effect and moves it to and from JSON. Clone builds a fresh object and
 * fills it through CopyFrom, so the step cache in last_ stays behind with the source. FromJson and
 * ToJson run the base Effect version first and then handle the colour, previous colour and fade
 * fields.
 */
#include "core/effects/EffectStaticForRGB.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

Effect* EffectStaticForRGB::Clone(DMXObj* new_owner) {
    // The unique_ptr member last_ rules out copy construction, so a field added to the class must
    // be added to CopyFrom as well.
    auto* copy = new EffectStaticForRGB(new_owner);
    copy->CopyFrom(*this);
    return Adopted(copy, new_owner);
}

void EffectStaticForRGB::CopyFrom(const EffectStaticForRGB& source) {
    Effect::CopyFrom(source);
    prev_r = source.prev_r;
    prev_g = source.prev_g;
    prev_b = source.prev_b;
    r = source.r;
    g = source.g;
    b = source.b;
    fade_type = source.fade_type;
    fade_percent = source.fade_percent;
    fade_len = source.fade_len;
}

void EffectStaticForRGB::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    model_json::ReadU8(in, "r", r);
    model_json::ReadU8(in, "g", g);
    model_json::ReadU8(in, "b", b);
    model_json::ReadU8(in, "prev_r", prev_r);
    model_json::ReadU8(in, "prev_g", prev_g);
    model_json::ReadU8(in, "prev_b", prev_b);
    model_json::ReadInt(in, "fade_type", fade_type);
    model_json::ReadInt(in, "fade_percent", fade_percent);
    // Follows the current span and percentage unless the request names it.
    fade_len = model_json::TruncToInt(static_cast<double>(tick_e - tick_s) * (fade_percent / 100000.0));
    // Read last so that a named length replaces the derived one. A span of 200 ticks at
    // fade_percent 50000 derives 200 * 0.5 = 100.
    model_json::ReadInt(in, "fade_len", fade_len);
}

void EffectStaticForRGB::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    out.AddInt("r", r);
    out.AddInt("g", g);
    out.AddInt("b", b);
    out.AddInt("prev_r", prev_r);
    out.AddInt("prev_g", prev_g);
    out.AddInt("prev_b", prev_b);
    out.AddInt("fade_type", fade_type);
    out.AddInt("fade_percent", fade_percent);
    out.AddInt("fade_len", fade_len);
    out.AddString("class_name", kClassName);
}

}  // namespace zuvaro::dmx
