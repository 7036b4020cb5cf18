/*
 * Runs the library's relay client against a simulated server on loopback and compares what the
 * server received with the frames on the simulated DALI bus. The fixture writes a settings file,
 * names it in an environment variable and collects the log. A test activates the client, waits for
 * its login, acknowledges it and then sends packets; before that acknowledgement the client must
 * neither send heartbeats nor run frames. Tests also cover broken input, reconnecting, unusable
 * settings and shutdown. Checks that something does not happen have to wait out their whole time
 * limit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "DaliTestRig.h"
#include "DmxLog.h"
#include "NetClient.h"
#include "RelaySimServer.h"
#include "TempFolder.h"

namespace {

// An acknowledgement is the request's number plus 0x10000: 0x1001 gives 0x11001 and 0x2004 gives
// 0x12004. Queries use 0x12005 in both directions, so counting kQuery on the server counts the
// client's answers.
constexpr uint32_t kLogin = 0x1001, kHeartbeat = 0x1003, kAck = 0x11001, kWrite = 0x2004,
                   kWriteAck = 0x12004, kQuery = 0x12005;
// Contains a '#', which also starts the comment line in the settings, so the login test shows that
// the value is not cut there. TearDown searches the log for it, so it has to be a string that
// would not turn up by chance.
constexpr const char* kPasswd = "Qx7#pL";
constexpr const char* kPathVariable = "ZU_DALI_RELAY_CONFIG";

using Frames = std::vector<std::pair<uint8_t, uint8_t>>;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The library on a simulated DALI bus with its relay client pointed at a simulated relay
// server on loopback, through a private settings file.
class RelayClient : public ::testing::Test {
protected:
    // The order matters: the port written to the settings is known only once the server runs, and
    // the variable has to be set before the library looks for the file.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ASSERT_FALSE(folder_.path.empty());
        dir_ = folder_.path.string();
        settings_path_ = dir_ + "/relay.conf";
        WriteSettings(StandardSettings(), 0600);
        setenv(kPathVariable, settings_path_.c_str(), 1);
        DmxLogSetObserver([this](int, const std::string& tag, const std::string& text) {
            std::lock_guard<std::mutex> lock(log_mutex_);
            log_.push_back(tag + " " + text);
        });
        // With false the rig leaves creating the library to Activate, so a test can still change
        // the settings first.
        rig = std::make_unique<DaliTestRig>(false);
    }

    // The library goes first, so its client cannot reconnect or log while the rest is taken down.
    // The observer is removed after that, which keeps log lines from the shutdown in the search
    // below. It captures the fixture and must not outlive it.
    void TearDown() override {
        rig.reset();
        server.Stop();
        DmxLogSetObserver({});
        unsetenv(kPathVariable);
        std::filesystem::remove_all(dir_);
        for (const std::string& line : Log())
            EXPECT_EQ(line.find(kPasswd), std::string::npos) << "secret in the log: " << line;
    }

    // Ends in a newline so that a test can append a line, even one that repeats a key.
    std::string StandardSettings() const {
        return "# relay\nhost = 127.0.0.1\nport = " + std::to_string(server.Port()) +
               "\nrealm_passwd = " + kPasswd + "\n";
    }

    // The temporary stream is closed at the end of its statement, so the text is on file before
    // the mode is set. The chmod is needed each time: truncating keeps an existing file's mode,
    // and the umask affects a new one.
    void WriteSettings(const std::string& text, mode_t mode) {
        std::ofstream(settings_path_, std::ios::trunc) << text;
        ASSERT_EQ(chmod(settings_path_.c_str(), mode), 0);
    }

    // Returns a copy, so callers can go through it while other threads are still logging.
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(log_mutex_);
        return log_;
    }

    // Brings reconnecting down to 1 ms for the first try and 20 ms for later ones, so tests with a
    // lost connection stay short.
    static NetClient::Timings Short(int heartbeat_ms) {
        NetClient::Timings t;
        t.heartbeat_ms = heartbeat_ms;
        t.reconnect_first_ms = 1;
        t.reconnect_ms = 20;
        return t;
    }

    // Creates the library and runs "NetActive".
    void Activate(int heartbeat_ms = 60000) {
        // The timings have to be set between creating the library and "NetActive", which starts
        // the client. The default heartbeat of 60 s keeps heartbeats out of tests that do not ask
        // for them.
        ASSERT_EQ(rig->Create(), 0);
        rig->mng()->Relay()->SetTimings(Short(heartbeat_ms));
        ASSERT_EQ(rig->Run("NetActive").code, 0);
    }

    // Activated, connected and acknowledged.
    void LogIn(int heartbeat_ms = 60000) {
        // A fatal assertion ends only the function it stands in. If Activate fails, LogIn still
        // goes on and fails at its own wait.
        Activate(heartbeat_ms);
        ASSERT_TRUE(server.WaitForCount(kLogin, 1));
        // Returns without waiting for the client to read this. Packets sent later on the same
        // connection arrive behind it, so they are handled after the login is confirmed.
        ASSERT_TRUE(server.SendPacket(kAck, "{}"));
    }

    std::string DeviceId() const { return R"({"device_id":")" + rig->mng()->Serial() + R"("})"; }

    // Commands and payloads the client sent, login and heartbeats left out.
    std::vector<std::string> Answers() const {
        // The number of heartbeats depends on timing; without them the list can be compared
        // exactly.
        std::vector<std::string> out;
        for (const RelaySimPacket& p : server.Packets())
            if (p.command != kLogin && p.command != kHeartbeat)
                out.push_back(std::to_string(p.command) + " " + p.payload);
        return out;
    }

    // Formats an expected entry as Answers() does, with the command in decimal: 0x12004 appears as
    // 73732.
    std::string Answer(uint32_t command, const std::string& payload) const {
        return std::to_string(command) + " " + payload;
    }

    RelaySimServer server;
    // TearDown has to reset this itself: the log members below are destroyed before it, and the
    // observer uses them.
    std::unique_ptr<DaliTestRig> rig;

private:
    TempFolder folder_;
    std::string dir_, settings_path_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

TEST_F(RelayClient, LoginBytesAndHeartbeatOnlyAfterTheAcknowledgement) {
    Activate(20);
    ASSERT_TRUE(server.WaitForCount(kLogin, 1));
    // realm_id and type are sent although the settings name neither.
    const std::string json = R"({"device_id":")" + rig->mng()->Serial() +
                             R"(","realm_id":918,"realm_passwd":"Qx7#pL","type":"Windows"})";
    // The header takes 16 bytes: four fixed bytes, then three big-endian 32-bit words for the
    // length, the value 1 and the command. The length counts the JSON alone, so 100 bytes of JSON
    // would be announced as 100 in a packet of 116.
    const std::vector<uint8_t> expected = Concat(
        {{0x41, 0x4C, 0x4D, 0x42},
         {0, 0, static_cast<uint8_t>(json.size() >> 8), static_cast<uint8_t>(json.size())},
         {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x01},
         Bytes(json)});
    EXPECT_EQ(server.Received(1), expected);

    // A second "NetActive" changes nothing; without the acknowledgement no heartbeat runs.
    EXPECT_EQ(rig->Run("NetActive").code, 0);
    // 300 ms is 15 heartbeat periods of 20 ms, so a client that did not wait would be noticed.
    EXPECT_FALSE(server.WaitUntil([&] { return server.Count(kHeartbeat) > 0; }, 300));
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(server.Count(kLogin), 1u);

    ASSERT_TRUE(server.SendPacket(kAck, "{}"));
    ASSERT_TRUE(server.WaitForCount(kHeartbeat, 3));
    for (const RelaySimPacket& p : server.Packets(kHeartbeat)) {
        EXPECT_EQ(p.payload, DeviceId());
        EXPECT_EQ(p.connection, 1);
    }
    EXPECT_EQ(server.Count(kLogin), 1u);
}

TEST_F(RelayClient, RunsFramesAndQueriesFromTheServer) {
    DaliSimGearConfig gear = GearAt(3);
    // Comes back as dali_response: address byte 7 is 3 * 2 + 1, a command to gear 3, and 151 asks
    // for the version.
    gear.version = 42;
    rig->AddGear(gear);
    LogIn();
    // All in one write: the client takes them one by one, in order.
    ASSERT_TRUE(server.Send(Concat({
        RelaySimServer::Encode(kWrite, R"({"dali_address":255,"dali_command":0})"),
        RelaySimServer::Encode(kWrite, R"({"dali_address":7})"),
        RelaySimServer::Encode(kWrite, R"({"dali_address":"7","dali_command":5})"),
        RelaySimServer::Encode(kWrite, "not json"),
        RelaySimServer::Encode(kQuery, R"({"dali_address":7,"dali_command":151})"),
        RelaySimServer::Encode(kQuery, R"({"dali_command":151})"),
        RelaySimServer::Encode(0x7777, R"({"dali_address":7,"dali_command":5})"),
    })));
    // Answers come in the order of the requests, so the second query answer means that the four
    // writes before it were answered too. Malformed writes get the same acknowledgement as good
    // ones, while a query without an address is answered with the device id alone.
    ASSERT_TRUE(server.WaitForCount(kQuery, 2));
    const std::string ack = Answer(kWriteAck, DeviceId());
    const std::string serial = rig->mng()->Serial();
    EXPECT_EQ(Answers(),
              (std::vector<std::string>{
                  ack, ack, ack, ack,
                  Answer(kQuery, R"({"device_id":")" + serial +
                                     R"(","dali_response":42,"dali_response_status":2})"),
                  Answer(kQuery, DeviceId())}));
    // Requests without both keys as ints send nothing (a missing key is not frame 0).
    EXPECT_EQ(rig->Frames(), (Frames{{0xFF, 0x00}, {0x07, 151}}));
}

// Packets whose text nests past the JSON depth limit, as deep as a packet holds, send no
// frame and are answered as requests without the keys; the packets after them run.
TEST_F(RelayClient, PacketsNestedPastTheDepthLimitSendNoFrame) {
    LogIn();
    // 12000 characters, which with the keys and the 16-byte header stay within the 12306 bytes a
    // packet may have. The refusal thus comes from the nesting and not from the size.
    const std::string deep = std::string(6000, '[') + std::string(6000, ']');
    // Both keys are valid and come before the deep value, so a parser that kept what it had read
    // so far would send a frame.
    const std::string keys = R"({"dali_address":7,"dali_command":5,"x":)";
    ASSERT_TRUE(server.Send(Concat({
        RelaySimServer::Encode(kWrite, deep),
        RelaySimServer::Encode(kWrite, keys + deep + "}"),
        RelaySimServer::Encode(kQuery, R"({"dali_address":7,"dali_command":151,"x":)" + deep + "}"),
        RelaySimServer::Encode(kWrite, R"({"dali_address":255,"dali_command":0})"),
    })));
    // The third acknowledgement belongs to the last packet, so the deep ones have been dealt with
    // by then.
    ASSERT_TRUE(server.WaitForCount(kWriteAck, 3));
    const std::string ack = Answer(kWriteAck, DeviceId());
    EXPECT_EQ(Answers(), (std::vector<std::string>{ack, ack, Answer(kQuery, DeviceId()), ack}));
    EXPECT_EQ(rig->Frames(), (Frames{{0xFF, 0x00}}));
}

TEST_F(RelayClient, ReconnectsAndWaitsForTheNewAcknowledgement) {
    LogIn(20);
    ASSERT_TRUE(server.WaitForCount(kHeartbeat, 2));
    // A packet cut off by the close is not continued by the next connection's bytes.
    const auto frame = RelaySimServer::Encode(kWrite, R"({"dali_address":255,"dali_command":0})");
    // The text is 210 bytes and the packet 226, of which 20 are sent: the header and four bytes of
    // text. A client that kept them would wait for 206 more and swallow the next connection's
    // acknowledgement and frame.
    const auto cut = RelaySimServer::Encode(kWrite, "{\"pad\":\"" + std::string(200, '-') + "\"}");
    ASSERT_TRUE(server.Send({cut.begin(), cut.begin() + 20}));
    server.CloseConnection();
    ASSERT_TRUE(server.WaitUntil([&] { return server.Count(kLogin) == 2; }));
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Packets(kLogin)[1].payload, server.Packets(kLogin)[0].payload);

    // The old login counts for nothing on the new connection: no heartbeat, no frames.
    ASSERT_TRUE(server.Send(frame));
    EXPECT_FALSE(server.WaitUntil(
        [&] {
            for (const RelaySimPacket& p : server.Packets())
                if (p.connection == 2 && p.command != kLogin) return true;
            return false;
        },
        300));
    // The frame sent before the acknowledgement is dropped, not queued: after the same frame is
    // sent again below, the record holds it once.
    EXPECT_TRUE(rig->Frames().empty());

    ASSERT_TRUE(server.SendPacket(kAck, "{}"));
    ASSERT_TRUE(server.Send(frame));
    ASSERT_TRUE(server.WaitForCount(kWriteAck, 1));
    EXPECT_EQ(server.Packets(kWriteAck)[0].connection, 2);
    EXPECT_EQ(rig->Frames(), (Frames{{0xFF, 0x00}}));
    // Heartbeats from the first connection are still in the list, so the newest one has to come
    // from the second.
    ASSERT_TRUE(server.WaitUntil([&] {
        auto hb = server.Packets(kHeartbeat);
        return !hb.empty() && hb.back().connection == 2;
    }));
}

TEST_F(RelayClient, NoiseAndAbsurdLengthsNeitherStallNorGrowTheBuffer) {
    rig->AddGear(GearAt(3));
    LogIn();
    const auto frame = RelaySimServer::Encode(kWrite, R"({"dali_address":7,"dali_command":5})");
    // 256 KiB without a magic, ending in the magic's first three bytes: the packet that
    // starts there still counts.
    std::vector<uint8_t> noise(256 * 1024 + 3, 'x');
    // When the client discards noise it has to keep the last three bytes, as they may be the start
    // of a packet.
    std::copy(frame.begin(), frame.begin() + 3, noise.end() - 3);
    ASSERT_TRUE(server.Send(noise));
    ASSERT_TRUE(server.Send({frame.begin() + 3, frame.end()}));

    // Lengths that pass the limit, the largest one wrapping a 32-bit sum: skipped.
    ASSERT_TRUE(server.Send(Concat({RelaySimServer::Header(kWrite, 0xFFFFFFFF), Bytes("{}{}{}{}"),
                                    RelaySimServer::Header(kWrite, 12306 - 15), Bytes("{}"),
                                    frame})));

    // A query in three pieces.
    const auto query = RelaySimServer::Encode(kQuery, R"({"dali_address":7,"dali_command":151})");
    // Cuts at 3 and 20 split the query inside the four fixed bytes and again four bytes into its
    // text. The pause makes it likely that each piece is read on its own.
    for (size_t at : {size_t{0}, size_t{3}, size_t{20}}) {
        size_t end = at == 0 ? 3 : at == 3 ? 20 : query.size();
        ASSERT_TRUE(server.Send({query.begin() + static_cast<long>(at), query.begin() + static_cast<long>(end)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(server.WaitForCount(kQuery, 1));
    // One frame was completed after the noise, the other followed the two bad headers. With the
    // 16-byte header, 0xFFFFFFFF wraps to 15 in 32 bits and would look small, and 12306 - 15 comes
    // to 12307, one over the limit.
    EXPECT_EQ(server.Count(kWriteAck), 2u);
    EXPECT_EQ(rig->Frames(), (Frames{{0x07, 5}, {0x07, 5}, {0x07, 151}}));
    EXPECT_EQ(server.Connections(), 1);
    // 256 KiB of noise went through, yet the buffer stays near the size of one packet.
    EXPECT_LE(rig->mng()->Relay()->ReceiveCapacity(), 16u * 1024u);
}

TEST_F(RelayClient, DoesNotConnectWithoutPrivateCompleteSettings) {
    const std::string port = std::to_string(server.Port());
    struct Case {
        std::string text;
        mode_t mode;
        const char* log;  // expected in a log line
    };
    // Two rows have complete settings but let the group or others read the file. The rest are
    // private but incomplete, out of range or misspelt; one unknown key is enough to prevent
    // connecting even when everything needed is there.
    const Case cases[] = {
        {StandardSettings(), 0640, "mode 640"},
        {StandardSettings(), 0604, "chmod 600"},
        {"host = 127.0.0.1\nport = " + port + "\n", 0600, "not connecting"},
        {"port = " + port + "\nrealm_passwd = x\n", 0600, "not connecting"},
        {StandardSettings() + "realm_id = 0\n", 0600, "not connecting"},
        {StandardSettings() + "port = 99999\n", 0600, "port must be 1..65535"},
        {StandardSettings() + "realm_password = typo\n", 0600, "unknown key \"realm_password\""},
    };
    for (const Case& c : cases) {
        // Destroys the old library before the next one is built; the assignment alone would
        // construct the new rig first.
        rig.reset();
        rig = std::make_unique<DaliTestRig>(false);
        WriteSettings(c.text, c.mode);
        // "NetActive" still returns 0 with unusable settings, so the reason appears only in the
        // log.
        Activate();
        EXPECT_FALSE(server.WaitUntil([&] { return server.Connections() > 0; }, 200)) << c.text;
        bool logged = false;
        for (const std::string& line : Log()) logged |= line.find(c.log) != std::string::npos;
        EXPECT_TRUE(logged) << c.log;
    }
    DaliMng uninitialised;
    EXPECT_EQ(uninitialised.Magic("NetActive", nullptr, 14), 16);
}

TEST_F(RelayClient, DestroyDoesNotWaitUnderTheCommandLock) {
    DaliMng* mng = nullptr;
    ASSERT_EQ(ZuDaliCreate(&mng), 0);
    mng->Relay()->SetTimings(Short(20));
    ASSERT_EQ(ZuDaliMagic(mng, "NetActive", nullptr), 0);
    ASSERT_TRUE(server.WaitForCount(kLogin, 1));
    ASSERT_TRUE(server.SendPacket(kAck, "{}"));
    // A heartbeat proves that the login is confirmed, so the frame sent later will be run and will
    // need the command lock.
    ASSERT_TRUE(server.WaitForCount(kHeartbeat, 1));

    // A host command holds the lock; the host tears the library down meanwhile, and then
    // the server's frame arrives and waits for the lock too.
    std::promise<void> release;
    // held tells the test that the host thread owns the lock, and release lets that thread give it
    // up. Without the first, the teardown could start before the lock is taken.
    std::promise<void> held;
    std::thread host([&] {
        std::lock_guard<std::recursive_mutex> lock(mng->CommandLock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // Runs on its own thread because it may block until the host command lets go.
    auto destroyed = std::async(std::launch::async, [&] { return ZuDaliDestory(mng); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The result is ignored, since the client may already have closed the connection.
    server.SendPacket(kWrite, R"({"dali_address":255,"dali_command":0})");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
    host.join();
    // If teardown held the command lock while waiting for the network thread, and that thread
    // waited for the lock to run the frame, neither would ever finish.
    if (destroyed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "ZuDaliDestory deadlocked";
        // The destructor of a future from std::async waits for its thread, so a normal return
        // would hang as well. _Exit skips that but does not flush output, hence the flush first.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_EQ(destroyed.get(), 0);

    // Gone for good: the connection is closed and nothing comes back.
    EXPECT_TRUE(server.WaitUntil([&] { return !server.Connected(); }));
    // The 200 ms wait below spans ten reconnect periods of 20 ms, so a client still alive would
    // have come back.
    const size_t packets = server.Packets().size();
    EXPECT_FALSE(server.WaitUntil([&] { return server.Connections() > 1; }, 200));
    EXPECT_EQ(server.Packets().size(), packets);
}

}  // namespace
