// The controller's network side: one thread per link, loopback only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <net/if.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include <memory>
#include <thread>

#include "SimController.h"

namespace {

bool LoopbackAddress(const std::string& address, in_addr* out) {
    return inet_pton(AF_INET, address.c_str(), out) == 1 && (ntohl(out->s_addr) >> 24) == 127;
}

// The calling thread left the process's network namespace for one of its own.
bool InOwnNetworkNamespace() {
    struct stat own {}, host {};
    if (stat("/proc/thread-self/ns/net", &own) != 0 || stat("/proc/self/ns/net", &host) != 0) return false;
    // A namespace is identified by inode and device together, so a difference in either means
    // another one. If either stat fails, the answer is no, which keeps the callers from binding to
    // every address.
    return own.st_ino != host.st_ino || own.st_dev != host.st_dev;
}

// Returns a close-on-exec socket that the caller must close, or -1. With port 0 the kernel picks a
// free one; `bound_port` gets the real number and is written only on success.
int OpenBound(int type, const std::string& address, int port, int* bound_port, bool any_address = false) {
    in_addr addr{};
    if (any_address) addr.s_addr = htonl(INADDR_ANY);
    else if (!LoopbackAddress(address, &addr)) return -1;
    if (port < 0 || port > 65535) return -1;
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    // Lets a TCP port be bound again while old connections on it are still in TIME_WAIT, as after
    // a quick stop and start.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = addr;
    socklen_t len = sizeof sa;
    // The order matters: listen applies to stream sockets only and needs the bind, and getsockname
    // comes last to overwrite `sa` with the port really given.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        close(fd);
        return -1;
    }
    *bound_port = ntohs(sa.sin_port);
    return fd;
}

// Well within the stack's shortest delayed acknowledgement (40 ms).
constexpr unsigned kAckSafeMs = 20;

bool SendAll(int fd, const std::vector<uint8_t>& bytes);

// Two writes, the second a moment after the first, when `at` cuts the bytes.
bool SendSplit(int fd, const std::vector<uint8_t>& bytes, int at) {
    // A cut at 0, below it, or at or past the end would leave one part empty, so the bytes go out
    // whole. With 8 bytes, a cut at 3 sends 3 and then 5, while a cut at 8 sends all in one go.
    if (at <= 0 || static_cast<size_t>(at) >= bytes.size()) return SendAll(fd, bytes);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + at), tail(bytes.begin() + at, bytes.end());
    if (!SendAll(fd, head)) return false;
    // Gives the peer time to read the head by itself; without the pause one read could return both
    // parts.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return SendAll(fd, tail);
}

// Repeats until the whole buffer is taken, since send may accept only part of it. An interrupted
// call is tried again, and other errors return false, perhaps after some bytes have left.
// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int SimController::StartUdp(int port, const std::string& address) {
    // Returns 0 for a link that is already running as well as for a failed bind; otherwise the
    // result is the bound port.
    if (udp_thread_.joinable()) return 0;
    int bound = 0;
    udp_fd_ = OpenBound(SOCK_DGRAM, address, port, &bound);
    if (udp_fd_ < 0) return 0;
    // One wake descriptor serves both loops, so whichever link starts first creates it. It must
    // exist before the thread starts polling it.
    if (wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Cleared before the thread is created, or a loop started after Stop would end at once.
    stop_ = false;
    // Answers sent from another port leave from the same address.
    int other_port = 0;
    if (udp_other_fd_ < 0) udp_other_fd_ = OpenBound(SOCK_DGRAM, address, 0, &other_port);
    udp_thread_ = std::thread(&SimController::UdpLoop, this, udp_fd_);
    return bound;
}

int SimController::StartUdpInOwnNamespace(int port) {
    // A socket belongs to the namespace of the thread that creates it, so this must be called on
    // the thread that moved. The check keeps the bind to every address below out of the process's
    // own namespace.
    if (udp_thread_.joinable() || !InOwnNetworkNamespace()) return 0;
    int bound = 0;
    udp_fd_ = OpenBound(SOCK_DGRAM, "", port, &bound, true);
    if (udp_fd_ < 0) return 0;
    if (wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = false;
    // Left unbound: the kernel gives it a port at its first send and chooses the source address by
    // route.
    if (udp_other_fd_ < 0) udp_other_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    udp_thread_ = std::thread(&SimController::UdpLoop, this, udp_fd_);
    return bound;
}

int SimController::StartTcp(int port, const std::string& address) { return StartTcpOn(port, address, false); }

int SimController::StartTcpInOwnNamespace(int port) {
    if (!InOwnNetworkNamespace()) return 0;
    return StartTcpOn(port, "", true);
}

// Shared by both TCP starts. The listener and the event descriptors are all in place before the
// thread runs, because the loop polls every one of them from its first round.
int SimController::StartTcpOn(int port, const std::string& address, bool any_address) {
    if (tcp_thread_.joinable()) return 0;
    int bound = 0;
    tcp_fd_ = OpenBound(SOCK_STREAM, address, port, &bound, any_address);
    if (tcp_fd_ < 0) return 0;
    // Accepted connections take the listener's buffer size.
    if (tcp_receive_buffer_ > 0)
        setsockopt(tcp_fd_, SOL_SOCKET, SO_RCVBUF, &tcp_receive_buffer_, sizeof tcp_receive_buffer_);
    if (wake_fd_ < 0) wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (drop_fd_ < 0) drop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (release_fd_ < 0) release_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (forget_fd_ < 0) forget_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pause_fd_ < 0) pause_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (delay_fd_ < 0) delay_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_ = false;
    tcp_thread_ = std::thread(&SimController::TcpLoop, this, tcp_fd_);
    return bound;
}

void SimController::DropTcpClients() { AskTcpLoop(drop_fd_); }

void SimController::ReleaseHeldAnswers() { AskTcpLoop(release_fd_); }

void SimController::ForgetTcpClients() { AskTcpLoop(forget_fd_); }

void SimController::PauseTcpInput(bool paused) {
    // Set before the loop is woken, because the loop reads the flag at the top of its next round,
    // when it builds the poll list.
    input_paused_ = paused;
    AskTcpLoop(pause_fd_);
}

void SimController::DelayTcpAcks(bool delayed) {
    // Stored first: on the event the loop applies the current value to each open connection.
    delay_acks_ = delayed;
    AskTcpLoop(delay_fd_);
}

void SimController::SetUdpAnswers(int to_port, bool from_other_port) {
    // Both values are read by the UDP reply at the moment it sends, so a change also affects
    // answers to requests already received. A port of 0 or less keeps the sender's own port.
    udp_answer_port_ = to_port;
    udp_answer_elsewhere_ = from_other_port;
}

// Wakes the loop through one of its event descriptors and blocks until `drop_done_` reaches the
// ticket taken here. Without a running loop it returns at once. It must not be called on the
// loop's own thread, which would then wait for itself.
void SimController::AskTcpLoop(int event_fd) {
    if (!tcp_thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(drop_mutex_);
    const uint64_t ticket = ++drop_requested_;
    uint64_t one = 1;
    (void)!write(event_fd, &one, sizeof one);
    drop_cv_.wait(lock, [&] { return drop_done_ >= ticket; });
}

bool SimController::SetOwnLink(const std::string& interface) {
    // IFNAMSIZ counts the terminating zero, so with its value of 16 a name may have at most 15
    // characters.
    if (!InOwnNetworkNamespace() || interface.empty() || interface.size() >= IFNAMSIZ) return false;
    const int fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The old descriptor is closed only after the new one has opened, so a failed call leaves the
    // earlier link in force.
    if (own_ns_fd_ >= 0) close(own_ns_fd_);
    own_ns_fd_ = fd;
    own_link_ = interface;
    return true;
}

void SimController::SetLinkUp(bool up) {
    // Does nothing until SetOwnLink has succeeded. Later failures are silent too, so a caller that
    // must be sure has to check the link itself.
    if (own_ns_fd_ < 0) return;
    // A thread of its own enters the controller's namespace; the caller's stays as it is.
    std::thread([this, up] {
        // setns moves only the calling thread, and the socket made after it belongs to the entered
        // namespace, so the ioctls reach that namespace's interface.
        if (setns(own_ns_fd_, CLONE_NEWNET) != 0) return;
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        ifreq request{};
        std::strncpy(request.ifr_name, own_link_.c_str(), IFNAMSIZ - 1);
        // The current flags are read first so that only IFF_UP changes and the others are written
        // back as they were.
        if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
            if (up) request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            else request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
            ioctl(fd, SIOCSIFFLAGS, &request);
        }
        close(fd);
    }).join();
}

void SimController::Stop() {
    Release();
    {
        // A stopped controller sends nothing more: what it meant to send late is dropped,
        // and an action under way ends before the sockets close.
        std::lock_guard<std::mutex> timers(timer_mutex_);
        timed_.clear();
        ++timer_generation_;
    }
    { std::lock_guard<std::mutex> acting(act_mutex_); }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        late_.clear();
    }
    // Set before the wake-up, so that a loop roused by it sees the flag and leaves.
    stop_ = true;
    // Neither loop reads this descriptor, so a single write keeps it readable and wakes both of
    // them.
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
    }
    // Both threads are joined before the descriptors close; a loop still running could otherwise
    // poll a number that had been reused. Setting each one to -1 afterwards lets a later start
    // create them anew.
    if (udp_thread_.joinable()) udp_thread_.join();
    if (tcp_thread_.joinable()) tcp_thread_.join();
    for (int* fd : {&udp_fd_, &tcp_fd_, &wake_fd_, &drop_fd_, &release_fd_, &forget_fd_, &pause_fd_, &delay_fd_,
                    &udp_other_fd_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void SimController::UdpLoop(int fd) {
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (stop_) break;
        // After an interrupted poll the revents are still the zeros set above, so the round simply
        // starts again.
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // Does not block even after poll reported data: Linux may still discard a datagram with a
        // bad checksum, and a blocking call would then keep the thread from noticing a stop.
        ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        // A datagram stands alone: what it does not finish is rejected.
        SimFrameReader reader;
        auto segments = reader.Feed(buffer.data(), static_cast<size_t>(n));
        for (auto& p : reader.Finish()) segments.push_back(std::move(p));
        for (const auto& segment : segments) {
            if (!segment.ok) {
                Reject(segment.bytes, "udp");
                continue;
            }
            // Where the answer goes and the port it leaves from are read when it is sent.
            const SimReplyTo reply_to = [this, fd, from, len](const std::vector<uint8_t>& answer) {
                sockaddr_in to = from;
                if (const int port = udp_answer_port_; port > 0) to.sin_port = htons(static_cast<uint16_t>(port));
                const int out = udp_answer_elsewhere_ && udp_other_fd_ >= 0 ? udp_other_fd_ : fd;
                ++sent_;  // before it leaves: what it brings about is recorded after
                sendto(out, answer.data(), answer.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), len);
            };
            for (const auto& answer : Handle(segment.bytes, "udp", reply_to)) {
                const int at = split_at_;
                // The cut is taken afresh for each answer. A 10-byte answer cut at 4 leaves as two
                // datagrams of 4 and 6 bytes, each counted in `sent_`; a cut at 10 or more leaves
                // it whole.
                if (at <= 0 || static_cast<size_t>(at) >= answer.size()) {
                    reply_to(answer);
                    continue;
                }
                reply_to(std::vector<uint8_t>(answer.begin(), answer.begin() + at));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                reply_to(std::vector<uint8_t>(answer.begin() + at, answer.end()));
            }
        }
    }
}

// This thread alone touches the client list, so the list needs no lock. Other threads act on
// connections by raising an event descriptor and waiting in AskTcpLoop. Each round serves such
// events first and polls again, or else reads the clients and then accepts a new connection.
void SimController::TcpLoop(int listen_fd) {
    struct Client {
        int fd;
        SimFrameReader reader;
        SimReplyTo reply_to;  // this connection, for answers sent later
    };
    std::vector<Client> clients;
    std::vector<uint8_t> buffer(65536);
    auto drop_all = [&] {
        for (auto& c : clients) close(c.fd);
        clients.clear();
    };
    auto forget_all = [&] {
        for (auto& c : clients) {
            // In repair mode a connection closes without a segment; else with a reset.
            int on = 1;
            if (setsockopt(c.fd, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0) {
                linger reset{1, 0};
                setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            close(c.fd);
        }
        clients.clear();
    };
    // Acknowledgements go out at once, or wait for an answer to carry them (or for the
    // stack's delayed-acknowledgement timer); set again after every read, since the
    // stack goes back to quick acknowledgements by itself.
    auto ack_mode = [&](int fd) {
        int quick = delay_acks_ ? 0 : 1;
        setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    };
    // The number of fixed entries ahead of the clients in the poll list: `clients[i]` is `fds[7 +
    // i]`. An event descriptor added to the list must raise this number too.
    constexpr size_t kEvents = 7;
    while (!stop_) {
        const bool paused = input_paused_;
        std::vector<pollfd> fds = {{listen_fd, POLLIN, 0},  {wake_fd_, POLLIN, 0},   {drop_fd_, POLLIN, 0},
                                   {release_fd_, POLLIN, 0}, {forget_fd_, POLLIN, 0}, {pause_fd_, POLLIN, 0},
                                   {delay_fd_, POLLIN, 0}};
        // Paused clients stay in the list so that the indexes still match. With no events asked
        // for, poll reports only hang-ups and errors on them.
        for (const auto& c : clients) fds.push_back({c.fd, static_cast<short>(paused ? 0 : POLLIN), 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (stop_) break;
        if ((fds[2].revents | fds[3].revents | fds[4].revents | fds[5].revents | fds[6].revents) & POLLIN) {
            // Reading an event descriptor sets its counter back to 0; left unread, it would make
            // every later poll return at once.
            uint64_t count;
            if (fds[2].revents & POLLIN) {
                (void)!read(drop_fd_, &count, sizeof count);
                drop_all();
            }
            if (fds[3].revents & POLLIN) {
                (void)!read(release_fd_, &count, sizeof count);
                std::vector<std::vector<uint8_t>> held;
                {
                    // Swapping the held answers out under the lock sends each batch once and keeps
                    // the lock free during the sends, which may block.
                    std::lock_guard<std::mutex> lock(mutex_);
                    held.swap(heldAnswers_);
                }
                for (const auto& answer : held)
                    for (const auto& c : clients) {
                        ++sent_;
                        SendAll(c.fd, answer);
                    }
            }
            if (fds[4].revents & POLLIN) {
                (void)!read(forget_fd_, &count, sizeof count);
                forget_all();
            }
            if (fds[5].revents & POLLIN) (void)!read(pause_fd_, &count, sizeof count);
            if (fds[6].revents & POLLIN) {
                (void)!read(delay_fd_, &count, sizeof count);
                for (const auto& c : clients) ack_mode(c.fd);
            }
            std::lock_guard<std::mutex> lock(drop_mutex_);
            // Releases every caller whose ticket was taken up to now, even if several asked during
            // one round.
            drop_done_ = drop_requested_;
            drop_cv_.notify_all();
            // The events may have closed connections, so `fds` may no longer match `clients`; a
            // new poll list is built before any client is read.
            continue;
        }
        // Clients first: the list may grow below.
        for (size_t i = clients.size(); i-- > 0;) {
            if (!(fds[kEvents + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = recv(clients[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // Nothing to read after all, so the connection stays. A result of 0, the peer's end of
            // stream, or another error makes it not alive, and it is closed below.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            bool alive = n > 0;
            if (alive) ack_mode(clients[i].fd);
            bool restart = false;
            if (alive) {
                for (const auto& segment : clients[i].reader.Feed(buffer.data(), static_cast<size_t>(n))) {
                    if (!segment.ok) {
                        Reject(segment.bytes, "tcp");
                        continue;
                    }
                    for (const auto& answer : Handle(segment.bytes, "tcp", clients[i].reply_to)) {
                        // After a failed send the remaining answers are skipped, but later frames
                        // from the same read still reach Handle, so their effects on the
                        // controller are kept.
                        if (!alive) continue;
                        ++sent_;
                        alive = SendSplit(clients[i].fd, answer, split_at_);
                    }
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Looked at only after the frame's answers were sent, and cleared when taken,
                    // so one request causes one restart. The other frames of this read are
                    // dropped.
                    if (restart_pending_) {
                        restart_pending_ = false;
                        restart = true;
                        break;
                    }
                    if (reset_pending_) {
                        // Carried out, then cut off: the rest of what came is lost.
                        reset_pending_ = false;
                        linger reset{1, 0};
                        setsockopt(clients[i].fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                        alive = false;
                        break;
                    }
                }
            }
            if (restart) {
                // A request that came a while ago may have been acknowledged by the delayed
                // acknowledgement's timer before the restart: the transcript says so.
                tcp_info info{};
                socklen_t info_len = sizeof info;
                // With delayed acknowledgements on, data last received 35 ms ago is past the 20 ms
                // limit and gets the note; data from 5 ms ago does not.
                if (delay_acks_ &&
                    getsockopt(clients[i].fd, IPPROTO_TCP, TCP_INFO, &info, &info_len) == 0 &&
                    info.tcpi_last_data_recv >= kAckSafeMs)
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    Record("tcp", false, {}, "restart after its acknowledgement");
                }
                forget_all();
                // The client list is now empty, so going on would index entries that no longer
                // exist.
                break;
            }
            if (!alive) {
                close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<long>(i));
            }
        }
        if (fds[0].revents & POLLIN) {
            int c = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                // Answers sent later go to this connection even once it is closed here: a
                // copy of its descriptor keeps it, and a send to it then fails.
                auto kept = std::shared_ptr<int>(new int(dup(c)), [](int* d) {
                    if (*d >= 0) close(*d);
                    delete d;
                });
                ack_mode(c);
                // With Nagle's algorithm left on, the second part of a split answer could be held
                // back until the peer acknowledges the first.
                if (!tcp_nagle_) {
                    int at_once = 1;
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &at_once, sizeof at_once);
                }
                clients.push_back({c, {}, [this, kept](const std::vector<uint8_t>& answer) {
                                       ++sent_;
                                       SendAll(*kept, answer);
                                   }});
            }
        }
    }
    drop_all();
    // Callers still waiting in AskTcpLoop are released when the loop ends; without this they would
    // wait for good.
    std::lock_guard<std::mutex> lock(drop_mutex_);
    drop_done_ = drop_requested_;
    drop_cv_.notify_all();
}
