/*
 * Declares an effect that gives a single level per tick, taken from one curve at the fraction of
 * the effect time that has passed. It overrides no RenderPreview, as the three-colour curve effect
 * does.
 */
#pragma once

#include "core/effects/EffectCurveParams.h"
#include "core/model/Effect.h"

namespace zuvaro::dmx {

// A level on one channel that follows a curve.
class EffectCurveForSingle : public Effect {
public:
    static constexpr const char* kClassName = "class zuvaro::dmx::EffectCurveForSingle";

    explicit EffectCurveForSingle(DMXObj* owner) : Effect(owner) {}

    Effect* Clone(DMXObj* new_owner) override;
    void FromJson(const zu::json::Value& in) override;
    void ToJson(JsonReply& out) const override;
    void ForgetFixture(int fixture_id) override;
    void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                 std::vector<ChannelStep>& out) override;
    const char* ClassName() const override { return kClassName; }

    // Its fixture list decides each fixture's position, and so its phasing.
    EffectCurveParams params;
};

}  // namespace zuvaro::dmx
