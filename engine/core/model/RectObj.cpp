/*
 * Moves a rectangle's four edges in and out of JSON; the id takes part in neither direction.
 */
#include "core/model/RectObj.h"

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

void RectObj::FromJson(const zu::json::Value& in) {
    model_json::ReadFloat(in, "l", l);
    model_json::ReadFloat(in, "t", t);
    model_json::ReadFloat(in, "r", r);
    model_json::ReadFloat(in, "b", b);
}

void RectObj::ToJson(JsonReply& out) const {
    // Fractions are lost on output: 2.7 is written as 2 and -2.7 as -2.
    out.AddInt("l", model_json::WholeNumber(l));
    out.AddInt("t", model_json::WholeNumber(t));
    out.AddInt("r", model_json::WholeNumber(r));
    out.AddInt("b", model_json::WholeNumber(b));
}

}  // namespace zuvaro::dmx
