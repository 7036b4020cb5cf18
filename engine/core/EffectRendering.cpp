// Channel steps and rectangle pictures of the effects. The renderers land with the
// player; until then no effect appends a step or paints a pixel.
#include "EffectColorMixing.h"
#include "EffectCurveForRGB.h"
#include "EffectCurveForSingle.h"
#include "EffectForMatrix.h"
#include "EffectGradientForRGB.h"
#include "EffectGradientForSingle.h"
#include "EffectStaticForRGB.h"
#include "EffectStaticForSingle.h"

namespace zuvaro::dmx {

// The step vector comes back exactly as it was passed in: 3 steps already in it are still 3
// afterwards, and an empty one stays empty. A caller must therefore not take the vector's last
// element for a step of the effect it has just compiled.
void EffectStaticForSingle::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}
void EffectStaticForRGB::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}
void EffectGradientForSingle::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}
void EffectGradientForRGB::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}
void EffectCurveForSingle::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}
void EffectCurveForRGB::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}
void EffectColorMixing::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}
void EffectForMatrix::Compile(int, Fixture*, FixtureModel*, FixtureModelMeta*, std::vector<ChannelStep>&) {}

// The picture is passed by reference and keeps its size and pixels, so whatever it showed before
// the call is still there; a caller that wants a blank background has to clear it first.
void EffectStaticForRGB::RenderPreview(int, cv::Mat&) {}
void EffectGradientForRGB::RenderPreview(int, cv::Mat&) {}
void EffectCurveForRGB::RenderPreview(int, cv::Mat&) {}
void EffectColorMixing::RenderPreview(int, cv::Mat&) {}
void EffectForMatrix::RenderPreview(int, cv::Mat&) {}

}  // namespace zuvaro::dmx
