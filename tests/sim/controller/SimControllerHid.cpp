#include "SimControllerHid.h"

#include "FakeHidPort.h"
#include "SimController.h"

void SimControllerHid::OnOutputReport(FakeHidPort& port, const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (controller_ == nullptr || report.size() < 2) return;
    for (auto& piece : reader_.Feed(report.data() + 1, report.size() - 1)) {
        if (!piece.ok) {
            controller_->Reject(piece.bytes, "hid");
            continue;
        }
        for (const auto& answer : controller_->Handle(piece.bytes, "hid")) port.QueueInput(answer);
    }
}

void SimControllerHid::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    controller_ = nullptr;
}
