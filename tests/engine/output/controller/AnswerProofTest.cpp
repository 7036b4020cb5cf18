// An answer is handed back only when the link can prove it is the request's: a copy of an
// answer, one that is late or lost, or a controller silent for a while and answering again
// never give a request another's data, and cost at most one failed exchange and one probe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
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
    {"Query", 0x03, 0, 1000, Query},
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
    {"Download", 0x08, 1, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const std::vector<uint8_t> file = RandomBytes(600, static_cast<unsigned>(160 + i));
         const int r = d.Download(0x80, file.data(), static_cast<uint32_t>(file.size()), {});
         const auto received = sim.State().received;
         *own = received.count(0x80) == 1 && received.at(0x80) == file;
         return r;
     }},
    {"Upload", 0x0A, 2, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const std::vector<uint8_t> file = RandomBytes(400, static_cast<unsigned>(170 + i));
         sim.Configure([&](SimControllerState& s) { s.uploads[0x80] = file; });
         std::vector<uint8_t> fetched;
         const int r = d.Upload(0x80, &fetched, {});
         *own = fetched == file;
         return r;
     }},
    {"Firmware", 0x11, 1, 1000,
     [](VantoDevice& d, SimController& sim, int i, bool* own) {
         const std::vector<uint8_t> image = RandomBytes(300, static_cast<unsigned>(180 + i));
         const int r = d.UpdateFirmware(image.data(), static_cast<uint32_t>(image.size()), {});
         const SimControllerState s = sim.State();
         *own = s.firmware == image && s.firmware_end == 1;
         return r;
     }},
};

enum class Fault {
    kCopyNext,     // a copy of it comes just before the next answer
    kCopyLater,    // a copy of it comes 300 ms later
    kLost,
    kLate,         // past its limit (the controller answers in order: before the next request)
    kSilentSpell,  // the controller is silent for this exchange and the probes of the next
    kProbesLost,   // lost, and so are the answers of the first two probes
};

const struct {
    Fault fault;
    const char* name;
} kFaults[] = {
    {Fault::kCopyNext, "CopyNext"},  {Fault::kCopyLater, "CopyLater"},     {Fault::kLost, "Lost"},
    {Fault::kLate, "Late"},          {Fault::kSilentSpell, "SilentSpell"}, {Fault::kProbesLost, "ProbesLost"},
};

// The upload requests of the probe that repeats what it asked: their offsets are far
// beyond any file.
size_t EchoProbes(const SimController& sim) {
    size_t n = 0;
    for (const auto& f : sim.Requests(LinkStep::kEchoProbe))
        n += f.size() >= 13 && f[11] >= 0xF0 ? 1 : 0;
    return n;
}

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
TEST_P(AnswerProof, NeverGivesAnotherRequestsDataAndCostsOneExchangeAndOneProbe) {
    const Link link = std::get<0>(GetParam());
    const ProofKind& kind = kKinds[std::get<1>(GetParam())];
    const Fault fault = kFaults[std::get<2>(GetParam())].fault;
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
            if (r == zu::kOk) {
                EXPECT_TRUE(own) << "exchange " << i << " gave another request's data";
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
        if (fault == Fault::kLate) AwaitLateSent(rig.sim, late);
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
