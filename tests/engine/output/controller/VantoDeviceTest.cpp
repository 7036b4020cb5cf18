// Controller commands and transfers against the simulated controller on every link.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <thread>

#include "ByteText.h"
#include "ControllerRig.h"
#include "EventData.h"
#include "JsonReply.h"
#include "ResultCodes.h"

namespace {

uint32_t U32At(const std::vector<uint8_t>& frame, size_t i) {
    return frame[i] | (frame[i + 1] << 8) | (frame[i + 2] << 16) | (static_cast<uint32_t>(frame[i + 3]) << 24);
}

// Payload of a request frame (between the command byte and the checksum).
std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& frame) {
    return std::vector<uint8_t>(frame.begin() + 5, frame.end() - 1);
}

// Progress that records each percentage and cancels at call number `cancel_at` (0: never).
// A wait that a slow controller (or a busy machine) draws out asks again with the same
// percentage: `Reports` leaves those repeats out.
struct ProgressLog {
    std::vector<int> seen;
    size_t cancel_at = 0;
    VantoProgress Fn() {
        return [this](int percent) {
            seen.push_back(percent);
            return cancel_at != 0 && seen.size() == cancel_at;
        };
    }
    std::vector<int> Reports() const {
        std::vector<int> reports;
        for (int percent : seen)
            if (reports.empty() || reports.back() != percent) reports.push_back(percent);
        return reports;
    }
};

// The progress of a cancellable command: each percentage goes to the caller as
// {"percent": p}, and the caller may answer through the reply {"stop_sign": n}.
VantoProgress Answerable(EventData* request) {
    return [request](int percent) {
        StopSignReader reader;
        JsonReply reply;
        reply.AddInt("percent", percent);
        reply.SendTo(request, reader.Callback());
        return reader.stopped();
    };
}

class Transfers : public ::testing::TestWithParam<Link> {
protected:
    ControllerRig rig;
};

TEST_P(Transfers, DownloadAndUploadArriveByteForByte) {
    auto device = rig.Device(GetParam());
    ASSERT_TRUE(device->LinkOpen());

    const std::vector<uint8_t> image = RandomBytes(5000, 1);
    ProgressLog down;
    ASSERT_EQ(device->Download(0x03, image.data(), static_cast<uint32_t>(image.size()), down.Fn()), zu::kOk);
    auto state = rig.sim.State();
    ASSERT_EQ(state.received.count(0x03), 1u);
    EXPECT_EQ(state.received.at(0x03), image);
    EXPECT_EQ(down.Reports().size(), 22u);  // 5000 / 237 rounded up
    EXPECT_EQ(down.seen.back(), 95);

    const std::vector<uint8_t> project = RandomBytes(1000, 2);
    rig.sim.Configure([&](SimControllerState& s) { s.uploads[0x80] = project; });
    std::vector<uint8_t> fetched;
    ProgressLog up;
    ASSERT_EQ(device->Upload(0x80, &fetched, up.Fn()), zu::kOk);
    EXPECT_EQ(fetched, project);
    EXPECT_EQ(up.Reports(), (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87}));
}

TEST_P(Transfers, FirmwareUpdateArrivesAndFinishes) {
    auto device = rig.Device(GetParam());
    const std::vector<uint8_t> firmware = RandomBytes(700, 3);
    ProgressLog progress;
    ASSERT_EQ(device->UpdateFirmware(firmware.data(), static_cast<uint32_t>(firmware.size()), progress.Fn()), zu::kOk);
    auto state = rig.sim.State();
    EXPECT_EQ(state.firmware, firmware);
    EXPECT_EQ(state.firmware_end, 1);
    EXPECT_EQ(progress.seen, (std::vector<int>{0, 16, 33, 50, 66, 83}));
    // Offsets go up in 128-byte steps.
    auto data = rig.sim.Requests(0x11);
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(U32At(data[5], 8), 640u);
}

INSTANTIATE_TEST_SUITE_P(Links, Transfers, ::testing::Values(Link::kUdp, Link::kTcp, Link::kHid),
                         [](const auto& info) { return LinkName(info.param); });

class Controller : public ::testing::Test {
protected:
    ControllerRig rig;
    std::unique_ptr<VantoDevice> device = rig.Device(Link::kUdp);
};

TEST_F(Controller, DownloadSendsBlocksOf237WithBlockZeroHiddenThenRepeated) {
    std::vector<uint8_t> data(500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    ProgressLog progress;
    ASSERT_EQ(device->Download(0x91, data.data(), 500, progress.Fn()), zu::kOk);
    EXPECT_EQ(progress.Reports(), (std::vector<int>{0, 33, 66}));

    auto edges = rig.sim.Requests(0x07);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(Hex(PayloadOf(edges[0])), "01 91 00 F4 01 00 00");
    EXPECT_EQ(Hex(PayloadOf(edges[1])), "02 91 00 F4 01 00 00");

    auto blocks = rig.sim.Requests(0x08);
    ASSERT_EQ(blocks.size(), 4u);
    const uint32_t offsets[] = {0, 237, 474, 0};
    const size_t lengths[] = {237, 237, 26, 237};
    for (size_t i = 0; i < 4; ++i) {
        auto p = PayloadOf(blocks[i]);
        EXPECT_EQ(Hex(p.data(), 3), "91 00 00");
        EXPECT_EQ(U32At(p, 3), offsets[i]) << i;
        EXPECT_EQ(p.size() - 7, lengths[i]) << i;
        EXPECT_EQ(p.back(), data[offsets[i] + lengths[i] - 1]) << i;
    }
    EXPECT_EQ(Hex(PayloadOf(blocks[0]).data() + 7, 7), "00 00 00 00 00 00 07");
    EXPECT_EQ(Hex(PayloadOf(blocks[3]).data() + 7, 7), "01 02 03 04 05 06 07");
    EXPECT_EQ(rig.sim.State().received.at(0x91), data);
}

TEST_F(Controller, SceneLinkTableIsNotSentToDeviceCodeOne) {
    device->Pipe()->address = 1;
    const std::vector<uint8_t> table(40, 9);
    EXPECT_EQ(device->Download(0x90, table.data(), 40, {}), zu::kOk);
    EXPECT_TRUE(rig.sim.Transcript().empty());
}

TEST_F(Controller, CancelledDownloadStopsBeforeItsFirstBlock) {
    const std::vector<uint8_t> data(1000, 1);
    ProgressLog progress;
    progress.cancel_at = 1;
    EXPECT_EQ(device->Download(0x02, data.data(), 1000, progress.Fn()), zu::kCancelled);
    EXPECT_EQ(rig.sim.Requests(0x07).size(), 1u);  // the start went out
    EXPECT_TRUE(rig.sim.Requests(0x08).empty());
}

TEST_F(Controller, StopSignFromTheCallerCancelsWithThirteen) {
    const std::vector<uint8_t> data(2000, 4);
    std::vector<std::string> reports;
    // The caller lets the first two percentages pass ({"stop_sign": 0} goes on) and stops at
    // the third (a repeat, asked while a wait draws out, is not a new one).
    EventData request("{}", [&](EventData* reply) {
        if (reports.empty() || reports.back() != reply->json) reports.push_back(reply->json);
        EventData answer(reports.size() < 3 ? R"({"stop_sign":0})" : R"({"stop_sign":1})");
        reply->callback(&answer);
    });
    EXPECT_EQ(device->Download(0x80, data.data(), 2000, Answerable(&request)), zu::kCancelled);
    EXPECT_EQ(reports, (std::vector<std::string>{R"({"percent":0})", R"({"percent":11})", R"({"percent":22})"}));
    EXPECT_EQ(rig.sim.Requests(0x08).size(), 2u);
    EXPECT_EQ(rig.sim.Requests(0x07).size(), 1u);  // no end: the controller keeps no file
    EXPECT_EQ(rig.sim.State().received.count(0x80), 0u);

    rig.sim.Configure([&](SimControllerState& s) { s.uploads[0x80] = data; });
    reports.clear();
    std::vector<uint8_t> fetched;
    EXPECT_EQ(device->Upload(0x80, &fetched, Answerable(&request)), zu::kCancelled);
    EXPECT_TRUE(fetched.empty());
}

// A controller that stays silent at a wait of a transfer before its end: the caller's stop
// ends the wait, without an answer and long before its time limit. (Once the end is out
// its answer is awaited whatever the caller says: StopDuringADownload.)
TEST(ControllerStop, StopReachesEveryWaitOfATransfer) {
    const std::vector<uint8_t> data(400000, 3);
    const struct {
        const char* name;
        uint8_t command;
        int kind;  // first payload byte held; -1 any
        bool upload;
    } waits[] = {
        {"start", VantoDevice::kAssignAddr, 1, false},
        {"block", VantoDevice::kSendBlock, -1, false},
        {"upload", VantoDevice::kUpload, -1, true},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.name);
        // A controller of its own: the late answer must not reach the next case.
        ControllerRig rig;
        auto device = rig.Device(Link::kUdp);
        rig.sim.Configure([&](SimControllerState& s) { s.uploads[0x80] = data; });
        rig.sim.Hold(w.command, w.kind);
        std::vector<int> seen;
        // Asked before each block and again while the controller is silent: stops once it holds.
        VantoProgress progress = [&](int percent) {
            seen.push_back(percent);
            return rig.sim.Held() > 0;
        };
        std::vector<uint8_t> fetched;
        const int r = w.upload ? device->Upload(0x80, &fetched, progress)
                               : device->Download(0x80, data.data(), static_cast<uint32_t>(data.size()), progress);
        EXPECT_EQ(r, zu::kCancelled);
        EXPECT_EQ(rig.sim.Held(), 1);  // never answered
        EXPECT_FALSE(seen.empty());
        EXPECT_EQ(rig.sim.State().received.count(0x80), 0u);
        rig.sim.Release();
    }
}

// Block counts past 65535 must not wrap: a file of 65537 blocks is not a file of one.
TEST_F(Controller, TransfersPast65535BlocksKeepCounting) {
    const uint32_t size = 65537u * 237u;
    std::vector<uint8_t> big(size, 0x5A);
    // Cancelled before the third block.
    auto two_blocks = [this](int) { return rig.sim.Requests(0x08).size() >= 2; };
    EXPECT_EQ(device->Download(0x01, big.data(), size, two_blocks), zu::kCancelled);
    auto blocks = rig.sim.Requests(0x08);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(U32At(PayloadOf(blocks[1]), 3), 237u);

    rig.sim.Configure([](SimControllerState& s) {
        s.uploads[0x05] = std::vector<uint8_t>(256, 1);
        s.upload_totals[0x05] = 65537u * 128u;
    });
    // Upload requests of kind 0x05 (not the echoes behind the download's steps).
    const auto uploads = [this] {
        const auto all = rig.sim.Requests(0x0A);
        return std::count_if(all.begin(), all.end(), [](const auto& f) { return PayloadOf(f)[0] == 0x05; });
    };
    // Stopped at the third call: the upload starts with one request in flight, so the caller
    // heard of block 0 before it was asked, then of its answer, then of block 1 before it
    // was asked: the header and one block went out.
    int asked = 0;
    auto two_calls = [&](int) { return ++asked > 2; };
    std::vector<uint8_t> fetched;
    EXPECT_EQ(device->Upload(0x05, &fetched, two_calls), zu::kCancelled);
    // The requests that went out reach the controller: wait until they have (bounded).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (uploads() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(uploads(), 2);  // the header and one block
}

// A total the controller announces but does not serve: the blocks it leaves out are
// asked for a bounded number of times, then the upload fails and hands back nothing.
TEST_F(Controller, UploadOfATotalTheControllerDoesNotServeFails) {
    rig.sim.Configure([](SimControllerState& s) {
        s.uploads[0x80] = std::vector<uint8_t>(256, 1);
        s.upload_totals[0x80] = 0xFFFFFFF0u;
    });
    std::vector<uint8_t> fetched{1, 2, 3};
    EXPECT_EQ(device->Upload(0x80, &fetched, {}), zu::kFail);
    EXPECT_LE(FileUploads(rig.sim),
              2u + static_cast<size_t>(vanto_limits::kUploadWindow + 2) * vanto_limits::kUploadAsks);
    EXPECT_EQ(fetched, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Controller, UploadOfNothingGivesOne) {
    std::vector<uint8_t> fetched;
    EXPECT_EQ(device->Upload(0x80, &fetched, {}), zu::kFail);
}

TEST_F(Controller, RequestsCarryTheirFieldsOnTheWire) {
    struct Case {
        std::function<int(VantoDevice&)> run;
        uint8_t command;
        std::string payload;
    } cases[] = {
        {[](VantoDevice& d) { return d.EnableDecode(-1); }, 0x0B, "02 FF FF"},
        {[](VantoDevice& d) { return d.EnableDecode(4); }, 0x0B, "03 04 00"},
        {[](VantoDevice& d) { return d.DisableDecode(); }, 0x0B, "01 00 00"},
        {[](VantoDevice& d) { return d.KeyPress(0x0102); }, 0x0D, "02 01"},
        {[](VantoDevice& d) { return d.WritePortTrigger(2, 7); }, 0x30, "02 02 00 07 00"},
        {[](VantoDevice& d) { return d.AssignAddr(0x11223344, 10); }, 0x07, "44 33 22 11 0A 00"},
        {[](VantoDevice& d) { return d.ScanOnlineDevice(); }, 0x04, ""},
        {[](VantoDevice& d) { return d.QueryTaskProgress(nullptr, nullptr, nullptr); }, 0x05, "01"},
    };
    rig.sim.Configure([](SimControllerState& s) { s.online = {{0x11223344, 3}}; });
    for (const auto& c : cases) {
        rig.sim.ClearTranscript();
        EXPECT_EQ(c.run(*device), zu::kOk) << c.payload;
        auto sent = rig.sim.Requests(c.command);
        ASSERT_EQ(sent.size(), 1u) << c.payload;
        EXPECT_EQ(Hex(PayloadOf(sent[0])), c.payload);
    }
    auto state = rig.sim.State();
    EXPECT_EQ(state.port_triggers.at(2), 7);
    EXPECT_EQ(state.online[0].address, 10);
}

TEST_F(Controller, ControlGoesOutInFramesOf512) {
    std::vector<uint8_t> values(1100);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(device->Control(100, values.data(), 1100), zu::kOk);
    uint8_t status = 9;
    ASSERT_EQ(device->ControlWithAck(2000, values.data(), 600, &status), zu::kOk);
    EXPECT_EQ(status, 1);

    // Frames are sent without answer: read back through Query once they are in.
    std::vector<uint8_t> back;
    ASSERT_EQ(device->Query(100, 512, &back), zu::kOk);
    EXPECT_EQ(back, std::vector<uint8_t>(values.begin(), values.begin() + 512));
    ASSERT_EQ(device->Query(612, 600, &back), zu::kOk);  // counts above 512 are cut
    EXPECT_EQ(back, std::vector<uint8_t>(values.begin() + 512, values.begin() + 1024));

    auto control = rig.sim.Requests(0x01);
    ASSERT_EQ(control.size(), 2u);
    EXPECT_EQ(Hex(control[0].data() + 2, 5), "08 02 01 64 00");  // L = 520, start 100
    EXPECT_EQ(Hex(control[1].data() + 2, 5), "08 02 01 64 02");  // start 612; values past 1024 cut
    auto acked = rig.sim.Requests(0x02);
    ASSERT_EQ(acked.size(), 2u);
    EXPECT_EQ(Hex(acked[1].data() + 5, 2), "D0 09");  // start 2512, 88 values
    EXPECT_EQ(acked[1].size(), 6u + 2 + 88);
}

TEST_F(Controller, QueriesHandBackWhatTheControllerHolds) {
    rig.sim.Configure([](SimControllerState& s) {
        s.online = {{0x80000001u, 0xFFFF}, {7, 12}};
        s.cur_task = 2, s.percent = 40, s.gear_num = 6;
        s.status = 3;
    });
    std::vector<int> uuids, addrs;
    ASSERT_EQ(device->QueryOnlineDevice(&uuids, &addrs), zu::kOk);
    EXPECT_EQ(uuids, (std::vector<int>{static_cast<int>(0x80000001u), 7}));
    EXPECT_EQ(addrs, (std::vector<int>{-1, 12}));

    int task = -1, percent = -1, gears = -1;
    ASSERT_EQ(device->QueryTaskProgress(&task, &percent, &gears), zu::kOk);
    EXPECT_EQ(task * 10000 + percent * 100 + gears, 24006);

    uint8_t status = 0;
    ASSERT_EQ(device->SetState(7, 1, &status), zu::kOk);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(rig.sim.State().set_states.back(), std::make_pair(7u, uint8_t{1}));

    int code = -1, version = -1;
    std::string id;
    ASSERT_EQ(device->QueryDeviceInfo(&code, &version, &id), zu::kOk);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(version, 0x0102);
    EXPECT_EQ(id, "123456789ABC");
}

TEST(ControllerLinkCheck, RecordWithoutOpenLinkSendsNothing) {
    VantoDevice none(nullptr, "none");
    auto closed = std::make_unique<TCPPipe>();  // never connected
    VantoDevice shut(std::move(closed), "shut");
    const uint8_t byte = 1;
    std::vector<uint8_t> out;
    for (VantoDevice* d : {&none, &shut}) {
        EXPECT_EQ(d->Control(0, &byte, 1), zu::kNoLink);
        EXPECT_EQ(d->Query(0, 1, &out), zu::kNoLink);
        EXPECT_EQ(d->Download(1, &byte, 1, {}), zu::kNoLink);
        EXPECT_EQ(d->Upload(1, &out, {}), zu::kNoLink);
        EXPECT_EQ(d->QueryDeviceInfo(nullptr, nullptr, nullptr), zu::kNoLink);
        EXPECT_EQ(d->UpdateFirmware(&byte, 1, {}), zu::kFirmwareNoLink);
        EXPECT_EQ(d->WritePortTrigger(0, 0), zu::kFirmwareNoLink);
    }
}

// One fault of the simulator on one command, and the code the exchange must give.
struct FaultCase {
    const char* name;
    SimFault fault;
    uint8_t command;
    std::function<int(VantoDevice&, ControllerRig&)> run;
    int expected;
    // Answers the fault goes on: a question whose answer did not come, or did not fit, is
    // asked again, and gives 0 when only one answer carries the fault.
    int times = 1;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

int Ack(VantoDevice& d, ControllerRig&) {
    uint8_t status = 0;
    const uint8_t v[3] = {1, 2, 3};
    return d.ControlWithAck(0, v, 3, &status);
}
int Progress(VantoDevice& d, ControllerRig&) { return d.QueryTaskProgress(nullptr, nullptr, nullptr); }
int Query(VantoDevice& d, ControllerRig&) {
    std::vector<uint8_t> v;
    return d.Query(0, 4, &v);
}
int Assign(VantoDevice& d, ControllerRig& rig) {
    rig.sim.Configure([](SimControllerState& s) { s.online = {{1, 0}}; });
    return d.AssignAddr(1, 2);
}
int Info(VantoDevice& d, ControllerRig&) { return d.QueryDeviceInfo(nullptr, nullptr, nullptr); }
int Key(VantoDevice& d, ControllerRig&) { return d.KeyPress(1); }
int Port(VantoDevice& d, ControllerRig&) { return d.WritePortTrigger(1, 2); }
int Down(VantoDevice& d, ControllerRig&) {
    const std::vector<uint8_t> data(600, 2);
    return d.Download(0x92, data.data(), 600, {});
}
int Up(VantoDevice& d, ControllerRig& rig) {
    rig.sim.Configure([](SimControllerState& s) { s.uploads[0x80] = std::vector<uint8_t>(300, 3); });
    std::vector<uint8_t> out;
    return d.Upload(0x80, &out, {});
}
int Firmware(VantoDevice& d, ControllerRig&) {
    const std::vector<uint8_t> data(300, 4);
    return d.UpdateFirmware(data.data(), 300, {});
}

const FaultCase kFaultCases[] = {
    // Answers read leniently: a missing frame counts (7), and so does a frame cut short or
    // with a wrong checksum, which is no frame; a frame of another command is no answer.
    {"AckSilent", SimFault::kSilence, 0x02, Ack, zu::kWriteFailed},
    {"AckShort", SimFault::kShortFrame, 0x02, Ack, zu::kWriteFailed},
    {"AckBadChecksum", SimFault::kBadChecksum, 0x02, Ack, zu::kWriteFailed},
    {"ProgressSilent", SimFault::kSilence, 0x05, Progress, zu::kWriteFailed, 2},
    {"ProgressSilentOnce", SimFault::kSilence, 0x05, Progress, zu::kOk},
    {"ProgressShort", SimFault::kShortFrame, 0x05, Progress, zu::kWriteFailed, 2},
    {"QuerySilent", SimFault::kSilence, 0x03, Query, zu::kWriteFailed, 2},
    {"QueryWrongCommand", SimFault::kWrongCommand, 0x03, Query, zu::kWriteFailed, 2},
    {"QueryWrongCommandOnce", SimFault::kWrongCommand, 0x03, Query, zu::kOk},
    // Answers read strictly.
    {"AssignSilent", SimFault::kSilence, 0x07, Assign, zu::kFail},
    {"AssignWrongAck", SimFault::kWrongAck, 0x07, Assign, zu::kFail},
    {"InfoBadChecksum", SimFault::kBadChecksum, 0x0C, Info, zu::kFail, 2},
    {"InfoBadChecksumOnce", SimFault::kBadChecksum, 0x0C, Info, zu::kOk},
    {"InfoWrongCommand", SimFault::kWrongCommand, 0x0C, Info, zu::kFail, 2},
    {"KeyShort", SimFault::kShortFrame, 0x0D, Key, zu::kFail},
    {"PortWrongAck", SimFault::kWrongAck, 0x30, Port, zu::kFail},
    {"DownloadStartRefused", SimFault::kWrongAck, 0x07, Down, zu::kFail},
    {"DownloadBlockRefused", SimFault::kWrongAck, 0x08, Down, zu::kFail},
    // A block's acknowledgement lost costs a resend of the block.
    {"DownloadBlockSilent", SimFault::kSilence, 0x08, Down, zu::kOk},
    // The header's answer, its echo's and the header's again.
    {"UploadOtherKind", SimFault::kWrongAck, 0x0A, Up, zu::kFail, 3},
    {"UploadOtherKindOnce", SimFault::kWrongAck, 0x0A, Up, zu::kOk},
    {"UploadShort", SimFault::kShortFrame, 0x0A, Up, zu::kFail, 3},
    // Firmware: an answer that does not echo or acknowledge gives 17, a rejected one 1.
    {"FirmwareStartNotEchoed", SimFault::kWrongAck, 0x10, Firmware, zu::kFirmware},
    {"FirmwareDataNotAcknowledged", SimFault::kWrongAck, 0x11, Firmware, zu::kFirmware},
    {"FirmwareEndNotAcknowledged", SimFault::kWrongAck, 0x12, Firmware, zu::kFirmware},
    {"FirmwareDataBadChecksum", SimFault::kBadChecksum, 0x11, Firmware, zu::kFail},
};

class ControllerFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ControllerFault, GivesTheCodeOfItsKind) {
    ControllerRig rig;
    auto device = rig.Device(Link::kUdp);
    const FaultCase& c = GetParam();
    // The link knows its controller (it learnt the echo): the fault goes on the command's
    // own answers.
    ASSERT_EQ(device->QueryDeviceInfo(nullptr, nullptr, nullptr), zu::kOk);
    rig.sim.InjectFault(c.fault, c.command, c.times);
    EXPECT_EQ(c.run(*device, rig), c.expected);
    if (c.command >= 0x10 && c.command <= 0x12) {
        EXPECT_EQ(rig.sim.State().firmware_end, 2);  // aborted
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
