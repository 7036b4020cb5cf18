#pragma once

#include <cstdint>

// DALI forward-frame bytes (address byte, data byte) and the pauses of the bus.
namespace dali::frame {

// Address byte of a command to short address a: 2a+1, low 8 bits.
inline uint8_t ShortCommand(int a) {
    return static_cast<uint8_t>(2u * static_cast<unsigned>(a) + 1u);
}
inline uint8_t LowByte(int v) { return static_cast<uint8_t>(static_cast<unsigned>(v) & 0xFFu); }

constexpr uint8_t kBroadcast = 0xFF;

// Special commands (address byte; the data byte is the operand).
constexpr uint8_t kTerminate = 0xA1;
constexpr uint8_t kDtr0 = 0xA3;
constexpr uint8_t kInitialise = 0xA5;
constexpr uint8_t kRandomise = 0xA7;
constexpr uint8_t kCompare = 0xA9;
constexpr uint8_t kWithdraw = 0xAB;
constexpr uint8_t kSearchAddrH = 0xB1;
constexpr uint8_t kSearchAddrM = 0xB3;
constexpr uint8_t kSearchAddrL = 0xB5;
constexpr uint8_t kProgramShortAddress = 0xB7;
constexpr uint8_t kVerifyShortAddress = 0xB9;
constexpr uint8_t kQueryShortAddress = 0xBB;
constexpr uint8_t kEnableDeviceType = 0xC1;
constexpr uint8_t kDtr1 = 0xC3;
constexpr uint8_t kDtr2 = 0xC5;

// Commands to gear (data byte).
constexpr uint8_t kStoreDtrAsScene = 0x40;      // + scene
constexpr uint8_t kRemoveFromScene = 0x50;      // + scene
constexpr uint8_t kAddToGroup = 0x60;           // + group
constexpr uint8_t kRemoveFromGroup = 0x70;      // + group
constexpr uint8_t kStoreDtrAsShortAddress = 0x80;
constexpr uint8_t kQueryControlGearPresent = 0x91;
constexpr uint8_t kQueryMissingShortAddress = 0x96;
constexpr uint8_t kQueryVersionNumber = 0x97;
constexpr uint8_t kQueryContentDtr0 = 0x98;
constexpr uint8_t kQueryDeviceType = 0x99;
constexpr uint8_t kQueryContentDtr1 = 0x9C;
constexpr uint8_t kQueryContentDtr2 = 0x9D;
constexpr uint8_t kQuerySceneLevel = 0xB0;      // + scene
constexpr uint8_t kQueryActualLevel = 0xA0;
constexpr uint8_t kQueryGroups0to7 = 0xC0;
constexpr uint8_t kQueryGroups8to15 = 0xC1;
constexpr uint8_t kQueryRandomAddressH = 0xC2;
constexpr uint8_t kQueryRandomAddressM = 0xC3;
constexpr uint8_t kQueryRandomAddressL = 0xC4;

// Colour control (after ENABLE DEVICE TYPE 8).
constexpr uint8_t kDeviceTypeColour = 8;
constexpr uint8_t kActivate = 0xE2;
constexpr uint8_t kSetTemporaryColourTemperature = 0xE7;
constexpr uint8_t kStoreColourTemperatureLimit = 0xF2;
constexpr uint8_t kQueryColourValue = 0xFA;
constexpr uint8_t kQueryExtendedVersion = 0xFF;
// DTR0 selector of QUERY COLOUR VALUE: the colour temperature of the last queried scene.
constexpr uint8_t kReportColourTemperature = 0xE2;
// ... and the temporary colour temperature.
constexpr uint8_t kTemporaryColourTemperature = 0xC2;

// Pauses and limits in milliseconds.
constexpr int kFramePauseMs = 25;
constexpr int kInitPauseMs = 125;
constexpr int kReadTimeoutMs = 300;
constexpr int kFlushLimitMs = 1000;

// Input-report status of a received backward frame.
constexpr uint8_t kStatusAnswer = 2;
// Input-report status of backward frames that overlapped and could not be read: two or
// more gear answered differently. Any other status is no answer.
constexpr uint8_t kStatusCollision = 3;

// Whether any gear answered (readable or not).
inline bool Heard(uint8_t status) { return status == kStatusAnswer || status == kStatusCollision; }

}  // namespace dali::frame
