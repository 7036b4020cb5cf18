#pragma once

#include "JsonFwd.h"

#include <string>
#include <vector>

class JsonReply;

namespace zuvaro::dmx {

// A named list of an area's fixtures; owned by its area.
class Group {
public:
    void FromJson(const zu::json::Value& in);
    void ToJson(JsonReply& out) const;

    int id = -1;
    std::vector<int> fixture_ids;
    std::string name;
};

}  // namespace zuvaro::dmx
