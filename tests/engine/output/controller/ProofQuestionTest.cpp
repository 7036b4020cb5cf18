// Every answer that repeats nothing of its request is proved before it is taken: by the echo
// where the controller answers it, else by a question every controller answers (a Query whose
// answer carries the count asked). What the link learnt of the echo is learnt again when the
// controller shows otherwise. Judged by what the simulated controller holds and carried out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"

namespace {

using Echoes = VantoDevice::EchoAnswers;

uint8_t Channel(int c) { return static_cast<uint8_t>(c * 7 + 1); }

// What the controller was asked for and carried out, checked after every step.
struct Ledger {
    std::set<uint16_t> keys_done;       // keys whose press gave 0
    std::set<uint32_t> receivers_done;  // receivers whose state was set with 0
    // The one case left unproved (the README's): a change's answer lost while a copy of an
    // earlier one of its command comes in its place; a 0 with an earlier step's status, or
    // for a key that never reached the controller. Counted; each needs a loss in its step.
    int named = 0;
};

// One command of the table; the i-th asks for other data than any before it. `own` says
// whether what a 0 handed back was the request's own.
struct Command {
    const char* name;
    uint8_t code;  // the request's command byte
    std::function<int(VantoDevice&, SimController&, int, Ledger&, bool*)> run;
    // Its answer repeats nothing and the echo proves it: the link learns the echo for it (a
    // Query's answer tells itself by the count it asks, and the echo is never learnt).
    bool learns_echo = true;
};

const Command kCommands[] = {
    {"Query", 0x03,
     [](VantoDevice& d, SimController&, int i, Ledger&, bool* own) {
         const uint16_t start = static_cast<uint16_t>(1 + (i * 37) % 500);
         const int count = 1 + i % 6;
         std::vector<uint8_t> values;
         const int r = d.Query(start, count, &values);
         *own = values.size() == static_cast<size_t>(count);
         for (int k = 0; k < count && *own; ++k) *own = values[k] == Channel(start + k);
         return r;
     },
     false},
    {"SetState", 0x09,
     [](VantoDevice& d, SimController& sim, int i, Ledger& ledger, bool* own) {
         const uint8_t expected = static_cast<uint8_t>(2 + i % 250);
         sim.Configure([&](SimControllerState& s) { s.status = expected; });
         const uint32_t receiver = 5000u + static_cast<uint32_t>(i);
         uint8_t status = 0;
         const int r = d.SetState(receiver, static_cast<uint8_t>(i), &status);
         *own = status == expected;
         if (r == zu::kOk && !*own && status >= 2 && status < expected) ++ledger.named, *own = true;
         if (r == zu::kOk && status == expected) ledger.receivers_done.insert(receiver);
         return r;
     }},
    {"ControlWithAck", 0x02,
     [](VantoDevice& d, SimController& sim, int i, Ledger& ledger, bool* own) {
         const uint8_t expected = static_cast<uint8_t>(3 + i % 250);
         sim.Configure([&](SimControllerState& s) { s.status = expected; });
         const uint8_t value = Channel(600 + i);
         uint8_t status = 0;
         const int r = d.ControlWithAck(static_cast<uint16_t>(600 + i), &value, 1, &status);
         *own = status == expected;
         if (r == zu::kOk && !*own && status >= 3 && status < expected) ++ledger.named, *own = true;
         return r;
     }},
    {"KeyPress", 0x0D,
     [](VantoDevice& d, SimController&, int i, Ledger& ledger, bool* own) {
         const uint16_t key = static_cast<uint16_t>(100 + i);
         const int r = d.KeyPress(key);
         *own = true;
         if (r == zu::kOk) ledger.keys_done.insert(key);
         return r;
     }},
    {"DeviceInfo", 0x0C,
     [](VantoDevice& d, SimController& sim, int i, Ledger&, bool* own) {
         const uint16_t expected = static_cast<uint16_t>(300 + i);
         sim.Configure([&](SimControllerState& s) { s.software_version = expected; });
         int code = 0, version = 0;
         std::string id;
         const int r = d.QueryDeviceInfo(&code, &version, &id);
         *own = version == expected;
         return r;
     }},
    {"TaskProgress", 0x05,
     [](VantoDevice& d, SimController& sim, int i, Ledger&, bool* own) {
         const uint8_t expected = static_cast<uint8_t>(10 + i % 200);
         sim.Configure([&](SimControllerState& s) { s.percent = expected; });
         int task = -1, percent = -1, gears = -1;
         const int r = d.QueryTaskProgress(&task, &percent, &gears);
         *own = percent == expected;
         return r;
     }},
    {"OnlineDevices", 0x06,
     [](VantoDevice& d, SimController& sim, int i, Ledger&, bool* own) {
         const uint32_t expected = static_cast<uint32_t>(1000 + i);
         sim.Configure([&](SimControllerState& s) { s.online = {{expected, 0}}; });
         std::vector<int> ids, addresses;
         const int r = d.QueryOnlineDevice(&ids, &addresses);
         *own = ids == std::vector<int>{static_cast<int>(expected)};
         return r;
     }},
};

// Controllers as the echo goes with them over time, and what the link knows of each in the
// end.
struct EchoController {
    const char* name;
    std::function<void(SimControllerState&)> configure;
    int restart_at;  // the step at which it restarts into a firmware silent to the echo; -1 never
    Echoes learnt;
};

const EchoController kControllers[] = {
    {"RepeatsTheEcho", [](SimControllerState&) {}, -1, Echoes::kYes},
    {"NoEcho", [](SimControllerState& s) { s.upload_beyond = SimBeyond::kSilent; }, -1, Echoes::kNo},
    {"ErrorStatusForTheEcho", [](SimControllerState& s) { s.upload_beyond = SimBeyond::kErrorStatus; }, -1,
     Echoes::kNo},
    {"SilentAtItsFirstEchoes", [](SimControllerState& s) { s.echo_silent_first = 5; }, -1, Echoes::kYes},
    {"SilentToTheEchoAfterARestart", [](SimControllerState& s) { s.echo_silent_after_restart = true; }, 6,
     Echoes::kNo},
    {"AnswersEveryThirdEcho", [](SimControllerState& s) { s.echo_every = 3; }, -1, Echoes::kNo},
};

void Prepare(SimController& sim, const EchoController& controller) {
    sim.Configure([&](SimControllerState& s) {
        for (int c = 0; c < 1024; ++c) s.channels[c] = Channel(c);
        controller.configure(s);
    });
}

// After a step: nothing carried out twice, every 0 carried out, no 0 with another's data.
void Check(const SimController& sim, Ledger& ledger, const std::string& step, int r, bool own) {
    if (r == zu::kOk) {
        EXPECT_TRUE(own) << step << ": 0 with another request's answer";
    }
    const SimControllerState s = sim.State();
    std::map<uint16_t, int> keys;
    for (uint16_t k : s.keys) ++keys[k];
    for (const auto& [key, n] : keys) EXPECT_EQ(n, 1) << step << ": key " << key << " pressed " << n << " times";
    for (auto k = ledger.keys_done.begin(); k != ledger.keys_done.end();) {
        if (keys.count(*k) == 0) {
            ++ledger.named;  // gave 0, never reached the controller
            k = ledger.keys_done.erase(k);
        } else {
            ++k;
        }
    }
    std::map<uint32_t, int> receivers;
    for (const auto& [uuid, state] : s.set_states) ++receivers[uuid];
    for (const auto& [uuid, n] : receivers) EXPECT_EQ(n, 1) << step << ": state of " << uuid << " set " << n << " times";
    for (uint32_t u : ledger.receivers_done)
        EXPECT_EQ(receivers.count(u), 1u) << step << ": state of " << u << " gave 0 unset";
}

// What the network did to a frame of `code` (request or answer) since record `from`: it was
// lost on its way.
bool LostSince(const SimController& sim, size_t from, uint8_t code) {
    const auto t = sim.Transcript();
    for (size_t k = from; k < t.size(); ++k)
        if ((t[k].note == "lost" || t[k].note == "answer lost") && t[k].bytes.size() > 4 &&
            (t[k].bytes[4] & 0x7F) == code)
            return true;
    return false;
}

// One step: the command run and checked. A failure says only that the command was not proved
// (1) or no answer of its own came (7): never a 0 with another's data, never a code of a
// link gone. The unproved case the ledger names needs a frame of the command lost in the step.
int Step(const Command& command, VantoDevice& device, SimController& sim, int i, Ledger& ledger,
         const std::string& step) {
    const size_t from = sim.Transcript().size();
    const int named = ledger.named;
    bool own = false;
    const int r = command.run(device, sim, i, ledger, &own);
    Check(sim, ledger, step, r, own);
    EXPECT_TRUE(r == zu::kOk || r == zu::kFail || r == zu::kWriteFailed) << step << ": " << command.name << " gave " << r;
    if (ledger.named > named) {
        EXPECT_TRUE(LostSince(sim, from, command.code)) << step << ": the unproved case with nothing of " << command.name << " lost";
    }
    return r;
}

class ProvedThroughLoss : public ::testing::TestWithParam<std::tuple<int, int, double>> {};

}  // namespace

// Each controller x each command through a network that loses and copies: every 0 is the
// request's own and carried out once, every failure an honest code, and once the network is
// clean the link comes to work and to know what the controller does with the echo (one that
// restarts into a firmware silent to the echo and one answering only some echoes among them).
// How many commands the losses cost is not counted: which frames a loss hits moves with the
// machine's pace (a proof asked again on a timer draws from the network too).
TEST_P(ProvedThroughLoss, EveryZeroIsTrueAndTheEchoIsLearntRight) {
    const EchoController& controller = kControllers[std::get<0>(GetParam())];
    const Command& command = kCommands[std::get<1>(GetParam())];
    const double rate = std::get<2>(GetParam());
    ControllerRig rig(OwnLoopbackAddress());
    Prepare(rig.sim, controller);
    auto device = rig.Device(Link::kUdp);
    rig.sim.SetLossyNetwork(rate, rate, 30, 118u + static_cast<unsigned>(std::get<1>(GetParam())));
    Ledger ledger;
    constexpr int kSteps = 24;
    int i = 0;
    for (; i < kSteps; ++i) {
        if (i == controller.restart_at) rig.sim.Configure([](SimControllerState& s) { s.restarted = true; });
        Step(command, *device, rig.sim, i, ledger, "step " + std::to_string(i));
    }
    // A clean network, once the copies still on their way came: the link comes to know the
    // echo and gives 0 command after command. Eight in a row, within 200 commands (a link
    // that never settles).
    rig.sim.SetLossyNetwork(0, 0, 1, 0);
    ASSERT_TRUE(Eventually([&] { return rig.sim.LateOwed() == 0; }));
    const Echoes learnt = command.learns_echo ? controller.learnt : Echoes::kUnknown;
    int in_a_row = 0;
    for (int clean = 0; clean < 200 && (in_a_row < 8 || device->Echoes() != learnt); ++clean, ++i) {
        const int r = Step(command, *device, rig.sim, i, ledger, "clean step " + std::to_string(clean));
        in_a_row = r == zu::kOk ? in_a_row + 1 : 0;
    }
    EXPECT_GE(in_a_row, 8) << "the link never settled on a clean network";
    EXPECT_EQ(device->Echoes(), learnt);
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, ProvedThroughLoss,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kControllers))),
                       ::testing::Range(0, static_cast<int>(std::size(kCommands))), ::testing::Values(0.005, 0.01, 0.05)),
    [](const auto& info) {
        const int per_mille = static_cast<int>(std::get<2>(info.param) * 1000 + 0.5);
        return std::string(kControllers[std::get<0>(info.param)].name) + "_" + kCommands[std::get<1>(info.param)].name +
               "_" + std::to_string(per_mille) + "PerMille";
    });

// Random sequences of commands over a controller and a network drawn from the seed, each
// step checked. The seeds are kept; a failure found is shrunk into a case of the table.
TEST(ProvedSequences, NoAnswerAnothersNothingTwiceEveryZeroTrue) {
    for (const unsigned seed : {11801u, 11802u, 11803u, 11804u}) {
        std::mt19937 draw(seed);
        const EchoController& controller = kControllers[draw() % std::size(kControllers)];
        const Link link = draw() % 2 == 0 ? Link::kUdp : Link::kTcp;
        const double rate = (draw() % 2 == 0) ? 0.01 : 0.05;
        SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + " " + controller.name + " " + LinkName(link) + " " +
                     std::to_string(rate));
        ControllerRig rig(OwnLoopbackAddress());
        Prepare(rig.sim, controller);
        auto device = rig.Device(link);
        rig.sim.SetLossyNetwork(rate, rate, 30, seed);
        Ledger ledger;
        for (int i = 0; i < 120; ++i) {
            if (i == 40) rig.sim.Configure([](SimControllerState& s) { s.restarted = true; });
            const Command& command = kCommands[draw() % std::size(kCommands)];
            Step(command, *device, rig.sim, i, ledger, std::string("step ") + std::to_string(i) + " " + command.name);
        }
    }
}

// A copy of an earlier Query's answer arriving where a later Query's answer was lost is
// never taken for it: the later Query is asked again and gives its own values. With the
// echo and without, over UDP and TCP.
TEST(QueryCopy, AnEarlierQuerysAnswerIsNeverTakenForALaterOne) {
    for (const int which : {0, 1}) {
        for (Link link : {Link::kUdp, Link::kTcp}) {
            const EchoController& controller = kControllers[which];
            SCOPED_TRACE(std::string(controller.name) + " " + LinkName(link));
            ControllerRig rig(OwnLoopbackAddress());
            Prepare(rig.sim, controller);
            auto device = rig.Device(link);
            ASSERT_EQ(device->KeyPress(1), zu::kOk);  // the echo is learnt
            ASSERT_EQ(device->Echoes(), controller.learnt);
            // A copy of the first Query's answer comes before the answer of the second
            // request after it: the second Query's, whose own answer is lost.
            rig.sim.InjectFault(SimFault::kCopyLater, 0x03);
            std::vector<uint8_t> values;
            ASSERT_EQ(device->Query(100, 1, &values), zu::kOk);
            EXPECT_EQ(values, std::vector<uint8_t>{Channel(100)});
            rig.sim.InjectFault(SimFault::kSilence, 0x03);
            EXPECT_EQ(device->Query(510, 4, &values), zu::kOk);
            EXPECT_EQ(values, (std::vector<uint8_t>{Channel(510), Channel(511), Channel(512), Channel(513)}));
        }
    }
}

// A controller that stops answering the echo after a restart: the first command after it is
// proved by the question and gives 0 (carried out once), and the link goes on without the
// echo. One still starting when chosen is found answering it once it does.
TEST(EchoLearntAgain, WhenTheControllerShowsOtherwise) {
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        SCOPED_TRACE(LinkName(link));
        {
            ControllerRig rig(OwnLoopbackAddress());
            Prepare(rig.sim, kControllers[4]);
            auto device = rig.Device(link);
            ASSERT_EQ(device->KeyPress(1), zu::kOk);
            ASSERT_EQ(device->Echoes(), Echoes::kYes);
            rig.sim.Configure([](SimControllerState& s) { s.restarted = true; });
            EXPECT_EQ(device->KeyPress(2), zu::kOk);
            uint8_t status = 0;
            EXPECT_EQ(device->SetState(77, 1, &status), zu::kOk);
            std::vector<uint8_t> values;
            EXPECT_EQ(device->Query(40, 3, &values), zu::kOk);
            EXPECT_EQ(values, (std::vector<uint8_t>{Channel(40), Channel(41), Channel(42)}));
            EXPECT_EQ(device->Echoes(), Echoes::kNo);
            EXPECT_EQ(rig.sim.State().keys, (std::vector<uint16_t>{1, 2}));
            EXPECT_EQ(rig.sim.State().set_states.size(), 1u);
        }
        {
            ControllerRig rig(OwnLoopbackAddress());
            Prepare(rig.sim, kControllers[3]);
            auto device = rig.Device(link);
            ASSERT_EQ(device->KeyPress(1), zu::kOk);
            EXPECT_EQ(device->Echoes(), Echoes::kNo);
            uint16_t key = 2;
            for (; key < 60 && device->Echoes() != Echoes::kYes; ++key) ASSERT_EQ(device->KeyPress(key), zu::kOk);
            EXPECT_EQ(device->Echoes(), Echoes::kYes);
            EXPECT_EQ(rig.sim.State().keys.size(), static_cast<size_t>(key - 1));
        }
    }
}
