// One tick of a scene into a frame: the fixtures' role tracks, the rectangles'
// effects over their fixtures, and the rectangles' pictures.
#include <algorithm>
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
#include "output/render/ScopeLookup.h"

using namespace zuvaro::dmx;

namespace {

constexpr int kUniverseCount = 256;
constexpr int kChannelCount = 512;

// Copies steps into the table from a start address of the universe; steps outside
// universes 1..256, addresses 1..512 or the table itself are dropped.
void PlaceSteps(const std::vector<ChannelStep>& steps, size_t first, size_t count, int universe_id, int64_t start,
                std::vector<std::vector<ChannelStep>>& universes) {
    // The first test also keeps a negative id from turning into a huge index in the cast.
    if (universe_id < 1 || universe_id > kUniverseCount || static_cast<size_t>(universe_id) >= universes.size())
        return;
    std::vector<ChannelStep>& row = universes[static_cast<size_t>(universe_id)];
    if (first >= steps.size()) return;
    // The steps i with 1 <= start + i <= 512 inside the row, in one run.
    const int64_t last_column = std::min<int64_t>(kChannelCount, static_cast<int64_t>(row.size()) - 1);
    // Relies on the check of `first` above: without it the unsigned subtraction could wrap around.
    const int64_t available = static_cast<int64_t>(std::min(count, steps.size() - first));
    // With a full row of 513 columns, five steps from start 510 give from 0 and to 3, filling
    // columns 510 to 512. From start -1, from is 2, so the third step lands on column 1 and the
    // first two are dropped.
    const int64_t from = std::max<int64_t>(0, 1 - start);
    const int64_t to = std::min<int64_t>(available, last_column - start + 1);
    if (from >= to) return;
    std::copy(steps.begin() + static_cast<ptrdiff_t>(first + static_cast<size_t>(from)),
              steps.begin() + static_cast<ptrdiff_t>(first + static_cast<size_t>(to)),
              row.begin() + static_cast<ptrdiff_t>(start + from));
}

// Columns or rows of a rectangle's picture: one per 30 units (none for a span that
// no int holds).
int Cells(float from, float to) {
    // A span of 95 units gives 3 cells and one of 29 gives none. The order of the ends does not
    // matter.
    const float cells = std::abs(to - from) / 30.0f;
    // Written as a negated "less than" so that NaN, which fails every comparison, also gives 0
    // instead of reaching the cast.
    if (!(cells < 2147483520.0f)) return 0;
    return static_cast<int>(cells);
}

}  // namespace

// Resolves the role, then its fixture, then the model, and writes the role's steps from the
// fixture's start address. A missing fixture counts as success with nothing drawn, while a missing
// model is a failure.
int DmxMng::RenderFixture(int area_id, int scene_id, int fixture_id, int tick,
                          std::vector<std::vector<ChannelStep>>& universes) {
    ScopeLookup* lookup = ScopeLookup::For(*this);
    Role* role = nullptr;
    const int rc = lookup != nullptr ? lookup->GetOrAddRole(area_id, scene_id, fixture_id, role)
                                     : GetOrAddRole(area_id, scene_id, fixture_id, role);
    if (rc != zu::kOk) return rc;
    Fixture* fixture = nullptr;
    FixtureModel* model = nullptr;
    if (lookup != nullptr) {
        const ScopeLookup::FixtureEntry* entry = lookup->FindFixture(role->fixture_id);
        if (entry == nullptr) return zu::kOk;
        fixture = entry->fixture;
        // The entry holds the model of the fixture's own model id. A role that names another model
        // must not use it, so `model` stays null and is looked up by the role's id below.
        if (fixture->model_id == role->model_id) model = entry->model;
    } else if (FindFixture(role->fixture_id, fixture) != zu::kOk) {
        return zu::kOk;
    }
    if (model == nullptr && FindFixtureModel(role->model_id, model) != zu::kOk) return zu::kFail;
    std::vector<ChannelStep> own;
    std::vector<ChannelStep>& steps = lookup != nullptr ? lookup->Steps() : own;
    // The lookup's buffer is reused from call to call, so steps of an earlier fixture or effect
    // would otherwise be placed again.
    steps.clear();
    Role::RenderTracks(*role, tick, fixture, model, steps);
    PlaceSteps(steps, 0, steps.size(), fixture->universe_id, fixture->addr, universes);
    return zu::kOk;
}

// Finds the effect that covers the tick and compiles it for each fixture of the area that overlaps
// the rectangle. Whatever is missing is passed over, so the result is kOk on every path.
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

    // Works on a copy, so putting the edges in order for the overlap test leaves the area's stored
    // rectangle as it was.
    RectObj bounds = *rect;
    if (bounds.l > bounds.r) std::swap(bounds.l, bounds.r);
    if (bounds.t > bounds.b) std::swap(bounds.t, bounds.b);

    ScopeLookup* lookup = ScopeLookup::For(*this);
    std::vector<ChannelStep> own;
    std::vector<ChannelStep>& steps = lookup != nullptr ? lookup->Steps() : own;
    for (int fixture_id : area->fixture_ids) {
        Fixture* fixture = nullptr;
        FixtureModel* model = nullptr;
        if (lookup != nullptr) {
            const ScopeLookup::FixtureEntry* entry = lookup->FindFixture(fixture_id);
            // The entry's place and model were gathered when the lookup was filled; the branch
            // below asks the manager for the same things fixture by fixture.
            if (entry == nullptr || !RectsOverlap(entry->place, bounds) || entry->model == nullptr) continue;
            fixture = entry->fixture;
            model = entry->model;
        } else {
            if (FindFixture(fixture_id, fixture) != zu::kOk) continue;
            if (!RectsOverlap(fixture->GetRect(), bounds)) continue;
            if (FindFixtureModel(fixture->model_id, model) != zu::kOk) continue;
        }
        // Offset of the current meta from the fixture's address. With address 10 and a one-channel
        // meta before a meta of kind 3, the effect's steps start at address 11.
        int64_t channel = 0;
        for (FixtureModelMeta* meta : model->metas) {
            if (meta == nullptr) continue;
            if (meta->kind == 3) {
                steps.clear();
                effect->Compile(tick, fixture, model, meta, steps);
                PlaceSteps(steps, 0, steps.size(), fixture->universe_id, fixture->addr + channel, universes);
            }
            // Counted for metas of other kinds too, since they take up channels; skipping them
            // would shift all later metas.
            channel += meta->channel_count;
        }
    }
    return zu::kOk;
}

// Unlike RenderRect, this walks the whole track, so when several effects cover the tick the last
// one that yields a picture wins. The map receives pointers to pictures held by the effects or
// their patterns and owns none of them.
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
        // The end is exclusive: an effect from 10 to 20 covers ticks 10 to 19, so back-to-back
        // effects never share a tick.
        if (!(effect->tick_s <= tick && tick < effect->tick_e)) continue;
        if (auto* matrix = dynamic_cast<EffectForMatrix*>(effect)) {
            // The pattern paints its own picture: the effect holds none.
            cv::Mat unused;
            matrix->RenderPreview(tick, unused);
            // An effect that has painted no picture adds none.
            if (matrix->pattern.image) frame_images[rect_id] = &matrix->pattern.image->image;
            continue;
        }
        // Of the other effects only these four kinds draw a picture here; the rest leave the map
        // untouched.
        if (dynamic_cast<EffectStaticForRGB*>(effect) == nullptr && dynamic_cast<EffectGradientForRGB*>(effect) == nullptr &&
            dynamic_cast<EffectCurveForRGB*>(effect) == nullptr && dynamic_cast<EffectColorMixing*>(effect) == nullptr)
            continue;
        cv::Mat& image = effect->Image();
        try {
            // Starts each tick from black, with rows from the height and columns from the width:
            // 300 wide and 90 high gives 3 rows of 10 columns.
            image = cv::Mat::zeros(Cells(rect->t, rect->b), Cells(rect->l, rect->r), CV_8UC3);
        } catch (const std::exception&) {
            image.release();  // too large to hold: an empty picture
        }
        effect->RenderPreview(tick, image);
        // The address of the effect's own picture, not a copy: the next render of this effect
        // overwrites what it shows. An empty picture is entered as well.
        frame_images[rect_id] = &image;
    }
    return zu::kOk;
}
