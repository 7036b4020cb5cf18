#pragma once

#include <cstdint>

// What every forward frame does to the gear that hear it: the one table the library asks
// before it sends a frame again, reads an answer after it or puts a frame of its own
// between two others.
namespace dali::frame {

struct FrameKind {
    // A question: it changes nothing in any gear, so it may be asked again as it is.
    bool question = false;
    // Gear may send a backward frame after it (a question, or a command that answers).
    bool answered = false;
    // It changes something in the gear it reaches (a level, a register, a stored value, the
    // addressing state, the next command's device type): never sent again unless what it
    // changes is read back and shows it not taken.
    bool changes_gear = false;
    // It acts only right after ENABLE DEVICE TYPE (a device type's extended command).
    bool needs_enable = false;
    // The data transfer register it loads: 0, 1, 2 (-1: none). A load of the same value
    // again leaves the gear as one load does.
    int loads_dtr = -1;
    // The data transfer register a question reports: 0, 1, 2 (-1: none).
    int reads_dtr = -1;
    // It acts on what DTR0-DTR2 hold (a store from them) or on the device type enabled just
    // before it: no frame of the library's own may go between those frames and it.
    bool uses_dtr = false;
};

// The kind of the frame (address byte, data byte). `enabled_type`: the device type an
// ENABLE DEVICE TYPE just before it enabled (-1: none or not known). Frames the table does
// not know are taken for commands that change gear and may be answered.
FrameKind Kind(uint8_t address, uint8_t data, int enabled_type = -1);

// Whether the frame may be asked again as it is, after the library's proof (a token loaded
// into DTR2 of every gear): a question that needs nothing sent just before it and does not
// report DTR2.
inline bool MayAskAgain(uint8_t address, uint8_t data) {
    const FrameKind k = Kind(address, data);
    return k.question && !k.needs_enable && k.reads_dtr != 2;
}

}  // namespace dali::frame
