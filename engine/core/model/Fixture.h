#pragma once

#include "JsonFwd.h"

#include <utility>

#include "core/model/DMXObj.h"
#include "core/model/RectObj.h"

class JsonReply;

namespace zuvaro::dmx {

// A light patched to a universe, placed on the layout grid. Owned by the DmxMng.
class Fixture : public DMXObj {
public:
    explicit Fixture(DMXObj* owner) : DMXObj(owner) {}

    void FromJson(const zu::json::Value& in);
    void ToJson(JsonReply& out) const;

    // The fixture's rectangle on the layout grid, ordered so that l <= r and t <= b.
    RectObj GetRect() const {
        RectObj rect;
        rect.l = pos_x;
        rect.t = pos_y;
        rect.r = pos_x + width;
        rect.b = pos_y + height;
        if (rect.l > rect.r) std::swap(rect.l, rect.r);
        if (rect.t > rect.b) std::swap(rect.t, rect.b);
        return rect;
    }

    int id = -1;
    int universe_id = -1;
    int uuid = -1;
    int addr = -1;
    int channel_count = 0;
    int model_id = -1;
    float pos_x = -1.0f;
    float pos_y = -1.0f;
    float width = 30.0f;
    float height = 30.0f;
};

}  // namespace zuvaro::dmx
