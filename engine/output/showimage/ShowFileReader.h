#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "output/links/DeviceFrame.h"

class EventData;

// Decodes a show image one section at a time, the way a controller plays it: each
// NextFrame applies one frame record to the 512 channel levels and reports them with the
// record's fade and hold. Lengths and offsets in the image are checked before use, so a
// damaged image never reads outside its bytes and every step consumes at least one byte.
class ShowFileReader {
public:
    using Callback = std::function<void(EventData*)>;
    static constexpr int kHeaderSize = 16;
    static constexpr int kPatternBlockSize = 56;
    // The largest image file read: a universe's image goes to its controller in one transfer.
    static constexpr uint32_t kLargestImage = DeviceFrame::kMaxTransferBytes;

    ShowFileReader() { Reset(); }

    // Forgets the image and callback; zeroes fade, hold, header, entry, patterns and frame.
    void Reset();
    // Opens section `section` (0-based) of the image; the bytes must outlive its reading.
    // False when the image has no header, the section does not exist or does not lie
    // within the image.
    bool Open(const unsigned char* data, int length, int section, Callback callback);
    // Sends {"scene_count": n} when the image has a header and the callback is set.
    static void ReportSceneCount(const unsigned char* data, int length, const Callback& callback);
    // The image's section count; false when it has no header.
    static bool SectionCount(const unsigned char* data, int length, int& count);

    // Applies the record at the cursor and reports it: {"fade_time", "hold_time" (ms),
    // "frame" (address of the levels, index = channel 1..512), "frame_size": 512}.
    void NextFrame();
    // Bytes of the open section not read yet.
    int Remaining() const { return static_cast<int>(end_ - pos_); }
    bool HasMore() const { return pos_ < end_; }

    uint16_t fade() const { return fade_; }
    uint16_t hold() const { return hold_; }
    // Channel levels, index = channel number (index 0 carries none).
    const uint8_t* frame() const { return frame_.data(); }

private:
    void ApplyOps(size_t from, size_t to);
    void Put(int64_t channel, uint8_t value);

    const unsigned char* data_ = nullptr;
    int length_ = 0;
    Callback callback_;
    uint16_t fade_ = 0;
    uint16_t hold_ = 0;
    size_t pos_ = 0;  // cursor over the open section's records
    size_t end_ = 0;
    std::array<uint8_t, kHeaderSize> header_{};
    std::array<uint8_t, 16> entry_{};
    std::array<uint8_t, kPatternBlockSize> patterns_{};
    std::array<uint8_t, 513> frame_{};
};
