/*
 * Declares an effect that leaves its colours to a pattern and supplies only the time and the
 * position. Compile asks for the colour at one fixture's place in the list, while RenderPreview
 * asks for one colour per pixel, both at the same fraction of the effect time.
 */
#pragma once

#include "core/effects/ColorMixPattern.h"
#include "core/model/Effect.h"

namespace zuvaro::dmx {

// A moving pattern of colours over a list of fixtures.
class EffectColorMixing : public Effect {
public:
    static constexpr const char* kClassName = "class zuvaro::dmx::EffectColorMixing";

    explicit EffectColorMixing(DMXObj* owner) : Effect(owner) {}

    Effect* Clone(DMXObj* new_owner) override;
    void FromJson(const zu::json::Value& in) override;
    void ToJson(JsonReply& out) const override;
    void ForgetFixture(int fixture_id) override;
    void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                 std::vector<ChannelStep>& out) override;
    void RenderPreview(int tick, cv::Mat& image) override;
    const char* ClassName() const override { return kClassName; }

    // Has a fixture list of its own beside the effect's; FromJson and ForgetFixture must update
    // both.
    ColorMixPattern pattern;
};

}  // namespace zuvaro::dmx
