// Show images: every scene of an area rendered tick by tick for one universe and encoded
// into the sections of one image.
#include <algorithm>
#include <vector>

#include "Area.h"
#include "ByteBuffer.h"
#include "DeviceImage.h"
#include "DmxMng.h"
#include "Fixture.h"
#include "FixtureModel.h"
#include "Role.h"
#include "Scene.h"
#include "SectionEncoder.h"

using zuvaro::dmx::Area;
using zuvaro::dmx::Fixture;
using zuvaro::dmx::FixtureModel;
using zuvaro::dmx::Role;
using zuvaro::dmx::Scene;

namespace {
constexpr int kUniverseRows = 257;
constexpr int kChannelColumns = 513;
}  // namespace

int DmxMng::BuildDeviceImage(int area_id, int universe_id, ByteBuffer& out, std::function<bool(int)> progress) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;
    const int scene_count = static_cast<int>(area->scenes.size());
    if (scene_count > DeviceImage::kMaxSections) return zu::kFail;

    // Sections go straight into out behind the reserved header and directory; a build
    // that does not end whole cuts out back.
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

int DmxMng::CompileSceneSection(int area_id, Scene* scene, int universe_id, SectionEncoder& encoder) {
    const bool has_row = universe_id >= 1 && universe_id < kUniverseRows;

    // The scene's role fixtures in ascending id order, as the player renders them; only
    // those patched to this universe can write its row. Their role, fixture and model are
    // looked up once for the whole scene.
    struct Part {
        Role* role;
        Fixture* fixture;
        FixtureModel* model;
    };
    std::vector<Part> parts;
    if (has_row) {
        for (const auto& [fixture_id, role] : scene->roles) {
            Fixture* fixture = nullptr;
            FixtureModel* model = nullptr;
            if (role == nullptr || FindFixture(role->fixture_id, fixture) != zu::kOk ||
                fixture->universe_id != universe_id || FindFixtureModel(role->model_id, model) != zu::kOk)
                continue;
            parts.push_back(Part{role, fixture, model});
        }
    }

    std::vector<ChannelStep> row(kChannelColumns);
    std::vector<ChannelStep> steps;
    for (int tick = 0; tick < scene->timeline_duration; ++tick) {
        if (!has_row) {
            OnCompileEvent(nullptr, encoder);
            continue;
        }
        std::fill(row.begin(), row.end(), ChannelStep{});
        for (const Part& part : parts) {
            steps.clear();
            Role::RenderTracks(*part.role, tick, part.fixture, part.model, steps);
            // Steps from the fixture's address on; those beyond channel 512 are dropped.
            for (size_t i = 0; i < steps.size(); ++i) {
                const int64_t channel = static_cast<int64_t>(part.fixture->addr) + static_cast<int64_t>(i);
                if (channel >= 1 && channel < kChannelColumns) row[static_cast<size_t>(channel)] = steps[i];
            }
        }
        OnCompileEvent(row.data(), encoder);
    }
    return zu::kOk;
}

void DmxMng::OnCompileEvent(const ChannelStep* row, SectionEncoder& encoder) { encoder.AddTick(row); }
