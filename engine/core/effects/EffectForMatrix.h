#pragma once

#include "core/effects/MatrixPattern.h"
#include "core/model/Effect.h"

namespace zuvaro::dmx {

// An animated picture over a layout rectangle; each fixture in the rectangle takes
// the colour of the cell under it.
class EffectForMatrix : public Effect {
public:
    static constexpr const char* kClassName = "class zuvaro::dmx::EffectForMatrix";

    explicit EffectForMatrix(DMXObj* owner) : Effect(owner) {}

    Effect* Clone(DMXObj* new_owner) override;
    void FromJson(const zu::json::Value& in) override;
    void ToJson(JsonReply& out) const override;
    void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                 std::vector<ChannelStep>& out) override;
    void RenderPreview(int tick, cv::Mat& image) override;
    const char* ClassName() const override { return kClassName; }

    // Keeps speed_preview inside 1..10 and, for a rect_id above 0, copies the ordered
    // rectangle of that id from the area that holds the effect's scene.
    void ClampParams();

    MatrixPattern pattern;
};

}  // namespace zuvaro::dmx
