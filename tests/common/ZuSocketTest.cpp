/*
 * Runs ZuSocket against real kernel sockets on loopback and checks return values, readiness and
 * connection state. The datagram tests pair ZuSockets with each other, while the stream tests set
 * one against a plain listener whose accepted descriptor plays the peer. Ports are picked by the
 * kernel and read back, so the tests depend on no fixed number. The callback test has no return
 * value to wait on, so events are collected under a mutex and the test thread waits for the state
 * it expects before going on.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZuSocket.h"

namespace {

// A TCP listener on 127.0.0.1 with a free port.
class Listener {
public:
    // The zeroed address leaves port 0, which makes the kernel pick a free port at bind; only
    // after that can getsockname report it. Once listen has run, the kernel completes connections
    // by itself, so a test can connect first and call Accept later on the same thread.
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { Close(); }
    int Accept() { return accept(fd_, nullptr, nullptr); }
    // Resetting fd_ makes a second call harmless: the destructor runs after an explicit Close and
    // must not close a descriptor number that has since been given to another socket.
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on which nobody listens.
int ClosedPort() {
    // The port is read before the destructor closes the listener, so the caller gets a number that
    // was valid a moment ago and has just been released.
    Listener l;
    return l.port();
}

// TCP may deliver the bytes in pieces, so this reads on until n have arrived. A shorter result
// means that the peer closed or recv failed; on an open connection with too few bytes it blocks.
std::string Take(int fd, size_t n) {
    std::string s(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, s.data() + got, n - got, 0);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    s.resize(got);
    return s;
}

}  // namespace

TEST(ZuSocket, DatagramsOnLoopback) {
    ZuSocket a, b;
    ASSERT_TRUE(a.Create(2, 2, 17, -1));
    ASSERT_TRUE(b.Create(2, 2, 17, -1));
    ASSERT_TRUE(a.Bind(0, "127.0.0.1"));
    ASSERT_TRUE(b.Bind(0, "127.0.0.1"));
    ASSERT_GT(b.LocalPort(), 0);

    char buffer[64];
    std::string from;
    int port = 0;
    EXPECT_EQ(b.recv_from_with_timeout(buffer, sizeof buffer, from, port, 50), -1);  // nothing came
    EXPECT_EQ(b.available(), 0);

    EXPECT_EQ(a.send_to("hello", 5, "127.0.0.1", b.LocalPort()), 5);
    EXPECT_EQ(a.send_to("again!", 6, "127.0.0.1", b.LocalPort()), 6);
    ASSERT_TRUE(b.WaitReadable(2000));
    // Eleven bytes are queued at most, in datagrams of 5 and 6, and the count must cover the first
    // one alone.
    EXPECT_EQ(b.available(), 5);  // the next datagram
    ASSERT_EQ(b.recv_from_with_timeout(buffer, sizeof buffer, from, port, 100), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(port, a.LocalPort());
    ASSERT_EQ(b.recv_from(buffer, sizeof buffer, from, port), 6);
    EXPECT_EQ(std::string(buffer, 6), "again!");
    EXPECT_EQ(b.recv_from_now(buffer, sizeof buffer, from, port), ZuSocket::kNothingWaiting);
    EXPECT_EQ(a.send_to("now", 3, "127.0.0.1", b.LocalPort()), 3);
    ASSERT_TRUE(b.WaitReadable(2000));
    ASSERT_EQ(b.recv_from_now(buffer, sizeof buffer, from, port), 3);
    EXPECT_EQ(std::string(buffer, 3), "now");

    EXPECT_EQ(a.send_to("x", 1, "not an address", b.LocalPort()), -1);
    // This one is never created, so sending and waiting have to fail without a socket behind them.
    ZuSocket none;
    EXPECT_EQ(none.send_to("x", 1, "127.0.0.1", b.LocalPort()), -1);
    EXPECT_FALSE(none.WaitReadable(0));
}

// A datagram port is one socket's alone: while it is held, no other socket binds it, on
// every address or one, with address reuse or without; closed, it is free again.
TEST(ZuSocket, DatagramPortIsNeverShared) {
    ZuSocket holder, other;
    ASSERT_TRUE(holder.Create(2, 2, 17, -1));
    ASSERT_TRUE(other.Create(2, 2, 17, -1));
    ASSERT_TRUE(holder.Bind(0, nullptr));
    const int port = holder.LocalPort();
    ASSERT_GT(port, 0);
    EXPECT_FALSE(other.Bind(static_cast<unsigned short>(port), nullptr));
    EXPECT_EQ(other.GetError(), EADDRINUSE);
    // The holder is bound to every address, so a bind to a single one collides with it as well.
    EXPECT_FALSE(other.Bind(static_cast<unsigned short>(port), "127.0.0.1"));

    const int reusing = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    // Linux lets two UDP sockets share a port when both set SO_REUSEADDR. The bind below therefore
    // also shows that the holder did not set it.
    setsockopt(reusing, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_NE(bind(reusing, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(reusing);

    holder.Close();
    // The same object that was refused twice is used again, so a failed Bind must leave its socket
    // usable.
    EXPECT_TRUE(other.Bind(static_cast<unsigned short>(port), nullptr));
    EXPECT_EQ(other.LocalPort(), port);
}

TEST(ZuSocket, StreamConnectsExchangesAndSeesThePeerGo) {
    Listener server;
    ZuSocket s;
    ASSERT_TRUE(s.Create(2, 1, 6, -1));
    ASSERT_TRUE(s.Connect("127.0.0.1", static_cast<unsigned short>(server.port())));
    ASSERT_TRUE(s.WaitConnected(2000));
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(s.Connected());

    ASSERT_EQ(s.Send("abc", 3, 0), 3);
    EXPECT_EQ(Take(peer, 3), "abc");
    ASSERT_EQ(send(peer, "xyz", 3, 0), 3);
    ASSERT_TRUE(s.WaitReadable(2000));
    char buffer[8];
    // Readable means at least one byte. Waiting up to 100 times 5 ms for all three lets the single
    // Recv below be compared with exactly 3.
    for (int i = 0; i < 100 && s.available() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(s.Recv(buffer, 8, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");

    close(peer);
    // Writing into a closed connection fails; it must not raise SIGPIPE.
    int result = 0;
    // The first writes after the peer's close can still succeed, because the kernel takes the
    // bytes before the peer's reset arrives. Hence the retries, for about a second at most.
    for (int i = 0; i < 200 && result >= 0; ++i) {
        result = s.Send("more", 4, 0);
        if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(s.Connected());
}

TEST(ZuSocket, ConnectToNobodyFails) {
    ZuSocket s;
    ASSERT_TRUE(s.Create(2, 1, 6, -1));
    // The result of Connect is left open here, since a refusal may show at once or only while
    // waiting; WaitConnected gives the verdict.
    s.Connect("127.0.0.1", static_cast<unsigned short>(ClosedPort()));
    EXPECT_FALSE(s.WaitConnected(2000));
    EXPECT_FALSE(s.Connected());
    ZuSocket unresolved;
    ASSERT_TRUE(unresolved.Create(2, 1, 6, -1));
    EXPECT_FALSE(unresolved.Connect("", 81));
}

namespace {
// Collects the events of the callback mode.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> codes;
    std::string data;

    // The bytes are read for data events alone, so the other events may pass any pointer and
    // length. Both lists change under the mutex, which keeps a waiting predicate from seeing half
    // an update.
    void Add(int event, const char* bytes, int length) {
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(event);
        if (event == ZuSocket::kEventData) data.append(bytes, static_cast<size_t>(length));
        changed.notify_all();
    }
    // The predicate runs with the mutex held, so it may read codes and data directly but must not
    // call Add or WaitFor. It is tested before the first wait, so an event that came earlier is
    // not missed.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), done);
    }
};
}  // namespace

TEST(ZuSocket, CallbackModeReportsConnectDataAndClose) {
    Listener server;
    ZuSocket s;
    Events events;
    s.configServerInfo("127.0.0.1", server.port());
    s.configCallback([&](int event, char* data, int length) {
        events.Add(event, data, length);
        if (event == ZuSocket::kEventClosed || event == ZuSocket::kEventFailed) s.Close();  // as a client does
    });
    EXPECT_FALSE(s.Connected());
    ASSERT_EQ(s.StartConnect(), 0);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(events.WaitFor([&] { return !events.codes.empty(); }));
    EXPECT_EQ(events.codes[0], ZuSocket::kEventConnected);
    EXPECT_TRUE(s.Connected());

    ASSERT_EQ(send(peer, "ping", 4, 0), 4);
    ASSERT_TRUE(events.WaitFor([&] { return events.data.size() >= 4; }));
    EXPECT_EQ(events.data, "ping");
    EXPECT_EQ(s.SendBuf("pong", 4), 4);
    EXPECT_EQ(Take(peer, 4), "pong");

    close(peer);
    // Calling back() is allowed because the connect event is already in the list.
    ASSERT_TRUE(events.WaitFor([&] { return events.codes.back() == ZuSocket::kEventClosed; }));
    EXPECT_FALSE(s.Connected());
    EXPECT_EQ(s.SendBuf("late", 4), -1);

    // Connecting again, this time to nobody.
    server.Close();
    s.configServerInfo("127.0.0.1", ClosedPort());
    // Zero says only that the attempt has begun; the refusal arrives later as an event. Until then
    // the last code is still the close event from the first connection.
    ASSERT_EQ(s.StartConnect(), 0);
    ASSERT_TRUE(events.WaitFor([&] { return events.codes.back() == ZuSocket::kEventFailed; }));
    EXPECT_FALSE(s.Connected());
}
