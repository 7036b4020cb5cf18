#pragma once

#include "DMXObj.h"
#include "Track.h"

namespace zuvaro::dmx {

class Scene;

// The part of a scene that drives one layout rectangle: one track. Owned by its scene.
class RectRole : public DMXObj {
public:
    explicit RectRole(Scene* owner);

    // A copy owned by new_owner, with an equal track.
    virtual RectRole* Clone(Scene* new_owner);

    int id = -1;  // the rectangle id once added to the scene
    int rect_id = -1;
    Track track;
};

}  // namespace zuvaro::dmx
