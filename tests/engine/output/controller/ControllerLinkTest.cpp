// A controller that goes away and comes back: the link is opened again, the engine's
// watch hears it, and what the link still holds does not spoil the next transfer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
#include "TempFolder.h"
#include "output/controller/LinkStep.h"

namespace fs = std::filesystem;

namespace {

// A file the engine sends as the project file, removed at the end.
class ProjectFile {
public:
    explicit ProjectFile(const std::vector<uint8_t>& bytes)
        : path(folder.path / "link.zpj") {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Request() const { return R"({"proj_path":")" + path.string() + R"("})"; }

    TempFolder folder;
    const fs::path path;
};

// What the engine's link watch told, in order.
class LinkWatch {
public:
    explicit LinkWatch(TestEngine& engine)
        : request_("{}", [this](EventData* reply) {
              std::lock_guard<std::mutex> lock(mutex_);
              heard_.push_back(reply->GetInt("connected"));
              told_.push_back(std::to_string(reply->GetInt("connected")) +
                              (reply->Has("answers") ? " answers " + std::to_string(reply->GetInt("answers")) : ""));
          }) {
        EXPECT_EQ(engine->Magic("DmxQControllerWatchLink", &request_), zu::kOk);
    }
    std::vector<int> Heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }
    // Each reply as "connected", with " answers n" when it says so.
    std::vector<std::string> Told() {
        std::lock_guard<std::mutex> lock(mutex_);
        return told_;
    }

private:
    std::mutex mutex_;
    std::vector<int> heard_;
    std::vector<std::string> told_;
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

// A USB controller that stays attached but answers nothing (reached before the watch
// began): the unanswered request finds it gone, the next command's unanswered probes tell
// the watch that it does not answer (and fail with the USB read's code), more of them
// tell nothing new; answering again it is reached, and pulled out it is gone.
TEST(ControllerLink, WatchHearsAControllerThatAnswersNoProbe) {
    ControllerRig rig;
    TestEngine engine("usb");
    LinkWatch watch(engine);
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":1})").code, zu::kOk);

    rig.sim.InjectFault(SimFault::kSilence, -1, 1000);
    EXPECT_NE(engine.Run("DmxQControllerKeyPress", R"({"key":2})").code, zu::kOk);
    EXPECT_EQ(watch.Told(), (std::vector<std::string>{"0"}));
    for (int key = 3; key <= 4; ++key) {
        rig.sim.ClearTranscript();
        EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":)" + std::to_string(key) + "}").code,
                  zu::kWriteFailed);
        EXPECT_TRUE(rig.sim.Requests(VantoDevice::kKeyPress).empty()) << "the key went out unprobed";
        EXPECT_EQ(watch.Told(), (std::vector<std::string>{"0", "0 answers 0"})) << "key " << key;
    }
    EXPECT_EQ(engine.Run("DmxQControllerConnected").Int("connected"), 1) << "the link itself stays open";

    // Answering again: the next key goes out at once, after one probe whose answer no
    // answer still owed can be.
    rig.sim.ClearFaults();
    rig.sim.ClearTranscript();
    EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":5})").code, zu::kOk);
    EXPECT_EQ(EchoProbes(rig.sim), 1u);
    EXPECT_EQ(watch.Told(), (std::vector<std::string>{"0", "0 answers 0", "1"}));
    const std::vector<uint16_t> keys = rig.sim.State().keys;
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 5), 1);

    rig.UnplugUsb();
    EXPECT_NE(engine.Run("DmxQControllerKeyPress", R"({"key":6})").code, zu::kOk);
    EXPECT_EQ(watch.Told(), (std::vector<std::string>{"0", "0 answers 0", "1", "0"}));
}

// A block's answer that does not come costs that block a second send, not the download;
// the held answer still comes, when the next download starts, and fails nothing.
TEST(ControllerLink, LateBlockAnswerDoesNotFailTheNextDownload) {
    ControllerRig rig;
    auto device = rig.Device(Link::kTcp);
    const std::vector<uint8_t> first = RandomBytes(600, 1), second = RandomBytes(500, 2);
    rig.sim.InjectFault(SimFault::kHeld, 0x08);
    EXPECT_EQ(device->Download(0x05, first.data(), static_cast<uint32_t>(first.size()), {}), zu::kOk);
    EXPECT_EQ(rig.sim.State().received.at(0x05), first);
    rig.sim.ReleaseHeldAnswers();

    EXPECT_EQ(device->Download(0x05, second.data(), static_cast<uint32_t>(second.size()), {}), zu::kOk);
    const auto received = rig.sim.State().received;
    ASSERT_EQ(received.count(0x05), 1u);
    EXPECT_EQ(received.at(0x05), second);
}

// A controller that restarts without closing its connection (a power cut), or whose
// answer comes late (a cable out for a moment): the first command afterwards works, and
// nothing is carried out twice.
TEST(ControllerLink, FirstCommandAfterAControllerRestartWorks) {
    const struct {
        const char* name;
        std::function<void(SimController&, TestEngine&)> cut;
    } cases[] = {
        {"restart without a closed connection",
         [](SimController& sim, TestEngine& engine) {
             sim.ForgetTcpClients();
             // The link's probes of the idle stream meet the restarted controller's reset.
             EXPECT_TRUE(Eventually([&] { return engine.Run("DmxQControllerConnected").Int("connected") == 0; }));
         }},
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
        rig.sim.ClearTranscript();
        // A command that read what the link held would take the late answer for its own.
        CommandResult ack = engine.Run("DmxQControllerControlWithAck", R"({"start_addr":1,"light_data":[5]})");
        EXPECT_EQ(ack.code, zu::kOk) << c.name;
        EXPECT_EQ(ack.Int("status"), 1) << c.name;
        EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":2})").code, zu::kOk) << c.name;
        EXPECT_EQ(rig.sim.Requests(0x02).size(), 1u) << c.name;  // went out once
        const auto keys = rig.sim.State().keys;
        ASSERT_FALSE(keys.empty()) << c.name;
        EXPECT_EQ(keys.front(), 1) << c.name;
        EXPECT_EQ(keys.back(), 2) << c.name;
    }
}

// A controller that carries a request out and then resets the stream instead of
// answering: the request went onto the wire once, was done once and reports 8; the next
// command connects again and works.
TEST(ControllerLink, RequestCarriedOutAndThenResetIsDoneOnceAndGivesEight) {
    const std::vector<uint8_t> project = RandomBytes(600, 3);
    ProjectFile file(project);
    const std::string download = file.Request();
    // Each case: the command, the request the controller resets after (and how many such
    // requests go before it), and how often the controller carried it out.
    const struct {
        const char* name;
        const char* command;
        std::string json;
        uint8_t request;
        int skip;
        std::function<size_t(const SimControllerState&)> done;
    } cases[] = {
        {"key press", "DmxQControllerKeyPress", R"({"key":4})", 0x0D, 0,
         [](const SimControllerState& s) { return s.keys.size(); }},
        {"address", "DmxQControllerAssignAddr", R"({"uuid":77,"addr":9})", 0x07, 0,
         [](const SimControllerState& s) { return static_cast<size_t>(s.online.at(0).address == 9 ? 1 : 0); }},
        {"state", "DmxQControllerSetState", R"({"uuid":77,"state":1})", 0x09, 0,
         [](const SimControllerState& s) { return s.set_states.size(); }},
        {"transfer start", "DmxQControllerDownloadProjectFile", download, 0x07, 0,
         [](const SimControllerState& s) { return s.open_transfers.count(0x80); }},
        {"transfer block", "DmxQControllerDownloadProjectFile", download, 0x08, 1,
         [](const SimControllerState& s) { return s.open_transfers.at(0x80).offsets.size() - 1; }},
        {"transfer end", "DmxQControllerDownloadProjectFile", download, 0x07, 1,
         [](const SimControllerState& s) { return s.received.count(0x80); }},
    };
    for (const auto& c : cases) {
        ControllerRig rig;
        rig.sim.Configure([](SimControllerState& s) { s.online = {{77, 0}}; });
        TestEngine engine("usb");
        ASSERT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kOk);
        rig.sim.ClearTranscript();
        rig.sim.InjectFault(SimFault::kReset, c.request, 1, c.skip);

        EXPECT_EQ(engine.Run(c.command, c.json).code, zu::kNetRead) << c.name;
        EXPECT_EQ(rig.sim.Requests(c.request).size(), static_cast<size_t>(c.skip + 1)) << c.name;
        EXPECT_EQ(c.done(rig.sim.State()), 1u) << c.name;

        EXPECT_EQ(engine.Run("DmxQControllerKeyPress", R"({"key":5})").code, zu::kOk) << c.name;
        EXPECT_EQ(rig.sim.Requests(c.request).size(), static_cast<size_t>(c.skip + 1) + (c.request == 0x0D ? 1 : 0))
            << c.name;
        EXPECT_EQ(c.done(rig.sim.State()), c.request == 0x0D ? 2u : 1u) << c.name;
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

namespace {

// Live frames of 512 values, told apart by a number in their first two values.
std::vector<uint8_t> LiveValues(int number) {
    std::vector<uint8_t> values(512, 0x55);
    values[0] = static_cast<uint8_t>(number);
    values[1] = static_cast<uint8_t>(number >> 8);
    return values;
}

// The numbers of the live frames the controller received, in arrival order.
std::vector<int> LiveNumbersHeard(const SimController& sim) {
    std::vector<int> numbers;
    for (const auto& frame : sim.Requests(0x01))
        if (frame.size() == 520) numbers.push_back(frame[7] | frame[8] << 8);
    return numbers;
}

}  // namespace

// Live output on a link that keeps up arrives whole and in order. On a cut link (the
// controller stops reading and its small receive buffer fills) frames are dropped with 7
// once a few are in flight; when the link is back only those few arrive late, never a
// dropped one, and the next frame is the last the controller gets.
TEST(ControllerLink, LiveFramesOfACutLinkAreDroppedNotDeliveredLate) {
    ControllerRig rig;
    rig.sim.Stop();
    rig.sim.SetTcpReceiveBuffer(4096);
    ASSERT_EQ(rig.sim.StartTcp(rig.tcp_port), rig.tcp_port);
    auto owned = std::make_unique<TCPPipe>();
    TCPPipe* pipe = owned.get();
    pipe->Open("127.0.0.1", rig.tcp_port, 2000);
    pipe->address = rig.sim.State().device_code;
    VantoDevice device(std::move(owned), "test");

    // Bursts of three frames, each sent once the link has delivered the one before.
    std::vector<int> sent;
    int number = 0;
    for (; number < 60; ++number) {
        if (number % 3 == 0) {
            ASSERT_TRUE(Eventually([&] { return pipe->Delivered(); }));
        }
        ASSERT_EQ(device.Control(0, LiveValues(number).data(), 512), zu::kOk) << "frame " << number;
        sent.push_back(number);
    }
    ASSERT_TRUE(Eventually([&] { return LiveNumbersHeard(rig.sim).size() >= sent.size(); }));
    EXPECT_EQ(LiveNumbersHeard(rig.sim), sent);

    // Cut: sent until 50 frames in a row were dropped.
    rig.sim.PauseTcpInput(true);
    std::vector<int> taken;  // frames of the cut the link took (0)
    for (int dropped = 0; dropped < 50; ++number) {
        ASSERT_LT(number, 20000) << "the cut link never stopped taking frames";
        const int r = device.Control(0, LiveValues(number).data(), 512);
        if (r == zu::kOk) {
            taken.push_back(number);
            dropped = 0;
        } else {
            ASSERT_EQ(r, zu::kWriteFailed);
            ++dropped;
        }
    }
    EXPECT_GT(taken.size(), 0u);

    // Back: the link delivers what it took, then the newest frame goes.
    rig.sim.PauseTcpInput(false);
    ASSERT_TRUE(Eventually([&] { return pipe->Delivered(); }));
    const int newest = number;
    EXPECT_EQ(device.Control(0, LiveValues(newest).data(), 512), zu::kOk);
    ASSERT_TRUE(Eventually([&] {
        const auto heard = LiveNumbersHeard(rig.sim);
        return !heard.empty() && heard.back() == newest;
    }));
    std::vector<int> expected = sent;
    expected.insert(expected.end(), taken.begin(), taken.end());
    expected.push_back(newest);
    EXPECT_EQ(LiveNumbersHeard(rig.sim), expected);
    // What the cut link holds and the controller's receive buffer: a few dozen frames at
    // most, not a send queue of them.
    EXPECT_LE(taken.size(), 40u);
}

// A controller that was away when chosen: the transfer that reaches it learns its
// identifier while it has let go of the engine lock, and the commands that look the
// controller up by that identifier meanwhile read it safely and find it once it is known.
TEST(ControllerLink, IdentityLearntDuringATransferIsReadSafelyByLinkStateCommands) {
    ControllerRig rig;
    const std::vector<uint8_t> project = RandomBytes(1500, 6);
    ProjectFile file(project);
    TestEngine engine("usb");
    rig.sim.Stop();
    EXPECT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kNetRead);
    ASSERT_EQ(rig.sim.StartTcp(rig.tcp_port), rig.tcp_port);
    const std::string by_uuid = R"({"uuid":"123456789ABC"})";
    EXPECT_EQ(engine.Run("DmxQControllerConnected", by_uuid).code, zu::kNoLink);  // not known yet

    rig.sim.Hold(0x08);
    int result = -1;
    std::thread transfer([&] { result = engine.Run("DmxQControllerDownloadProjectFile", file.Request()).code; });
    // Asked over and over while the transfer learns the identifier, until it waits at its
    // first block.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (rig.sim.Held() == 0 && std::chrono::steady_clock::now() < deadline)
        engine.Run("DmxQControllerConnected", by_uuid);
    EXPECT_GT(rig.sim.Held(), 0) << "the transfer never reached its first block";
    CommandResult found = engine.Run("DmxQControllerConnected", by_uuid);
    EXPECT_EQ(found.code, zu::kOk);
    EXPECT_EQ(found.Int("connected"), 1);
    EXPECT_EQ(engine.Run("DmxQControllerLinked", by_uuid).Int("linked"), 1);

    rig.sim.Release();
    transfer.join();
    EXPECT_EQ(result, zu::kOk);
    EXPECT_EQ(rig.sim.State().received.at(0x80), project);
}

namespace {

// A command whose answer the controller keeps back until the next request has come, and
// the next command, which must read its own answer and nothing else. On UDP and USB, where
// the answer to the next request goes the same way, the late answer comes a while after
// the first command gave up, before the next one, which drops it and probes first.
struct LateAnswerCase {
    const char* name;
    uint8_t late;  // the request whose answer comes late
    int limit_ms;  // its time limit
    uint8_t next_command;
    std::function<int(VantoDevice&)> first;
    std::function<void(VantoDevice&)> next;  // runs and checks the next command
};

// A question whose answer did not come is asked again: both answers come late.
int Asks(const LateAnswerCase& c) { return c.late == 0x04 || c.late == 0x0D ? 1 : 2; }

void ChannelsFrom100(VantoDevice& d) {
    std::vector<uint8_t> v;
    EXPECT_EQ(d.Query(100, 4, &v), zu::kOk);
    EXPECT_EQ(v, (std::vector<uint8_t>{100, 101, 102, 103}));
}

const LateAnswerCase kLateAnswerCases[] = {
    {"query of channels 0 to 3, then of 100 to 103", 0x03, 1000, 0x03,
     [](VantoDevice& d) { std::vector<uint8_t> v; return d.Query(0, 4, &v); },
     ChannelsFrom100},
    {"device info, then task progress", 0x0C, 1000, 0x05,
     [](VantoDevice& d) { return d.QueryDeviceInfo(nullptr, nullptr, nullptr); },
     [](VantoDevice& d) {
         int task = -1, percent = -1, gears = -1;
         EXPECT_EQ(d.QueryTaskProgress(&task, &percent, &gears), zu::kOk);
         EXPECT_EQ(std::vector<int>({task, percent, gears}), std::vector<int>({3, 42, 7}));
     }},
    {"channels, then online devices", 0x03, 1000, 0x06,
     [](VantoDevice& d) { std::vector<uint8_t> v; return d.Query(0, 4, &v); },
     [](VantoDevice& d) {
         std::vector<int> uuids, addrs;
         EXPECT_EQ(d.QueryOnlineDevice(&uuids, &addrs), zu::kOk);
         EXPECT_EQ(uuids, (std::vector<int>{0x01020304, 0x0A0B0C0D}));
         EXPECT_EQ(addrs, (std::vector<int>{5, 6}));
     }},
    {"scan, then task progress", 0x04, 2000, 0x05, [](VantoDevice& d) { return d.ScanOnlineDevice(); },
     [](VantoDevice& d) {
         int task = -1, percent = -1, gears = -1;
         EXPECT_EQ(d.QueryTaskProgress(&task, &percent, &gears), zu::kOk);
         EXPECT_EQ(percent, 42);
     }},
    {"online devices, then channels", 0x06, 1000, 0x03,
     [](VantoDevice& d) { return d.QueryOnlineDevice(nullptr, nullptr); },
     ChannelsFrom100},
    {"task progress, then device info", 0x05, 2000, 0x0C,
     [](VantoDevice& d) { return d.QueryTaskProgress(nullptr, nullptr, nullptr); },
     [](VantoDevice& d) {
         int code = -1, version = -1;
         std::string id;
         EXPECT_EQ(d.QueryDeviceInfo(&code, &version, &id), zu::kOk);
         EXPECT_EQ(code, 5);
         EXPECT_EQ(id, "123456789ABC");
     }},
    {"key press, then acknowledged output", 0x0D, 1000, 0x02, [](VantoDevice& d) { return d.KeyPress(1); },
     [](VantoDevice& d) {
         const uint8_t value = 9;
         uint8_t status = 0;
         EXPECT_EQ(d.ControlWithAck(10, &value, 1, &status), zu::kOk);
         EXPECT_EQ(status, 2);
     }},
};

class LateAnswer : public ::testing::TestWithParam<Link> {};

}  // namespace

// An answer that comes after its time limit (over TCP once the next request, the echo
// behind it, has gone out) is never taken for the next command's answer, whichever
// commands they are.
TEST_P(LateAnswer, IsNeverTakenForTheNextCommands) {
    for (const LateAnswerCase& c : kLateAnswerCases) {
        ControllerRig rig;
        rig.sim.Configure([](SimControllerState& s) {
            for (int i = 0; i < 4; ++i) s.channels[i] = static_cast<uint8_t>(i + 1), s.channels[100 + i] = 100 + i;
            s.cur_task = 3, s.percent = 42, s.gear_num = 7, s.status = 2;
            s.online = {{0x01020304, 5}, {0x0A0B0C0D, 6}};
        });
        auto device = rig.Device(GetParam());
        LearnTheEcho(*device, c.late);
        if (GetParam() != Link::kTcp) {
            rig.sim.AnswerLate(c.late, c.limit_ms + 300, Asks(c));
        } else {
            rig.sim.InjectFault(SimFault::kLate, c.late);
        }
        // Over TCP the echo behind the first request is the next request the controller
        // gets: the held answer goes out before the echo's, as the first one's own.
        const int first = c.first(*device);
        if (GetParam() != Link::kTcp) {
            EXPECT_NE(first, zu::kOk) << c.name;
        }
        const int late = GetParam() == Link::kTcp ? 1 : Asks(c);
        ASSERT_TRUE(AwaitLateSent(rig.sim, GetParam() == Link::kTcp ? 0 : static_cast<size_t>(late)))
            << "late answers not sent";
        SCOPED_TRACE(c.name);
        c.next(*device);
        const auto transcript = rig.sim.Transcript();
        ASSERT_EQ(std::count_if(transcript.begin(), transcript.end(), [](const SimFrameRecord& r) { return r.note == "late"; }),
                  late);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LateAnswer, ::testing::Values(Link::kTcp, Link::kUdp, Link::kHid),
                         [](const auto& info) { return std::string(LinkName(info.param)); });
