#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "Dali100Device.h"
#include "DaliFrameTable.h"
#include "DaliTestRig.h"

namespace {

std::vector<uint8_t> Report(uint8_t address, uint8_t data) {
    std::vector<uint8_t> r(65, 0);
    r[1] = address;
    r[2] = data;
    return r;
}

std::string Response(int answer, int status) {
    return R"({"dali_response":)" + std::to_string(answer) + R"(,"dali_response_status":)" +
           std::to_string(status) + "}";
}

}  // namespace

TEST(DaliTransport, EveryFrameIsOneZeroPaddedReport) {
    DaliTestRig rig;
    rig.AddGear(GearAt(5));
    struct Case {
        const char* command;
        const char* json;
        uint8_t address, data;
    };
    const Case cases[] = {
        {"WriteToDali", R"({"dali_address":163,"dali_command":114})", 0xA3, 0x72},
        {"WriteToDali", R"({"dali_address":0,"dali_command":255})", 0x00, 0xFF},
        {"WriteToDali", R"({"dali_address":255,"dali_command":0})", 0xFF, 0x00},
        {"WriteToDaliReturnResponse", R"({"dali_address":11,"dali_command":145})", 0x0B, 0x91},
        {"QueryBallastVersion", R"({"addr":5})", 0x0B, 0x97},
        // A missing address reads as 0.
        {"QueryBallastVersion", "{}", 0x01, 0x97},
    };
    for (const Case& c : cases) {
        rig.iface.ClearWritten();
        DaliRun run = rig.Run(c.command, c.json);
        EXPECT_EQ(run.code, 0) << c.json;
        auto written = rig.iface.Written();
        ASSERT_EQ(written.size(), 1u) << c.json;
        EXPECT_EQ(written[0], Report(c.address, c.data)) << c.command << " " << c.json;
    }
}

// A raw frame is sent only as the host wrote it: a missing key or a value that is no byte
// would otherwise make a frame of its own (0x00 0x00 switches gear 0 off, -1 every gear).
TEST(DaliTransport, RawFramesWithoutTwoBytesSendNothing) {
    DaliTestRig rig;
    DaliSimGearConfig lit = GearAt(0);
    lit.level = 200;
    rig.AddGear(lit);
    for (const char* command : {"WriteToDali", "WriteToDaliReturnResponse"}) {
        for (const char* json :
             {"{}", R"({"dali_address":0})", R"({"dali_command":0})",
              R"({"dali_address":-1,"dali_command":0})", R"({"dali_address":256,"dali_command":0})",
              R"({"dali_address":1,"dali_command":-1})", R"({"dali_address":1,"dali_command":256})",
              R"({"dali_address":511,"dali_command":511})"}) {
            rig.iface.ClearWritten();
            DaliRun run = rig.Run(command, json);
            EXPECT_EQ(run.code, 1) << command << " " << json;
            EXPECT_TRUE(run.replies.empty()) << command << " " << json;
            EXPECT_TRUE(rig.iface.Written().empty()) << command << " " << json;
        }
    }
    EXPECT_EQ(rig.bus().Gear(0).level(), 200);
}

TEST(DaliTransport, VersionQueryOutsideShortAddressesSendsNothing) {
    DaliTestRig rig;
    for (const char* json : {R"({"addr":64})", R"({"addr":200})", R"({"addr":-1})"}) {
        rig.iface.ClearWritten();
        DaliRun run = rig.Run("QueryBallastVersion", json);
        EXPECT_EQ(run.code, 1) << json;
        EXPECT_TRUE(run.replies.empty()) << json;
        EXPECT_TRUE(rig.iface.Written().empty()) << json;
    }
}

TEST(DaliTransport, QueriesWaitFor25MsAndTimeOutAfter300) {
    DaliTestRig rig;
    rig.AddGear(GearAt(0));  // answers QUERY VERSION NUMBER with 1

    int64_t t0 = rig.clock.NowMs();
    DaliRun answered = rig.Run("QueryBallastVersion", R"({"addr":0})");
    EXPECT_EQ(answered.replies, std::vector<std::string>{Response(1, 2)});
    EXPECT_EQ(rig.clock.NowMs() - t0, 25);

    // Nobody at 7: no report comes, and nothing of the earlier answer leaks in.
    t0 = rig.clock.NowMs();
    DaliRun silent = rig.Run("QueryBallastVersion", R"({"addr":7})");
    EXPECT_EQ(silent.replies, std::vector<std::string>{Response(0, 0)});
    EXPECT_EQ(rig.clock.NowMs() - t0, 325);

    // A raw frame goes out with no pause after it.
    t0 = rig.clock.NowMs();
    rig.Run("WriteToDali", R"({"dali_address":255,"dali_command":0})");
    EXPECT_EQ(rig.clock.NowMs(), t0);
}

TEST(DaliTransport, StatusOtherThanTwoReachesTheHostUnchanged) {
    DaliTestRig rig;
    rig.AddGear(GearAt(0, 1));
    rig.AddGear(GearAt(1, 2));
    rig.iface.SetCollisionStatus(3);
    rig.iface.SetNoAnswerStatus(1);
    // Both gear answer QUERY RANDOM ADDRESS L differently: a collision.
    EXPECT_EQ(rig.Run("WriteToDaliReturnResponse", R"({"dali_address":255,"dali_command":196})").replies,
              std::vector<std::string>{Response(0, 3)});
    EXPECT_EQ(rig.Run("WriteToDaliReturnResponse", R"({"dali_address":21,"dali_command":145})").replies,
              std::vector<std::string>{Response(0, 1)});
    // Identical answers superpose into one clean backward frame.
    EXPECT_EQ(rig.Run("WriteToDaliReturnResponse", R"({"dali_address":255,"dali_command":145})").replies,
              std::vector<std::string>{Response(255, 2)});
}

TEST(DaliTransport, ALateAnswerIsNotTakenForTheNextQuerysAnswer) {
    DaliTestRig rig;
    rig.AddGear(GearAt(0));
    rig.AddGear(GearAt(1, 0x10, 8));

    rig.iface.SetAnswerDelay(400);  // later than the 300 ms read time-out
    EXPECT_EQ(rig.Run("QueryBallastVersion", R"({"addr":0})").replies,
              std::vector<std::string>{Response(0, 0)});
    rig.clock.SleepMs(100);  // the host does something else; the late report arrives
    rig.iface.SetAnswerDelay(20);
    EXPECT_EQ(rig.Run("QueryBallastVersion", R"({"addr":9})").replies,
              std::vector<std::string>{Response(0, 0)});
    EXPECT_EQ(rig.Run("WriteToDaliReturnResponse", R"({"dali_address":3,"dali_command":153})").replies,
              std::vector<std::string>{Response(8, 2)});

    // A query's answer left unread by a raw frame is dropped the same way.
    rig.Run("WriteToDali", R"({"dali_address":1,"dali_command":151})");
    rig.clock.SleepMs(25);
    EXPECT_EQ(rig.Run("WriteToDaliReturnResponse", R"({"dali_address":3,"dali_command":152})").replies,
              std::vector<std::string>{Response(0, 2)});
}

// A caller's raw frames after a query nobody answered, or one answered late: the bus
// carries exactly the caller's frames, each once, and each reply is the interface's report
// for its own frame. Both interfaces: one that sends no report when nobody answers, one
// that reports status 0.
TEST(DaliTransport, RawFramesGoOutAsGivenAfterSilentAndLateQueries) {
    struct Step {
        bool query;  // WriteToDaliReturnResponse, else WriteToDali
        uint8_t address, data;
        const char* reply;  // nullptr: not judged (an answer later than any wait)
    };
    struct Case {
        const char* name;
        int late_frame;  // the answer to this frame comes `late_ms` late (-1: none)
        int late_ms;
        std::vector<Step> steps;
        std::function<void(DaliTestRig&)> judge;
    };
    const char* kSilent = R"({"dali_response":0,"dali_response_status":0})";
    const Case cases[] = {
        {"DTR2 read after silence", -1, 0,
         {{true, 0x0B, 0x91, kSilent}, {false, 0xC5, 3, nullptr},
          {true, 0x01, 0x9D, R"({"dali_response":3,"dali_response_status":2})"}},
         [](DaliTestRig& rig) {
             EXPECT_EQ(rig.bus().GearAt(0)->dtr2(), 3);
             EXPECT_EQ(rig.bus().GearAt(1)->dtr2(), 3);
         }},
        {"colour value after ENABLE DEVICE TYPE", -1, 0,
         {{true, 0x0B, 0x91, kSilent}, {false, 0xA3, 0x80, nullptr}, {false, 0xC1, 8, nullptr},
          {true, 0x03, 0xFA, R"({"dali_response":0,"dali_response_status":2})"},
          {true, 0x03, 0x98, R"({"dali_response":153,"dali_response_status":2})"}},
         nullptr},
        {"colour limit stored from the DTRs", -1, 0,
         {{true, 0x0B, 0x91, kSilent}, {false, 0xC3, 0x01, nullptr}, {false, 0xA3, 0x2C, nullptr},
          {false, 0xC5, 1, nullptr}, {false, 0xC1, 8, nullptr}, {false, 0x03, 0xF2, nullptr},
          {false, 0x03, 0xF2, nullptr}},
         [](DaliTestRig& rig) {
             EXPECT_EQ(rig.bus().GearAt(1)->tc_warmest(), 300);
             EXPECT_EQ(rig.bus().GearAt(1)->tc_coolest(), 153);
         }},
        {"memory write after a late answer", 0, 400,
         {{true, 0x01, 0x97, kSilent}, {true, 0xC7, 0x07, nullptr},
          {true, 0x03, 0x99, R"({"dali_response":8,"dali_response_status":2})"}},
         nullptr},
        {"answer 400 ms late", 0, 400,
         {{true, 0x01, 0x97, kSilent}, {true, 0x03, 0x99, R"({"dali_response":8,"dali_response_status":2})"},
          {true, 0x01, 0x99, R"({"dali_response":6,"dali_response_status":2})"}},
         nullptr},
        {"answer 2 s late", 0, 2000,
         {{true, 0x01, 0x97, kSilent}, {true, 0x03, 0x99, nullptr}, {false, 0xC5, 9, nullptr},
          {true, 0x01, 0x9D, nullptr}, {true, 0x03, 0x9D, nullptr}},
         [](DaliTestRig& rig) { EXPECT_EQ(rig.bus().GearAt(1)->dtr2(), 9); }},
    };
    for (int no_answer : {-1, 0}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.name) + (no_answer < 0 ? ", no report" : ", status 0");
            DaliTestRig rig;
            rig.AddGear(GearAt(0));
            rig.AddGear(GearAt(1, 0x10, 8));
            rig.iface.SetNoAnswerStatus(no_answer);
            if (c.late_frame >= 0) rig.iface.DelayAnswerOf(c.late_frame, c.late_ms);
            DaliFrames sent;
            for (const Step& step : c.steps) {
                const std::string json = R"({"dali_address":)" + std::to_string(step.address) +
                                         R"(,"dali_command":)" + std::to_string(step.data) + "}";
                const DaliRun run = rig.Run(step.query ? "WriteToDaliReturnResponse" : "WriteToDali", json);
                EXPECT_EQ(run.code, 0) << what;
                sent.emplace_back(step.address, step.data);
                if (step.reply != nullptr) {
                    EXPECT_EQ(run.replies, std::vector<std::string>{step.reply}) << what << " " << json;
                }
            }
            EXPECT_EQ(rig.Frames(), sent) << what;
            if (c.judge) c.judge(rig);
        }
    }
}

// A raw query whose answer comes later than its 300 ms wait, followed by raw queries to an
// empty address: an answer that comes while a later raw query waits for its own is that
// query's reply, and the raw queries before it reply nothing; one that comes while a raw
// query drops what waits (300 ms of quiet), or while the host waits between queries, is
// dropped. Back to back, a raw query after an unanswered one waits 300 ms of quiet, sends,
// and waits 25 + 300 ms: the k-th raw query after the late one takes an answer 625k + 25 to
// 625k + 325 ms late. Both interfaces: no report for silence, and status 0.
TEST(DaliTransport, ALateAnswerIsTakenByTheRawQueryWaitingWhenItComes) {
    struct Case {
        int late_ms;
        int gap_ms;  // the host's wait before each raw query after the first
        int taker;   // the raw query after the late one that replies with its answer (0: none)
    };
    const Case cases[] = {{400, 0, 0}, {800, 0, 1}, {1000, 0, 0}, {1400, 0, 2}, {2000, 0, 3},
                          {2600, 0, 4}, {2000, 1000, 0}, {800, 100, 1}};
    for (int no_answer : {-1, 0}) {
        for (const Case& c : cases) {
            std::ostringstream what;
            what << c.late_ms << " ms late, " << c.gap_ms << " ms between queries, "
                 << (no_answer < 0 ? "no report" : "status 0");
            DaliTestRig rig;
            rig.AddGear(GearAt(0));
            rig.iface.SetNoAnswerStatus(no_answer);
            rig.iface.DelayAnswerOf(0, c.late_ms);
            // QUERY CONTROL GEAR PRESENT to gear 0, then to the empty address 5.
            EXPECT_EQ(rig.Run("WriteToDaliReturnResponse", R"({"dali_address":1,"dali_command":145})").replies,
                      std::vector<std::string>{Response(0, 0)})
                << what.str();
            for (int k = 1; k <= 5; ++k) {
                rig.clock.SleepMs(c.gap_ms);
                const DaliRun run = rig.Run("WriteToDaliReturnResponse", R"({"dali_address":11,"dali_command":145})");
                EXPECT_EQ(run.replies, std::vector<std::string>{k == c.taker ? Response(255, 2) : Response(0, 0)})
                    << what.str() << ", raw query " << k << " after it";
            }
        }
    }
}

TEST(DaliTransport, FlushStopsAfterOneSecondOfChatter) {
    DaliTestRig rig(false);
    Dali100Device device;
    ASSERT_EQ(device.Init(), 0);
    ASSERT_TRUE(device.IsOpen());

    // Nothing waiting: one read that times out.
    int64_t t0 = rig.clock.NowMs();
    device.Flush();
    EXPECT_EQ(rig.clock.NowMs() - t0, 300);

    // A report every 100 ms, for ever: the flush gives up once a second has passed.
    rig.iface.StreamReports(100, std::vector<uint8_t>(65, 2));
    t0 = rig.clock.NowMs();
    device.Flush();
    EXPECT_EQ(rig.clock.NowMs() - t0, 1000);

    // Reports slower than the read time-out end the flush at the first silence.
    rig.iface.StreamReports(400, std::vector<uint8_t>(65, 2));
    t0 = rig.clock.NowMs();
    device.Flush();
    EXPECT_EQ(rig.clock.NowMs() - t0, 300);
}

// "HasConnected" tells whether the interface is attached, open or not; what a closed or
// dead handle does is told by the commands' codes.
TEST(DaliTransport, ConnectDisconnectAndPresence) {
    DaliTestRig rig;
    struct Step {
        const char* what;
        std::function<void()> act;
        int connected;   // "HasConnected" afterwards
        int write_code;  // "WriteToDali" afterwards
        size_t written;  // reports it wrote
    };
    const Step steps[] = {
        {"created", [] {}, 1, 0, 1},
        {"disconnected", [&] { EXPECT_EQ(rig.Run("Disconnect").code, 0); }, 1, 0, 0},
        {"connected", [&] { EXPECT_EQ(rig.Run("Connect").code, 0); }, 1, 0, 1},
        {"unplugged", [&] { rig.iface.SetPlugged(false); }, 0, 3, 0},
        {"connect while unplugged", [&] { EXPECT_EQ(rig.Run("Connect").code, 6); }, 0, 0, 0},
        {"plugged in again", [&] { rig.iface.SetPlugged(true); }, 1, 0, 0},
        {"connected again", [&] { EXPECT_EQ(rig.Run("Connect").code, 0); }, 1, 0, 1},
        // The old handle is dead once the interface was out, even when it is back.
        {"unplugged and plugged", [&] {
             rig.iface.SetPlugged(false);
             rig.iface.SetPlugged(true);
         }, 1, 3, 0},
        {"disconnected after the unplug", [&] { EXPECT_EQ(rig.Run("Disconnect").code, 0); }, 1, 0, 0},
        {"connected at last", [&] { EXPECT_EQ(rig.Run("Connect").code, 0); }, 1, 0, 1},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(rig.Run("HasConnected").replies,
                  std::vector<std::string>{R"({"connected":)" + std::to_string(s.connected) + "}"})
            << s.what;
        rig.iface.ClearWritten();
        EXPECT_EQ(rig.Run("WriteToDali", R"({"dali_address":255,"dali_command":5})").code, s.write_code)
            << s.what;
        EXPECT_EQ(rig.iface.Written().size(), s.written) << s.what;
    }

    // While closed a query reports no answer.
    EXPECT_EQ(rig.Run("Disconnect").code, 0);
    EXPECT_EQ(rig.Run("WriteToDaliReturnResponse", R"({"dali_address":255,"dali_command":145})")
                  .replies,
              std::vector<std::string>{Response(0, 0)});

    // A write the interface refuses ends the command with the code of a missing interface.
    EXPECT_EQ(rig.Run("Connect").code, 0);
    rig.iface.SetWritesFail(true);
    EXPECT_EQ(rig.Run("WriteToDali", R"({"dali_address":255,"dali_command":5})").code, 3);
}

// The frames whose kind decides whether the library may send them again: only questions
// that change nothing are asked again, and never one that reports the register the
// library's proof loads.
TEST(DaliFrameTable, OnlyQuestionsThatChangeNothingAreAskedAgain) {
    struct Case {
        const char* name;
        uint8_t address, data;
        bool ask_again;
        bool answered;
    };
    const Case cases[] = {
        {"QUERY CONTROL GEAR PRESENT", 0x05, 0x91, true, true},
        {"QUERY SCENE LEVEL 3", 0x05, 0xB3, true, true},
        {"QUERY GROUPS 8-15, broadcast", 0xFF, 0xC1, true, true},
        {"COMPARE", 0xA9, 0x00, true, true},
        {"QUERY SHORT ADDRESS", 0xBB, 0x00, true, true},
        {"QUERY CONTENT DTR2 (the proof's register)", 0x05, 0x9D, false, true},
        {"READ MEMORY LOCATION (moves DTR0 on)", 0x05, 0xC5, false, true},
        {"WRITE MEMORY LOCATION", 0xC7, 0x07, false, true},
        {"INITIALISE", 0xA5, 0x00, false, false},
        {"RANDOMISE", 0xA7, 0x00, false, false},
        {"ENABLE DEVICE TYPE", 0xC1, 0x08, false, false},
        {"STORE THE DTR AS SCENE", 0x05, 0x43, false, false},
        {"an extended command (needs ENABLE DEVICE TYPE)", 0x05, 0xFF, false, true},
        {"direct arc power", 0x04, 0x80, false, false},
        {"an address byte the table does not know", 0xCF, 0x00, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dali::frame::MayAskAgain(c.address, c.data), c.ask_again) << c.name;
        EXPECT_EQ(dali::frame::Kind(c.address, c.data).answered, c.answered) << c.name;
    }
    // QUERY COLOUR VALUE reports through DTR0: asked again it would report something else.
    const dali::frame::FrameKind colour = dali::frame::Kind(0x05, 0xFA, 8);
    EXPECT_TRUE(colour.answered);
    EXPECT_FALSE(colour.question);
    EXPECT_TRUE(colour.needs_enable);
    EXPECT_TRUE(dali::frame::Kind(0x05, 0xF9, 8).question);
    EXPECT_EQ(dali::frame::Kind(0xC5, 0x10).loads_dtr, 2);
    EXPECT_TRUE(dali::frame::Kind(0x05, 0x80).uses_dtr);
}
