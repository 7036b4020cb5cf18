// The engine library on the network, finding its controllers at the loopback address.
#pragma once

#include <client/EngineLink.h>

#include <string>

class LoopbackEngineLink : public EngineLink {
public:
    int Create(DmxMng** out, std::string, std::string) override
    {
        return EngineLink::Create(out, "network", "127.0.0.1");
    }
};
