// Scene commands: the scenes of an area in id order (an id is also a position), the
// next_scene_id links between them, copies, and filling a scene up to its end.
#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

namespace {
// The scene a request names: "id", or "scene_id" when there is no "id".
bool ReadSceneKey(const EventData* ed, int& scene_id) {
    return ed != nullptr && (ed->GetInt("id", scene_id) || ed->GetInt("scene_id", scene_id));
}
}  // namespace

int DmxMng::OnAddScene(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return zu::kFail;

    auto* scene = new Scene(area);
    // A given duration stands until the next recomputation.
    scene->FromJson(ed->doc);
    const int wanted = keys::IntOr(ed, "id", -1);
    int id = wanted;
    int next = keys::IntOr(ed, "next_scene_id", -1);
    const int cycles = keys::IntOr(ed, "cycles", 0);
    if (AddSceneToArea(area_id, scene, &id, &next, cycles) != 0) {
        // The wanted place is taken: add the scene at the end and move it up until it
        // holds that place; the scenes from there on each move one id further, and the
        // links follow them. A next scene of -1 already names the wanted id, which is
        // the scene that held it.
        int at_end = -1;
        if (area->scenes.count(id) == 0 || AddSceneToArea(area_id, scene, &at_end, &next, cycles) != 0) {
            delete scene;
            return zu::kFail;
        }
        while (scene->id != wanted) {
            const int before = scene->id;
            int moved = before;
            if (MoveUpSceneOfArea(area_id, before, &moved) != 0 || moved == before) break;
        }
    }
    JsonReply reply;
    reply.AddInt("id", scene->id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnUpdateScene(EventData* ed) {
    int scene_id = 0;
    if (!keys::HasInts(ed, {"area_id"}) || !ReadSceneKey(ed, scene_id)) return zu::kFail;
    Scene* scene = nullptr;
    if (FindScene(ed->GetInt("area_id"), scene_id, scene) != 0) return zu::kFail;
    scene->FromJson(ed->doc);
    scene->UpdateDuration();
    return zu::kOk;
}

int DmxMng::OnGetScene(EventData* ed) {
    int scene_id = 0;
    if (!keys::HasInts(ed, {"area_id"}) || !ReadSceneKey(ed, scene_id)) return zu::kFail;
    Scene* scene = nullptr;
    if (FindScene(ed->GetInt("area_id"), scene_id, scene) != 0) return zu::kFail;
    JsonReply reply;
    scene->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelScene(EventData* ed) {
    int scene_id = 0;
    if (!keys::HasInts(ed, {"area_id"}) || !ReadSceneKey(ed, scene_id)) return zu::kFail;
    return DelSceneOfArea(ed->GetInt("area_id"), scene_id);
}

int DmxMng::OnMoveUpScene(EventData* ed) {
    int scene_id = 0;
    if (!keys::HasInts(ed, {"area_id"}) || !ReadSceneKey(ed, scene_id)) return zu::kFail;
    int new_id = scene_id;
    if (MoveUpSceneOfArea(ed->GetInt("area_id"), scene_id, &new_id) != 0) return zu::kFail;
    JsonReply reply;
    reply.AddInt("new_id", new_id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnMoveDownScene(EventData* ed) {
    int scene_id = 0;
    if (!keys::HasInts(ed, {"area_id"}) || !ReadSceneKey(ed, scene_id)) return zu::kFail;
    int new_id = scene_id;
    if (MoveDownSceneOfArea(ed->GetInt("area_id"), scene_id, &new_id) != 0) return zu::kFail;
    JsonReply reply;
    reply.AddInt("new_id", new_id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnForEachScene(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    return ForEachSceneOfArea(ed->GetInt("area_id"), [&](Scene* scene) {
        JsonReply reply;
        scene->ToJson(reply);
        return ReplyWalk(ed, reply);
    });
}

int DmxMng::OnGetCountOfScene(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    Area* area = nullptr;
    const int rc = FindArea(ed->GetInt("area_id"), area);
    JsonReply reply;
    reply.AddInt("count", area != nullptr ? static_cast<int>(area->scenes.size()) : 0);
    Reply(ed, reply);
    return rc;
}

int DmxMng::OnCopyScene(EventData* ed) {
    int scene_id = 0;
    if (!keys::HasInts(ed, {"area_id"}) || !ReadSceneKey(ed, scene_id) || !keys::HasString(ed, "scene_name"))
        return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    Scene* source = nullptr;
    if (FindScene(area_id, scene_id, source) != 0) return zu::kFail;
    // The copy's tracks name the copy's own effects: they keep the same ids.
    Scene* copy = source->Clone();
    int id = -1;
    int next = copy->next_scene_id;
    if (AddSceneToArea(area_id, copy, &id, &next, copy->cycles) != 0) {
        delete copy;
        return zu::kFail;
    }
    copy->name = ed->GetString("scene_name");
    JsonReply reply;
    reply.AddInt("id", id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnSceneStrechToEnd(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id"})) return zu::kFail;
    Scene* scene = nullptr;
    if (FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene) != 0) return zu::kFail;
    scene->StretchToEnd();
    return zu::kOk;
}

int DmxMng::OnSceneRepeatToEnd(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id"})) return zu::kFail;
    Scene* scene = nullptr;
    if (FindScene(ed->GetInt("area_id"), ed->GetInt("scene_id"), scene) != 0) return zu::kFail;
    scene->RepeatToEnd();
    return zu::kOk;
}
