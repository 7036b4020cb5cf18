#pragma once

#include <cstdint>

#include "core/model/Effect.h"

namespace zuvaro::dmx {

// A level on one channel, optionally faded in from the previous level.
class EffectStaticForSingle : public Effect {
public:
    static constexpr const char* kClassName = "class zuvaro::dmx::EffectStaticForSingle";

    explicit EffectStaticForSingle(DMXObj* owner) : Effect(owner) {}

    Effect* Clone(DMXObj* new_owner) override;
    void FromJson(const zu::json::Value& in) override;
    void ToJson(JsonReply& out) const override;
    void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                 std::vector<ChannelStep>& out) override;
    const char* ClassName() const override { return kClassName; }

    uint8_t prev_v = 0;
    uint8_t v = 0;
    int fade_type = 0;
    int fade_percent = 50000;  // thousandths of a percent of the effect
};

}  // namespace zuvaro::dmx
