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
    // ENABLE DEVICE TYPE: the next frame may be that device type's extended command.
    bool enables = false;
};

// The kind of the frame (address byte, data byte). `enabled_type`: the device type an
// ENABLE DEVICE TYPE just before it enabled (-1: none or not known). Frames the table does
// not know are taken for commands that change gear and may be answered.
FrameKind Kind(uint8_t address, uint8_t data, int enabled_type = -1);

// The frames a procedure sends that nothing of the library's own may enter (a proof, a
// question asked again): a frame that loads a DTR or enables a device type opens such a
// sequence, or goes on with it (QUERY COLOUR VALUE too, which leaves its value in DTR0 and
// DTR1); a DTR read back goes on with it; the frame that acts on what they set (a store from
// the DTRs, a device type's command) ends it, and so does any other frame (the procedure
// left it). A proof loads DTR2 and asks for it: it selects nothing a
// later question reports.
// Whether a sequence is open after a frame of kind `k`, `open`: whether one was before it.
inline bool SequenceOpenAfter(bool open, const FrameKind& k) {
    if (k.loads_dtr >= 0 || k.enables) return true;
    if (k.uses_dtr || k.needs_enable) return false;
    return open && k.reads_dtr >= 0;
}

// Whether a frame of kind `k` goes out inside a sequence (its answer is read there).
inline bool InSequence(bool open, const FrameKind& k) { return open || k.loads_dtr >= 0 || k.enables; }

// The short address an address byte names (-1: a group, every gear or a special command).
inline int ShortAddressOf(uint8_t address) { return address <= 0x7F ? address >> 1 : -1; }

// Whether the frame may be asked again as it is, after the library's proof (a token loaded
// into DTR2 of every gear): a question that needs nothing sent just before it and does not
// report DTR2.
inline bool MayAskAgain(uint8_t address, uint8_t data) {
    const FrameKind k = Kind(address, data);
    return k.question && !k.needs_enable && k.reads_dtr != 2;
}

}  // namespace dali::frame
