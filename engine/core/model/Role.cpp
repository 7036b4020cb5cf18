/*
 * Copies a role with its tracks of effect ids; link counts are not raised here, as Scene::Clone
 * carries them over.
 */
#include "core/model/Role.h"

#include "core/model/Scene.h"

namespace zuvaro::dmx {

Role::Role(Scene* owner) : DMXObj(owner) {}

Role* Role::Clone(Scene* new_owner) {
    auto* copy = new Role(new_owner);
    copy->id = id;
    copy->model_id = model_id;
    copy->fixture_id = fixture_id;
    copy->tracks = tracks;
    return copy;
}

}  // namespace zuvaro::dmx
