/*
 * Shares one UDP socket among threads and sorts what arrives by sender address. Bind finds or
 * creates the endpoint through a table of weak pointers that has its own mutex. Take looks through
 * the kept queues first, then reads the socket itself or, while another thread waits on it, sleeps
 * until something is kept. A datagram meant for someone else goes through Keep into its sender's
 * queue, and Tell wakes the waiting threads. The queues, their byte count, the awaited senders and
 * the reading state are all used under mutex_.
 */
#include "output/links/UdpEndpoint.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "DmxLog.h"

using namespace vanto_limits;

namespace {

// The address in network byte order, used only as a key. Text that does not parse gives 0, so all
// such senders share one key.
uint32_t AddressValue(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::weak_ptr<UdpEndpoint>>& Table() {
    static std::map<std::string, std::weak_ptr<UdpEndpoint>> table;
    return table;
}

// The overhead makes even an empty datagram count against the byte limit: 0 bytes weigh 64, 100
// bytes weigh 164.
size_t Weight(const UdpEndpoint::Datagram& d) { return d.bytes.size() + UdpEndpoint::kKeptOverhead; }

}  // namespace

UdpEndpoint::UdpEndpoint()
    : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), scratch_(kUdpLongestDatagram), empty_at_(Clock::now()) {}

std::shared_ptr<UdpEndpoint> UdpEndpoint::Bind(int local_port, const std::string& local_address, bool broadcast) {
    const std::string key = local_port > 0 ? local_address + ":" + std::to_string(local_port) : std::string();
    std::lock_guard<std::mutex> lock(TableMutex());
    if (!key.empty()) {
        if (auto shared = Table()[key].lock()) {
            if (broadcast) shared->socket_.SetBroadcast();
            return shared;
        }
    }
    std::shared_ptr<UdpEndpoint> endpoint(new UdpEndpoint());
    ZuSocket& socket = endpoint->socket_;
    socket.init();
    socket.Create(2, 2, 17, -1);
    if (broadcast) socket.SetBroadcast();
    const char* address = local_address.empty() ? nullptr : local_address.c_str();
    endpoint->bound_ = socket.Bind(static_cast<unsigned short>(local_port), address);
    if (!endpoint->bound_ && local_port > 0 && socket.GetError() == EADDRINUSE) {
        // Another program holds the port; sharing it would let the kernel hand one
        // program's answers to the other.
        endpoint->taken_port_ = local_port;
        endpoint->bound_ = socket.Bind(0, address);
        if (endpoint->bound_)
            DmxLog(kLogError, "VantoMng", "local UDP port %d is taken by another program; speaking from port %d",
                   local_port, socket.LocalPort());
    }
    if (!endpoint->bound_)
        DmxLog(kLogError, "VantoMng", "local UDP port %d cannot be bound (%d)", local_port, socket.GetError());
    endpoint->key_ = key;
    // Entered under the port asked for, even when the socket speaks from another one, so later
    // callers join this endpoint. The weak pointer does not keep it alive.
    if (!key.empty()) Table()[key] = endpoint;
    return endpoint;
}

UdpEndpoint::~UdpEndpoint() {
    if (!key_.empty()) {
        std::lock_guard<std::mutex> lock(TableMutex());
        auto it = Table().find(key_);
        // A new endpoint may have been entered under the same key since the last reference to this
        // one went; only an expired entry is erased.
        if (it != Table().end() && it->second.expired()) Table().erase(it);
    }
    socket_.Close();
    if (wake_fd_ >= 0) close(wake_fd_);
}

// Compares addresses and ignores the port, since a controller may answer from any port.
bool UdpEndpoint::Wanted(const std::string& peer, const Datagram& d) const {
    const uint32_t from = AddressValue(d.from);
    if (peer.empty()) return awaited_.find(from) == awaited_.end();
    return from == AddressValue(peer);
}

int UdpEndpoint::ReadWaiting(Datagram* out) {
    if (!bound_) return 0;  // no port: nothing comes
    // Taken before the read: a datagram that comes just after an empty read is then still later
    // than empty_at_.
    const auto asked = Clock::now();
    const int n = socket_.recv_from_now(scratch_.data(), static_cast<int>(scratch_.size()), out->from, out->port);
    if (n == ZuSocket::kNothingWaiting) {
        empty_at_ = asked;
        woke_ = false;
        return 0;
    }
    if (n < 0) return -1;
    out->bytes.assign(scratch_.data(), scratch_.data() + n);
    out->arrived_after = empty_at_;
    // With the socket found empty at 100 ms, a read at 102 ms counts as watched and one at 103 ms
    // does not, unless a wait woke. Successful reads leave woke_ and empty_at_ alone, so a whole
    // burst is judged alike.
    const bool watched = woke_ || asked - empty_at_ <= std::chrono::milliseconds(vanto_limits::kWatchedSlackMs);
    out->arrived_by = watched ? asked : Clock::time_point{};
    return 1;
}

// Each queue is oldest first, so the scan stops at the first datagram young enough. Emptied queues
// are erased because Keep counts map entries as senders.
void UdpEndpoint::DropOld(Clock::time_point now) {
    const auto oldest = now - std::chrono::milliseconds(kKeptMs);
    for (auto it = kept_.begin(); it != kept_.end();) {
        auto& queue = it->second;
        while (!queue.empty() && queue.front().at < oldest) {
            kept_bytes_ -= Weight(queue.front().datagram);
            queue.pop_front();
        }
        it = queue.empty() ? kept_.erase(it) : std::next(it);
    }
}

bool UdpEndpoint::TakeKept(const std::string& peer, Datagram* out) {
    if (kept_.empty()) return false;
    DropOld(Clock::now());
    // Looking at the front is enough, as a queue holds one address only. With an empty peer the
    // senders are served in key order, not by arrival.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->second.empty() || !Wanted(peer, it->second.front().datagram)) continue;
        *out = std::move(it->second.front().datagram);
        // Weighed from *out, because the move left the queued datagram without its bytes.
        kept_bytes_ -= Weight(*out);
        it->second.pop_front();
        if (it->second.empty()) kept_.erase(it);
        return true;
    }
    return false;
}

void UdpEndpoint::Keep(Datagram&& d) {
    const auto now = Clock::now();
    DropOld(now);
    const uint32_t from = AddressValue(d.from);
    const bool awaited = awaited_.find(from) != awaited_.end();
    // For example, 1000 bytes weigh 1064; with 261500 already kept the total would be 262564,
    // above the limit of 262144, so something has to go first.
    const size_t weight = Weight(d);
    // Senders nobody awaits get room only while few others are kept.
    if (weight > kKeptBytes || (!awaited && kept_.find(from) == kept_.end() && kept_.size() >= kUdpKeptSenders)) return;
    // Room in bytes: the oldest datagram of a sender nobody awaits goes first; one of an
    // awaited sender only for another awaited sender's.
    while (kept_bytes_ + weight > kKeptBytes) {
        auto victim = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->second.empty()) continue;
            const bool it_awaited = awaited_.find(it->first) != awaited_.end();
            if (it_awaited && !awaited) continue;
            // Each front is its queue's oldest, so comparing fronts finds the oldest among the
            // queues considered.
            if (victim == kept_.end() || it->second.front().at < victim->second.front().at) victim = it;
        }
        if (victim == kept_.end()) return;
        kept_bytes_ -= Weight(victim->second.front().datagram);
        victim->second.pop_front();
        if (victim->second.empty()) kept_.erase(victim);
    }
    // Looked up only after making room, since that may have erased this sender's own queue.
    auto& queue = kept_[from];
    if (queue.size() >= kUdpKeptPerSender) {
        kept_bytes_ -= Weight(queue.front().datagram);
        queue.pop_front();
    }
    kept_bytes_ += weight;
    queue.push_back({std::move(d), now});
}

// Call with mutex_ held. Threads in Take sleep on the condition variable, but the reader sleeps on
// the socket and needs the event descriptor; that case arises when Discard keeps something
// meanwhile.
void UdpEndpoint::Tell() {
    kept_changed_.notify_all();
    if (reading_ && wake_fd_ >= 0) {
        const uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
    }
}

int UdpEndpoint::Take(const std::string& peer, int timeout_ms, Datagram* out) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    std::unique_lock<std::mutex> lock(mutex_);
    // Whatever woke an earlier wait, the socket went unwatched since.
    woke_ = false;
    if (!bound_) {
        // Without a port nothing comes: the wait is an empty one.
        kept_changed_.wait_until(lock, deadline, [] { return false; });
        return 0;
    }
    for (;;) {
        if (TakeKept(peer, out)) return 1;
        if (reading_) {
            // Another thread waits on the socket and keeps what it reads for the others.
            kept_changed_.wait_until(lock, deadline);
            if (Clock::now() >= deadline) return TakeKept(peer, out) ? 1 : 0;
            continue;
        }
        // What is waiting now, as long as the time limit allows.
        const auto read_until = std::max(deadline, Clock::now() + std::chrono::milliseconds(kUdpReadSliceMs));
        bool kept = false;
        for (;;) {
            Datagram d;
            const int r = ReadWaiting(&d);
            if (r < 0) {
                if (kept) Tell();
                return -1;
            }
            if (r == 0) break;
            if (Wanted(peer, d)) {
                if (kept) Tell();
                *out = std::move(d);
                return 1;
            }
            Keep(std::move(d));
            kept = true;
            if (Clock::now() >= read_until) break;
        }
        if (kept) Tell();
        // Rounded up: 0.4 ms left becomes a wait of 1 ms, where rounding down would end the call
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        // Set before unlocking, so that other threads in Take wait for kept datagrams instead of
        // reading the socket too.
        reading_ = true;
        lock.unlock();
        const bool readable = socket_.WaitReadable(static_cast<int>(left), wake_fd_);
        lock.lock();
        reading_ = false;
        // Watched from the last time it was found empty until now.
        woke_ = readable;
        uint64_t drained = 0;
        // One read resets the event counter however often it was written; left set, it would end
        // the next wait at once. The descriptor is non-blocking, so this returns even when nobody
        // wrote.
        if (wake_fd_ >= 0) (void)!read(wake_fd_, &drained, sizeof drained);
        // A waiting thread may read now.
        kept_changed_.notify_all();
    }
}

// `seen` runs with mutex_ held and must not call Take, Discard, Await or KeptBytes on this
// endpoint. It is shown what waits on the socket first, then the older kept datagrams.
int UdpEndpoint::Discard(const std::string& peer, const std::function<void(const Datagram&)>& seen) {
    std::lock_guard<std::mutex> lock(mutex_);
    woke_ = false;
    const uint32_t dropped = AddressValue(peer);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kUdpDiscardMs);
    bool kept = false;
    int result = 0;
    for (;;) {
        Datagram d;
        const int r = ReadWaiting(&d);
        if (r < 0) {
            // A failed read does not end the call: the kept datagrams are still dropped below.
            result = -1;
            break;
        }
        if (r == 0) break;
        const bool drop = peer.empty() ? Wanted(peer, d) : AddressValue(d.from) == dropped;
        if (!drop) {
            Keep(std::move(d));
            kept = true;
        } else if (seen) {
            seen(d);
        }
        // Senders that never pause would otherwise hold the loop, and the mutex, without end.
        if (Clock::now() >= deadline) break;
    }
    if (peer.empty()) {
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (awaited_.find(it->first) != awaited_.end()) {
                ++it;
                continue;
            }
            for (const Kept& k : it->second) {
                if (seen) seen(k.datagram);
                kept_bytes_ -= Weight(k.datagram);
            }
            it = kept_.erase(it);
        }
    } else if (auto it = kept_.find(dropped); it != kept_.end()) {
        for (const Kept& k : it->second) {
            if (seen) seen(k.datagram);
            kept_bytes_ -= Weight(k.datagram);
        }
        kept_.erase(it);
    }
    if (kept) Tell();
    return result;
}

// Counted, because several pipes may await one peer: after two calls with true, the first false
// leaves it awaited and the second erases it. A false without a matching true changes nothing.
void UdpEndpoint::Await(const std::string& peer, bool awaiting) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t from = AddressValue(peer);
    if (awaiting) {
        ++awaited_[from];
    } else if (auto it = awaited_.find(from); it != awaited_.end() && --it->second <= 0) {
        awaited_.erase(it);
    }
}

size_t UdpEndpoint::KeptBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Datagrams past their time leave only when something looks, so they are dropped before the
    // count is given.
    DropOld(Clock::now());
    return kept_bytes_;
}
