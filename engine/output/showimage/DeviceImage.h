#pragma once

#include <cstdint>

class ByteBuffer;

// Writes a show image of one universe straight into a buffer: a 16-byte header ("ZUS\0",
// checksum, version 1, section count, total size), a 16-byte directory entry per section
// (frame count, flags 0x04 for the pattern block, offset, size twice), then the sections
// back to back. The header and directory are reserved first and filled in at the end, so
// sections are appended as they are encoded. Numbers are little-endian; the checksum
// covers the bytes from offset 6 to the end.
class DeviceImage {
public:
    static constexpr int kHeaderSize = 16;
    static constexpr int kDirEntrySize = 16;
    static constexpr int kMaxSections = 0xFFFF;
    static constexpr uint8_t kFlagPatternBlock = 0x04;

    // Reserves the header and `sections` directory entries at the end of out.
    DeviceImage(ByteBuffer& out, int sections);

    // Closes the next section: the bytes appended to out since the previous one.
    void EndSection(uint32_t frame_count);
    // Fills in the header, directory and checksum. False when the image is not whole
    // (a section missing, a buffer that could not grow, more than 65535 sections); out
    // is then cut back to what it held before.
    bool Finish();
    // Cuts out back to what it held before the image.
    void Abort();

private:
    ByteBuffer& out_;
    int sections_;
    int done_ = 0;
    int start_ = 0;  // out's unread length before the image
    int section_start_ = 0;
    bool ok_ = true;
};
