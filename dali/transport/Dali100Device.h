#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Dali100Interface.h"
#include "ZuHid.h"

// The USB HID DALI interface, reached through the installed HID back end.
class Dali100Device : public Dali100Interface {
public:
    static constexpr uint16_t kVendorId = 0x04D8;
    static constexpr uint16_t kProductId = 0x003F;

    explicit Dali100Device(uint16_t vendor_id = kVendorId, uint16_t product_id = kProductId);
    ~Dali100Device() override;
    Dali100Device(const Dali100Device&) = delete;
    Dali100Device& operator=(const Dali100Device&) = delete;

    int Init() override;
    int Connect() override;
    int Disconnect() override;
    bool IsPresent() override;
    bool Send(uint8_t address, uint8_t data) override;
    bool Query(uint8_t address, uint8_t data, uint8_t& answer, uint8_t& status) override;
    void Flush() override;
    bool AnswersOwed() const override { return owed_; }
    void ClearOwed() override { owed_ = false; }
    int LateAnswers() const override { return late_; }
    bool Reported() const override { return reported_; }
    int Await(uint8_t& answer, uint8_t& status) override;

    bool IsOpen() const { return device_ != nullptr; }

    // How the USB HID library is started (true: started). The default starts hidapi;
    // tests replace it to see a library that cannot start. Empty restores the default.
    static void SetHidStarter(std::function<bool()> starter);

private:
    bool WriteFrame(uint8_t address, uint8_t data);
    // Drops the reports waiting now (one that carries an answer came late: the link is out
    // of step); false when the handle is dead.
    bool DrainInput();

    uint16_t vendor_id_;
    uint16_t product_id_;
    std::unique_ptr<ZuHidDevice> device_;
    // A query went unanswered or a report came that nothing awaited, since the last ClearOwed.
    bool owed_ = false;
    int late_ = 0;
    bool reported_ = false;
};
