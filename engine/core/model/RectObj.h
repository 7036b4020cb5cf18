#pragma once

#include "JsonFwd.h"

class JsonReply;

namespace zuvaro::dmx {

// A rectangle of an area's layout grid (a matrix of fixtures); owned by its area.
class RectObj {
public:
    void FromJson(const zu::json::Value& in);
    // "l", "t", "r", "b" as whole numbers.
    void ToJson(JsonReply& out) const;

    float l = 0.0f;
    float t = 0.0f;
    float r = 0.0f;
    float b = 0.0f;
    int id = -1;
};

}  // namespace zuvaro::dmx
