/*
 * Encodes the ticks of one scene as timed records behind a pattern block. Each row becomes a
 * CompiledFrame, then operation bytes, one operation per run. A plain frame stays pending while
 * similar ticks lengthen its hold, and is written when a different one arrives; a fade frame is
 * written at once and the ticks it spans are skipped. Ticks must come in order, and Finish must
 * follow the last one or the pending hold is lost.
 */
#include "output/showimage/SectionEncoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

SectionEncoder::SectionEncoder(ByteBuffer& sink) : sink_(sink) {
    ok_ = sink_.Append(patterns_.data(), kPatternBlockSize);
    pending_frame_.runs.reserve(64);
    scratch_.runs.reserve(64);
}

void SectionEncoder::AddTick(const ChannelStep* row) {
    // A tick inside a fade record is not looked at.
    if (skip_ > 0) {
        --skip_;
        return;
    }
    scratch_.Build(row);
    AddFrame(scratch_);
}

// Gives the same records as n calls of AddTick with this row, but builds the frame at most once
// and counts skips and holds in bulk.
void SectionEncoder::AddTicks(const ChannelStep* row, int64_t n) {
    bool built = false;
    while (n > 0) {
        if (skip_ > 0) {
            const int64_t k = std::min<int64_t>(skip_, n);
            skip_ -= static_cast<int>(k);
            n -= k;
            continue;
        }
        if (!built) {
            scratch_.Build(row);
            built = true;
        }
        // A frame like the held one only lengthens the hold, as AddFrame would tick by tick.
        if (pending_ && hold_ < kMaxHold && IsSimilarFrame(pending_frame_, scratch_)) {
            const int64_t k = std::min<int64_t>(kMaxHold - hold_, n);
            hold_ += static_cast<int>(k);
            n -= k;
            continue;
        }
        // Reached when nothing is pending, the frame differs or the hold is full. AddFrame may
        // start a fade, so the loop checks skip_ again.
        AddFrame(scratch_);
        --n;
    }
}

void SectionEncoder::AddFrame(const CompiledFrame& frame) {
    if (skip_ > 0) {
        --skip_;
        return;
    }
    if (pending_) {
        // Compared with the frame that opened the hold, not with the previous tick, so slow drift
        // cannot pile up: levels 100, 104, 108 hold for two ticks, then 108 opens a new record.
        if (hold_ < kMaxHold && IsSimilarFrame(pending_frame_, frame)) {
            ++hold_;
            return;
        }
        WriteRecord(0, hold_, pending_ops_, pending_ends_);
        pending_ = false;
    }

    EncodeOps(frame, ops_, ends_);
    // A fade record cannot be split without losing its fade: such a frame holds instead.
    if (frame.has_fade && static_cast<int>(ops_.size()) <= kMaxRecordOps) {
        // A segment of 10 ticks gives fade 8 and hold 1, and the 8 ticks after this one are
        // skipped.
        const int fade = frame.fade.segment_length - 2;
        WriteRecord(fade, 1, ops_, ends_);
        skip_ = fade;
        return;
    }
    pending_ = true;
    pending_frame_ = frame;
    pending_ops_.swap(ops_);
    pending_ends_.swap(ends_);
    hold_ = 1;
}

void SectionEncoder::Finish() {
    if (!pending_) return;
    WriteRecord(0, hold_, pending_ops_, pending_ends_);
    pending_ = false;
}

// ends receives the offset just past each operation, the only places where WriteRecord may cut.
void SectionEncoder::EncodeOps(const CompiledFrame& frame, std::vector<uint8_t>& ops, std::vector<int>& ends) const {
    ops.clear();
    ends.clear();
    for (const ChannelRun& run : frame.runs) {
        EncodeRun(run, patterns_.data(), ops);
        ends.push_back(static_cast<int>(ops.size()));
    }
}

// Packs a run into three bytes, low byte first, plus any levels: first channel in bits 0..8, block
// length from bit 9, pattern slot from bit 12, and from bit 15 the number of blocks, or of levels
// when nothing repeats.
void SectionEncoder::EncodeRun(const ChannelRun& run, const uint8_t* pattern_block, std::vector<uint8_t>& out) {
    const int count = run.count & 0x1FF;
    const int first = run.first & 0x1FF;
    const uint8_t* values = run.values.data();

    int period = 0;
    // The longest block wins: eight channels alternating 10 and 20 are sent as two blocks of four
    // levels, not four of two.
    for (int n = 7; n >= 1; --n) {
        if (IsPeriodic(values, count, n)) {
            period = n;
            break;
        }
    }

    uint32_t word = static_cast<uint32_t>(first);
    const uint8_t* data = values;
    int data_length = count;
    if (period != 0) {
        int slot = 0;
        for (int s = 1; s <= 7 && pattern_block != nullptr; ++s) {
            // A pattern entry is 8 bytes, its length and then up to 7 levels. On a match the slot
            // number replaces the levels.
            const uint8_t* p = pattern_block + (s - 1) * 8;
            if (p[0] == period && std::equal(values, values + period, p + 1)) {
                slot = s;
                break;
            }
        }
        if (slot != 0) {
            word |= static_cast<uint32_t>(slot) << 12;
            data_length = 0;
        } else {
            word |= static_cast<uint32_t>(period) << 9;
            data_length = period;
        }
        word |= static_cast<uint32_t>(count / period) << 15;
    } else {
        word |= static_cast<uint32_t>(count) << 15;
    }
    out.push_back(static_cast<uint8_t>(word));
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word >> 16));
    out.insert(out.end(), data, data + data_length);
}

void SectionEncoder::WriteRecord(int fade, int hold, const std::vector<uint8_t>& ops, const std::vector<int>& ends) {
    const int total = static_cast<int>(ops.size());
    if (total <= kMaxRecordOps) {
        WriteOne(fade, hold, ops.data(), total);
        return;
    }
    // Too many operations for one record: records of whole operations, the leading ones
    // lasting no tick, so the channels all change at the record's first tick.
    int start = 0;
    int cut = 0;
    // cut is the last boundary that still fits. Were the limit 100 and the ends 60, 90 and 130,
    // bytes 0..90 would go out first, then 90..130 with the real fade and hold.
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] - start > kMaxRecordOps) {
            WriteOne(0, 0, ops.data() + start, cut - start);
            start = cut;
        }
        cut = ends[i];
    }
    WriteOne(fade, hold, ops.data() + start, total - start);
}

void SectionEncoder::WriteOne(int fade, int hold, const uint8_t* ops, int length) {
    // The length counts the operations and the four bytes of fade and hold, but not itself: 5
    // operation bytes give 9.
    const uint16_t header = static_cast<uint16_t>((length + 4) & 0x3FF);
    ++records_;
    if (!ok_) return;
    uint8_t* at = sink_.AppendSpace(6 + length);
    if (at == nullptr) {
        ok_ = false;
        return;
    }
    at[0] = static_cast<uint8_t>(header);
    at[1] = static_cast<uint8_t>(header >> 8);
    at[2] = static_cast<uint8_t>(fade);
    at[3] = static_cast<uint8_t>(fade >> 8);
    at[4] = static_cast<uint8_t>(hold);
    at[5] = static_cast<uint8_t>(hold >> 8);
    if (length > 0) std::memcpy(at + 6, ops, static_cast<size_t>(length));
}
