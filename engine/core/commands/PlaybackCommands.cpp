// The playback commands: play, stop, pause, continue and seek the engine's player, and
// one frame of a scene rendered on request.
#include "core/manager/DmxMng.h"
#include "core/model/Scene.h"
#include "output/playback/PlaybackEngine.h"

using zuvaro::dmx::Scene;

// Everything is checked before the player is touched, so a refused request leaves the current
// playback as it was. All five ints are required, and the scene needs at least one effect and one
// fixture with a role.
int DmxMng::OnScenePlay(EventData* ed) {
    if (player == nullptr || ed == nullptr) return zu::kFail;
    int area_id = 0, scene_id = 0, cycle = 0, use_scheduler = 0, cursel = 0;
    if (!ed->GetInt("area_id", area_id) || !ed->GetInt("scene_id", scene_id) || !ed->GetInt("cycle", cycle) ||
        !ed->GetInt("use_scheduler", use_scheduler) || !ed->GetInt("cursel", cursel))
        return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != zu::kOk) return rc;
    if (scene->effects.empty()) return zu::kFail;
    std::vector<int> fixture_ids;
    scene->CollectRoleFixtureIds(fixture_ids);
    if (fixture_ids.empty()) return zu::kFail;
    std::vector<int> rect_ids;
    // Only a cursel of 0 collects the rectangle roles and insists on having some; with any other
    // value the player gets an empty rectangle list.
    if (cursel == 0) {
        scene->CollectRectRoleIds(rect_ids);
        if (rect_ids.empty()) return zu::kFail;
    }
    player->Play(area_id, scene_id, fixture_ids, rect_ids, cycle != 0, use_scheduler != 0, ed->callback);
    return zu::kOk;
}

// The request isn't read, so a null one is accepted.
int DmxMng::OnSceneStop(EventData*) {
    if (player == nullptr) return zu::kFail;
    player->Stop();
    return zu::kOk;
}

int DmxMng::OnScenePause(EventData*) {
    if (player == nullptr) return zu::kFail;
    player->Pause();
    return zu::kOk;
}

int DmxMng::OnSceneContinue(EventData*) {
    if (player == nullptr) return zu::kFail;
    player->Continue();
    return zu::kOk;
}

int DmxMng::OnSceneSeek(EventData* ed) {
    if (player == nullptr || ed == nullptr) return zu::kFail;
    int ms = 0;
    if (!ed->GetInt("tick", ms)) return zu::kFail;
    // A playing scene keeps its position.
    if (player->active && player->IsPlaying()) return zu::kOk;
    // The request's "tick" is in milliseconds while the player counts steps of 40 ms, rounded
    // towards zero: 1000 and 1039 both give 25.
    player->tick = ms / 40;
    return zu::kOk;
}

// Works without a player, as it renders into a table of its own. Here "tick" is passed on as it
// is, not divided by 40 as in OnSceneSeek.
int DmxMng::OnSceneGetFrameByTick(EventData* ed) {
    if (ed == nullptr) return zu::kFail;
    int area_id = 0, scene_id = 0, tick = 0;
    if (!ed->GetInt("area_id", area_id) || !ed->GetInt("scene_id", scene_id) || !ed->GetInt("tick", tick))
        return zu::kFail;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != zu::kOk) return rc;
    std::vector<int> fixture_ids;
    scene->CollectRoleFixtureIds(fixture_ids);
    if (fixture_ids.empty()) return zu::kFail;

    // One table is shared by all the fixtures, so their channels are gathered into a single frame.
    PlaybackEngine::UniverseTable table(PlaybackEngine::kUniverseRows,
                                        std::vector<ChannelStep>(PlaybackEngine::kChannelColumns));
    for (int id : fixture_ids) RenderFixture(area_id, scene_id, id, tick, table);
    JsonReply reply;
    reply.AddInt("tick", tick);
    // The reply carries the address of a local table, which is valid only until this method
    // returns; a receiver that needs the data longer has to copy it.
    reply.AddPointer("uvs", &table);
    Reply(ed, reply);
    return zu::kOk;
}

void DmxMng::StopPlayback() {
    // Unlike OnSceneStop, this leaves a player alone that is not current, and a missing player is
    // no error.
    if (player != nullptr && player->IsCurrent()) player->Stop();
}
