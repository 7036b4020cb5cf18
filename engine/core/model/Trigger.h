#pragma once

#include "JsonFwd.h"

class JsonReply;

namespace zuvaro::dmx {

// A port trigger: a controller input port that starts a scene. Owned by its area,
// keyed there by the port number.
class Trigger {
public:
    void FromJson(const zu::json::Value& in);
    void ToJson(JsonReply& out) const;

    int id = -1;  // the input port
    int scene_id = -1;
};

}  // namespace zuvaro::dmx
