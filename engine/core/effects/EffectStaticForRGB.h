#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/Effect.h"

namespace zuvaro::dmx {

// A colour on an RGB group, optionally faded in from the previous colour.
class EffectStaticForRGB : public Effect {
public:
    static constexpr const char* kClassName = "class zuvaro::dmx::EffectStaticForRGB";

    explicit EffectStaticForRGB(DMXObj* owner) : Effect(owner) {}

    Effect* Clone(DMXObj* new_owner) override;
    void FromJson(const zu::json::Value& in) override;
    void ToJson(JsonReply& out) const override;
    void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                 std::vector<ChannelStep>& out) override;
    void RenderPreview(int tick, cv::Mat& image) override;
    const char* ClassName() const override { return kClassName; }

    // The base fields and the colour, fade and previous-colour fields.
    void CopyFrom(const EffectStaticForRGB& source);

    uint8_t prev_r = 0;
    uint8_t prev_g = 0;
    uint8_t prev_b = 0;
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    int fade_type = 0;
    int fade_percent = 50000;  // thousandths of a percent of the effect
    int fade_len = 0;          // ticks

private:
    // The steps of the last tick compiled and every input they came from: each fixture
    // of a tick gets the same steps. Made on the first tick compiled.
    struct Last {
        std::array<int, 11> inputs{};
        std::vector<ChannelStep> steps;
        uint64_t scope = 0;  // the frozen scope the steps were worked in, 0 none
    };
    mutable std::unique_ptr<Last> last_;
};

}  // namespace zuvaro::dmx
