// An answer is handed back only when the link can prove it is the request's: a copy of an
// answer, one that is late or lost, or a controller silent for a while and answering again
// never give a request another's data, and cost at most one failed exchange and one probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"
#include "output/controller/LinkStep.h"

namespace {

// A kind of exchange; the i-th of a sequence asks for other data than the one before, and
// says whether what it gave on success was its own.
struct ProofKind {
    const char* name;
    uint8_t command;
    int skip;  // the fault goes on the answer to `command` after this many
    int limit_ms;
    std::function<int(VantoDevice&, SimController&, int, bool*)> run;
    // Its answer repeats nothing of its request: proved by the echo behind it.
    bool echo_proved = true;
    // The faults of a copy combined with a fault of the next exchange are swept for it
    // (a download's steps are proved by the file read back).
    bool swept = true;
};

// Channel c holds c + 1.
int Query(VantoDevice& d, SimController&, int i, bool* own) {
    const uint16_t start = static_cast<uint16_t>((i * 37) % 400);
    std::vector<uint8_t> values;
    const int r = d.Query(start, 4, &values);
    *own = values.size() == 4;
    for (int k = 0; k < 4 && *own; ++k) *own = values[k] == static_cast<uint8_t>(start + k + 1);
    return r;
}

const ProofKind kKinds[] = {
    // Proved by its length alone: it asks a count no answer on its way can carry.
    {"Query", 0x03, 0, 1000, Query, false},
    {"SetState", 0x09, 0, 2000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const uint8_t expected = static_cast<uint8_t>(5 + i % 200);
         sim.Configure([&](SimControllerState& s) { s.status = expected; });
         uint8_t status = 0;
         const int r = d.SetState(77, static_cast<uint8_t>(i), &status);
         *own = status == expected;
         return r;
     }},
    {"ControlWithAck", 0x02, 0, 2000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const uint8_t expected = static_cast<uint8_t>(2 + i % 200);
         sim.Configure([&](SimControllerState& s) { s.status = expected; });
         const uint8_t value = 1;
         uint8_t status = 0;
         const int r = d.ControlWithAck(static_cast<uint16_t>(10 * (i % 50)), &value, 1, &status);
         *own = status == expected;
         return r;
     }},
    {"TaskProgress", 0x05, 0, 2000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const uint8_t expected = static_cast<uint8_t>(10 + i % 200);
         sim.Configure([&](SimControllerState& s) { s.percent = expected; });
         int task = -1, percent = -1, gears = -1;
         const int r = d.QueryTaskProgress(&task, &percent, &gears);
         *own = percent == expected;
         return r;
     }},
    {"DeviceInfo", 0x0C, 0, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const uint16_t expected = static_cast<uint16_t>(300 + i);
         sim.Configure([&](SimControllerState& s) { s.software_version = expected; });
         int code = 0, version = 0;
         std::string id;
         const int r = d.QueryDeviceInfo(&code, &version, &id);
         *own = version == expected;
         return r;
     }},
    {"OnlineDevices", 0x06, 0, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const uint32_t expected = static_cast<uint32_t>(1000 + i);
         sim.Configure([&](SimControllerState& s) { s.online = {{expected, 0}}; });
         std::vector<int> ids, addresses;
         const int r = d.QueryOnlineDevice(&ids, &addresses);
         *own = ids == std::vector<int>{static_cast<int>(expected)};
         return r;
     }},
    {"KeyPress", 0x0D, 0, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const uint16_t key = static_cast<uint16_t>(100 + i);
         const int r = d.KeyPress(key);
         const auto keys = sim.State().keys;
         *own = std::find(keys.begin(), keys.end(), key) != keys.end();
         return r;
     }},
    {"Download", 0x08, 1, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const std::vector<uint8_t> file = RandomBytes(600, static_cast<unsigned>(160 + i));
         const int r = d.Download(0x80, file.data(), static_cast<uint32_t>(file.size()), {});
         const auto received = sim.State().received;
         *own = received.count(0x80) == 1 && received.at(0x80) == file;
         return r;
     },
     false, false},
    {"Upload", 0x0A, 2, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const std::vector<uint8_t> file = RandomBytes(400, static_cast<unsigned>(170 + i));
         sim.Configure([&](SimControllerState& s) { s.uploads[0x80] = file; });
         std::vector<uint8_t> fetched;
         const int r = d.Upload(0x80, &fetched, {});
         *own = fetched == file;
         return r;
     },
     false},
    {"Firmware", 0x11, 1, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const std::vector<uint8_t> image = RandomBytes(300, static_cast<unsigned>(180 + i));
         const int r = d.UpdateFirmware(image.data(), static_cast<uint32_t>(image.size()), {});
         const SimControllerState s = sim.State();
         *own = s.firmware == image && s.firmware_end == 1;
         return r;
     },
     false},
};

enum class Fault {
    kCopyNext,     // a copy of it comes just before the next answer
    kCopyLater,    // a copy of it comes 300 ms later
    kLost,
    kLate,         // past its limit (the controller answers in order: before the next request)
    kSilentSpell,  // the controller is silent for this exchange and the probes of the next
    kProbesLost,   // lost, and so are the answers of the first two probes
    // A copy of it, and a fault on the next answer of the same command:
    kCopyNextNextLost,  // the copy comes just before the next answer, which is lost
    kCopy15NextLost,    // the copy 15 ms behind it, the next answer lost
    kCopy300NextSlow,   // the copy 300 ms behind it, the next answer 600 ms slow (in order)
    kCopy900NextLate,   // the copy 900 ms behind it, the next answer past its limit
};

const struct {
    Fault fault;
    const char* name;
} kFaults[] = {
    {Fault::kCopyNext, "CopyNext"},  {Fault::kCopyLater, "CopyLater"},     {Fault::kLost, "Lost"},
    {Fault::kLate, "Late"},          {Fault::kSilentSpell, "SilentSpell"}, {Fault::kProbesLost, "ProbesLost"},
    {Fault::kCopyNextNextLost, "CopyNextNextLost"}, {Fault::kCopy15NextLost, "Copy15NextLost"},
    {Fault::kCopy300NextSlow, "Copy300NextSlow"},   {Fault::kCopy900NextLate, "Copy900NextLate"},
};

bool CopyAndNext(Fault fault) { return fault >= Fault::kCopyNextNextLost; }

// The probes sent: the requests of the probe kinds other than the exchange's own.
size_t ProbesSent(const SimController& sim, uint8_t own) {
    size_t n = EchoProbes(sim);
    for (uint8_t probe : LinkStep::ProbeRequests())
        if (probe != own) n += sim.Requests(probe).size();
    return n;
}

// The first two probes a link out of step for want of `owed` sends.
std::vector<uint8_t> FirstProbes(uint8_t owed) {
    std::vector<uint8_t> out;
    for (uint8_t probe : LinkStep::ProbeRequests())
        if (static_cast<uint8_t>(probe | 0x80) != owed && out.size() < 2) out.push_back(probe);
    return out;
}

class AnswerProof : public ::testing::TestWithParam<std::tuple<Link, int, int>> {};

}  // namespace

// Each link, each kind of exchange, each fault, with requests back to back and with pauses
// between them: no exchange gives 0 with another request's data; the fault costs at most
// one failed exchange (the lost or late one, or the one a copy met) and one probe (three
// when two probes' answers are lost too); the link never stays behind: the exchanges after
// it succeed. A controller silent for a while is used at once when it answers again: the
// first exchange after that succeeds with at most one probe.
//
// A copy combined with a fault on the next answer of the same command: no exchange gives 0
// with another request's data, but for the one case the README names (an answer that
// repeats nothing lost, and a copy of the one before it come in its place), and the link
// never stays behind.
TEST_P(AnswerProof, NeverGivesAnotherRequestsDataAndCostsOneExchangeAndOneProbe) {
    const Link link = std::get<0>(GetParam());
    const ProofKind& kind = kKinds[std::get<1>(GetParam())];
    const Fault fault = kFaults[std::get<2>(GetParam())].fault;
    if (CopyAndNext(fault) && !kind.swept) GTEST_SKIP() << "a download's steps are proved by the file read back";
    for (int pause_ms : {0, 100}) {
        SCOPED_TRACE(pause_ms == 0 ? "back to back" : "with pauses");
        ControllerRig rig(OwnLoopbackAddress());
        CountingChannels(rig.sim);
        auto device = rig.Device(link);
        const uint8_t answer = static_cast<uint8_t>(kind.command | 0x80);
        size_t late = 0;
        switch (fault) {
            case Fault::kCopyNext: rig.sim.InjectFault(SimFault::kCopyNext, kind.command, 1, kind.skip); break;
            case Fault::kCopyLater: rig.sim.InjectFault(SimFault::kTwice, kind.command, 1, kind.skip), late = 1; break;
            case Fault::kLost: rig.sim.InjectFault(SimFault::kSilence, kind.command, 1, kind.skip); break;
            case Fault::kLate: rig.sim.AnswerLate(kind.command, kind.limit_ms + 300, 1, kind.skip), late = 1; break;
            case Fault::kSilentSpell: rig.sim.SetSilent(true); break;
            // The fault on the next answer counts from the one the copy's rule takes (a rule
            // that takes an answer is the only one that sees it).
            case Fault::kCopyNextNextLost:
                rig.sim.InjectFault(SimFault::kCopyNext, kind.command, 1, kind.skip);
                rig.sim.InjectFault(SimFault::kSilence, kind.command, 1, kind.skip);
                break;
            case Fault::kCopy15NextLost:
                rig.sim.CopyAfter(kind.command, 15, 1, kind.skip), late = 1;
                rig.sim.InjectFault(SimFault::kSilence, kind.command, 1, kind.skip);
                break;
            case Fault::kCopy300NextSlow:
                rig.sim.CopyAfter(kind.command, 300, 1, kind.skip), late = 1;
                rig.sim.AnswerSlow(kind.command, 600, 1, kind.skip);
                break;
            case Fault::kCopy900NextLate:
                rig.sim.CopyAfter(kind.command, 900, 1, kind.skip), late = 2;
                rig.sim.AnswerLate(kind.command, kind.limit_ms + 300, 1, kind.skip);
                break;
            case Fault::kProbesLost:
                rig.sim.InjectFault(SimFault::kSilence, kind.command, 1, kind.skip);
                // Over TCP the next exchange runs on a new connection and sends no probe.
                if (link != Link::kTcp)
                    for (uint8_t probe : FirstProbes(answer)) rig.sim.InjectFault(SimFault::kSilence, probe, 1);
                break;
        }
        rig.sim.ClearTranscript();
        int i = 0;
        int failed = 0;
        const auto exchange = [&](bool counts) {
            bool own = false;
            const int r = kind.run(*device, rig.sim, i, &own);
            // The README's case: the second exchange's answer lost and the first one's copy
            // come while it is awaited (at 15 ms, when the machine is slow).
            const bool named = (fault == Fault::kCopyNextNextLost || fault == Fault::kCopy15NextLost) &&
                               kind.echo_proved && i == 1;
            if (r == zu::kOk) {
                EXPECT_TRUE(own || named) << "exchange " << i << " gave another request's data";
            } else if (counts) {
                ++failed;
            }
            if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            ++i;
            return r;
        };
        if (fault == Fault::kSilentSpell) {
            // Silent for this exchange and for the probes before the next: every probe's
            // answer is then owed. Switched on again, the next exchange succeeds at once.
            EXPECT_NE(exchange(false), zu::kOk);
            EXPECT_NE(exchange(false), zu::kOk);
            rig.sim.SetSilent(false);
            rig.sim.ClearTranscript();
            EXPECT_EQ(exchange(true), zu::kOk) << "the controller answers again";
            EXPECT_LE(ProbesSent(rig.sim, kind.command), 1u);
        } else {
            exchange(true);
        }
        // A controller answering in order sends a late answer before the next request's.
        if (fault == Fault::kLate) {
            ASSERT_TRUE(AwaitLateSent(rig.sim, late)) << "late answers not sent";
        }
        // Requests follow until the copy is out, and a few more.
        for (int more = 3; more > 0 && i < 400;) {
            const int r = exchange(true);
            if (rig.sim.LateSent() >= late) {
                --more;
                if (more < 2) {
                    EXPECT_EQ(r, zu::kOk) << "exchange " << i - 1 << ": the link stays behind";
                }
            }
        }
        if (CopyAndNext(fault)) continue;
        EXPECT_LE(failed, 1) << "failed exchanges";
        EXPECT_LE(ProbesSent(rig.sim, kind.command), fault == Fault::kProbesLost && link != Link::kTcp ? 3u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, AnswerProof,
                         ::testing::Combine(::testing::Values(Link::kUdp, Link::kTcp, Link::kHid),
                                            ::testing::Range(0, static_cast<int>(std::size(kKinds))),
                                            ::testing::Range(0, static_cast<int>(std::size(kFaults)))),
                         [](const auto& info) {
                             return std::string(LinkName(std::get<0>(info.param))) + "_" +
                                    kKinds[std::get<1>(info.param)].name + "_" +
                                    kFaults[std::get<2>(info.param)].name;
                         });

// A controller that answers only the firmware commands while an update runs: a block's
// answer is lost, and the abort goes out next, with nothing before it; the controller
// leaves its update, and the next command is answered.
TEST(FirmwareAbort, ReachesAControllerThatAnswersNothingElseDuringAnUpdate) {
    const std::vector<uint8_t> image = RandomBytes(600, 190);
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([](SimControllerState& s) {
            s.firmware_only_while_updating = true;
            for (int c = 0; c < 8; ++c) s.channels[c] = static_cast<uint8_t>(c + 1);
        });
        auto device = rig.Device(link);
        rig.sim.InjectFault(SimFault::kSilence, 0x11, 1, 1);
        EXPECT_NE(device->UpdateFirmware(image.data(), static_cast<uint32_t>(image.size()), {}), zu::kOk);
        const SimControllerState state = rig.sim.State();
        EXPECT_EQ(state.firmware_end, 2) << "the abort did not reach the controller";
        EXPECT_FALSE(state.updating);
        // What went to the controller after the block whose answer was lost: the abort alone.
        std::vector<std::vector<uint8_t>> after;
        bool lost_seen = false;
        for (const auto& r : rig.sim.Transcript()) {
            if (!r.to_controller && r.note == "silence") lost_seen = true;
            else if (lost_seen && r.to_controller) after.push_back(r.bytes);
        }
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0][4], 0x12);
        EXPECT_EQ(after[0][8], 2);

        std::vector<uint8_t> values;
        EXPECT_EQ(device->Query(0, 4, &values), zu::kOk);
        EXPECT_EQ(values, (std::vector<uint8_t>{1, 2, 3, 4}));
    }
}

namespace {

// A copy that comes while a firmware update ends.
struct FinishCopy {
    const char* name;
    uint8_t command;  // the answer copied
    int skip;         // answers to it before the copied one
    int after_ms;     // the copy this long behind it
};

// The image has three blocks: the last block's answer is the third to 0x11.
const FinishCopy kFinishCopies[] = {
    {"the finish's answer, inside the finish's pause", 0x12, 0, 100},
    {"the finish's answer, after it was taken", 0x12, 0, 700},
    {"the last block's answer, inside the finish's pause", 0x11, 2, 200},
    {"the last block's answer, while the finish's answer is awaited", 0x11, 2, 530},
};

}  // namespace

// A copy of an answer already proved never fails a finished update: it gives 0, the
// controller holds the image and finished it, and no abort goes out.
TEST(FirmwareFinish, ACopyOfAProvedAnswerNeitherFailsNorAborts) {
    const std::vector<uint8_t> image = RandomBytes(300, 191);
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        for (const FinishCopy& c : kFinishCopies) {
            SCOPED_TRACE(std::string(LinkName(link)) + ": " + c.name);
            ControllerRig rig(OwnLoopbackAddress());
            auto device = rig.Device(link);
            rig.sim.CopyAfter(c.command, c.after_ms, 1, c.skip);
            EXPECT_EQ(device->UpdateFirmware(image.data(), static_cast<uint32_t>(image.size()), {}), zu::kOk);
            ASSERT_TRUE(AwaitLateSent(rig.sim, 1)) << "late answers not sent";
            const SimControllerState state = rig.sim.State();
            EXPECT_EQ(state.firmware, image);
            EXPECT_EQ(state.firmware_end, 1);
            size_t aborts = 0;
            for (const auto& frame : rig.sim.Requests(0x12)) aborts += frame.size() > 8 && frame[8] == 2 ? 1 : 0;
            EXPECT_EQ(aborts, 0u);
            std::vector<uint8_t> values;
            EXPECT_EQ(device->Query(0, 2, &values), zu::kOk);
        }
    }
}

// A controller that answers an upload beyond its file with offset 0 (the echo's kind, not
// its offset) is still answering: after a silent spell that leaves every probe's answer
// owed, key presses go through at once, and the link never says it does not answer. A copy
// of an echo's answer is dropped, not taken for silence.
TEST(EchoAtZero, AControllerThatAnswersIsNeverSilentAndComesBackInStep) {
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([](SimControllerState& s) { s.upload_beyond_at_zero = true; });
        auto device = rig.Device(link);
        std::vector<VantoDevice::Finding> told;
        device->on_reach = [&](VantoDevice::Finding f) { told.push_back(f); };
        rig.sim.SetSilent(true);
        EXPECT_NE(device->KeyPress(1), zu::kOk);
        EXPECT_NE(device->KeyPress(2), zu::kOk);
        rig.sim.SetSilent(false);
        told.clear();
        int failed = 0;
        for (uint16_t key = 3; key < 8; ++key) failed += device->KeyPress(key) == zu::kOk ? 0 : 1;
        EXPECT_LE(failed, 1);
        EXPECT_EQ(std::count(told.begin(), told.end(), VantoDevice::Finding::kSilent), 0);
        const auto keys = rig.sim.State().keys;
        for (uint16_t key = 4; key < 8; ++key) EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key;

        // Each echo's answer copied just before the next answer: every state is set.
        rig.sim.Configure([](SimControllerState& s) { s.online = {{77, 0}}; });
        rig.sim.InjectFault(SimFault::kCopyNext, 0x0A, 3);
        for (uint8_t i = 0; i < 4; ++i) {
            rig.sim.Configure([&](SimControllerState& s) { s.status = static_cast<uint8_t>(20 + i); });
            uint8_t status = 0;
            EXPECT_EQ(device->SetState(77, i, &status), zu::kOk) << int(i);
            EXPECT_EQ(status, 20 + i);
        }
        EXPECT_EQ(std::count(told.begin(), told.end(), VantoDevice::Finding::kSilent), 0);
    }
}

namespace {

// Controllers as loose as a controller may be: what they do with the link's echo (an upload
// beyond any file, a request a link need not send) and what they put in the bytes the link
// skips, the upload header's u16 and u32 included.
struct ControllerKind {
    const char* name;
    std::function<void(SimControllerState&)> configure;
    VantoDevice::EchoAnswers echoes;  // what the link learns of it
};

const ControllerKind kControllers[] = {
    {"RepeatsTheEcho", [](SimControllerState&) {}, VantoDevice::EchoAnswers::kYes},
    {"RepeatsTheEchoFillsSkipped",
     [](SimControllerState& s) {
         s.skipped_fill = 0xFB;
         s.upload_header_fill = 0xFB;
     },
     VantoDevice::EchoAnswers::kYes},
    {"SilentToTheEcho",
     [](SimControllerState& s) {
         s.upload_beyond = SimBeyond::kSilent;
         s.skipped_fill = 0x06;
         s.upload_header_fill = 0x11;
     },
     VantoDevice::EchoAnswers::kNo},
    {"ErrorStatusForTheEcho",
     [](SimControllerState& s) {
         s.upload_beyond = SimBeyond::kErrorStatus;
         s.skipped_fill = 0xFF;
         s.upload_header_fill = 0xFF;
     },
     VantoDevice::EchoAnswers::kNo},
    {"OffsetZeroForTheEcho",
     [](SimControllerState& s) {
         s.upload_beyond_at_zero = true;
         s.upload_header_fill = 0x80;
     },
     VantoDevice::EchoAnswers::kNo},
    {"EchoCutShort",
     [](SimControllerState& s) {
         s.upload_beyond = SimBeyond::kShortFrame;
         s.skipped_fill = 0x00;
         s.upload_header_fill = 0xF8;
     },
     VantoDevice::EchoAnswers::kNo},
};

class EveryController : public ::testing::TestWithParam<std::tuple<Link, int, int>> {};

}  // namespace

// Each controller the protocol allows, each kind of exchange, each link: every exchange gives
// 0 with its own data, what it asked for carried out once (keys pressed, states set, files
// held), and the link learns once what the controller does with the echo.
TEST_P(EveryController, CarriesOutEveryCommandOnce) {
    const Link link = std::get<0>(GetParam());
    const ControllerKind& controller = kControllers[std::get<1>(GetParam())];
    const ProofKind& kind = kKinds[std::get<2>(GetParam())];
    ControllerRig rig(OwnLoopbackAddress());
    CountingChannels(rig.sim);
    rig.sim.Configure(controller.configure);
    auto device = rig.Device(link);
    constexpr int kExchanges = 4;
    for (int i = 0; i < kExchanges; ++i) {
        bool own = false;
        EXPECT_EQ(kind.run(*device, rig.sim, i, &own), zu::kOk) << "exchange " << i;
        EXPECT_TRUE(own) << "exchange " << i;
    }
    const SimControllerState s = rig.sim.State();
    if (kind.command == 0x0D) {
        EXPECT_EQ(s.keys.size(), static_cast<size_t>(kExchanges));
    }
    if (kind.command == 0x09) {
        EXPECT_EQ(s.set_states.size(), static_cast<size_t>(kExchanges));
    }
    if (kind.command == 0x08) {
        EXPECT_EQ(rig.sim.Requests(0x07).size(), 2u * kExchanges);  // a start and an end each
    }
    if (kind.command == 0x03) {
        // Each Query goes alone, once: no echo, no question behind it, nothing learnt.
        EXPECT_EQ(rig.sim.Requests(0x03).size(), static_cast<size_t>(kExchanges));
        EXPECT_EQ(rig.sim.Requests(0x0A).size(), 0u);
        EXPECT_EQ(device->Echoes(), VantoDevice::EchoAnswers::kUnknown);
    }
    if (kind.echo_proved) {
        EXPECT_EQ(device->Echoes(), controller.echoes);
        // Learnt once: two echoes tried; behind each exchange one more where the controller
        // repeats them, else a trial echo behind one exchange in four at most. A question that
        // asks the same each time (task progress, device information, receiver list) goes out
        // twice at once, each with its echo, once it was answered lately.
        const size_t echoes = rig.sim.Requests(0x0A).size() - FileUploads(rig.sim);
        const bool same_each_time = kind.command == 0x05 || kind.command == 0x0C || kind.command == 0x06;
        if (controller.echoes == VantoDevice::EchoAnswers::kYes) {
            EXPECT_EQ(echoes, 2u + kExchanges + (same_each_time ? kExchanges - 1u : 0u));
        } else {
            EXPECT_LE(echoes, 2u + kExchanges / 4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Controllers, EveryController,
                         ::testing::Combine(::testing::Values(Link::kUdp, Link::kTcp, Link::kHid),
                                            ::testing::Range(0, static_cast<int>(std::size(kControllers))),
                                            ::testing::Range(0, static_cast<int>(std::size(kKinds)))),
                         [](const auto& info) {
                             return std::string(LinkName(std::get<0>(info.param))) + "_" +
                                    kControllers[std::get<1>(info.param)].name + "_" +
                                    kKinds[std::get<2>(info.param)].name;
                         });

// A query answer whose values hold the image of a whole frame (FB 00 06 00 00 FF), arriving
// in two pieces cut at every point (and over USB in 64-byte reports): the values are the
// controller's, every one.
TEST(AnswerInPieces, IsReadWholeAtEveryCut) {
    const std::vector<uint8_t> image{0xFB, 0x00, 0x06, 0x00, 0x00, 0xFF};
    for (Link link : {Link::kTcp, Link::kUdp, Link::kHid}) {
        SCOPED_TRACE(LinkName(link));
        ControllerRig rig(OwnLoopbackAddress());
        rig.sim.Configure([&](SimControllerState& s) {
            for (int c = 0; c < 200; ++c) s.channels[c] = image[c % image.size()];
        });
        auto device = rig.Device(link);
        constexpr int kCount = 100;
        const int frame_bytes = 8 + kCount;
        for (int cut = link == Link::kHid ? 0 : 1; cut < (link == Link::kHid ? 1 : frame_bytes); ++cut) {
            rig.sim.SplitAnswers(cut);
            const uint16_t start = static_cast<uint16_t>(cut % 6);
            std::vector<uint8_t> values;
            ASSERT_EQ(device->Query(start, kCount, &values), zu::kOk) << "cut at " << cut;
            ASSERT_EQ(values.size(), static_cast<size_t>(kCount));
            for (int k = 0; k < kCount; ++k) ASSERT_EQ(values[k], image[(start + k) % image.size()]) << cut << ":" << k;
        }
    }
}

// Every echo answer copied at a delay, and the next key's answer lost: every key is carried
// out once, every exchange but the lost one gives 0, and a download through the same copies
// gives 0 with the controller holding the file.
TEST(EchoCopies, NeitherFailWorkDoneNorPassForAnswers) {
    for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
        for (int delay_ms : {1, 5, 15, 30, 300}) {
            SCOPED_TRACE(std::string(LinkName(link)) + " copies " + std::to_string(delay_ms) + " ms late");
            ControllerRig rig(OwnLoopbackAddress());
            auto device = rig.Device(link);
            ASSERT_EQ(device->KeyPress(1), zu::kOk);  // the echo is learnt
            rig.sim.CopyAfter(0x0A, delay_ms, 1000);
            rig.sim.InjectFault(SimFault::kSilence, 0x0D, 1, 4);
            std::vector<int> results;
            for (uint16_t key = 2; key < 10; ++key) results.push_back(device->KeyPress(key));
            EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, zu::kFail, 0, 0, 0}));
            EXPECT_EQ(rig.sim.State().keys, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
            const std::vector<uint8_t> file = RandomBytes(900, static_cast<unsigned>(delay_ms));
            EXPECT_EQ(device->Download(0x80, file.data(), static_cast<uint32_t>(file.size()), {}), zu::kOk);
            EXPECT_EQ(rig.sim.State().received.at(0x80), file);
            int code = 0;
            EXPECT_EQ(device->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);
            EXPECT_EQ(code, 5);
        }
    }
}

// Through a network that loses and copies datagrams: a question whose answer was lost is
// asked again, a Query fails only where the network lost a frame of its exchange, and none
// gives another request's values; a key press is sent once, whatever became of its answer,
// and one that gave 0 was carried out but for the case the README leaves unproved.
TEST(LossyNetwork, QuestionsAreAskedAgainAndKeysSentOnce) {
    ControllerRig rig(OwnLoopbackAddress());
    CountingChannels(rig.sim);
    auto device = rig.Device(Link::kUdp);
    rig.sim.SetLossyNetwork(0.05, 0.05, 30, 113);
    // A datagram the network lost since record `from`.
    const auto lost_since = [&](size_t from) {
        const auto t = rig.sim.Transcript();
        return std::any_of(t.begin() + static_cast<long>(std::min(from, t.size())), t.end(), [](const SimFrameRecord& r) {
            return r.note == "lost" || r.note == "answer lost";
        });
    };
    int failed = 0;
    constexpr int kQueries = 200;
    for (int i = 0; i < kQueries; ++i) {
        const size_t from = rig.sim.Transcript().size();
        bool own = false;
        const int r = Query(*device, rig.sim, i, &own);
        if (r == zu::kOk) {
            EXPECT_TRUE(own) << "query " << i;
        } else {
            ++failed;
            // How many fail moves with the machine's pace; that one fails with nothing lost
            // does not.
            EXPECT_TRUE(lost_since(from)) << "query " << i << " failed with nothing lost";
            EXPECT_TRUE(r == zu::kFail || r == zu::kWriteFailed) << "query " << i << " gave " << r;
        }
    }
    EXPECT_GT(rig.sim.Requests(0x03).size(), static_cast<size_t>(kQueries - failed)) << "no question asked again";
    std::vector<uint16_t> done;
    std::set<uint16_t> copy_met;  // keys during whose exchange a copy went out
    for (uint16_t key = 1; key <= 60; ++key) {
        const size_t copies = rig.sim.LateSent();
        if (device->KeyPress(key) == zu::kOk) done.push_back(key);
        if (rig.sim.LateSent() != copies) copy_met.insert(key);
    }
    rig.sim.SetLossyNetwork(0, 0, 1, 0);
    EXPECT_LE(rig.sim.Requests(0x0D).size(), 60u);  // those that reached the controller
    const std::vector<uint16_t> keys = rig.sim.State().keys;
    EXPECT_EQ(std::set<uint16_t>(keys.begin(), keys.end()).size(), keys.size()) << "a key carried out twice";
    // A key that gave 0 without reaching the controller is the one case left unproved (the
    // README's: its request lost while a copy of an earlier key's answer came before its proof's
    // answer): each needs a copy sent while it was asked.
    for (uint16_t key : done) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            EXPECT_EQ(copy_met.count(key), 1u) << "key " << key << " gave 0, never reached the controller, no copy came";
        }
    }
}
