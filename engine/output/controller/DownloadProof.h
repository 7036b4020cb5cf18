#pragma once

#include <cstdint>

#include "output/controller/VantoDevice.h"

// A download that says done only when the controller gives the file back: after the end
// (or an end whose acknowledgement did not come), the file of the same kind is read back
// and compared byte for byte as its blocks come. An acknowledgement repeats nothing of its
// block, so counting them proves nothing (a copy and a loss cancel out); the bytes read
// back are the controller's own word on what it holds.
//
// `progress` hears the download as 0..49 and the read-back as 50..99.
// Results: 0 the controller gave back every byte as sent, or takes no file of this kind
// (a scene-link table to a controller with device code 1); the download's own failure;
// 13 stopped; 1 with `unproved` set when the file could not be read back or differs.
// A download whose file comes back with other bytes (an end that never reached the
// controller, a block whose place a copy of an acknowledgement took), or whose first block
// the controller refused after a start that went unconfirmed, goes out again whole,
// kDownloadRounds downloads at most in all; the progress runs again.
int ProvedDownload(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                   const VantoProgress& progress, bool* unproved);
constexpr int kDownloadRounds = 3;

// Reads the controller's file of `kind` and compares it with `data`: 0 when it is the
// same, 1 when it differs or could not be read whole, 13 stopped. `progress` as Upload's;
// `other`, when given, is set when the controller gave back other bytes or another size.
int ReadBackSame(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                 const VantoProgress& progress, bool* other = nullptr);
