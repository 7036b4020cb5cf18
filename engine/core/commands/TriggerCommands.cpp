// Port-trigger and time-trigger commands. The engine only stores triggers: ports,
// scene ids and cron texts are taken as given.
#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

// The request's id is the port and also the key the area is asked for: id 5 goes in as `port` 5.
int DmxMng::OnAddTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id", "scene_id"})) return zu::kFail;
    auto* trigger = new Trigger();
    trigger->id = ed->GetInt("id");
    trigger->scene_id = ed->GetInt("scene_id");
    int port = trigger->id;
    // The area takes the trigger over only when the add returns 0. On failure it is still held
    // here and has to be deleted, or it leaks.
    if (AddTriggerToArea(ed->GetInt("area_id"), trigger, &port) != 0) {
        delete trigger;
        return zu::kFail;
    }
    return zu::kOk;
}

// Replaces the trigger instead of editing it: the old one leaves the area and OnAddTrigger builds
// another from the same request, so all three integers are checked before anything is removed. An
// unknown area fails with nothing changed. The delete's result is ignored, so a port without a
// trigger simply gets one.
int DmxMng::OnUpdateTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id", "scene_id"})) return zu::kFail;
    Area* area = nullptr;
    if (FindArea(ed->GetInt("area_id"), area) != 0) return zu::kFail;
    // A new trigger takes the port; whoever holds the old one keeps reading its values.
    DelTriggerOfArea(area->id, ed->GetInt("id"));
    return OnAddTrigger(ed);
}

int DmxMng::OnGetTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    Trigger* trigger = nullptr;
    if (FindTrigger(ed->GetInt("area_id"), ed->GetInt("id"), trigger) != 0) return zu::kFail;
    JsonReply reply;
    trigger->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    return DelTriggerOfArea(ed->GetInt("area_id"), ed->GetInt("id"));
}

int DmxMng::OnForEachTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    // Each trigger gets a reply of its own, so no fields carry over from the one before. What
    // ReplyWalk returns goes back to the walk as the lambda's result.
    return ForEachTriggerOfArea(ed->GetInt("area_id"), [&](Trigger* trigger) {
        JsonReply reply;
        trigger->ToJson(reply);
        return ReplyWalk(ed, reply);
    });
}

int DmxMng::OnAddTimeTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id"}) || !keys::HasString(ed, "cron")) return zu::kFail;
    auto* trigger = new TimeTrigger();
    trigger->FromJson(ed->doc);
    // Always the next free id, whatever the request's "id".
    int id = -1;
    if (AddTimeTriggerToArea(ed->GetInt("area_id"), trigger, &id) != 0) {
        delete trigger;
        return zu::kFail;
    }
    // Filled after the add, because id goes there by address and holds the assigned number only
    // once the call has returned.
    JsonReply reply;
    reply.AddInt("id", id);
    reply.AddPointer("object", trigger);
    Reply(ed, reply);
    return zu::kOk;
}

// Edits the stored object in place, unlike OnUpdateTrigger, so an address given out as "object" by
// OnAddTimeTrigger still refers to the same trigger afterwards.
int DmxMng::OnUpdateTimeTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id", "scene_id"}) || !keys::HasString(ed, "cron")) return zu::kFail;
    TimeTrigger* trigger = nullptr;
    if (FindTimeTrigger(ed->GetInt("area_id"), ed->GetInt("id"), trigger) != 0) return zu::kFail;
    trigger->FromJson(ed->doc);
    return zu::kOk;
}

int DmxMng::OnGetTimeTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    TimeTrigger* trigger = nullptr;
    if (FindTimeTrigger(ed->GetInt("area_id"), ed->GetInt("id"), trigger) != 0) return zu::kFail;
    JsonReply reply;
    trigger->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelTimeTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    return DelTimeTriggerOfArea(ed->GetInt("area_id"), ed->GetInt("id"));
}

int DmxMng::OnForEachTimeTrigger(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    return ForEachTimeTriggerOfArea(ed->GetInt("area_id"), [&](TimeTrigger* trigger) {
        JsonReply reply;
        trigger->ToJson(reply);
        return ReplyWalk(ed, reply);
    });
}
