/*
 * Drives the engine through its C entry points and checks the codes, replies and log lines that
 * come back. A request travels as a command name plus an EventData whose callback receives the
 * replies, and the returned int is the command's code, 0 for success. The Dispatch tests cover
 * name lookup and logging, while the Engine tests cover the state after creation, the listener
 * list and what a reply callback may do while its command is still running.
 */
#include <gtest/gtest.h>

#include <set>

#include "DmxLog.h"
#include "EngineHarness.h"

TEST(Exports, NullHandleGivesOneEverywhere) {
    EventData ed("{}");
    EXPECT_EQ(ZuDmxMagic(nullptr, "GetCountOfArea", &ed), 1);
    EXPECT_EQ(ZuDmxMagic(nullptr, "", nullptr), 1);
    EXPECT_EQ(ZuDmxDestory(nullptr), 1);
    int token = 0;
    EXPECT_EQ(ZuDmxAddListener(nullptr, &token), 1);
    EXPECT_EQ(ZuDmxRemoveListener(nullptr, &token), 1);
    EXPECT_EQ(ZuDmxCreate(nullptr, "demo", ""), 1);
}

// Lookup is by exact text: a change of case or a trailing space already makes a name unknown.
TEST(Dispatch, UnknownNamesGiveFourteenWithoutReply) {
    TestEngine engine;
    for (const char* name : {"", "Nope", "getcountofarea", "GETCOUNTOFAREA", "GetCountOfArea "}) {
        CommandResult r = engine.Run(name);
        EXPECT_EQ(r.code, 14) << '"' << name << '"';
        EXPECT_TRUE(r.replies.empty()) << name;
    }
}

// The size is pinned, so adding or removing a command means changing the number here. The odd
// spellings are the actual keys, and correcting one would break callers that send it.
TEST(Dispatch, TableHoldsEveryCommandName) {
    TestEngine engine;
    const auto& table = engine->Commands();
    EXPECT_EQ(table.size(), 150u);
    for (const char* name : {"DelteFixtureFromProject", "SceneStrechToEnd", "DmxQControllerDisconnect",
                             "DmxLightKeyPress", "HexFile2TickFile", "CurveGetDefaultPara", "DmxQControllerWatchLink",
                             "ReleaseProjectCopy"})
        EXPECT_EQ(table.count(name), 1u) << name;
}

TEST(Dispatch, FailuresAreLoggedWithTheirCode) {
    std::vector<std::string> lines;
    DmxLogSetObserver([&](int level, const std::string& tag, const std::string& text) {
        if (tag == "DmxMng") lines.push_back(std::to_string(level) + " " + text);
    });
    {
        // The engine lives in an inner scope so that its destruction, too, happens while the
        // observer is still set.
        TestEngine engine;
        engine.Run("Nope");
    }
    // The observer holds a reference to the local lines, so it has to be cleared before this test
    // returns.
    DmxLogSetObserver({});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "4 magic->Nope"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "6 Nope failed(14)"), lines.end());
    // Only the start of this line is compared, because what follows the colon is left open.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("4 **** IMEI       : ", 0) == 0; }),
              lines.end());
}

TEST(Engine, GlobalAreaExistsAfterCreate) {
    TestEngine engine;
    CommandResult count = engine.Run("GetCountOfArea");
    EXPECT_EQ(count.code, 0);
    ASSERT_EQ(count.replies.size(), 1u);
    EXPECT_EQ(count.replies[0], R"({"count":1})");

    CommandResult walk = engine.Run("ForEachArea");
    EXPECT_EQ(walk.code, 0);
    ASSERT_EQ(walk.replies.size(), 1u);
    EXPECT_EQ(walk.Int("id"), 1);
    EXPECT_EQ(walk.Str("name"), "Global area");
    EXPECT_EQ(walk.Str("object"), walk.Str("obj"));
    EXPECT_FALSE(walk.Str("obj").empty());
}

TEST(Engine, WalkStopsOnEndSignWhateverItsValue) {
    TestEngine engine;
    // Only one area exists yet; a stopped walk still answers 0.
    CommandResult r = engine.Run("ForEachArea", "{}", [](size_t, const std::string&) {
        return std::string(R"({"end_sign":0})");
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies.size(), 1u);
}

TEST(Engine, CommandsWithoutCallbackOrRequestStillRun) {
    TestEngine engine;
    EventData silent("{}");
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "GetCountOfArea", &silent), 0);
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "ForEachArea", nullptr), 0);
}

TEST(Engine, ListenersAreKeptOnce) {
    TestEngine engine;
    int a = 0, b = 0;
    EXPECT_EQ(ZuDmxAddListener(engine.handle(), &a), 0);
    EXPECT_EQ(ZuDmxAddListener(engine.handle(), &a), 0);
    EXPECT_EQ(ZuDmxAddListener(engine.handle(), &b), 0);
    EXPECT_EQ(engine->Listeners().size(), 2u);
    EXPECT_EQ(ZuDmxRemoveListener(engine.handle(), &a), 0);
    // Removing a token that is no longer in the list still answers 0.
    EXPECT_EQ(ZuDmxRemoveListener(engine.handle(), &a), 0);
    EXPECT_EQ(engine->Listeners(), (std::list<void*>{&b}));
}

TEST(Engine, ReplyCallbackMayIssueANestedCommand) {
    TestEngine engine;
    // Starts at -1, so the final check for 0 also proves that the callback ran.
    int nested_code = -1;
    EventData request("{}", [&](EventData*) {
        EventData inner("{}");
        nested_code = ZuDmxMagic(engine.handle(), "GetCountOfArea", &inner);
    });
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "GetCountOfArea", &request), 0);
    EXPECT_EQ(nested_code, 0);
}

TEST(Engine, WorkDeferredInsideACommandRunsAfterItReturns) {
    TestEngine engine;
    std::vector<std::string> order;
    EventData request("{}", [&](EventData*) {
        engine->RunAfterCommand([&] {
            // The engine lock is free again: another thread can take it.
            std::thread t([&] {
                // The mutex is recursive, so the thread that issued the command could lock it
                // again even while holding it. Only a second thread can show that it was released;
                // if it were still held, the join below would never return.
                std::lock_guard<std::recursive_mutex> lock(engine->EngineLock());
                order.push_back("deferred");
            });
            t.join();
        });
        order.push_back("reply");
    });
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "GetCountOfArea", &request), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "deferred"}));
}
