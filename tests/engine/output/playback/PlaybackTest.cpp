#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include "CommandTestUtil.h"
#include "EngineHarness.h"
#include "JsonRead.h"
#include "JsonReply.h"
#include "RenderProject.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "output/cloud/CloudCredential.h"
#include "output/cloud/DeviceCloudServer.h"
#include "output/playback/PlaybackEngine.h"
#include "TempFolder.h"

using namespace zuvaro::dmx;

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// One playback event as the callback saw it, with what "uvs" and "ris" showed then.
struct Event {
    int code = 0;
    int tick = -1;
    std::thread::id thread;
    std::string text;         // as delivered, addresses shown as "@"
    std::vector<int> levels;  // universe 1, addresses 1..4; -1 where nothing drove
    std::map<int, std::string> pictures;  // rectangle id -> "<cols>x<rows> r,g,b" of pixel 0
};

std::string Label(const Event& e) { return e.code == 2 ? "2@" + std::to_string(e.tick) : std::to_string(e.code); }

// Records what a "ScenePlay" callback receives. `react` runs after an event is recorded,
// outside the record's lock, on the thread that delivered the event.
class EventLog {
public:
    EventData::Callback Callback(std::function<void(const Event&)> react = {}) {
        return [this, react](EventData* ed) {
            Event e = Read(*ed);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                events_.push_back(e);
            }
            changed_.notify_all();
            if (react) react(e);
        };
    }

    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    size_t Size() const { return Events().size(); }

    // The labels of events [from, from + count), blank-separated.
    std::string Sequence(size_t from = 0, size_t count = SIZE_MAX) const {
        std::vector<Event> all = Events();
        std::string out;
        for (size_t i = from; i < all.size() && i - from < count; ++i) out += (out.empty() ? "" : " ") + Label(all[i]);
        return out;
    }

    // Waits until `done` holds for the record; false after a generous time.
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& done) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return done(events_); });
    }
    bool WaitForCount(size_t n) {
        return WaitFor([n](const std::vector<Event>& events) { return events.size() >= n; });
    }
    // Index of the first event `code` at or after `from`; SIZE_MAX when none.
    size_t IndexOf(int code, size_t from = 0) const {
        std::vector<Event> all = Events();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].code == code) return i;
        return SIZE_MAX;
    }
    // Waits for the n-th event `code` (1 = the first).
    bool WaitForNth(int code, int n) {
        return WaitFor([&](const std::vector<Event>& events) {
            int seen = 0;
            for (const Event& e : events) seen += e.code == code;
            return seen >= n;
        });
    }

private:
    static Event Read(const EventData& ed) {
        Event e;
        e.thread = std::this_thread::get_id();
        e.text = std::regex_replace(ed.json, std::regex(R"re("(uvs|ris)":"[^"]*")re"), R"("$1":"@")");
        e.code = zu::json::IntOr(ed.doc, "event", 0);
        if (e.code != 2) return e;
        e.tick = zu::json::IntOr(ed.doc, "tick", -1);
        const auto* uvs = static_cast<const UniverseTable*>(PointerFromText(zu::json::StringOr(ed.doc, "uvs", "")));
        for (int a = 1; uvs != nullptr && a <= 4; ++a) {
            const ChannelStep& s = (*uvs)[1][a];
            e.levels.push_back(s.flags == 0 ? -1 : s.value);
        }
        const auto* ris =
            static_cast<const std::map<int, cv::Mat*>*>(PointerFromText(zu::json::StringOr(ed.doc, "ris", "")));
        for (const auto& [id, image] : ris != nullptr ? *ris : std::map<int, cv::Mat*>{}) {
            std::ostringstream text;
            text << image->cols << "x" << image->rows;
            if (!image->empty()) {
                const auto* px = image->ptr<uint8_t>(0);
                text << " " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
            }
            e.pictures[id] = text.str();
        }
        return e;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

std::string PlayJson(int scene_id, int cycle, int cursel) {
    JsonReply r;
    r.AddInt("area_id", 1).AddInt("scene_id", scene_id).AddInt("cycle", cycle).AddInt("use_scheduler", 1);
    r.AddInt("cursel", cursel);
    return r.ToString();
}

int Magic(TestEngine& engine, const std::string& command, const std::string& json, EventData::Callback cb = {}) {
    EventData request(json, std::move(cb));
    return ZuDmxMagic(engine.handle(), command, &request);
}

// A scene of `ticks` ticks in which a one-channel fixture at universe 1, address 1
// ramps from 0 to `top`.
Fixture* RampScene(RenderProject& p, int ticks, int top) {
    Fixture* f = p.AddFixture(p.AddModel({1}), 1, 1);
    auto* ramp = p.AddEffect<EffectGradientForSingle>(0, ticks);
    ramp->t = {0, ticks};
    ramp->v = {0, top};
    p.Link(f, 0, ramp);
    p.scene->UpdateDuration();
    return f;
}

// An engine with one scene of 1000 ticks in which a fixture ramps to 250, and the request
// that plays it in a cycle.
struct RampRig {
    RampRig() {
        std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
        RampScene(p, 1000, 250);
        play = PlayJson(p.scene->id, 1, 1);
    }
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject p{mng};
    std::string play;
};

// A thread that runs what is sent to it, the way a window thread handles synchronous
// messages: the sender waits until it has run; sent from that thread itself, it runs at once.
class UiThread {
public:
    UiThread() : thread_([this] { Loop(); }) {}
    ~UiThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    std::thread::id id() const { return thread_.get_id(); }

    void Send(std::function<void()> fn) {
        if (std::this_thread::get_id() == thread_.get_id()) return fn();
        std::packaged_task<void()> task(std::move(fn));
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
        done.wait();
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::packaged_task<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace

TEST(Playback, ShortSceneEventsFramesAndTheNextSceneStartedFromItsLastEvent) {
    EventLog log;
    std::vector<int> inner_results;
    EventData::Callback callback;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject first(mng);
    RenderProject second(mng);
    int rect_id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
        // Scene 1, three ticks: a ramp 0, 30, 90 on address 1; an RGB fixture on 2..4
        // lying under a rectangle that paints it 10, 20, 30 over its own 1, 2, 3.
        Fixture* ramp = RampScene(first, 3, 90);
        Fixture* lamp = first.AddFixture(first.AddModel({3}), 1, 2, 100, 100);
        auto* own = first.AddEffect<EffectStaticForRGB>(0, 3);
        own->r = 1, own->g = 2, own->b = 3;
        first.Link(lamp, 0, own);
        rect_id = first.AddRect(90, 90, 180, 150);
        auto* paint = first.AddEffect<EffectStaticForRGB>(0, 3);
        paint->r = 10, paint->g = 20, paint->b = 30;
        first.LinkRect(rect_id, paint);
        first.scene->UpdateDuration();
        first.scene->next_scene_id = second.scene->id;
        // Scene 2, two ticks at level 200 on address 1.
        auto* hold = second.AddEffect<EffectStaticForSingle>(0, 2);
        hold->v = 200;
        second.Link(ramp, 0, hold);
        second.scene->UpdateDuration();
    }
    ASSERT_EQ(first.scene->timeline_duration, 3);
    ASSERT_EQ(second.scene->timeline_duration, 2);
    const int next_scene = first.scene->next_scene_id;

    // When scene 1 ends, its callback rewinds and plays the next scene, cycling.
    callback = log.Callback([&](const Event& e) {
        if (e.code != 5 || !inner_results.empty()) return;
        inner_results.push_back(Magic(engine, "SceneSeek", R"({"tick":0})"));
        inner_results.push_back(Magic(engine, "ScenePlay", PlayJson(next_scene, 1, 1), callback));
    });

    ASSERT_EQ(Magic(engine, "ScenePlay", PlayJson(first.scene->id, 0, 0), callback), 0);
    // Event 1 has arrived on this thread before "ScenePlay" returned.
    ASSERT_EQ(log.Sequence(), "1");
    EXPECT_EQ(log.Events()[0].thread, std::this_thread::get_id());

    ASSERT_TRUE(log.WaitForCount(14)) << log.Sequence();
    ASSERT_EQ(log.Sequence(0, 14), "1 6 2@0 2@1 2@2 7 5 1 6 2@0 2@1 7 6 2@0");
    EXPECT_EQ(inner_results, (std::vector<int>{0, 0}));

    const size_t before_stop = log.Size();
    ASSERT_EQ(Magic(engine, "SceneStop", "{}"), 0);
    const size_t stop = log.IndexOf(5, before_stop);
    ASSERT_NE(stop, SIZE_MAX) << "event 5 arrives before \"SceneStop\" returns";
    std::vector<Event> events = log.Events();
    EXPECT_EQ(events[stop].thread, std::this_thread::get_id());

    // The other events came from the one playback thread.
    const std::thread::id playback = events[1].thread;
    EXPECT_NE(playback, std::this_thread::get_id());
    for (size_t i = 1; i < 14; ++i) EXPECT_EQ(events[i].thread, playback) << i;

    EXPECT_EQ(events[0].text, R"({"event":1})");
    EXPECT_EQ(events[2].text, R"({"tick":0,"uvs":"@","ris":"@","event":2})");
    EXPECT_EQ(events[6].text, R"({"event":5})");

    // Frames: the ramp, the rectangle's colour over the fixture's own, its 3 x 2 picture.
    EXPECT_EQ(events[2].levels, (std::vector<int>{0, 10, 20, 30}));
    EXPECT_EQ(events[3].levels, (std::vector<int>{30, 10, 20, 30}));
    EXPECT_EQ(events[4].levels, (std::vector<int>{90, 10, 20, 30}));
    for (size_t i : {2, 3, 4})
        EXPECT_EQ(events[i].pictures, (std::map<int, std::string>{{rect_id, "3x2 10,20,30"}})) << i;
    // Scene 2 drives only its own fixture and paints no rectangle.
    for (size_t i : {9, 10, 13}) {
        EXPECT_EQ(events[i].levels, (std::vector<int>{200, -1, -1, -1})) << i;
        EXPECT_TRUE(events[i].pictures.empty()) << i;
    }
}

// Pausing and stopping from inside a frame's callback leaves no frame on its way, so
// the positions where playback goes on are exact.
TEST(Playback, PauseContinueSeekAndReplayKeepThePosition) {
    EventLog log;
    std::vector<int> inner_results;
    RampRig rig;
    TestEngine& engine = rig.engine;
    const std::string play = rig.play;
    EventData::Callback callback = log.Callback([&](const Event& e) {
        if (e.code != 2) return;
        auto run = [&](const char* command, const char* json) { inner_results.push_back(Magic(engine, command, json)); };
        if (e.tick == 49) run("SceneSeek", R"({"tick":0})");  // playing: ignored
        if (e.tick == 51) run("ScenePause", "{}");
        if (e.tick == 53 || e.tick == 101) run("SceneStop", "{}");
    });

    ASSERT_EQ(Magic(engine, "SceneSeek", R"({"tick":1999})"), 0);  // tick 49
    ASSERT_EQ(Magic(engine, "ScenePlay", play, callback), 0);
    ASSERT_TRUE(log.WaitForNth(3, 1)) << log.Sequence();
    ASSERT_EQ(Magic(engine, "SceneContinue", "{}"), 0);
    // Stopped: a seek takes effect; 4000 ms is tick 100, and -39 ms rounds to tick 0.
    ASSERT_TRUE(log.WaitForNth(5, 1)) << log.Sequence();
    ASSERT_EQ(Magic(engine, "SceneSeek", R"({"tick":4000})"), 0);
    ASSERT_EQ(Magic(engine, "ScenePlay", play, callback), 0);
    ASSERT_TRUE(log.WaitForNth(5, 2)) << log.Sequence();
    ASSERT_EQ(Magic(engine, "SceneSeek", R"({"tick":-39})"), 0);
    ASSERT_EQ(Magic(engine, "ScenePlay", play, callback), 0);
    ASSERT_TRUE(log.WaitForNth(2, 9)) << log.Sequence();
    ASSERT_EQ(Magic(engine, "SceneStop", "{}"), 0);

    EXPECT_EQ(log.Sequence(0, 17), "1 2@49 2@50 2@51 3 4 2@52 2@53 5 1 2@100 2@101 5 1 6 2@0 2@1");
    EXPECT_EQ(inner_results, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(log.Events()[1].levels, (std::vector<int>{12, -1, -1, -1}));  // 250 * 49 / 1000
    // Pause and continue reach the callback on the thread of their command.
    EXPECT_NE(log.Events()[4].thread, std::this_thread::get_id());
    EXPECT_EQ(log.Events()[5].thread, std::this_thread::get_id());
}

// A receiver slow to take the events of its commands (a window thread busy with other
// work) still gets them before the ticks that follow: play before the first tick's pass
// start, continue before the next frame.
TEST(Playback, EventsOfACommandComeBeforeTheTicksAfterItWhenTheReceiverIsSlow) {
    EventLog log;
    std::vector<int> inner_results;
    RampRig rig;
    TestEngine& engine = rig.engine;
    const std::string play = rig.play;
    EventData::Callback record = log.Callback([&](const Event& e) {
        if (e.code == 2 && e.tick == 2) inner_results.push_back(Magic(engine, "ScenePause", "{}"));
    });
    // Several play slots pass before the receiver takes a play or continue event.
    EventData::Callback slow = [&](EventData* ed) {
        const int code = zu::json::IntOr(ed->doc, "event", 0);
        if (code == 1 || code == 4) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        record(ed);
    };

    ASSERT_EQ(Magic(engine, "ScenePlay", play, slow), 0);
    ASSERT_TRUE(log.WaitForNth(3, 1)) << log.Sequence();
    ASSERT_EQ(Magic(engine, "SceneContinue", "{}"), 0);
    ASSERT_TRUE(log.WaitFor([](const std::vector<Event>& events) {
        return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.code == 2 && e.tick == 4; });
    })) << log.Sequence();
    ASSERT_EQ(Magic(engine, "SceneStop", "{}"), 0);

    EXPECT_EQ(log.Sequence(0, 9), "1 6 2@0 2@1 2@2 3 4 2@3 2@4");
    EXPECT_EQ(inner_results, (std::vector<int>{0}));
}

// The GUI hands every event to its window thread and waits until it is handled there,
// and sends a command from the callback for every frame; meanwhile the window thread
// itself stops and plays again, while the playback thread is waiting for it.
TEST(Playback, CallbackWaitingForTheWindowThreadWhileItStopsAndPlaysNeverDeadlocks) {
    UiThread ui;
    EventLog log;
    std::atomic<int> frame_commands{0}, failed_frame_commands{0};
    std::vector<int> ui_results;  // written on the window thread only
    EventData::Callback callback;
    RampRig rig;
    TestEngine& engine = rig.engine;
    const std::string play = rig.play;
    callback = log.Callback([&](const Event& e) {
        if (e.code == 2) {
            ++frame_commands;
            if (Magic(engine, "GetCountOfArea", "{}") != 0) ++failed_frame_commands;
        }
        ui.Send([&] {
            if (e.code == 2 && e.tick == 3) {
                ui_results.push_back(Magic(engine, "SceneStop", "{}"));
                ui_results.push_back(Magic(engine, "ScenePlay", play, callback));
            }
        });
    });

    int started = -1;
    ui.Send([&] { started = Magic(engine, "ScenePlay", play, callback); });
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(log.WaitForCount(11)) << log.Sequence();
    const size_t before_stop = log.Size();
    int stopped = -1;
    ui.Send([&] { stopped = Magic(engine, "SceneStop", "{}"); });
    ASSERT_EQ(stopped, 0);

    // Stop and play during frame 3 reach the callback on the window thread, inside its
    // own commands; the frames go on from tick 4.
    EXPECT_EQ(log.Sequence(0, 11), "1 6 2@0 2@1 2@2 2@3 5 1 2@4 2@5 2@6");
    std::vector<Event> events = log.Events();
    for (size_t i : {0, 6, 7}) EXPECT_EQ(events[i].thread, ui.id()) << i;
    const size_t stop = log.IndexOf(5, before_stop);
    ASSERT_NE(stop, SIZE_MAX);
    EXPECT_EQ(events[stop].thread, ui.id());
    ui.Send([&] { EXPECT_EQ(ui_results, (std::vector<int>{0, 0})); });
    EXPECT_GE(frame_commands.load(), 6);  // at least those of frames 0 to 5
    EXPECT_EQ(failed_frame_commands.load(), 0);
}

// Replacing the project stops playback first, so no tick renders scenes that are gone;
// a load that fails changes nothing and playback goes on.
TEST(Playback, ResetAndLoadStopAPlayingScene) {
    TempFolder folder;
    const std::filesystem::path file = folder.path / "playback.dmx";
    const std::string load = JsonReply().AddString("path", file.string()).ToString();
    const std::string load_missing = JsonReply().AddString("path", file.string() + ".missing").ToString();
    struct Case {
        const char* command;
        std::string json;
        int result;
        const char* sequence;  // the first events; the command runs during frame 2
    } cases[] = {
        {"Reset", "{}", 0, "1 6 2@0 2@1 2@2 5"},
        {"LoadFromFile", load, 0, "1 6 2@0 2@1 2@2 5"},
        {"LoadFromFile", load_missing, 15, "1 6 2@0 2@1 2@2 2@3 2@4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.json);
        EventLog log;
        int result = -1;
        TestEngine engine;
        DmxMng& mng = *engine.handle();
        {
            std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
            RenderProject p(mng);
            RampScene(p, 1000, 250);
        }
        ASSERT_EQ(engine.Run("SaveToFile", load).code, 0);
        EventData::Callback callback = log.Callback([&](const Event& e) {
            if (e.code == 2 && e.tick == 2) result = Magic(engine, c.command, c.json);
        });
        ASSERT_EQ(Magic(engine, "ScenePlay", PlayJson(1, 1, 1), callback), 0);
        ASSERT_TRUE(log.WaitForCount(c.result == 0 ? 6 : 7)) << log.Sequence();
        EXPECT_EQ(log.Sequence(0, c.result == 0 ? 6 : 7), c.sequence);
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);  // set before frame 3 was rendered
            continue;  // the engine goes away while its scene plays
        }

        // Stopped: a seek takes effect, and a scene of the new project plays from there.
        ASSERT_EQ(Magic(engine, "SceneSeek", R"({"tick":400})"), 0);
        if (c.command == std::string("Reset")) {
            std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
            RenderProject p(mng);
            RampScene(p, 1000, 250);
        }
        ASSERT_EQ(Magic(engine, "ScenePlay", PlayJson(1, 1, 1), log.Callback()), 0);
        ASSERT_TRUE(log.WaitForCount(8)) << log.Sequence();
        EXPECT_EQ(log.Sequence(6, 2), "1 2@10");
        EXPECT_EQ(log.Events()[7].levels, (std::vector<int>{2, -1, -1, -1}));
        EXPECT_EQ(result, c.result);  // set before the playback thread rendered again
    }
    std::filesystem::remove(file);
}

TEST(Playback, RefusedRequestsAndAFrameOnRequest) {
    EventLog log;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject p(mng);
    RenderProject empty(mng);  // scene 2: no effects
    RenderProject bare(mng);   // scene 3: an effect that no fixture plays
    {
        std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
        RampScene(p, 100, 200);
        bare.AddEffect<EffectStaticForSingle>(0, 10);
    }
    ExpectRefused(engine, {
                              {"ScenePlay", R"({"scene_id":1,"cycle":1,"use_scheduler":1,"cursel":1})"},
                              {"ScenePlay", R"({"area_id":1,"cycle":1,"use_scheduler":1,"cursel":1})"},
                              {"ScenePlay", R"({"area_id":1,"scene_id":1,"use_scheduler":1,"cursel":1})"},
                              {"ScenePlay", R"({"area_id":1,"scene_id":1,"cycle":1,"cursel":1})"},
                              {"ScenePlay", R"({"area_id":1,"scene_id":1,"cycle":1,"use_scheduler":1})"},
                              {"ScenePlay", R"({"area_id":2,"scene_id":1,"cycle":1,"use_scheduler":1,"cursel":1})"},
                              {"ScenePlay", R"({"area_id":1,"scene_id":9,"cycle":1,"use_scheduler":1,"cursel":1})"},
                              {"ScenePlay", R"({"area_id":1,"scene_id":2,"cycle":1,"use_scheduler":1,"cursel":1})"},
                              {"ScenePlay", R"({"area_id":1,"scene_id":3,"cycle":1,"use_scheduler":1,"cursel":1})"},
                              // rectangles asked for, the scene has none
                              {"ScenePlay", R"({"area_id":1,"scene_id":1,"cycle":1,"use_scheduler":1,"cursel":0})"},
                              {"SceneSeek", R"({"tick":"40"})"},
                              {"SceneGetFrameByTick", R"({"area_id":1,"scene_id":1})"},
                              {"SceneGetFrameByTick", R"({"area_id":1,"tick":1})"},
                              {"SceneGetFrameByTick", R"({"scene_id":1,"tick":1})"},
                              {"SceneGetFrameByTick", R"({"area_id":1,"scene_id":9,"tick":1})"},
                              {"SceneGetFrameByTick", R"({"area_id":1,"scene_id":2,"tick":1})"},
                          });

    // Tick 25 is one second in: 200 * 25 / 100. The player is not touched.
    std::vector<int> levels;
    std::string reply;
    ASSERT_EQ(Magic(engine, "SceneGetFrameByTick", R"({"area_id":1,"scene_id":1,"tick":25})",
                    [&](EventData* ed) {
                        reply = ed->json;
                        const auto* uvs = static_cast<const UniverseTable*>(PointerFromText(ed->GetString("uvs")));
                        ASSERT_NE(uvs, nullptr);
                        for (int a = 1; a <= 2; ++a)
                            levels.push_back((*uvs)[1][a].flags == 0 ? -1 : (*uvs)[1][a].value);
                    }),
              0);
    EXPECT_EQ(levels, (std::vector<int>{50, -1}));
    EXPECT_EQ(std::regex_replace(reply, std::regex(R"("uvs":"[^"]+")"), R"("uvs":"@")"), R"({"tick":25,"uvs":"@"})");

    // Nothing refused or rendered on request moved the player; the engine goes away
    // while the scene plays.
    ASSERT_EQ(Magic(engine, "ScenePlay", PlayJson(1, 1, 1), log.Callback()), 0);
    ASSERT_TRUE(log.WaitForCount(3));
    EXPECT_EQ(log.Sequence(0, 3), "1 6 2@0");
}

namespace {
// One HTTP exchange with the engine's API on loopback; gives the answer's body.
std::string HttpBody(uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string raw;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t blank = raw.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : raw.substr(blank + 4);
}
}  // namespace

// "ScenePlay" over the HTTP API: the answer carries event 1; later events go to a
// callback that the server has made inert, and playback stops and ends cleanly.
TEST(Playback, ScenePlayOverTheHttpApi) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::filesystem::path dir = folder.path;
    ASSERT_EQ(CloudCredential::Store(dir.string(), "admin", "secret", 1000), 0);
    setenv("ZU_CLOUD_PASSWD_DIR", dir.c_str(), 1);
    setenv("ZU_CLOUD_DATA_DIR", dir.c_str(), 1);
    {
        TestEngine engine;
        DmxMng& mng = *engine.handle();
        ASSERT_NE(mng.cloud_server, nullptr);
        const uint16_t port = mng.cloud_server->Port();
        {
            std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
            RenderProject p(mng);
            RampScene(p, 1000, 250);
        }
        zu::json::Document auth;
        auth.Parse(HttpBody(port, "GET /devicecloud/v1/Auth?user=admin&password=secret HTTP/1.1\r\n\r\n").c_str());
        const std::string token = zu::json::StringOr(auth, "token", "");
        ASSERT_FALSE(token.empty());
        auto magic = [&](const std::string& command, const std::string& body) {
            return HttpBody(port, "POST /devicecloud/v1/Magic?token=" + token + "&evt=" + command +
                                      " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        };

        const std::string played = magic("ScenePlay", PlayJson(1, 1, 1));
        EXPECT_EQ(played.rfind(R"({"device_id":"368246761717","event_data_out":{"event":1},"serial_number":0,)", 0), 0u)
            << played;
        EXPECT_NE(played.find(R"("status":0})"), std::string::npos) << played;
        // Event 5 goes to the kept callback of "ScenePlay", never into this answer.
        EXPECT_EQ(magic("SceneStop", "{}"), R"({"device_id":"368246761717","status":0})");
        EXPECT_EQ(magic("GetCountOfArea", "{}"),
                  R"({"device_id":"368246761717","event_data_out":{"count":1},"serial_number":0,"status":0})");
    }
    unsetenv("ZU_CLOUD_PASSWD_DIR");
    unsetenv("ZU_CLOUD_DATA_DIR");
    std::filesystem::remove_all(dir);
}

TEST(Playback, EachFrameHoldsOnlyWhatItsOwnTickRendered) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    RenderProject p(mng);
    Fixture* f = p.AddFixture(p.AddModel({3}), 2, 10);
    auto* colour = p.AddEffect<EffectStaticForRGB>(0, 2);
    colour->r = 10;
    colour->g = 20;
    colour->b = 30;
    p.Link(f, 0, colour);
    p.scene->UpdateDuration();

    // Every frame as a list of "universe/address=value" of the driven or non-zero cells.
    std::vector<std::vector<std::string>> frames;
    PlaybackEngine player(&mng);
    const int fixture_id = f->id;
    player.Play(1, p.scene->id, {fixture_id}, {}, true, false, [&](EventData* ed) {
        if (zu::json::IntOr(ed->doc, "event", 0) != 2) return;
        const auto* uvs = static_cast<const UniverseTable*>(PointerFromText(zu::json::StringOr(ed->doc, "uvs", "")));
        std::vector<std::string> cells;
        for (size_t u = 0; u < uvs->size(); ++u)
            for (size_t a = 0; a < (*uvs)[u].size(); ++a) {
                const ChannelStep& s = (*uvs)[u][a];
                if (s.value != 0 || s.flags != 0 || s.from != 0 || s.to != 0 || s.segment_length != 0 || s.position != 0)
                    cells.push_back(std::to_string(u) + "/" + std::to_string(a) + "=" + std::to_string(s.value));
            }
        frames.push_back(cells);
    });
    player.OnTick();
    f->universe_id = 3;  // patched elsewhere between two ticks
    f->addr = 500;
    player.OnTick();
    mng.fixtures.erase(f->id);  // gone: nothing renders
    delete f;
    player.OnTick();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (std::vector<std::string>{"2/10=10", "2/11=20", "2/12=30"}));
    EXPECT_EQ(frames[1], (std::vector<std::string>{"3/500=10", "3/501=20", "3/502=30"}));
    EXPECT_TRUE(frames[2].empty());
}

// The engine's player keeps what it looked up in the model from tick to tick; a command
// run between two ticks (here from the frame callback, right after a frame went out) shows
// in the very next frame: a fixture moved under a rectangle, a fixture's role gone with it
// from the project, a fixture added under the rectangle and a fixture taken away.
TEST(Playback, ModelChangesBetweenTicksShowInTheNextFrame) {
    // What the frame callback uses outlives the engine, whose player may still be inside the
    // callback when "SceneStop" returns (it runs without the engine lock).
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::vector<int>> frames;
    std::vector<int> results;
    std::optional<TestEngine> held(std::in_place);
    TestEngine& engine = *held;
    DmxMng& mng = *engine.handle();
    int a = 0, b = 0, c = 0, model = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mng.EngineLock());
        RenderProject p(mng);
        model = p.AddModel({3});
        Fixture* fa = p.AddFixture(model, 1, 1, 10, 10);  // under the rectangle
        Fixture* fb = p.AddFixture(model, 1, 4, 400, 10);
        Fixture* fc = p.AddFixture(model, 1, 7, 500, 10);
        a = fa->id, b = fb->id, c = fc->id;
        auto* own = p.AddEffect<EffectStaticForRGB>(0, 1000);
        own->r = 10, own->g = 20, own->b = 30;
        for (Fixture* f : {fa, fb, fc}) p.Link(f, 0, own);
        const int rect = p.AddRect(0, 0, 200, 200);
        auto* paint = p.AddEffect<EffectStaticForRGB>(0, 1000);
        paint->r = 100, paint->g = 0, paint->b = 0;
        p.LinkRect(rect, paint);
        p.scene->UpdateDuration();
    }

    // Universe 1, addresses 1..12 of each frame; -1 where nothing drove.
    const auto run = [&](const std::string& command, const std::string& json) {
        results.push_back(Magic(engine, command, json));
    };
    auto callback = [&](EventData* ed) {
        if (zu::json::IntOr(ed->doc, "event", 0) != 2) return;
        const auto* uvs = static_cast<const UniverseTable*>(PointerFromText(zu::json::StringOr(ed->doc, "uvs", "")));
        std::vector<int> cells;
        for (int address = 1; address <= 12; ++address) {
            const ChannelStep& s = (*uvs)[1][address];
            cells.push_back(s.flags == 0 ? -1 : s.value);
        }
        size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(cells);
            count = frames.size();
        }
        switch (count) {
            case 2: run("UpdateFixture", R"({"id":)" + std::to_string(b) + R"(,"pos_x":100,"pos_y":10})"); break;
            case 4: run("DelteFixtureFromProject", R"({"id":)" + std::to_string(c) + "}"); break;
            case 6: {
                int added = 0;
                EventData add(R"({"universe_id":1,"addr":10,"model_id":)" + std::to_string(model) + "}",
                              [&added](EventData* reply) { added = zu::json::IntOr(reply->doc, "id", 0); });
                results.push_back(ZuDmxMagic(engine.handle(), "AddFixture", &add));
                run("UpdateFixture", R"({"id":)" + std::to_string(added) + R"(,"pos_x":50,"pos_y":50})");
                break;
            }
            case 8: run("DelFixture", R"({"id":)" + std::to_string(a) + "}"); break;
            default: break;
        }
        done.notify_all();
    };
    // The engine and its player's thread end before the callbacks and what they use.
    struct EngineEndsFirst {
        std::optional<TestEngine>& held;
        ~EngineEndsFirst() { held.reset(); }
    } engineEndsFirst{held};
    ASSERT_EQ(Magic(engine, "ScenePlay", PlayJson(1, 1, 0), callback), 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, kPatience, [&] { return frames.size() >= 10; }));
    }
    ASSERT_EQ(Magic(engine, "SceneStop", "{}"), 0);
    held.reset();

    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0}));
    // A fixture whose role went renders through a new empty one: its channels at zero.
    const std::vector<int> red{100, 0, 0}, own{10, 20, 30}, dark{0, 0, 0}, none{-1, -1, -1};
    const auto frame = [](std::vector<int> fa, std::vector<int> fb, std::vector<int> fc, std::vector<int> fd) {
        std::vector<int> all;
        for (const auto* part : {&fa, &fb, &fc, &fd}) all.insert(all.end(), part->begin(), part->end());
        return all;
    };
    const std::vector<std::vector<int>> expected{
        frame(red, own, own, none),  frame(red, own, own, none),    // as built
        frame(red, red, own, none),  frame(red, red, own, none),    // b moved under the rectangle
        frame(red, red, dark, none), frame(red, red, dark, none),   // c and its role gone
        frame(red, red, dark, red),  frame(red, red, dark, red),    // d added under the rectangle
        frame(none, red, dark, red), frame(none, red, dark, red)};  // a taken away
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
}
