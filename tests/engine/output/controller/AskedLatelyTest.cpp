// A question whose same request was answered lately goes out twice in one write, each asking
// with its proof behind it: an unchanged answer that came for both askings is taken in that
// one round, whatever order the network put the four answers in, and a copy of an earlier
// answer that came for one asking alone is never taken. Judged by the requests the simulated
// controller received and the values handed back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ControllerRig.h"
#include "ResultCodes.h"

namespace {

struct Controller {
    const char* name;
    bool echo;  // it answers the echo; else the proof is a Query of the first channels
};

const Controller kControllers[] = {{"Echo", true}, {"Question", false}};

uint8_t ProofCommand(const Controller& c) { return c.echo ? 0x0A : 0x03; }

std::unique_ptr<VantoDevice> Ready(ControllerRig& rig, const Controller& controller, Link link) {
    rig.sim.Configure([&](SimControllerState& s) {
        if (!controller.echo) s.upload_beyond = SimBeyond::kSilent;
    });
    return rig.Device(link);
}

int Version(VantoDevice& device, int* version) {
    int code = 0;
    std::string id;
    return device.QueryDeviceInfo(&code, version, &id);
}

// How the network orders the answers of one write (A1, P1, A2, P2: the two askings' answers
// and their proofs' answers, as the controller sends them): the answers held back go right
// behind the answer that follows them.
struct Order {
    const char* name;
    int answers_behind;  // device information answers put behind the next answer, from the first
    int answers_skipped;
    int proofs_behind;   // proofs' answers put behind the next answer, from the first
};

const Order kOrders[] = {
    {"InOrder", 0, 0, 0},                                    // A1 P1 A2 P2
    {"FirstProofBehindSecondAnswer", 0, 0, 1},               // A1 A2 P1 P2
    {"FirstAnswerBehindItsProof", 1, 0, 0},                  // P1 A1 A2 P2
    {"SecondAnswerBehindItsProof", 1, 1, 0},                 // A1 P1 P2 A2
    {"EachAnswerBehindItsProof", 2, 0, 0},                   // P1 A1 P2 A2
    {"FirstProofAndSecondAnswerBehindSecondProof", 1, 1, 1},  // A1 P2 P1 A2
};

// The device information asked again, unchanged, within the time a copy lives: one write
// of two askings with their two proofs and nothing more, in every order, and the
// controller's own values handed back.
TEST(AskedLately, AnUnchangedAnswerCostsOneWrite) {
    for (const Controller& controller : kControllers) {
        for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
            for (const Order& order : kOrders) {
                SCOPED_TRACE(std::string(controller.name) + " " + LinkName(link) + " " + order.name);
                ControllerRig rig(OwnLoopbackAddress());
                auto device = Ready(rig, controller, link);
                int version = 0;
                ASSERT_EQ(Version(*device, &version), zu::kOk);
                ASSERT_EQ(Version(*device, &version), zu::kOk);  // asked lately from now on
                // Again and again: what the link learnt of the order before changes nothing.
                for (int round = 0; round < 3; ++round) {
                    SCOPED_TRACE(round);
                    const size_t asked = rig.sim.Requests(0x0C).size();
                    const size_t proofs = rig.sim.Requests(ProofCommand(controller)).size();
                    if (order.answers_behind > 0)
                        rig.sim.InjectFault(SimFault::kBehindNext, 0x0C, order.answers_behind, order.answers_skipped);
                    if (order.proofs_behind > 0)
                        rig.sim.InjectFault(SimFault::kBehindNext, ProofCommand(controller), order.proofs_behind);
                    version = 0;
                    EXPECT_EQ(Version(*device, &version), zu::kOk);
                    EXPECT_EQ(version, rig.sim.State().software_version);
                    EXPECT_EQ(rig.sim.Requests(0x0C).size() - asked, 2u) << "asked in a second round";
                    EXPECT_EQ(rig.sim.Requests(ProofCommand(controller)).size() - proofs, 2u) << "a proof asked again";
                }
            }
        }
    }
}

// What becomes of the controller's own answers to the write, beside a copy of the earlier
// (other) answer that comes before the first asking's answer.
struct Loss {
    const char* name;
    int silenced;  // the write's device information answers lost, from the first
    int skipped;
};

const Loss kLosses[] = {
    {"BothAnswersLost", 2, 0},
    {"FirstAnswerLost", 1, 0},
    {"SecondAnswerLost", 1, 1},
    {"NoneLost", 0, 0},
};

// The controller's version changed after the answer taken lately; a copy of that answer comes
// once within the write that asks twice: it is never handed back, whichever of the
// controller's own answers the network lost.
TEST(AskedLately, ACopyOfAnEarlierAnswerIsNeverTaken) {
    for (const Controller& controller : kControllers) {
        for (Link link : {Link::kUdp, Link::kTcp, Link::kHid}) {
            for (const Loss& loss : kLosses) {
                SCOPED_TRACE(std::string(controller.name) + " " + LinkName(link) + " " + loss.name);
                ControllerRig rig(OwnLoopbackAddress());
                auto device = Ready(rig, controller, link);
                int version = 0;
                ASSERT_EQ(Version(*device, &version), zu::kOk);
                // Asked lately: two askings; a copy of the second one's answer comes just
                // before the answer of the next write's first request.
                rig.sim.InjectFault(SimFault::kCopyLater, 0x0C, 1, 1);
                ASSERT_EQ(Version(*device, &version), zu::kOk);
                const int earlier = version;
                rig.sim.Configure([](SimControllerState& s) { ++s.software_version; });
                if (loss.silenced > 0) rig.sim.InjectFault(SimFault::kSilence, 0x0C, loss.silenced, loss.skipped);
                version = 0;
                EXPECT_EQ(Version(*device, &version), zu::kOk);
                EXPECT_NE(version, earlier) << "a copy of the earlier answer taken";
                EXPECT_EQ(version, rig.sim.State().software_version);
            }
        }
    }
}

}  // namespace
