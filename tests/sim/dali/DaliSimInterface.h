#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>
#include <utility>

#include "DaliSimBus.h"
#include "DaliSimClock.h"

// The simulated USB DALI interface: takes 65-byte output reports (report id 0, address
// byte, data byte), puts the frame on its bus and queues an input report (status 2 and
// the backward frame) when gear answer. Time is the bus clock's.
class DaliSimInterface {
public:
    static constexpr size_t kReportSize = 65;
    static constexpr uint8_t kStatusAnswer = 2;

    explicit DaliSimInterface(DaliSimClock& clock, uint16_t vendor_id = 0x04D8,
                              uint16_t product_id = 0x003F);

    // The bus. Touch it directly only while no command runs; the frame log below is safe
    // from any thread.
    DaliSimBus& Bus() { return bus_; }
    std::vector<DaliSimFrame> Frames() const;
    std::vector<std::pair<uint8_t, uint8_t>> Sent() const;
    void ClearFrames();
    DaliSimClock& Clock() { return clock_; }
    uint16_t vendor_id() const { return vendor_id_; }
    uint16_t product_id() const { return product_id_; }

    // Reads a bus description: {"interface": {options}, "gear": [{...}, ...]} (see the
    // tool's example file). Members of the wrong type are ignored. False for text that is
    // not a JSON object; `error` then says why.
    bool LoadJson(const std::string& text, std::string* error = nullptr);

    // Options.
    // Plugged in: enumerated and openable. Unplugging kills every open handle for good.
    void SetPlugged(bool plugged);
    bool plugged() const;
    // Pulls the interface out once `frames` more output reports were written (0: never), as
    // a hand that pulls it while a command runs: the last frame reaches the bus, its answer
    // does not come back.
    void PullAfterFrames(int frames);
    void SetOpenable(bool openable);    // false: present, but opening fails
    void SetWritesFail(bool fail);      // writes give -1
    void SetAnswerDelay(int ms);        // when an answer report becomes readable (default 20)
    // The answer to the frame written `frames` frames from now (0: the next) becomes readable
    // `ms` after it; reports behind it wait for it, as they leave the interface in order.
    // Several such delays may wait at once.
    void DelayAnswerOf(int frames, int ms);
    // Drops the delays set by DelayAnswerOf whose frame has not been written yet.
    void ClearDelays();
    // The answer to the frame written `frames` frames from now, if one comes, reads `value`.
    void CorruptAnswerOf(int frames, uint8_t value);
    // The next answer to a frame with this address byte reads `value` (a bit flipped on the
    // way).
    void CorruptNextAnswer(uint8_t address, uint8_t value);
    void SetNoAnswerStatus(int status); // report sent when nobody answers; -1 (default): none
    void SetCollisionStatus(int status);  // report status for a collision; -1: none (default 3)

    // Input that does not come from the bus: a report readable after `delay_ms`.
    void PushInput(const std::vector<uint8_t>& report, int delay_ms = 0);
    // An endless stream of reports, one every `interval_ms` (at least 1); 0 stops it.
    void StreamReports(int interval_ms, const std::vector<uint8_t>& report);
    // Input reports waiting (readable now or later).
    size_t PendingInput() const;

    // Every output report written, whole, in order.
    std::vector<std::vector<uint8_t>> Written() const;
    void ClearWritten();

    // The HID side, used by the simulated back end's device handles.
    bool Open(uint64_t& generation);
    int Write(uint64_t generation, const uint8_t* data, size_t length);
    int Read(uint64_t generation, uint8_t* buffer, size_t length, int timeout_ms);

private:
    struct Pending {
        int64_t ready_ms;
        std::vector<uint8_t> bytes;
    };
    void Queue(std::vector<uint8_t> bytes, int64_t ready_ms);
    void Unplug();  // with mutex_ held

    DaliSimClock& clock_;
    DaliSimBus bus_;
    uint16_t vendor_id_, product_id_;
    mutable std::mutex mutex_;
    bool plugged_ = true;
    int pull_after_ = 0;
    bool openable_ = true;
    bool writes_fail_ = false;
    uint64_t generation_ = 1;
    int answer_delay_ms_ = 20;
    // Frames still to come before the answer that is late (or corrupted), and the delay
    // (or the value read).
    std::vector<std::pair<int, int>> delays_, corruptions_;
    int corrupt_address_ = -1;
    uint8_t corrupt_value_ = 0;
    int no_answer_status_ = -1;
    int collision_status_ = 3;
    std::deque<Pending> input_;
    int stream_interval_ms_ = 0;
    int64_t stream_next_ms_ = 0;
    std::vector<uint8_t> stream_report_;
    std::vector<std::vector<uint8_t>> written_;
};
