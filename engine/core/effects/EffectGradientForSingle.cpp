/*
 * Copies, reads and writes a gradient of levels on one channel, with key times held as ticks and
 * exchanged as milliseconds.
 */
#include "core/effects/EffectGradientForSingle.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

Effect* EffectGradientForSingle::Clone(DMXObj* new_owner) {
    return Adopted(new EffectGradientForSingle(*this), new_owner);
}

void EffectGradientForSingle::FromJson(const zu::json::Value& in) {
    Effect::FromJson(in);
    model_json::ReadIntList(in, "v", v);
    std::vector<int> keys_ms;
    // Reads into a separate list first, so t never holds milliseconds and stays as it is when no
    // list is read.
    if (model_json::ReadIntList(in, "t", keys_ms)) {
        t.clear();
        for (int ms : keys_ms) t.push_back(model_json::TicksFromMs(ms));
    }
}

void EffectGradientForSingle::ToJson(JsonReply& out) const {
    Effect::ToJson(out);
    out.AddIntArray("v", v);
    model_json::AddMsArray(out, "t", t);
    out.AddString("class_name", kClassName);
}

}  // namespace zuvaro::dmx
