// Group commands: named lists of fixtures inside an area.
#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Group.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

int DmxMng::OnAddGroup(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    auto* group = new Group();
    // Without an "id" in the request, -1 is passed in. The id is handed over by address, and the
    // value it holds after the call is the one replied.
    int id = keys::IntOr(ed, "id", -1);
    if (AddGroupToArea(ed->GetInt("area_id"), group, &id) != 0) {
        // A group that could not be added still belongs to this method, so it is freed here.
        delete group;
        return zu::kFail;
    }
    // A new group takes its fixtures from the request; its name is set by UpdateGroup.
    keys::ReadIntArray(ed, "fixture_ids", group->fixture_ids);
    JsonReply reply;
    reply.AddInt("id", id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnUpdateGroup(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    Group* group = nullptr;
    if (FindGroup(ed->GetInt("area_id"), ed->GetInt("id"), group) != 0) return zu::kFail;
    // The request's own document supplies the new settings, applied directly to the stored group;
    // no reply is sent.
    group->FromJson(ed->doc);
    return zu::kOk;
}

int DmxMng::OnGetGroup(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    Group* group = nullptr;
    if (FindGroup(ed->GetInt("area_id"), ed->GetInt("id"), group) != 0) return zu::kFail;
    JsonReply reply;
    group->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelGroup(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    // The result of the deletion is the command's result, passed on unchanged.
    return DelGroupOfArea(ed->GetInt("area_id"), ed->GetInt("id"));
}

int DmxMng::OnForEachGroup(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    // Sends one reply per visited group and hands ReplyWalk's result back to the walk.
    return ForEachGroupOfArea(ed->GetInt("area_id"), [&](Group* group) {
        JsonReply reply;
        group->ToJson(reply);
        return ReplyWalk(ed, reply);
    });
}

int DmxMng::OnGetCountOfGroup(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    Area* area = nullptr;
    const int rc = FindArea(ed->GetInt("area_id"), area);
    JsonReply reply;
    // The reply goes out even when there is no area: the count is then 0, and the return code
    // carries the result of the lookup.
    reply.AddInt("count", area != nullptr ? static_cast<int>(area->groups.size()) : 0);
    Reply(ed, reply);
    return rc;
}
