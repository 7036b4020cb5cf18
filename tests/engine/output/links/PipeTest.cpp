#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "ByteText.h"
#include "DmxLog.h"
#include "FakeHidBackend.h"
#include "SimController.h"
#include "output/links/DeviceFrame.h"
#include "output/links/HIDPipe.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"
#include "TempFolder.h"

namespace {

// Sets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, int value) : name_(name) { setenv(name, std::to_string(value).c_str(), 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

// The strictly read answer (command byte and payload) of what a pipe received.
std::string StrictAnswer(const ByteBuffer& in) {
    ByteBuffer out(64);
    if (!ParseDeviceFrame(in.Data(), in.Unread(), &out)) return "rejected";
    return Hex(out.Data(), static_cast<size_t>(out.Unread()));
}

// Sends one request and reads what comes back within a second.
std::string Exchange(IOPipe& pipe, uint8_t command, const std::string& payload = "") {
    std::vector<uint8_t> p = Bytes(payload);
    if (pipe.Send(command, p.data(), static_cast<int>(p.size())) != 0) return "send failed";
    ByteBuffer in(1024);
    if (pipe.Recv(1024, 1000, &in) != 0) return "recv failed";
    if (in.Unread() == 0) return "nothing";
    return StrictAnswer(in);
}

const std::string kInfoAnswer = "8C 05 02 01 12 34 56 78 9A BC";  // the simulator's identity

class LoopbackController : public ::testing::Test {
protected:
    void SetUp() override {
        udp_port = sim.StartUdp(0);
        tcp_port = sim.StartTcp(0);
        ASSERT_GT(udp_port, 0);
        ASSERT_GT(tcp_port, 0);
    }
    SimController sim;
    int udp_port = 0;
    int tcp_port = 0;
};

}  // namespace

TEST_F(LoopbackController, UdpRoundTripReachesThePortFromTheEnvironment) {
    ScopedEnv port("ZU_UDP_PORT", udp_port);
    ScopedEnv local("ZU_UDP_LOCAL_PORT", 0);
    std::vector<std::string> log;
    DmxLogSetObserver([&](int level, const std::string& tag, const std::string& text) {
        if (tag == "VantoMng") log.push_back(std::to_string(level) + " " + text);
    });
    UDPPipe pipe;
    EXPECT_EQ(pipe.Open("127.0.0.1", false), 0);
    EXPECT_EQ(Exchange(pipe, 0x0C), kInfoAnswer);
    DmxLogSetObserver({});

    auto requests = sim.Requests(0x0C);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Hex(requests[0]), "FB FF 06 00 0C F4");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "4 S :(006 bytes)  FB FF 06 00 0C F4  ......");
    EXPECT_EQ(log[1].rfind("4 R :(015 bytes)  FB FF 0F 00 8C 05 02 01 12 34 56 78 9A BC", 0), 0u) << log[1];
}

TEST_F(LoopbackController, TcpRoundTripCarriesTheAddressByteAndNoticesTheEnd) {
    ScopedEnv port("ZU_TCP_PORT", tcp_port);
    TCPPipe pipe;
    EXPECT_EQ(pipe.Open("127.0.0.1"), 0);
    ASSERT_TRUE(pipe.IsOpen());
    pipe.address = 0x05;
    EXPECT_EQ(Exchange(pipe, 0x0B, "02 FF FF"), "8B 01");
    EXPECT_EQ(Hex(sim.Requests(0x0B).at(0)), "FB 05 09 00 0B 02 FF FF EC");
    EXPECT_EQ(sim.State().decode_mode, 2);
    EXPECT_EQ(sim.State().decode_scene, 0xFFFF);

    sim.DropTcpClients();
    bool open = true;
    for (int i = 0; i < 200 && open; ++i) {
        open = pipe.IsOpen();
        if (open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(open);
}

TEST_F(LoopbackController, TcpPipeToNobodyIsNotOpen) {
    sim.Stop();  // the port is free again
    TCPPipe pipe;
    pipe.Open("127.0.0.1", tcp_port, 2000);
    EXPECT_FALSE(pipe.IsOpen());
}

TEST_F(LoopbackController, SendCutsThePayloadAt1024Bytes) {
    UDPPipe pipe;
    pipe.Open("127.0.0.1", false, udp_port, 0, "127.0.0.1");
    std::vector<uint8_t> payload(1030, 0x11);
    payload[0] = 0;  // start address 0
    payload[1] = 0;
    ASSERT_EQ(pipe.Send(0x01, payload.data(), 1030), 0);
    auto requests = sim.Requests(0x01);
    for (int i = 0; i < 100 && requests.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        requests = sim.Requests(0x01);
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].size(), 1030u);
    EXPECT_EQ(Hex(requests[0].data(), 4), "FB FF 06 04");
    auto channels = sim.State().channels;
    EXPECT_EQ(channels[1021], 0x11);
    EXPECT_EQ(channels[1022], 0);  // the 1023rd value was cut
}

TEST_F(LoopbackController, UdpPipeTakesOnlyItsPeersDatagrams) {
    UDPPipe pipe;
    pipe.Open("127.0.0.1", false, udp_port, 0, "127.0.0.1");
    const int pipe_port = pipe.Socket()->LocalPort();
    ASSERT_GT(pipe_port, 0);

    // Another sender on loopback slips in an answer of its own.
    int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(pipe_port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const std::vector<uint8_t> forged = Framed("FB FF 0A 00 8C 66 00 00 EE");
    auto forge = [&] {
        ASSERT_EQ(sendto(stranger, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(forged.size()));
    };

    forge();
    ByteBuffer in(1024);
    EXPECT_EQ(pipe.Recv(1024, 300, &in), 0);  // only the stranger spoke: nothing taken
    EXPECT_EQ(in.Unread(), 0);

    forge();
    EXPECT_EQ(Exchange(pipe, 0x0C), kInfoAnswer);
    close(stranger);
}

TEST_F(LoopbackController, FaultsShowOnTheWire) {
    ScopedEnv port("ZU_TCP_PORT", tcp_port);
    TCPPipe pipe;
    pipe.Open("127.0.0.1");
    ASSERT_TRUE(pipe.IsOpen());
    TempFolder folder;
    const std::string transcript = (folder.path / "sim-transcript.txt").string();
    sim.SetTranscriptFile(transcript);

    struct Case {
        SimFault fault;
        uint8_t command;
        std::string payload, seen;
    } cases[] = {
        {SimFault::kSilence, 0x0C, "", "nothing"},
        {SimFault::kBadChecksum, 0x0C, "", "rejected"},
        {SimFault::kShortFrame, 0x0C, "", "rejected"},
        {SimFault::kWrongCommand, 0x0C, "", "0C 05 02 01 12 34 56 78 9A BC"},
        {SimFault::kWrongAck, 0x0C, "", "8D 05 02 01 12 34 56 78 9A BC"},
        {SimFault::kWrongAck, 0x0B, "01 00 00", "8B 00"},
        {SimFault::kWrongAck, 0x10, "00 00 00 10 00 00 00", "90 00 00 00 11 00 00 00"},
        {SimFault::kNone, 0x0C, "", kInfoAnswer},
    };
    for (const auto& c : cases) {
        sim.InjectFault(c.fault, c.command);
        EXPECT_EQ(Exchange(pipe, c.command, c.payload), c.seen) << static_cast<int>(c.fault);
    }
    // A fault for one command leaves the others alone, and is used up once.
    sim.InjectFault(SimFault::kSilence, 0x0D);
    EXPECT_EQ(Exchange(pipe, 0x0C), kInfoAnswer);
    EXPECT_EQ(Exchange(pipe, 0x0D, "05 00"), "nothing");
    EXPECT_EQ(Exchange(pipe, 0x0D, "05 00"), "8D 01");

    std::ifstream in(transcript);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "tcp > FB FF 06 00 0C F4");
    EXPECT_EQ(second, "tcp <   [silence]");
}

namespace {

// The descriptor of this process's connection from `pipe` to `port` on loopback: the socket
// whose own port is the pipe's and whose peer's is `port`; -1 when there is none.
int ConnectionOf(TCPPipe& pipe, int port) {
    const int own = pipe.Socket() ? pipe.Socket()->LocalPort() : 0;
    for (int fd = 0; own > 0 && fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t local_len = sizeof local, peer_len = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == own && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
            ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

// The segments the connection sent without data (acknowledgements of what came, window
// updates, keep-alive probes), as its own stack counts them; -1 when unknown.
long BareSegmentsSent(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out)
        return -1;
    return static_cast<long>(info.tcpi_segs_out) - static_cast<long>(info.tcpi_data_segs_out);
}

}  // namespace

// A controller whose stack holds a second small answer until the first is acknowledged
// (Nagle) answers a request and the question behind it, sent in one write, in two writes.
// The link acknowledges the first answer by the time it has taken it, so that the second
// never waits for the delayed-acknowledgement timer: after each write of the requests, the
// link's own socket has sent a segment without data before the first answer is handed back
// (nothing else is owed then). Judged on the link's own connection, answer by answer, as its
// own stack counts: a reader held up on a busy machine can only let the timer send that
// acknowledgement sooner, which still counts.
TEST(TcpPipe, AnswerAfterAnAnswerWaitsForNoDelayedAcknowledgement) {
    constexpr int kExchanges = 40;
    SimController sim;
    sim.UseNagle(true);
    const int port = sim.StartTcp(0);
    ASSERT_GT(port, 0);
    TCPPipe pipe;
    pipe.Open("127.0.0.1", port, 2000);
    ASSERT_TRUE(pipe.IsOpen());
    const int fd = ConnectionOf(pipe, port);
    ASSERT_GE(fd, 0);
    ASSERT_GE(BareSegmentsSent(fd), 0);

    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> two = {{0x0C, {}}, {0x0C, {}}};
    constexpr int kAnswer = 15;  // the simulator's identity answer, framed
    for (int i = 0; i < kExchanges; ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i));
        const long before = BareSegmentsSent(fd);
        ASSERT_EQ(pipe.SendFrames(two), 0);
        ByteBuffer in(1024);
        // Until the first answer is taken (a minute at most: a state, not a time).
        for (int reads = 0; reads < 60 && in.Unread() < kAnswer; ++reads) ASSERT_EQ(pipe.Recv(1024, 1000, &in), 0);
        ASSERT_GE(in.Unread(), kAnswer);
        EXPECT_GT(BareSegmentsSent(fd), before) << "the first answer was taken unacknowledged";
        for (int reads = 0; reads < 60 && in.Unread() < 2 * kAnswer; ++reads)
            ASSERT_EQ(pipe.Recv(1024, 1000, &in), 0);
        ASSERT_EQ(in.Unread(), 2 * kAnswer);
        EXPECT_EQ(Hex(in.Data() + kAnswer, kAnswer), Hex(in.Data(), kAnswer)) << "the second answer";
        EXPECT_EQ(StrictAnswer(in), kInfoAnswer);
    }
}

TEST_F(LoopbackController, SimulatorAssemblesTransfersAndServesUploads) {
    UDPPipe pipe;
    pipe.Open("127.0.0.1", false, udp_port, 0, "127.0.0.1");
    EXPECT_EQ(Exchange(pipe, 0x07, "01 80 00 0A 00 00 00"), "87 01");
    EXPECT_EQ(Exchange(pipe, 0x08, "80 00 00 05 00 00 00 66 77 88 99 AA"), "88 01");
    EXPECT_EQ(Exchange(pipe, 0x08, "80 00 00 00 00 00 00 11 22 33 44 55"), "88 01");
    EXPECT_EQ(Exchange(pipe, 0x08, "80 00 00 08 00 00 00 01 02 03"), "88 00");  // past the end
    EXPECT_EQ(Exchange(pipe, 0x07, "02 80 00 0A 00 00 00"), "87 01");
    EXPECT_EQ(Hex(sim.State().received.at(0x80)), "11 22 33 44 55 66 77 88 99 AA");

    std::vector<uint8_t> image(300);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    sim.Configure([&](SimControllerState& s) { s.uploads[3] = image; });
    // the last block: 44 bytes from offset 256, total 300
    std::string last = "8A 03 2C 00 00 01 00 00 2C 01 00 00";
    for (int i = 256; i < 300; ++i) last += " " + Hex(&image[static_cast<size_t>(i)], 1);
    EXPECT_EQ(Exchange(pipe, 0x0A, "03 80 00 00 01 00 00"), last);
}

TEST(HidPipe, RoundTripThroughTheFakeBackend) {
    SimController sim;
    FakeHidBackend hid;
    HIDPipe absent;
    EXPECT_FALSE(absent.Open());
    EXPECT_FALSE(absent.IsOpen());
    EXPECT_EQ(absent.Send(0x0C, nullptr, 0), 9);

    auto port = hid.Attach(0x04D8, 0x003F, sim.HidDevice());
    HIDPipe pipe;
    ASSERT_TRUE(pipe.Open());
    EXPECT_EQ(Exchange(pipe, 0x0C), kInfoAnswer);
    auto written = port->Written();
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].size(), 65u);
    EXPECT_EQ(Hex(written[0].data(), 8), "00 FB FF 06 00 0C F4 00");

    // An answer left from an earlier exchange is dropped by Flush.
    pipe.Send(0x0C, nullptr, 0);
    EXPECT_EQ(pipe.Flush(), 0);
    EXPECT_EQ(port->PendingInput(), 0u);
}

TEST(HidPipe, LongFramesSpanReportsOfTheDeclaredLength) {
    struct Case {
        int report_length;
        std::vector<size_t> carried;  // frame bytes per report
    } cases[] = {
        {65, {64, 64, 64, 8}},
        {33, {32, 32, 32, 32, 32, 32, 8}},
    };
    for (const auto& c : cases) {
        SimController sim;
        FakeHidBackend hid;
        auto port = hid.Attach(0x04D8, 0x003F, sim.HidDevice(), 65, c.report_length);
        HIDPipe pipe;
        ASSERT_TRUE(pipe.Open());
        std::vector<uint8_t> control(194, 0x42);  // start address 0x0010, 192 values: a 200-byte frame
        control[0] = 0x10;
        control[1] = 0x00;
        ASSERT_EQ(pipe.Send(0x01, control.data(), 194), 0);

        auto written = port->Written();
        ASSERT_EQ(written.size(), c.carried.size()) << c.report_length;
        size_t last = 200 - (c.carried.size() - 1) * static_cast<size_t>(c.report_length - 1);
        EXPECT_EQ(last, c.carried.back());
        for (const auto& report : written) EXPECT_EQ(report[0], 0);  // report id
        EXPECT_EQ(Hex(written[0].data(), 6), "00 FB FF C8 00 01");
        // The controller put the frame together again.
        ASSERT_EQ(sim.Requests(0x01).size(), 1u);
        auto channels = sim.State().channels;
        EXPECT_EQ(channels[0x10], 0x42);
        EXPECT_EQ(channels[0x10 + 191], 0x42);
        EXPECT_EQ(channels[0x10 + 192], 0);
    }
}

namespace {
// A device that takes the report id and no frame byte.
class StuckDevice : public ZuHidDevice {
public:
    int Write(const uint8_t*, size_t) override { return 1; }
    int ReadTimeout(uint8_t*, size_t, int) override { return 0; }
    int InputReportLength() const override { return 65; }
    int OutputReportLength() const override { return 65; }
};
}  // namespace

TEST(HidPipe, FailuresOfTheDeviceGiveSeven) {
    SimController sim;
    FakeHidBackend hid;
    auto port = hid.Attach(0x04D8, 0x003F, sim.HidDevice());
    HIDPipe pipe;
    ASSERT_TRUE(pipe.Open());
    ByteBuffer in(1024);

    port->FailWrites(true);
    EXPECT_EQ(pipe.Send(0x0C, nullptr, 0), 7);
    port->FailWrites(false);
    port->FailReads(true);
    EXPECT_EQ(pipe.Send(0x0C, nullptr, 0), 0);
    EXPECT_EQ(pipe.Recv(1024, 1000, &in), 7);
    port->FailReads(false);
    hid.Detach(port->Info().path);
    EXPECT_EQ(pipe.Send(0x0C, nullptr, 0), 7);
    EXPECT_EQ(pipe.Recv(1024, 1000, &in), 7);

    HIDPipe stuck(std::make_unique<StuckDevice>());
    EXPECT_EQ(stuck.Send(0x0C, nullptr, 0), 7);  // ends instead of writing forever
}

TEST(HidPipe, SimulatedLightDeviceSpeaksItsOwnDialect) {
    SimController sim;
    std::vector<uint8_t> image(40);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0xA0 + i);
    sim.Configure([&](SimControllerState& s) {
        s.light_device = true;
        s.light_upload = image;
    });
    FakeHidBackend hid;
    hid.Attach(0x04D8, 0x003F, sim.HidDevice());
    HIDPipe pipe;
    ASSERT_TRUE(pipe.Open());
    pipe.address = 0x01;

    EXPECT_EQ(Exchange(pipe, 0x0C, "01 00 00"), "8C 05 02");
    EXPECT_EQ(Exchange(pipe, 0x08, "80 00 00 00 AA BB"), "88 01");
    EXPECT_EQ(Exchange(pipe, 0x0D, "07"), "8D 01");
    EXPECT_EQ(Exchange(pipe, 0x0A, "24 00 00 00 08"), "8A 24 00 00 00 04 C4 C5 C6 C7");  // 4 of 8 remain
    EXPECT_EQ(Exchange(pipe, 0x10, "00 00 00 10 00 00 00"), "nothing");                // no firmware here
    auto state = sim.State();
    EXPECT_EQ(Hex(state.light_download.data() + 0x80, 2), "AA BB");
    EXPECT_EQ(state.keys, std::vector<uint16_t>{7});
}
