/*
 * Owns an area's groups, rectangles, scenes and triggers through maps of raw pointers and looks
 * some of them up by id, with null for an unknown one. JSON input sets only the name and fixture
 * ids, while output adds the id and the object's address.
 */
#include "core/model/Area.h"

#include <utility>

#include "JsonReply.h"
#include "core/model/Group.h"
#include "core/model/ModelJson.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"

namespace zuvaro::dmx {

namespace {
template <class T>
T* FindIn(const std::map<int, T*>& map, int id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}
}  // namespace

// Whoever removes an entry from these maps earlier takes over its deletion.
Area::~Area() {
    for (auto& [key, group] : groups) delete group;
    for (auto& [key, rect] : rects) delete rect;
    for (auto& [key, scene] : scenes) delete scene;
    for (auto& [key, trigger] : triggers) delete trigger;
    for (auto& [key, trigger] : time_triggers) delete trigger;
}

void Area::FromJson(const zu::json::Value& in) {
    model_json::ReadString(in, "name", name);
    model_json::ReadIntList(in, "fixture_ids", fixture_ids);
}

void Area::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddString("name", name);
    out.AddIntArray("fixture_ids", fixture_ids);
}

RectObj* Area::FindRect(int rect_id) const { return FindIn(rects, rect_id); }

Scene* Area::FindScene(int scene_id) const { return FindIn(scenes, scene_id); }

TimeTrigger* Area::FindTimeTrigger(int time_trigger_id) const {
    return FindIn(time_triggers, time_trigger_id);
}

// Position in ascending id order: with scenes 2, 5 and 9, id 5 gives 1 and id 7 gives -1.
int Area::SceneIndexOf(int scene_id) const {
    int index = 0;
    for (const auto& [key, scene] : scenes) {
        if (key == scene_id) return index;
        ++index;
    }
    return -1;
}

RectObj Area::GetRectSorted(int rect_id) const {
    RectObj sorted;
    const RectObj* rect = FindRect(rect_id);
    if (rect == nullptr) return sorted;
    // Works on a copy, so the stored rectangle keeps its corners as entered: l 8 and r 3 come back
    // as 3 and 8.
    sorted = *rect;
    if (sorted.l > sorted.r) std::swap(sorted.l, sorted.r);
    if (sorted.t > sorted.b) std::swap(sorted.t, sorted.b);
    return sorted;
}

}  // namespace zuvaro::dmx
