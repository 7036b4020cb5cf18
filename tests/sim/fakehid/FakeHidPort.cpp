/*
 * Passes reports between a host handle and a simulated device. A host write is checked, padded,
 * logged and given to the device on the caller's thread; the device answers through QueueInput,
 * and HostRead takes those reports out in order. One mutex guards the queue, the log and the fault
 * flags, and a condition variable wakes blocked readers when input arrives or a fault changes.
 */
#include "FakeHidPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// Lengths are raised to at least 2, the report id and one data byte. QueueInput needs this: with
// zero data bytes per report its loop would never advance.
FakeHidPort::FakeHidPort(ZuHidDeviceInfo info, std::shared_ptr<SimHidDevice> device, int input_length,
                         int output_length)
    : info_(std::move(info)),
      device_(std::move(device)),
      input_length_(std::max(2, input_length)),
      output_length_(std::max(2, output_length)) {}

void FakeHidPort::QueueInput(const uint8_t* data, size_t length) {
    const size_t report = static_cast<size_t>(input_length_ - 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t done = 0;
        // Runs at least once, so empty data still queues one report of zeros. With an input length
        // of 65, 100 bytes become a report of 64 and one of 36 followed by 28 zeros.
        do {
            std::vector<uint8_t> r(report, 0);
            const size_t n = std::min(report, length - done);
            if (n > 0) std::memcpy(r.data(), data + done, n);
            input_.push_back(std::move(r));
            done += n;
        } while (done < length);
    }
    input_ready_.notify_all();
}

size_t FakeHidPort::PendingInput() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size();
}

std::vector<std::vector<uint8_t>> FakeHidPort::Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void FakeHidPort::ClearWritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.clear();
}

void FakeHidPort::FailWrites(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_writes_ = fail;
}

void FakeHidPort::FailReads(bool fail) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fail_reads_ = fail;
    }
    // Wakes blocked readers so that they fail at once instead of waiting for input.
    input_ready_.notify_all();
}

void FakeHidPort::Unplug() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plugged_ = false;
    }
    input_ready_.notify_all();
}

bool FakeHidPort::Plugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

int FakeHidPort::HostWrite(const uint8_t* data, size_t length) {
    std::vector<uint8_t> report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // As the real back end: longer than the report is refused, shorter is padded.
        if (!plugged_ || fail_writes_ || data == nullptr || length == 0 ||
            length > static_cast<size_t>(output_length_))
            return -1;
        report.assign(data, data + length);
        report.resize(static_cast<size_t>(output_length_), 0);
        written_.push_back(report);
    }
    // Called with the mutex released, because the device may call QueueInput on this port, which
    // locks it again.
    if (device_) device_->OnOutputReport(*this, report);
    // The caller's length, not the padded one.
    return static_cast<int>(length);
}

int FakeHidPort::HostRead(uint8_t* buffer, size_t length, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A fault also ends the wait. A negative timeout waits without limit, and 0 only checks what
    // is there now.
    auto ready = [this] { return !plugged_ || fail_reads_ || !input_.empty(); };
    if (timeout_ms < 0) {
        input_ready_.wait(lock, ready);
    } else if (!input_ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return 0;
    }
    // Faults come before waiting input, which stays queued and can be read once FailReads is
    // switched off.
    if (!plugged_ || fail_reads_) return -1;
    std::vector<uint8_t> report = std::move(input_.front());
    input_.pop_front();
    // The report has already left the queue, so whatever does not fit the buffer is dropped.
    const size_t n = std::min(length, report.size());
    if (n > 0) std::memcpy(buffer, report.data(), n);
    return static_cast<int>(n);
}
