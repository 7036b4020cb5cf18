// Holds a file's reading in the engine's read hook, so that a test can act while a read is
// half-way through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace testsupport {

class ReadGate {
public:
    static ReadGate& Instance()
    {
        static ReadGate gate;
        return gate;
    }

    // The read hook: holds the reading before the piece that starts at `hold_at` bytes.
    static void Hook(size_t read)
    {
        ReadGate& g = Instance();
        std::unique_lock<std::mutex> lock(g.mutex_);
        if (read < g.hold_at_ || g.held_)
            return;
        g.held_ = true;
        g.changed_.notify_all();
        g.changed_.wait(lock, [&g] { return g.released_; });
    }

    void Arm(size_t hold_at)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_at_ = hold_at;
        held_ = released_ = false;
    }

    // Whether a read reached the gate within a minute.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return held_; });
    }

    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t hold_at_ = 0;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace testsupport
