#pragma once

#include <map>

#include "DMXObj.h"
#include "Track.h"

namespace zuvaro::dmx {

class Scene;

// The part of a scene that drives one fixture: one track per channel group of the
// fixture's model, keyed by the group's position from 0. Owned by its scene.
class Role : public DMXObj {
public:
    explicit Role(Scene* owner);

    // A copy owned by (and belonging to) new_owner, with equal tracks.
    virtual Role* Clone(Scene* new_owner);

    int id = -1;  // the fixture id once added to the scene
    int model_id = -1;
    int fixture_id = -1;
    std::map<int, Track> tracks;
    Scene* scene;
};

}  // namespace zuvaro::dmx
