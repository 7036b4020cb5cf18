/*
 * Writes an area's identity into a reply that the caller then sends.
 */
#include "Area.h"

#include "JsonReply.h"

namespace zuvaro::dmx {

void Area::ToJson(JsonReply& reply) const {
    reply.AddPointer("object", this);
    reply.AddInt("id", id);
    reply.AddString("name", name);
}

}  // namespace zuvaro::dmx
