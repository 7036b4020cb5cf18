#pragma once

#include <cstdint>
#include <vector>

class FakeHidPort;

// A simulated device behind the fake HID back end: it hears every output report the
// host writes and answers by queueing input reports on its port.
class SimHidDevice {
public:
    virtual ~SimHidDevice() = default;
    // One output report as written: report id first, zero-padded to the output report
    // length. Runs on the writer's thread; may queue input on `port`.
    virtual void OnOutputReport(FakeHidPort& port, const std::vector<uint8_t>& report) = 0;
};
