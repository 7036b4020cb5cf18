#pragma once

#include <array>

#include "BallastItem.h"
#include "Dali100Interface.h"
#include "DaliResult.h"

// Stands in for the interface in the "demo" mode: nothing reaches a bus and no query
// is answered.
class Dali100Simulator : public Dali100Interface {
public:
    int Init() override { return dali::kOk; }
    int Connect() override { return dali::kSimulated; }
    int Disconnect() override { return dali::kSimulated; }
    bool IsPresent() override { return true; }
    bool Send(uint8_t, uint8_t) override { return true; }
    bool Query(uint8_t, uint8_t, uint8_t&, uint8_t&) override { return true; }
    void Flush() override {}

private:
    std::array<dali::BallastItem, 64> ballasts_{};
};
