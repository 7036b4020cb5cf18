#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZuSocket.h"
#include "output/links/VantoLimits.h"

// One UDP socket on a local port, shared by every pipe of this process that speaks from
// that port, so that requests to all controllers go out from the same port and each
// controller's answers, from whatever port it sends them, reach the pipe that asked. The
// port is never shared with another process: when another program holds it, the endpoint
// says so and speaks from a free port instead. A datagram read by one pipe for another
// sender is kept for that sender, within a bound in bytes and for a while only.
class UdpEndpoint {
public:
    struct Datagram {
        std::vector<char> bytes;
        std::string from;
        int port = 0;
        // No later than its arrival: when the socket was last found empty before it was read.
        std::chrono::steady_clock::time_point arrived_after{};
        // No earlier than its arrival and close to it: when it was read, where the socket was
        // watched since it was found empty (a wait woke for it, or it was found within
        // kWatchedSlackMs); else {}: it may have waited unwatched.
        std::chrono::steady_clock::time_point arrived_by{};
    };

    // What is kept for other senders at most, counting each datagram's bytes and
    // kKeptOverhead; and how long a datagram is kept.
    static constexpr size_t kKeptBytes = vanto_limits::kUdpKeptBytes;
    static constexpr size_t kKeptOverhead = vanto_limits::kUdpKeptOverhead;
    static constexpr int kKeptMs = vanto_limits::kUdpKeptMs;

    // The endpoint bound to local_port on local_address (empty: every local address),
    // shared with every other user of that port in this process. Port 0 gives one of its
    // own on a free port. Broadcast is enabled when asked (on a shared socket for all).
    static std::shared_ptr<UdpEndpoint> Bind(int local_port, const std::string& local_address, bool broadcast);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    ZuSocket& Socket() { return socket_; }
    bool Bound() const { return bound_; }
    int LocalPort() { return socket_.LocalPort(); }
    // The port asked for when another program holds it (the endpoint then speaks from a
    // free port); 0 when the endpoint has the port it asked for.
    int TakenPort() const { return taken_port_; }

    // The next datagram from `peer` (from any sender when empty, but for those a pipe
    // awaits), kept or arriving within timeout_ms: 1, 0 when none came, -1 when a read
    // failed. Sleeps until a datagram or the time limit, which holds however many
    // datagrams of others come meanwhile.
    int Take(const std::string& peer, int timeout_ms, Datagram* out);
    // Drops every datagram from `peer` that is kept or waiting now, showing each to
    // `seen` when given; -1 when a read failed.
    int Discard(const std::string& peer, const std::function<void(const Datagram&)>& seen = {});
    // A pipe awaits an answer from `peer` (true) or no longer (false): meanwhile a reader
    // of any sender leaves that peer's datagrams alone.
    void Await(const std::string& peer, bool awaiting);
    // What is kept for other senders now, counted as for kKeptBytes.
    size_t KeptBytes();

private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        Datagram datagram;
        Clock::time_point at;
    };

    UdpEndpoint();
    // One datagram already waiting on the socket: 1, 0 when none, -1 when the read failed.
    int ReadWaiting(Datagram* out);
    // Takes a kept datagram for `peer` (any sender but the awaited when empty).
    bool TakeKept(const std::string& peer, Datagram* out);
    void Keep(Datagram&& d);
    void DropOld(Clock::time_point now);
    bool Wanted(const std::string& peer, const Datagram& d) const;
    // Something was kept while another thread reads: it looks again.
    void Tell();

    std::mutex mutex_;
    std::condition_variable kept_changed_;   // what is kept changed, or the reader left
    ZuSocket socket_{0xFFFFFFFFu};
    bool bound_ = false;
    int taken_port_ = 0;
    int wake_fd_ = -1;                       // ends the reader's wait on the socket
    bool reading_ = false;                   // a thread waits on the socket for all
    std::vector<char> scratch_;              // room for the longest datagram
    Clock::time_point empty_at_{};           // a read found the socket empty then
    bool woke_ = false;                      // a wait on the socket since then woke just now
    std::map<uint32_t, std::deque<Kept>> kept_;  // by sender address, oldest first
    size_t kept_bytes_ = 0;
    std::map<uint32_t, int> awaited_;        // senders pipes await, with their count
    std::string key_;                        // in the shared table; empty for port 0
};
