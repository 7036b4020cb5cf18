#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteBuffer;

// A show image of one universe: a 16-byte header ("ZUS\0", checksum, version 1, section
// count, total size), a 16-byte directory entry per section (frame count, flags 0x04 for
// the pattern block, offset, size twice) and the sections back to back. Numbers are
// little-endian; the checksum covers the bytes from offset 6 to the end.
class DeviceImage {
public:
    static constexpr int kHeaderSize = 16;
    static constexpr int kDirEntrySize = 16;
    static constexpr uint8_t kFlagPatternBlock = 0x04;

    // Adds the next section (the scene of the next higher id).
    void AddSection(std::vector<uint8_t> bytes, uint32_t frame_count);
    size_t SectionCount() const { return sections_.size(); }
    // Size of the whole image in bytes.
    uint64_t TotalSize() const;

    // Appends the image to out. False, with nothing appended, when the image does not
    // fit its format (more than 65535 sections, sizes beyond 32 bits) or the buffer.
    bool AppendTo(ByteBuffer& out) const;

private:
    struct Section {
        std::vector<uint8_t> bytes;
        uint32_t frame_count = 0;
    };
    std::vector<Section> sections_;
};
