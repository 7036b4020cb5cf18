#pragma once

#include "JsonFwd.h"

#include <string>

class JsonReply;

namespace zuvaro::dmx {

// Starts a scene at the times of a cron text (minute, hour, day of month, month,
// day of week, year). Owned by its area.
class TimeTrigger {
public:
    void FromJson(const zu::json::Value& in);
    void ToJson(JsonReply& out) const;

    int id = -1;
    int scene_id = -1;
    std::string cron;
};

}  // namespace zuvaro::dmx
