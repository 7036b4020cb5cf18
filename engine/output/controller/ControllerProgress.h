#pragma once

#include <functional>

#include "EventData.h"
#include "JsonReply.h"

// Progress of a controller command heard by the caller as {"percent": p}.
namespace controller_progress {

// The caller may answer a reply with {"stop_sign": n}; non-zero stops the command.
// scale maps the operation's own percentage to the one reported.
inline std::function<bool(int)> Answerable(EventData* ed, std::function<int(int)> scale = {}) {
    return [ed, scale](int percent) {
        if (ed == nullptr || !ed->HasCallback()) return false;
        StopSignReader stop;
        JsonReply reply;
        reply.AddInt("percent", scale ? scale(percent) : percent);
        reply.SendTo(ed, stop.Callback());
        return stop.stopped();
    };
}

// Reported only; the command always goes on.
inline std::function<bool(int)> ReportOnly(EventData* ed) {
    return [ed](int percent) {
        if (ed == nullptr || !ed->HasCallback()) return false;
        JsonReply reply;
        reply.AddInt("percent", percent);
        reply.SendTo(ed);
        return false;
    };
}

// Tells the caller, as {"unproved": 1}, that a download went out but the controller did
// not give the file back as it was sent: it may lack part of it.
inline void TellUnproved(EventData* ed) {
    if (ed == nullptr || !ed->HasCallback()) return;
    JsonReply reply;
    reply.AddInt("unproved", 1);
    reply.SendTo(ed);
}

// Tells the caller, as {"not_read_back": 1}, that a table went out and every step was
// acknowledged, but the controller gives no file of its kind back, so it was not read back.
inline void TellNotReadBack(EventData* ed) {
    if (ed == nullptr || !ed->HasCallback()) return;
    JsonReply reply;
    reply.AddInt("not_read_back", 1);
    reply.SendTo(ed);
}

}  // namespace controller_progress
