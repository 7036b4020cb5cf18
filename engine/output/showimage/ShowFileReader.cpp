/*
 * Finds one section of a show image and replays its records onto a table of 512 channel levels.
 * Open locates the section through its directory entry, copies the pattern block if the entry's
 * flag announces one, and leaves pos_ and end_ around the records. NextFrame then takes one record
 * per call: it reads the header, updates fade and hold, has ApplyOps change the levels and hands a
 * JSON reply to the callback. Levels, fade and hold carry over from record to record, so records
 * must be applied in order from the section's start.
 */
#include "output/showimage/ShowFileReader.h"

#include <algorithm>
#include <cstring>

#include "EventData.h"
#include "JsonReply.h"

namespace {

constexpr int kDirEntrySize = 16;
constexpr uint8_t kFlagPatternBlock = 0x04;
constexpr uint16_t kNoFade = 0x400;
constexpr uint16_t kNoHold = 0x800;
constexpr int kChannels = 512;

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The event object lives only for the duration of the call, so a callback must copy what it wants
// to keep.
void Send(const ShowFileReader::Callback& callback, JsonReply& reply) {
    if (!callback) return;
    EventData temp(reply.ToString());
    callback(&temp);
}

}  // namespace

void ShowFileReader::Reset() {
    data_ = nullptr;
    length_ = 0;
    callback_ = nullptr;
    fade_ = hold_ = 0;
    pos_ = end_ = 0;
    header_.fill(0);
    entry_.fill(0);
    patterns_.fill(0);
    frame_.fill(0);
}

bool ShowFileReader::SectionCount(const unsigned char* data, int length, int& count) {
    if (data == nullptr || length < kHeaderSize) return false;
    count = U16(data + 10);
    return true;
}

void ShowFileReader::ReportSceneCount(const unsigned char* data, int length, const Callback& callback) {
    int count = 0;
    if (!callback || !SectionCount(data, length, count)) return;
    JsonReply reply;
    reply.AddInt("scene_count", count);
    Send(callback, reply);
}

bool ShowFileReader::Open(const unsigned char* data, int length, int section, Callback callback) {
    // Clearing first leaves pos_ and end_ equal if a check below fails, so NextFrame then does
    // nothing.
    Reset();
    data_ = data;
    length_ = length;
    callback_ = std::move(callback);

    int count = 0;
    if (!SectionCount(data, length, count)) return false;
    std::memcpy(header_.data(), data, kHeaderSize);
    if (section < 0 || section >= count) return false;

    const uint64_t size = static_cast<uint64_t>(length);
    // The header is as long as one directory entry, hence the + 1: section 0 has its entry at byte
    // 16, section 2 at byte 48.
    const uint64_t entry_at = static_cast<uint64_t>(kDirEntrySize) * (static_cast<uint64_t>(section) + 1);
    if (entry_at + kDirEntrySize > size) return false;
    std::memcpy(entry_.data(), data + entry_at, kDirEntrySize);

    uint64_t begin = U32(entry_.data() + 4);
    // Summed in 64 bits, so two large 32-bit fields cannot wrap round and pass the size check.
    const uint64_t end = begin + U32(entry_.data() + 8);
    if (end > size) return false;
    if (entry_[2] & kFlagPatternBlock) {
        if (end - begin < kPatternBlockSize) return false;
        std::memcpy(patterns_.data(), data + begin, kPatternBlockSize);
        // Each 8-byte slot is a length followed by up to 7 levels; a larger length would make
        // ApplyOps read into the next slot or past the block.
        for (size_t slot = 0; slot < kPatternBlockSize; slot += 8)
            patterns_[slot] = std::min<uint8_t>(patterns_[slot], 7);
        begin += kPatternBlockSize;
    }
    pos_ = static_cast<size_t>(begin);
    end_ = static_cast<size_t>(end);
    return true;
}

void ShowFileReader::NextFrame() {
    if (data_ == nullptr || pos_ >= end_) return;
    // A record needs its header and the fields it announces; a truncated one ends the
    // section without a report.
    if (end_ - pos_ < 2) {
        pos_ = end_;
        return;
    }
    const uint16_t header = U16(data_ + pos_);
    pos_ += 2;
    int length = header & 0x3FF;
    // A set bit means the field is absent and the previous record's value stays in force. Header
    // 0x0405 has no fade field but a hold field, so its length of 5 covers 2 bytes of hold and 3
    // of operations.
    for (uint16_t bit : {kNoFade, kNoHold}) {
        if (header & bit) continue;
        if (end_ - pos_ < 2) {
            pos_ = end_;
            return;
        }
        (bit == kNoFade ? fade_ : hold_) = U16(data_ + pos_);
        pos_ += 2;
        length -= 2;
    }
    // The length can fall below 0 after the subtractions, and can exceed the section; both are
    // clamped here.
    const size_t ops_end = pos_ + std::min<size_t>(static_cast<size_t>(std::max(length, 0)), end_ - pos_);
    ApplyOps(pos_, ops_end);
    pos_ = ops_end;

    if (!callback_) return;
    JsonReply reply;
    // Fade and hold count ticks of 40 ms, so a fade of 3 is reported as 120.
    reply.AddInt("fade_time", fade_ * 40);
    reply.AddInt("hold_time", hold_ * 40);
    // Only the address travels in the reply; the next record changes the levels behind it.
    reply.AddString("frame", PointerText(frame_.data()));
    reply.AddInt("frame_size", kChannels);
    Send(callback_, reply);
}

void ShowFileReader::Put(int64_t channel, uint8_t value) {
    if (channel >= 1 && channel <= kChannels) frame_[static_cast<size_t>(channel)] = value;
}

void ShowFileReader::ApplyOps(size_t from, size_t to) {
    size_t p = from;
    while (to - p >= 3) {
        // Bytes 01 02 01 give first 1, inline length 1, slot 0 and count 2: the one level that
        // follows goes to channels 1 and 2.
        const uint32_t word = static_cast<uint32_t>(data_[p]) | (static_cast<uint32_t>(data_[p + 1]) << 8) |
                              (static_cast<uint32_t>(data_[p + 2]) << 16);
        p += 3;
        const int64_t first = word & 0x1FF;
        const int inline_length = (word >> 9) & 0x7;
        const int slot = (word >> 12) & 0x7;
        const int count = (word >> 15) & 0x1FF;

        const uint8_t* pattern = nullptr;
        int period = 0;
        uint8_t inline_pattern[7] = {};
        if (inline_length != 0) {
            // Pattern bytes past the record's end count as 0.
            const size_t have = std::min<size_t>(static_cast<size_t>(inline_length), to - p);
            std::memcpy(inline_pattern, data_ + p, have);
            p += have;
            pattern = inline_pattern;
            period = inline_length;
        } else if (slot != 0) {
            // Slots are numbered from 1 because 0 stands for none; slot 3 has its length at byte
            // 16 and its levels from byte 17.
            pattern = patterns_.data() + (slot - 1) * 8 + 1;
            period = patterns_[static_cast<size_t>((slot - 1) * 8)];
        }

        if (pattern != nullptr) {
            int64_t channel = first;
            // With a pattern, count is the number of repetitions, not of channels; Put drops what
            // a last repetition writes beyond channel 512.
            for (int rep = 0; rep < count && channel <= kChannels; ++rep)
                for (int k = 0; k < period; ++k) Put(channel++, pattern[k]);
            continue;
        }
        // Raw levels; those missing at the record's end count as 0.
        const size_t have = std::min<size_t>(static_cast<size_t>(count), to - p);
        for (int i = 0; i < count && first + i <= kChannels; ++i)
            Put(first + i, static_cast<size_t>(i) < have ? data_[p + static_cast<size_t>(i)] : 0);
        p += have;
    }
}
