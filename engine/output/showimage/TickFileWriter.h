#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

class EventData;

// Writes the readable dump of one show-image section: per frame record a line with its
// start time, fade and hold, then one block per tick (the fade ticks interpolated from
// the levels after the previous record, then the hold ticks), each block the tick's time
// and the levels of channels 1..512 in hexadecimal, 16 to a line.
class TickFileWriter {
public:
    // Takes the next piece of the text; false when it could not be written.
    using Sink = std::function<bool(const char* data, size_t size)>;
    explicit TickFileWriter(Sink out) : out_(std::move(out)) {}

    // One record: fade and hold in milliseconds, levels indexed by channel (1..512).
    void WriteRecord(int fade_ms, int hold_ms, const uint8_t* frame);
    // A reply callback for the show-file reader that writes each reported record.
    std::function<void(EventData*)> Callback();
    // Hands on what is still held; false once a write has failed.
    bool Flush();
    // False once a write has failed.
    bool ok() const { return ok_; }

private:
    void WriteBlock(const std::array<uint8_t, 513>& levels);
    void Put(const std::string& text);

    Sink out_;
    bool ok_ = true;
    std::string held_;  // text not yet handed on
    uint64_t blocks_ = 0;               // tick blocks written; the time is blocks_ * 0.04 s
    std::array<uint8_t, 513> previous_{};  // levels after the last record
    std::string line_;
};
