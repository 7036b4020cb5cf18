#pragma once

#include "JsonFwd.h"

#include <map>
#include <string>
#include <vector>

#include "core/model/DMXObj.h"
#include "core/model/RectObj.h"

class JsonReply;

namespace zuvaro::dmx {

class Group;
class Scene;
class Trigger;
class TimeTrigger;

// A named part of the project: its fixtures, and the groups, rectangles, scenes and
// triggers it owns. Owned by the DmxMng; area 1 is the permanent "Global area".
class Area : public DMXObj {
public:
    explicit Area(DMXObj* owner) : DMXObj(owner) {}
    ~Area() override;
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    void FromJson(const zu::json::Value& in);
    void ToJson(JsonReply& out) const;

    RectObj* FindRect(int rect_id) const;
    Scene* FindScene(int scene_id) const;
    TimeTrigger* FindTimeTrigger(int time_trigger_id) const;
    // Position of the scene among the area's scenes in ascending id order, -1 when absent.
    int SceneIndexOf(int scene_id) const;
    // The rectangle ordered so that l <= r and t <= b; all 0 when there is none.
    RectObj GetRectSorted(int rect_id) const;

    int id = -1;
    std::string name;
    std::vector<int> fixture_ids;
    std::map<int, Group*> groups;
    std::map<int, Scene*> scenes;
    std::map<int, RectObj*> rects;
    std::map<int, Trigger*> triggers;  // by input port
    std::map<int, TimeTrigger*> time_triggers;
};

}  // namespace zuvaro::dmx
