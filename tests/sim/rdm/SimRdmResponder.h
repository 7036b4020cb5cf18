#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RdmPacket.h"

// One RDM fixture on the simulated line: discovery (unique branch, mute, un-mute), device
// info, manufacturer label, device label, supported parameters, DMX start address and
// identify, answered as ANSI E1.20 describes.
class SimRdmResponder {
public:
    explicit SimRdmResponder(rdm::Uid uid);

    // The bytes it puts on the line for one request as received; nothing when it stays
    // silent (a broadcast, a request for another device, a damaged message).
    std::optional<std::vector<uint8_t>> Receive(const std::vector<uint8_t>& request);

    rdm::Uid uid;
    uint16_t startAddress = 1;
    uint16_t footprint = 3;
    uint16_t modelId = 0x0102;
    uint16_t category = 0x0101;  // fixture
    uint32_t softwareVersion = 0x01020304;
    uint8_t personality = 1;
    uint8_t personalityCount = 2;
    uint8_t sensorCount = 0;
    std::string manufacturerLabel = "Zuvaro Sim";
    std::string deviceLabel = "Wash";
    bool muted = false;
    bool identify = false;
    bool writeProtected = false;  // refuses every SET with a NACK
    int identifyChanges = 0;  // SET IDENTIFY_DEVICE requests acknowledged

private:
    rdm::Packet Reply(const rdm::Packet& request, uint8_t type, std::vector<uint8_t> data) const;
    rdm::Packet Nack(const rdm::Packet& request, uint16_t reason) const;
};
