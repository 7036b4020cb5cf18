#pragma once

#include <QString>

#include <cstdint>

// Reads the RDM editor's 64-byte answer packets into the texts the editor shows. Nothing
// is read outside the packet: a data length that reaches past its end is cut there.
class RdmAnswerText {
public:
    static constexpr int kPacketSize = 64;
    static constexpr int kDataStart = 6;

    explicit RdmAnswerText(const uint8_t* packet) : p_(packet) {}

    uint16_t ParameterId() const { return uint16_t((p_[0] << 8) | p_[1]); }
    // "UID:0x" and the 6 UID bytes of a discovery report.
    QString UidText() const;
    // The parameter data length of byte 5, cut at the packet's end.
    int DataLength() const;

    struct DeviceInfo {
        QString protocolVersion, modelId, category, softwareVersion, footprint, personality, subDeviceCount,
            sensorCount;
        unsigned startAddress = 0;
    };
    DeviceInfo ReadDeviceInfo() const;
    QString ManufacturerLabel() const;
    // The named parameters, each followed by "," and CR LF; the count is set only when
    // the device's list came whole (bytes 2 and 3 equal).
    QString SupportedParameters() const;
    bool HasParameterCount() const { return p_[2] == p_[3]; }
    int ParameterCount() const { return p_[3] / 2; }
    // Byte 2 is 0xFF when the device acknowledged a change.
    bool Acknowledged() const { return p_[2] == 0xFF; }

    // The ANSI E1.20 name of a parameter id; empty for an id it does not name.
    static const char* ParameterName(uint16_t pid);

private:
    const uint8_t* p_;
};
