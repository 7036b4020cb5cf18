// Finding controllers and keeping their records: broadcast and directed scans, USB.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "ByteText.h"
#include "ControllerRig.h"
#include "LoopbackSender.h"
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


// The loopback address beside the test's own (127.P.P.1) whose last number is `last`.
std::string Beside(const std::string& own, int last) { return own.substr(0, own.rfind('.') + 1) + std::to_string(last); }

// Every answer heard within the broadcast's wait counts, each from its sender: the simulated
// controller answering late, another answering twice. Bytes that are no answer of their own
// sender find nothing, also when two senders' bytes together make one. A controller that
// answers after the wait is not found, and its late answer is not taken later for the answer
// to its record's own request.
TEST(VantoMngScan, BroadcastScanHearsEverySenderWithinItsWait) {
    ControllerRig rig(OwnLoopbackAddress());
    const std::string late = rig.address;
    const std::string twice = Beside(late, 3);
    const int local = FreeUdpPort();
    EnvOverride local_env("ZU_UDP_LOCAL_PORT", local);  // the records share the discovery's port
    VantoMng mng;
    ASSERT_EQ(mng.Connect("network", late), zu::kOk);
    ASSERT_EQ(mng.Controllers().count(late), 1u);

    const std::vector<uint8_t> answer = Framed("FB FF 0F 00 8C 07 01 00 A1 A2 A3 A4 A5 A6");
    const std::vector<uint8_t> split = Framed("FB FF 0F 00 8C 07 01 00 D1 D2 D3 D4 D5 D6");
    const LoopbackSender copier(twice, local), first_half(Beside(late, 2), local), second_half(Beside(late, 4), local),
        noise(Beside(late, 5), local);
    ASSERT_TRUE(copier.Bound() && first_half.Bound() && second_half.Bound() && noise.Bound());
    rig.sim.AnswerLate(0x0C, 300);
    const size_t asked = rig.sim.Requests(0x0C).size();
    std::thread others([&] {
        // Once the request is out.
        ASSERT_TRUE(Eventually([&] { return rig.sim.Requests(0x0C).size() > asked; }));
        EXPECT_TRUE(copier.Send(answer));
        EXPECT_TRUE(copier.Send(answer));
        EXPECT_TRUE(first_half.Send(split.data(), 7));
        EXPECT_TRUE(second_half.Send(split.data() + 7, split.size() - 7));
        EXPECT_TRUE(noise.Send(Bytes("6E 6F 20 66 72 61 6D 65")));
    });
    std::vector<std::string> addresses, uuids;
    const int r = mng.ScanNetwork(addresses, uuids);
    others.join();
    EXPECT_EQ(r, zu::kFail);  // answers that are no discovery answers were heard
    std::map<std::string, std::string> found;
    for (size_t i = 0; i < addresses.size() && i < uuids.size(); ++i) found[addresses[i]] = uuids[i];
    EXPECT_EQ(addresses.size(), 2u);
    EXPECT_EQ(found, (std::map<std::string, std::string>{{late, kSimIdentifier}, {twice, "A1A2A3A4A5A6"}}));
    EXPECT_EQ(mng.Controllers().size(), 2u);
    EXPECT_EQ(mng.FindDevice("D1D2D3D4D5D6"), nullptr);

    // After the wait, to a controller whose record has spoken with it before.
    int code = 0;
    ASSERT_EQ(mng.Controllers().at(late)->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);
    rig.sim.Configure([](SimControllerState& s) { s.device_code = 7; });  // the late answer's
    rig.sim.AnswerLate(0x0C, 2500);
    EXPECT_EQ(mng.ScanNetwork(addresses, uuids), zu::kOk);
    EXPECT_TRUE(addresses.empty());
    ASSERT_TRUE(AwaitLateSent(rig.sim, 2)) << "late answers not sent";
    rig.sim.Configure([](SimControllerState& s) { s.device_code = 9; });
    ASSERT_EQ(mng.Controllers().count(late), 1u);  // its record from before stays
    EXPECT_EQ(mng.Controllers().at(late)->QueryDeviceInfo(&code, nullptr, nullptr), zu::kOk);
    EXPECT_EQ(code, 9);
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
