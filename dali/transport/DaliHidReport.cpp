/*
 * Builds output reports; the value-initialised array keeps bytes 3 to 64 zero.
 */
#include "DaliHidReport.h"

DaliHidReport DaliHidReport::Forward(uint8_t address, uint8_t data) {
    DaliHidReport r;
    r.bytes[0] = 0;
    r.bytes[1] = address;
    r.bytes[2] = data;
    return r;
}
