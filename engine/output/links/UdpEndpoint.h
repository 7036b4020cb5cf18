#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZuSocket.h"

// One UDP socket on a local port, shared by every pipe that speaks from that port, so
// that requests to all controllers go out from the same port and each controller's
// answers, from whatever port it sends them, reach the pipe that asked. A datagram read
// by one pipe for another sender is kept for that sender (a few at most).
class UdpEndpoint {
public:
    struct Datagram {
        std::vector<char> bytes;
        std::string from;
        int port = 0;
    };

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

    // The next datagram from `peer` (from any sender when empty, but for those a pipe
    // awaits), kept or arriving within timeout_ms: 1, 0 when none came, -1 when a read
    // failed.
    int Take(const std::string& peer, int timeout_ms, Datagram* out);
    // Drops every datagram from `peer` that is kept or waiting now; -1 when a read failed.
    int Discard(const std::string& peer);
    // A pipe awaits an answer from `peer` (true) or no longer (false): meanwhile a reader
    // of any sender leaves that peer's datagrams alone.
    void Await(const std::string& peer, bool awaiting);

private:
    UdpEndpoint() = default;
    // One datagram already waiting on the socket: 1, 0 when none, -1 when the read failed.
    int ReadWaiting(Datagram* out);
    // Takes a kept datagram for `peer` (any sender but the awaited when empty).
    bool TakeKept(const std::string& peer, Datagram* out);
    void Keep(Datagram&& d);
    bool Wanted(const std::string& peer, const Datagram& d) const;

    std::mutex mutex_;
    ZuSocket socket_{0xFFFFFFFFu};
    bool bound_ = false;
    std::map<uint32_t, std::deque<Datagram>> kept_;  // by sender address
    std::map<uint32_t, int> awaited_;                // senders pipes await, with their count
    std::string key_;                                // in the shared table; empty for port 0
};
