// The shared UDP endpoint: waits that end however many strangers' datagrams come, and what
// is kept for other senders bounded in bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSender.h"
#include "output/links/UdpEndpoint.h"

namespace {


constexpr int kStrangers = 70;
const std::string kBig(60000, 'x');

std::vector<std::unique_ptr<LoopbackSender>> Strangers(int port) {
    std::vector<std::unique_ptr<LoopbackSender>> out;
    for (int i = 0; i < kStrangers; ++i)
        out.push_back(std::make_unique<LoopbackSender>("127.0.1." + std::to_string(i + 1), port));
    return out;
}

std::string Text(const UdpEndpoint::Datagram& d) { return std::string(d.bytes.begin(), d.bytes.end()); }

}  // namespace

// Strangers flood the port with large datagrams while a pipe waits for its controller: the
// wait ends without an answer, what was kept for the strangers stays within its bound, and
// the controller's answer that comes afterwards is taken.
TEST(UdpEndpoint, FloodOfStrangersNeitherHoldsAWaitNorPilesUp) {
    auto endpoint = UdpEndpoint::Bind(0, "127.0.0.1", false);
    ASSERT_TRUE(endpoint->Bound());
    const int port = endpoint->LocalPort();
    const auto strangers = Strangers(port);
    LoopbackSender controller("127.0.0.2", port);
    ASSERT_TRUE(controller.Bound());
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        while (!stop)
            for (const auto& s : strangers) sent += s->Send(kBig) ? 1 : 0;
    });
    UdpEndpoint::Datagram d;
    endpoint->Await("127.0.0.2", true);
    const int waited = endpoint->Take("127.0.0.2", 200, &d);
    stop = true;
    flood.join();
    EXPECT_EQ(waited, 0);
    EXPECT_GT(sent.load(), 0);
    EXPECT_LE(endpoint->KeptBytes(), UdpEndpoint::kKeptBytes);

    // What the strangers left is dropped, so that the answer finds room on the socket.
    EXPECT_EQ(endpoint->Discard(""), 0);
    EXPECT_EQ(endpoint->KeptBytes(), 0u);
    ASSERT_TRUE(controller.Send("answer"));
    ASSERT_EQ(endpoint->Take("127.0.0.2", 5000, &d), 1);
    EXPECT_EQ(Text(d), "answer");
    EXPECT_EQ(d.from, "127.0.0.2");
    EXPECT_LE(endpoint->KeptBytes(), UdpEndpoint::kKeptBytes);
}

// An answer read while another pipe's reader takes strangers' datagrams off the socket is
// kept for its pipe, and however much the strangers send afterwards, it is not pushed out:
// what is kept stays within its bound in bytes.
TEST(UdpEndpoint, KeptForOthersIsBoundedAndAnAwaitedAnswerOutlastsStrangers) {
    auto endpoint = UdpEndpoint::Bind(0, "127.0.0.1", false);
    ASSERT_TRUE(endpoint->Bound());
    const int port = endpoint->LocalPort();
    const auto strangers = Strangers(port);
    LoopbackSender controller("127.0.0.2", port);
    endpoint->Await("127.0.0.2", true);
    ASSERT_TRUE(controller.Send("owed"));
    UdpEndpoint::Datagram d;
    size_t offered = 0;
    for (int round = 0; round < 4; ++round) {
        for (const auto& s : strangers) {
            ASSERT_TRUE(s->Send(kBig));
            offered += kBig.size();
            // Another pipe's wait reads what came and keeps it.
            EXPECT_EQ(endpoint->Take("127.0.0.3", 0, &d), 0);
        }
    }
    EXPECT_GT(offered, 4 * UdpEndpoint::kKeptBytes);
    EXPECT_LE(endpoint->KeptBytes(), UdpEndpoint::kKeptBytes);
    EXPECT_GT(endpoint->KeptBytes(), 0u);
    ASSERT_EQ(endpoint->Take("127.0.0.2", 0, &d), 1);
    EXPECT_EQ(Text(d), "owed");
}

// Two pipes wait at once on one endpoint: while one of them waits on the socket, the other's
// answer, read by the first, reaches the other; each gets its own.
TEST(UdpEndpoint, TwoWaitsAtOnceEachGetTheirOwn) {
    auto endpoint = UdpEndpoint::Bind(0, "127.0.0.1", false);
    ASSERT_TRUE(endpoint->Bound());
    const int port = endpoint->LocalPort();
    LoopbackSender first("127.0.0.2", port), second("127.0.0.3", port);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        UdpEndpoint::Datagram a, b;
        int got_a = -2, got_b = -2;
        std::thread wait_a([&] { got_a = endpoint->Take("127.0.0.2", 5000, &a); });
        std::thread wait_b([&] { got_b = endpoint->Take("127.0.0.3", 5000, &b); });
        // In either order.
        ASSERT_TRUE((round % 2 ? first : second).Send("one"));
        ASSERT_TRUE((round % 2 ? second : first).Send("two"));
        wait_a.join();
        wait_b.join();
        ASSERT_EQ(got_a, 1);
        ASSERT_EQ(got_b, 1);
        EXPECT_EQ(Text(a), round % 2 ? "one" : "two");
        EXPECT_EQ(Text(b), round % 2 ? "two" : "one");
    }
}

// A datagram that waited on the socket while nobody watched it (found long after the socket
// was last found empty) tells no time it had come by; the bound before it still holds.
TEST(UdpEndpoint, ADatagramThatWaitedUnwatchedTellsNoArrival) {
    auto endpoint = UdpEndpoint::Bind(0, "127.0.0.1", false);
    ASSERT_TRUE(endpoint->Bound());
    LoopbackSender controller("127.0.0.2", endpoint->LocalPort());
    ASSERT_TRUE(controller.Bound());
    UdpEndpoint::Datagram d;
    EXPECT_EQ(endpoint->Take("127.0.0.2", 0, &d), 0);  // found empty
    const auto empty = std::chrono::steady_clock::now();
    ASSERT_TRUE(controller.Send("answer"));
    // Unwatched well past the slack: the datagram is there, nobody reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * vanto_limits::kWatchedSlackMs));
    ASSERT_EQ(endpoint->Take("127.0.0.2", 1000, &d), 1);
    EXPECT_EQ(Text(d), "answer");
    EXPECT_LE(d.arrived_after, empty);
    EXPECT_EQ(d.arrived_by, std::chrono::steady_clock::time_point{});
}
