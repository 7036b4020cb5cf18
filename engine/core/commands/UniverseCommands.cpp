// Universe commands: the DMX outputs that fixtures are patched to.
#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Universe.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

namespace {
void UniverseToJson(const Universe& universe, JsonReply& reply) {
    reply.AddInt("id", universe.id);
    reply.AddString("ip_addr", universe.ip_addr);
}
}  // namespace

int DmxMng::OnAddUniverse(EventData* ed) {
    if (ed == nullptr) return zu::kFail;
    auto* universe = new Universe(this);
    // The result is ignored, so a request without "ip_addr" still adds a universe.
    ed->GetString("ip_addr", universe->ip_addr);
    // -1 stands for a request that names no id. The variable goes to AddUniverse by address and is
    // read again for the reply.
    int id = keys::IntOr(ed, "id", -1);
    if (AddUniverse(universe, &id) != 0) {
        delete universe;
        return zu::kFail;
    }
    JsonReply reply;
    reply.AddInt("id", id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnGetUniverse(EventData* ed) {
    // A request without an id means universe 0. Unlike operator[], find adds no entry when the id
    // is not listed.
    auto it = universes.find(keys::IntOr(ed, "id", 0));
    if (it == universes.end()) return zu::kFail;
    JsonReply reply;
    UniverseToJson(*it->second, reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelUniverse(EventData* ed) {
    // Only unlisted: fixtures keep their universe number.
    return Unlist(universes, keys::IntOr(ed, "id", 0)) == 0 ? zu::kOk : zu::kFail;
}

int DmxMng::OnForEachUniverse(EventData* ed) {
    for (auto& [id, universe] : universes) {
        JsonReply reply;
        UniverseToJson(*universe, reply);
        reply.AddPointer("obj", universe);
        // A nonzero result from ReplyWalk ends the walk early; the command still returns kOk, as
        // it does for an empty map.
        if (ReplyWalk(ed, reply)) break;
    }
    return zu::kOk;
}

int DmxMng::OnGetCountOfUniverse(EventData* ed) {
    JsonReply reply;
    reply.AddInt("count", static_cast<int>(universes.size()));
    Reply(ed, reply);
    return zu::kOk;
}
