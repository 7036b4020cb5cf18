#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "RdmPacket.h"
#include "SimHidDevice.h"
#include "SimRdmResponder.h"

// The USB RDM interface with its line of RDM fixtures, behind the fake HID back end
// (0483:5750). It puts the host's RDM requests on the line and sends the answers back;
// its own discovery request (parameter 0x8000) runs the binary-search discovery of
// ANSI E1.20 and reports each device found.
//
//   FakeHidBackend hid;
//   auto rdmLine = std::make_shared<SimRdmInterface>();
//   auto& wash = rdmLine->AddResponder({0x7A70, 0x00000011});
//   hid.Attach(SimRdmInterface::kVendorId, SimRdmInterface::kProductId, rdmLine);
class SimRdmInterface : public SimHidDevice {
public:
    static constexpr uint16_t kVendorId = 0x0483;
    static constexpr uint16_t kProductId = 0x5750;

    SimRdmResponder& AddResponder(rdm::Uid uid);
    // The fixtures on the line (stable references).
    std::vector<std::shared_ptr<SimRdmResponder>> Responders() const;

    void OnOutputReport(FakeHidPort& port, const std::vector<uint8_t>& report) override;

    // Every request put on the line, decoded, oldest first.
    std::vector<rdm::Packet> LineTraffic() const;

private:
    void Discover(FakeHidPort& port, const rdm::Packet& request);
    void Branch(FakeHidPort& port, const rdm::Packet& request, uint64_t lower, uint64_t upper);
    std::vector<std::vector<uint8_t>> PutOnLine(const rdm::Packet& packet);
    void ToHost(FakeHidPort& port, const std::vector<uint8_t>& message);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimRdmResponder>> responders_;
    std::vector<rdm::Packet> traffic_;
    rdm::Reassembler incoming_;
};
