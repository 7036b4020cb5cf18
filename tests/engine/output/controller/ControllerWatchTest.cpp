// The program's watch asks a controller that has gone quiet for its identity
// ("DmxQControllerQueryDeviceInfo", from a thread of its own). While that question waits on
// a silent controller, a window's command that does not speak to the controller is
// answered at once, and one that does waits for the question and is then carried out.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ControllerRig.h"
#include "EngineHarness.h"
#include "ResultCodes.h"

namespace {

constexpr uint8_t kDeviceInfo = VantoDevice::kQueryDeviceInfo;

// An engine whose chosen controller is the simulated one over TCP, which holds the watch's
// question unanswered until Release(); the question runs on a thread of its own.
class HeldQuestion {
public:
    HeldQuestion() {
        EXPECT_EQ(engine.Run("SetCurrentDevice", R"({"type":"network","path":"127.0.0.1"})").code, zu::kOk);
        rig.sim.ClearTranscript();
        rig.sim.Hold(kDeviceInfo);
        question = std::async(std::launch::async, [this] {
            CommandResult r = engine.Run("DmxQControllerQueryDeviceInfo");
            returned = true;
            return r;
        });
    }
    ~HeldQuestion() {
        rig.sim.Release();
        if (question.valid()) question.wait();
    }
    // The controller has the question: the engine is inside its wait for the answer.
    bool Asked() { return Eventually([this] { return rig.sim.Held() == 1; }); }

    ControllerRig rig;
    TestEngine engine{"usb"};
    std::atomic<bool> returned{false};
    std::future<CommandResult> question;
};

}  // namespace

// Commands that do not speak to the controller, the link's state among them, are answered
// while the question waits; the controller, let go afterwards, answers the question within
// its time, so it had not given up before the window was answered.
TEST(ControllerWatch, WindowCommandsAreAnsweredWhileTheQuestionWaitsOnASilentController) {
    HeldQuestion held;
    ASSERT_TRUE(held.Asked()) << "the question never reached the controller";

    const int fixtures = held.engine.Run("GetCountOfFixture").Int("count");
    const int area = held.engine.Run("AddArea", R"({"name":"Side"})").Int("id");
    const int areas = held.engine.Run("GetCountOfArea").Int("count");
    const int connected = held.engine.Run("DmxQControllerConnected").Int("connected");
    const bool question_waited = !held.returned;
    const int still_held = held.rig.sim.Held();
    held.rig.sim.Release();

    EXPECT_EQ(fixtures, 0);
    EXPECT_EQ(area, 2);
    EXPECT_EQ(areas, 2);
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(question_waited) << "the window was answered only once the question had ended";
    EXPECT_EQ(still_held, 1);
    const CommandResult answer = held.question.get();
    EXPECT_EQ(answer.code, zu::kOk);
    EXPECT_EQ(answer.Str("uuid"), "123456789ABC");
    EXPECT_EQ(held.rig.sim.Requests(kDeviceInfo).size(), 1u);
}

// A command that speaks to the controller, or replaces its record, is neither turned away
// nor sent beside the question: it waits until the question has ended (here for want of
// an answer), and is carried out then.
TEST(ControllerWatch, ControllerCommandsWaitForTheQuestionAndAreCarriedOut) {
    const struct {
        const char* name;
        const char* command;
        const char* json;
        std::function<void(ControllerRig&, const CommandResult&)> check;
    } cases[] = {
        {"key press", "DmxQControllerKeyPress", R"({"key":6})",
         [](ControllerRig& rig, const CommandResult&) { EXPECT_EQ(rig.sim.State().keys, std::vector<uint16_t>{6}); }},
        {"rescan", "DmxQControllerMngScan", "{}",
         [](ControllerRig&, const CommandResult& r) {
             ASSERT_FALSE(r.replies.empty());
             EXPECT_NE(r.replies.front().find("127.0.0.1"), std::string::npos) << r.replies.front();
         }},
    };
    for (const auto& c : cases) {
        HeldQuestion held;
        ASSERT_TRUE(held.Asked()) << c.name;
        std::future<CommandResult> window =
            std::async(std::launch::async, [&] { return held.engine.Run(c.command, c.json); });
        // The question gives up on the silent controller; the controller is let go after it.
        const CommandResult question = held.question.get();
        held.rig.sim.Release();
        EXPECT_NE(question.code, zu::kOk) << c.name;

        const CommandResult r = window.get();
        EXPECT_EQ(r.code, zu::kOk) << c.name;
        c.check(held.rig, r);
        // The record the command left answers the next question.
        EXPECT_EQ(held.engine.Run("DmxQControllerQueryDeviceInfo").Str("uuid"), "123456789ABC") << c.name;
    }
}
