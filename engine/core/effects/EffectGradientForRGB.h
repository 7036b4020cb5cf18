#pragma once

#include "core/model/Effect.h"

namespace zuvaro::dmx {

// Colours on an RGB group through key ticks.
class EffectGradientForRGB : public Effect {
public:
    static constexpr const char* kClassName = "class zuvaro::dmx::EffectGradientForRGB";

    explicit EffectGradientForRGB(DMXObj* owner) : Effect(owner) {}

    Effect* Clone(DMXObj* new_owner) override;
    void FromJson(const zu::json::Value& in) override;
    void ToJson(JsonReply& out) const override;
    void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                 std::vector<ChannelStep>& out) override;
    void RenderPreview(int tick, cv::Mat& image) override;
    // Moving the end rescales the key ticks to the new length.
    void SetEndMs(int ms) override { StretchTo(ms); }
    const char* ClassName() const override { return kClassName; }

    void StretchTo(int end_ms) { StretchKeys(t, end_ms); }

    std::vector<int> t;  // key ticks from tick_s
    std::vector<int> r;  // levels per key
    std::vector<int> g;
    std::vector<int> b;
};

}  // namespace zuvaro::dmx
