// A Query asks a count no answer still on its way can carry, so that its answer tells itself
// by its length: it goes to the controller alone, once, and hands back exactly the values
// asked for. Where no such count fits, it goes with the proof behind it. Judged by what the
// simulated controller received and what each Query handed back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"

namespace {

using Echoes = VantoDevice::EchoAnswers;

// Channel c holds this in round `round`: a Query that hands back an earlier round's values
// took a stale answer.
uint8_t Channel(int c, int round) { return static_cast<uint8_t>(c * 3 + round * 11 + 1); }

void SetRound(SimController& sim, int round) {
    sim.Configure([round](SimControllerState& s) {
        for (size_t c = 0; c < s.channels.size(); ++c) s.channels[c] = Channel(static_cast<int>(c), round);
    });
}

std::vector<uint8_t> Expected(int start, int count, int round) {
    std::vector<uint8_t> v;
    for (int k = 0; k < count; ++k) v.push_back(Channel(start + k, round));
    return v;
}

// The requests the controller received since the transcript's entry `from`.
std::vector<std::vector<uint8_t>> RequestsSince(const SimController& sim, size_t from) {
    std::vector<std::vector<uint8_t>> out;
    const auto t = sim.Transcript();
    for (size_t i = from; i < t.size(); ++i)
        if (t[i].to_controller) out.push_back(t[i].bytes);
    return out;
}

struct Asked {
    int start;
    int count;
};

// Queries of every size, the same one again at once among them (asked lately), the first
// channel and the last a full count can reach.
const Asked kAsked[] = {{100, 4}, {100, 4}, {7, 1}, {0, 512}, {300, 0}, {65024, 500}, {100, 4}, {1000, 37}};

struct Controller {
    const char* name;
    bool echo;
    int request_ms;  // serves one request after another, each this long
    int holds;       // requests it holds at once (0: any)
};

const Controller kControllers[] = {
    {"Echo", true, 0, 0},
    {"NoEcho", false, 0, 0},
    {"NoEchoServesOneHoldsOne", false, 15, 1},
    {"EchoServesOne", true, 15, 0},
};

// Runs `body` with a device over UDP and over TCP, to a controller that answers the echo and
// to one that keeps silent to it.
void ForEchoesAndLinks(const std::function<void(ControllerRig&, VantoDevice&, bool echo, Link)>& body) {
    for (const bool echo : {true, false}) {
        for (Link link : {Link::kUdp, Link::kTcp}) {
            SCOPED_TRACE(std::string(echo ? "echo " : "no echo ") + LinkName(link));
            ControllerRig rig(OwnLoopbackAddress(), echo);
            auto device = rig.Device(link);
            body(rig, *device, echo, link);
        }
    }
}

}  // namespace

// Each Query reaches the controller as one request of its own and nothing else (no echo, no
// question, no second asking), and hands back the values of its channels now, exactly as
// many as asked.
TEST(QueryOwnCount, OneRequestAtTheControllerAndExactlyTheValuesAsked) {
    for (const Controller& controller : kControllers) {
        for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
            SCOPED_TRACE(std::string(controller.name) + " " + LinkName(link));
            ControllerRig rig(OwnLoopbackAddress(), controller.echo);
            rig.sim.Configure([&](SimControllerState& s) {
                s.request_ms = controller.request_ms;
                s.holds_requests = controller.holds;
            });
            auto device = rig.Device(link);
            int round = 0;
            for (const Asked& a : kAsked) {
                SetRound(rig.sim, ++round);
                const size_t from = rig.sim.Transcript().size();
                std::vector<uint8_t> values{0xAA};
                ASSERT_EQ(device->Query(static_cast<uint16_t>(a.start), a.count, &values), zu::kOk)
                    << a.start << "+" << a.count;
                EXPECT_EQ(values, Expected(a.start, a.count, round)) << a.start << "+" << a.count;
                const auto requests = RequestsSince(rig.sim, from);
                ASSERT_EQ(requests.size(), 1u) << a.start << "+" << a.count;
                ASSERT_GE(requests[0].size(), 10u);
                EXPECT_EQ(requests[0][4], 0x03);
                EXPECT_EQ(requests[0][5] | (requests[0][6] << 8), a.start);
                EXPECT_GE(requests[0][7] | (requests[0][8] << 8), a.count);
            }
            EXPECT_EQ(device->Echoes(), Echoes::kUnknown) << "nothing needed the echo";
        }
    }
}

// Where no count of its own fits (the channel space ends before start + count, or the one
// count that could carry it was answered lately), a Query goes with the proof behind it, as a
// command whose answer repeats nothing, and still hands back its own values; with the echo
// and without.
TEST(QueryOwnCount, WithoutAFreeCountItGoesWithItsProof) {
    ForEchoesAndLinks([&](ControllerRig& rig, VantoDevice& device, bool, Link) {
        int round = 0;
        for (const Asked& a : {Asked{65530, 8}, Asked{65535, 4}, Asked{0, 512}, Asked{0, 512}}) {
            SetRound(rig.sim, ++round);
            const size_t from = rig.sim.Transcript().size();
            std::vector<uint8_t> values;
            ASSERT_EQ(device.Query(static_cast<uint16_t>(a.start), a.count, &values), zu::kOk)
                << a.start << "+" << a.count;
            EXPECT_EQ(values, Expected(a.start, a.count, round)) << a.start << "+" << a.count;
            size_t own = 0, proofs = 0;
            for (const auto& f : RequestsSince(rig.sim, from)) {
                const bool query = f.size() >= 10 && f[4] == 0x03;
                if (query && (f[5] | (f[6] << 8)) == a.start && (f[7] | (f[8] << 8)) == a.count) ++own;
                else if (f[4] == 0x0A || (query && f[5] == 0 && f[6] == 0)) ++proofs;
            }
            // The first 512 goes alone; the second finds that count answered a moment ago.
            const bool alone = round == 3;
            EXPECT_GE(own, 1u) << a.start << "+" << a.count;
            if (alone) EXPECT_EQ(proofs, 0u);
            else EXPECT_GE(proofs, 1u) << a.start << "+" << a.count << " went without its proof";
        }
    });
}

// Copies of earlier Queries' answers, and answers lost, while every Query asks the same
// channels and the controller's values change between them: a Query that gives 0 gives the
// values of its own time, never an earlier one's. Faults put on answers one by one, then a
// network that loses and copies.
TEST(QueryOwnCount, CopiesOfEarlierAnswersNeverGiveStaleValues) {
    const SimFault kFaults[] = {SimFault::kCopyNext, SimFault::kCopyLater, SimFault::kTwice, SimFault::kSilence,
                                SimFault::kBehindNext, SimFault::kLost};
    ForEchoesAndLinks([&](ControllerRig& rig, VantoDevice& device, bool echo, Link link) {
        int round = 0;
        const auto query = [&](const std::string& what) {
            SetRound(rig.sim, ++round);
            std::vector<uint8_t> values;
            const int r = device.Query(40, 3, &values);
            if (r == zu::kOk) { EXPECT_EQ(values, Expected(40, 3, round)) << what << ", round " << round; }
        };
        for (const SimFault fault : kFaults) {
            for (int i = 0; i < 3; ++i) {
                rig.sim.InjectFault(fault, 0x03, 1, i);
                for (int q = 0; q < 4; ++q) query("fault " + std::to_string(static_cast<int>(fault)));
            }
        }
        if (link != Link::kUdp) return;
        rig.sim.SetLossyNetwork(0.05, 0.5, 30, 1301u + (echo ? 1u : 0u));
        for (int q = 0; q < 120; ++q) query("lossy network");
        rig.sim.SetLossyNetwork(0, 0, 1, 0);
    });
}
