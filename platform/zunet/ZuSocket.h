#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// One IPv4 socket over POSIX: UDP or TCP, broadcast, receives with a time-out (poll),
// a connect that does not block, and a callback mode in which a thread of the socket
// connects to a configured server and reports what happens.
//
// Sends never raise SIGPIPE. Results follow the classic socket calls: bytes moved, or -1.
class ZuSocket {
public:
    // Events of the callback mode.
    enum Event : int {
        kEventConnected = 2,  // the connection is up
        kEventData = 4,       // bytes arrived: (data, length)
        kEventClosed = 5,     // the peer closed the connection
        kEventFailed = 6,     // connecting failed, or the connection broke
    };
    using Callback = std::function<void(int event, char* data, int length)>;

    // -1 (0xFFFFFFFF): no socket yet; any other value adopts that descriptor.
    explicit ZuSocket(unsigned int handle = 0xFFFFFFFFu);
    ~ZuSocket();
    ZuSocket(const ZuSocket&) = delete;
    ZuSocket& operator=(const ZuSocket&) = delete;

    int init();
    // (family, type, protocol, unused): (2, 2, 17, -1) for UDP, (2, 1, 6, -1) for TCP.
    // A socket already held is closed first.
    bool Create(int family, int type, int protocol, int flags = -1);
    int SetBroadcast();
    // Binds port (0: any free one) on `address` (null: every local address). A datagram
    // port is this socket's alone: a port another socket holds (of this process or another)
    // is refused (GetError() gives EADDRINUSE), and no later socket can share it.
    bool Bind(unsigned short port, const char* address);
    // The bound local port, 0 when unknown.
    int LocalPort() const;

    // Datagrams. `host` is dotted IPv4 text.
    int send_to(const char* data, int length, std::string host, int port);
    // One datagram; -1 when nothing came within timeout_ms or the read failed.
    int recv_from_with_timeout(char* buffer, int length, std::string& from, int& port, int timeout_ms);
    int recv_from(char* buffer, int length, std::string& from, int& port);
    // One datagram already waiting, without waiting for one: its length (a longer one is
    // cut to `length`), kNothingWaiting when none waits, -1 when the read failed.
    static constexpr int kNothingWaiting = -2;
    int recv_from_now(char* buffer, int length, std::string& from, int& port);
    // Bytes that can be read without waiting (for datagrams: the size of the next one).
    int available();
    // Waits until something can be read (data, a datagram, the end of a stream);
    // false on time-out. timeout_ms < 0 waits without limit.
    bool WaitReadable(int timeout_ms);
    // The same, also ending (false) once wake_fd (an eventfd or a pipe's read end) is readable.
    bool WaitReadable(int timeout_ms, int wake_fd);

    // Streams. Connect starts a connect without blocking: true when it completed or is
    // under way. WaitConnected ends it within timeout_ms.
    bool Connect(const char* host, unsigned short port);
    bool WaitConnected(int timeout_ms);
    // True while the stream is connected (a connect under way is settled first).
    bool Connected();
    // A connect started by Connect has not completed or failed yet.
    bool Connecting() const { return connecting_.load(); }
    int Recv(char* buffer, int length, int flags);
    // Sends with a bounded wait for room; -1 when the stream broke. With MSG_DONTWAIT in
    // flags nothing waits: what finds no room gives -1 (EAGAIN) and the stream stays up.
    int Send(const char* data, int length, int flags);
    // Stream bytes sent and not yet acknowledged by the peer; -1 when unknown.
    int Unacknowledged();
    // Caps the bytes the send queue holds.
    bool SetSendBuffer(int bytes);
    // Probes an idle stream after idle_s seconds, then every interval_s seconds, and
    // counts it broken after `count` probes unanswered: a peer that restarted and no
    // longer knows the connection answers the first probe with a reset.
    // idle_s <= 0 stops probing.
    bool SetKeepAlive(int idle_s, int interval_s, int count);
    // Acknowledges what came at once, and what comes next, instead of delaying the
    // acknowledgement: a peer whose stack holds a small write back until its last one is
    // acknowledged sends it now.
    bool AcknowledgeAtOnce();
    // Sends each write at once, never holding a small one back (TCP_NODELAY).
    bool NoDelay();

    int GetError() const { return last_error_.load(); }
    int Close();
    // Closes a stream at once with a reset: bytes still queued for the peer are dropped,
    // never sent.
    int Abort();

    // Callback mode: the server to connect to and the function that hears the events.
    int configServerInfo(const char* host, int port);
    void configCallback(Callback callback);
    // Starts connecting on the socket's own thread; the outcome arrives as an event
    // (kEventConnected, then kEventData, until kEventClosed or kEventFailed). Events are
    // delivered on that thread; the callback may call Close and SendBuf.
    int StartConnect();
    // Sends all bytes on the connection; bytes sent, or -1.
    int SendBuf(const char* data, int length);

private:
    // One datagram with the recvfrom flags; -1 (last_error_ set) when the read failed.
    int ReceiveFrom(char* buffer, int length, std::string& from, int& port, int flags);
    void StopWorker();
    void Worker(int fd, std::string host, int port);
    void Deliver(int event, char* data, int length);
    bool FinishConnect(int timeout_ms);

    std::atomic<int> fd_{-1};
    std::atomic<int> last_error_{0};
    std::atomic<bool> connected_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<bool> threaded_{false};  // the callback thread keeps the connection state
    bool stream_ = false;

    // callback mode
    std::mutex config_mutex_;
    std::string server_host_;
    int server_port_ = 0;
    Callback callback_;
    std::mutex send_mutex_;
    std::mutex worker_mutex_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    int wake_fd_ = -1;
};
