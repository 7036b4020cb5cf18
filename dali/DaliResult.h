#pragma once

// Result codes of the DALI library's commands and exports.
namespace dali {
enum Result : int {
    kOk = 0,
    kFail = 1,             // null manager, missing key, address out of range, gear not online,
                           // values a write left on gear that did not answer ("left_addrs" names them)
    kCollision = 2,        // two gear answer at one short address: what they hold was not read
                           // (a write names them in "collision_addrs")
    kNoTransport = 3,      // raw-frame, address and colour-temperature commands
    kClamped = 4,          // a write left every value on its gear, but colours it holds
                           // clamped to its limits ("clamped" names them)
    kUnheld = 5,           // gear that answer did not show values of a write held ("unheld"
                           // names them)
    kFileNotWritten = 3,   // ballast-table file
    kUsbOpen = 6,          // USB device cannot be opened
    kHidStart = 7,         // USB HID library cannot start
    kNoDevice = 9,         // "Connect" / "Disconnect" without a transport
    kSimulated = 11,       // "Connect" / "Disconnect" on the stand-in transport
    kUnknownCommand = 14,  // name not in the table
    kNoRelay = 16,         // no relay client
};
}  // namespace dali
