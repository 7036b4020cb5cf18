/*
 * Turns show records into readable text and passes it to a sink in large pieces. The function from
 * Callback unpacks a reply and calls WriteRecord, which writes a heading and then one WriteBlock
 * per tick. Text gathers in held_ until Put finds enough for Flush, so the owner must call Flush
 * after the last record. Once the sink refuses a piece, later text is dropped.
 */
#include "output/showimage/TickFileWriter.h"

#include <cstdio>
#include <cstring>

#include "EventData.h"
#include "JsonReply.h"

namespace {
constexpr int kChannels = 512;
constexpr int kPerLine = 16;
constexpr size_t kHeldBytes = 64 * 1024;  // text handed on in pieces of about this size

double Seconds(uint64_t blocks) { return static_cast<double>(blocks) * 0.04; }
}  // namespace

void TickFileWriter::Put(const std::string& text) {
    if (!ok_) return;
    held_ += text;
    if (held_.size() >= kHeldBytes) Flush();
}

bool TickFileWriter::Flush() {
    if (ok_ && !held_.empty() && !out_(held_.data(), held_.size())) ok_ = false;
    held_.clear();
    return ok_;
}

void TickFileWriter::WriteBlock(const std::array<uint8_t, 513>& levels) {
    static const char kHex[] = "0123456789ABCDEF";
    char head[64];
    std::snprintf(head, sizeof head, "tick:%02.3f\n", Seconds(blocks_));
    line_.assign(head);
    for (int ch = 1; ch <= kChannels; ++ch) {
        const uint8_t v = levels[static_cast<size_t>(ch)];
        line_ += ' ';
        line_ += kHex[v >> 4];
        line_ += kHex[v & 0xF];
        if (ch % kPerLine == 0) line_ += '\n';
    }
    Put(line_);
    ++blocks_;
}

void TickFileWriter::WriteRecord(int fade_ms, int hold_ms, const uint8_t* frame) {
    char head[160];
    std::snprintf(head, sizeof head, "time:%02.3f,fade:%02.3f s, hold:%02.3f s\n", Seconds(blocks_),
                  fade_ms / 1000.0, hold_ms / 1000.0);
    Put(head);

    std::array<uint8_t, 513> current{};
    std::memcpy(current.data() + 1, frame + 1, kChannels);

    // Whole ticks of 40 ms, the same step as the 0.04 s in Seconds; a remainder is cut off.
    const int fade = fade_ms / 40;
    std::array<uint8_t, 513> step{};
    for (int k = 0; k < fade && ok_; ++k) {
        for (int ch = 1; ch <= kChannels; ++ch) {
            const double from = previous_[static_cast<size_t>(ch)];
            const double to = current[static_cast<size_t>(ch)];
            // k starts at 0, so the first fade tick still shows the old levels and the target
            // appears only with the hold: 0 to 100 over 4 ticks gives 0, 25, 50, 75.
            step[static_cast<size_t>(ch)] = static_cast<uint8_t>(from + (to - from) * k / fade);
        }
        WriteBlock(step);
    }
    const int hold = hold_ms / 40;
    for (int k = 0; k < hold && ok_; ++k) WriteBlock(current);
    // Set even when the record had no ticks, since the next fade starts from these levels.
    previous_ = current;
}

std::function<void(EventData*)> TickFileWriter::Callback() {
    // The function keeps a bare pointer to this writer, which must therefore outlive it.
    return [this](EventData* reply) {
        if (reply == nullptr) return;
        int fade = 0, hold = 0, size = 0;
        std::string frame;
        if (!reply->GetInt("fade_time", fade) || !reply->GetInt("hold_time", hold) ||
            !reply->GetString("frame", frame) || !reply->GetInt("frame_size", size) || size < kChannels)
            return;
        const auto* levels = static_cast<const uint8_t*>(PointerFromText(frame));
        if (levels != nullptr) WriteRecord(fade, hold, levels);
    };
}
