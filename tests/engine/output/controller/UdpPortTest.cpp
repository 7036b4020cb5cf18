// The local UDP port that the engine speaks from (8890 outside tests) is one process's alone:
// a second engine on the machine, or any other program holding the port, never receives the
// first one's answers, and the one that cannot have the port says so and speaks from another.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ControllerRig.h"
#include "DmxLog.h"
#include "EventData.h"
#include "ResultCodes.h"
#include "TempFolder.h"
#include "TestHost.h"
#include "output/controller/VantoMng.h"

namespace {

constexpr char kIdentifier[] = "123456789ABC";

// Waits until the controller has dealt with everything sent to it so far, its answers
// included: the start of a frame that never ends is sent and its rejection awaited.
void Settle(SimController& sim, int port, const std::string& address) {
    auto rejected = [&] {
        size_t n = 0;
        for (const SimFrameRecord& r : sim.Transcript()) n += r.note == "rejected" ? 1 : 0;
        return n;
    };
    const size_t before = rejected();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const char junk = static_cast<char>(0xFB);
    sendto(fd, &junk, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    for (int look = 0; look < 100000 && rejected() == before; ++look) sched_yield();
    ASSERT_GT(rejected(), before);
}

// The UDP port the test host's network selection speaks from, and the one it was told is
// taken (0 when it had its own), from the selection's reply.
struct PortReport {
    int port = -1;
    int taken = -1;
};

PortReport SelectionReport(TestHost& host, const std::string& address) {
    const CommandResult r = host.Run("SetCurrentDevice", R"({"type":"network","path":")" + address + R"("})");
    PortReport report;
    if (r.replies.size() != 1) return report;
    EventData reply(r.replies[0]);
    if (!reply.GetInt("udp_port", report.port) || !reply.GetInt("udp_port_taken", report.taken)) return {};
    return report;
}

std::string Key(int key) { return R"({"key":)" + std::to_string(key) + "}"; }

std::string DownloadRequest(const std::string& path, int universe) {
    return R"({"path":")" + path + R"(","universe_id":)" + std::to_string(universe) + "}";
}

// The ports of one test: the controllers' (UDP and TCP) and the local one both engines are
// asked to speak from; and the files each engine downloads, the second's on the drive.
struct Setting {
    Setting(int udp, int tcp)
        : local(FreeUdpPort()),
          remote("ZU_UDP_PORT", udp),
          remote_tcp("ZU_TCP_PORT", tcp),
          local_env("ZU_UDP_LOCAL_PORT", local),
          their_path(dir.Write("theirs.bin", std::string(their_file.begin(), their_file.end())).string()) {}

    const int local;
    EnvOverride remote, remote_tcp, local_env;
    TempFolder dir;
    const std::vector<uint8_t> my_file = RandomBytes(2000, 61);
    const std::vector<uint8_t> their_file = RandomBytes(3000, 62);
    const std::string their_path;
};

}  // namespace

// Two engine processes, each with its own controller over UDP, both asked to speak from the
// same local port: the second cannot have it and is told so; every command and download of
// each reaches its own controller and is answered right, while both run.
TEST(TwoEngines, EachWithItsOwnControllerGetsItsOwnAnswers) {
    SimController mine, theirs;
    const int port = mine.StartUdp(0, "127.0.0.2");
    ASSERT_GT(port, 0);
    ASSERT_EQ(theirs.StartUdp(port, "127.0.0.3"), port);
    const int tcp = theirs.StartTcp(0, "127.0.0.3");
    ASSERT_GT(tcp, 0);
    theirs.Configure([](SimControllerState& s) {
        s.device_code = 6;
        s.identifier = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45};
    });
    Setting setting(port, tcp);
    ASSERT_FALSE(setting.dir.path.empty());
    const int local = setting.local;
    const std::vector<uint8_t>& my_file = setting.my_file;
    const std::vector<uint8_t>& their_file = setting.their_file;
    const std::string& their_path = setting.their_path;

    VantoMng mng;
    ASSERT_EQ(mng.Connect("network", "127.0.0.2"), zu::kOk);
    EXPECT_EQ(mng.DiscoveryPipe().LocalPort(), local);
    EXPECT_EQ(mng.DiscoveryPipe().TakenLocalPort(), 0);
    VantoDevice* device = mng.FindDevice(kIdentifier);
    ASSERT_NE(device, nullptr);

    TestHost other({ZUDMX_RUN, "network", "127.0.0.3"}, {"ZU_CLOUD_PORT=off"});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(other.Run("DmxQControllerQueryDeviceInfo").replies,
                  std::vector<std::string>{R"({"device_code":6,"software_version":258,"uuid":"ABCDEF012345"})"});
        int code = 0;
        EXPECT_EQ(device->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);
        EXPECT_EQ(code, 5);
        EXPECT_EQ(other.Run("DmxQControllerKeyPress", Key(100 + round)).code, zu::kOk);
        EXPECT_EQ(device->KeyPress(static_cast<uint16_t>(round)), zu::kOk);
        EXPECT_EQ(other.Run("DmxQControllerDownload", DownloadRequest(their_path, 2)).code, zu::kOk);
        EXPECT_EQ(device->Download(0x01, my_file.data(), static_cast<uint32_t>(my_file.size()), {}), zu::kOk);
    }
    const SimControllerState my_state = mine.State();
    EXPECT_EQ(my_state.keys, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(my_state.received, (std::map<uint8_t, std::vector<uint8_t>>{{0x01, my_file}}));
    const SimControllerState their_state = theirs.State();
    EXPECT_EQ(their_state.keys, (std::vector<uint16_t>{100, 101, 102}));
    EXPECT_EQ(their_state.received, (std::map<uint8_t, std::vector<uint8_t>>{{0x02, their_file}}));

    const PortReport told = SelectionReport(other, "127.0.0.3");
    EXPECT_EQ(told.taken, local);
    EXPECT_GT(told.port, 0);
    EXPECT_NE(told.port, local);
}

namespace {

struct OneControllerCase {
    const char* name;
    bool to_engine_port;  // the controller answers to the engine's port only, else to the request's
};

const OneControllerCase kOneControllerCases[] = {
    {"answers to the request's port", false},
    {"answers to the engine's port only", true},
};

}  // namespace

// Two engine processes with one controller. The first holds the port; the second, told that
// the port is taken, works with a controller that answers to the request's port and fails
// with a code with one that answers only to the engine's port. The first's commands and
// downloads are right throughout, and no answer reaches the engine that did not ask.
TEST(TwoEngines, OneControllerForBoth) {
    for (const OneControllerCase& c : kOneControllerCases) {
        SCOPED_TRACE(c.name);
        SimController sim;
        const int port = sim.StartUdp(0, "127.0.0.1");
        ASSERT_GT(port, 0);
        const int tcp = sim.StartTcp(0, "127.0.0.1");
        ASSERT_GT(tcp, 0);
        Setting setting(port, tcp);
        ASSERT_FALSE(setting.dir.path.empty());
        const int local = setting.local;
        const std::vector<uint8_t>& my_file = setting.my_file;
        const std::vector<uint8_t>& their_file = setting.their_file;
        const std::string& their_path = setting.their_path;
        sim.SetUdpAnswers(c.to_engine_port ? local : 0, false);

        VantoMng mng;
        ASSERT_EQ(mng.Connect("network", "127.0.0.1"), zu::kOk);
        VantoDevice* device = mng.FindDevice(kIdentifier);
        ASSERT_NE(device, nullptr);

        TestHost other({ZUDMX_RUN, "network", "127.0.0.1"}, {"ZU_CLOUD_PORT=off"});
        ASSERT_EQ(other.Run("GetCountOfArea").code, zu::kOk);  // created: its scan is over
        Settle(sim, port, "127.0.0.1");                          // and what it was answered arrived
        std::vector<uint16_t> keys;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const CommandResult info = other.Run("DmxQControllerQueryDeviceInfo");
            const CommandResult press = other.Run("DmxQControllerKeyPress", Key(100 + round));
            const CommandResult download = other.Run("DmxQControllerDownload", DownloadRequest(their_path, 2));
            if (c.to_engine_port) {
                // Its scan heard nobody: there is no controller to speak to.
                EXPECT_EQ(info.code, zu::kNoLink);
                EXPECT_EQ(press.code, zu::kNoLink);
                EXPECT_EQ(download.code, zu::kNoLink);
            } else {
                EXPECT_EQ(info.code, zu::kOk);
                EXPECT_EQ(info.replies,
                          std::vector<std::string>{R"({"device_code":5,"software_version":258,"uuid":"123456789ABC"})"});
                EXPECT_EQ(press.code, zu::kOk);
                EXPECT_EQ(download.code, zu::kOk);
                keys.push_back(static_cast<uint16_t>(100 + round));
            }
            int code = 0;
            EXPECT_EQ(device->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);
            EXPECT_EQ(code, 5);
            EXPECT_EQ(device->KeyPress(static_cast<uint16_t>(round)), zu::kOk);
            keys.push_back(static_cast<uint16_t>(round));
            EXPECT_EQ(device->Download(0x01, my_file.data(), static_cast<uint32_t>(my_file.size()), {}), zu::kOk);
        }
        const SimControllerState state = sim.State();
        EXPECT_EQ(state.keys, keys);
        ASSERT_EQ(state.received.count(0x01), 1u);
        EXPECT_EQ(state.received.at(0x01), my_file);
        EXPECT_EQ(state.received.count(0x02), c.to_engine_port ? 0u : 1u);
        if (!c.to_engine_port && state.received.count(0x02) == 1) {
            EXPECT_EQ(state.received.at(0x02), their_file);
        }

        const PortReport told = SelectionReport(other, "127.0.0.1");
        EXPECT_EQ(told.taken, local);
        EXPECT_NE(told.port, local);
    }
}

// Another program holds the port (a socket of the test, as another program would): the
// engine's pipe says so in the log and speaks from a free port, where a controller that
// answers to the request's port is reached and one that answers only to the taken port
// gives the code of no answer.
TEST(UdpPortTaken, PipeSaysSoAndSpeaksFromAFreePort) {
    ControllerRig rig;
    const int held = FreeUdpPort();
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(held));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);  // every address
    std::vector<std::string> log;
    DmxLogSetObserver([&](int level, const std::string& tag, const std::string& text) {
        if (tag == "VantoMng" && level == kLogError) log.push_back(text);
    });
    auto udp = std::make_unique<UDPPipe>();
    udp->Open("127.0.0.1", false, rig.udp_port, held);
    UDPPipe* pipe = udp.get();
    DmxLogSetObserver({});
    EXPECT_EQ(pipe->TakenLocalPort(), held);
    const int spoken = pipe->LocalPort();
    EXPECT_GT(spoken, 0);
    EXPECT_NE(spoken, held);
    EXPECT_EQ(log, std::vector<std::string>{"local UDP port " + std::to_string(held) +
                                            " is taken by another program; speaking from port " +
                                            std::to_string(spoken)});

    VantoDevice device(std::move(udp), "test");
    EXPECT_EQ(device.KeyPress(1), zu::kOk);
    rig.sim.SetUdpAnswers(held, false);
    EXPECT_EQ(device.KeyPress(2), zu::kFail);
    EXPECT_EQ(rig.sim.State().keys, (std::vector<uint16_t>{1, 2}));
    close(holder);
}
