// The link as networks and controllers behave: copies at any delay with nothing lost,
// answers that overtake one another, controllers that answer one request at a time slowly,
// late in order, or hold one request. Judged by what the simulated controller carried out
// and what each command handed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"
#include "output/controller/VantoLink.h"
#include "output/links/VantoLimits.h"

namespace {

using Echoes = VantoDevice::EchoAnswers;
using Clock = std::chrono::steady_clock;

size_t Noted(const SimController& sim, const std::string& note, size_t from = 0) {
    const auto t = sim.Transcript();
    return static_cast<size_t>(
        std::count_if(t.begin() + static_cast<long>(std::min(from, t.size())), t.end(),
                      [&](const SimFrameRecord& r) { return r.note == note; }));
}

size_t RequestsSince(const SimController& sim, size_t from) {
    const auto t = sim.Transcript();
    return static_cast<size_t>(std::count_if(t.begin() + static_cast<long>(std::min(from, t.size())), t.end(),
                                             [](const SimFrameRecord& r) { return r.to_controller; }));
}

// Answers the controller made, to be sent now or later.
uint64_t AnswersMade(const SimController& sim) {
    const auto t = sim.Transcript();
    return static_cast<uint64_t>(
        std::count_if(t.begin(), t.end(), [](const SimFrameRecord& r) { return !r.to_controller && !r.bytes.empty(); }));
}

// What a command handed back, and whether it was its own.
struct Outcome {
    int r = zu::kFail;
    bool own = false;
};

// The commands of the sequences; the i-th asks for other data than any before it.
Outcome SetStateOwn(VantoDevice& d, SimController& sim, int i) {
    const uint8_t expected = static_cast<uint8_t>(2 + i % 250);
    sim.Configure([&](SimControllerState& s) { s.status = expected; });
    uint8_t status = 0;
    const int r = d.SetState(9000u + static_cast<uint32_t>(i), static_cast<uint8_t>(i), &status);
    return {r, status == expected};
}

Outcome QueryOwn(VantoDevice& d, SimController&, int i) {
    const auto [r, own] = FilledQuery(d, i);
    return {r, own};
}

Outcome DeviceInfoOwn(VantoDevice& d, SimController& sim, int i) {
    const uint16_t expected = static_cast<uint16_t>(700 + i);
    sim.Configure([&](SimControllerState& s) { s.software_version = expected; });
    int code = 0, version = 0;
    std::string id;
    const int r = d.QueryDeviceInfo(&code, &version, &id);
    return {r, version == expected};
}

Outcome TaskProgressOwn(VantoDevice& d, SimController& sim, int i) {
    // Every fourth the same as the one before: an answer equal to an earlier one.
    const uint8_t expected = static_cast<uint8_t>(10 + (i - (i % 4 == 3 ? 1 : 0)) % 200);
    sim.Configure([&](SimControllerState& s) { s.percent = expected; });
    int task = -1, percent = -1, gears = -1;
    const int r = d.QueryTaskProgress(&task, &percent, &gears);
    return {r, percent == expected};
}

Outcome KeyOwn(VantoDevice& d, SimController&, int i) { return {d.KeyPress(static_cast<uint16_t>(2000 + i)), true}; }

struct Command {
    const char* name;
    Outcome (*run)(VantoDevice&, SimController&, int);
};

const Command kCommands[] = {{"SetState", SetStateOwn},         {"Query", QueryOwn}, {"DeviceInfo", DeviceInfoOwn},
                             {"TaskProgress", TaskProgressOwn}, {"KeyPress", KeyOwn}};

// Every key pressed at most once, every receiver set at most once.
void CheckOnce(const SimController& sim, const std::string& step) {
    const SimControllerState s = sim.State();
    std::map<uint16_t, int> keys;
    for (uint16_t k : s.keys) ++keys[k];
    for (const auto& [key, n] : keys) EXPECT_EQ(n, 1) << step << ": key " << key << " pressed " << n << " times";
    std::map<uint32_t, int> receivers;
    for (const auto& [uuid, state] : s.set_states) ++receivers[uuid];
    for (const auto& [uuid, n] : receivers) EXPECT_EQ(n, 1) << step << ": state of " << uuid << " set " << n << " times";
}

}  // namespace

// Half of the answers copied up to 90 ms late, nothing lost: no command gives 0 with another
// one's answer (1,000 commands, three in four SetStates), none is carried out twice, with the
// echo and without it. A command that fails says only that no answer of its own was proved,
// and once the copies stop every command gives 0 with its own answer.
TEST(CopiesNothingLost, NoZeroWithAnothersAnswer) {
    for (const bool echo : {true, false}) {
        for (const Link link : {Link::kUdp, Link::kTcp}) {
            SCOPED_TRACE(std::string(echo ? "echo " : "question ") + LinkName(link));
            ControllerRig rig(OwnLoopbackAddress(), echo);
            FillChannels(rig.sim);
            auto device = rig.Device(link);
            const unsigned seed = 12301u + (echo ? 1u : 0u);
            rig.sim.SetLossyNetwork(0, 0.5, 90, seed);
            std::map<int, int> failed;  // by code
            int i = 0;
            for (; i < 1000; ++i) {
                // Mostly SetStates, each with a status of its own.
                const Command& command = kCommands[i % 4 == 3 ? 1 + (i / 4) % 3 : 0];
                const Outcome o = command.run(*device, rig.sim, i);
                if (o.r == zu::kOk) {
                    EXPECT_TRUE(o.own) << "step " << i << " " << command.name << ": 0 with another's answer";
                } else {
                    ++failed[o.r];
                }
                CheckOnce(rig.sim, "step " + std::to_string(i));
            }
            // A status byte comes round every 250 SetStates, well within the time a copy is
            // remembered: a copy beside an answer equal to one seen lately cannot be told from
            // it, and such a SetState fails as an answer not taken or none (the controller may
            // have carried it out), never as a lost link. How many fail is the machine's pace.
            for (const auto& [code, n] : failed)
                EXPECT_TRUE(code == zu::kFail || code == zu::kWriteFailed) << n << " commands failed with " << code;
            // A copy costs now and then a command, never the link.
            rig.sim.SetLossyNetwork(0, 0, 1, seed);
            ASSERT_TRUE(Eventually([&] { return rig.sim.LateOwed() == 0; }));
            for (const Command& command : kCommands) {
                const Outcome o = command.run(*device, rig.sim, i++);
                EXPECT_EQ(o.r, zu::kOk) << "copies stopped, " << command.name;
                EXPECT_TRUE(o.own) << "copies stopped, " << command.name;
            }
            CheckOnce(rig.sim, "copies stopped");
        }
    }
}

namespace {

// Controllers the waits must follow; each answers each request alone well within its wait.
struct SlowKind {
    const char* name;
    std::function<void(SimControllerState&)> configure;
};

const SlowKind kSlowKinds[] = {
    // One request at a time, 200 to 700 ms each, the rest queued.
    {"OneAtATime200To700", [](SimControllerState& s) { s.request_ms = 200, s.request_ms_max = 700; }},
    // Every answer 700 ms after its request, in order.
    {"LateInOrder700", [](SimControllerState& s) { s.answer_ms = 700; }},
};

class SlowController : public ::testing::TestWithParam<std::tuple<int, Link, bool>> {};

}  // namespace

// Each command gives 0 with its own answer, and the controller is not flooded with the
// link's own askings: a few requests per command.
TEST_P(SlowController, EveryCommandGivesItsOwnAnswer) {
    const SlowKind& kind = kSlowKinds[std::get<0>(GetParam())];
    const Link link = std::get<1>(GetParam());
    ControllerRig rig(OwnLoopbackAddress(), std::get<2>(GetParam()));
    FillChannels(rig.sim);
    rig.sim.Configure(kind.configure);
    auto device = rig.Device(link);
    ASSERT_EQ(device->KeyPress(1), zu::kOk);  // what the link learns first
    const size_t before = RequestsSince(rig.sim, 0);
    int commands = 0;
    for (int i = 0; i < 2; ++i) {
        for (const Command& command : kCommands) {
            const Outcome o = command.run(*device, rig.sim, 10 + i);
            EXPECT_EQ(o.r, zu::kOk) << command.name << " " << i;
            EXPECT_TRUE(o.own) << command.name << " " << i;
            ++commands;
        }
    }
    // A request, its proof and (for an answer equal to one before) one asking more each.
    EXPECT_LE(RequestsSince(rig.sim, 0) - before, static_cast<size_t>(commands * 4));
    CheckOnce(rig.sim, kind.name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlowController,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(Link::kUdp, Link::kTcp),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(kSlowKinds[std::get<0>(info.param)].name) + "_" +
                                    LinkName(std::get<1>(info.param)) + (std::get<2>(info.param) ? "_Echo" : "_NoEcho");
                         });

// Uploads to a controller that answers 700 ms late in order: the second, whose header is the
// same as the first's, is not failed by its extra asking.
TEST(LateInOrder, TheSecondUploadGivesZero) {
    ControllerRig rig(OwnLoopbackAddress());
    FillChannels(rig.sim);
    std::vector<uint8_t> file(600);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 3);
    rig.sim.Configure([&](SimControllerState& s) {
        s.answer_ms = 700;
        s.uploads[0x80] = file;
    });
    auto device = rig.Device(Link::kUdp);
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> data;
        EXPECT_EQ(device->Upload(0x80, &data, {}), zu::kOk) << "upload " << i;
        EXPECT_EQ(data, file) << "upload " << i;
    }
}

// A controller that holds one request (a second one that comes while it serves is dropped):
// the link finds so and sends each proof after its request's answer, so that a download
// loses nothing to it, and commands go on working. How many requests it drops is not
// counted: a proof that comes while the controller still serves is dropped, one that comes
// a moment later is not, and the link learns from both (the machine's pace decides which).
TEST(HoldsOneRequest, ProofsGoAfterTheAnswerAndTheDownloadIsWhole) {
    for (const Link link : {Link::kUdp, Link::kTcp}) {
        for (const bool echo : {true, false}) {
            SCOPED_TRACE(std::string(LinkName(link)) + (echo ? " echo" : " question"));
            ControllerRig rig(OwnLoopbackAddress(), echo);
            FillChannels(rig.sim);
            rig.sim.Configure([](SimControllerState& s) {
                s.holds_requests = 1;
                s.request_ms = 15;
            });
            auto device = rig.Device(link);
            std::vector<uint8_t> file(237 * 40);
            for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + 1);
            EXPECT_EQ(device->Download(0x80, file.data(), static_cast<uint32_t>(file.size()), {}), zu::kOk);
            EXPECT_EQ(rig.sim.State().received.at(0x80), file);
            EXPECT_TRUE(device->Link().HoldsOne());
            EXPECT_EQ(device->Echoes(), echo ? Echoes::kYes : Echoes::kNo);
            EXPECT_GT(Noted(rig.sim, "full"), 0u) << "the controller never dropped a request: the test shows nothing";
            for (int i = 0; i < 6; ++i) {
                const Outcome o = kCommands[i % std::size(kCommands)].run(*device, rig.sim, 40 + i);
                EXPECT_EQ(o.r, zu::kOk) << kCommands[i % std::size(kCommands)].name;
                EXPECT_TRUE(o.own);
            }
            CheckOnce(rig.sim, "holds one");
        }
    }
}

// A Query asked over and over of a controller far away costs one round trip, with the echo
// and without: each call puts one Query on the wire and nothing else leaves once an answer came.
TEST(QueryRoundTrip, OneRoundTrip) {
    for (const bool echo : {true, false}) {
        for (const Link link : {Link::kUdp, Link::kTcp}) {
            SCOPED_TRACE(std::string(LinkName(link)) + (echo ? " echo" : " question"));
            ControllerRig rig(OwnLoopbackAddress(), echo);
            FillChannels(rig.sim);
            auto device = rig.Device(link);
            std::vector<uint8_t> values;
            ASSERT_EQ(device->Query(20, 4, &values), zu::kOk);
            // A controller far away: each answer leaves 150 ms after its request came, within
            // the link's shortest limit, so that a request sent after an answer shows.
            rig.sim.Configure([](SimControllerState& s) { s.answer_ms = 150; });
            for (int i = 0; i < 3; ++i) {
                // Nothing of the call before still on its way: every answer recorded has left.
                ASSERT_TRUE(Eventually([&] { return rig.sim.Sent() == AnswersMade(rig.sim); }));
                const size_t from = rig.sim.Transcript().size();
                ASSERT_EQ(device->Query(20, 4, &values), zu::kOk);
                EXPECT_EQ(values, (std::vector<uint8_t>{FilledChannel(20), FilledChannel(21), FilledChannel(22),
                                                        FilledChannel(23)}));
                // What the controller had sent when each request of this call came.
                const auto t = rig.sim.Transcript();
                int queries = 0;
                std::vector<uint64_t> sent_before;
                for (size_t k = from; k < t.size(); ++k) {
                    if (!t[k].to_controller || !t[k].note.empty() || t[k].bytes.size() <= 4) continue;
                    queries += t[k].bytes[4] == 0x03;
                    sent_before.push_back(t[k].sent_before);
                }
                EXPECT_EQ(queries, 1) << "Query " << i;
                ASSERT_FALSE(sent_before.empty());
                for (uint64_t n : sent_before)
                    EXPECT_EQ(n, sent_before.front()) << "Query " << i << ": a request left after an answer";
            }
        }
    }
}

// A controller whose echo answers come 400 ms late, after the answers of the requests behind
// them: the echo is waited for, never learnt again, and no key fails or goes out twice.
TEST(LateEchoAnswers, AreWaitedForAndTheEchoStaysLearnt) {
    for (const Link link : {Link::kUdp, Link::kTcp}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        FillChannels(rig.sim);
        auto device = rig.Device(link);
        ASSERT_EQ(device->KeyPress(1), zu::kOk);
        ASSERT_EQ(device->Echoes(), Echoes::kYes);
        rig.sim.AnswerLate(0x0A, 400, 1000);
        for (int i = 0; i < 8; ++i) {
            const Outcome o = kCommands[i % std::size(kCommands)].run(*device, rig.sim, 60 + i);
            EXPECT_EQ(o.r, zu::kOk) << kCommands[i % std::size(kCommands)].name;
            EXPECT_TRUE(o.own);
            EXPECT_EQ(device->Echoes(), Echoes::kYes) << "learnt again at " << i;
        }
        CheckOnce(rig.sim, "late echoes");
    }
}

namespace {

// The network and controller of a random sequence, drawn from its seed.
struct Scene {
    double lose = 0;
    double copy = 0;
    int copy_max_ms = 0;
    int reorder_ms = 0;
    int controller = 0;  // 0 quick, 1 queues late in order, 2 holds four, 3 holds one, 4 one at a time slowly
    bool echo = true;
    Link link = Link::kUdp;
};

Scene Draw(unsigned seed) {
    std::mt19937 draw(seed);
    Scene s;
    s.lose = std::array<double, 3>{0, 0.01, 0.05}[draw() % 3];
    s.copy = std::array<double, 3>{0, 0.1, 0.5}[draw() % 3];
    s.copy_max_ms = std::array<int, 3>{30, 300, 1000}[draw() % 3];
    s.reorder_ms = std::array<int, 3>{0, 0, 20}[draw() % 3];
    s.controller = static_cast<int>(draw() % 5);
    s.echo = draw() % 3 != 0;
    s.link = draw() % 3 == 0 ? Link::kTcp : Link::kUdp;
    if (s.link == Link::kTcp) s.reorder_ms = 0, s.copy = 0, s.lose = 0;  // a stream neither copies nor reorders
    return s;
}

void Configure(SimController& sim, const Scene& scene) {
    sim.Configure([&](SimControllerState& s) {
        switch (scene.controller) {
            case 1: s.answer_ms = 40; break;
            case 2: s.holds_requests = 4, s.request_ms = 5; break;
            case 3: s.holds_requests = 1, s.request_ms = 5; break;
            case 4: s.request_ms = 5, s.request_ms_max = 60; break;
            default: break;
        }
    });
}

// A lost datagram in the records since `from`: the loss a 0 with an earlier answer needs.
bool LossSince(const SimController& sim, size_t from) {
    return Noted(sim, "lost", from) + Noted(sim, "answer lost", from) > 0;
}

// One sequence: every step checked; once the network heals, every command gives 0 with its
// own answer.
void RunSequence(unsigned seed, int steps) {
    const Scene scene = Draw(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " lose " + std::to_string(scene.lose) + " copy " +
                 std::to_string(scene.copy) + " up to " + std::to_string(scene.copy_max_ms) + " ms, reorder " +
                 std::to_string(scene.reorder_ms) + " ms, controller " + std::to_string(scene.controller) +
                 (scene.echo ? " echo " : " question ") + LinkName(scene.link));
    ControllerRig rig(OwnLoopbackAddress(), scene.echo);
    FillChannels(rig.sim);
    Configure(rig.sim, scene);
    auto device = rig.Device(scene.link);
    rig.sim.SetLossyNetwork(scene.lose, scene.copy, scene.copy_max_ms, seed);
    rig.sim.SetNetworkDelay(scene.reorder_ms);
    std::mt19937 draw(seed * 7 + 1);
    for (int i = 0; i < steps; ++i) {
        const Command& command = kCommands[draw() % std::size(kCommands)];
        const size_t from = rig.sim.Transcript().size();
        const Outcome o = command.run(*device, rig.sim, i);
        if (o.r == zu::kOk && !o.own) {
            // Left unproved: an answer lost while a copy of an earlier one came in its place.
            EXPECT_TRUE(LossSince(rig.sim, from)) << "step " << i << " " << command.name << ": 0 with another's answer, nothing lost";
        }
        CheckOnce(rig.sim, "step " + std::to_string(i) + " " + command.name);
    }
    // Healed, once the copies still on their way came: the first commands may still meet
    // what the link remembers of them; from then on every one succeeds.
    rig.sim.SetLossyNetwork(0, 0, 1, seed);
    rig.sim.SetNetworkDelay(0);
    ASSERT_TRUE(Eventually([&] { return rig.sim.LateOwed() == 0; }));
    for (int i = 0; i < static_cast<int>(std::size(kCommands)); ++i) (void)kCommands[i].run(*device, rig.sim, steps + i);
    for (int i = 0; i < static_cast<int>(std::size(kCommands)) * 2; ++i) {
        const Command& command = kCommands[i % std::size(kCommands)];
        const Outcome o = command.run(*device, rig.sim, steps + 10 + i);
        EXPECT_EQ(o.r, zu::kOk) << "healed, " << command.name;
        EXPECT_TRUE(o.own) << "healed, " << command.name;
    }
    CheckOnce(rig.sim, "healed");
}

}  // namespace

// Random sequences over networks that copy at any delay up to a second, reorder and lose, to
// controllers that queue, drop, hold one request or answer one at a time. Seeds are kept.
TEST(NetworkSequences, NoZeroWithAnothersAnswerEachKeyOnceHealedWorks) {
    for (const unsigned seed : {12401u, 12402u, 12403u, 12404u, 12405u, 12406u, 12407u, 12408u}) RunSequence(seed, 50);
}


namespace {

// Requests since `from` other than `command` and the echo proofs behind it: probes of a
// link found out of step.
size_t OthersSince(const SimController& sim, size_t from, uint8_t command) {
    const auto t = sim.Transcript();
    size_t n = 0;
    for (size_t i = from; i < t.size(); ++i) {
        const auto& b = t[i].bytes;
        if (t[i].to_controller && b.size() > 4 && b[4] != command && b[4] != 0x0A) ++n;
    }
    return n;
}

// Queries since `from` that start at `start` (the question proofs start at 0).
size_t QueriesSince(const SimController& sim, size_t from, uint16_t start) {
    const auto t = sim.Transcript();
    size_t n = 0;
    for (size_t i = from; i < t.size(); ++i) {
        const auto& b = t[i].bytes;
        if (t[i].to_controller && b.size() >= 9 && b[4] == 0x03 && (b[5] | (b[6] << 8)) == start) ++n;
    }
    return n;
}

// Until a copy that came now is past the time the link remembers its answer.
void OutliveTheCopy() {
    const auto past = Clock::now() + std::chrono::milliseconds(vanto_limits::kCopyLivesMs + 300);
    while (Clock::now() < past) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

// A copy that waited unread on the link, the engine idle or standing still past the time its
// answer is remembered, is judged by when it came: a copy, not a stray answer nor another
// request's. The next command goes out without a probe and is asked once.
TEST(CopiesReadLate, AreJudgedByWhenTheyCame) {
    for (const Link link : {Link::kUdp, Link::kTcp}) {
        SCOPED_TRACE(LinkName(link));
        StallingRig rig(link);
        ASSERT_EQ(rig.device->KeyPress(1), zu::kOk);

        // Idle: a SetState's answer copied 30 ms late, read only when the next command clears the link.
        rig.sim.CopyAfter(0x09, 30);
        Outcome o = SetStateOwn(*rig.device, rig.sim, 1);
        ASSERT_EQ(o.r, zu::kOk);
        ASSERT_TRUE(AwaitLateSent(rig.sim, 1)) << "late answers not sent";
        OutliveTheCopy();
        size_t from = rig.sim.Transcript().size();
        o = SetStateOwn(*rig.device, rig.sim, 2);
        EXPECT_EQ(o.r, zu::kOk);
        EXPECT_TRUE(o.own);
        EXPECT_EQ(OthersSince(rig.sim, from, 0x09), 0u) << "the copy was taken for a stray answer";

        // Standing still inside an exchange: a Query's answer copied 30 ms late, and the next
        // Query's answer 150 ms after its request, so that the copy comes first.
        rig.sim.CopyAfter(0x03, 30);
        o = QueryOwn(*rig.device, rig.sim, 3);
        ASSERT_EQ(o.r, zu::kOk);
        rig.sim.AnswerSlow(0x03, 150);
        rig.stalling->Stall(vanto_limits::kCopyLivesMs + 300);
        from = rig.sim.Transcript().size();
        o = QueryOwn(*rig.device, rig.sim, 4);
        EXPECT_TRUE(rig.stalling->Stood());
        EXPECT_EQ(o.r, zu::kOk);
        EXPECT_TRUE(o.own);
        EXPECT_EQ(QueriesSince(rig.sim, from, static_cast<uint16_t>(1 + (4 * 41) % 480)), 1u)
            << "the copy was taken for an answer with other values";
        CheckOnce(rig.sim, "end");
    }
}
