/*
 * Answers the area walk and count from `areas`, with one walk reply per area until ReplyWalk
 * returns true.
 */
#include "Area.h"
#include "DmxMng.h"

int DmxMng::OnForEachArea(EventData* ed) {
    for (auto& [id, area] : areas) {
        JsonReply reply;
        area->ToJson(reply);
        reply.AddPointer("obj", area);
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
