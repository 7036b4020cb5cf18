// Show images: every scene of an area rendered tick by tick for one universe and encoded
// into the sections of one image.
#include <vector>

#include "Area.h"
#include "ByteBuffer.h"
#include "DeviceImage.h"
#include "DmxMng.h"
#include "Fixture.h"
#include "Scene.h"
#include "SectionEncoder.h"

using zuvaro::dmx::Area;
using zuvaro::dmx::Fixture;
using zuvaro::dmx::Scene;

namespace {
constexpr int kUniverseRows = 257;
constexpr int kChannelColumns = 513;
}  // namespace

int DmxMng::BuildDeviceImage(int area_id, int universe_id, ByteBuffer& out, std::function<bool(int)> progress) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != zu::kOk) return zu::kFail;

    DeviceImage image;
    const int scene_count = static_cast<int>(area->scenes.size());
    int done = 0;
    for (const auto& [scene_id, scene] : area->scenes) {
        if (progress && progress(done * 100 / scene_count)) return zu::kCancelled;
        SectionEncoder encoder;
        if (scene != nullptr) CompileSceneSection(area_id, scene, universe_id, encoder);
        image.AddSection(encoder.TakeBytes(), encoder.RecordCount());
        ++done;
    }
    return image.AppendTo(out) ? zu::kOk : zu::kFail;
}

int DmxMng::CompileSceneSection(int area_id, Scene* scene, int universe_id, SectionEncoder& encoder) {
    const bool has_row = universe_id >= 1 && universe_id < kUniverseRows;

    // Only fixtures patched to this universe can write its row; the others are left out.
    std::vector<int> role_ids;
    scene->CollectRoleFixtureIds(role_ids);
    std::vector<int> fixture_ids;
    for (int id : role_ids) {
        Fixture* fixture = nullptr;
        if (has_row && FindFixture(id, fixture) == zu::kOk && fixture->universe_id == universe_id)
            fixture_ids.push_back(id);
    }

    std::vector<std::vector<ChannelStep>> table(kUniverseRows);
    if (has_row) table[static_cast<size_t>(universe_id)].resize(kChannelColumns);
    std::vector<ChannelStep>* row = has_row ? &table[static_cast<size_t>(universe_id)] : nullptr;

    for (int tick = 0; tick < scene->timeline_duration; ++tick) {
        if (row != nullptr) {
            std::fill(row->begin(), row->end(), ChannelStep{});
            for (int id : fixture_ids) RenderFixture(area_id, scene->id, id, tick, table);
        }
        OnCompileEvent(row != nullptr ? row->data() : nullptr, encoder);
    }
    encoder.Finish();
    return zu::kOk;
}

void DmxMng::OnCompileEvent(const ChannelStep* row, SectionEncoder& encoder) { encoder.AddTick(row); }
