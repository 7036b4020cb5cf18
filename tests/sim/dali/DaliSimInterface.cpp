/*
 * Plays a HID interface in front of a simulated DALI bus. Write sends a report's address and data
 * bytes as one bus frame and queues the outcome, stamped with the virtual time at which it may be
 * read; Read moves the shared clock to that time instead of waiting. Delays, corruptions and a
 * pending unplug are set beforehand and used up by later writes. Unplug and Queue expect the
 * caller to hold mutex_, which cannot be locked twice by one thread.
 */
#include "DaliSimInterface.h"

#include "JsonTypes.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "JsonDepth.h"
#include "JsonRead.h"

DaliSimInterface::DaliSimInterface(DaliSimClock& clock, uint16_t vendor_id, uint16_t product_id)
    : clock_(clock), bus_(clock), vendor_id_(vendor_id), product_id_(product_id) {}

// Plugging in again does not revive old handles, because the generation has moved on; they must be
// opened anew.
void DaliSimInterface::SetPlugged(bool plugged) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged) Unplug();
    plugged_ = plugged;
}

void DaliSimInterface::Unplug() {
    // Only a real unplug starts a new generation and drops queued reports; repeating it changes
    // neither.
    if (plugged_) {
        ++generation_;
        input_.clear();
    }
    plugged_ = false;
    pull_after_ = 0;
}

void DaliSimInterface::PullAfterFrames(int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero or a negative count cancels a pending unplug.
    pull_after_ = std::max(0, frames);
}

bool DaliSimInterface::plugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

void DaliSimInterface::SetOpenable(bool openable) {
    std::lock_guard<std::mutex> lock(mutex_);
    openable_ = openable;
}

void DaliSimInterface::SetWritesFail(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_fail_ = fail;
}

void DaliSimInterface::SetAnswerDelay(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_delay_ms_ = std::max(0, ms);
}

// `frames` counts the frames to let pass first: 0 delays the outcome of the next one, 2 that of
// the third.
void DaliSimInterface::DelayAnswerOf(int frames, int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    delays_.emplace_back(frames, ms);
}

void DaliSimInterface::ClearDelays() {
    std::lock_guard<std::mutex> lock(mutex_);
    delays_.clear();
}

void DaliSimInterface::CorruptAnswerOf(int frames, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    corruptions_.emplace_back(frames, value);
}

namespace {

// Counts one frame down in each entry; gives the value of the entry that reached it.
std::optional<int> Due(std::vector<std::pair<int, int>>& entries) {
    // The test sees the count before it is lowered, so an entry at 0 fires now, drops to -1 and is
    // erased below. If several are due together, the last one added wins.
    std::optional<int> due;
    for (auto& [frames, value] : entries)
        if (frames-- == 0) due = value;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& e) { return e.first < 0; }),
                  entries.end());
    return due;
}

}  // namespace

void DaliSimInterface::CorruptNextAnswer(uint8_t address, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // There is one slot, so a second call replaces the first. It waits until a frame with this
    // address byte is answered.
    corrupt_address_ = address;
    corrupt_value_ = value;
}

// A negative status queues no report for an unanswered frame, leaving the host to run into its
// time-out.
void DaliSimInterface::SetNoAnswerStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    no_answer_status_ = status;
}

void DaliSimInterface::SetCollisionStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    collision_status_ = status;
}

// A report due at 50 ms behind one due at 80 ms is held until 80 ms.
void DaliSimInterface::Queue(std::vector<uint8_t> bytes, int64_t ready_ms) {
    // Reports leave the interface in order.
    if (!input_.empty()) ready_ms = std::max(ready_ms, input_.back().ready_ms);
    input_.push_back({ready_ms, std::move(bytes)});
}

void DaliSimInterface::PushInput(const std::vector<uint8_t>& report, int delay_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    Queue(report, clock_.NowMs() + std::max(0, delay_ms));
}

// The first report comes one interval from now; an interval of 0 or less stops the stream.
void DaliSimInterface::StreamReports(int interval_ms, const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_interval_ms_ = std::max(0, interval_ms);
    stream_report_ = report;
    stream_next_ms_ = clock_.NowMs() + stream_interval_ms_;
}

size_t DaliSimInterface::PendingInput() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Includes reports that are not yet due, but not those of the stream.
    return input_.size();
}

std::vector<std::vector<uint8_t>> DaliSimInterface::Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void DaliSimInterface::ClearWritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.clear();
}

std::vector<DaliSimFrame> DaliSimInterface::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.Frames();
}

std::vector<std::pair<uint8_t, uint8_t>> DaliSimInterface::Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.Sent();
}

void DaliSimInterface::ClearFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    bus_.ClearFrames();
}

bool DaliSimInterface::Open(uint64_t& generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_ || !openable_) return false;
    generation = generation_;
    return true;
}

int DaliSimInterface::Write(uint64_t generation, const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The generation check turns away handles opened before the last unplug, even when the
    // interface is plugged in again.
    if (!plugged_ || generation != generation_ || writes_fail_ || data == nullptr) return -1;
    written_.emplace_back(data, data + length);
    // Byte 0 is the report id, followed by address and data. Shorter reports or other ids are
    // recorded and accepted, but send no frame and count nothing down.
    if (length < 3 || data[0] != 0) return static_cast<int>(length);

    DaliSimBackward back = bus_.Transmit(data[1], data[2]);
    std::vector<uint8_t> report(kReportSize, 0);
    int delay = answer_delay_ms_;
    if (const std::optional<int> late = Due(delays_)) delay = *late;
    // Both lists count every frame, answered or not, so a corruption that falls due on a silent
    // frame is used up without effect.
    const std::optional<int> corrupt = Due(corruptions_);
    // Read after Transmit, so that time the bus puts on the clock is included.
    const int64_t ready = clock_.NowMs() + delay;
    if (back.answered) {
        report[0] = kStatusAnswer;
        report[1] = back.value;
        if (corrupt_address_ == data[1]) {
            report[1] = corrupt_value_;
            corrupt_address_ = -1;
        }
        // Applied last, so it overrides a corruption set by address.
        if (corrupt) report[1] = static_cast<uint8_t>(*corrupt);
        Queue(std::move(report), ready);
    } else if (back.collision && collision_status_ >= 0) {
        report[0] = static_cast<uint8_t>(collision_status_);
        Queue(std::move(report), ready);
    } else if (!back.collision && no_answer_status_ >= 0) {
        report[0] = static_cast<uint8_t>(no_answer_status_);
        Queue(std::move(report), ready);
    }
    // Runs after the answer was queued, and Unplug clears the queue: the last frame reaches the
    // bus, Write reports success, but its answer is lost.
    if (pull_after_ > 0 && --pull_after_ == 0) Unplug();
    return static_cast<int>(length);
}

int DaliSimInterface::Read(uint64_t generation, uint8_t* buffer, size_t length, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!plugged_ || generation != generation_ || buffer == nullptr) return -1;
    const int64_t now = clock_.NowMs();
    const bool streaming = stream_interval_ms_ > 0;

    // The next report to leave the interface: queued input or the stream's next report.
    bool from_stream = false;
    int64_t ready = 0;
    bool any = false;
    if (!input_.empty()) {
        ready = input_.front().ready_ms;
        any = true;
    }
    // On a tie the queued input goes first, as the stream must be strictly earlier.
    if (streaming && (!any || stream_next_ms_ < ready)) {
        ready = stream_next_ms_;
        from_stream = true;
        any = true;
    }
    // With a timeout of 50 at time 1000, a report due at 1050 is delivered; one due at 1051 is
    // not, and the clock ends at 1050. A negative timeout accepts any due time, yet returns 0 at
    // once if nothing is to come.
    if (!any || (timeout_ms >= 0 && ready > now + timeout_ms)) {
        if (timeout_ms > 0) clock_.SleepMs(timeout_ms);
        return 0;
    }
    clock_.AdvanceTo(ready);
    std::vector<uint8_t> bytes;
    if (from_stream) {
        bytes = stream_report_;
        // Counts from the due time, not from the read, so a slow reader finds a backlog: with an
        // interval of 10, a read at 35 still gets the reports of 10, 20 and 30 in turn.
        stream_next_ms_ += stream_interval_ms_;
    } else {
        bytes = std::move(input_.front().bytes);
        input_.pop_front();
    }
    // A shorter buffer gets the start of the report; the rest is gone, since the report has
    // already left the queue.
    size_t n = std::min(length, bytes.size());
    if (n > 0) std::memcpy(buffer, bytes.data(), n);
    return static_cast<int>(n);
}

// The setters called here lock mutex_ themselves, so it must not be held during the load. Settings
// absent from the text keep their present values.
bool DaliSimInterface::LoadJson(const std::string& text, std::string* error) {
    zu::json::Document doc;
    if (zu::json::ParseLimited(doc, text.data(), text.size()) != zu::json::ParseOutcome::kOk ||
        !doc.IsObject()) {
        if (error != nullptr) *error = "the bus description is not a JSON object";
        return false;
    }
    namespace js = zu::json;
    if (const zu::json::Value* opt = js::Member(doc, "interface"); opt != nullptr && opt->IsObject()) {
        bool b;
        int i;
        if (js::ReadBool(*opt, "present", b)) SetPlugged(b);
        if (js::ReadBool(*opt, "openable", b)) SetOpenable(b);
        if (js::ReadBool(*opt, "send_twice", b)) bus_.SetSendTwice(b);
        if (js::ReadInt(*opt, "answer_delay_ms", i)) SetAnswerDelay(i);
        if (js::ReadInt(*opt, "no_answer_status", i)) SetNoAnswerStatus(i);
        if (js::ReadInt(*opt, "collision_status", i)) SetCollisionStatus(i);
    }
    const zu::json::Value* gear = js::Member(doc, "gear");
    // A description without a gear list is valid and may just change the interface.
    if (gear == nullptr || !gear->IsArray()) return true;
    uint32_t index = 0;
    for (const auto& g : gear->GetArray()) {
        if (!g.IsObject()) continue;
        DaliSimGearConfig c;
        // Gear without a seed of their own must not draw the same random addresses.
        c.seed = 1 + index++ * 0x9E3779B9u;
        int i;
        int64_t wide;
        bool b;
        if (js::ReadInt(g, "short_address", i)) c.short_address = i;
        // Read as 64 bits and then narrowed; the gear keeps the low 24 bits.
        if (js::ReadInt64(g, "random_address", wide)) c.random_address = static_cast<uint32_t>(wide);
        if (js::ReadInt64(g, "seed", wide)) c.seed = static_cast<uint32_t>(wide);
        if (js::ReadInt(g, "device_type", i)) c.device_type = i;
        if (js::ReadInt(g, "version", i)) c.version = i;
        if (js::ReadInt(g, "level", i)) c.level = static_cast<uint8_t>(i);
        if (js::ReadBool(g, "powered", b)) c.powered = b;
        if (js::ReadInt(g, "tc", i)) c.tc = static_cast<uint16_t>(i);
        if (js::ReadInt(g, "tc_physical_coolest", i)) c.tc_physical_coolest = static_cast<uint16_t>(i);
        if (js::ReadInt(g, "tc_physical_warmest", i)) c.tc_physical_warmest = static_cast<uint16_t>(i);
        std::vector<int> list;
        if (js::AppendIntArray(g, "randomise", list))
            for (int v : list) c.randomise.push_back(static_cast<uint32_t>(v));
        // The list is shared by the arrays, so it is emptied before each one; otherwise random
        // addresses would be taken for groups.
        list.clear();
        if (js::AppendIntArray(g, "groups", list))
            for (int v : list)
                if (v >= 0 && v < 16) c.groups = static_cast<uint16_t>(c.groups | 1u << v);
        list.clear();
        // The position in the array is the scene number. Entries after the sixteenth are ignored,
        // and scenes beyond the end of the list stay at 0xFF.
        if (js::AppendIntArray(g, "scenes", list))
            for (size_t n = 0; n < list.size() && n < 16; ++n) c.scenes[n] = static_cast<uint8_t>(list[n]);
        list.clear();
        if (js::AppendIntArray(g, "scenes_tc", list))
            for (size_t n = 0; n < list.size() && n < 16; ++n) c.scene_tc[n] = static_cast<uint16_t>(list[n]);
        bus_.AddGear(c);
    }
    return true;
}
