#pragma once
#include "client/EngineLink.h"

#include <string>

// The engine library, created in the given mode whatever the facade asks for ("demo":
// no controller and no USB light device).
class EngineModeLink : public EngineLink {
public:
    explicit EngineModeLink(std::string mode) : mode_(std::move(mode)) {}
    int Create(DmxMng** out, std::string mode, std::string link) override;

private:
    std::string mode_;
};
