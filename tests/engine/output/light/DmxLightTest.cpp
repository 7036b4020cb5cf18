// The USB light device through the engine's "DmxLight" commands, against the simulated
// controller speaking the light device's dialect behind the fake HID back end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ByteText.h"
#include "DmxLog.h"
#include "EngineHarness.h"
#include "FakeHidBackend.h"
#include "SimController.h"
#include "output/links/ByteBuffer.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored, so the result can be compared with an image byte for
// byte. A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held before, because of the truncating mode, and writes the bytes
// without any translation.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes 0, 1, 2, ... (mod 251, so that no block repeats another).
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> out(n);
    // 251 is not a divisor of the 128-byte block size, so the blocks begin with different values:
    // offset 0 holds 0, offset 128 holds 128 and offset 256 holds 5. A block stored at the wrong
    // offset therefore shows up in a comparison.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i % 251);
    return out;
}

// A show image as the device holds it: the header's bytes 12 to 15 give its total.
std::vector<uint8_t> Image(uint32_t total, size_t stored) {
    std::vector<uint8_t> image = Pattern(stored);
    // The total is written low byte first: 300 is 0x012C and gives 2C 01 00 00 in bytes 12 to 15.
    // The second condition keeps the loop inside images shorter than 16 bytes, which then carry
    // only part of the total or none. The total need not agree with the number of bytes stored,
    // and the upload tests use that.
    for (int i = 0; i < 4 && 12 + i < static_cast<int>(stored); ++i)
        image[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
    return image;
}

// Payload bytes of a request frame as hexadecimal text.
std::string PayloadOf(const std::vector<uint8_t>& frame) {
    // Five bytes stand before the payload (FB, address, two length bytes with the low one first,
    // command) and one checksum byte behind it. FB 01 07 00 0D 07 E9 thus gives "07". A frame
    // below six bytes would make the unsigned subtraction wrap round, so it is answered with "?".
    if (frame.size() < 6) return "?";
    return Hex(frame.data() + 5, frame.size() - 6);
}

// The engine exists before the device is plugged in, so nothing but the light device's
// own commands ever opens it.
class LightDevice : public ::testing::Test {
protected:
    // Makes the simulated controller speak the light dialect before it is attached, and keeps the
    // port so that tests can look at the written reports, queue input or make transfers fail. The
    // input length counts one byte more than a report's data: 5 stands for reports of four bytes.
    void Plug(int input_length = 65) {
        sim.Configure([](SimControllerState& s) { s.light_device = true; });
        port = hid.Attach(0x04D8, 0x003F, sim.HidDevice(), input_length);
    }
    void PlugAndConnect(int input_length = 65) {
        Plug(input_length);
        ASSERT_EQ(engine.Run("DmxLightConnect").code, 0);
    }
    std::string Temp(const std::string& name) {
        return (folder.path / name).string();
    }

    TempFolder folder;
    SimController sim;
    FakeHidBackend hid;
    // Members are built in the order declared and destroyed in reverse, so the fake back end is
    // there before the engine is built and outlives it. Keep the engine below it.
    TestEngine engine{"usb"};
    std::shared_ptr<FakeHidPort> port;
};

}  // namespace

TEST(DmxLightDemo, EveryCommandGivesNine) {
    TestEngine engine("demo");
    int seen = 0;
    for (const auto& [name, handler] : engine->Commands()) {
        // A search limited to position 0 is a test for the prefix, so the engine's other commands
        // are passed over.
        if (name.rfind("DmxLight", 0) != 0) continue;
        ++seen;
        // One request serves all the commands: a missing key gives 1 on a USB engine, and with the
        // keys present the 9 can be put down to the demo engine alone.
        const char* all_keys = R"({"start_addr":1,"light_data":[1],"light_data_length":1,"uuid":1,"addr":1,
            "state":1,"area_id":1,"path":"/nonexistent","scene_index":1,"enable":1,"key":1})";
        EXPECT_EQ(engine.Run(name, all_keys).code, 9) << name;
        EXPECT_EQ(ZuDmxMagic(engine.handle(), name, nullptr), 9) << name;
    }
    // Without the count the loop would also pass if no command matched the prefix. Adding or
    // removing a command with this prefix means changing the number.
    EXPECT_EQ(seen, 20);
}

TEST_F(LightDevice, LinkStateFollowsPlugConnectAndDisconnect) {
    EXPECT_EQ(engine.Run("DmxLightLinked").replies, std::vector<std::string>{R"({"linked":0})"});
    // With nothing plugged in, connecting gives 6. "linked" tells whether the device is attached
    // and "connected" whether the engine has it open, so the two change separately through this
    // test.
    EXPECT_EQ(engine.Run("DmxLightConnect").code, 6);
    EXPECT_EQ(engine.Run("DmxLightConnected").replies, std::vector<std::string>{R"({"connected":0})"});

    Plug();
    EXPECT_EQ(engine.Run("DmxLightLinked").replies, std::vector<std::string>{R"({"linked":1})"});
    EXPECT_EQ(engine.Run("DmxLightConnected").replies, std::vector<std::string>{R"({"connected":0})"});
    // Closed: exchanges give 9 and nothing goes out.
    EXPECT_EQ(engine.Run("DmxLightKeyPress", R"({"key":1})").code, 9);
    EXPECT_EQ(engine.Run("DmxLightScanOnlineDevice").code, 9);
    EXPECT_EQ(engine.Run("DmxLightDisableDecode").code, 9);
    CommandResult info = engine.Run("DmxLightQueryDeviceInfo");
    EXPECT_EQ(info.code, 9);
    EXPECT_TRUE(info.replies.empty());
    EXPECT_TRUE(port->Written().empty());

    EXPECT_EQ(engine.Run("DmxLightConnect").code, 0);
    EXPECT_EQ(engine.Run("DmxLightConnect").code, 0);  // closes and opens again
    // The two successful connects each opened the device. The attempt made before it was plugged
    // in is not counted.
    EXPECT_EQ(hid.Opens(), 2);
    EXPECT_EQ(engine.Run("DmxLightConnected").replies, std::vector<std::string>{R"({"connected":1})"});
    EXPECT_EQ(engine.Run("DmxLightDisconnect").code, 0);
    EXPECT_EQ(engine.Run("DmxLightConnected").replies, std::vector<std::string>{R"({"connected":0})"});
    EXPECT_EQ(engine.Run("DmxLightLinked").replies, std::vector<std::string>{R"({"linked":1})"});
    EXPECT_EQ(engine.Run("DmxLightDisconnect").code, 0);  // nothing open: no error

    // Without a request the commands without keys run and answer nothing; device
    // information needs the request.
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "DmxLightConnect", nullptr), 0);
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "DmxLightLinked", nullptr), 0);
    EXPECT_EQ(ZuDmxMagic(engine.handle(), "DmxLightQueryDeviceInfo", nullptr), 1);
}

TEST_F(LightDevice, DeviceInfoAndKeysSpeakTheLightDialect) {
    PlugAndConnect();
    CommandResult info = engine.Run("DmxLightQueryDeviceInfo");
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.replies, std::vector<std::string>{R"({"device_code":5,"software_version":2})"});
    // The length field counts the whole frame: five leading bytes, three payload bytes and the
    // checksum that Framed adds make 9.
    EXPECT_EQ(Hex(sim.Requests(0x0C).at(0)), Hex(Framed("FB 01 09 00 0C 01 00 00")));

    EXPECT_EQ(engine.Run("DmxLightKeyPress", R"({"key":263})").code, 0);  // one byte: 263 & 0xFF
    EXPECT_EQ(sim.State().keys, std::vector<uint16_t>{7});
    EXPECT_EQ(Hex(sim.Requests(0x0D).at(0)), Hex(Framed("FB 01 07 00 0D 07")));

    // Every frame the engine wrote went to address 0x01.
    for (const auto& record : sim.Transcript()) {
        // The transcript holds both directions, and only what went to the device is checked here.
        if (!record.to_controller) continue;
        EXPECT_EQ(record.bytes.at(1), 0x01) << SimHex(record.bytes);
    }

    // Refused or damaged answers.
    sim.InjectFault(SimFault::kBadChecksum, 0x0C);
    info = engine.Run("DmxLightQueryDeviceInfo");
    // Device information sends no reply at all when its answer is bad. The status, progress and
    // value queries differ: they reply with placeholder or empty values even when the exchange
    // fails.
    EXPECT_EQ(info.code, 1);
    EXPECT_TRUE(info.replies.empty());
    sim.InjectFault(SimFault::kWrongCommand, 0x0C);
    EXPECT_EQ(engine.Run("DmxLightQueryDeviceInfo").code, 1);
    sim.InjectFault(SimFault::kWrongAck, 0x0D);
    EXPECT_EQ(engine.Run("DmxLightKeyPress", R"({"key":1})").code, 1);
    sim.InjectFault(SimFault::kSilence, 0x0D);
    EXPECT_EQ(engine.Run("DmxLightKeyPress", R"({"key":1})").code, 1);
    EXPECT_EQ(engine.Run("DmxLightKeyPress", "{}").code, 1);
}

TEST_F(LightDevice, ControlSendsOneFrameOfAtMost512Values) {
    PlugAndConnect();
    std::string values;
    // Builds 600 values, 0 to 599, which is more than a frame may carry and more than a byte can
    // hold, so one request tests both the cut to 512 and the narrowing to the low byte.
    for (int i = 0; i < 600; ++i) values += (i ? "," : "") + std::to_string(i);
    EXPECT_EQ(engine.Run("DmxLightControl", R"({"start_addr":16,"light_data":[)" + values + "]}").code, 0);
    auto frames = sim.Requests(0x01);
    ASSERT_EQ(frames.size(), 1u);
    // Five leading bytes, two for the start address, 512 values and the checksum make 520. That is
    // 0x0208, which appears low byte first as 08 02 in the frame's length field below.
    EXPECT_EQ(frames[0].size(), 520u);  // start address and 512 values
    EXPECT_EQ(Hex(frames[0].data(), 9), "FB 01 08 02 01 10 00 00 01");
    auto channels = sim.State().channels;
    // The value 300 travels as its low byte, 44. The list's index is added to the start address,
    // so it lands on channel 316.
    EXPECT_EQ(channels[16 + 300], 300 & 0xFF);
    EXPECT_EQ(channels[16 + 511], 511 & 0xFF);
    EXPECT_EQ(channels[16 + 512], 0);

    // Forgets the good frame sent above, so that an empty record afterwards proves the refused
    // requests were turned down before anything was written.
    port->ClearWritten();
    for (const char* bad : {R"({"start_addr":1,"light_data":[]})", R"({"light_data":[1]})", R"({"start_addr":1})"})
        EXPECT_EQ(engine.Run("DmxLightControl", bad).code, 1) << bad;
    EXPECT_TRUE(port->Written().empty());
}

TEST_F(LightDevice, ControlWithAckRepliesTheStatus) {
    PlugAndConnect();
    sim.Configure([](SimControllerState& s) { s.status = 7; });
    CommandResult r = engine.Run("DmxLightControlWithAck", R"({"start_addr":1,"light_data":[9,8]})");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"status":7})"});
    // The start address takes two bytes, low byte first, and each value one byte.
    EXPECT_EQ(PayloadOf(sim.Requests(0x02).at(0)), "01 00 09 08");

    sim.InjectFault(SimFault::kSilence, 0x02);
    r = engine.Run("DmxLightControlWithAck", R"({"start_addr":1,"light_data":[9]})");
    EXPECT_EQ(r.code, 12);
    EXPECT_EQ(r.replies.size(), 1u);  // the reply goes out whatever the exchange gave
}

TEST_F(LightDevice, AnswerOfEightBytesWhereNineAreAwaitedGivesTwelve) {
    PlugAndConnect(5);  // input reports of four bytes: a frame cut by three leaves eight
    // The acknowledgement is nine bytes long. Cut by three it has six, which take two reports of
    // four bytes, so eight bytes arrive and the ninth never does. With the usual larger reports
    // the filling behind the cut frame would bring the count past nine.
    sim.InjectFault(SimFault::kShortFrame, 0x02);
    EXPECT_EQ(engine.Run("DmxLightControlWithAck", R"({"start_addr":1,"light_data":[9]})").code, 12);
}

TEST_F(LightDevice, QueryGathersAnAnswerSpanningReports) {
    PlugAndConnect();
    sim.Configure([](SimControllerState& s) {
        // Channel 100 + i holds the low byte of i * 7, so channel 101 holds 7 and channel 102
        // holds 14, the values the short query further down expects.
        for (int i = 0; i < 600; ++i) s.channels[static_cast<size_t>(100 + i)] = static_cast<uint8_t>(i * 7);
    });
    std::string expected;
    for (int i = 0; i < 512; ++i) expected += (i ? "," : "") + std::to_string((i * 7) & 0xFF);

    CommandResult r = engine.Run("DmxLightQuery", R"({"start_addr":100,"light_data_length":600})");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"light_data":[)" + expected + "]}"});
    // Start address 100 is 64 00 and the count 512 is 00 02, both low byte first. The 600 asked
    // for is cut before the request goes out, and the reply holds 512 values as well.
    EXPECT_EQ(PayloadOf(sim.Requests(0x03).at(0)), "64 00 00 02");  // the count cut to 512

    r = engine.Run("DmxLightQuery", R"({"start_addr":101,"light_data_length":2})");
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"light_data":[7,14]})"});

    sim.InjectFault(SimFault::kSilence, 0x03);
    r = engine.Run("DmxLightQuery", R"({"start_addr":100,"light_data_length":2})");
    // Complete silence gives 7 for this query, while an answer that begins but stays short gives
    // 12. The reply still goes out, with an empty list.
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"light_data":[]})"});
    EXPECT_EQ(engine.Run("DmxLightQuery", R"({"start_addr":100})").code, 1);
}

TEST_F(LightDevice, ReceiversOnTheLine) {
    PlugAndConnect();
    sim.Configure([](SimControllerState& s) {
        s.cur_task = 2;
        s.percent = 50;
        s.gear_num = 3;
        // The first receiver has values that do not fit signed types: uuid 0x80000001 is reported
        // as -2147483647 and address 0xFFFF as -1. The second is small enough to come through
        // unchanged.
        s.online = {{0x80000001u, 0xFFFF}, {5, 10}};
    });
    CommandResult r = engine.Run("DmxLightQueryTaskProgress");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"cur_task":2,"percent":50,"gear_num":3})"});
    EXPECT_EQ(PayloadOf(sim.Requests(0x05).at(0)), "01");
    sim.InjectFault(SimFault::kSilence, 0x05);
    r = engine.Run("DmxLightQueryTaskProgress");
    EXPECT_EQ(r.code, 12);
    // Each field is -1 when no answer came, so a caller can tell this from a real progress of 0.
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"cur_task":-1,"percent":-1,"gear_num":-1})"});

    r = engine.Run("DmxLightQueryOnlineDevice");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"uuids":[-2147483647,5],"addrs":[-1,10]})"});
    sim.InjectFault(SimFault::kSilence, 0x06);
    r = engine.Run("DmxLightQueryOnlineDevice");
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"uuids":[],"addrs":[]})"});

    // The negative uuid goes back as the same receiver.
    EXPECT_EQ(engine.Run("DmxLightAssignAddr", R"({"uuid":-2147483647,"addr":12})").code, 0);
    // The uuid is sent as four bytes, low byte first, so -2147483647 becomes 01 00 00 80, the same
    // bits as 0x80000001. The address 12 follows in two bytes as 0C 00.
    EXPECT_EQ(PayloadOf(sim.Requests(0x07).at(0)), "01 00 00 80 0C 00");
    EXPECT_EQ(sim.State().online.at(0).address, 12);
    EXPECT_EQ(engine.Run("DmxLightAssignAddr", R"({"uuid":99,"addr":12})").code, 1);  // not on the line
    EXPECT_EQ(engine.Run("DmxLightAssignAddr", R"({"uuid":5})").code, 1);

    r = engine.Run("DmxLightSetState", R"({"uuid":5,"state":3})");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"status":1})"});
    EXPECT_EQ(PayloadOf(sim.Requests(0x09).at(0)), "05 00 00 00 03");
    sim.InjectFault(SimFault::kSilence, 0x09);
    r = engine.Run("DmxLightSetState", R"({"uuid":5,"state":3})");
    EXPECT_EQ(r.code, 12);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"status":0})"});
}

TEST_F(LightDevice, ScanOfOnlineDevicesLooksForAFrameStart) {
    PlugAndConnect();
    EXPECT_EQ(engine.Run("DmxLightScanOnlineDevice").code, 0);
    EXPECT_EQ(Hex(sim.Requests(0x04).at(0)), Hex(Framed("FB 01 06 00 04")));
    sim.InjectFault(SimFault::kSilence, 0x04);
    // Silence gives 12 here. The other failure, enough bytes with no start byte among them, gives
    // 7 and has its own test with the parrot device.
    EXPECT_EQ(engine.Run("DmxLightScanOnlineDevice").code, 12);
}

namespace {
// A device that answers every report with the same bytes.
class ParrotDevice : public SimHidDevice {
public:
    explicit ParrotDevice(std::vector<uint8_t> answer) : answer_(std::move(answer)) {}
    // The request's content is ignored. The answer is queued while the write is still being
    // handled, so it is already waiting when the engine begins to read.
    void OnOutputReport(FakeHidPort& port, const std::vector<uint8_t>&) override { port.QueueInput(answer_); }

private:
    std::vector<uint8_t> answer_;
};
}  // namespace

TEST(DmxLightScan, SixBytesWithoutAFrameStartGiveSeven) {
    FakeHidBackend hid;
    TestEngine engine("usb");
    // Six bytes are the length of a frame without payload, so the count alone would do, but none
    // of them is the start byte FB.
    hid.Attach(0x04D8, 0x003F, std::make_shared<ParrotDevice>(Bytes("00 00 00 00 00 00")));
    ASSERT_EQ(engine.Run("DmxLightConnect").code, 0);
    EXPECT_EQ(engine.Run("DmxLightScanOnlineDevice").code, 7);
}

// What the device answers in the exchange tests below, and the replies that carry it.
void KnownAnswers(SimControllerState& s) {
    // The values differ from one another so that an answer taken for the wrong request is noticed.
    // They are tied to the replies listed below: 0x21 and 0x22 on channels 101 and 102, for
    // example, are the 33 and 34 that kValues expects. Change both together.
    s.status = 7;
    s.cur_task = 2;
    s.percent = 50;
    s.gear_num = 3;
    s.online = {{5, 10}, {6, 11}};
    s.channels[101] = 0x21;
    s.channels[102] = 0x22;
}

struct Ask {
    const char* command;
    const char* request;
    std::vector<std::string> replies;  // what the caller sees when the answer is taken
};

const Ask kStatus{"DmxLightControlWithAck", R"({"start_addr":1,"light_data":[9]})", {R"({"status":7})"}};
const Ask kProgress{"DmxLightQueryTaskProgress", "", {R"({"cur_task":2,"percent":50,"gear_num":3})"}};
const Ask kValues{"DmxLightQuery", R"({"start_addr":101,"light_data_length":2})", {R"({"light_data":[33,34]})"}};
const Ask kOnline{"DmxLightQueryOnlineDevice", "", {R"({"uuids":[5,6],"addrs":[10,11]})"}};
const Ask kState{"DmxLightSetState", R"({"uuid":5,"state":3})", {R"({"status":7})"}};
const Ask kInfo{"DmxLightQueryDeviceInfo", "", {R"({"device_code":5,"software_version":2})"}};

TEST_F(LightDevice, AnswersSplitOverManyReportsComeWhole) {
    // Reassembly has to join reports: even a nine-byte acknowledgement needs three reports of four
    // bytes. The upload at the end puts the same demand on much longer block answers.
    PlugAndConnect(5);  // input reports of four bytes: every answer spans several
    sim.Configure(KnownAnswers);
    for (const Ask& ask : {kStatus, kProgress, kValues, kOnline, kState, kInfo}) {
        CommandResult r = engine.Run(ask.command, ask.request);
        EXPECT_EQ(r.code, 0) << ask.command;
        EXPECT_EQ(r.replies, ask.replies) << ask.command;
    }
    const std::vector<uint8_t> stored = Image(300, 300);
    sim.Configure([&](SimControllerState& s) { s.light_upload = stored; });
    const std::string path = Temp("split.bin");
    EXPECT_EQ(engine.Run("DmxLightUpload", R"({"path":")" + path + R"("})").code, 0);
    EXPECT_EQ(ReadText(path), std::string(stored.begin(), stored.end()));
    fs::remove(path);
}

TEST_F(LightDevice, AnswerBehindAnAnswerToAnEarlierRequestIsTaken) {
    PlugAndConnect();
    sim.Configure(KnownAnswers);
    // In each case the two commands differ, so the stale answer can be told from the awaited one
    // by its command byte, which is the request's with the high bit set: 0x02 is answered with 82.
    // Were the stale frame taken, the reply would carry the wrong values or the code would not be
    // 0.
    struct Case {
        Ask earlier;
        uint8_t earlier_command;
        SimFault fault;  // how its answer comes again before the next request's
        int earlier_code;
        Ask next;
    } cases[] = {
        {kProgress, 0x05, SimFault::kCopyNext, 0, kStatus},
        {kStatus, 0x02, SimFault::kCopyNext, 0, kProgress},
        {kValues, 0x03, SimFault::kCopyNext, 0, kState},
        {kOnline, 0x06, SimFault::kCopyNext, 0, kInfo},
        // kept back past its own wait, it comes just before the next answer
        {kProgress, 0x05, SimFault::kLate, 12, kStatus},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.earlier.command) + " then " + c.next.command;
        // The fault is set before the earlier request and acts on that request's answer. With
        // kCopyNext the earlier command still succeeds and its answer comes a second time; with
        // kLate it gets nothing within its wait and gives 12.
        sim.InjectFault(c.fault, c.earlier_command);
        EXPECT_EQ(engine.Run(c.earlier.command, c.earlier.request).code, c.earlier_code) << what;
        CommandResult r = engine.Run(c.next.command, c.next.request);
        EXPECT_EQ(r.code, 0) << what;
        EXPECT_EQ(r.replies, c.next.replies) << what;
    }
}

TEST_F(LightDevice, FrameImageAmongAnAnswersValuesIsNotTaken) {
    PlugAndConnect();
    // The values at 200 hold a whole acknowledgement frame with status 9.
    const std::vector<uint8_t> image = Framed("FB 01 09 00 82 01 00 09");
    sim.Configure([&](SimControllerState& s) {
        s.status = 7;
        // With its checksum the image is nine bytes, which is why the query below asks for nine
        // values from channel 200.
        std::copy(image.begin(), image.end(), s.channels.begin() + 200);
    });
    // The query's answer is sent again ahead of the acknowledgement. The reader has to pass over
    // that frame as a whole: a search that moved on byte by byte would find the valid inner frame
    // and report status 9 instead of 7.
    sim.InjectFault(SimFault::kCopyNext, 0x03);
    CommandResult r = engine.Run("DmxLightQuery", R"({"start_addr":200,"light_data_length":9})");
    EXPECT_EQ(r.code, 0);
    std::string values;
    for (uint8_t b : image) values += (values.empty() ? "" : ",") + std::to_string(b);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"light_data":[)" + values + "]}"});
    // The query's answer comes again, holding the image, before the acknowledgement.
    r = engine.Run("DmxLightControlWithAck", R"({"start_addr":1,"light_data":[9]})");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies, std::vector<std::string>{R"({"status":7})"});
}

TEST_F(LightDevice, BytesBeforeTheAnswerThatAreNoFrameAreSkipped) {
    PlugAndConnect();
    sim.Configure(KnownAnswers);
    // The third entry claims 5 bytes where a frame has at least 6, and the fourth claims 0x03FF,
    // which is 1023. The last ends in 00 where 6F would bring the sum of its bytes to a multiple
    // of 256, as the checksum requires.
    const char* garbage[] = {
        "11 22 33 44",                   // no start byte
        "FB",                            // a start byte alone
        "FB 01 05 00 82",                // a length no frame has
        "FB 01 FF 03 82 01 00",          // a start whose claimed rest never comes
        "FB 01 09 00 82 01 00 09 00",    // a frame image with a wrong checksum
    };
    for (const char* bytes : garbage) {
        port->QueueInput(Bytes(bytes));  // waits before the answer
        CommandResult r = engine.Run(kStatus.command, kStatus.request);
        EXPECT_EQ(r.code, 0) << bytes;
        EXPECT_EQ(r.replies, kStatus.replies) << bytes;
    }
}

TEST_F(LightDevice, AnswerThatNeverComesWholeGivesTheShortAnswerCode) {
    PlugAndConnect(5);  // four-byte reports: a frame cut short is not filled up whole
    sim.Configure(KnownAnswers);
    // The code depends on the command: a key press gives 1 for a short answer just as it does for
    // silence, and the others here give 12. The value and online queries differ from their silent
    // case, which gives 7.
    struct Case {
        const char* command;
        const char* request;
        uint8_t answered;
        int code;
        std::vector<std::string> replies;
    } cases[] = {
        {kStatus.command, kStatus.request, 0x02, 12, {R"({"status":0})"}},
        {kProgress.command, kProgress.request, 0x05, 12, {R"({"cur_task":-1,"percent":-1,"gear_num":-1})"}},
        {kState.command, kState.request, 0x09, 12, {R"({"status":0})"}},
        {kValues.command, kValues.request, 0x03, 12, {R"({"light_data":[]})"}},
        {kOnline.command, kOnline.request, 0x06, 12, {R"({"uuids":[],"addrs":[]})"}},
        {"DmxLightScanOnlineDevice", "", 0x04, 12, {}},
        {"DmxLightKeyPress", R"({"key":1})", 0x0D, 1, {}},
    };
    for (const auto& c : cases) {
        sim.InjectFault(SimFault::kShortFrame, c.answered);
        CommandResult r = engine.Run(c.command, c.request);
        EXPECT_EQ(r.code, c.code) << c.command;
        EXPECT_EQ(r.replies, c.replies) << c.command;
    }
}

TEST_F(LightDevice, DecodeModesOnTheWire) {
    PlugAndConnect();
    EXPECT_EQ(engine.Run("DmxLightEnableDecode", R"({"scene_index":-1})").code, 0);
    EXPECT_EQ(engine.Run("DmxLightEnableDecode", R"({"scene_index":4})").code, 0);
    EXPECT_EQ(engine.Run("DmxLightDisableDecode").code, 0);
    auto frames = sim.Requests(0x0B);
    ASSERT_EQ(frames.size(), 3u);
    // The payload is a mode byte and a two-byte scene index, low byte first. Index -1 selects mode
    // 02 with FF FF, any scene such as 4 selects mode 03 with its number, and disabling sends mode
    // 01 with zeros.
    EXPECT_EQ(PayloadOf(frames[0]), "02 FF FF");
    EXPECT_EQ(PayloadOf(frames[1]), "03 04 00");
    EXPECT_EQ(PayloadOf(frames[2]), "01 00 00");
    EXPECT_EQ(sim.State().decode_mode, 1);

    sim.InjectFault(SimFault::kWrongAck, 0x0B);  // 8B 00
    EXPECT_EQ(engine.Run("DmxLightDisableDecode").code, 1);
    sim.InjectFault(SimFault::kSilence, 0x0B);
    EXPECT_EQ(engine.Run("DmxLightDisableDecode").code, 1);
    sim.InjectFault(SimFault::kWrongAck, 0x0B);
    EXPECT_EQ(engine.Run("DmxLightEnableDecode", R"({"scene_index":0})").code, 1);
    EXPECT_EQ(engine.Run("DmxLightEnableDecode", "{}").code, 1);
}

TEST_F(LightDevice, FailingWritesAndReadsGiveSeven) {
    PlugAndConnect();
    port->FailWrites(true);
    EXPECT_EQ(engine.Run("DmxLightControl", R"({"start_addr":1,"light_data":[1]})").code, 7);
    EXPECT_EQ(engine.Run("DmxLightKeyPress", R"({"key":1})").code, 7);
    EXPECT_EQ(engine.Run("DmxLightScanOnlineDevice").code, 7);
    // Writing works again, so from here the request goes out and only reading the answer fails. A
    // failed transfer gives 7 even for commands where mere silence gives 1 or 12.
    port->FailWrites(false);
    port->FailReads(true);
    EXPECT_EQ(engine.Run("DmxLightKeyPress", R"({"key":1})").code, 7);
    EXPECT_EQ(engine.Run("DmxLightQuery", R"({"start_addr":1,"light_data_length":1})").code, 7);
    EXPECT_EQ(engine.Run("DmxLightControlWithAck", R"({"start_addr":1,"light_data":[1]})").code, 7);
    EXPECT_EQ(engine.Run("DmxLightDisableDecode").code, 7);
}

TEST_F(LightDevice, FrameLogFollowsTheSwitch) {
    PlugAndConnect();
    std::vector<std::string> lines;
    // The observer holds a reference to the local list, so it must be taken away before the test
    // ends. Only lines with the frame log's tag are kept.
    DmxLogSetObserver([&](int level, const std::string& tag, const std::string& text) {
        if (tag == "--") lines.push_back(std::to_string(level) + " " + text);
    });
    // No switch has been set yet, and this key press is expected in the log: logging is on from
    // the start.
    engine.Run("DmxLightKeyPress", R"({"key":7})");
    EXPECT_EQ(engine.Run("DmxLightEnableLogRWBuffer", R"({"enable":0})").code, 0);
    engine.Run("DmxLightKeyPress", R"({"key":8})");
    // Values other than 1 switch the log on as well.
    EXPECT_EQ(engine.Run("DmxLightEnableLogRWBuffer", R"({"enable":2})").code, 0);
    engine.Run("DmxLightKeyPress", R"({"key":9})");
    EXPECT_EQ(engine.Run("DmxLightEnableLogRWBuffer", "{}").code, 1);
    // Removed ahead of the ASSERT below, which leaves the function at once when it fails and would
    // otherwise leave the observer pointing at a destroyed list.
    DmxLogSetObserver({});
    ASSERT_EQ(lines.size(), 2u);
    // The line gives level, direction, byte count, the bytes in hexadecimal and then one character
    // for each byte, with a dot for those that are not printable. Two lines in all also means that
    // the answers are not logged under this tag.
    EXPECT_EQ(lines[0], "4 S :(007 bytes)  FB 01 07 00 0D 07 E9  .......");
    EXPECT_EQ(lines[1].rfind("4 S :(007 bytes)  FB 01 07 00 0D 09", 0), 0u) << lines[1];
}

TEST_F(LightDevice, DownloadSendsBlocksOf128ThenBlockZeroWhole) {
    PlugAndConnect();
    const std::string path = Temp("download.bin");
    const std::vector<uint8_t> file = Pattern(300);
    WriteBytes(path, file);

    CommandResult r = engine.Run("DmxLightDownload", R"({"path":")" + path + R"("})");
    EXPECT_EQ(r.code, 0);
    // Progress goes by blocks, not bytes: 300 bytes make three blocks, giving 0, 100 / 3 = 33 and
    // 200 / 3 = 66. Neither the repeated block 0 nor the end is reported, so a caller never sees
    // 100.
    EXPECT_EQ(r.replies, (std::vector<std::string>{R"({"percent":0})", R"({"percent":33})", R"({"percent":66})"}));

    auto blocks = sim.Requests(0x08);
    ASSERT_EQ(blocks.size(), 4u);
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"00 00 00 00", 128}, {"80 00 00 00", 128}, {"00 01 00 00", 44}, {"00 00 00 00", 128}};
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(Hex(blocks[i].data() + 5, 4), expected[i].first) << i;
        EXPECT_EQ(blocks[i].size(), 6 + 4 + expected[i].second) << i;
    }
    // While the later blocks are on their way the device holds zeros in the image's first six
    // bytes. Only the last frame, sent after all the others were accepted, puts the real start in
    // place, so the order of the frames matters.
    EXPECT_EQ(Hex(blocks[0].data() + 9, 8), "00 00 00 00 00 00 06 07");  // six bytes held back
    EXPECT_EQ(Hex(blocks[3].data() + 9, 8), "00 01 02 03 04 05 06 07");  // then sent whole
    EXPECT_EQ(sim.State().light_download, file);
    EXPECT_TRUE(sim.Requests(0x07).empty());  // no start or end frame
}

TEST_F(LightDevice, DownloadOfAFileThatCannotBeReadSendsNothing) {
    PlugAndConnect();
    port->ClearWritten();
    const std::string dir = Temp("dir");
    fs::create_directory(dir);
    // The directory is a case of its own: on Linux it can be opened like a file, and only reading
    // from it fails.
    for (const std::string& path : {Temp("missing.bin"), dir}) {
        CommandResult r = engine.Run("DmxLightDownload", R"({"path":")" + path + R"("})");
        EXPECT_EQ(r.code, 1) << path;
        EXPECT_TRUE(r.replies.empty());
    }
    EXPECT_EQ(engine.Run("DmxLightDownload", "{}").code, 1);
    EXPECT_TRUE(port->Written().empty());
    fs::remove(dir);
}

TEST_F(LightDevice, DownloadEndsAtTheFirstFailingBlock) {
    PlugAndConnect();
    const std::string path = Temp("download.bin");
    WriteBytes(path, Pattern(300));

    sim.InjectFault(SimFault::kWrongAck, 0x08);  // block 0 refused
    EXPECT_EQ(engine.Run("DmxLightDownload", R"({"path":")" + path + R"("})").code, 1);
    // One request means that the refused block was not tried again and no later block followed.
    EXPECT_EQ(sim.Requests(0x08).size(), 1u);

    port->FailWrites(true);
    EXPECT_EQ(engine.Run("DmxLightDownload", R"({"path":")" + path + R"("})").code, 7);
}

TEST_F(LightDevice, CompileAndDownloadOfAMissingAreaLeavesTheDeviceAlone) {
    PlugAndConnect();
    port->ClearWritten();
    EXPECT_EQ(engine.Run("DmxLightCompileAndDownload", "{}").code, 1);
    CommandResult r = engine.Run("DmxLightCompileAndDownload", R"({"area_id":99,"universe_id":2})");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.replies.empty());
    EXPECT_TRUE(port->Written().empty());
}

TEST_F(LightDevice, UploadTakesItsTotalFromTheImageHeader) {
    PlugAndConnect();
    // The device holds more than the image; only the 300 bytes its header names come.
    const std::vector<uint8_t> stored = Image(300, 350);
    sim.Configure([&](SimControllerState& s) { s.light_upload = stored; });
    const std::string path = Temp("upload.bin");

    CommandResult r = engine.Run("DmxLightUpload", R"({"path":")" + path + R"("})");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.replies, (std::vector<std::string>{R"({"percent":0})", R"({"percent":33})", R"({"percent":66})"}));
    EXPECT_EQ(ReadText(path), std::string(stored.begin(), stored.begin() + 300));

    auto requests = sim.Requests(0x0A);
    ASSERT_EQ(requests.size(), 4u);
    // The payload is a four-byte offset, low byte first, and a one-byte count. The first request
    // asks for 16 bytes, just enough to include the total in bytes 12 to 15. The blocks then start
    // again at offset 0: 128, 128 and 44 (2C) bytes make 300.
    EXPECT_EQ(PayloadOf(requests[0]), "00 00 00 00 10");
    EXPECT_EQ(PayloadOf(requests[1]), "00 00 00 00 80");
    EXPECT_EQ(PayloadOf(requests[2]), "80 00 00 00 80");
    EXPECT_EQ(PayloadOf(requests[3]), "00 01 00 00 2C");
}

TEST_F(LightDevice, UploadFailuresLeaveThePathAlone) {
    PlugAndConnect();
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
        SimFault fault;
        bool on_first_block;  // else on the header's answer
        int code;
    } cases[] = {
        {"total above the cap", Image(0x01000001, 64), SimFault::kNone, false, 1},
        {"fewer bytes than announced", Image(300, 200), SimFault::kNone, false, 12},
        {"nothing stored", {}, SimFault::kNone, false, 1},
        {"total of zero", Image(0, 64), SimFault::kNone, false, 1},
        {"damaged header", Image(300, 300), SimFault::kBadChecksum, false, 1},
        {"block of another length", Image(300, 300), SimFault::kWrongAck, true, 1},
        {"silent block", Image(300, 300), SimFault::kSilence, true, 12},
    };
    for (const auto& c : cases) {
        // Faults left over from one case would hit the next one's requests, so each case starts
        // with none.
        sim.ClearFaults();
        sim.ClearTranscript();
        sim.Configure([&](SimControllerState& s) { s.light_upload = c.stored; });
        // Faults wait in line for their command and each is used up by one request. The kNone lets
        // the header's request through, and the fault queued next meets the first block.
        if (c.on_first_block) sim.InjectFault(SimFault::kNone, 0x0A);  // spares the header
        if (c.fault != SimFault::kNone) sim.InjectFault(c.fault, 0x0A);
        const std::string path = Temp("upload-fail.bin");
        EXPECT_EQ(engine.Run("DmxLightUpload", R"({"path":")" + path + R"("})").code, c.code) << c.what;
        // The file is not created until the whole image has arrived, so a failed upload leaves
        // nothing half written at the path.
        EXPECT_FALSE(fs::exists(path)) << c.what;
    }
    // The cap is checked before any block is asked for.
    sim.ClearTranscript();
    sim.Configure([&](SimControllerState& s) { s.light_upload = Image(0x01000001, 64); });
    engine.Run("DmxLightUpload", R"({"path":")" + Temp("upload-fail.bin") + R"("})");
    // The single request is the one for the header. An oversized total ends the upload there.
    EXPECT_EQ(sim.Requests(0x0A).size(), 1u);

    // A path that cannot be written gives 1 after a good upload.
    sim.Configure([&](SimControllerState& s) { s.light_upload = Image(20, 20); });
    EXPECT_EQ(engine.Run("DmxLightUpload", R"({"path":")" + Temp("no-such-dir") + R"(/x.bin"})").code, 1);
    EXPECT_EQ(engine.Run("DmxLightUpload", "{}").code, 1);
}

TEST_F(LightDevice, CompileAndDownloadSendsTheAreasShowImage) {
    PlugAndConnect();
    ByteBuffer expected(1 << 16);
    // The expected bytes come from the engine's own builder for the same area and universe, so
    // this test checks the transfer and that the command uses this image, not the image's content
    // beyond its first four bytes.
    ASSERT_EQ(engine->BuildDeviceImage(1, 1, expected, {}), 0);
    // Guards the comparison at the end, which reads four bytes from the start of the image.
    ASSERT_GE(expected.Unread(), 4u);

    CommandResult r = engine.Run("DmxLightCompileAndDownload", R"({"area_id":1,"universe_id":1})");
    EXPECT_EQ(r.code, 0);
    const std::vector<uint8_t> image(expected.Data(), expected.Data() + expected.Unread());
    EXPECT_EQ(sim.State().light_download, image);
    // The length 4 is given because the mark contains a zero byte: built from the literal alone,
    // the string would stop after three characters.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), std::string("ZUS\0", 4));
}
