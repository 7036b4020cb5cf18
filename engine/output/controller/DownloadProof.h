#pragma once

#include <cstdint>

#include "output/controller/VantoDevice.h"

// A download that says done only when the controller gives the file back: after the end
// (or an end whose acknowledgement did not come), the file of the same kind is read back
// and compared byte for byte as its blocks come. An acknowledgement repeats nothing of its
// block, so counting them proves nothing (a copy and a loss cancel out); the bytes read
// back are the controller's own word on what it holds.
//
// `progress` hears the download as 0..49 and the read-back as 50..99, never lower than it
// heard before (a download that goes out again keeps its percentage until it passes it).
// Results: 0 the controller gave back every byte as sent, or takes no file of this kind
// (a scene-link table to a controller with device code 1), or (with `not_read_back` set)
// a table the controller gives nothing of back (ReadBackOnlyIfGiven) whose every step it
// acknowledged; the download's own failure; 13 stopped; 1 with `unproved` set when the file
// could not be read back or differs.
// The first download of a file the controller always gives back sends its blocks unproved
// (the read-back proves them), at the controller's own pace; a download that goes out again
// proves each block as it goes, and once a read-back gave back other bytes sends each block
// twice, each send proved (a copy of an acknowledgement then stands in for a lost block only
// where both its sends were lost). The controller takes blocks only between a start and its
// end, so a hole costs a new download of the whole file.
// While the controller still answers, a download it did not take whole goes out again as a
// new download, kDownloadRounds downloads at most in all: its file comes back with other
// bytes or cannot be read back, its first block is refused after a start that went
// unconfirmed, a block or the end is refused or a block stays unacknowledged after every
// send. A start the controller refuses is not sent again; a link that fails a later round
// gives the first round's failure.
int ProvedDownload(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                   const VantoProgress& progress, bool* unproved, bool* not_read_back = nullptr);
constexpr int kDownloadRounds = vanto_limits::kDownloadRounds;

// The tables (scene links, time triggers, port triggers, scene names): a controller need not
// give them back, so they are read back only where it announces a file of the kind.
bool ReadBackOnlyIfGiven(uint8_t kind);

// Reads the controller's file of `kind` and compares it with `data`: 0 when it is the
// same, 1 when it differs or could not be read whole, 13 stopped. `progress` as Upload's;
// `other`, when given, is set when the controller gave back other bytes or another size;
// `none` when it gave back nothing of the kind (no header that fits, or a total of 0).
int ReadBackSame(VantoDevice& device, uint8_t kind, const uint8_t* data, uint32_t size,
                 const VantoProgress& progress, bool* other = nullptr, bool* none = nullptr);
