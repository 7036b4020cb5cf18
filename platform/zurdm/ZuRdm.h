#pragma once

#include <cstdint>

// RDM (ANSI E1.20) to fixtures through the USB RDM interface (HID, 0483:5750), reached
// through the HID back end of ZuHid so that tests can plug in a simulated interface.
//
// Requests go out as RDM messages from the controller's UID; the interface puts them on
// the line and hands back the devices' responses. Its own request, parameter 0x8000 of
// the discovery class to the broadcast UID with one data byte (1: full, 0: additive),
// makes it discover the line; it reports each device found.
//
// ZuRdmRead gives each response as a 64-byte answer packet:
//   bytes 0, 1   parameter id, high byte first
//   0x8000       bytes 2 to 7: the discovered device's UID (manufacturer, then device)
//   a SET response: byte 2 0xFF for an acknowledgement, 0x00 otherwise; byte 3 the
//                response type
//   a GET response: byte 2 the parameter data length the device sent, byte 3 the length
//                carried here, byte 4 the response type; a response that is not an
//                acknowledgement carries parameter id 0
//   byte 5       the parameter data length carried (at most 58), data from byte 6.

struct ZuRdm;

constexpr int kZuRdmPacketSize = 64;
constexpr int kZuRdmMaxCarried = kZuRdmPacketSize - 6;

// Results: 0 success; below 0 failures.
enum ZuRdmResult : int {
    kZuRdmOk = 0,
    kZuRdmBadHandle = -1,
    kZuRdmNotLinked = -2,
    kZuRdmNoDevice = -3,
    kZuRdmLinkLost = -4,
    kZuRdmBadArgument = -5,
};

int ZuRdmCreate(ZuRdm** handle);
// Opens the first interface with these ids. 0 when linked.
int ZuRdmConnect(ZuRdm* handle, uint16_t vendorId, uint16_t productId);
// A request with parameter data: `length` bytes of `data`, which holds `capacity` bytes.
int ZuRdmSendMsg(ZuRdm* handle, uint8_t startCode, uint32_t deviceId, uint16_t manufacturerId, uint16_t subDevice,
                 uint8_t commandClass, uint16_t parameterId, uint8_t length, const uint8_t* data, int capacity);
// A request without parameter data.
int ZuRdmSend(ZuRdm* handle, uint8_t startCode, uint32_t deviceId, uint16_t manufacturerId, uint16_t subDevice,
              uint8_t commandClass, uint16_t parameterId);
// Never waits. 64 with one answer packet in `buffer` (at least 64 bytes), 0 when none is
// ready, below 0 once the link is lost.
int ZuRdmRead(ZuRdm* handle, uint8_t* buffer);
int ZuRdmDisconnect(ZuRdm* handle);
// Frees the handle.
int ZuRdmDestory(ZuRdm* handle);
