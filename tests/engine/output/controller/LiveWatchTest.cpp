// While a scene plays live (each frame goes to the controller as a control frame that
// awaits no answer, from the playback thread, as the program sends it), the engine's link
// watch still tells a controller that stops answering, and its return; the frames go on
// meanwhile, none refused and none missing at the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ControllerRig.h"
#include "EngineHarness.h"
#include "JsonReply.h"
#include "RenderProject.h"
#include "ResultCodes.h"
#include "core/effects/EffectGradientForSingle.h"
#include "output/links/VantoLimits.h"

namespace {

using zuvaro::dmx::EffectGradientForSingle;

// Frames played at most while the watch tells what changed: 25 a second for 8 s. The
// player never runs ahead of its clock, so a loaded machine plays fewer.
constexpr size_t kFramesToTell = 200;

// What the link watch said, in order: 1 reached, 0 gone, -1 silent (link there, no answer).
class Heard {
public:
    EventData::Callback Callback() {
        return [this](EventData* reply) {
            const int said = reply->GetInt("connected") != 0 ? 1 : reply->Has("answers") ? -1 : 0;
            std::lock_guard<std::mutex> lock(mutex_);
            said_.push_back(said);
        };
    }
    int Last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return said_.empty() ? -2 : said_.back();
    }
    bool Ever(int said) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(said_.begin(), said_.end(), said) != said_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> said_;
};

// The frames the playback callback sent: frame n carries n as its first two values, so
// that the controller's transcript shows which frames came.
class LiveFrames {
public:
    explicit LiveFrames(DmxMng* engine) : engine_(engine) {}
    EventData::Callback Callback() {
        return [this](EventData* event) {
            std::lock_guard<std::mutex> running(run_mutex_);
            if (stopped_ || event->GetInt("event") != 2) return;
            const int n = static_cast<int>(Count());
            JsonReply request;
            request.AddInt("start_addr", 1).AddIntArray("light_data", {n & 0xFF, (n >> 8) & 0xFF, 7});
            EventData control(request.ToString());
            const int r = ZuDmxMagic(engine_, "DmxQControllerControl", &control);
            std::lock_guard<std::mutex> lock(mutex_);
            results_.push_back(r);
        };
    }
    // No frame goes out from now on; one on its way has gone when this returns.
    void Stop() {
        std::lock_guard<std::mutex> running(run_mutex_);
        stopped_ = true;
    }
    size_t Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_.size();
    }
    std::vector<int> Results() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }

private:
    DmxMng* engine_;
    std::mutex run_mutex_;  // held while a frame goes out
    bool stopped_ = false;
    mutable std::mutex mutex_;
    std::vector<int> results_;
};

// The frame numbers of the control frames the controller received, in arrival order.
std::vector<int> ReceivedFrames(const SimController& sim) {
    std::vector<int> numbers;
    for (const std::vector<uint8_t>& frame : sim.Requests(VantoDevice::kControl))
        if (frame.size() >= 10) numbers.push_back(frame[7] | (frame[8] << 8));
    return numbers;
}

// An engine whose controller is the simulated one on the link under test, with a scene of
// 1000 ticks to play in a cycle.
struct LiveRig {
    explicit LiveRig(Link link)
        : rig(OwnLoopbackAddress()), engine(link == Link::kUdp ? "network" : "usb", rig.address) {
        if (link == Link::kTcp) {
            const std::string path = R"({"type":"network","path":")" + rig.address + "\"}";
            EXPECT_EQ(engine.Run("SetCurrentDevice", path).code, zu::kOk);
        }
        std::lock_guard<std::recursive_mutex> lock(engine->EngineLock());
        RenderProject p(*engine.handle());
        auto* ramp = p.AddEffect<EffectGradientForSingle>(0, 1000);
        ramp->t = {0, 1000};
        ramp->v = {0, 250};
        p.Link(p.AddFixture(p.AddModel({1}), 1, 1), 0, ramp);
        p.scene->UpdateDuration();
        JsonReply r;
        r.AddInt("area_id", 1).AddInt("scene_id", p.scene->id).AddInt("cycle", 1).AddInt("use_scheduler", 1);
        play = r.AddInt("cursel", 1).ToString();
    }
    ~LiveRig() { rig.sim.SetSilent(false); }

    // The link watch on, the scene playing, 25 frames played.
    void WatchAndPlay() {
        watch = std::make_unique<EventData>("{}", heard.Callback());
        ASSERT_EQ(ZuDmxMagic(engine.handle(), "DmxQControllerWatchLink", watch.get()), zu::kOk);
        playing = std::make_unique<EventData>(play, frames.Callback());
        ASSERT_EQ(ZuDmxMagic(engine.handle(), "ScenePlay", playing.get()), zu::kOk);
        ASSERT_TRUE(PlayedPast(0, 25));
    }
    // Waits until the watch asked `n` more questions, or frames enough to tell were played.
    bool AskedMore(size_t n) {
        const size_t asked = rig.sim.Requests(VantoDevice::kQueryDeviceInfo).size();
        return Eventually([&] {
            return rig.sim.Requests(VantoDevice::kQueryDeviceInfo).size() >= asked + n ||
                   frames.Count() > static_cast<size_t>(25) + kFramesToTell;
        });
    }
    // Waits until `n` more frames than `from` were played.
    bool PlayedPast(size_t from, size_t n) { return Eventually([&] { return frames.Count() >= from + n; }); }

    ControllerRig rig;
    TestEngine engine;
    std::string play;
    Heard heard;
    LiveFrames frames{engine.handle()};
    std::unique_ptr<EventData> watch, playing;
};

class LiveWatch : public ::testing::TestWithParam<Link> {};

}  // namespace

// The controller goes silent while the scene plays and comes back: the watch says so each
// time within a few seconds' worth of frames, a key pressed meanwhile reaches it, and the
// controller received every frame played, in order, before, during and after.
TEST_P(LiveWatch, SilenceAndReturnAreToldWhileEveryFrameGoesOut) {
    LiveRig live(GetParam());
    SimController& sim = live.rig.sim;
    live.WatchAndPlay();
    if (HasFatalFailure()) return;
    EXPECT_NE(live.heard.Last(), -1);

    sim.SetSilent(true);
    const size_t silent_from = live.frames.Count();
    ASSERT_TRUE(Eventually([&] { return live.heard.Last() == -1 || live.frames.Count() > silent_from + kFramesToTell; }));
    EXPECT_EQ(live.heard.Last(), -1) << "still " << live.heard.Last() << " after "
                                     << live.frames.Count() - silent_from << " frames to a silent controller";
    ASSERT_TRUE(live.PlayedPast(live.frames.Count(), 25));

    sim.SetSilent(false);
    const size_t back_from = live.frames.Count();
    ASSERT_TRUE(Eventually([&] { return live.heard.Last() == 1 || live.frames.Count() > back_from + kFramesToTell; }));
    EXPECT_EQ(live.heard.Last(), 1) << "not reached after " << live.frames.Count() - back_from
                                    << " frames to the controller back";
    // A command of a window between frames gets its own answer.
    EXPECT_EQ(live.engine.Run("DmxQControllerKeyPress", R"({"key":9})").code, zu::kOk);
    ASSERT_TRUE(live.PlayedPast(live.frames.Count(), 25));
    EXPECT_EQ(live.engine.Run("SceneStop").code, zu::kOk);
    live.frames.Stop();

    ASSERT_TRUE(Eventually([&] { return ReceivedFrames(sim).size() >= live.frames.Count(); }));
    const std::vector<int> results = live.frames.Results();
    EXPECT_EQ(std::count(results.begin(), results.end(), zu::kOk), static_cast<long>(results.size()))
        << "live frames refused";
    std::vector<int> expected(results.size());
    for (size_t n = 0; n < expected.size(); ++n) expected[n] = static_cast<int>(n & 0xFFFF);
    EXPECT_EQ(ReceivedFrames(sim), expected);
    EXPECT_EQ(sim.State().keys, std::vector<uint16_t>{9});
    EXPECT_EQ(live.heard.Last(), 1);
}

// A copy of the watch's last answer (a datagram delivered twice, a controller that repeats
// itself) comes after the controller fell silent: it proves nothing of now, so the watch
// still says silent.
TEST_P(LiveWatch, ACopyOfAnEarlierAnswerFindsASilentControllerNotReached) {
    LiveRig live(GetParam());
    SimController& sim = live.rig.sim;
    live.WatchAndPlay();
    if (HasFatalFailure()) return;
    // The next question's answer goes out again 6.5 s later; silent from that question on.
    sim.CopyAfter(VantoDevice::kQueryDeviceInfo, 6500);
    const size_t asked = sim.Requests(VantoDevice::kQueryDeviceInfo).size();
    ASSERT_TRUE(Eventually([&] { return sim.Requests(VantoDevice::kQueryDeviceInfo).size() > asked; }));
    sim.SetSilent(true);
    const size_t silent_from = live.frames.Count();
    ASSERT_TRUE(Eventually([&] { return live.heard.Last() == -1 || live.frames.Count() > silent_from + kFramesToTell; }));
    EXPECT_EQ(live.heard.Last(), -1);
    ASSERT_TRUE(Eventually([&] { return sim.LateSent() >= 1; }));
    ASSERT_TRUE(live.PlayedPast(live.frames.Count(), 25));
    EXPECT_EQ(live.heard.Last(), -1) << "a copy of an earlier answer found the silent controller reached";
    EXPECT_EQ(live.engine.Run("SceneStop").code, zu::kOk);
    live.frames.Stop();
}

// The controller answered the echo (a key press learnt it), then restarts into a firmware
// that leaves it unanswered while the scene plays: it still answers the watch's questions,
// so the watch never says silent.
TEST_P(LiveWatch, AControllerThatStopsAnsweringTheEchoIsStillReached) {
    LiveRig live(GetParam());
    SimController& sim = live.rig.sim;
    sim.Configure([](SimControllerState& s) { s.echo_silent_after_restart = true; });
    EXPECT_EQ(live.engine.Run("DmxQControllerKeyPress", R"({"key":4})").code, zu::kOk);
    sim.Configure([](SimControllerState& s) { s.restarted = true; });
    live.WatchAndPlay();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(live.AskedMore(5));
    ASSERT_TRUE(live.PlayedPast(live.frames.Count(), 25));
    EXPECT_NE(live.heard.Last(), -1) << "the watch took a controller answering its questions for silent";
    EXPECT_EQ(live.engine.Run("SceneStop").code, zu::kOk);
    live.frames.Stop();
}

// A controller that holds one request drops one that comes while it serves another. The
// link learnt so from the key presses before (each proof sent with its key went unanswered),
// or, with nothing exchanged before, learns it from the watch's own questions (answered while
// the proof that went with each was dropped); from then on the watch's proof goes only once
// its question was answered, so none is dropped and the controller is never told silent.
// A live frame awaits no answer and goes out at the scene's pace: one that comes while the
// controller serves a question is dropped, as a real one drops it, and the next frames go on.
TEST_P(LiveWatch, AControllerHoldingOneRequestIsReachedWhileTheScenePlays) {
    for (const bool keys_before : {true, false}) {
        SCOPED_TRACE(keys_before ? "learnt from key presses" : "nothing exchanged before");
        LiveRig live(GetParam());
        SimController& sim = live.rig.sim;
        sim.Configure([](SimControllerState& s) {
            s.holds_requests = 1;
            s.request_ms = 15;
        });
        if (keys_before) {
            for (const int key : {4, 5, 6, 7})
                EXPECT_EQ(live.engine.Run("DmxQControllerKeyPress", R"({"key":)" + std::to_string(key) + "}").code,
                          zu::kOk);
        }
        const size_t from = sim.Transcript().size();
        live.WatchAndPlay();
        if (HasFatalFailure()) return;
        // The requests that await an answer dropped since a record: live frames left out.
        const auto full = [&](size_t since) {
            const auto t = sim.Transcript();
            std::vector<uint8_t> dropped;
            for (auto r = t.begin() + static_cast<long>(std::min(since, t.size())); r != t.end(); ++r) {
                const uint8_t command = r->bytes.size() > 4 ? r->bytes[4] : 0;
                if (r->note == "full" && command != VantoDevice::kControl) dropped.push_back(command);
            }
            return dropped;
        };
        // The watch comes to lose nothing: five questions in a row with no request dropped,
        // within 60 (a watch that never learns). How many proofs go before that is the
        // machine's pace: one the controller reads only once it served its question is
        // answered, and the link takes that for a controller holding more.
        bool learnt = false;
        for (int round = 0; round < 12 && !learnt; ++round) {
            const size_t at = sim.Transcript().size();
            const size_t asked = sim.Requests(VantoDevice::kQueryDeviceInfo).size();
            ASSERT_TRUE(Eventually([&] { return sim.Requests(VantoDevice::kQueryDeviceInfo).size() >= asked + 5; }))
                << "the watch stopped asking";
            learnt = full(at).empty();
        }
        EXPECT_TRUE(learnt) << "requests dropped all along: the watch never learnt";
        EXPECT_FALSE(live.heard.Ever(-1)) << "the watch took a controller that holds one request for silent";
        EXPECT_FALSE(live.heard.Ever(0)) << "the watch took a controller that holds one request for gone";
        EXPECT_EQ(live.engine.Run("SceneStop").code, zu::kOk);
        live.frames.Stop();
        // Only proofs that went with their questions were dropped.
        const std::vector<uint8_t> dropped = full(from);
        EXPECT_EQ(std::count(dropped.begin(), dropped.end(), VantoDevice::kQuery), static_cast<long>(dropped.size()))
            << "requests other than proofs dropped while the scene played";
        // Every frame went out, none refused; those the controller took came in order, once.
        const std::vector<int> results = live.frames.Results();
        EXPECT_EQ(std::count(results.begin(), results.end(), zu::kOk), static_cast<long>(results.size()))
            << "live frames refused";
        const std::vector<int> received = ReceivedFrames(sim);
        EXPECT_FALSE(received.empty());
        EXPECT_TRUE(std::adjacent_find(received.begin(), received.end(), std::greater_equal<int>()) == received.end())
            << "live frames repeated or out of order";
    }
}

// A controller that holds many requests, whose watch proofs are lost on their way for a
// while: the questions are answered, their proofs not, and no later proof is either. Losses
// are no dropped proofs: the link is not taken for one that holds one request, and once the
// proofs come through the watch finds the controller reached again.
TEST_P(LiveWatch, LostProofsDoNotMakeAControllerHoldOneRequest) {
    LiveRig live(GetParam());
    SimController& sim = live.rig.sim;
    live.WatchAndPlay();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(live.AskedMore(1));
    constexpr int kLostProofs = 8;
    sim.InjectFault(SimFault::kLost, VantoDevice::kQuery, kLostProofs);
    const auto lost = [&] {
        const auto t = sim.Transcript();
        return std::count_if(t.begin(), t.end(), [](const SimFrameRecord& r) { return r.note == "lost"; });
    };
    ASSERT_TRUE(Eventually([&] { return lost() >= kLostProofs || live.frames.Count() > 25 + 4 * kFramesToTell; }));
    ASSERT_EQ(lost(), kLostProofs);
    const size_t back_from = live.frames.Count();
    ASSERT_TRUE(Eventually([&] { return live.heard.Last() == 1 || live.frames.Count() > back_from + kFramesToTell; }));
    EXPECT_EQ(live.heard.Last(), 1) << "not reached once the proofs came through";
    ASSERT_TRUE(live.AskedMore(2));
    {
        std::lock_guard<std::recursive_mutex> lock(live.engine->EngineLock());
        VantoDevice* device = nullptr;
        ASSERT_EQ(live.engine->SelectController(nullptr, false, device), zu::kOk);
        EXPECT_FALSE(device->Link().HoldsOne()) << "lost proofs taken for a controller that holds one request";
    }
    EXPECT_EQ(live.engine.Run("SceneStop").code, zu::kOk);
    live.frames.Stop();
}

// A lone live frame (a colour tried out on a fixture) asks the controller nothing, and the
// command after it goes out without a probe ahead of it.
TEST_P(LiveWatch, ALoneFrameAsksNothing) {
    LiveRig live(GetParam());
    SimController& sim = live.rig.sim;
    sim.ClearTranscript();
    EXPECT_EQ(live.engine.Run("DmxQControllerControl", R"({"start_addr":10,"light_data":[255,0,128]})").code, zu::kOk);
    EXPECT_EQ(live.engine.Run("DmxQControllerKeyPress", R"({"key":3})").code, zu::kOk);
    EXPECT_EQ(sim.State().keys, std::vector<uint16_t>{3});
    EXPECT_EQ(sim.State().channels[10], 255);
    std::vector<uint8_t> asked;
    for (const SimFrameRecord& record : sim.Transcript())
        if (record.to_controller && record.bytes.size() > 4) asked.push_back(record.bytes[4]);
    // The key press is proved by the echo request behind it; no question, no probe. The
    // connection's first such request learns the echo first, with two of them and a Query.
    const auto key = std::find(asked.begin(), asked.end(), VantoDevice::kKeyPress);
    const auto learnt = std::count(asked.begin(), key, VantoDevice::kUpload);
    EXPECT_TRUE(learnt == 0 || learnt == 2) << learnt;
    EXPECT_EQ(std::count(asked.begin(), key, VantoDevice::kQuery), learnt / 2);
    asked.erase(std::remove_if(asked.begin(), key,
                               [](uint8_t c) { return c == VantoDevice::kUpload || c == VantoDevice::kQuery; }),
                key);
    EXPECT_EQ(asked, (std::vector<uint8_t>{VantoDevice::kControl, VantoDevice::kKeyPress, VantoDevice::kUpload}));
    EXPECT_EQ(EchoProbes(sim), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, LiveWatch, ::testing::Values(Link::kUdp, Link::kTcp, Link::kHid),
                         [](const ::testing::TestParamInfo<Link>& info) { return LinkName(info.param); });
