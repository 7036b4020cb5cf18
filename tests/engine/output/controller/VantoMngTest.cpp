// Finding controllers and keeping their records: broadcast and directed scans, USB.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ByteText.h"
#include "ControllerRig.h"
#include "ResultCodes.h"
#include "output/controller/VantoMng.h"

namespace {

const std::string kSimIdentifier = "123456789ABC";

TEST(VantoMngScan, BroadcastScanFindsTheControllerAndReadsItsIdentifier) {
    ControllerRig rig;
    for (const char* mode : {"network", "broadcast"}) {
        VantoMng mng;
        ASSERT_EQ(mng.Connect(mode, "127.0.0.1"), zu::kOk);
        EXPECT_EQ(mng.kind(), VantoMng::kNetwork);
        ASSERT_EQ(mng.Controllers().size(), 1u) << mode;
        EXPECT_EQ(mng.Controllers().begin()->first, "127.0.0.1");
        VantoDevice* device = mng.FindDevice(kSimIdentifier);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(mng.FirstDevice(), device);
        EXPECT_EQ(device->Pipe()->address, 0xFF);
        int code = 0;
        EXPECT_EQ(device->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);  // over its own link
        EXPECT_EQ(code, 5);

        std::vector<std::string> addresses{"stale"}, uuids;
        EXPECT_EQ(mng.ScanNetwork(addresses, uuids), zu::kOk);
        EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1"});
        EXPECT_EQ(uuids, std::vector<std::string>{kSimIdentifier});
        EXPECT_EQ(mng.Controllers().size(), 1u);
    }
    for (const auto& request : rig.sim.Requests(0x0C)) EXPECT_EQ(Hex(request), "FB FF 06 00 0C F4");
}

TEST(VantoMngScan, OwnRequestHeardBackIsNoController) {
    // The discovery socket's own port is where the request goes: it hears itself.
    const int port = FreeUdpPort();
    EnvOverride remote("ZU_UDP_PORT", port);
    EnvOverride local("ZU_UDP_LOCAL_PORT", port);
    VantoMng mng;
    mng.Connect("network", "127.0.0.1");
    std::vector<std::string> addresses, uuids;
    EXPECT_EQ(mng.ScanNetwork(addresses, uuids), zu::kOk);
    EXPECT_TRUE(addresses.empty());
    EXPECT_TRUE(mng.Controllers().empty());
}

TEST(VantoMngScan, AnswerOtherThanDiscoveryGivesOne) {
    ControllerRig rig;
    VantoMng mng;
    mng.Connect("network", "127.0.0.1");
    rig.sim.InjectFault(SimFault::kWrongCommand, 0x0C);
    std::vector<std::string> addresses, uuids;
    EXPECT_EQ(mng.ScanNetwork(addresses, uuids), zu::kFail);
    EXPECT_TRUE(addresses.empty());
    EXPECT_TRUE(uuids.empty());
}

TEST(VantoMngScan, NothingHappensUnlessOnTheNetwork) {
    ControllerRig rig;
    VantoMng mng;
    mng.Connect("usb", "");
    rig.sim.ClearTranscript();
    std::vector<std::string> addresses, uuids;
    EXPECT_EQ(mng.ScanNetwork(addresses, uuids), zu::kOk);
    EXPECT_TRUE(rig.sim.Transcript().empty());
}

TEST(VantoMngSelect, NetworkControllerIsReachedOverTcp) {
    ControllerRig rig;
    VantoMng mng;
    ASSERT_EQ(mng.SetCurrentDevice("127.0.0.1", "network"), zu::kOk);
    ASSERT_EQ(mng.Controllers().count("127.0.0.1"), 1u);
    VantoDevice* device = mng.FindDevice(kSimIdentifier);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(dynamic_cast<TCPPipe*>(device->Pipe()), nullptr);
    EXPECT_EQ(device->Pipe()->address, 5);  // the device code

    rig.sim.ClearTranscript();
    EXPECT_EQ(device->KeyPress(3), zu::kOk);
    // The key goes out first, or behind the echoes and the question that learn whether the
    // controller answers them (once per connection).
    auto transcript = rig.sim.Transcript();
    std::erase_if(transcript, [](const SimFrameRecord& r) {
        return !r.to_controller || (r.bytes.size() > 6 && (r.bytes[4] == 0x0A || (r.bytes[4] == 0x03 && r.bytes[5] == 0 && r.bytes[6] == 0)));
    });
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript[0].link, "tcp");
    EXPECT_EQ(Hex(transcript[0].bytes), Hex(Framed("FB 05 08 00 0D 03 00")));

    // An unknown type changes nothing; a path where nobody answers stays chosen, its
    // link closed and its identity unknown until the controller is reached.
    EXPECT_EQ(mng.SetCurrentDevice("127.0.0.1", "serial"), zu::kFail);
    EXPECT_EQ(mng.Controllers().size(), 1u);
    EnvOverride nobody("ZU_UDP_PORT", FreeUdpPort());
    EXPECT_EQ(mng.SetCurrentDevice("127.0.0.1", "network"), zu::kNetRead);
    ASSERT_EQ(mng.Controllers().size(), 1u);
    EXPECT_EQ(mng.Controllers().begin()->first, "127.0.0.1");
    EXPECT_FALSE(mng.FirstDevice()->LinkOpen());
    EXPECT_EQ(mng.FindDevice(kSimIdentifier), nullptr);
}

TEST(VantoMngSelect, UsbControllerGetsItsDeviceCodeAsAddress) {
    ControllerRig rig;
    VantoMng mng;
    ASSERT_EQ(mng.Connect("", ""), zu::kOk);
    EXPECT_EQ(mng.kind(), VantoMng::kUsb);
    VantoDevice* device = mng.FindDevice("usb");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(mng.FindDevice(""), nullptr);
    ASSERT_TRUE(device->LinkOpen());
    EXPECT_EQ(device->Pipe()->address, 5);
    EXPECT_EQ(device->DisableDecode(), zu::kOk);
    auto decode = rig.sim.Requests(0x0B);
    ASSERT_EQ(decode.size(), 1u);
    EXPECT_EQ(Hex(decode[0]), Hex(Framed("FB 05 09 00 0B 01 00 00")));

    // Choosing USB again opens the first attached controller whatever the path says.
    const int opens = rig.hid.Opens();
    EXPECT_EQ(mng.SetCurrentDevice("no such path", "usb"), zu::kOk);
    EXPECT_EQ(rig.hid.Opens(), opens + 1);
    ASSERT_NE(mng.FindDevice("usb"), nullptr);
    EXPECT_TRUE(mng.FindDevice("usb")->LinkOpen());
}

TEST(VantoMngSelect, UsbWithoutControllerKeepsAClosedRecord) {
    FakeHidBackend hid;  // nothing attached
    VantoMng mng;
    mng.Connect("usb", "");
    VantoDevice* device = mng.FirstDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Uuid(), "usb");
    EXPECT_FALSE(device->LinkOpen());
    EXPECT_EQ(device->KeyPress(1), zu::kNoLink);
}

}  // namespace
