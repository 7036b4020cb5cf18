/*
 * Copies, reads and writes a gradient of colour keys. Key times are milliseconds in JSON but ticks
 * in memory, so they are converted both ways, while the levels pass through unchanged.
 */
#include "core/effects/EffectGradientForRGB.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

Effect* EffectGradientForRGB::Clone(DMXObj* new_owner) {
    return Adopted(new EffectGradientForRGB(*this), new_owner);
}

void EffectGradientForRGB::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    model_json::ReadIntList(in, "r", r);
    model_json::ReadIntList(in, "g", g);
    model_json::ReadIntList(in, "b", b);
    std::vector<int> keys_ms;
    // The old keys are cleared only once a list has been read, so an input without one keeps them.
    if (model_json::ReadIntList(in, "t", keys_ms)) {
        t.clear();
        for (int ms : keys_ms) t.push_back(model_json::TicksFromMs(ms));
    }
}

void EffectGradientForRGB::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    out.AddIntArray("r", r);
    out.AddIntArray("g", g);
    out.AddIntArray("b", b);
    model_json::AddMsArray(out, "t", t);
    out.AddString("class_name", kClassName);
}

}  // namespace zuvaro::dmx
