/*
 * Frames already encoded sections as one image inside a growing buffer. The constructor reserves
 * room, the caller appends each section and closes it with EndSection in order, and Finish fills
 * in the header. Positions are kept as unread lengths rather than pointers, so they stay right
 * when the buffer grows. A failure sticks in ok_ and makes Finish cut the image off again.
 */
#include "output/showimage/DeviceImage.h"

#include "ZuCore.h"
#include "output/links/ByteBuffer.h"

namespace {
// Offsets below are counted from the buffer's read position, which stays where it is
// while the buffer grows.
void PutU32(ByteBuffer& out, int at, uint32_t value) {
    out.PutU16(at, static_cast<uint16_t>(value));
    out.PutU16(at + 2, static_cast<uint16_t>(value >> 16));
}
}  // namespace

DeviceImage::DeviceImage(ByteBuffer& out, int sections) : out_(out), sections_(sections) {
    start_ = out_.Unread();
    if (sections_ < 0 || sections_ > kMaxSections) {
        ok_ = false;
        return;
    }
    const uint8_t zeros[kDirEntrySize] = {};
    // One round more than there are sections: the header takes the first 16 bytes.
    for (int i = 0; i <= sections_ && ok_; ++i) ok_ = out_.Append(zeros, kDirEntrySize);
    section_start_ = out_.Unread();
}

void DeviceImage::EndSection(uint32_t frame_count) {
    if (!ok_ || done_ >= sections_) {
        ok_ = false;
        return;
    }
    const int end = out_.Unread();
    // Counted from the image's start, not the buffer's: with two sections the first one lies at
    // 48.
    const uint32_t offset = static_cast<uint32_t>(section_start_ - start_);
    const uint32_t size = static_cast<uint32_t>(end - section_start_);
    const int at = out_.ReadPosition() + start_ + kHeaderSize * (done_ + 1);
    out_.PutU16(at, static_cast<uint16_t>(frame_count));
    out_.PutU8(at + 2, kFlagPatternBlock);
    out_.PutU8(at + 3, 0);
    PutU32(out_, at + 4, offset);
    PutU32(out_, at + 8, size);
    PutU32(out_, at + 12, size);
    section_start_ = end;
    ++done_;
}

bool DeviceImage::Finish() {
    if (!ok_ || done_ != sections_) {
        Abort();
        return false;
    }
    const int at = out_.ReadPosition() + start_;
    const int total = out_.Unread() - start_;
    out_.PutU8(at, 'Z');
    out_.PutU8(at + 1, 'U');
    out_.PutU8(at + 2, 'S');
    out_.PutU8(at + 3, 0);
    out_.PutU16(at + 6, 1);
    out_.PutU16(at + 8, 0);
    out_.PutU16(at + 10, static_cast<uint16_t>(sections_));
    PutU32(out_, at + 12, static_cast<uint32_t>(total));
    // Comes last because the checksum covers the fields written above.
    out_.PutU16(at + 4, ZuCoreCRC16(out_.Bytes() + at + 6, total - 6));
    return true;
}

void DeviceImage::Abort() {
    ok_ = false;
    out_.KeepUnread(start_);
}
