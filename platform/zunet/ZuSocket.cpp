/*
 * Wraps one IPv4 socket for two styles of use. In the direct style the caller creates, binds or
 * connects it and then sends and receives itself, with time limits supplied by PollOne. In the
 * callback style StartConnect runs a worker thread that connects, receives and reports events
 * through Deliver, while other threads send with SendBuf. Both share the descriptor, the
 * connection flags and last_error_. Close stops the worker before it closes the descriptor, and an
 * eventfd wakes the worker out of its waits for that purpose.
 */
#include "ZuSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kSendWaitMs = 5000;      // longest wait for room in the send queue
constexpr int kConnectWaitMs = 10000;  // longest connect of the callback mode

// Tries the text as a dotted address first and asks the resolver only if that fails, taking the
// first IPv4 result. The port is cut to 16 bits here, so a caller holding an int must check its
// range before.
bool Resolve(const std::string& host, int port, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &out->sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    out->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// The other status flags are read and written back, so only the blocking mode changes.
void SetNonBlocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return;
    fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// One poll on fd (and the wake descriptor when >= 0), restarted on signals.
// Returns the fd's revents, 0 on time-out or wake-up.
short PollOne(int fd, short events, int timeout_ms, int wake_fd = -1) {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const nfds_t count = wake_fd >= 0 ? 2 : 1;
    // The deadline is set once, so signals do not lengthen the wait: 5000 ms interrupted after
    // 2000 continue with about 3000. A negative timeout ignores it and waits without limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        int wait = timeout_ms;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int r = poll(fds, count, wait);
        if (r < 0 && errno == EINTR) continue;
        // A poll that fails for another reason than a signal looks like a time-out to the caller.
        if (r <= 0) return 0;
        // A wake-up goes before activity on fd. The eventfd is not read here, so it stays
        // signalled until StartConnect drains it.
        if (count == 2 && (fds[1].revents & POLLIN)) return 0;
        return fds[0].revents;
    }
}

std::string AddressText(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

}  // namespace

// Takes over an existing descriptor, which Close will close later; all bits set means there is
// none. The kernel is asked for the socket type, and a stream that has a peer counts as connected.
ZuSocket::ZuSocket(unsigned int handle) {
    if (handle == 0xFFFFFFFFu) return;
    int fd = static_cast<int>(handle);
    fd_ = fd;
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0) stream_ = type == SOCK_STREAM;
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    if (stream_ && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0) connected_ = true;
}

ZuSocket::~ZuSocket() {
    Close();
    std::lock_guard<std::mutex> lock(worker_mutex_);
    if (worker_.joinable()) {
        // Close leaves the worker joinable when it is called on the worker's own thread. A thread
        // cannot join itself, and destroying a joinable std::thread ends the program, hence the
        // detach.
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
    if (wake_fd_ >= 0) close(wake_fd_);
}

int ZuSocket::init() { return 0; }

// Replaces any earlier socket. SOCK_CLOEXEC keeps the descriptor out of programs started by exec,
// and the socket is in the direct style until StartConnect sets threaded_.
bool ZuSocket::Create(int family, int type, int protocol, int /*flags*/) {
    Close();
    int fd = socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        last_error_ = errno;
        return false;
    }
    fd_ = fd;
    stream_ = type == SOCK_STREAM;
    threaded_ = false;
    return true;
}

// Without this option the kernel refuses datagrams sent to a broadcast address.
int ZuSocket::SetBroadcast() {
    int on = 1;
    if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        last_error_ = errno;
        return -1;
    }
    return 0;
}

bool ZuSocket::Bind(unsigned short port, const char* address) {
    int fd = fd_;
    if (fd < 0) return false;
    // A listener may take its port again at once after a restart; a datagram port is
    // never shared, or the kernel would hand this socket's datagrams to the other one.
    if (stream_) {
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Without an address the socket listens on all local interfaces; a given address must be
    // dotted text, as no name is looked up.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address != nullptr && inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
        last_error_ = EINVAL;
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        last_error_ = errno;
        return false;
    }
    return true;
}

// Useful after binding port 0, when the kernel picks the port. Returns 0 if there is no socket or
// the query fails.
int ZuSocket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

// Accepts dotted addresses only, so a send never waits for a name lookup.
int ZuSocket::send_to(const char* data, int length, std::string host, int port) {
    int fd = fd_;
    if (fd < 0 || data == nullptr || length < 0 || port <= 0 || port > 65535) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        last_error_ = EINVAL;
        return -1;
    }
    ssize_t n;
    do {
        n = sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) last_error_ = errno;
    return static_cast<int>(n);
}

// Common part of the datagram receivers, which differ in flags. from and port are written only on
// success, and a datagram longer than the buffer loses its tail.
int ZuSocket::ReceiveFrom(char* buffer, int length, std::string& from, int& port, int flags) {
    int fd = fd_;
    if (fd < 0 || buffer == nullptr || length < 0) return -1;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ssize_t n;
    do {
        n = recvfrom(fd, buffer, static_cast<size_t>(length), flags, reinterpret_cast<sockaddr*>(&addr), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        last_error_ = errno;
        return -1;
    }
    from = AddressText(addr);
    port = ntohs(addr.sin_port);
    return static_cast<int>(n);
}

int ZuSocket::recv_from(char* buffer, int length, std::string& from, int& port) {
    return ReceiveFrom(buffer, length, from, port, 0);
}

int ZuSocket::recv_from_now(char* buffer, int length, std::string& from, int& port) {
    const int n = ReceiveFrom(buffer, length, from, port, MSG_DONTWAIT);
    // An empty queue gets its own result, so a polling caller can tell it from a failure.
    return n < 0 && (last_error_ == EAGAIN || last_error_ == EWOULDBLOCK) ? kNothingWaiting : n;
}

int ZuSocket::recv_from_with_timeout(char* buffer, int length, std::string& from, int& port, int timeout_ms) {
    int fd = fd_;
    if (fd < 0 || buffer == nullptr || length < 0) return -1;
    if (!(PollOne(fd, POLLIN, timeout_ms) & (POLLIN | POLLERR | POLLHUP))) return -1;
    // Does not block even though poll reported data: Linux may still discard a datagram with a bad
    // checksum, and a blocking call would then outlast the timeout.
    return ReceiveFrom(buffer, length, from, port, MSG_DONTWAIT);
}

// For a stream this is all unread bytes, for a UDP socket the size of the next datagram. 0 can
// also mean a failed query or an empty datagram.
int ZuSocket::available() {
    int fd = fd_;
    int count = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return count;
}

bool ZuSocket::WaitReadable(int timeout_ms) { return WaitReadable(timeout_ms, -1); }

bool ZuSocket::WaitReadable(int timeout_ms, int wake_fd) {
    int fd = fd_;
    if (fd < 0) return false;
    // Errors and hang-ups count as readable, so the caller goes on to a receive call that reports
    // them. A wake-up gives false, like a time-out.
    return (PollOne(fd, POLLIN, timeout_ms, wake_fd) & (POLLIN | POLLERR | POLLHUP)) != 0;
}

// True means connected or still under way; in the second case WaitConnected or Connected completes
// the attempt. A host name is still resolved on the calling thread and may take time.
bool ZuSocket::Connect(const char* host, unsigned short port) {
    int fd = fd_;
    sockaddr_in addr{};
    if (fd < 0 || host == nullptr || !Resolve(host, port, &addr)) {
        last_error_ = fd < 0 ? EBADF : EINVAL;
        return false;
    }
    connected_ = false;
    connecting_ = false;
    // Non-blocking so that connect returns at once. Blocking mode comes back when the attempt is
    // decided, here or in FinishConnect.
    SetNonBlocking(fd, true);
    int r;
    do {
        r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
        SetNonBlocking(fd, false);
        connected_ = true;
        return true;
    }
    if (errno == EINPROGRESS) {
        connecting_ = true;
        return true;
    }
    last_error_ = errno;
    SetNonBlocking(fd, false);
    return false;
}

bool ZuSocket::FinishConnect(int timeout_ms) {
    if (!connecting_) return connected_;
    int fd = fd_;
    if (fd < 0) return false;
    // A socket becomes writable when its connect ends, whether it succeeded or not; SO_ERROR below
    // tells which.
    short ev = PollOne(fd, POLLOUT, timeout_ms);
    // connecting_ stays set, so the call can be repeated until the outcome is known.
    if (ev == 0) return false;  // still under way
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    connecting_ = false;
    SetNonBlocking(fd, false);
    if (err != 0) {
        last_error_ = err;
        connected_ = false;
        return false;
    }
    connected_ = true;
    return true;
}

bool ZuSocket::WaitConnected(int timeout_ms) { return FinishConnect(timeout_ms); }

bool ZuSocket::Connected() {
    // In the callback style the worker maintains the flag, so the socket is not probed here.
    if (threaded_) return connected_;
    if (connecting_) FinishConnect(0);
    if (!connected_) return false;
    int fd = fd_;
    if (fd < 0) return false;
    short ev = PollOne(fd, POLLIN | POLLRDHUP, 0);
    if (ev & (POLLERR | POLLHUP)) {
        connected_ = false;
    } else if ((ev & POLLRDHUP) && available() == 0) {
        connected_ = false;  // the peer closed and nothing is left to read
    }
    return connected_;
}

int ZuSocket::Recv(char* buffer, int length, int flags) {
    int fd = fd_;
    if (fd < 0 || buffer == nullptr || length < 0) return -1;
    ssize_t n;
    do {
        n = recv(fd, buffer, static_cast<size_t>(length), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        last_error_ = errno;
        return -1;
    }
    // Zero bytes from a stream mean the peer closed. A zero-length request also returns 0, and an
    // empty datagram is valid, so both are excluded.
    if (n == 0 && length > 0 && stream_) connected_ = false;
    return static_cast<int>(n);
}

// May accept only part of the data; the caller gets the count and sends the rest. MSG_NOSIGNAL
// turns a write to a closed connection into an error instead of a SIGPIPE that could end the
// process.
int ZuSocket::Send(const char* data, int length, int flags) {
    int fd = fd_;
    if (fd < 0 || data == nullptr || length < 0) return -1;
    for (;;) {
        ssize_t n = send(fd, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A caller that passed MSG_DONTWAIT gets EAGAIN at once; others wait up to kSendWaitMs
            // for room.
            if (flags & MSG_DONTWAIT) {
                last_error_ = EAGAIN;
                return -1;
            }
            // An error or hang-up also repeats the send, which then fails with the actual errno.
            if (PollOne(fd, POLLOUT, kSendWaitMs) & (POLLOUT | POLLERR | POLLHUP)) continue;
            last_error_ = ETIMEDOUT;
            return -1;
        }
        last_error_ = errno;
        if (stream_) connected_ = false;
        return -1;
    }
}

// Bytes in the send queue that the peer has not acknowledged yet; -1 when there is no stream or
// the query fails, so that 0 clearly means everything arrived at the peer's TCP.
int ZuSocket::Unacknowledged() {
    int fd = fd_;
    int count = 0;
    if (fd < 0 || !stream_ || ioctl(fd, SIOCOUTQ, &count) != 0 || count < 0) return -1;
    return count;
}

// Linux doubles the requested value for its own bookkeeping and caps it at a system limit, so
// success does not mean exactly this size.
bool ZuSocket::SetSendBuffer(int bytes) {
    int fd = fd_;
    return fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

// An idle time of 0 or less turns the probes off. With idle 10, interval 5 and count 3, a silent
// peer is given up after about 25 s. The chain stops at the first option refused, and those
// already set remain.
bool ZuSocket::SetKeepAlive(int idle_s, int interval_s, int count) {
    int fd = fd_;
    int on = idle_s > 0 ? 1 : 0;
    if (fd < 0 || !stream_) return false;
    if (on == 0) return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

// The kernel may return to delayed acknowledgements by itself, so a caller that depends on this
// has to repeat the call.
bool ZuSocket::AcknowledgeAtOnce() {
    int fd = fd_;
    int on = 1;
    if (fd < 0 || !stream_) return false;
    return setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on) == 0;
}

// Turns off Nagle's algorithm, so a small write does not wait for the acknowledgement of earlier
// ones.
bool ZuSocket::NoDelay() {
    int fd = fd_;
    int on = 1;
    if (fd < 0 || !stream_) return false;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

int ZuSocket::Close() {
    // The worker goes first because it polls and reads this descriptor. The lock then waits for a
    // SendBuf under way, since a closed descriptor's number may be reused at once and the bytes
    // would go elsewhere.
    StopWorker();
    std::lock_guard<std::mutex> lock(send_mutex_);
    // The exchange hands the descriptor to one caller only, so two calls of Close cannot close it
    // twice.
    int fd = fd_.exchange(-1);
    connected_ = false;
    connecting_ = false;
    if (fd >= 0) close(fd);
    return 0;
}

int ZuSocket::Abort() {
    const int fd = fd_;
    if (fd >= 0 && stream_) {
        // Lingering for 0 seconds makes close reset the connection and discard unsent data instead
        // of ending it in the normal way.
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return Close();
}

// Only stores the target; a running connection keeps its own copy, and the next StartConnect picks
// up the change.
int ZuSocket::configServerInfo(const char* host, int port) {
    std::lock_guard<std::mutex> lock(config_mutex_);
    server_host_ = host != nullptr ? host : "";
    server_port_ = port;
    return 0;
}

void ZuSocket::configCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(config_mutex_);
    callback_ = std::move(callback);
}

void ZuSocket::StopWorker() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        if (!worker_.joinable()) return;
        // Set before the wake-up is written, so the worker finds it when its wait ends.
        stop_ = true;
        if (worker_.get_id() == std::this_thread::get_id()) return;  // called from a callback: the thread ends itself
        uint64_t one = 1;
        if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
        // Moved out under the lock, so a second caller finds nothing joinable and the thread is
        // joined once.
        worker = std::move(worker_);
    }
    // Joined without the lock: the thread may still be in a callback that calls Close.
    worker.join();
}

int ZuSocket::StartConnect() {
    std::string host;
    int port;
    {
        std::lock_guard<std::mutex> lock(config_mutex_);
        host = server_host_;
        port = server_port_;
    }
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        // Refused from within a callback: Close could not join the current thread, and assigning a
        // new thread to a joinable worker_ would end the program.
        if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) return -1;
    }
    Close();  // ends an earlier connection and its thread
    if (!Create(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        Deliver(kEventFailed, nullptr, 0);
        return -1;
    }
    std::lock_guard<std::mutex> lock(worker_mutex_);
    if (wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    uint64_t drain;
    // A wake-up left from stopping the previous worker would cut the new one's waits short. The
    // eventfd is non-blocking, so the loop ends once the counter is empty.
    while (wake_fd_ >= 0 && read(wake_fd_, &drain, sizeof drain) > 0) {
    }
    stop_ = false;
    threaded_ = true;
    connecting_ = true;
    int fd = fd_;
    SetNonBlocking(fd, true);
    // Descriptor, host and port are passed as copies, so the thread does not depend on later
    // changes to the configuration.
    worker_ = std::thread(&ZuSocket::Worker, this, fd, host, port);
    return 0;
}

// Calls a copy of the callback without holding the lock, so the callback may itself call
// configCallback or configServerInfo. Received data points into the worker's buffer and is valid
// only during the call.
void ZuSocket::Deliver(int event, char* data, int length) {
    Callback cb;
    {
        std::lock_guard<std::mutex> lock(config_mutex_);
        cb = callback_;
    }
    if (cb) cb(event, data, length);
}

// Body of the worker thread: connects, reports the outcome, then reports received data until the
// connection ends or stop_ is set. A requested stop ends it without an event.
void ZuSocket::Worker(int fd, std::string host, int port) {
    sockaddr_in addr{};
    if (port <= 0 || port > 65535 || !Resolve(host, port, &addr)) {
        connecting_ = false;
        last_error_ = EINVAL;
        Deliver(kEventFailed, nullptr, 0);
        return;
    }
    int r;
    do {
        r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r < 0 && errno == EINTR);
    if (r != 0 && errno != EINPROGRESS) {
        connecting_ = false;
        last_error_ = errno;
        Deliver(kEventFailed, nullptr, 0);
        return;
    }
    if (r != 0) {
        // A result of 0 means time-out or wake-up; testing stop_ next tells them apart, so a
        // deliberate stop is not reported as ETIMEDOUT.
        short ev = PollOne(fd, POLLOUT, kConnectWaitMs, wake_fd_);
        if (stop_) return;
        int err = ev == 0 ? ETIMEDOUT : 0;
        socklen_t len = sizeof err;
        if (ev != 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            connecting_ = false;
            last_error_ = err;
            Deliver(kEventFailed, nullptr, 0);
            return;
        }
    }
    connecting_ = false;
    connected_ = true;
    Deliver(kEventConnected, nullptr, 0);
    // One buffer serves all reads. Message borders are not kept: 10000 bytes from the peer arrive
    // in at least three events, and the receiver has to join them.
    std::vector<char> buffer(4096);
    while (!stop_) {
        // Waits without limit, so an idle connection costs no processor time; StopWorker ends the
        // wait through the eventfd.
        short ev = PollOne(fd, POLLIN, -1, wake_fd_);
        if (stop_) return;
        if (ev == 0) continue;
        ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            if (n < 0) last_error_ = errno;
            connected_ = false;
            // 0 bytes is an orderly close by the peer, a negative result a broken connection.
            Deliver(n == 0 ? kEventClosed : kEventFailed, nullptr, 0);
            return;
        }
        Deliver(kEventData, buffer.data(), static_cast<int>(n));
    }
}

int ZuSocket::SendBuf(const char* data, int length) {
    if (data == nullptr || length < 0) return -1;
    // Held for the whole message, so messages from several threads do not mix in the stream and
    // Close cannot take the descriptor away midway.
    std::lock_guard<std::mutex> lock(send_mutex_);
    int fd = fd_;
    if (fd < 0 || !connected_) return -1;
    int sent = 0;
    while (sent < length) {
        ssize_t n = send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The time limit applies to each wait, not to the whole message, so a slow peer can
        // stretch the call well past kSendWaitMs. After -1, part of the message may already have
        // been sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            (PollOne(fd, POLLOUT, kSendWaitMs) & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        last_error_ = n < 0 ? errno : EPIPE;
        return -1;
    }
    return sent;
}
