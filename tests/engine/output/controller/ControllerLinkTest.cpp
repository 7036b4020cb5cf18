// A controller that goes away and comes back: the link is opened again, the engine's
// watch hears it, and what the link still holds does not spoil the next transfer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ControllerRig.h"
#include "EngineHarness.h"
#include "EventData.h"
#include "ResultCodes.h"

namespace fs = std::filesystem;

namespace {

// A file the engine sends as the project file, removed at the end.
class ProjectFile {
public:
    explicit ProjectFile(const std::vector<uint8_t>& bytes)
        : path(fs::temp_directory_path() / ("zu_link_" + std::to_string(::getpid()) + ".zpj")) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~ProjectFile() { fs::remove(path); }
    std::string Request() const { return R"({"proj_path":")" + path.string() + R"("})"; }

    const fs::path path;
};

// What the engine's link watch told, in order.
class LinkWatch {
public:
    explicit LinkWatch(TestEngine& engine)
        : request_("{}", [this](EventData* reply) {
              std::lock_guard<std::mutex> lock(mutex_);
              heard_.push_back(reply->GetInt("connected"));
          }) {
        EXPECT_EQ(engine->Magic("DmxQControllerWatchLink", &request_), zu::kOk);
    }
    std::vector<int> Heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

private:
    std::mutex mutex_;
    std::vector<int> heard_;
    EventData request_;
};

}  // namespace

TEST(ControllerLink, ControllerStoppedMidDownloadTakesTheNextDownloadWholeOnceBack) {
    ControllerRig rig;
    const std::vector<uint8_t> project = RandomBytes(3000, 11);
    ProjectFile file(project);
    TestEngine engine("usb");
    LinkWatch watch(engine);
    ASSERT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kOk);

    // Switched off after its third block.
    auto switch_off = [&rig](size_t i, const std::string&) {
        if (i == 3) rig.sim.Stop();
        return std::string();
    };
    EXPECT_NE(engine.Run("DmxQControllerDownloadProjectFile", file.Request(), switch_off).code, zu::kOk);
    EXPECT_EQ(rig.sim.State().received.count(0x80), 0u);
    EXPECT_EQ(watch.Heard(), (std::vector<int>{1, 0}));

    // Still away: no link.
    EXPECT_EQ(engine.Run("DmxQControllerDownloadProjectFile", file.Request()).code, zu::kNoLink);
    EXPECT_EQ(engine.Run("DmxQControllerQueryDeviceInfo").code, zu::kNoLink);

    // Back at the same address: the same engine reaches it and the file arrives whole.
    ASSERT_EQ(rig.sim.StartTcp(rig.tcp_port), rig.tcp_port);
    EXPECT_EQ(engine.Run("DmxQControllerDownloadProjectFile", file.Request()).code, zu::kOk);
    const auto received = rig.sim.State().received;
    ASSERT_EQ(received.count(0x80), 1u);
    EXPECT_EQ(received.at(0x80), project);
    EXPECT_EQ(watch.Heard(), (std::vector<int>{1, 0, 1}));
}

TEST(ControllerLink, UsbControllerPulledOutAndPluggedInIsReachedAgain) {
    ControllerRig rig;
    auto device = rig.Device(Link::kHid);
    EXPECT_EQ(device->KeyPress(1), zu::kOk);
    rig.UnplugUsb();
    EXPECT_NE(device->KeyPress(2), zu::kOk);
    EXPECT_EQ(device->KeyPress(2), zu::kNoLink);
    rig.PlugUsb();
    EXPECT_EQ(device->KeyPress(3), zu::kOk);
    EXPECT_EQ(rig.sim.State().keys, (std::vector<uint16_t>{1, 3}));
}

// A block's answer that comes after its time limit fails that download; it is still on
// the link when the next download starts.
TEST(ControllerLink, LateBlockAnswerDoesNotFailTheNextDownload) {
    ControllerRig rig;
    auto device = rig.Device(Link::kTcp);
    const std::vector<uint8_t> first = RandomBytes(600, 1), second = RandomBytes(500, 2);
    rig.sim.InjectFault(SimFault::kHeld, 0x08);
    EXPECT_EQ(device->Download(0x05, first.data(), static_cast<uint32_t>(first.size()), {}), zu::kFail);
    rig.sim.ReleaseHeldAnswers();

    EXPECT_EQ(device->Download(0x05, second.data(), static_cast<uint32_t>(second.size()), {}), zu::kOk);
    const auto received = rig.sim.State().received;
    ASSERT_EQ(received.count(0x05), 1u);
    EXPECT_EQ(received.at(0x05), second);
}

// A controller that restarts without closing its connection (a power cut), or whose
// answer comes late (a cable out for a moment): the first command afterwards works.
TEST(ControllerLink, FirstCommandAfterAControllerRestartWorks) {
    const struct {
        const char* name;
        std::function<void(SimController&, TestEngine&)> cut;
    } cases[] = {
        {"restart without a closed connection", [](SimController& sim, TestEngine&) { sim.ForgetTcpClients(); }},
        {"late answer of the cut exchange",
         [](SimController& sim, TestEngine& engine) {
             sim.InjectFault(SimFault::kHeld, 0x0D);
             EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":7})").code, zu::kFail);  // no answer
             sim.ReleaseHeldAnswers();
         }},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        TestEngine engine("usb");
        ASSERT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kOk);
        EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":1})").code, zu::kOk) << c.name;
        c.cut(rig.sim, engine);
        // A command that read what the link held would take the late answer for its own.
        CommandResult ack = engine.Run("DmxQControllerControlWithAck", R"({"start_addr":1,"light_data":[5]})");
        EXPECT_EQ(ack.code, zu::kOk) << c.name;
        EXPECT_EQ(ack.Int("status"), 1) << c.name;
        EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":2})").code, zu::kOk) << c.name;
        const auto keys = rig.sim.State().keys;
        ASSERT_FALSE(keys.empty()) << c.name;
        EXPECT_EQ(keys.front(), 1) << c.name;
        EXPECT_EQ(keys.back(), 2) << c.name;
    }
}

namespace {

// A transfer of the project file that the controller holds at its first block until
// released, run on a thread of its own.
class HeldTransfer {
public:
    HeldTransfer(ControllerRig& rig, TestEngine& engine, const ProjectFile& file) : rig_(rig) {
        rig_.sim.Hold(0x08);
        thread_ = std::thread([this, &engine, &file] {
            result_ = engine.Run("DmxQControllerDownloadProjectFile", file.Request()).code;
        });
        for (int i = 0; i < 500 && rig_.sim.Held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(rig_.sim.Held(), 0) << "the transfer never reached its first block";
    }
    ~HeldTransfer() { Finish(); }
    int Finish() {
        if (thread_.joinable()) {
            rig_.sim.Release();
            thread_.join();
        }
        return result_;
    }

private:
    ControllerRig& rig_;
    std::thread thread_;
    int result_ = -1;
};

}  // namespace

// During a transfer the commands that read what the engine knows of the link answer it;
// those that would put frames on the link are turned away, and the status the watch
// tells turns connected at the transfer's first answered exchange, not at its end.
TEST(ControllerLink, StateCommandsAnswerDuringATransfer) {
    ControllerRig rig;
    const std::vector<uint8_t> project = RandomBytes(2000, 5);
    ProjectFile file(project);
    TestEngine engine("usb");
    ASSERT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kOk);
    LinkWatch watch(engine);
    rig.sim.Stop();
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":1})").code, zu::kNoLink);
    EXPECT_EQ(watch.Heard(), std::vector<int>{0});
    ASSERT_EQ(rig.sim.StartTcp(rig.tcp_port), rig.tcp_port);

    HeldTransfer transfer(rig, engine, file);
    EXPECT_EQ(watch.Heard(), (std::vector<int>{0, 1}));  // the transfer's start was answered

    CommandResult connected = engine.Run("DmxQControllerConnected");
    EXPECT_EQ(connected.code, zu::kOk);
    EXPECT_EQ(connected.Int("connected"), 1);
    CommandResult linked = engine.Run("DmxQControllerLinked");
    EXPECT_EQ(linked.code, zu::kOk);
    EXPECT_EQ(linked.Int("linked"), 1);
    EXPECT_EQ(engine.Run("GetCountOfArea").code, zu::kOk);
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":2})").code, zu::kWriteFailed);
    EXPECT_EQ(engine.Run("DmxQControllerControl", R"({"start_addr":1,"light_data":[9]})").code, zu::kWriteFailed);

    EXPECT_EQ(transfer.Finish(), zu::kOk);
    EXPECT_EQ(rig.sim.State().received.at(0x80), project);
    EXPECT_TRUE(rig.sim.State().keys.empty());
}

// The USB light device shares the controller's USB ids: its commands during a USB
// transfer put no frame on the device and leave the transfer's result and bytes alone.
TEST(ControllerLink, LightDeviceCommandsStayOutOfAUsbTransfer) {
    ControllerRig rig;
    const std::vector<uint8_t> project = RandomBytes(1500, 9);
    ProjectFile file(project);
    TestEngine engine("usb");
    ASSERT_EQ(engine.Run("DmxLightConnect").code, zu::kOk);  // the same device, opened a second time

    HeldTransfer transfer(rig, engine, file);
    rig.sim.ClearTranscript();
    const std::pair<const char*, const char*> light[] = {
        {"DmxLightControl", R"({"start_addr":1,"light_data":[1,2,3]})"},
        {"DmxLightKeyPress", R"({"key":3})"},
        {"DmxLightQueryDeviceInfo", "{}"},
        {"DmxLightDisableDecode", "{}"},
        {"DmxLightConnect", "{}"},
    };
    for (const auto& [command, json] : light) EXPECT_EQ(engine.Run(command, json).code, zu::kWriteFailed) << command;
    EXPECT_EQ(engine.Run("DmxLightConnected").code, zu::kOk);
    EXPECT_TRUE(rig.sim.Transcript().empty());  // nothing reached the device meanwhile

    EXPECT_EQ(transfer.Finish(), zu::kOk);
    const auto received = rig.sim.State().received;
    ASSERT_EQ(received.count(0x80), 1u);
    EXPECT_EQ(received.at(0x80), project);
    EXPECT_TRUE(rig.sim.State().keys.empty());
}

// A progress callback that throws out of a transfer's exchange leaves the engine whole:
// other threads get it at once, and this thread's later commands still tell the watch.
TEST(ControllerLink, ProgressCallbackThatThrowsLeavesTheEngineWhole) {
    ControllerRig rig;
    ProjectFile file(RandomBytes(2000, 4));
    TestEngine engine("usb");
    ASSERT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kOk);
    LinkWatch watch(engine);
    EventData request(file.Request(), [](EventData*) { throw std::runtime_error("the window went away"); });
    EXPECT_THROW(engine->Magic("DmxQControllerDownloadProjectFile", &request), std::runtime_error);

    auto other = std::async(std::launch::async, [&engine] { return engine.Run("GetCountOfArea").code; });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the engine stayed locked";
    EXPECT_EQ(other.get(), zu::kOk);

    rig.sim.Stop();
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":1})").code, zu::kNoLink);
    ASSERT_FALSE(watch.Heard().empty());
    EXPECT_EQ(watch.Heard().back(), 0);
}

// A stream reset in the middle of an exchange by a controller that cannot be reached
// again is a failed read (8), not a bad answer (1).
TEST(ControllerLink, StreamResetDuringAnExchangeGivesEight) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto pipe = std::make_unique<TCPPipe>();
    pipe->Open("127.0.0.1", ntohs(address.sin_port), 2000);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(listener);  // nobody to connect to again
    VantoDevice device(std::move(pipe), "test");

    // The controller resets the connection at the request's first bytes.
    std::thread controller([accepted] {
        pollfd in{accepted, POLLIN, 0};
        ::poll(&in, 1, 5000);
        linger reset{1, 0};
        ::setsockopt(accepted, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(accepted);
    });
    EXPECT_EQ(device.KeyPress(1), zu::kNetRead);
    controller.join();
}
