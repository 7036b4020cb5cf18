#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/model/ChannelStep.h"
#include "output/links/ByteBuffer.h"
#include "output/showimage/CompiledFrame.h"

// Encodes the ticks of one scene on one universe into a show-image section, as they
// come, appending it to a buffer: the 56-byte pattern block, then frame records. A record holds the runs of its
// first tick, a fade (ticks of a common fade segment minus 2, skipped afterwards) and a
// hold (that tick plus the following near-identical ticks). Only the frame that is still
// absorbing ticks is kept, so memory does not grow with the scene's length.
class SectionEncoder {
public:
    static constexpr int kPatternBlockSize = 56;
    // Operations of one record: the 10-bit length holds them plus fade and hold.
    static constexpr int kMaxRecordOps = 0x3FF - 4;
    static constexpr int kMaxHold = 0xFFFE;

    // Appends the pattern block to sink at once; records follow as ticks come.
    explicit SectionEncoder(ByteBuffer& sink);

    // The next tick, from a universe row of 513 steps (null: nothing driven).
    void AddTick(const ChannelStep* row);
    // The same row for n ticks in a row: the bytes of n calls of AddTick, in time that
    // follows the records written rather than the ticks.
    void AddTicks(const ChannelStep* row, int64_t n);
    // The next tick as a compiled frame.
    void AddFrame(const CompiledFrame& frame);
    // Writes the record that is still absorbing ticks; call once after the last tick.
    void Finish();

    // Records written (the directory keeps its low 16 bits).
    uint32_t RecordCount() const { return records_; }
    // False once the sink could not take bytes: the section is not whole.
    bool ok() const { return ok_; }

    // One run as an operation: the 24-bit word (first channel, inline pattern length or
    // pattern slot, count) and its data. A run that repeats a block of up to 7 levels is
    // written as that block; a slot of the pattern block holding the same block is named
    // instead of repeating it.
    static void EncodeRun(const ChannelRun& run, const uint8_t* pattern_block, std::vector<uint8_t>& out);

private:
    void EncodeOps(const CompiledFrame& frame, std::vector<uint8_t>& ops, std::vector<int>& ends) const;
    // Writes one record; operations over the length limit go into several records of
    // which all but the last last no tick.
    void WriteRecord(int fade, int hold, const std::vector<uint8_t>& ops, const std::vector<int>& ends);
    void WriteOne(int fade, int hold, const uint8_t* ops, int length);

    std::array<uint8_t, kPatternBlockSize> patterns_{};
    ByteBuffer& sink_;
    bool ok_ = true;
    uint32_t records_ = 0;

    CompiledFrame scratch_;
    bool pending_ = false;
    CompiledFrame pending_frame_;
    std::vector<uint8_t> pending_ops_;
    std::vector<int> pending_ends_;
    int hold_ = 0;
    int skip_ = 0;
    std::vector<uint8_t> ops_;
    std::vector<int> ends_;
};
