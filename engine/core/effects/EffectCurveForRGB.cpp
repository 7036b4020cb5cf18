/*
 * Copies, reads and writes an effect made of three curves, one per colour. A table of key names
 * per colour lets one reader and one writer serve all three curves. The effect's fixture list is
 * the source for the lists inside the curves, so the base class reads or shortens its list first
 * and the curves follow.
 */
#include "core/effects/EffectCurveForRGB.h"

#include <string>

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

namespace {
// The keys of one colour's curve, e.g. "r_curve_type".
struct CurveKeys {
    const char* curve_type;
    const char* x_offset;
    const char* y_offset;
    const char* x_scale;
    const char* amplitude;
    const char* phasing;
};

constexpr CurveKeys kRed{"r_curve_type", "r_x_offset", "r_y_offset", "r_x_scale", "r_amplitude", "r_phasing"};
constexpr CurveKeys kGreen{"g_curve_type", "g_x_offset", "g_y_offset", "g_x_scale", "g_amplitude", "g_phasing"};
constexpr CurveKeys kBlue{"b_curve_type", "b_x_offset", "b_y_offset", "b_x_scale", "b_amplitude", "b_phasing"};

// Nothing needs to drop a curve's kept shape after a read: outside a frozen scope CurveValue
// compares these fields bit for bit and works the shape out anew when one differs.
void ReadCurve(const zu::json::Value& in, const CurveKeys& keys, EffectCurveParams& p) {
    int type;
    // A type resets the whole shape, so it is read first. With type 1 and a y_offset of 50, Reset
    // sets 127 and the next reads put 50 in its place.
    if (model_json::ReadInt(in, keys.curve_type, type)) p.Reset(type);
    model_json::ReadDouble(in, keys.x_offset, p.x_offset);
    model_json::ReadDouble(in, keys.y_offset, p.y_offset);
    model_json::ReadDouble(in, keys.x_scale, p.x_scale);
    model_json::ReadDouble(in, keys.amplitude, p.amplitude);
    model_json::ReadDouble(in, keys.phasing, p.phasing);
}

// Writes the six keys that ReadCurve takes, so reading them back resets the curve and then fills
// in all five shape values.
void WriteCurve(JsonReply& out, const CurveKeys& keys, const EffectCurveParams& p) {
    out.AddInt(keys.curve_type, p.curve_type);
    out.AddDouble(keys.x_offset, p.x_offset);
    out.AddDouble(keys.y_offset, p.y_offset);
    out.AddDouble(keys.x_scale, p.x_scale);
    out.AddDouble(keys.amplitude, p.amplitude);
    out.AddDouble(keys.phasing, p.phasing);
}
}  // namespace

Effect* EffectCurveForRGB::Clone(DMXObj* new_owner) {
    return Adopted(new EffectCurveForRGB(*this), new_owner);
}

void EffectCurveForRGB::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    ReadCurve(in, kRed, red);
    ReadCurve(in, kGreen, green);
    ReadCurve(in, kBlue, blue);
    // Each colour's list is the effect's, read above, held once.
    if (model_json::HasList(in, "fixture_ids")) {
        red.fixture_ids = fixture_ids;
        green.fixture_ids = fixture_ids;
        blue.fixture_ids = fixture_ids;
    }
}

void EffectCurveForRGB::ForgetFixture(int fixture_id) {
    Effect::ForgetFixture(fixture_id);
    for (EffectCurveParams* curve : {&red, &green, &blue}) {
        // Curves look up positions in their own lists, so the id must leave each of them. Fixtures
        // behind it move up one position, which shifts their phasing.
        curve->fixture_ids.Erase(fixture_id);
        curve->fixture_ids.ShareIfEqual(fixture_ids);
    }
}

void EffectCurveForRGB::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    WriteCurve(out, kRed, red);
    WriteCurve(out, kGreen, green);
    WriteCurve(out, kBlue, blue);
    out.AddString("class_name", kClassName);
}

}  // namespace zuvaro::dmx
