/*
 * Copies a rect role for another scene; the copied track names effects by id, so new_owner needs
 * its effects under the same ids.
 */
#include "core/model/RectRole.h"

#include "core/model/Scene.h"

namespace zuvaro::dmx {

RectRole::RectRole(Scene* owner) : DMXObj(owner) {}

RectRole* RectRole::Clone(Scene* new_owner) {
    auto* copy = new RectRole(new_owner);
    copy->id = id;
    copy->rect_id = rect_id;
    copy->track = track;
    return copy;
}

}  // namespace zuvaro::dmx
