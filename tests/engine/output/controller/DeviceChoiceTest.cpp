// "ScanConnectedDevice" and "SetCurrentDevice", and the controller manager an engine
// is created with.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "ByteText.h"
#include "ControllerRig.h"
#include "EngineHarness.h"
#include "ResultCodes.h"
#include "output/controller/VantoMng.h"
#include "output/links/NetDiscovery.h"

namespace {

// Puts a list of interface addresses in place of the host's for one test.
class FakeInterfaces {
public:
    explicit FakeInterfaces(std::vector<std::string> addresses, int result = 0) {
        NetDiscovery::SetInterfaceSource([=](std::vector<std::string>* out) {
            out->insert(out->end(), addresses.begin(), addresses.end());
            return result;
        });
    }
    ~FakeInterfaces() { NetDiscovery::SetInterfaceSource({}); }
};

// The tool that makes the virtual interfaces of the namespace tests (iproute2).
constexpr const char* kIpTool = "/usr/sbin/ip";
bool HaveIpTool() { return access(kIpTool, X_OK) == 0; }

TEST(ScanConnectedDevice, ListsUsbControllersAndEveryNetworkThatAnswers) {
    // lo carries all of 127.0.0.0/8: 127.0.0.255 is an ordinary loopback address there,
    // where a controller listens for the requests meant for two interfaces.
    SimController sim;
    const int port = sim.StartUdp(0, "127.0.0.255");
    ASSERT_GT(port, 0);
    EnvOverride udp("ZU_UDP_PORT", port);
    FakeInterfaces interfaces({"127.0.0.7", "127.0.0.9"});

    SimController other;
    FakeHidBackend hid;
    auto controller = hid.Attach(0x04D8, 0x003F, sim.HidDevice());
    hid.Attach(0x04D8, 0x0040, other.HidDevice());  // same maker, another product

    TestEngine engine("demo");
    CommandResult r = engine.Run("ScanConnectedDevice");
    EXPECT_EQ(r.code, zu::kOk);
    ASSERT_EQ(r.replies.size(), 1u);
    EXPECT_EQ(r.replies[0], R"({"usb":[")" + controller->Info().path + R"("],"network":["127.0.0.255"]})");
    auto requests = sim.Requests(0x0C);
    ASSERT_EQ(requests.size(), 2u);  // one per interface, both answered, listed once
    EXPECT_EQ(Hex(requests[1]), "FB FF 06 00 0C F4");
}

TEST(ScanConnectedDevice, FailedInterfaceQueryLeavesTheNetworkListEmpty) {
    FakeInterfaces broken({"10.1.2.3"}, -1);
    FakeHidBackend hid;
    TestEngine engine("demo");
    CommandResult r = engine.Run("ScanConnectedDevice");
    EXPECT_EQ(r.code, zu::kOk);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"usb":[],"network":[]})"});
}

// The scan waits for network answers without the engine lock: commands from other threads
// (and the playback tick) go on meanwhile.
TEST(ScanConnectedDevice, OtherCommandsAnswerWhileAScanWaits) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    NetDiscovery::SetInterfaceSource([&entered, released](std::vector<std::string>*) {
        entered.set_value();
        released.wait();
        return -1;
    });
    FakeHidBackend hid;
    TestEngine engine("demo");
    std::thread scan([&engine] { EXPECT_EQ(engine.Run("ScanConnectedDevice").code, zu::kOk); });
    entered.get_future().wait();

    std::promise<int> answered;
    std::future<int> count = answered.get_future();
    std::thread other([&engine, &answered] { answered.set_value(engine.Run("GetCountOfArea").code); });
    const bool in_time = count.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    other.join();
    scan.join();
    NetDiscovery::SetInterfaceSource({});
    EXPECT_TRUE(in_time) << "the other command waited for the scan";
    EXPECT_EQ(count.get(), zu::kOk);
}

TEST(ScanConnectedDevice, RequestGoesToTheDot255AddressOfEachInterface) {
    const std::pair<std::string, std::string> cases[] = {
        {"10.0.0.5", "10.0.0.255"}, {"192.168.1.20", "192.168.1.255"}, {"172.16.9.1", "172.16.9.255"}, {"", ""}};
    for (const auto& [address, target] : cases) EXPECT_EQ(NetDiscovery::BroadcastAddressOf(address), target);
}

TEST(ScanConnectedDevice, RequestAlsoGoesToTheBroadcastAddressOfTheInterfaceNetwork) {
    const struct {
        const char* address;
        const char* mask;
        const char* broadcast;
    } cases[] = {
        {"10.1.2.3", "255.255.254.0", "10.1.3.255"},      // /23
        {"172.16.9.1", "255.255.0.0", "172.16.255.255"},  // /16
        {"10.9.9.1", "255.255.255.252", "10.9.9.3"},      // /30
        {"192.168.1.20", "255.255.255.0", "192.168.1.255"},
        {"10.9.9.1", "255.255.255.254", ""},  // /31 and /32 have no broadcast address
        {"10.9.9.1", "255.255.255.255", ""},
        {"10.9.9.1", "", ""},
        {"nonsense", "255.255.255.0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetDiscovery::SubnetBroadcastOf(c.address, c.mask), c.broadcast) << c.address << "/" << c.mask;
}

// A controller listening on a /23 and a /30 network of a network namespace of the test's
// own (nothing leaves it): the requests to the networks' broadcast addresses reach it.
// The thread that makes the namespace runs the simulated controller and the engine in it.
TEST(ScanConnectedDevice, FindsControllersOnNetworksThatAreNotSlash24) {
    if (!HaveIpTool()) GTEST_SKIP() << kIpTool << " (iproute2) is not installed";
    bool in_namespace = false;
    std::thread inside([&] {
        if (unshare(CLONE_NEWNET) != 0) return;
        in_namespace = true;
        // Each network on one end of a pair of virtual interfaces whose other end has no address.
        const char* setup =
            "/usr/sbin/ip link set lo up && "
            "/usr/sbin/ip link add zu23 type veth peer name zu23p && /usr/sbin/ip addr add 10.1.2.3/23 dev zu23 && "
            "/usr/sbin/ip link set zu23p up && /usr/sbin/ip link set zu23 up && "
            "/usr/sbin/ip link add zu30 type veth peer name zu30p && /usr/sbin/ip addr add 10.9.9.1/30 dev zu30 && "
            "/usr/sbin/ip link set zu30p up && /usr/sbin/ip link set zu30 up";
        ASSERT_EQ(std::system(setup), 0);
        FakeHidBackend hid;
        SimController sim;
        const int port = sim.StartUdpInOwnNamespace(0);
        ASSERT_GT(port, 0);
        EnvOverride udp("ZU_UDP_PORT", port);
        EnvOverride every("ZU_DISCOVERY_ADDRS", "");
        TestEngine engine("demo");
        CommandResult r = engine.Run("ScanConnectedDevice");
        ASSERT_EQ(r.code, zu::kOk);
        zu::json::Document reply = r.Doc();
        ASSERT_TRUE(reply.IsObject() && reply.HasMember("network"));
        std::vector<std::string> found;
        for (const auto& address : reply["network"].GetArray()) found.emplace_back(address.GetString());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (std::vector<std::string>{"10.1.2.3", "10.9.9.1"})) << r.replies[0];
    });
    inside.join();
    if (!in_namespace) GTEST_SKIP() << "no network namespace can be made here";
}

// The engine in one network namespace of the test's own, the controller in another,
// joined by a pair of virtual interfaces: the requests of "ScanConnectedDevice" come
// back to the engine's own discovery socket, and the scan after it does not take them
// for a controller's answer.
TEST(ControllerScan, ScanAfterScanConnectedDeviceIgnoresTheEnginesOwnRequests) {
    if (!HaveIpTool()) GTEST_SKIP() << kIpTool << " (iproute2) is not installed";
    std::promise<pid_t> controller_ns;
    std::promise<bool> moved;  // the engine's side has moved the controller's end of the pair in
    std::promise<int> controller_port;
    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    bool made = false;
    std::thread controller([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            controller_ns.set_value(0);
            return;
        }
        controller_ns.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
        SimController sim;
        int port = 0;
        if (moved.get_future().get() &&
            std::system("/usr/sbin/ip link set lo up && /usr/sbin/ip addr add 10.77.0.2/24 dev zub && "
                        "/usr/sbin/ip link set zub up") == 0)
            port = sim.StartUdpInOwnNamespace(0);
        controller_port.set_value(port);
        finished.wait();
    });
    std::thread engine_side([&] {
        const pid_t other = controller_ns.get_future().get();
        if (other == 0) return;
        if (unshare(CLONE_NEWNET) != 0) {
            moved.set_value(false);
            return;
        }
        made = true;
        const std::string setup = "/usr/sbin/ip link set lo up && /usr/sbin/ip link add zua type veth peer name zub && "
                                  "/usr/sbin/ip link set zub netns " + std::to_string(other) +
                                  " && /usr/sbin/ip addr add 10.77.0.1/24 dev zua && /usr/sbin/ip link set zua up";
        const bool set_up = std::system(setup.c_str()) == 0;
        moved.set_value(set_up);
        ASSERT_TRUE(set_up);
        const int port = controller_port.get_future().get();
        ASSERT_GT(port, 0);
        EnvOverride udp("ZU_UDP_PORT", port);
        EnvOverride local("ZU_UDP_LOCAL_PORT", port);  // the engine's discovery hears what goes to the port
        EnvOverride every("ZU_DISCOVERY_ADDRS", "");
        FakeHidBackend hid;
        TestEngine engine("broadcast", "10.77.0.255");
        ASSERT_EQ(engine.Run("ScanConnectedDevice").code, zu::kOk);
        CommandResult scan = engine.Run("DmxQControllerMngScan");
        EXPECT_EQ(scan.code, zu::kOk);
        ASSERT_EQ(scan.replies.size(), 1u);
        EXPECT_EQ(scan.replies[0], R"({"clients":["10.77.0.2"],"uuids":["123456789ABC"]})");
    });
    engine_side.join();
    done.set_value();
    controller.join();
    if (!made) GTEST_SKIP() << "no network namespace can be made here";
}

// ZU_DISCOVERY_ADDRS: the requests go to the addresses named, each once, and to no other.
// Each target's progress shows a line for every answer heard (a copy too) and one for each
// of the ten attempts that heard nothing; a controller is listed once.
TEST(ScanConnectedDevice, NamedDiscoveryAddressesAreTheOnlyTargets) {
    SimController first, second, unnamed;
    const int port = first.StartUdp(0, "127.0.0.2");
    ASSERT_GT(port, 0);
    ASSERT_EQ(second.StartUdp(port, "127.0.0.3"), port);
    ASSERT_EQ(unnamed.StartUdp(port, "127.0.0.4"), port);
    first.CopyAfter(0x0C, 20);
    EnvOverride udp("ZU_UDP_PORT", port);
    EnvOverride named("ZU_DISCOVERY_ADDRS", "127.0.0.2, 127.0.0.3,127.0.0.2,not-an-address,");
    FakeHidBackend hid;
    TestEngine engine("demo");
    testing::internal::CaptureStdout();
    CommandResult r = engine.Run("ScanConnectedDevice");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, zu::kOk);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"usb":[],"network":["127.0.0.2","127.0.0.3"]})"});
    const auto silent = [](int n) {
        std::string lines;
        for (int i = 0; i < n; ++i) lines += "from_addr:,-1\n";
        return lines;
    };
    EXPECT_EQ(printed, "scan at ip :127.0.0.2\n" + std::string("from_addr:127.0.0.2,15\n") + "from_addr:127.0.0.2,15\n" +
                           silent(8) + "scan at ip :127.0.0.3\n" + "from_addr:127.0.0.3,15\n" + silent(9) +
                           "find device ip :127.0.0.2\nfind device ip :127.0.0.3\n");
    EXPECT_EQ(first.Requests(0x0C).size(), 1u);
    EXPECT_EQ(second.Requests(0x0C).size(), 1u);
    EXPECT_TRUE(unnamed.Requests(0x0C).empty());
}

// In a network namespace of the test's own with an interface on 10.1.2.3/24 and a
// controller on every address: naming loopback keeps the requests off the interface's
// network, which a scan without the setting reaches.
TEST(ScanConnectedDevice, NamedDiscoveryAddressesKeepRequestsOffTheInterfaces) {
    if (!HaveIpTool()) GTEST_SKIP() << kIpTool << " (iproute2) is not installed";
    bool in_namespace = false;
    std::thread inside([&] {
        if (unshare(CLONE_NEWNET) != 0) return;
        in_namespace = true;
        ASSERT_EQ(std::system("/usr/sbin/ip link set lo up && "
                              "/usr/sbin/ip link add zu24 type veth peer name zu24p && "
                              "/usr/sbin/ip addr add 10.1.2.3/24 dev zu24 && "
                              "/usr/sbin/ip link set zu24p up && /usr/sbin/ip link set zu24 up"),
                  0);
        FakeHidBackend hid;
        SimController sim;
        const int port = sim.StartUdpInOwnNamespace(0);
        ASSERT_GT(port, 0);
        EnvOverride udp("ZU_UDP_PORT", port);
        TestEngine engine("demo");
        {
            EnvOverride named("ZU_DISCOVERY_ADDRS", "127.0.0.1");
            CommandResult r = engine.Run("ScanConnectedDevice");
            EXPECT_EQ(r.replies, std::vector<std::string>{R"({"usb":[],"network":["127.0.0.1"]})"});
            EXPECT_EQ(sim.Requests(0x0C).size(), 1u);
        }
        EnvOverride every("ZU_DISCOVERY_ADDRS", "");
        CommandResult r = engine.Run("ScanConnectedDevice");
        ASSERT_EQ(r.replies.size(), 1u);
        EXPECT_NE(r.replies[0].find("\"10.1.2.3\""), std::string::npos) << r.replies[0];
    });
    inside.join();
    if (!in_namespace) GTEST_SKIP() << "no network namespace can be made here";
}

TEST(SetCurrentDevice, ChoosesTheLinkOfTheControllerManager) {
    ControllerRig rig;
    TestEngine engine("usb");
    VantoMng* mng = engine->controller_manager;
    ASSERT_NE(mng, nullptr);

    const std::pair<const char*, int> refused[] = {
        {R"({"type":"usb"})", zu::kFail},
        {R"({"path":"x"})", zu::kFail},
        {R"({"type":1,"path":"x"})", zu::kFail},
        {R"({"type":"serial","path":"x"})", zu::kFail},
    };
    for (const auto& [json, code] : refused) {
        CommandResult r = engine.Run("SetCurrentDevice", json);
        EXPECT_EQ(r.code, code) << json;
        EXPECT_TRUE(r.replies.empty());
        EXPECT_NE(mng->FindDevice("usb"), nullptr) << json;  // nothing changed
    }

    EXPECT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kOk);
    EXPECT_EQ(mng->FindDevice("usb"), nullptr);
    ASSERT_NE(mng->FindDevice("123456789ABC"), nullptr);
    EXPECT_TRUE(mng->FindDevice("123456789ABC")->LinkOpen());

    EXPECT_EQ(engine.Run("SetCurrentDevice", R"({"type":"usb","path":"x"})").code, zu::kOk);
    ASSERT_NE(mng->FindDevice("usb"), nullptr);
    EXPECT_TRUE(mng->FindDevice("usb")->LinkOpen());
}

TEST(SetCurrentDevice, DemoEngineHasNoControllerManager) {
    TestEngine engine("demo");
    EXPECT_EQ(engine->controller_manager, nullptr);
    EXPECT_EQ(engine.Run("SetCurrentDevice", R"({"type":"usb","path":""})").code, zu::kFail);
}

TEST(EngineCreation, NetworkModeFindsTheControllerAtTheLink) {
    ControllerRig rig;
    TestEngine engine("network", "127.0.0.1");
    VantoMng* mng = engine->controller_manager;
    ASSERT_NE(mng, nullptr);
    VantoDevice* device = mng->FindDevice("123456789ABC");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->KeyPress(9), zu::kOk);
    EXPECT_EQ(rig.sim.State().keys, std::vector<uint16_t>{9});
}

}  // namespace
