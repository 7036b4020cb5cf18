#include "DaliFrameTable.h"

namespace dali::frame {

namespace {

FrameKind Question() {
    FrameKind k;
    k.question = true;
    k.answered = true;
    return k;
}

FrameKind Command(bool uses_dtr = false) {
    FrameKind k;
    k.changes_gear = true;
    k.uses_dtr = uses_dtr;
    return k;
}

FrameKind Load(int dtr) {
    FrameKind k;
    k.changes_gear = true;
    k.loads_dtr = dtr;
    return k;
}

// A frame the table does not know: it may change anything and may be answered.
FrameKind Unknown() {
    FrameKind k;
    k.changes_gear = true;
    k.answered = true;
    return k;
}

// Special commands: the address byte names the command, the data byte is its operand.
FrameKind Special(uint8_t address) {
    switch (address) {
        case 0xA1: return Command();            // TERMINATE
        case 0xA3: return Load(0);              // DTR0
        case 0xA5: return Command();            // INITIALISE
        case 0xA7: return Command();            // RANDOMISE
        case 0xA9: return Question();           // COMPARE
        case 0xAB: return Command();            // WITHDRAW
        case 0xB1: case 0xB3: case 0xB5:        // SEARCHADDRH, M, L
            return Command();
        case 0xB7: return Command();            // PROGRAM SHORT ADDRESS
        case 0xB9: return Question();           // VERIFY SHORT ADDRESS
        case 0xBB: return Question();           // QUERY SHORT ADDRESS
        case 0xBD: return Command();            // PHYSICAL SELECTION
        case 0xC1: {                            // ENABLE DEVICE TYPE
            FrameKind k = Command();
            k.enables = true;
            return k;
        }
        case 0xC3: return Load(1);              // DTR1
        case 0xC5: return Load(2);              // DTR2
        case 0xC7: {                            // WRITE MEMORY LOCATION: answers, moves the pointer
            FrameKind k = Command(true);
            k.answered = true;
            return k;
        }
        case 0xC9: return Command(true);        // WRITE MEMORY LOCATION - NO REPLY
        default: return Unknown();
    }
}

// Extended commands of colour control (device type 8).
FrameKind Colour(uint8_t data) {
    FrameKind k;
    switch (data) {
        case 0xF7: case 0xF8: case 0xF9: case 0xFB: case 0xFC: case 0xFF:
            k = Question();  // gear features, colour status, type features, RGBWAF, colour, version
            break;
        case 0xFA:
            // QUERY COLOUR VALUE answers and leaves the value in DTR0 and DTR1: asked again, it
            // would report what the new DTR0 selects.
            k = Unknown();
            k.uses_dtr = true;
            k.loads_dtr = 0;
            break;
        default:
            k = Command(true);  // they act on the DTRs or on the temporary colour
            break;
    }
    k.needs_enable = true;
    return k;
}

// Commands to gear (an odd address byte: short, group or broadcast).
FrameKind GearCommand(uint8_t data, int enabled_type) {
    if (data <= 0x1F) return Command();                    // arc power, go to scene
    if (data == 0x20) return Command();                    // RESET
    if (data == 0x21) return Load(0);                      // STORE ACTUAL LEVEL IN DTR0
    if (data >= 0x2A && data <= 0x2F) return Command(true);  // limits, levels, fade from DTR0
    if (data >= 0x40 && data <= 0x4F) return Command(true);  // STORE THE DTR AS SCENE
    if (data >= 0x50 && data <= 0x7F) return Command();      // scenes removed, groups
    if (data == 0x80) return Command(true);                // STORE DTR AS SHORT ADDRESS
    if (data == 0x81) return Command();                    // ENABLE WRITE MEMORY
    if (data >= 0x90 && data <= 0x9D) {
        FrameKind k = Question();
        if (data == 0x98) k.reads_dtr = 0;  // QUERY CONTENT DTR0
        if (data == 0x9C) k.reads_dtr = 1;  // QUERY CONTENT DTR1
        if (data == 0x9D) k.reads_dtr = 2;  // QUERY CONTENT DTR2
        return k;
    }
    if (data >= 0xA0 && data <= 0xA5) return Question();   // levels, fade
    if (data >= 0xB0 && data <= 0xC4) return Question();   // scene levels, groups, random address
    if (data == 0xC5) {                                    // READ MEMORY LOCATION: moves DTR0 on
        FrameKind k = Unknown();
        k.uses_dtr = true;
        return k;
    }
    if (data >= 0xE0) {
        if (enabled_type == 8) return Colour(data);
        FrameKind k = Unknown();
        k.needs_enable = true;
        k.uses_dtr = true;
        return k;
    }
    return Unknown();
}

}  // namespace

FrameKind Kind(uint8_t address, uint8_t data, int enabled_type) {
    // Direct arc power (an even address byte of a short, group or broadcast address).
    if ((address & 1) == 0) {
        if (address <= 0x9E || address >= 0xFC) return Command();
        return Unknown();
    }
    if (address <= 0x9F || address == 0xFD || address == 0xFF) return GearCommand(data, enabled_type);
    return Special(address);
}

}  // namespace dali::frame
