/*
 * Joins output reports into frames through one reader, hands them to the controller and queues its
 * answers on the port, under a mutex that makes Detach wait for a report in progress.
 */
#include "SimControllerHid.h"

#include "FakeHidPort.h"
#include "SimController.h"

void SimControllerHid::OnOutputReport(FakeHidPort& port, const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (controller_ == nullptr || report.size() < 2) return;
    for (auto& segment : reader_.Feed(report.data() + 1, report.size() - 1)) {
        if (!segment.ok) {
            controller_->Reject(segment.bytes, "hid");
            continue;
        }
        // The weak pointer lets a late answer outlive the port: it is then dropped.
        const SimReplyTo reply_to = [weak = port.weak_from_this()](const std::vector<uint8_t>& answer) {
            if (auto device = weak.lock()) device->QueueInput(answer);
        };
        for (const auto& answer : controller_->Handle(segment.bytes, "hid", reply_to)) port.QueueInput(answer);
    }
}

void SimControllerHid::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    controller_ = nullptr;
}
