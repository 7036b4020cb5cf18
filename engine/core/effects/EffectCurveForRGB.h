/*
 * Declares an effect that gives three levels per tick, one from each of three separate curves
 * taken at the same fraction of the effect time. Compile finds the position by fixture id, while
 * RenderPreview uses the pixel number as the position.
 */
#pragma once

#include "core/effects/EffectCurveParams.h"
#include "core/model/Effect.h"

namespace zuvaro::dmx {

// A colour on an RGB group whose red, green and blue each follow a curve.
class EffectCurveForRGB : public Effect {
public:
    static constexpr const char* kClassName = "class zuvaro::dmx::EffectCurveForRGB";

    explicit EffectCurveForRGB(DMXObj* owner) : Effect(owner) {}

    Effect* Clone(DMXObj* new_owner) override;
    void FromJson(const zu::json::Value& in) override;
    void ToJson(JsonReply& out) const override;
    void ForgetFixture(int fixture_id) override;
    void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                 std::vector<ChannelStep>& out) override;
    void RenderPreview(int tick, cv::Mat& image) override;
    const char* ClassName() const override { return kClassName; }

    // Phasing uses the position in the curve's own fixture list, not in the effect's, so the lists
    // have to be kept equal.
    EffectCurveParams red;
    EffectCurveParams green;
    EffectCurveParams blue;
};

}  // namespace zuvaro::dmx
