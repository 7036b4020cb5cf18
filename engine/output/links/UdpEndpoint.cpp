#include "output/links/UdpEndpoint.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

#include "DmxLog.h"

namespace {

// Datagrams kept for one sender; older ones make room.
constexpr size_t kKeptPerSender = 32;
// Senders whose datagrams are kept at once.
constexpr size_t kKeptSenders = 64;
// How long a reader waits on the socket before it looks at what others kept for it.
constexpr int kSliceMs = 20;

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

}  // namespace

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
    endpoint->socket_.init();
    endpoint->socket_.Create(2, 2, 17, -1);
    if (broadcast) endpoint->socket_.SetBroadcast();
    endpoint->bound_ = endpoint->socket_.Bind(static_cast<unsigned short>(local_port),
                                              local_address.empty() ? nullptr : local_address.c_str());
    if (!endpoint->bound_)
        DmxLog(kLogError, "VantoMng", "local UDP port %d cannot be bound (%d)", local_port, endpoint->socket_.GetError());
    endpoint->key_ = key;
    if (!key.empty()) Table()[key] = endpoint;
    return endpoint;
}

UdpEndpoint::~UdpEndpoint() {
    if (!key_.empty()) {
        std::lock_guard<std::mutex> lock(TableMutex());
        auto it = Table().find(key_);
        if (it != Table().end() && it->second.expired()) Table().erase(it);
    }
    socket_.Close();
}

bool UdpEndpoint::Wanted(const std::string& peer, const Datagram& d) const {
    const uint32_t from = AddressValue(d.from);
    if (peer.empty()) return awaited_.find(from) == awaited_.end();
    return from == AddressValue(peer);
}

int UdpEndpoint::ReadWaiting(Datagram* out) {
    if (!socket_.WaitReadable(0)) return 0;
    // An empty datagram still has to be taken off the queue.
    out->bytes.resize(static_cast<size_t>(std::max(1, socket_.available())));
    const int n = socket_.recv_from_with_timeout(out->bytes.data(), static_cast<int>(out->bytes.size()), out->from,
                                                 out->port, 0);
    if (n < 0) return -1;
    out->bytes.resize(static_cast<size_t>(n));
    return 1;
}

bool UdpEndpoint::TakeKept(const std::string& peer, Datagram* out) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->second.empty() || !Wanted(peer, it->second.front())) continue;
        *out = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) kept_.erase(it);
        return true;
    }
    return false;
}

void UdpEndpoint::Keep(Datagram&& d) {
    const uint32_t from = AddressValue(d.from);
    // Senders nobody awaits get room only while few others are kept.
    if (kept_.find(from) == kept_.end() && awaited_.find(from) == awaited_.end() && kept_.size() >= kKeptSenders)
        return;
    auto& queue = kept_[from];
    if (queue.size() >= kKeptPerSender) queue.pop_front();
    queue.push_back(std::move(d));
}

int UdpEndpoint::Take(const std::string& peer, int timeout_ms, Datagram* out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (TakeKept(peer, out)) return 1;
            for (;;) {
                Datagram d;
                const int r = ReadWaiting(&d);
                if (r < 0) return -1;
                if (r == 0) break;
                if (Wanted(peer, d)) {
                    *out = std::move(d);
                    return 1;
                }
                Keep(std::move(d));
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left < 0) return 0;
        socket_.WaitReadable(static_cast<int>(std::min<int64_t>(left, kSliceMs)));
    }
}

int UdpEndpoint::Discard(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (;;) {
        Datagram d;
        const int r = ReadWaiting(&d);
        if (r < 0) return -1;
        if (r == 0) break;
        Keep(std::move(d));
    }
    if (peer.empty()) {
        std::erase_if(kept_, [&](const auto& entry) { return awaited_.find(entry.first) == awaited_.end(); });
    } else {
        kept_.erase(AddressValue(peer));
    }
    return 0;
}

void UdpEndpoint::Await(const std::string& peer, bool awaiting) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t from = AddressValue(peer);
    if (awaiting) {
        ++awaited_[from];
    } else if (auto it = awaited_.find(from); it != awaited_.end() && --it->second <= 0) {
        awaited_.erase(it);
    }
}
