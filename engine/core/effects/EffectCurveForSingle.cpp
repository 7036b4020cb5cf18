/*
 * Copies, reads and writes an effect that drives one channel from one curve. The base class reads
 * or shortens the effect's fixture list first, and the curve's list is then brought in line with
 * it, since the curve looks up positions in its own.
 */
#include "core/effects/EffectCurveForSingle.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

Effect* EffectCurveForSingle::Clone(DMXObj* new_owner) {
    return Adopted(new EffectCurveForSingle(*this), new_owner);
}

void EffectCurveForSingle::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    int type;
    // Reset overwrites all five shape values, so it must run before they are read.
    if (model_json::ReadInt(in, "curve_type", type)) params.Reset(type);
    model_json::ReadDouble(in, "x_offset", params.x_offset);
    model_json::ReadDouble(in, "y_offset", params.y_offset);
    model_json::ReadDouble(in, "x_scale", params.x_scale);
    model_json::ReadDouble(in, "amplitude", params.amplitude);
    model_json::ReadDouble(in, "phasing", params.phasing);
    // The effect's list, read above, held once.
    if (model_json::HasList(in, "fixture_ids")) params.fixture_ids = fixture_ids;
}

void EffectCurveForSingle::ForgetFixture(int fixture_id) {
    Effect::ForgetFixture(fixture_id);
    params.fixture_ids.Erase(fixture_id);
    // Goes back to one shared list after the erase, provided the two lists still match.
    params.fixture_ids.ShareIfEqual(fixture_ids);
}

void EffectCurveForSingle::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    out.AddInt("curve_type", params.curve_type);
    out.AddDouble("x_offset", params.x_offset);
    out.AddDouble("y_offset", params.y_offset);
    out.AddDouble("x_scale", params.x_scale);
    out.AddDouble("amplitude", params.amplitude);
    out.AddString("class_name", kClassName);
}

}  // namespace zuvaro::dmx
