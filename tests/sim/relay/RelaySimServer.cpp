/*
 * Runs a TCP server on one background thread and records what its client sends. Serve accepts
 * connections and appends the bytes it reads to received_ and pending_; Parse then cuts whole
 * packets out of pending_ into packets_. Test threads read these records through getters that lock
 * mutex_, or block in WaitUntil, which changed_ wakes. Start has to come first, because it makes
 * the descriptors and the port; Stop ends the thread before it closes them.
 */
#include "RelaySimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The bytes of kMagic in the order they arrive, so that Parse can search the raw stream whatever
// the host's byte order.
constexpr uint8_t kMagicBytes[4] = {'A', 'L', 'M', 'B'};
constexpr uint32_t kLargestPayload = 1 << 20;  // anything longer is taken as noise

// Most significant byte first: 0x01020304 is appended as 01 02 03 04. Big32 reads it back.
void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The caller makes sure that four bytes are there. Each byte is widened to 32 unsigned bits first:
// promoted to int instead, a first byte of 0x80 or more would be shifted into the sign bit.
uint32_t Big32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

}  // namespace

RelaySimServer::~RelaySimServer() { Stop(); }

bool RelaySimServer::Start() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 4) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    port_ = ntohs(addr.sin_port);
    // Made before the thread starts, since Serve polls it from its first round.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread(&RelaySimServer::Serve, this);
    return true;
}

// Wakes the thread, joins it, and only then closes the descriptors it was polling. A second call
// finds nothing to join and the descriptors at -1, so the destructor may follow an explicit Stop.
void RelaySimServer::Stop() {
    {
        // Held just for the flag: Serve takes the same mutex, so joining with it held could block
        // for good.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    CloseClientLocked();
    if (listen_fd_ >= 0) close(listen_fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
    listen_fd_ = wake_fd_ = -1;
}

void RelaySimServer::Serve() {
    std::vector<uint8_t> chunk(4096);
    for (;;) {
        int client;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            // The copy stays valid during the poll without the lock, because while this thread
            // runs no other one closes client_fd_; CloseConnection merely shuts it down.
            client = client_fd_;
        }
        pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}, {client, POLLIN, 0}};
        // Without a client the third entry is left out. The 100 ms limit makes the loop look at
        // stopping_ again even if no descriptor wakes it.
        int r = poll(fds, client >= 0 ? 3 : 2, 100);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) return;
        if (fds[1].revents & POLLIN) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                CloseClientLocked();
                client_fd_ = fd;
                ++connections_;
                // A new record per connection keeps received_.size() equal to connections_, so
                // received_.back() below belongs to the current client.
                received_.emplace_back();
                pending_.clear();
                changed_.notify_all();
            }
            continue;  // the client descriptor may have changed
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = recv(client, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            // 0 means that the peer closed or CloseConnection shut the socket down; a negative
            // value here is a real error, as the passing ones were skipped above.
            if (n <= 0) {
                CloseClientLocked();
            } else {
                received_.back().insert(received_.back().end(), chunk.begin(), chunk.begin() + n);
                pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + n);
                Parse();
            }
            changed_.notify_all();
        }
    }
}

// A packet is 16 header bytes and the payload: magic at 0, payload length at 4, the 16-bit words
// at 8 and 10, command at 12, numbers big-endian. The loop goes on until no whole packet is left,
// as one read may bring several packets or a piece of one.
void RelaySimServer::Parse() {
    for (;;) {
        auto at = std::search(pending_.begin(), pending_.end(), std::begin(kMagicBytes),
                              std::end(kMagicBytes));
        if (at == pending_.end()) {
            // Keep what could be the start of a magic.
            if (pending_.size() > 3) pending_.erase(pending_.begin(), pending_.end() - 3);
            return;
        }
        pending_.erase(pending_.begin(), at);
        if (pending_.size() < 16) return;
        const uint32_t length = Big32(pending_.data() + 4);
        // Drops just the magic, so the search goes on right behind it and a real packet following
        // the false header is still found.
        if (length > kLargestPayload) {
            pending_.erase(pending_.begin(), pending_.begin() + 4);
            continue;
        }
        if (pending_.size() < 16 + size_t{length}) return;
        RelaySimPacket p;
        p.connection = connections_;
        p.word8 = static_cast<uint16_t>(pending_[8] << 8 | pending_[9]);
        p.word10 = static_cast<uint16_t>(pending_[10] << 8 | pending_[11]);
        p.command = Big32(pending_.data() + 12);
        p.payload.assign(pending_.begin() + 16, pending_.begin() + 16 + length);
        packets_.push_back(std::move(p));
        pending_.erase(pending_.begin(), pending_.begin() + 16 + length);
    }
}

// The caller holds mutex_. Clearing pending_ keeps half a packet of this connection from being
// joined to the next one's bytes.
void RelaySimServer::CloseClientLocked() {
    if (client_fd_ >= 0) {
        shutdown(client_fd_, SHUT_RDWR);  // also ends a send under way on a copy
        close(client_fd_);
    }
    client_fd_ = -1;
    pending_.clear();
}

int RelaySimServer::Connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool RelaySimServer::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return client_fd_ >= 0;
}

std::vector<RelaySimPacket> RelaySimServer::Packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<RelaySimPacket> RelaySimServer::Packets(uint32_t command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RelaySimPacket> out;
    for (const RelaySimPacket& p : packets_)
        if (p.command == command) out.push_back(p);
    return out;
}

std::vector<uint8_t> RelaySimServer::Received(int connection) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Connections count from 1, so connection 1 is received_[0]; a number not yet accepted gives
    // an empty result.
    if (connection < 1 || static_cast<size_t>(connection) > received_.size()) return {};
    return received_[static_cast<size_t>(connection) - 1];
}

// The condition runs without mutex_, since getters such as Count lock it themselves and it is not
// recursive. An arrival between the check and the wait can go unnoticed, but the wait lasts 20 ms
// at most before the next check. After the deadline the condition gets one last try.
bool RelaySimServer::WaitUntil(const std::function<bool()>& condition, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        lock.unlock();
        const bool done = condition();
        lock.lock();
        if (done) return true;
        // Woken by arrivals; the time-out also covers conditions on other state.
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return condition();
        }
    }
}

bool RelaySimServer::WaitForCount(uint32_t command, size_t count, int timeout_ms) const {
    return WaitUntil([&] { return Count(command) >= count; }, timeout_ms);
}

// True once the kernel has taken all the bytes, which does not say that the client read them. The
// copied descriptor has to be closed here, whatever becomes of client_fd_ meanwhile.
bool RelaySimServer::Send(const std::vector<uint8_t>& bytes) {
    int fd;
    {
        // A copy of the descriptor: the serving thread keeps recording while this waits.
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_fd_ < 0) return false;
        fd = fcntl(client_fd_, F_DUPFD_CLOEXEC, 0);
    }
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. A short send goes on from `done`.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == bytes.size();
}

// The shutdown makes the poll in Serve report the socket; its recv then gives 0 and it closes the
// descriptor. Connected can therefore stay true for a moment after this returns.
void RelaySimServer::CloseConnection() {
    // The serving thread may be reading it: shut it down here, close it there.
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_fd_ >= 0) shutdown(client_fd_, SHUT_RDWR);
}

std::vector<uint8_t> RelaySimServer::Header(uint32_t command, uint32_t length) {
    std::vector<uint8_t> out;
    PutBig32(out, kMagic);
    PutBig32(out, length);
    // Parse reads these four bytes back as word8 = 0 and word10 = 1.
    out.insert(out.end(), {0, 0, 0, 1});
    PutBig32(out, command);
    return out;
}

std::vector<uint8_t> RelaySimServer::Encode(uint32_t command, const std::string& json) {
    std::vector<uint8_t> out = Header(command, static_cast<uint32_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    return out;
}
