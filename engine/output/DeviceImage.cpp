/*
 * Collects encoded sections and writes them as one image at the end of a byte buffer. The order in
 * which sections are added fixes both the directory and the data behind it. Limits are checked
 * before the first byte is written, a failed append is rolled back, and the checksum goes in last
 * because it covers everything behind it.
 */
#include "DeviceImage.h"

#include <climits>

#include "ByteBuffer.h"
#include "ZuCore.h"

void DeviceImage::AddSection(std::vector<uint8_t> bytes, uint32_t frame_count) {
    sections_.push_back(Section{std::move(bytes), frame_count});
}

uint64_t DeviceImage::TotalSize() const {
    // A directory entry is as large as the header, so n sections need n + 1 blocks of 16 bytes
    // before the data.
    uint64_t total = static_cast<uint64_t>(kHeaderSize) * (sections_.size() + 1);
    for (const Section& s : sections_) total += s.bytes.size();
    return total;
}

bool DeviceImage::AppendTo(ByteBuffer& out) const {
    const uint64_t total = TotalSize();
    // Checked first, so that the casts of section count, sizes and offsets below lose no bits.
    if (sections_.size() > 0xFFFF || total > UINT32_MAX) return false;
    if (total > static_cast<uint64_t>(INT_MAX - out.Length())) return false;

    const int kept_unread = out.Unread();
    const auto undo = [&] { out.KeepUnread(kept_unread); };

    // The literal's closing zero is the fourth byte; the checksum field behind it stays 0 until
    // the end.
    bool ok = out.Append(reinterpret_cast<const uint8_t*>("ZUS"), 4) && out.AppendU16(0) && out.AppendU16(1) &&
              out.AppendU16(0) && out.AppendU16(static_cast<uint16_t>(sections_.size())) &&
              out.AppendU32(static_cast<uint32_t>(total));
    // Offsets count from the start of the image: sections of 100 and 50 bytes get 48 and 148, with
    // a total of 198.
    uint32_t offset = static_cast<uint32_t>(kHeaderSize * (sections_.size() + 1));
    for (size_t i = 0; ok && i < sections_.size(); ++i) {
        const uint32_t size = static_cast<uint32_t>(sections_[i].bytes.size());
        ok = out.AppendU16(static_cast<uint16_t>(sections_[i].frame_count)) && out.AppendU8(kFlagPatternBlock) &&
             out.AppendU8(0) && out.AppendU32(offset) && out.AppendU32(size) && out.AppendU32(size);
        offset += size;
    }
    for (size_t i = 0; ok && i < sections_.size(); ++i)
        ok = out.Append(sections_[i].bytes.data(), static_cast<int>(sections_[i].bytes.size()));
    if (!ok) {
        undo();
        return false;
    }
    // The buffer may have moved its unread bytes to the front while growing.
    const int at = out.Length() - static_cast<int>(total);
    const uint8_t* image = out.Bytes() + at;
    out.PutU16(at + 4, ZuCoreCRC16(image + 6, static_cast<int>(total) - 6));
    return true;
}
