// One tick of a scene into a frame: the fixtures' role tracks, the rectangles'
// effects over their fixtures, and the rectangles' pictures.
#include <cmath>
#include <exception>

#include <opencv2/core.hpp>

#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/RectOverlap.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;

namespace {

constexpr int kUniverseCount = 256;
constexpr int kChannelCount = 512;

// Copies steps into the table from a start address of the universe; steps outside
// universes 1..256, addresses 1..512 or the table itself are dropped.
void PlaceSteps(const std::vector<ChannelStep>& steps, size_t first, size_t count, int universe_id, int64_t start,
                std::vector<std::vector<ChannelStep>>& universes) {
    if (universe_id < 1 || universe_id > kUniverseCount || static_cast<size_t>(universe_id) >= universes.size())
        return;
    std::vector<ChannelStep>& row = universes[static_cast<size_t>(universe_id)];
    for (size_t i = 0; i < count && first + i < steps.size(); ++i) {
        const int64_t column = start + static_cast<int64_t>(i);
        if (column < 1 || column > kChannelCount || static_cast<size_t>(column) >= row.size()) continue;
        row[static_cast<size_t>(column)] = steps[first + i];
    }
}

// Columns or rows of a rectangle's picture: one per 30 units (none for a span that
// no int holds).
int Cells(float from, float to) {
    const float cells = std::abs(to - from) / 30.0f;
    if (!(cells < 2147483520.0f)) return 0;
    return static_cast<int>(cells);
}

}  // namespace

int DmxMng::RenderFixture(int area_id, int scene_id, int fixture_id, int tick,
                          std::vector<std::vector<ChannelStep>>& universes) {
    Role* role = nullptr;
    if (int rc = GetOrAddRole(area_id, scene_id, fixture_id, role); rc != zu::kOk) return rc;
    Fixture* fixture = nullptr;
    if (FindFixture(role->fixture_id, fixture) != zu::kOk) return zu::kOk;
    FixtureModel* model = nullptr;
    if (FindFixtureModel(role->model_id, model) != zu::kOk) return zu::kFail;
    std::vector<ChannelStep> steps;
    steps.reserve(static_cast<size_t>(std::max(fixture->channel_count, 0)) + 3);
    Role::RenderTracks(*role, tick, fixture, model, steps);
    PlaceSteps(steps, 0, steps.size(), fixture->universe_id, fixture->addr, universes);
    return zu::kOk;
}

int DmxMng::RenderRect(int area_id, int scene_id, int rect_id, int tick,
                       std::vector<std::vector<ChannelStep>>& universes) {
    Area* area = nullptr;
    Scene* scene = nullptr;
    if (FindArea(area_id, area) != zu::kOk || FindScene(area_id, scene_id, scene) != zu::kOk) return zu::kOk;
    RectRole* rect_role = scene->FindRectRole(rect_id);
    RectObj* rect = area->FindRect(rect_id);
    if (rect_role == nullptr || rect == nullptr) return zu::kOk;
    Effect* effect = rect_role->CoveringEffect(*scene, tick);
    if (effect == nullptr) return zu::kOk;

    RectObj bounds = *rect;
    if (bounds.l > bounds.r) std::swap(bounds.l, bounds.r);
    if (bounds.t > bounds.b) std::swap(bounds.t, bounds.b);

    std::vector<ChannelStep> steps;
    for (int fixture_id : area->fixture_ids) {
        Fixture* fixture = nullptr;
        FixtureModel* model = nullptr;
        if (FindFixture(fixture_id, fixture) != zu::kOk) continue;
        if (!RectsOverlap(fixture->GetRect(), bounds)) continue;
        if (FindFixtureModel(fixture->model_id, model) != zu::kOk) continue;
        int64_t channel = 0;
        for (FixtureModelMeta* meta : model->metas) {
            if (meta == nullptr) continue;
            if (meta->kind == 3) {
                steps.clear();
                effect->Compile(tick, fixture, model, meta, steps);
                PlaceSteps(steps, 0, steps.size(), fixture->universe_id, fixture->addr + channel, universes);
            }
            channel += meta->channel_count;
        }
    }
    return zu::kOk;
}

int DmxMng::RenderRectImage(int area_id, int scene_id, int rect_id, int tick, std::map<int, cv::Mat*>& frame_images) {
    Area* area = nullptr;
    Scene* scene = nullptr;
    if (FindArea(area_id, area) != zu::kOk || FindScene(area_id, scene_id, scene) != zu::kOk) return zu::kOk;
    RectRole* rect_role = scene->FindRectRole(rect_id);
    RectObj* rect = area->FindRect(rect_id);
    if (rect_role == nullptr || rect == nullptr) return zu::kOk;

    for (const auto& [slot, effect_id] : rect_role->track) {
        auto it = scene->effects.find(effect_id);
        if (it == scene->effects.end() || it->second == nullptr) continue;
        Effect* effect = it->second;
        if (!(effect->tick_s <= tick && tick < effect->tick_e)) continue;
        if (auto* matrix = dynamic_cast<EffectForMatrix*>(effect)) {
            matrix->RenderPreview(tick, effect->image);
            // An effect that has painted no picture adds none.
            if (matrix->pattern.image) frame_images[rect_id] = &matrix->pattern.image->image;
            continue;
        }
        if (dynamic_cast<EffectStaticForRGB*>(effect) == nullptr && dynamic_cast<EffectGradientForRGB*>(effect) == nullptr &&
            dynamic_cast<EffectCurveForRGB*>(effect) == nullptr && dynamic_cast<EffectColorMixing*>(effect) == nullptr)
            continue;
        try {
            effect->image = cv::Mat::zeros(Cells(rect->t, rect->b), Cells(rect->l, rect->r), CV_8UC3);
        } catch (const std::exception&) {
            effect->image.release();  // too large to hold: an empty picture
        }
        effect->RenderPreview(tick, effect->image);
        frame_images[rect_id] = &effect->image;
    }
    return zu::kOk;
}
