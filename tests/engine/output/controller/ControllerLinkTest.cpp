// A controller that goes away and comes back: the link is opened again, the engine's
// watch hears it, and what the link still holds does not spoil the next transfer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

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
