#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Frames as a controller sees them, written independently of the engine's helpers:
//   FB | address | u16 LE length (whole frame) | command | payload | checksum (sum 0)
std::vector<uint8_t> SimBuildFrame(uint8_t address, uint8_t command, const std::vector<uint8_t>& payload);
// "FB FF 06 00 0C F4"
std::string SimHex(const std::vector<uint8_t>& bytes);

// Cuts a byte stream into frames. Bytes before a 0xFB are skipped (HID padding);
// a 0xFB whose frame has a length below 6 or a wrong checksum is rejected and the
// search goes on after it.
class SimFrameReader {
public:
    struct Segment {
        bool ok = false;  // a whole frame; else rejected bytes
        std::vector<uint8_t> bytes;
    };
    // Adds bytes; returns the frames (and rejects) completed by them.
    std::vector<Segment> Feed(const uint8_t* data, size_t n);
    // Ends the stream: an unfinished frame is returned as rejected.
    std::vector<Segment> Finish();

private:
    std::vector<uint8_t> pending_;
};
