/*
 * Plays a controller for tests: takes request frames, changes a simulated device state and builds
 * the answers, spoiled, delayed, copied or dropped as a test has asked. Handle() is the centre: it
 * filters a request, lets Answer() or LightAnswer() work out the payload, applies one fault rule,
 * then returns the frames to send at once or leaves them to a timer thread that sends them through
 * the caller's reply function. State, fault rules and transcript share mutex_, while the timer
 * list has its own lock, so work can be scheduled with mutex_ held. Faults and network behaviour
 * have to be set before the request they are meant for.
 */
#include "SimController.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "SimControllerHid.h"

namespace {

constexpr uint32_t kMaxTransferBytes = 64u << 20;  // larger announced sizes are refused
// Bounds what a single answer carries: a channel query gives at most 1022 values behind its 2 head
// bytes, an upload block at most 1013 bytes behind its 11.
constexpr int kMaxAnswerPayload = 1024;

// Little-endian, low byte first: 0x34 0x12 reads as 0x1234. Neither reader checks the range, so
// callers test the payload size first.
uint16_t U16(const std::vector<uint8_t>& p, size_t i) { return static_cast<uint16_t>(p[i] | (p[i + 1] << 8)); }
uint32_t U32(const std::vector<uint8_t>& p, size_t i) {
    return static_cast<uint32_t>(p[i]) | (static_cast<uint32_t>(p[i + 1]) << 8) |
           (static_cast<uint32_t>(p[i + 2]) << 16) | (static_cast<uint32_t>(p[i + 3]) << 24);
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Changes a number in place and wraps at 16 bits: 0xFFFF plus 1 is stored as 0. The wrong-ack
// fault uses it to spoil a value the answer repeats.
void Add16(std::vector<uint8_t>& p, size_t i, int delta) {
    uint16_t v = static_cast<uint16_t>(U16(p, i) + delta);
    p[i] = static_cast<uint8_t>(v);
    p[i + 1] = static_cast<uint8_t>(v >> 8);
}
void Add32(std::vector<uint8_t>& p, size_t i, int delta) {
    uint32_t v = U32(p, i) + static_cast<uint32_t>(delta);
    for (int k = 0; k < 4; ++k) p[i + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The text becomes the note of the answer's transcript entry; kNone gives an empty note, which
// marks an untouched answer.
const char* FaultName(SimFault f) {
    switch (f) {
        case SimFault::kNone: return "";
        case SimFault::kSilence: return "silence";
        case SimFault::kBadChecksum: return "bad checksum";
        case SimFault::kShortFrame: return "short frame";
        case SimFault::kWrongAck: return "wrong ack";
        case SimFault::kWrongCommand: return "wrong command";
        case SimFault::kHeld: return "held";
        case SimFault::kLate: return "late";
        case SimFault::kOtherBlock: return "other block";
        case SimFault::kTwice: return "twice";
        case SimFault::kLost: return "lost";
        case SimFault::kShorter: return "shorter";
        case SimFault::kLonger: return "longer";
        case SimFault::kReset: return "reset";
        case SimFault::kRestart: return "restart";
        case SimFault::kCopyNext: return "copy before the next";
        case SimFault::kBehindNext: return "behind the next";
        case SimFault::kSlow: return "slow";
        case SimFault::kCopyLater: return "copy before the one after next";
    }
    return "";
}

}  // namespace

// The HID side gets a plain pointer back to this object, while HidDevice() hands out shared
// ownership of it. It can therefore outlive the controller, which is why the destructor detaches
// it.
SimController::SimController() : hid_(std::make_shared<SimControllerHid>(this)) {}

// The timer thread is joined before the members go, because its actions use them. timer_stop_ is
// set under timer_mutex_, so the loop cannot miss it between testing the flag and starting to
// wait.
SimController::~SimController() {
    Stop();
    {
        std::lock_guard<std::mutex> lock(timer_mutex_);
        timer_stop_ = true;
    }
    timer_cv_.notify_all();
    if (timer_thread_.joinable()) timer_thread_.join();
    if (own_ns_fd_ >= 0) close(own_ns_fd_);
    std::static_pointer_cast<SimControllerHid>(hid_)->Detach();
}

// At least 1 ms, because Handle() reads a kLate rule with 0 ms as "keep the answer until the next
// request". A down_ms above 0 also takes the link down for that long.
void SimController::AnswerLate(int command, int after_ms, int count, int skip, int down_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({SimFault::kLate, command, count, skip, std::max(after_ms, 1), std::max(down_ms, 0)});
}

// The time is added to the state's answer_ms for the matching answer, and answers to later
// requests on the same link queue up behind it.
void SimController::AnswerSlow(int command, int after_ms, int count, int skip) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({SimFault::kSlow, command, count, skip, std::max(after_ms, 0)});
}

// The answer itself goes out as usual and the copy follows after_ms later; 0 stands for the 300 ms
// that Handle() puts in.
void SimController::CopyAfter(int command, int after_ms, int count, int skip) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({SimFault::kTwice, command, count, skip, std::max(after_ms, 0)});
}

void SimController::Schedule(int after_ms, std::function<void()> act) {
    ScheduleAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(after_ms), std::move(act));
}

// The thread starts with the first entry. The loop is woken each time because the new entry may be
// due before the one it is waiting for. Takes timer_mutex_ alone, so it may be called with mutex_
// held, as Handle() does.
void SimController::ScheduleAt(std::chrono::steady_clock::time_point due, std::function<void()> act) {
    std::lock_guard<std::mutex> lock(timer_mutex_);
    if (!timer_thread_.joinable()) timer_thread_ = std::thread(&SimController::TimerLoop, this);
    timed_.push_back({due, std::move(act)});
    timer_cv_.notify_all();
}

// Runs one action at a time, the earliest first, and looks at the list afresh after each wait,
// since entries may have been added or dropped meanwhile.
void SimController::TimerLoop() {
    std::unique_lock<std::mutex> lock(timer_mutex_);
    while (!timer_stop_) {
        if (timed_.empty()) {
            timer_cv_.wait(lock);
            continue;
        }
        // Of entries due at the same moment min_element picks the first in the list, so they run
        // in the order they were scheduled. The in-order answers of Handle() depend on that.
        auto next = std::min_element(timed_.begin(), timed_.end(),
                                     [](const Timed& a, const Timed& b) { return a.due < b.due; });
        // A copy: Schedule() may move the entries while this waits.
        const auto due = next->due;
        if (std::chrono::steady_clock::now() < due) {
            timer_cv_.wait_until(lock, due);
            continue;
        }
        std::function<void()> act = std::move(next->act);
        timed_.erase(next);
        // Noted while the list is still locked: a generation that has moved on by the time
        // act_mutex_ is held means the action was cancelled after it left the list.
        const uint64_t generation = timer_generation_;
        // Given back before the action runs, because an action may schedule the next one, as
        // ReportTick() does, and would otherwise wait for this lock forever.
        lock.unlock();
        {
            // A Stop() meanwhile has dropped it.
            std::lock_guard<std::mutex> acting(act_mutex_);
            if (generation == timer_generation_) act();
        }
        lock.lock();
    }
}

std::shared_ptr<SimHidDevice> SimController::HidDevice() { return hid_; }

// Raising the generation ends a chain of reports already scheduled, so a second call replaces the
// pace and does not add a second chain. 0 or less stops the reports. Without a known USB reply
// path nothing starts here; Handle() starts the chain at the first HID request.
void SimController::ReportContinuously(int every_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_every_ms_ = std::max(every_ms, 0);
    const uint64_t generation = ++report_generation_;
    if (report_every_ms_ > 0 && usb_reply_) Schedule(report_every_ms_, [this, generation] { ReportTick(generation); });
}

// Sends one unasked frame and schedules its own successor; the chain ends once the generation, the
// interval or the reply path no longer fits. The reply function runs with mutex_ held, so it must
// not call back into a method that locks it.
void SimController::ReportTick(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != report_generation_ || report_every_ms_ <= 0 || !usb_reply_) return;
    usb_reply_(SimBuildFrame(state_.device_code, 0xC0, {0x01, 0x02, 0x03}));
    Schedule(report_every_ms_, [this, generation] { ReportTick(generation); });
}

// A negative command matches any request. The rule lets `skip` matching requests pass, then
// applies to `count` of them and is removed; a count of 0 still applies once.
void SimController::InjectFault(SimFault fault, int command, int count, int skip) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({fault, command, count, skip});
}

void SimController::ClearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

// The seed makes a run repeatable. The same generator also draws the network delays and the
// service times, so changing those settings shifts the later draws. The copy bound is at least 1
// because the copy's delay is drawn from 1 up to it.
void SimController::SetLossyNetwork(double lose, double copy, int copy_max_ms, unsigned seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    lose_ = lose;
    copy_ = copy;
    copy_max_ms_ = std::max(copy_max_ms, 1);
    draws_.seed(seed);
}

// Answers are numbered from 0 as they are made. With {{1, 0}, {3}} answer 0 waits, answer 1
// completes the first burst and both go out, 1 before 0; answer 2 is in no burst and is lost, 3
// goes out, and from 4 on delivery is ordinary again.
void SimController::DeliverInBursts(std::vector<std::vector<int>> bursts) {
    std::lock_guard<std::mutex> lock(mutex_);
    bursts_ = {};
    for (const auto& burst : bursts)
        for (const int n : burst) bursts_.last = std::max(bursts_.last, n);
    bursts_.bursts = std::move(bursts);
}

void SimController::SetNetworkDelay(int max_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_max_ms_ = std::max(max_ms, 0);
}

// Spends kLost rules, which act on the request before it reaches the device. The first rule that
// fits decides: with skip 1 and count 2 one request passes, the next two are lost and the rule is
// gone. The caller holds mutex_.
bool SimController::TakeLost(uint8_t command) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->fault != SimFault::kLost || (it->command >= 0 && it->command != command)) continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        if (--it->count <= 0) faults_.erase(it);
        return true;
    }
    return false;
}

SimControllerState SimController::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

// The change runs with mutex_ held, so it never meets a half-handled request, but it must not call
// other methods of the controller that lock.
void SimController::Configure(const std::function<void(SimControllerState&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(state_);
}

// Concerns upload requests (0x0A) that start at or behind the end of the data held: they are
// answered without data, or not at all.
void SimController::AnswerEcho(bool answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.upload_beyond = answers ? SimBeyond::kRepeats : SimBeyond::kSilent;
}

std::vector<SimFrameRecord> SimController::Transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {transcript_.begin(), transcript_.end()};
}

// Gives just the requests the device acted on: rejected, ignored, lost and full ones carry a note
// and are left out. Byte 4 of a frame is its command.
std::vector<std::vector<uint8_t>> SimController::Requests(uint8_t command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : transcript_)
        if (r.to_controller && r.note.empty() && r.bytes.size() >= 6 && r.bytes[4] == command) out.push_back(r.bytes);
    return out;
}

void SimController::ClearTranscript() {
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.clear();
}

void SimController::SetTranscriptFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_path_ = path;
}

// The caller holds mutex_. Handle() later rewrites the note of the newest entry in memory, so the
// file, written at once, keeps the note known at this moment.
void SimController::Record(const std::string& link, bool to_controller, const std::vector<uint8_t>& bytes,
                           const std::string& note) {
    transcript_.push_back({link, to_controller, bytes, note, sent_.load()});
    if (transcript_path_.empty()) return;
    std::ofstream out(transcript_path_, std::ios::app);
    out << link << (to_controller ? " > " : " < ") << SimHex(bytes);
    if (!note.empty()) out << "  [" << note << "]";
    out << '\n';
}

// For callers that do not hold mutex_; code already inside the lock uses Record() directly.
void SimController::Reject(const std::vector<uint8_t>& bytes, const std::string& link) {
    std::lock_guard<std::mutex> lock(mutex_);
    Record(link, true, bytes, "rejected");
}

// Passes over kLost rules, which TakeLost() spends. A rule that still skips counts down and the
// search goes on, so rules count side by side: with A (skip 1) before B (skip 0, count 1), the
// first request gets B and the second gets A.
SimController::FaultRule SimController::TakeFault(uint8_t command) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->fault == SimFault::kLost || (it->command >= 0 && it->command != command)) continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // Copied first, because the rule may be erased on the next line.
        FaultRule f = *it;
        if (--it->count <= 0) faults_.erase(it);
        return f;
    }
    return {SimFault::kNone, -1, 0, 0};
}

// A matching request waits inside Handle() until Release(). A negative kind matches any; otherwise
// it is compared with the first payload byte.
void SimController::Hold(uint8_t command, int kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_command_ = command;
    hold_kind_ = kind;
}

void SimController::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // No command byte equals -1, so the waiting requests see their condition met and new ones
        // no longer stop.
        hold_command_ = -1;
    }
    hold_cv_.notify_all();
}

void SimController::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

int SimController::Held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

// Returns the frames the caller should send now, in order; whatever goes later is sent through
// reply_to by the timer. Without a reply_to nothing can be timed, so delays and timed copies do
// not apply and the answer comes back at once.
std::vector<std::vector<uint8_t>> SimController::Handle(const std::vector<uint8_t>& frame, const std::string& link,
                                                        const SimReplyTo& reply_to) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Held before it is recorded or changes anything, so a test can act while the request is under
    // way. The wait gives up mutex_, and other requests go on. A 6-byte frame has no kind to
    // compare: its byte 5 is the checksum.
    if (frame.size() >= 6 && frame[4] == hold_command_ &&
        (hold_kind_ < 0 || (frame.size() >= 7 && frame[5] == hold_kind_))) {
        ++held_;
        hold_cv_.wait(lock, [&] { return hold_command_ != frame[4]; });
        --held_;
    }
    // The shortest frame is 6 bytes: start, address, two for the length, command and checksum.
    if (frame.size() < 6) {
        Record(link, true, frame, "rejected");
        return {};
    }
    const uint8_t address = frame[1];
    const uint8_t command = frame[4];
    // 0xFF addresses every controller; a light device also listens to 0x01.
    if (address != 0xFF && address != state_.device_code && !(state_.light_device && address == 0x01)) {
        Record(link, true, frame, "ignored");
        return {};
    }
    // A lost request changes no device state and leaves the kept-back answers and the other fault
    // rules for the next one. A rule that fits saves the random draw.
    if (TakeLost(command) || Draw(lose_)) {
        Record(link, true, frame, "lost");
        return {};
    }
    if (HoldsNoMore(link)) {
        Record(link, true, frame, "full");
        return {};
    }
    // The empty note means accepted. Until the command is worked out this stays the newest entry,
    // since a refusal turns its note into "ignored".
    Record(link, true, frame, "");
    if (silent_) {
        Record(link, false, {}, "silent");
        return {};
    }
    // The first HID request shows the way back for unasked reports, and starts them if they were
    // switched on before.
    if (link == "hid" && reply_to && !usb_reply_) {
        usb_reply_ = reply_to;
        if (report_every_ms_ > 0) {
            const uint64_t generation = report_generation_;
            Schedule(report_every_ms_, [this, generation] { ReportTick(generation); });
        }
    }
    // Answers kept back for late go out now, after this request came and before its answer,
    // each to where its own request came from.
    std::vector<std::vector<uint8_t>> sent;
    for (auto& [to, answer] : std::exchange(late_[link], {})) {
        if (to) to(answer);
        else sent.push_back(std::move(answer));
    }
    // Moved after the late ones have gone, which gives the extra request: a copy stored at request
    // 1 moves over at request 2 and goes out at request 3, before its answer.
    late_[link] = std::exchange(later_[link], {});
    // Answers kept back to go behind this request's answer; kept for the next one when this
    // one is not answered at once.
    std::vector<std::vector<uint8_t>> behind = std::exchange(behind_[link], {});
    // The answer this request itself keeps back; apart from `behind`, so that it cannot go out
    // with its own request.
    std::vector<std::vector<uint8_t>> hold_now;
    // Its destructor puts back, on whichever return is taken and still under the lock, the older
    // answers first and this one last. The path that sends them empties `behind` first, so none is
    // sent twice.
    struct KeepBehind {
        std::vector<std::vector<uint8_t>>& behind;
        std::vector<std::vector<uint8_t>>& hold_now;
        std::vector<std::vector<uint8_t>>& kept;
        ~KeepBehind() {
            for (auto& b : behind) kept.push_back(std::move(b));
            for (auto& b : hold_now) kept.push_back(std::move(b));
        }
    } keep_behind{behind, hold_now, behind_[link]};
    const std::vector<uint8_t> payload(frame.begin() + 5, frame.end() - 1);
    // During an update such a device takes the three firmware commands alone. Late answers
    // released above still go out.
    if (state_.updating && state_.firmware_only_while_updating && (command < 0x10 || command > 0x12)) {
        Record(link, false, {}, "updating");
        return sent;
    }
    bool answered = false;
    std::vector<uint8_t> answer = state_.light_device ? LightAnswer(command, payload, &answered)
                                                      : Answer(command, payload, &answered);
    if (!answered) return sent;

    // An answer carries the request's command with the top bit set: 0x0A is answered as 0x8A.
    uint8_t answer_command = static_cast<uint8_t>(command | 0x80);
    // Taken after the command was answered, so a refused or unanswered request uses up no rule.
    const FaultRule rule = TakeFault(command);
    const SimFault fault = rule.fault;
    // Answers with the block behind the one asked for: a request for 256 bytes at 512 gets those
    // at 768, in a well-formed frame. The light device has another request layout and is left out.
    if (fault == SimFault::kOtherBlock && command == 0x0A && payload.size() >= 7 && !state_.light_device) {
        std::vector<uint8_t> next = payload;
        const uint32_t at = U32(payload, 3) + U16(payload, 1);
        for (int i = 0; i < 4; ++i) next[3 + i] = static_cast<uint8_t>(at >> (8 * i));
        bool served = false;
        answer = Answer(command, next, &served);
    }
    const bool tcp = link == "tcp";
    // Reset and restart end the exchange on tcp alone; on other links the answer goes out as
    // usual, with the fault's name in the transcript.
    if (fault == SimFault::kSilence || ((fault == SimFault::kReset || fault == SimFault::kRestart) && tcp)) {
        Record(link, false, {}, FaultName(fault));
        reset_pending_ = fault == SimFault::kReset;
        restart_pending_ = fault == SimFault::kRestart;
        return sent;
    }
    if (fault == SimFault::kWrongCommand) answer_command = command;
    if (fault == SimFault::kWrongAck) {
        // Spoils the one field that confirms the request: the closing status byte, the repeated
        // firmware size, the port, or the block's kind or length. Answers without such a field get
        // a command one too high.
        switch (command) {
            case 0x02: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0D: case 0x11: case 0x12:
                if (!answer.empty()) answer.back() = answer.back() == 1 ? 0 : 1;
                break;
            case 0x10: Add32(answer, 3, 1); break;
            case 0x30: Add16(answer, 1, 1); break;
            case 0x0A: {
                const size_t which = state_.light_device ? 4 : 0;  // the length, or the kind
                answer[which] = static_cast<uint8_t>(answer[which] + 1);
                break;
            }
            default: answer_command = static_cast<uint8_t>(answer_command + 1); break;
        }
    }
    // Done before framing, so the frame is built around the changed payload and just its content
    // is too short or too long.
    if (fault == SimFault::kShorter && !answer.empty()) answer.pop_back();
    if (fault == SimFault::kLonger) answer.push_back(0xEE);
    std::vector<uint8_t> out = SimBuildFrame(address, answer_command, answer);
    if (fault == SimFault::kBadChecksum) out.back() ^= 0x5A;
    // Cut after framing, so the header still announces the full length. cut_next_answer_ is set by
    // Answer() for an upload beyond the end and holds for one answer.
    if (fault == SimFault::kShortFrame || std::exchange(cut_next_answer_, false))
        out.resize(std::max<size_t>(1, out.size() - 3));
    Record(link, false, out, FaultName(fault));
    if (bursts_.made <= bursts_.last) {
        // Kept for its burst (DeliverInBursts), or lost where none lists it.
        const int n = bursts_.made++;
        bursts_.kept[n] = out;
        const bool listed = std::any_of(bursts_.bursts.begin(), bursts_.bursts.end(), [&](const std::vector<int>& b) {
            return std::find(b.begin(), b.end(), n) != b.end();
        });
        transcript_.back().note = listed ? "in a burst" : "answer lost";
        // A burst goes out once all its answers exist, and bursts keep their listed order: a
        // complete one waits for those before it. Kept answers stay stored, so {{0}, {0, 1}}
        // delivers answer 0 twice.
        while (bursts_.next < bursts_.bursts.size()) {
            const auto& burst = bursts_.bursts[bursts_.next];
            if (!std::all_of(burst.begin(), burst.end(), [&](int i) { return bursts_.kept.count(i) != 0; })) break;
            for (const int i : burst) sent.push_back(bursts_.kept[i]);
            ++bursts_.next;
        }
        return sent;
    }
    // The lossy network (SetLossyNetwork) loses or copies the answer on its way.
    if (Draw(lose_)) {
        transcript_.back().note = "answer lost";
        return sent;
    }
    if (reply_to && Draw(copy_)) {
        const int after = std::uniform_int_distribution<int>(1, copy_max_ms_)(draws_);
        // A copy comes within the network's bound or not at all: one the timer can send only
        // later (the process it shares with the engine stood still) is dropped.
        const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(copy_max_ms_ + kCopyLatenessMs);
        // Counted as owed before it is scheduled, so the timer cannot count it down first.
        // Afterwards it is counted as sent before it leaves the owed count, so no moment shows it
        // in neither. A dropped copy counts as sent too.
        ++late_owed_;
        Schedule(after, [this, reply_to, out, latest] {
            if (std::chrono::steady_clock::now() <= latest) reply_to(out);
            ++late_sent_;
            --late_owed_;
        });
    }
    if (fault == SimFault::kHeld && link == "tcp") {
        heldAnswers_.push_back(out);
        return sent;
    }
    if (fault == SimFault::kLate && rule.after_ms > 0 && reply_to) {
        // Both times run from now: with 200 ms down and the answer after 500, the link is back for
        // 300 ms when the answer comes. The timer does not hold mutex_, so the action locks it for
        // Record().
        if (rule.down_ms > 0) {
            SetLinkUp(false);
            Record("net", false, {}, "link down");
            Schedule(rule.down_ms, [this] {
                SetLinkUp(true);
                std::lock_guard<std::mutex> relock(mutex_);
                Record("net", false, {}, "link up");
            });
        }
        ++late_owed_;
        Schedule(rule.after_ms, [this, reply_to, out] {
            reply_to(out);
            ++late_sent_;
            --late_owed_;
        });
        return sent;
    }
    // Without a time the answer waits for the next request on this link, whose handling sends it
    // first.
    if (fault == SimFault::kLate) {
        late_[link].emplace_back(reply_to, out);
        return sent;
    }
    if (fault == SimFault::kBehindNext) {
        hold_now.push_back(out);
        return sent;
    }
    // The answer itself goes on below; these two only store an additional copy.
    if (fault == SimFault::kCopyNext) late_[link].emplace_back(reply_to, out);
    if (fault == SimFault::kCopyLater) later_[link].emplace_back(reply_to, out);
    // A controller far away or slow for this answer: it and every answer behind it go out
    // in order, each no sooner than its own time.
    const auto now = std::chrono::steady_clock::now();
    // An answer slowed to 500 ms keeps the link busy until then: one made at 100 without a delay
    // of its own is also due at 500, behind it.
    const int delay_ms = state_.answer_ms + (fault == SimFault::kSlow ? rule.after_ms : 0);
    auto& busy = busy_until_[link];
    auto due = now;
    if (reply_to && (delay_ms > 0 || busy > now)) due = std::max(now + std::chrono::milliseconds(delay_ms), busy);
    // A slow controller serves one request after another.
    if (reply_to && state_.request_ms > 0) {
        const int takes = state_.request_ms_max > state_.request_ms
                              ? std::uniform_int_distribution<int>(state_.request_ms, state_.request_ms_max)(draws_)
                              : state_.request_ms;
        // Service starts when the previous request is done: three requests at once with 20 ms each
        // are due at 20, 40 and 60 ms. The due times also tell HoldsNoMore() how many are still in
        // work.
        due = std::max(due, std::max(now, busy) + std::chrono::milliseconds(takes));
        serving_[link].push_back(due);
    }
    if (fault == SimFault::kTwice && reply_to) {
        // Counted from the time the answer is due, not from now: due at 500 with 300 ms puts the
        // copy at 800.
        const int copy_ms = rule.after_ms > 0 ? rule.after_ms : 300;
        ++late_owed_;
        ScheduleAt(due + std::chrono::milliseconds(copy_ms), [this, reply_to, out] {
            reply_to(out);
            ++late_sent_;
            --late_owed_;
        });
    }
    if (reply_to && delay_max_ms_ > 0) {
        // On its way on its own: it may overtake an answer sent before it.
        const auto extra = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, delay_max_ms_)(draws_));
        ScheduleAt(due + extra, [reply_to, out] { reply_to(out); });
        // This answer is with the timer already, so just the released late ones remain: returned
        // now, or sent at `due` when the link is busy. Answers meant to go behind stay kept for
        // the next request.
        if (due <= now) return sent;
        busy = due;
        if (!sent.empty()) ScheduleAt(due, [reply_to, sent] {
            for (const auto& frame : sent) reply_to(frame);
        });
        return {};
    }
    sent.push_back(out);
    for (auto& b : std::exchange(behind, {})) sent.push_back(std::move(b));
    // Counts the batches the timer still has to send on this link. It is shared and atomic because
    // the timer action lowers it without mutex_.
    auto& owed = in_order_owed_[link];
    if (!owed) owed = std::make_shared<std::atomic<int>>(0);
    // An answer due now still goes through the timer while an earlier batch is owed, since the
    // timer may be running behind and a direct return would overtake that batch. The count drops
    // after sending for the same reason.
    if (reply_to && (due > now || *owed > 0)) {
        if (due > now) busy = due;
        ++*owed;
        ScheduleAt(std::max(due, now), [reply_to, sent, owed] {
            for (const auto& frame : sent) reply_to(frame);
            --*owed;
        });
        return {};
    }
    return sent;
}

// Handles the commands whose layout differs on a light device and passes the rest to Answer(). Its
// blocks start with a 4-byte offset and have no kind. The caller holds mutex_.
std::vector<uint8_t> SimController::LightAnswer(uint8_t command, const std::vector<uint8_t>& p, bool* answered) {
    SimControllerState& s = state_;
    std::vector<uint8_t> a;
    *answered = true;
    // Sends nothing and marks the request, still the newest entry, as ignored, so Requests()
    // leaves it out.
    auto refuse = [&] {
        *answered = false;
        if (!transcript_.empty()) transcript_.back().note = "ignored";
        return std::vector<uint8_t>{};
    };
    switch (command) {
        // Just the 6-byte form that assigns an address is known here; opening or closing a
        // transfer is refused.
        case 0x07:
            if (p.size() != 6) return refuse();
            return Answer(command, p, answered);
        case 0x08: {  // download block
            if (p.size() < 4) return refuse();
            const uint32_t offset = U32(p, 0);
            const size_t length = p.size() - 4;
            // Tested before the buffer grows, as there is no announced size to hold the offset
            // against. A block of 50 bytes at 100 makes the buffer 150 long, with zeros in any
            // gap.
            if (offset > kMaxTransferBytes) return a = {0};
            if (s.light_download.size() < offset + length) s.light_download.resize(offset + length, 0);
            std::copy(p.begin() + 4, p.end(), s.light_download.begin() + offset);
            return a = {1};
        }
        case 0x0A: {  // upload block
            if (p.size() < 5) return refuse();
            const uint32_t offset = U32(p, 0);
            const uint32_t total = static_cast<uint32_t>(s.light_upload.size());
            // The length asked for is one byte, so a block has at most 255 bytes: of 600 held, 255
            // asked at 510 gives 90. At or past the end the answer has length 0.
            const uint32_t chunk = offset < total ? std::min<uint32_t>(p[4], total - offset) : 0;
            a = {p[0], p[1], p[2], p[3], static_cast<uint8_t>(chunk)};
            if (chunk > 0) a.insert(a.end(), s.light_upload.begin() + offset, s.light_upload.begin() + offset + chunk);
            return a;
        }
        case 0x0C:  // device information
            return a = {s.device_code, static_cast<uint8_t>(s.software_version)};
        case 0x0D:  // key press
            if (p.empty()) return refuse();
            s.keys.push_back(p[0]);
            return a = {1};
        case 0x10: case 0x11: case 0x12: case 0x30:
            return refuse();
        default:
            return Answer(command, p, answered);
    }
}

// Carries out a command on state_ and returns the answer's payload without the frame around it.
// *answered tells an empty answer, which is still sent, from none at all. The caller holds mutex_.
std::vector<uint8_t> SimController::Answer(uint8_t command, const std::vector<uint8_t>& p, bool* answered) {
    SimControllerState& s = state_;
    std::vector<uint8_t> a;
    *answered = true;
    auto refuse = [&] {
        *answered = false;
        if (!transcript_.empty()) transcript_.back().note = "ignored";
        return std::vector<uint8_t>{};
    };
    // A byte the engine skips: what the request had there, or the fill.
    auto Skipped = [&](uint8_t from_request) {
        return s.skipped_fill < 0 ? from_request : static_cast<uint8_t>(s.skipped_fill);
    };
    // Two bytes of start channel, then one value for each channel from there on: start 10 with
    // three values sets 10, 11 and 12. Values past the last channel are dropped.
    auto store_channels = [&] {
        const uint16_t start = U16(p, 0);
        for (size_t i = 2; i < p.size() && start + i - 2 < s.channels.size(); ++i) s.channels[start + i - 2] = p[i];
    };
    switch (command) {
        // Unlike a refusal this leaves the request's note empty: it was carried out, it just has
        // no answer.
        case 0x01:  // control
            if (p.size() < 2) return refuse();
            store_channels();
            *answered = false;
            return a;
        case 0x02:  // control with acknowledgement
            if (p.size() < 2) return refuse();
            store_channels();
            a = {Skipped(p[0]), Skipped(p[1]), s.status};
            return a;
        case 0x03: {  // query channel values
            if (p.size() < 4) return refuse();
            const size_t start = U16(p, 0);
            const size_t count = std::min<size_t>(U16(p, 2), kMaxAnswerPayload - 2);
            a = {Skipped(p[0]), Skipped(p[1])};
            for (size_t i = 0; i < count && start + i < s.channels.size(); ++i) a.push_back(s.channels[start + i]);
            return a;
        }
        // Answered with an empty payload; the devices themselves are asked for with 0x06.
        case 0x04:  // scan of online devices
            return a;
        case 0x05:  // task progress
            a = {s.cur_task, s.percent, s.gear_num};
            return a;
        case 0x06:  // online devices
            for (const auto& d : s.online) {
                Put32(a, d.uuid);
                Put16(a, d.address);
            }
            return a;
        // The payload size tells two requests apart: 6 bytes assign an address to a uuid, 7 or
        // more open (1) or close (2) a transfer of one kind.
        case 0x07: {
            if (p.size() == 6) {  // assign an address
                const uint32_t uuid = U32(p, 0);
                auto it = std::find_if(s.online.begin(), s.online.end(), [&](const SimOnlineDevice& d) { return d.uuid == uuid; });
                if (it != s.online.end()) it->address = U16(p, 4);
                a = {static_cast<uint8_t>(it != s.online.end() ? 1 : 0)};
                return a;
            }
            if (p.size() < 7) return refuse();
            const uint8_t kind = p[1];
            const uint32_t size = U32(p, 3);
            uint8_t ok = 0;
            if (p[0] == 1 && size <= s.max_transfer_bytes) {
                // Opening again drops an unfinished transfer of the same kind. The buffer has its
                // full size at once, so blocks may come in any order, and bytes no block brings
                // stay 0.
                auto& t = s.open_transfers[kind];
                t = {};
                t.size = size;
                t.data.assign(size, 0);
                ok = 1;
            } else if (p[0] == 2) {
                auto it = s.open_transfers.find(kind);
                // Closing must repeat the size announced at the start, otherwise the transfer
                // stays open and the answer is 0. A kind listed as unreadable is kept in
                // `received` but not offered for upload.
                if (it != s.open_transfers.end() && it->second.size == size) {
                    s.received[kind] = it->second.data;
                    if (std::find(s.unreadable_kinds.begin(), s.unreadable_kinds.end(), kind) ==
                        s.unreadable_kinds.end())
                        s.uploads[kind] = it->second.data;
                    s.open_transfers.erase(it);
                    ok = 1;
                }
            }
            a = {ok};
            return a;
        }
        case 0x08: {  // transfer block
            if (p.size() < 7) return refuse();
            const uint32_t offset = U32(p, 3);
            const size_t length = p.size() - 7;
            auto it = s.open_transfers.find(p[0]);
            uint8_t ok = 0;
            // Compared by subtraction, so a huge offset cannot wrap the sum: with 100 bytes, 10 at
            // 90 fit and 11 do not. A repeated block overwrites the first and is listed again in
            // `offsets`.
            if (it != s.open_transfers.end() && offset <= it->second.size && length <= it->second.size - offset) {
                std::copy(p.begin() + 7, p.end(), it->second.data.begin() + offset);
                it->second.offsets.push_back(offset);
                ok = 1;
            }
            a = {ok};
            return a;
        }
        case 0x09:  // set state
            if (p.size() < 5) return refuse();
            s.set_states.emplace_back(U32(p, 0), p[4]);
            a = {s.status};
            return a;
        case 0x0A: {  // upload
            if (p.size() < 7) return refuse();
            const uint8_t kind = p[0];
            const uint32_t offset = U32(p, 3);
            auto it = s.uploads.find(kind);
            // A device that does not give back its tables treats these four kinds as if it held
            // nothing.
            if (!s.gives_back_tables && kind >= 0x90 && kind <= 0x93) it = s.uploads.end();
            const std::vector<uint8_t> empty;
            const std::vector<uint8_t>& data = it != s.uploads.end() ? it->second : empty;
            const uint32_t held = static_cast<uint32_t>(data.size());
            // A test can claim a total that differs from the bytes really held; the blocks still
            // follow the real data.
            auto claim = s.upload_totals.find(kind);
            const uint32_t total = claim != s.upload_totals.end() ? claim->second : held;
            // The smallest of what was asked, what is left and what an answer can carry: of 2000
            // bytes, 1024 asked at 1500 gives 500, while 1024 asked at 0 gives 1013.
            uint32_t chunk = offset < held ? std::min<uint32_t>(U16(p, 1), held - offset) : 0;
            chunk = std::min<uint32_t>(chunk, kMaxAnswerPayload - 11);
            if (offset > 0 && offset >= held) {
                // --- The echo over time (see SimControllerState). ---
                const int seen = ++s.echoes_seen;
                // With echo_every 3, the echoes numbered 3, 6 and 9 pass this test and the others
                // stay silent. Offset 0 of an empty kind is not counted as an echo.
                if (seen <= s.echo_silent_first || (s.echo_every > 1 && seen % s.echo_every != 0) ||
                    (s.echo_silent_after_restart && s.restarted)) {
                    *answered = false;
                    return a;
                }
            }
            // Also reached at offset 0 when nothing is held. kRepeats goes on to a normal answer
            // without data; the last remaining choice builds that answer too, and Handle() then
            // cuts its frame short.
            if (offset >= held && s.upload_beyond != SimBeyond::kRepeats) {
                if (s.upload_beyond == SimBeyond::kSilent) {
                    *answered = false;
                    return a;
                }
                if (s.upload_beyond == SimBeyond::kErrorStatus) return {0};
                cut_next_answer_ = true;
            }
            a = {kind};
            // A request for 16 bytes at offset 0 can get fill bytes in place of its length and
            // offset. They take the same 6 bytes, so the total stays where it was.
            const bool header = U16(p, 1) == 16 && offset == 0 && s.upload_header_fill >= 0;
            const uint8_t fill = static_cast<uint8_t>(s.upload_header_fill);
            if (header) {
                a.insert(a.end(), 6, fill);
            } else {
                Put16(a, static_cast<uint16_t>(chunk));
                Put32(a, offset >= held && s.upload_beyond_at_zero ? 0 : offset);
            }
            Put32(a, total);
            if (chunk > 0) a.insert(a.end(), data.begin() + offset, data.begin() + offset + chunk);
            return a;
        }
        case 0x0B:  // playback on or off
            if (p.size() < 3) return refuse();
            s.decode_mode = p[0];
            s.decode_scene = U16(p, 1);
            a = {1};
            return a;
        case 0x0C:  // device information
            a = {s.device_code};
            Put16(a, s.software_version);
            a.insert(a.end(), s.identifier.begin(), s.identifier.end());
            return a;
        case 0x0D:  // key press
            if (p.size() < 2) return refuse();
            s.keys.push_back(U16(p, 0));
            a = {1};
            return a;
        case 0x10: {  // firmware start
            if (p.size() < 7) return refuse();
            const uint32_t size = U32(p, 3);
            // The buffer stops at the transfer limit, while the answer repeats the size as
            // announced. From here on `updating` can shut out other commands, until 0x12 ends it.
            s.firmware.assign(std::min(size, kMaxTransferBytes), 0);
            s.firmware_end = 0;
            s.updating = true;
            a = {Skipped(0), Skipped(0), Skipped(0)};
            Put32(a, size);
            return a;
        }
        case 0x11: {  // firmware data
            if (p.size() < 7) return refuse();
            const uint32_t offset = U32(p, 3);
            const size_t length = p.size() - 7;
            uint8_t ok = 0;
            // Blocks must lie inside the size given at the start; one that does not changes
            // nothing and is answered with 0 as the last byte.
            if (offset <= s.firmware.size() && length <= s.firmware.size() - offset) {
                std::copy(p.begin() + 7, p.end(), s.firmware.begin() + offset);
                ok = 1;
            }
            a = {Skipped(0), Skipped(0), Skipped(0)};
            Put32(a, offset);
            a.push_back(ok);
            return a;
        }
        case 0x12:  // firmware end
            if (p.size() < 4) return refuse();
            s.firmware_end = p[3];
            s.updating = false;
            a = {Skipped(0), Skipped(0), Skipped(0), 1};
            return a;
        case 0x30:  // port trigger
            if (p.size() < 5) return refuse();
            s.port_triggers[U16(p, 1)] = U16(p, 3);
            // The port and its value are repeated from the request, so the sender can match the
            // answer; a later trigger for the same port replaces the stored value.
            a = {Skipped(p[0]), p[1], p[2], p[3], p[4]};
            return a;
        default:
            return refuse();
    }
}

// ---- Small and slow controllers ----

bool SimController::HoldsNoMore(const std::string& link) {
    // The queue is filled only where requests take time (request_ms), so the limit has no effect
    // without it. Due times rise along the queue, so finished requests are at its front. With room
    // for 2 and 20 ms each, two requests at 0 are due at 20 and 40: a third at 10 is refused, at
    // 25 it is taken.
    if (state_.holds_requests <= 0) return false;
    auto& held = serving_[link];
    const auto now = std::chrono::steady_clock::now();
    while (!held.empty() && held.front() <= now) held.pop_front();
    return held.size() >= static_cast<size_t>(state_.holds_requests);
}
