// The RDM layer against the simulated USB RDM interface and its fixtures.
#include <gtest/gtest.h>

#include "FakeHidBackend.h"
#include "RdmPacket.h"
#include "SimRdmInterface.h"
#include "ZuRdm.h"

#include <array>
#include <vector>

namespace {

// The start code: the first byte of an encoded message and an argument of each request sent below.
constexpr uint8_t kRdm = 0xCC;

TEST(RdmPacket, RequestBytesFollowTheMessageLayout)
{
    rdm::Packet p;
    p.destination = {0x7A70, 0x00000011};
    p.source = {0x7FF0, 0x00000001};
    p.transaction = 5;
    p.portOrResponse = 1;
    p.commandClass = rdm::kGet;
    p.pid = rdm::kDeviceInfo;
    // The length byte 24 leaves out the two checksum bytes, so 26 bytes travel. The checksum is
    // the plain sum of the first 24: 982, or 0x03D6, high byte first.
    const std::vector<uint8_t> expected = {0xCC, 0x01, 24,   0x7A, 0x70, 0, 0,    0, 0x11, 0x7F, 0xF0, 0, 0,
                                           0,    1,    5,    1,    0,    0, 0,    0x20, 0x00, 0x60, 0,    0x03, 0xD6};
    EXPECT_EQ(rdm::Encode(p), expected);

    auto back = rdm::Decode(expected.data(), expected.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->destination, p.destination);
    EXPECT_EQ(back->pid, rdm::kDeviceInfo);

    std::vector<uint8_t> damaged = expected;
    // A single flipped bit, 0xD6 to 0xD7, must be enough to reject the message.
    damaged.back() ^= 1;
    EXPECT_FALSE(rdm::Decode(damaged.data(), damaged.size()));
    EXPECT_FALSE(rdm::Decode(expected.data(), expected.size() - 1));  // cut short
}

TEST(RdmPacket, DiscoveryReplyDecodesOnlyWhenOneDeviceAnswered)
{
    // Both share a manufacturer, so the replies differ only in the device part and the checksum.
    // ORed together, the device parts read 0x12345679, which belongs to neither; the checksum has
    // to expose that.
    const rdm::Uid a{0x7A70, 0x12345678};
    const rdm::Uid b{0x7A70, 0x00000001};
    const auto ra = rdm::EncodeDiscoveryReply(a);
    ASSERT_EQ(ra.size(), 24u);
    EXPECT_EQ(rdm::DecodeDiscoveryReply(ra.data(), ra.size()), a);
    // Two devices at once: the line carries the OR of both replies.
    const auto rb = rdm::EncodeDiscoveryReply(b);
    std::vector<uint8_t> both(ra.size());
    for (size_t i = 0; i < both.size(); ++i)
        both[i] = ra[i] | rb[i];
    EXPECT_FALSE(rdm::DecodeDiscoveryReply(both.data(), both.size()));
}

TEST(RdmPacket, LongMessagesTravelInSeveralReportsAndOutOfOrderOnesAreDropped)
{
    // Stepping by 7 modulo 256 makes all 150 bytes different, so a fragment put in the wrong place
    // would show in the comparison.
    std::vector<uint8_t> message(150);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i * 7);
    const auto reports = rdm::SplitReports(message);
    ASSERT_EQ(reports.size(), 3u);
    rdm::Reassembler in;
    EXPECT_FALSE(in.Add(reports[0].data(), reports[0].size()));
    EXPECT_FALSE(in.Add(reports[1].data(), reports[1].size()));
    auto whole = in.Add(reports[2].data(), reports[2].size());
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, message);

    // Once a fragment is missing, the message is given up: the late arrival of fragment 1 must not
    // complete it.
    rdm::Reassembler skipped;
    EXPECT_FALSE(skipped.Add(reports[0].data(), reports[0].size()));
    EXPECT_FALSE(skipped.Add(reports[2].data(), reports[2].size()));  // fragment 1 lost
    EXPECT_FALSE(skipped.Add(reports[1].data(), reports[1].size()));
}

// Puts three simulated devices on one line behind a fake HID port and creates a handle for each
// test. The handle is not connected here, so a test that needs the link calls ZuRdmConnect first.
// The port is kept so that a test can unplug it.
class ZuRdmLink : public testing::Test {
protected:
    void SetUp() override
    {
        line->AddResponder({0x7A70, 0x00000300});
        line->AddResponder({0x7A70, 0x00000011});
        line->AddResponder({0x0123, 0x89ABCDEF});
        port = hid.Attach(SimRdmInterface::kVendorId, SimRdmInterface::kProductId, line);
        ASSERT_EQ(ZuRdmCreate(&handle), 0);
    }
    void TearDown() override { ZuRdmDestory(handle); }

    // Every answer waiting.
    std::vector<std::array<uint8_t, 64>> ReadAll()
    {
        // Reads until a call returns fewer than 64 bytes. An error ends the loop just as an empty
        // queue does, so a lost link looks here like no more answers.
        std::vector<std::array<uint8_t, 64>> answers;
        for (;;) {
            std::array<uint8_t, 65> buffer{};
            const int n = ZuRdmRead(handle, buffer.data());
            if (n < 64)
                return answers;
            std::array<uint8_t, 64> a{};
            std::copy_n(buffer.begin(), 64, a.begin());
            answers.push_back(a);
        }
    }
    void Discover(uint8_t full)
    {
        // The first data byte picks the run: 1 for full, 0 for additive. The address is the
        // broadcast one, and the device number comes before the manufacturer, the reverse of the
        // order in a Uid.
        const uint8_t data[40] = {full};
        ASSERT_EQ(ZuRdmSendMsg(handle, kRdm, 0xFFFFFFFF, 0xFFFF, 0, 0x10, 0x8000, 1, data, 40), 0);
    }

    FakeHidBackend hid;
    std::shared_ptr<SimRdmInterface> line = std::make_shared<SimRdmInterface>();
    std::shared_ptr<FakeHidPort> port;
    ZuRdm* handle = nullptr;
};

TEST_F(ZuRdmLink, FullDiscoveryReportsEveryDeviceOnceAndAdditiveOnlyNewOnes)
{
    ASSERT_EQ(ZuRdmConnect(handle, 0x0483, 0x5750), 0);
    Discover(1);
    std::vector<std::vector<uint8_t>> uids;
    for (const auto& a : ReadAll()) {
        // Bytes 0 and 1 repeat the requested parameter 0x8000, high byte first; the six bytes of
        // the device's id follow.
        EXPECT_EQ(a[0], 0x80);
        EXPECT_EQ(a[1], 0x00);
        uids.emplace_back(a.begin() + 2, a.begin() + 8);
    }
    // The ids come in ascending order, not in the order in which SetUp added the devices.
    const std::vector<std::vector<uint8_t>> expected = {{0x01, 0x23, 0x89, 0xAB, 0xCD, 0xEF},
                                                        {0x7A, 0x70, 0x00, 0x00, 0x00, 0x11},
                                                        {0x7A, 0x70, 0x00, 0x00, 0x03, 0x00}};
    EXPECT_EQ(uids, expected);

    // Found devices stay muted: an additive run hears only the one plugged in since.
    line->AddResponder({0x7A70, 0x00000400});
    Discover(0);
    const auto added = ReadAll();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(added[0].begin() + 2, added[0].begin() + 8),
              (std::vector<uint8_t>{0x7A, 0x70, 0x00, 0x00, 0x04, 0x00}));
    // A full run un-mutes and finds all four.
    Discover(1);
    EXPECT_EQ(ReadAll().size(), 4u);
}

TEST_F(ZuRdmLink, GetAndSetAnswersCarryTheDeviceData)
{
    ASSERT_EQ(ZuRdmConnect(handle, 0x0483, 0x5750), 0);
    // Index 1 is the second device added in SetUp, 0x7A70 with number 0x11, the one both requests
    // below address.
    auto& fixture = *line->Responders()[1];
    fixture.startAddress = 0x012C;
    fixture.footprint = 7;

    ASSERT_EQ(ZuRdmSend(handle, kRdm, 0x00000011, 0x7A70, 0, 0x20, 0x0060), 0);
    auto answers = ReadAll();
    ASSERT_EQ(answers.size(), 1u);
    const auto& info = answers[0];
    EXPECT_EQ(info[0], 0x00);
    EXPECT_EQ(info[1], 0x60);
    EXPECT_EQ(info[2], 19);  // the whole DEVICE_INFO came
    EXPECT_EQ(info[3], 19);
    EXPECT_EQ(info[5], 19);
    EXPECT_EQ(info[6], 0x01);  // protocol 1.0
    // The device's data starts at byte 6, so an offset in it is moved by 6: the footprint's low
    // byte, at offset 11, lands at 17, and the start address, at 14 and 15, at 20 and 21.
    EXPECT_EQ(info[17], 7);    // footprint low byte
    EXPECT_EQ(info[20], 0x01);
    EXPECT_EQ(info[21], 0x2C);

    struct Case {
        uint16_t address;
        uint8_t acknowledged;
        uint16_t after;
    };
    // The order matters, as the cases share one fixture: 42 is accepted first, then 600 and 0 lie
    // outside the 512 DMX slots and must leave that 42 in place.
    for (const Case c : {Case{42, 0xFF, 42}, Case{600, 0x00, 42}, Case{0, 0x00, 42}}) {
        // The address goes high byte first: 600 is sent as 0x02, 0x58. Only 2 of the 40 bytes
        // count as data.
        const uint8_t data[40] = {uint8_t(c.address >> 8), uint8_t(c.address)};
        ASSERT_EQ(ZuRdmSendMsg(handle, kRdm, 0x00000011, 0x7A70, 0, 0x30, 0x00F0, 2, data, 40), 0);
        answers = ReadAll();
        ASSERT_EQ(answers.size(), 1u) << c.address;
        EXPECT_EQ(answers[0][1], 0xF0);
        EXPECT_EQ(answers[0][2], c.acknowledged) << c.address;
        EXPECT_EQ(fixture.startAddress, c.after) << c.address;
    }
    // The other fixtures heard nothing meant for this one.
    EXPECT_EQ(line->Responders()[0]->startAddress, 1);
}

TEST_F(ZuRdmLink, RequestsBeforeConnectFailAndALostLinkIsReported)
{
    EXPECT_NE(ZuRdmSend(handle, kRdm, 0x11, 0x7A70, 0, 0x20, 0x0060), 0);
    // Failed attempts, with zero ids or a product that is not attached, must leave the handle fit
    // for the successful connect that follows.
    EXPECT_NE(ZuRdmConnect(handle, 0, 0), 0);
    EXPECT_NE(ZuRdmConnect(handle, 0x0483, 0x5751), 0);
    ASSERT_EQ(ZuRdmConnect(handle, 0x0483, 0x5750), 0);
    std::array<uint8_t, 65> buffer{};
    EXPECT_EQ(ZuRdmRead(handle, buffer.data()), 0);  // nothing asked, nothing waiting
    port->Unplug();
    // A negative result sets a lost link apart from the 0 that means nothing is waiting, so a
    // polling caller can tell them apart.
    EXPECT_LT(ZuRdmRead(handle, buffer.data()), 0);
    EXPECT_NE(ZuRdmSend(handle, kRdm, 0x11, 0x7A70, 0, 0x20, 0x0060), 0);
}

}  // namespace
