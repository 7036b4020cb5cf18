/*
 * Checks how a UIDataServer spreads events to its observers, the play lock, the timeline cursor
 * and the main grid. Codes 10, 11 and 12 end in window hooks that the fixture records in a log,
 * while notices such as 6 and 7 reach the panes, which write to one shared list. Events sent from
 * a playback thread are handled on the GUI thread while the sender waits, so these tests pump Qt
 * events until the thread is through. The last test releases a waiting sender by teardown instead.
 */
#include "RecordingEngine.h"

#include <client/IPanelObserver.h>
#include <client/PlaybackEventCodes.h>
#include <client/UIDataServer.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Request = RecordingEngine::Request;

bool PumpUntil(const std::function<bool()>& done)
{
    // The bound on rounds turns a condition that stays false into a failed test instead of a hang.
    // The condition is tested before the first round, so one that already holds handles no events.
    for (int round = 0; round < 100000 && !done(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // Asked once more, as the loop may also have ended by its bound; the condition must bear being
    // called repeatedly.
    return done();
}

// What an observer heard, as "receiver<-sender code parameter".
class Pane : public IPanelObserver {
public:
    // The list is held by reference so that several panes can share it and show the order among
    // them; it must outlive them.
    Pane(std::string name, std::vector<std::string>& heard) : name(std::move(name)), heard(heard) {}
    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override
    {
        // The cast of a null sender gives null, which is written as "none".
        const Pane* from = dynamic_cast<Pane*>(sender);
        heard.push_back(name + "<-" + (from ? from->name : "none") + " " + std::to_string(code) + " " +
                        std::to_string(parameter));
        // Runs after the line is recorded, so notices sent from inside it are listed behind the
        // one that caused them.
        if (onNotify)
            onNotify(code);
    }
    std::string name;
    std::vector<std::string>& heard;
    std::function<void(int)> onNotify;
};

TEST(ObserverBus, EveryObserverButTheSenderHearsInRegistrationOrder)
{
    UIDataServer facade;
    std::vector<std::string> heard;
    Pane areas("areas", heard), scenes("scenes", heard), groups("groups", heard), calendar("calendar", heard);
    facade.AddObserver(&areas);
    facade.AddObserver(&scenes);
    facade.AddObserver(&areas);  // a second registration changes nothing
    facade.AddObserver(&groups);
    facade.AddObserver(&calendar);
    EXPECT_EQ(facade.observers.size(), 4u);

    std::vector<int> selection{3, 4};
    // The sender is left out: three of the four panes hear code 8, and with a null sender all four
    // hear code 7.
    facade.NotifyObservers(&groups, PanelEvent::FixtureSelectionChanged, 77);
    facade.NotifyObservers(nullptr, PanelEvent::ProjectLoaded, 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"areas<-groups 8 77", "scenes<-groups 8 77", "calendar<-groups 8 77",
                                               "areas<-none 7 0", "scenes<-none 7 0", "groups<-none 7 0",
                                               "calendar<-none 7 0"}));

    // A pane that notifies from within its own notification; one that goes away meanwhile.
    heard.clear();
    // The nested notice goes out while the outer one is halfway: scenes hears 2, then areas and
    // groups hear 5, and then the outer round goes on to groups. The calendar, removed before its
    // turn, hears neither.
    scenes.onNotify = [&](int code) {
        if (code == PanelEvent::CurrentAreaChanged) {
            facade.RemoveObserver(&calendar);
            facade.NotifyObservers(&scenes, PanelEvent::CurrentSceneChanged, 0);
        }
    };
    facade.NotifyObservers(&areas, PanelEvent::CurrentAreaChanged, 5);
    EXPECT_EQ(heard, (std::vector<std::string>{"scenes<-areas 2 5", "areas<-scenes 5 0", "groups<-scenes 5 0",
                                               "groups<-areas 2 5"}));

    heard.clear();
    facade.RemoveObserver(&scenes);
    facade.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"areas<-none 1 0", "groups<-none 1 0"}));
}

// The facade with a main frame whose play lock, timeline and grid record what they are told.
class EngineEvents : public testing::Test {
protected:
    void SetUp() override
    {
        // The link has to be in place before Init, which is expected to succeed with this engine.
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        facade.frameWindow = &frame;
        facade.AddObserver(&mainFrame);
        facade.AddObserver(&timelines);
        const std::thread::id gui = std::this_thread::get_id();
        // Each hook holds its own copy of this lambda. The lock is needed because a playback
        // thread reads the log too, and onGuiThread stays false after a single call from another
        // thread.
        auto note = [this, gui](std::string line) {
            std::lock_guard<std::mutex> hold(lock);
            log.push_back(std::move(line));
            onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
        };
        facade.windows.setTimelineStopped = [note](bool s) { note(s ? "timeline stopped" : "timeline playing"); };
        // Adds " (flag?)" when the facade's own flag does not yet agree, so the expected lines
        // also prove that the flag is set before the frame is told.
        facade.windows.setFrameStopped = [note, this](bool s) {
            note(std::string(s ? "frame stopped" : "frame playing") + (facade.stopped == s ? "" : " (flag?)"));
        };
        facade.windows.setTimelinePosition = [note](int frame) { note("cursor " + std::to_string(frame)); };
        facade.windows.repaintMainGrid = [note] { note("repaint"); };
    }

    // Returns a copy taken under the lock, so the caller can compare or count it while hooks go on
    // writing.
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> hold(lock);
        return log;
    }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    QWidget frame;
    std::vector<std::string> heard;
    Pane mainFrame{"frame", heard}, timelines{"timelines", heard};
    std::mutex lock;
    std::vector<std::string> log;
    bool onGuiThread = true;
};

TEST_F(EngineEvents, DispatchDrivesPlayLockAndCursorAndTellsObserversTheRest)
{
    struct Case {
        int code;
        intptr_t value;
        std::vector<std::string> log;
        std::vector<std::string> heard;
    };
    // The cases run in order on one facade, and 11 after 10 is what leaves it stopped for the
    // check behind the loop. A cursor value of -1 is shown as frame 0, and 37 stays 37.
    const Case cases[] = {
        {10, 0, {"timeline playing", "frame playing"}, {}},
        {12, -1, {"cursor 0", "repaint"}, {}},
        {12, 37, {"cursor 37", "repaint"}, {}},
        {11, 0, {"timeline stopped", "frame stopped"}, {}},
        {7, 0, {}, {"frame<-none 7 0", "timelines<-none 7 0"}},
        {6, 0, {}, {"frame<-none 6 0", "timelines<-none 6 0"}},
    };
    for (const Case& c : cases) {
        log.clear();
        heard.clear();
        EXPECT_EQ(facade.DispatchEvent(c.code, c.value), 1);
        EXPECT_EQ(log, c.log) << c.code;
        EXPECT_EQ(heard, c.heard) << c.code;
    }
    EXPECT_TRUE(facade.stopped);

    // No main frame window: the message goes nowhere.
    facade.frameWindow = nullptr;
    log.clear();
    // Code 10 would have cleared the stopped flag, so the flag still being set shows that nothing
    // was dispatched.
    EXPECT_EQ(facade.SendEngineEvent(10, 0), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(facade.stopped);
}

TEST_F(EngineEvents, SceneUpdateSendsTheCurrentSceneAndTellsEveryone)
{
    engine->AnswerWith("UpdateScene", {});
    facade.SetCurrentArea(2);
    facade.SetCurrentScene(5);
    // Choosing the area and scene may leave requests and notices of its own; both lists are
    // emptied so that what follows comes from UpdateScene alone.
    engine->ClearRequests();
    heard.clear();
    facade.UpdateScene();
    EXPECT_EQ(engine->Requests(), (std::vector<Request>{{"UpdateScene", R"({"area_id":2,"scene_id":5})"}}));
    EXPECT_EQ(heard, (std::vector<std::string>{"frame<-none 6 0", "timelines<-none 6 0"}));
    EXPECT_FALSE(facade.IsModified());  // a recomputed duration is nothing to save
}

// A scene as the engine plays it: "ScenePlay" keeps the callback and reports 1 on the
// caller's thread; a playback thread reports the pass; "SceneStop" reports 5 on its caller's
// thread. `repeat` scenes wait on the playback thread until stopped, the others end with 5 there.
class PlayingScene {
public:
    // Both answers capture this object, so it must outlive any "ScenePlay" or "SceneStop" that
    // reaches them.
    explicit PlayingScene(RecordingEngine& engine)
    {
        engine.Answer("ScenePlay", [this](EventData* request) {
            // Kept before anything is reported, since the playback thread goes on using it after
            // this answer has returned. Event 1 is reported before the thread starts and so comes
            // ahead of the pass.
            callback = request->callback;
            Report(1);
            thread = std::thread([this] { RunPass(); });
            return 0;
        });
        engine.Answer("SceneStop", [this](EventData*) {
            // Set before the report, so a repeating playback thread can leave its loop without
            // waiting for event 5 to be handled.
            stop = true;
            Report(5);
            return 0;
        });
    }
    ~PlayingScene()
    {
        // Frees a repeating scene from its loop before joining. The thread may have been joined by
        // the test already, hence the check.
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    void Report(int event) const
    {
        EventData reply("{\"event\":" + std::to_string(event) + "}");
        callback(&reply);
    }

    void RunPass()
    {
        // With playedFrames at 0, event 6 puts the cursor at 0, the three 2s move it to 1, 2 and
        // 3, and 7 and 4 add nothing to the log.
        for (int event : {6, 2, 7, 2, 4, 2})
            Report(event);
        // Set once the last report has returned, so a test that sees it knows the thread has no
        // event of the pass left to deliver.
        passDone = true;
        if (!repeat) {
            Report(5);
            return;
        }
        while (!stop)
            std::this_thread::yield();
    }

    EventData::Callback callback;
    std::thread thread;
    // Read by the playback thread without a lock, so it must be set before "ScenePlay" starts that
    // thread.
    bool repeat = false;
    std::atomic<bool> passDone{false};
    std::atomic<bool> stop{false};
};

TEST_F(EngineEvents, PlaybackEventsReachTheWindowsFromEitherThreadWithoutDeadlock)
{
    PlaybackEventCodes codes;  // as the fixture grid keeps it
    // Only the playback thread appends to it; the test reads or clears it after that thread has
    // been joined.
    std::vector<size_t> seenBySender;  // playback thread: how much of the log it saw after each send
    const std::thread::id gui = std::this_thread::get_id();
    auto onEvent = [&](EventData* reply) {
        codes.Deliver(facade, reply->GetInt("event"));
        // Deliver has returned by now, so the size shows what was handled before the sender could
        // go on.
        if (std::this_thread::get_id() != gui)
            seenBySender.push_back(Log().size());
    };

    // A scene that ends by itself: started on the GUI thread, ended on the playback thread.
    {
        PlayingScene scene(*engine);
        codes.playedFrames = 0;
        EventData request("{}", onEvent);
        EXPECT_EQ(facade.Magic("ScenePlay", &request), 0);
        EXPECT_FALSE(facade.stopped);
        // The playback thread waits in its sends for this thread, so joining without pumping first
        // would block both.
        ASSERT_TRUE(PumpUntil([&] { return facade.stopped; }));
        scene.thread.join();
    }
    EXPECT_EQ(Log(), (std::vector<std::string>{"timeline playing", "frame playing", "cursor 0", "repaint", "cursor 1",
                                               "repaint", "cursor 2", "repaint", "cursor 3", "repaint",
                                               "timeline stopped", "frame stopped"}));
    // The playback thread went on only after each of its events had been handled.
    EXPECT_EQ(seenBySender, (std::vector<size_t>{4, 6, 6, 8, 8, 10, 12}));
    EXPECT_TRUE(onGuiThread);

    // A repeating scene, stopped from the GUI thread: event 5 arrives inside "SceneStop".
    log.clear();
    seenBySender.clear();
    {
        PlayingScene scene(*engine);
        scene.repeat = true;
        // A count other than 0 shows that event 6 puts the cursor at 0 but leaves the count alone:
        // the next frame is 251, not 1.
        codes.playedFrames = 250;
        EventData request("{}", onEvent);
        EXPECT_EQ(facade.Magic("ScenePlay", &request), 0);
        ASSERT_TRUE(PumpUntil([&] { return scene.passDone.load(); }));
        // Event 5 is sent on the GUI thread itself and must be handled at once, as nothing pumps
        // here; the flag is checked right after the call.
        EXPECT_EQ(facade.Send("SceneStop"), 0);
        EXPECT_TRUE(facade.stopped);
    }
    EXPECT_EQ(Log(), (std::vector<std::string>{"timeline playing", "frame playing", "cursor 0", "repaint",
                                               "cursor 251", "repaint", "cursor 252", "repaint", "cursor 253",
                                               "repaint", "timeline stopped", "frame stopped"}));
    EXPECT_TRUE(onGuiThread);
    EXPECT_TRUE(heard.empty());  // playback codes go to the windows, not to the panes
}

TEST_F(EngineEvents, OtherCodesFromAnotherThreadReachEveryObserverOnTheGuiThread)
{
    std::atomic<bool> done{false};
    int result = 0;
    std::thread::id ranOn;
    mainFrame.onNotify = [&](int) { ranOn = std::this_thread::get_id(); };
    // The send waits for the GUI thread, so it needs a thread of its own while the test pumps. The
    // result is a plain int and is read after the join.
    std::thread sender([&] {
        result = facade.SendEngineEvent(PanelEvent::ProjectLoaded, 0);
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    sender.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(heard, (std::vector<std::string>{"frame<-none 7 0", "timelines<-none 7 0"}));

    // An observer that throws: the engine's callback that sent the event is not hit.
    mainFrame.onNotify = [](int) { throw std::runtime_error("pane failed"); };
    // The exception ends inside SendEngineEvent, which reports 0 as it does without a frame
    // window.
    EXPECT_NO_THROW(EXPECT_EQ(facade.SendEngineEvent(PanelEvent::ProjectLoaded, 0), 0));
}

TEST(EngineEventTeardown, AWaitingPlaybackThreadIsReleasedBeforeTheEngineJoinsIt)
{
    auto engine = std::make_shared<RecordingEngine>();
    std::thread playback;
    std::atomic<bool> sending{false};
    // Starts at -1, so a 0 at the end shows that the send really returned.
    std::atomic<int> result{-1};
    {
        // Declared ahead of the facade, so the window is destroyed after it.
        QWidget frame;
        UIDataServer facade;
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        facade.frameWindow = &frame;
        // The engine joins its playback thread when it is destroyed.
        engine->onDestroy = [&] {
            if (playback.joinable())
                playback.join();
        };
        playback = std::thread([&] {
            sending = true;
            result = facade.SendEngineEvent(PanelEvent::TimelineCursor, 5);
        });
        while (!sending)
            std::this_thread::yield();
        // The GUI thread tears down without handling events meanwhile.
    }
    // The local pointer still keeps the engine object alive, so this counts the engine's shutdown
    // by the facade, not the end of the object.
    EXPECT_EQ(engine->destroyed, 1);
    EXPECT_FALSE(playback.joinable());
    EXPECT_EQ(result.load(), 0);  // nothing was dispatched
}

}  // namespace
