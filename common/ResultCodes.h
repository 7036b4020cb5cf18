#pragma once

// Result codes shared by every engine and DALI command and export.
namespace zu {
enum ResultCode : int {
    kOk = 0,
    kFail = 1,              // null handle, missing key, unknown id, refused change, bad answer
    kFileWrite = 3,         // project file cannot be written
    kUsbOpen = 6,           // USB light device cannot be opened
    kWriteFailed = 7,       // frame not written, USB read failed, no answer
    kNetRead = 8,           // UDP/TCP read failed, no network controller
    kNoLink = 9,            // no device link
    kNoFreeTime = 10,       // copied effect does not fit
    kShortAnswer = 12,      // fewer answer bytes than awaited
    kCancelled = 13,        // caller answered "stop_sign"
    kUnknownCommand = 14,   // command name not in the table
    kBadDocument = 15,      // project file of another doctype or versioncode
    kFirmware = 17,         // firmware exchange not acknowledged
    kFirmwareNoLink = 18,   // firmware or port-trigger command without an open link
    kBadEffectType = 20,    // effect type cannot be made for the target
};
}  // namespace zu
