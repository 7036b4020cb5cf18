// Area commands. Area ids double as positions: inserting and moving renumber areas.
#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

namespace {
// Sends a reply with a single id under the given key: adding and inserting answer with "id", the
// two moves with "new_id".
void ReplyId(EventData* ed, const char* key, int id) {
    JsonReply reply;
    reply.AddInt(key, id);
    DmxMng::Reply(ed, reply);
}
}  // namespace

int DmxMng::OnAddArea(EventData* ed) {
    if (ed == nullptr) return zu::kFail;
    auto* area = new Area(this);
    area->FromJson(ed->doc);
    int id = keys::IntOr(ed, "id", -1);
    if (AddArea(area, &id) != 0) {
        // An area that AddArea refused still belongs to this function, so it is freed here; after
        // a success the manager holds it and it must not be deleted.
        delete area;
        return zu::kFail;
    }
    ReplyId(ed, "id", id);
    return zu::kOk;
}

int DmxMng::OnInsertArea(EventData* ed) {
    if (ed == nullptr) return zu::kFail;
    auto* area = new Area(this);
    area->FromJson(ed->doc);
    const int wanted = keys::IntOr(ed, "id", -1);
    int id = wanted;
    if (AddArea(area, &id) != 0) {
        // The position is taken: append the area, then move it up until it stands
        // there or right after area 1.
        id = -1;
        if (int rc = AddArea(area, &id); rc != 0) {
            delete area;
            return rc;
        }
        // With position 3 wanted and the area appended at 5, the id goes 5, 4, 3 when each move
        // gains one place. The loop also ends when a move fails or leaves the id unchanged, or it
        // would spin forever on a position it cannot reach. The reply therefore carries the
        // position reached, which may differ from the one wanted.
        while (id != wanted) {
            int moved = id;
            if (MoveUpArea(id, &moved) != 0 || moved == id) break;
            id = moved;
        }
    }
    ReplyId(ed, "id", id);
    return zu::kOk;
}

// The id has to be in the request here, while reading and deleting fall back to 0. The fields are
// written straight into the registered area.
int DmxMng::OnUpdateArea(EventData* ed) {
    if (!keys::HasInts(ed, {"id"})) return zu::kFail;
    Area* area = nullptr;
    if (FindArea(ed->GetInt("id"), area) != 0) return zu::kFail;
    area->FromJson(ed->doc);
    return zu::kOk;
}

int DmxMng::OnGetArea(EventData* ed) {
    Area* area = nullptr;
    if (FindArea(keys::IntOr(ed, "id", 0), area) != 0) return zu::kFail;
    JsonReply reply;
    area->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelArea(EventData* ed) { return DelArea(keys::IntOr(ed, "id", 0)); }

int DmxMng::OnMoveUpArea(EventData* ed) {
    int new_id = 0;
    if (MoveUpArea(keys::IntOr(ed, "id", 0), &new_id) != 0) return zu::kFail;
    ReplyId(ed, "new_id", new_id);
    return zu::kOk;
}

int DmxMng::OnMoveDownArea(EventData* ed) {
    int new_id = 0;
    if (MoveDownArea(keys::IntOr(ed, "id", 0), &new_id) != 0) return zu::kFail;
    ReplyId(ed, "new_id", new_id);
    return zu::kOk;
}

int DmxMng::OnForEachArea(EventData* ed) {
    for (auto& [id, area] : areas) {
        JsonReply reply;
        area->ToJson(reply);
        reply.AddPointer("obj", area);
        // A true result from ReplyWalk ends the walk early; the command still returns kOk.
        if (ReplyWalk(ed, reply)) break;
    }
    return zu::kOk;
}

int DmxMng::OnGetCountOfArea(EventData* ed) {
    JsonReply reply;
    reply.AddInt("count", static_cast<int>(areas.size()));
    Reply(ed, reply);
    return zu::kOk;
}
