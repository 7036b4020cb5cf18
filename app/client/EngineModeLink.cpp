/*
 * Ignores the caller's mode and forwards a copy of the stored one.
 */
#include "client/EngineModeLink.h"

int EngineModeLink::Create(DmxMng** out, std::string /*mode*/, std::string link)
{
    return EngineLink::Create(out, mode_, std::move(link));
}
