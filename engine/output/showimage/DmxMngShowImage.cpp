// Show images: every scene of an area rendered tick by tick for one universe and encoded
// into the sections of one image.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureIndex.h"
#include "core/model/FixtureModel.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "output/links/ByteBuffer.h"
#include "output/showimage/CompiledFrame.h"
#include "output/showimage/DeviceImage.h"
#include "output/showimage/SectionEncoder.h"

using zuvaro::dmx::Area;
using zuvaro::dmx::Fixture;
using zuvaro::dmx::FixtureModel;
using zuvaro::dmx::Role;
using zuvaro::dmx::Scene;

namespace {
constexpr int kUniverseRows = 257;
constexpr int kChannelColumns = 513;
constexpr int64_t kLargestReserve = int64_t{1} << 29;

// About the most an image of the universe takes: per tick of each scene one record of every
// channel the universe's fixtures span, in runs of at most 63. Only a reservation: storage
// not written to costs no memory, and an image that needs more grows.
int64_t ImageSizeEstimate(const DmxMng& mng, const Area& area, int universe_id) {
    std::array<bool, kChannelColumns> spanned{};
    for (const auto& [id, fixture] : mng.fixtures) {
        if (fixture == nullptr || fixture->universe_id != universe_id) continue;
        const int64_t from = std::max<int64_t>(1, fixture->addr);
        const int64_t to = std::min<int64_t>(kChannelColumns - 1, int64_t{fixture->addr} + fixture->channel_count - 1);
        for (int64_t ch = from; ch <= to; ++ch) spanned[static_cast<size_t>(ch)] = true;
    }
    int64_t record = 6;
    for (int ch = 1, run = 0; ch < kChannelColumns; ++ch) {
        run = spanned[static_cast<size_t>(ch)] ? run + 1 : 0;
        if (run == 0) continue;
        record += 1 + (run % ChannelRun::kMaxValues == 1 ? 3 : 0);
    }
    int64_t total = DeviceImage::kHeaderSize + DeviceImage::kDirEntrySize * static_cast<int64_t>(area.scenes.size());
    for (const auto& [scene_id, scene] : area.scenes) {
        const int64_t ticks = scene != nullptr ? std::max(scene->timeline_duration, 0) : 0;
        // Without fixtures nothing changes: one empty record per longest hold.
        const int64_t records = record == 6 ? ticks / SectionEncoder::kMaxHold + 1 : ticks + 1;
        total += SectionEncoder::kPatternBlockSize + records * record;
        if (total > kLargestReserve) return kLargestReserve;
    }
    return total;
}
}  // namespace

int DmxMng::BuildDeviceImage(int area_id, int universe_id, ByteBuffer& out, std::function<bool(int)> progress) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;
    const int scene_count = static_cast<int>(area->scenes.size());
    if (scene_count > DeviceImage::kMaxSections) return zu::kFail;

    // Room for the whole image at once, so the records are written in place as they come
    // (a buffer that cannot have so much grows instead). Sections go straight into out
    // behind the reserved header and directory; a build that does not end whole cuts out back.
    out.Reserve(static_cast<int>(ImageSizeEstimate(*this, *area, universe_id)));
    DeviceImage image(out, scene_count);
    int done = 0;
    for (const auto& [scene_id, scene] : area->scenes) {
        if (progress && progress(done * 100 / scene_count)) {
            image.Abort();
            return zu::kCancelled;
        }
        SectionEncoder encoder(out);
        if (scene != nullptr) CompileSceneSection(area_id, scene, universe_id, encoder);
        encoder.Finish();
        if (!encoder.ok()) {
            image.Abort();
            return zu::kFail;
        }
        image.EndSection(encoder.RecordCount());
        ++done;
    }
    return image.Finish() ? zu::kOk : zu::kFail;
}

namespace {

// One fixture of a compiled scene: its role, fixture and model looked up once, and the
// covering effect of each channel group for the current span of ticks. The spans are cut
// at every start and end of the role's effects, so within a span the first covering effect
// of a track stays the same and is looked up only when a span begins.
struct CompiledFixture {
    CompiledFixture(Role* r, Fixture* f, FixtureModel* m, Scene* scene) : role(r), fixture(f), model(m) {
        std::vector<int> cuts{0};
        groups.resize(model->metas.size());
        for (const auto& [group, track] : role->tracks)
            for (const auto& [slot, effect_id] : track) {
                auto it = scene->effects.find(effect_id);
                if (it == scene->effects.end() || it->second == nullptr) continue;
                zuvaro::dmx::Effect* effect = it->second;
                cuts.push_back(effect->tick_s);
                cuts.push_back(effect->tick_e);
                if (group >= 0 && group < static_cast<int>(groups.size()) && effect->tick_s < effect->tick_e)
                    groups[static_cast<size_t>(group)].starts.push_back({effect->tick_s, slot, effect});
            }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        spans = std::move(cuts);
        for (GroupSweep& sweep : groups)
            std::sort(sweep.starts.begin(), sweep.starts.end(),
                      [](const Entry& a, const Entry& b) { return a.tick_s < b.tick_s; });
        covering.assign(model->metas.size(), nullptr);
    }

    // The steps of the fixture at the tick, as Role::RenderTracks gives them; ticks come
    // in ascending order.
    void Render(int tick, std::vector<ChannelStep>& out) {
        if (!started || (next < spans.size() && tick >= spans[next])) {
            while (next < spans.size() && tick >= spans[next]) ++next;
            started = true;
            for (size_t g = 0; g < covering.size(); ++g) covering[g] = groups[g].FirstCovering(tick);
        }
        for (size_t g = 0; g < covering.size(); ++g)
            if (model->metas[g] != nullptr) Role::RenderGroup(covering[g], tick, fixture, model, model->metas[g], out);
    }

    // The steps of the fixture at a tick that no effect covers.
    void RenderUncovered(int tick, std::vector<ChannelStep>& out) const {
        for (size_t g = 0; g < covering.size(); ++g)
            if (model->metas[g] != nullptr) Role::RenderGroup(nullptr, tick, fixture, model, model->metas[g], out);
    }

    // Adds the spans [start, end) of the fixture's effects, cut to [0, limit).
    void AddEffectSpans(int limit, std::vector<std::pair<int, int>>& out) const {
        for (const auto& [group, track] : role->tracks)
            for (const auto& [slot, effect_id] : track) {
                auto it = role->scene()->effects.find(effect_id);
                if (it == role->scene()->effects.end() || it->second == nullptr) continue;
                const int start = std::max(it->second->tick_s, 0);
                const int end = std::min(it->second->tick_e, limit);
                if (start < end) out.emplace_back(start, end);
            }
    }

    // A track's entries swept in ascending ticks: those started so far wait in slot order,
    // so the first covering entry (Role::FirstCovering) is the lowest slot that has not
    // ended yet. Each entry goes in and out once, whatever the number of spans.
    struct Entry {
        int tick_s;
        int slot;
        zuvaro::dmx::Effect* effect;
    };
    struct GroupSweep {
        std::vector<Entry> starts;  // ascending start
        size_t next_start = 0;
        std::map<int, zuvaro::dmx::Effect*> started;  // slot -> effect

        zuvaro::dmx::Effect* FirstCovering(int tick) {
            for (; next_start < starts.size() && starts[next_start].tick_s <= tick; ++next_start)
                started.emplace(starts[next_start].slot, starts[next_start].effect);
            while (!started.empty() && started.begin()->second->tick_e <= tick) started.erase(started.begin());
            return started.empty() ? nullptr : started.begin()->second;
        }
    };

    Role* role;
    Fixture* fixture;
    FixtureModel* model;
    std::vector<GroupSweep> groups;  // per channel group
    std::vector<zuvaro::dmx::Effect*> covering;  // per channel group, null where none covers
    std::vector<int> spans;  // ascending ticks at which the covering entries may change
    size_t next = 0;
    bool started = false;
};

}  // namespace

int DmxMng::CompileSceneSection(int area_id, Scene* scene, int universe_id, SectionEncoder& encoder) {
    const bool has_row = universe_id >= 1 && universe_id < kUniverseRows;

    // The scene's role fixtures in ascending id order, as the player renders them; only
    // those patched to this universe can write its row.
    std::vector<std::unique_ptr<CompiledFixture>> fixtures;
    if (has_row) {
        for (const auto& [fixture_id, role] : scene->roles) {
            Fixture* fixture = nullptr;
            FixtureModel* model = nullptr;
            if (role == nullptr || role->scene() == nullptr || FindFixture(role->fixture_id, fixture) != zu::kOk ||
                fixture->universe_id != universe_id || FindFixtureModel(role->model_id, model) != zu::kOk)
                continue;
            fixtures.push_back(std::make_unique<CompiledFixture>(role, fixture, model, role->scene()));
        }
    }

    const int ticks = std::max(scene->timeline_duration, 0);
    if (!has_row) {
        encoder.AddTicks(nullptr, ticks);
        return zu::kOk;
    }

    // The ticks some effect covers, merged in ascending order; every tick of the scene is
    // rendered as the player renders it, effects beyond the scene's length included. Between
    // these spans every row is the same, so such a stretch is rendered once and encoded at once.
    std::vector<std::pair<int, int>> covered;
    for (const auto& part : fixtures) part->AddEffectSpans(ticks, covered);
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : covered) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }

    // Nothing changes the model while the scene compiles.
    const zuvaro::dmx::FixtureIndex::Frozen frozen;
    std::vector<ChannelStep> row(kChannelColumns);
    std::vector<ChannelStep> steps;
    auto render = [&](int tick, bool uncovered) {
        std::memset(static_cast<void*>(row.data()), 0, row.size() * sizeof(ChannelStep));  // zero bytes: cleared cells
        for (const auto& part : fixtures) {
            steps.clear();
            if (uncovered) part->RenderUncovered(tick, steps);
            else part->Render(tick, steps);
            // Steps from the fixture's address on; those outside channels 1..512 are dropped.
            const int64_t addr = part->fixture->addr;
            const int64_t from = std::max<int64_t>(0, 1 - addr);
            const int64_t to = std::min<int64_t>(static_cast<int64_t>(steps.size()), kChannelColumns - addr);
            for (int64_t i = from; i < to; ++i) row[static_cast<size_t>(addr + i)] = steps[static_cast<size_t>(i)];
        }
    };
    int tick = 0;
    for (const auto& [start, end] : merged) {
        if (tick < start) {
            render(tick, true);
            encoder.AddTicks(row.data(), start - tick);
        }
        for (tick = start; tick < end; ++tick) {
            render(tick, false);
            OnCompileEvent(row.data(), encoder);
        }
    }
    if (tick < ticks) {
        render(tick, true);
        encoder.AddTicks(row.data(), ticks - tick);
    }
    return zu::kOk;
}

void DmxMng::OnCompileEvent(const ChannelStep* row, SectionEncoder& encoder) { encoder.AddTick(row); }
