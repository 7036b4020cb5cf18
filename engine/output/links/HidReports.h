#pragma once

#include "ZuHid.h"
#include "output/links/ByteBuffer.h"

// Moving frames through a HID device's reports, shared by the HID transports.
namespace hid_reports {

// Writes the frame in output reports, each led by report id 0.
int WriteFrame(ZuHidDevice& device, const ByteBuffer& frame);

// Reads up to max_length bytes into `into`, one report per read of at most slice_ms;
// stops at the first silent read or once timeout_ms has passed.
int ReadBytes(ZuHidDevice& device, int max_length, int timeout_ms, int slice_ms, ByteBuffer* into);

}  // namespace hid_reports
