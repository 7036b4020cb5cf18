/*
 * Checks the exported ZuDali* functions and the DaliMng behind them: return codes, JSON replies,
 * listener calls, the command lock and the request readers. Most tests build a DaliTestRig, send a
 * named command with an EventData request and compare the code with the replies its callback
 * collected. The code and the reply are separate results: a command can give 0 and still report
 * "connected":0. Callbacks and listeners append to vectors owned by the test, so those vectors
 * must outlive the calls. The log observer and the HID starter are set outside the rig, so the
 * tests that change them also reset them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "Dali100Device.h"
#include "DaliTestRig.h"
#include "DmxLog.h"
#include "IDaliListener.h"

namespace {

// Appends one line per event, such as "a e {}", to a log it shares with other listeners, so the
// log shows the order of calls. The log is borrowed and must outlive the listener; a null one
// works only while no event arrives.
struct RecordingListener : IDaliListener {
    std::vector<std::string>* log;
    std::string name;
    bool throws = false;
    RecordingListener(std::vector<std::string>* l, std::string n, bool t = false)
        : log(l), name(std::move(n)), throws(t) {}
    void OnEvent(const std::string& event, EventData* data) override {
        // The line is written before any throw, so a throwing listener still leaves its own entry.
        // The " cb" suffix makes the expected strings below, which lack it, also require that
        // events carry no callback.
        log->push_back(name + " " + event + " " + data->json + (data->HasCallback() ? " cb" : ""));
        if (throws) throw std::runtime_error("listener failed");
    }
};

}  // namespace

TEST(DaliExports, DispatchCodes) {
    DaliTestRig rig;
    struct Case {
        bool null_manager;
        bool in_thread;
        const char* name;
        int code;
        size_t replies;
    };
    // An unknown name gives 14 through ZuDaliMagic but 1 through ZuDaliMagicInThread. A null
    // manager gives 1 whatever the name. Names must match exactly: another case or a trailing
    // space counts as unknown.
    const Case cases[] = {
        {false, false, "HasConnected", 0, 1},
        {false, true, "HasConnected", 0, 1},
        {false, false, "Nope", 14, 0},
        {false, true, "Nope", 1, 0},
        {false, false, "hasconnected", 14, 0},
        {false, true, "HASCONNECTED", 1, 0},
        {false, false, "HasConnected ", 14, 0},
        {false, false, "", 14, 0},
        {true, false, "HasConnected", 1, 0},
        {true, true, "HasConnected", 1, 0},
        {true, false, "Nope", 1, 0},
    };
    for (const Case& c : cases) {
        // A fresh vector for each row, so the count belongs to one call. It is read right after
        // the call, which requires the reply to have arrived before either entry returns.
        std::vector<std::string> replies;
        EventData request("{}", [&](EventData* r) { replies.push_back(r->json); });
        DaliMng* mng = c.null_manager ? nullptr : rig.mng();
        int code = c.in_thread ? ZuDaliMagicInThread(mng, c.name, &request)
                               : ZuDaliMagic(mng, c.name, &request);
        EXPECT_EQ(code, c.code) << '"' << c.name << "\" null=" << c.null_manager
                                << " in_thread=" << c.in_thread;
        EXPECT_EQ(replies.size(), c.replies) << c.name;
    }
    // Both entries hand the handler's own result back unchanged.
    rig.iface.SetPlugged(false);
    // 6 differs from the 14 and the 1 used for unknown names, so it can only come from the
    // handler. The null request must be accepted too.
    EXPECT_EQ(ZuDaliMagic(rig.mng(), "Connect", nullptr), 6);
    EXPECT_EQ(ZuDaliMagicInThread(rig.mng(), "Connect", nullptr), 6);
}

TEST(DaliExports, NullManagerAndNullOutPointer) {
    RecordingListener l(nullptr, "x");
    EXPECT_EQ(ZuDaliDestory(nullptr), 1);
    EXPECT_EQ(ZuDaliAddListener(nullptr, &l), 1);
    EXPECT_EQ(ZuDaliRemoveListener(nullptr, &l), 1);
    DaliTestRig rig(false);
    EXPECT_EQ(ZuDaliCreate(nullptr), 1);
}

TEST(DaliExports, TableHoldsTheFortyFiveCommands) {
    DaliMng mng;
    const std::set<std::string> names = {
        "Connect", "Disconnect", "DetectAddr", "InitAssignAddr", "ExtendAssignAddr",
        "RepeatAssignAddr", "ClearAddr", "ChangeAddr", "DeleteAddr", "ScanDevice",
        "GetAllOnlineBallasts", "GetAllOnlineGroups", "ReadGroupInfo", "ReadBallastInfo",
        "WriteBallastInfo", "WriteGroupInfo", "Read", "Write", "HasConnected", "HasDetected",
        "LoadFromFile", "SaveToFile", "WriteToDali", "WriteToDaliReturnResponse",
        "ChangeBallastAddr", "ClearBallastAddr", "QueryBallastVersion", "QueryBallastByScene",
        "QueryGroupByScene", "GetBallastInfo", "QueryBallastByGroup", "AddBallastToGroup",
        "RemoveBallastFromGroup", "QueryAllBallast", "WriteBallastSenceInfo", "SetBallastSenceInfo",
        "GetBallastSenceInfo", "DebugAdd10Ballasts", "NetActive", "SetTempColorTemp",
        "QuerySceneBallastColorTemp", "QueryBallastColorTempLimits", "WriteBallasetColorTempLimits",
        "WriteBallasetColorTempToScene", "QueryBallasetTypes"};
    // A name typed twice would collapse in the set and lower the count, so this guards the list
    // itself before it is compared with the table.
    ASSERT_EQ(names.size(), 45u);
    std::set<std::string> table;
    for (const auto& [name, handler] : mng.Commands()) table.insert(name);
    EXPECT_EQ(table, names);
}

TEST(DaliExports, CreateWithoutInterfaceIsUsable) {
    DaliTestRig rig(false);
    // Unplugged before Create, so the manager never has an interface to find.
    rig.iface.SetPlugged(false);
    std::vector<std::string> log;
    DmxLogSetObserver([&](int level, const std::string& tag, const std::string& text) {
        log.push_back(std::to_string(level) + " " + tag + " " + text);
    });
    ASSERT_EQ(rig.Create(), 0);
    // The observer captures the local log by reference, so it is removed before that vector goes
    // out of scope.
    DmxLogSetObserver({});
    ASSERT_NE(rig.mng(), nullptr);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "4 -- **** Gateway SN: " + rig.mng()->Serial() + " ****");

    DaliRun connected = rig.Run("HasConnected");
    EXPECT_EQ(connected.code, 0);
    EXPECT_EQ(connected.replies, std::vector<std::string>{R"({"connected":0})"});
    // Without an interface a raw frame still gives 0, with a zero response and status, and nothing
    // is written. A manager set up with "none" gives 3 for the same request in CodesByTransport.
    DaliRun raw = rig.Run("WriteToDaliReturnResponse", R"({"dali_address":1,"dali_command":145})");
    EXPECT_EQ(raw.code, 0);
    EXPECT_EQ(raw.replies,
              std::vector<std::string>{R"({"dali_response":0,"dali_response_status":0})"});
    EXPECT_TRUE(rig.iface.Written().empty());
}

TEST(DaliExports, CreateFailsWhenTheHidLibraryCannotStart) {
    DaliTestRig rig(false);
    Dali100Device::SetHidStarter([] { return false; });
    // A non-null marker that is never dereferenced: only a write by ZuDaliCreate can turn it into
    // nullptr, so a failed create must clear the caller's pointer.
    DaliMng* mng = reinterpret_cast<DaliMng*>(0x1);
    EXPECT_EQ(ZuDaliCreate(&mng), 7);
    EXPECT_EQ(mng, nullptr);
    Dali100Device::SetHidStarter({});
}

TEST(DaliExports, CodesByTransport) {
    DaliTestRig rig(false);
    DaliMng none, demo;
    ASSERT_EQ(none.Init("none"), 0);
    ASSERT_EQ(demo.Init("demo"), 0);
    struct Case {
        const char* name;
        const char* json;
        int without;  // no transport
        int with_demo;
    };
    const char* frame = R"({"dali_address":1,"dali_command":145})";
    const Case cases[] = {
        {"Connect", "{}", 9, 11},
        {"Disconnect", "{}", 9, 0},
        {"HasConnected", "{}", 0, 0},
        {"WriteToDali", frame, 3, 0},
        {"WriteToDaliReturnResponse", frame, 3, 0},
        {"QueryBallastVersion", "{}", 3, 0},
    };
    for (const Case& c : cases) {
        EventData request(c.json);
        // No row expects 14, the value passed as third argument, so each code shown comes from a
        // command that was found.
        EXPECT_EQ(none.Magic(c.name, &request, 14), c.without) << c.name;
        EXPECT_EQ(demo.Magic(c.name, &request, 14), c.with_demo) << c.name;
    }
    std::vector<std::string> replies;
    EventData request("{}", [&](EventData* r) { replies.push_back(r->json); });
    EventData query(frame, [&](EventData* r) { replies.push_back(r->json); });
    none.Magic("HasConnected", &request, 14);
    demo.Magic("HasConnected", &request, 14);
    demo.Magic("WriteToDaliReturnResponse", &query, 14);
    EXPECT_EQ(replies, (std::vector<std::string>{R"({"connected":0})", R"({"connected":1})",
                                                 R"({"dali_response":0,"dali_response_status":0})"}));
}

TEST(DaliListeners, RegistrationRules) {
    DaliTestRig rig;
    std::vector<std::string> log;
    RecordingListener a(&log, "a"), b(&log, "b");
    EXPECT_EQ(ZuDaliAddListener(rig.mng(), &a), 0);
    EXPECT_EQ(ZuDaliAddListener(rig.mng(), &b), 0);
    EXPECT_EQ(ZuDaliAddListener(rig.mng(), &a), 0);  // already there: still one entry
    RecordingListener stranger(&log, "s");
    EXPECT_EQ(ZuDaliRemoveListener(rig.mng(), &stranger), 0);
    rig.mng()->NotifyListeners("group_info_update", R"({"addr":5,"group_addr":2})");
    // Two lines, in order of registration; a second entry for a would have added a third.
    EXPECT_EQ(log, (std::vector<std::string>{"a group_info_update {\"addr\":5,\"group_addr\":2}",
                                             "b group_info_update {\"addr\":5,\"group_addr\":2}"}));

    log.clear();
    // One removal is enough although a was added twice.
    EXPECT_EQ(ZuDaliRemoveListener(rig.mng(), &a), 0);
    rig.mng()->NotifyListeners("e", "{}");
    EXPECT_EQ(log, std::vector<std::string>{"b e {}"});
}

TEST(DaliListeners, AThrowingListenerEndsThatEventOnly) {
    DaliTestRig rig;
    std::vector<std::string> log;
    RecordingListener first(&log, "1"), thrower(&log, "2", true), last(&log, "3");
    for (auto* l : {static_cast<IDaliListener*>(&first), static_cast<IDaliListener*>(&thrower),
                    static_cast<IDaliListener*>(&last)})
        ZuDaliAddListener(rig.mng(), l);
    rig.mng()->NotifyListeners("e", "{}");
    EXPECT_EQ(log, (std::vector<std::string>{"1 e {}", "2 e {}"}));
    // The next event starts again from the first listener.
    thrower.throws = false;
    rig.mng()->NotifyListeners("f", "{}");
    // Two lines from "e" and three from "f": the listener that threw is still registered, and the
    // one after it is reached again.
    EXPECT_EQ(log.size(), 5u);
}

TEST(DaliDispatch, RepliesMaySendCommandsOnTheSameThread) {
    DaliTestRig rig;
    rig.AddGear(GearAt(2));
    std::vector<std::string> inner;
    // Starts as true, so the check below fails if the callback never ran.
    std::atomic<bool> other_thread_got_lock{true};
    EventData request("{}", [&](EventData*) {
        // The command lock is held while the callback runs...
        std::thread t([&] {
            // try_lock, because a blocking lock would deadlock: the callback holds the lock and
            // waits for this thread in join.
            bool got = rig.mng()->CommandLock().try_lock();
            if (got) rig.mng()->CommandLock().unlock();
            other_thread_got_lock = got;
        });
        t.join();
        // ...and this thread may still send a command from inside it.
        EventData nested(R"({"addr":2})", [&](EventData* r) { inner.push_back(r->json); });
        EXPECT_EQ(ZuDaliMagic(rig.mng(), "QueryBallastVersion", &nested), 0);
    });
    EXPECT_EQ(ZuDaliMagic(rig.mng(), "HasConnected", &request), 0);
    EXPECT_FALSE(other_thread_got_lock);
    EXPECT_EQ(inner, std::vector<std::string>{R"({"dali_response":1,"dali_response_status":2})"});
}

TEST(DaliDispatch, RequestsWithoutCallbackStillWork) {
    DaliTestRig rig;
    EventData silent(R"({"dali_address":163,"dali_command":7})");
    EXPECT_EQ(ZuDaliMagic(rig.mng(), "WriteToDali", &silent), 0);
    EXPECT_EQ(ZuDaliMagic(rig.mng(), "WriteToDaliReturnResponse", &silent), 0);
    EXPECT_EQ(ZuDaliMagic(rig.mng(), "HasConnected", nullptr), 0);
    // 163 is 0xA3: dali_address goes out as the raw first byte of the frame. Each write command
    // sends one frame, and HasConnected adds none.
    EXPECT_EQ(rig.Frames(), (std::vector<std::pair<uint8_t, uint8_t>>{{0xA3, 7}, {0xA3, 7}}));
}

TEST(DaliDispatch, ACallbackThatThrowsDoesNotLeaveTheLibrary) {
    DaliTestRig rig;
    EventData request("{}", [](EventData*) { throw std::runtime_error("host failed"); });
    EXPECT_EQ(ZuDaliMagic(rig.mng(), "HasConnected", &request), 1);
    // A second command succeeds, so the exception did not leave dispatch stuck.
    EXPECT_EQ(ZuDaliMagic(rig.mng(), "HasConnected", nullptr), 0);
}

TEST(DaliDispatch, RequestReadersTreatWrongTypesAsMissing) {
    EventData request(
        R"({"addr":"7","group_addr":3,"addrs":[1,"2",3.5,null,4,5000000000,[6],-1],"path":5})");
    int v = -5;
    EXPECT_FALSE(DaliMng::ReadKey(&request, "addr", v));
    EXPECT_EQ(DaliMng::KeyOr0(&request, "addr"), 0);
    EXPECT_EQ(DaliMng::KeyOr0(&request, "group_addr"), 3);
    // 1, 4 and -1 stay in order. The text, 3.5, null and the nested array are dropped, and so is
    // 5000000000, which does not fit an int.
    EXPECT_EQ(DaliMng::ReadArray(&request, "addrs"), (std::vector<int>{1, 4, -1}));
    // A single number is not taken as a list of one.
    EXPECT_TRUE(DaliMng::ReadArray(&request, "group_addr").empty());
    std::string path;
    EXPECT_FALSE(DaliMng::ReadText(&request, "path", path));
    EXPECT_EQ(DaliMng::KeyOr0(nullptr, "addr"), 0);
    EXPECT_TRUE(DaliMng::ReadArray(nullptr, "addrs").empty());
}
