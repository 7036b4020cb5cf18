#pragma once

#include <mutex>

#include "SimFrame.h"
#include "SimHidDevice.h"

class SimController;

// The controller's USB side: output reports are joined into frames (report ids and
// padding dropped); each answer goes back as input reports.
class SimControllerHid : public SimHidDevice {
public:
    explicit SimControllerHid(SimController* controller) : controller_(controller) {}
    void OnOutputReport(FakeHidPort& port, const std::vector<uint8_t>& report) override;
    // The controller is going away: reports are dropped from now on.
    void Detach();

private:
    std::mutex mutex_;
    SimController* controller_;
    SimFrameReader reader_;
};
