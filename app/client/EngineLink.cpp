/*
 * Forwards creation, commands and destruction to the engine library's exported functions,
 * returning their int results unchanged and moving by-value strings onward.
 */
#include "client/EngineLink.h"

#include "core/manager/ZuDmx.h"

int EngineLink::Create(DmxMng** out, std::string mode, std::string link)
{
    return ZuDmxCreate(out, std::move(mode), std::move(link));
}

int EngineLink::Magic(DmxMng* handle, std::string command, EventData* request)
{
    return ZuDmxMagic(handle, std::move(command), request);
}

int EngineLink::Destroy(DmxMng* handle) { return ZuDmxDestory(handle); }
