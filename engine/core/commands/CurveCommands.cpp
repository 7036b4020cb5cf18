// "CurveCalcArray" and "CurveGetDefaultPara": curve samples and defaults for the
// curve editor.
#include "JsonRead.h"
#include "core/effects/CurveValue.h"
#include "core/effects/EffectCurveParams.h"
#include "core/manager/DmxMng.h"

using zuvaro::dmx::EffectCurveParams;

namespace {
// More samples than a preview can show: such a request is refused.
constexpr size_t kMaxCurveSamples = 100000;
}  // namespace

int DmxMng::OnCurveCalcArray(EventData* ed) {
    int curve_type = 0;
    if (ed == nullptr || !ed->GetInt("curve_type", curve_type)) return zu::kFail;
    EffectCurveParams params;
    // Reset comes before the reads: it fills in the values for the curve type and would otherwise
    // wipe what the request sets.
    params.Reset(curve_type);
    zu::json::ReadDouble(ed->doc, "x_offset", params.x_offset);
    zu::json::ReadDouble(ed->doc, "y_offset", params.y_offset);
    zu::json::ReadDouble(ed->doc, "x_scale", params.x_scale);
    zu::json::ReadDouble(ed->doc, "amplitude", params.amplitude);
    // Without a range in the request the curve is sampled from 0 to 100 in steps of 1.
    const double s = zu::json::DoubleOr(ed->doc, "s", 0.0);
    const double e = zu::json::DoubleOr(ed->doc, "e", 100.0);
    const double step = zu::json::DoubleOr(ed->doc, "step", 1.0);

    std::vector<double> xs, ys;
    // The range is passed as end, step, start, not in the order read above. From 0 in steps of 1,
    // an end of 1000000 asks for about a million samples, over the limit, so the command fails
    // without a reply.
    if (!zuvaro::dmx::CurveSampleArray(params, xs, ys, e, step, s, kMaxCurveSamples)) return zu::kFail;
    JsonReply reply;
    reply.AddDoubleArray("y_array", ys);
    reply.AddDoubleArray("x_array", xs);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnCurveGetDefaultPara(EventData* ed) {
    int curve_type = 0;
    if (ed == nullptr || !ed->GetInt("curve_type", curve_type)) return zu::kFail;
    EffectCurveParams params;
    // Only the curve type comes from the request, so these are the values OnCurveCalcArray starts
    // from.
    params.Reset(curve_type);
    JsonReply reply;
    reply.AddDouble("x_offset", params.x_offset);
    reply.AddDouble("y_offset", params.y_offset);
    reply.AddDouble("x_scale", params.x_scale);
    reply.AddDouble("amplitude", params.amplitude);
    reply.AddDouble("phasing", params.phasing);
    Reply(ed, reply);
    return zu::kOk;
}
