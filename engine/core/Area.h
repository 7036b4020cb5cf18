#pragma once

#include <string>

#include "DMXObj.h"

class JsonReply;

namespace zuvaro::dmx {

// A named part of the project that gathers fixtures and holds groups, rectangles,
// scenes and triggers.
class Area : public DMXObj {
public:
    explicit Area(DMXObj* owner) : DMXObj(owner) {}

    void ToJson(JsonReply& reply) const;

    int id = -1;
    std::string name;
};

}  // namespace zuvaro::dmx
