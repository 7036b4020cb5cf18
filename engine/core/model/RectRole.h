#pragma once

#include "core/model/DMXObj.h"
#include "core/model/Track.h"

namespace zuvaro::dmx {

class Scene;
class Effect;

// The part of a scene that drives one layout rectangle: one track. Owned by its scene.
class RectRole : public DMXObj {
public:
    explicit RectRole(Scene* owner);

    // A copy owned by new_owner, with an equal track.
    virtual RectRole* Clone(Scene* new_owner);

    // The effect that drives the rectangle at the tick: the first of the track, in slot
    // order, that the scene holds and that covers the tick; null when none does.
    Effect* CoveringEffect(const Scene& scene, int tick) const;

    int id = -1;  // the rectangle id once added to the scene
    int rect_id = -1;
    Track track;
};

}  // namespace zuvaro::dmx
