#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One transfer with the USB DALI interface: a 65-byte HID report.
//   output: report id 0, address byte, data byte, 62 zero bytes
//   input:  status (2 = backward frame received), the backward frame, 63 unused bytes
class DaliHidReport {
public:
    static constexpr size_t kSize = 65;

    static DaliHidReport Forward(uint8_t address, uint8_t data);

    std::array<uint8_t, kSize> bytes{};

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    static constexpr size_t size() { return kSize; }
};
