#pragma once

#include <string>

class EventData;

// The host's listener. The event's EventData holds the event's JSON text and no
// callback; it lives only during the call, so a listener copies what it keeps.
class IDaliListener {
public:
    virtual ~IDaliListener() = default;
    virtual void OnEvent(const std::string& event, EventData* data) = 0;
};
