#pragma once

#include <string>

class DmxMng;
class EventData;

// The facade's way to the engine library's exports. The program uses it as it is; tests
// put a recording fake, or an engine in demo mode, in its place.
class EngineLink {
public:
    virtual ~EngineLink() = default;
    virtual int Create(DmxMng** out, std::string mode, std::string link);
    virtual int Magic(DmxMng* handle, std::string command, EventData* request);
    virtual int Destroy(DmxMng* handle);
};
