#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "ControllerRig.h"
#include "DmxLog.h"
#include "EngineHarness.h"
#include "FileLimitCases.h"
#include "ShowImageTestUtil.h"
#include "core/model/Area.h"
#include "core/model/Universe.h"
#include "output/cloud/CloudCredential.h"
#include "output/cloud/CloudPathGuard.h"
#include "output/cloud/DeviceCloudServer.h"
#include "core/manager/FileReader.h"
#include "output/controller/VantoMng.h"
#include "TempFolder.h"
#include "TextCases.h"
#include "Utf8Text.h"

namespace fs = std::filesystem;

namespace {
const std::string kDevice = "368246761717";
const std::string kRefused = R"({"device_id":"368246761717","status":1})";

std::string Response(const std::string& status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type:" + type + ";charset=utf-8\r\nContent-Length:" +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string BodyOf(const std::string& raw) {
    size_t blank = raw.find("\r\n\r\n");
    return blank == std::string::npos ? std::string("<no answer>") : raw.substr(blank + 4);
}

// A bare HTTP client on loopback: sends the chunks (waiting a little between them so the
// server sees them apart) and returns every byte answered until the server closes.
class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Only a server that never closes waits this out; sanitizer builds answer a
        // long walk many times slower.
        timeval limit{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }

    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may already have closed
            done += static_cast<size_t>(n);
        }
    }
    // Lets the server take in what was sent before more comes.
    void Pause() {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 150);
    }
    // Reads until the server closes the connection; a server that keeps it open past the
    // safety limit fails the test.
    std::string ReadAll() {
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            EXPECT_FALSE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "the server did not close";
            break;
        }
        return out;
    }
    // Ends the connection with a reset instead of an orderly close.
    void Reset() {
        linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string Exchange(uint16_t port, const std::vector<std::string>& chunks) {
    Client c(port);
    EXPECT_TRUE(c.connected());
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) c.Pause();
        c.Send(chunks[i]);
    }
    return c.ReadAll();
}

std::string Get(uint16_t port, const std::string& target) {
    return Exchange(port, {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
}

std::string Post(uint16_t port, const std::string& target, const std::string& body) {
    return Exchange(port, {"POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n" + body});
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// An engine whose API listens on a free loopback port with its own credential and data folders.
class CloudApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path.empty());
        root_ = folder_.path;
        conf_ = root_ / "conf";
        data_ = root_ / "data";
        fs::create_directories(conf_);
        fs::create_directories(data_);
        setenv("ZU_CLOUD_PASSWD_DIR", conf_.c_str(), 1);
        setenv("ZU_CLOUD_DATA_DIR", data_.c_str(), 1);
        StartEngine();
    }
    void TearDown() override {
        engine_.reset();
        unsetenv("ZU_CLOUD_PASSWD_DIR");
        unsetenv("ZU_CLOUD_DATA_DIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void StartEngine(const std::string& mode = "demo", const std::string& link = "") {
        engine_.reset();
        engine_ = std::make_unique<TestEngine>(mode, link);
        ASSERT_NE((*engine_)->cloud_server, nullptr);
        port_ = (*engine_)->cloud_server->Port();
        ASSERT_NE(port_, 0);
        ASSERT_NE(port_, DeviceCloudServer::kDefaultPort);
    }

    std::string Api(const std::string& name_and_query) { return BodyOf(Get(port_, "/devicecloud/v1/" + name_and_query)); }

    // Stores admin/secret and returns the token that "Auth" hands out.
    std::string Login(const std::string& user = "admin", const std::string& password = "secret") {
        EXPECT_EQ(CloudCredential::Store(conf_.string(), user, password, 1000), 0);
        zu::json::Document d;
        d.Parse(Api("Auth?user=" + user + "&password=" + password).c_str());
        EXPECT_TRUE(d.IsObject() && d.HasMember("token") && d["token"].IsString());
        return d.IsObject() && d.HasMember("token") && d["token"].IsString() ? d["token"].GetString() : "";
    }

    std::string Magic(const std::string& token, const std::string& evt, const std::string& body) {
        return BodyOf(Post(port_, "/devicecloud/v1/Magic?token=" + token + "&evt=" + evt, body));
    }

    TempFolder folder_;
    fs::path root_, conf_, data_;
    std::unique_ptr<TestEngine> engine_;
    uint16_t port_ = 0;
};

TEST_F(CloudApiTest, PagesAnswerExactTexts) {
    const std::string welcome = R"(Welcome to zaveduv. <a href="index.html">index.html</a>)";
    const std::string missing = "<h3>404 Page Not Found<h3>";
    const std::string long_path = "/" + std::string(994, 'a') + "<.x";
    std::string wide_path = "/";
    while (wide_path.size() < 1100) wide_path += "\xE8\x88\x9E";  // the page's 1023rd byte lies inside one
    wide_path += ".x";
    struct Case {
        std::string request, expected;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", Response("200 OK", "text/html", welcome)},
        {"POST / HTTP/1.1\r\n\r\n", Response("200 OK", "text/html", welcome)},
        {"GET /404 HTTP/1.1\r\n\r\n", Response("404 Not Found", "text/html", missing)},
        {"GET /nothing/here HTTP/1.1\r\n\r\n", Response("404 Not Found", "text/html", missing)},
        {"GET /index.html HTTP/1.1\r\n\r\n",
         Response("404 Not Found", "text/html", "<h1>404 Not Found</h1><p>/index.html</p>")},
        {"GET /devicecloud/v1/Magic.json?evt=GetCountOfArea HTTP/1.1\r\n\r\n",
         Response("404 Not Found", "text/html", "<h1>404 Not Found</h1><p>/devicecloud/v1/Magic.json</p>")},
        // The path is shown as text, never as markup.
        {"GET /<script>\"x'&.js HTTP/1.1\r\n\r\n",
         Response("404 Not Found", "text/html",
                  "<h1>404 Not Found</h1><p>/&lt;script&gt;&quot;x&#39;&amp;.js</p>")},
        // Cut to 1023 bytes, and never inside an entity.
        {"GET " + long_path + " HTTP/1.1\r\n\r\n",
         Response("404 Not Found", "text/html", "<h1>404 Not Found</h1><p>/" + std::string(994, 'a'))},
        // The page is UTF-8: a path that is not shows U+FFFD, and the cut splits no character.
        {"GET /\xC3\x28\xA0.x HTTP/1.1\r\n\r\n",
         Response("404 Not Found", "text/html", "<h1>404 Not Found</h1><p>/\xEF\xBF\xBD(\xEF\xBF\xBD.x</p>")},
        {"GET " + wide_path + " HTTP/1.1\r\n\r\n",
         Response("404 Not Found", "text/html", "<h1>404 Not Found</h1><p>/" + wide_path.substr(1, 996))},
        {"PUT / HTTP/1.1\r\n\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Exchange(port_, {c.request}), c.expected) << c.request.substr(0, 60);

    // A header block in pieces is answered once, when its blank line has come.
    EXPECT_EQ(Exchange(port_, {"GET / HT", "TP/1.1\r\nHost: x\r\n", "\r\n"}), Response("200 OK", "text/html", welcome));
}

TEST_F(CloudApiTest, AuthHandsOutALongRandomTokenForTheStoredCredential) {
    EXPECT_EQ(Api("Auth?user=admin&password=secret"), kRefused);  // nothing stored yet

    std::vector<std::string> logged;
    std::mutex log_mutex;
    DmxLogSetObserver([&](int, const std::string&, const std::string& text) {
        std::lock_guard<std::mutex> lock(log_mutex);
        logged.push_back(text);
    });
    testing::internal::CaptureStdout();
    std::string token = Login();
    std::string wrong_password = Api("Auth?user=admin&password=secreT");
    std::string wrong_user = Api("Auth?user=root&password=secret");
    std::string no_password = Api("Auth?user=admin");
    std::string magic = Api("Magic?token=" + token + "&evt=GetCountOfArea");
    const std::string printed = testing::internal::GetCapturedStdout();
    DmxLogSetObserver({});
    std::string shown;
    for (const std::string& line : logged) shown += line + "\n";

    EXPECT_EQ(Api("Auth?user=admin&password=secret"),
              R"({"device_id":"368246761717","token":")" + token + R"(","status":0})");
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    for (const std::string& answer : {wrong_password, wrong_user, no_password}) EXPECT_EQ(answer, kRefused);
    EXPECT_EQ(magic, R"({"device_id":"368246761717","event_data_out":{"count":1},"serial_number":0,"status":0})");

    // Requests go to the log only, without their secrets; standard output stays empty.
    EXPECT_EQ(printed, "");
    EXPECT_NE(shown.find("----Zaveduv client request: ----"), std::string::npos);
    EXPECT_NE(shown.find("password=***"), std::string::npos);
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    EXPECT_EQ(shown.find(token), std::string::npos);
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }

    // The credential file is private and holds no password.
    struct stat st {};
    ASSERT_EQ(::stat((conf_ / "passwd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(conf_ / "passwd").find("secret"), std::string::npos);

    // Every start of the server makes a new token.
    StartEngine();
    std::string next = Login();
    EXPECT_EQ(next.size(), 64u);
    EXPECT_NE(next, token);
}

TEST_F(CloudApiTest, CallsWithoutTheIssuedTokenAreRefused) {
    // Before any "Auth" no token is valid, not even an empty one.
    for (const char* query : {"", "?token=", "?token=0000"}) {
        EXPECT_EQ(Api(std::string("GetOnlineDeviceByGateway") + query), kRefused) << query;
        EXPECT_EQ(Api(std::string("Magic") + query + (*query ? "&" : "?") + "evt=GetCountOfArea"), kRefused);
    }

    std::string token = Login();
    std::string upper = token;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string flipped = token;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    for (const std::string& wrong : {std::string(), upper, flipped, token.substr(0, 63), token + "0"}) {
        EXPECT_EQ(Api("GetOnlineDeviceByGateway?token=" + wrong), kRefused) << wrong;
        EXPECT_EQ(Api("Magic?token=" + wrong + "&evt=GetCountOfArea"), kRefused) << wrong;
        EXPECT_EQ(Api("Nope?token=" + wrong), kRefused) << wrong;
    }

    EXPECT_EQ(Api("GetOnlineDeviceByGateway?token=" + token), R"({"device_id":"368246761717","status":0})");
    // An API name that does not exist answers an empty text.
    EXPECT_EQ(Get(port_, "/devicecloud/v1/Nope?token=" + token), Response("200 OK", "text/plain", ""));
}

TEST_F(CloudApiTest, MagicAnswersEveryReplyAndTheResult) {
    std::string token = Login();
    {
        std::lock_guard<std::recursive_mutex> lock((*engine_)->EngineLock());
        auto* stage = new zuvaro::dmx::Area(engine_->handle());
        stage->id = 2;
        stage->name = "Stage";
        (*engine_)->areas[2] = stage;
    }
    CommandResult walk = engine_->Run("ForEachArea");
    ASSERT_EQ(walk.replies.size(), 2u);
    EXPECT_EQ(Api("Magic?token=" + token + "&evt=ForEachArea&lat=1&coordsrc=x"),
              R"({"device_id":"368246761717","event_data_out":)" + walk.replies[0] +
                  R"(,"serial_number":0,"event_data_out":)" + walk.replies[1] + R"(,"serial_number":0,"status":0})");

    const std::string count = R"({"device_id":"368246761717","event_data_out":{"count":2},"serial_number":0,"status":0})";
    EXPECT_EQ(Api("Magic?token=" + token + "&evt=GetCountOfArea"), count);
    EXPECT_EQ(Api("Magic?junk&token=" + token + "&evt=GetCountOfArea"), count);  // a pair without "=" is skipped
    EXPECT_EQ(Api("Magic?token=" + token + "&&evt=GetCountOfArea"),            // "&&" ends the query
              R"({"device_id":"368246761717","status":14})");
    EXPECT_EQ(Api("Magic?token=" + token + "&evt=Nope"), R"({"device_id":"368246761717","status":14})");
}

// Through the API, as through the test host: a text that is not UTF-8 is refused with 1 by
// every command that stores one, and the answers stay UTF-8; Chinese comes back as typed.
TEST_F(CloudApiTest, MagicRefusesTextThatIsNotUtf8) {
    using namespace text_cases;
    const std::string token = Login();
    ASSERT_EQ(engine_->Run("DmxQControllerAddFixtureModel", kModel).code, 0);
    std::ofstream(data_ / "project.dmx", std::ios::binary) << Project();
    ASSERT_EQ(Magic(token, "LoadFromFile", R"({"path":"project.dmx"})"), R"({"device_id":"368246761717","status":0})");
    const auto shown = [&] {
        std::string all;
        for (const Walk& walk : kWalks) all += Magic(token, walk.command, walk.json) + "\n";
        return all;
    };
    const std::string before = shown();
    ASSERT_NE(before.find(R"("name":"Global area")"), std::string::npos);
    for (const StoringCommand& c : StoringCommands()) {
        for (const BadText& bad : BadTexts()) {
            SCOPED_TRACE(std::string(c.command) + " " + c.members + " with " + bad.what);
            EXPECT_EQ(Magic(token, c.command, c.Request(bad.json)), kRefused);
            EXPECT_EQ(shown(), before);
        }
    }
    EXPECT_EQ(Magic(token, "AddArea", R"({"id":-1,"name":")" + kGoodText + R"("})"),
              R"({"device_id":"368246761717","event_data_out":{"id":2},"serial_number":0,"status":0})");
    const std::string after = shown();
    EXPECT_NE(after.find(R"("name":")" + kGoodText + R"(")"), std::string::npos);
    zu::json::Document d;
    for (const std::string* answer : {&before, &after}) {
        EXPECT_TRUE(zu::utf8::Valid(*answer));
        std::string line = answer->substr(0, answer->find('\n'));
        EXPECT_FALSE(d.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str()).HasParseError()) << line;
    }
}

TEST_F(CloudApiTest, MagicKeepsFilePathsInsideTheDataFolder) {
    std::string token = Login();
    fs::create_directories(data_ / "sub");
    std::ofstream(data_ / "show.dmx") << "{}";
    std::ofstream(root_ / "outside.dmx") << "{}";
    fs::create_symlink(root_ / "outside.dmx", data_ / "escape.dmx");
    fs::create_symlink(root_, data_ / "up");
    fs::create_symlink(root_ / "gone.dmx", data_ / "dangling.dmx");

    for (const char* path : {"/etc/passwd", "../outside.dmx", "sub/../../outside.dmx", "escape.dmx",
                             "up/outside.dmx", "dangling.dmx", "sub", ".", ""}) {
        std::string body = std::string(R"({"path":")") + path + R"("})";
        EXPECT_EQ(Magic(token, "LoadFromFile", body), kRefused) << path;
        EXPECT_EQ(Magic(token, "SaveToFile", body), kRefused) << path;
    }
    EXPECT_EQ(Magic(token, "DmxQControllerDownloadProjectFile", R"({"proj_path":"/etc/hosts","path":"copy.dmx"})"),
              kRefused);

    // Accepted paths reach the command as the file they name inside the folder (each
    // names a readable file: a missing one would give 1, the refusal's status).
    std::ofstream(data_ / "sub" / "new.dmx") << "{}";
    for (const char* path : {"show.dmx", "sub/new.dmx", "sub/../show.dmx"}) {
        std::string answer = Magic(token, "LoadFromFile", std::string(R"({"path":")") + path + R"("})");
        EXPECT_NE(answer, kRefused) << path;
        EXPECT_NE(answer.find(R"("status":)"), std::string::npos) << path;
    }
    std::string resolved;
    ASSERT_TRUE(CloudPathGuard::Resolve(data_.string(), "sub/../sub/new.dmx", resolved));
    EXPECT_EQ(resolved, (fs::canonical(data_) / "sub" / "new.dmx").string());

    // A body that comes after its header is read in full: here it carries a refused path.
    Client late(port_);
    const std::string body = R"({"path":"/etc/passwd"})";
    late.Send("POST /devicecloud/v1/Magic?token=" + token + "&evt=LoadFromFile HTTP/1.1\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n");
    late.Pause();
    late.Send(body);
    EXPECT_EQ(BodyOf(late.ReadAll()), kRefused);
}

// Bodies nested past the JSON depth limit, within the body limit, are refused with 1 and the
// server answers the next request. Sent from a process of its own, where a crash fails the
// test instead of ending every other test with it.
TEST_F(CloudApiTest, BodiesNestedPastTheDepthLimitAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string token = Login();
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        const char* name;
        const char* evt;
        std::string body;
    };
    const Case cases[] = {
        {"200,000 arrays", "GetCountOfArea", nested(200000)},
        {"a request to add", "AddArea", R"({"name":"Deep","x":)" + nested(200000) + "}"},
        {"beside a path", "LoadFromFile", R"({"path":"show.dmx","x":)" + nested(200000) + "}"},
        {"a member 32 deep", "GetCountOfArea", R"({"x":)" + nested(32) + "}"},
        {"a device's address", "SetCurrentDevice", R"({"path":)" + nested(200000) + "}"},
    };
    const std::string count = R"({"device_id":"368246761717","event_data_out":{"count":1},"serial_number":0,"status":0})";
    EXPECT_EXIT(
        {
            bool all = true;
            for (const Case& c : cases) {
                const std::string answer = Magic(token, c.evt, c.body);
                const std::string next = Api("Magic?token=" + token + "&evt=GetCountOfArea");
                if (answer != kRefused || next != count) {
                    std::fprintf(stderr, "%s: %s, then %s\n", c.name, answer.c_str(), next.c_str());
                    all = false;
                }
            }
            // The child ends here without its TearDown: its engine and folder go first.
            engine_.reset();
            std::error_code ec;
            fs::remove_all(root_, ec);
            std::_Exit(all ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// "project" names the program's own copy of its project, in a folder of the program's
// choosing, and "keep" has a save kept read for it: the API refuses both, wherever they
// point, and nothing is written.
TEST_F(CloudApiTest, TheProgramsProjectCopyKeyIsRefused) {
    ControllerRig rig;  // a controller, so that the commands would reach their files
    StartEngine("usb");
    const std::string token = Login();
    const fs::path outside = root_ / "outside.dmx";
    ASSERT_EQ(engine_->Run("SaveToFile", R"({"path":")" + outside.string() + R"("})").code, 0);
    fs::copy_file(outside, data_ / "show.dmx");
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    rig.sim.ClearTranscript();

    for (const std::string& project : {outside.string(), std::string("show.dmx"), std::string("../outside.dmx")}) {
        const std::string key = R"("project":")" + project + R"(")";
        const std::pair<const char*, std::string> requests[] = {
            {"DmxQControllerDownloadScenesNameFile", R"({"area_id":1,"path":"names.csv",)" + key + "}"},
            {"DmxQControllerCompileAndDownload", R"({"area_id":1,"universe_id":1,"path":"image.bin",)" + key + "}"},
            {"DmxQControllerCompileAndDownloadTimeTrigger", R"({"area_id":1,)" + key + "}"},
            {"DmxQControllerWritePortTrigger", R"({"area_id":1,)" + key + "}"},
        };
        for (const auto& [command, body] : requests) EXPECT_EQ(Magic(token, command, body), kRefused) << command << body;
    }
    // Nor may the API have a save kept read for a download.
    EXPECT_EQ(Magic(token, "SaveToFile", R"({"path":"kept.dmx","keep":1})"), kRefused);
    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(rig.sim.Transcript().empty());  // nothing went to the controller either
    engine_.reset();  // before the controller goes
}

// A link watch sent through the API is answered with the link's state at once: the HTTP
// request ends with its answer, and no watch stays registered for it.
TEST_F(CloudApiTest, LinkWatchRequestsAnswerTheStateAndLeaveNoWatchBehind) {
    ControllerRig rig;
    StartEngine("usb");
    const std::string token = Login();
    VantoMng* controllers = (*engine_)->controller_manager;
    ASSERT_NE(controllers, nullptr);
    const size_t before = controllers->LinkWatchCount();
    const std::string connected =
        R"({"device_id":"368246761717","event_data_out":{"connected":1},"serial_number":0,"status":0})";
    for (int i = 0; i < 20000; ++i) {
        const std::string answer = Magic(token, "DmxQControllerWatchLink", "{}");
        if (answer != connected) {
            ADD_FAILURE() << "request " << i << ": " << answer;
            break;
        }
    }
    EXPECT_EQ(controllers->LinkWatchCount(), before);

    // A change of the link is told to the next request, and still leaves nothing behind.
    rig.UnplugUsb();
    EXPECT_NE(engine_->Run("DmxQControllerKeyPress", R"({"key":1})").code, zu::kOk);
    EXPECT_EQ(Magic(token, "DmxQControllerWatchLink", "{}"),
              R"({"device_id":"368246761717","event_data_out":{"connected":0},"serial_number":0,"status":0})");
    EXPECT_EQ(controllers->LinkWatchCount(), before);
    engine_.reset();  // before the controller goes
}

TEST_F(CloudApiTest, NamesTheCommandsFinallyWriteStayInsideTheDataFolder) {
    const std::string token = Login();
    const std::string ok = R"({"device_id":"368246761717","status":0})";
    {
        std::lock_guard<std::recursive_mutex> lock((*engine_)->EngineLock());
        int universe = 1;
        ASSERT_EQ((*engine_)->AddUniverse(new zuvaro::dmx::Universe(engine_->handle()), &universe), 0);
    }
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim.dmx") << "precious";
    // Links inside the folder named as the commands finally write: "evil.dmx.dmx" is saved
    // as "evil.dmx", "evil2" compiles into "evil2.<universe>", "show.bin" dumps into
    // "show.bin_<section>.tick".
    fs::create_symlink(outside / "victim.dmx", data_ / "evil.dmx");
    fs::create_symlink(outside / "image", data_ / "evil2.1");
    fs::create_symlink(outside / "dump", data_ / "show.bin_0.tick");
    const std::vector<uint8_t> image = ImageOf({Section("")});
    std::ofstream(data_ / "show.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    EXPECT_EQ(Magic(token, "SaveToFile", R"({"path":"evil.dmx.dmx"})"), kRefused);
    EXPECT_EQ(Magic(token, "SaveToFile", R"({"path":"evil.dmx.dmx.dmx"})"), kRefused);
    EXPECT_EQ(Magic(token, "CompileToFile", R"({"version":1,"area_id":1,"path":"evil2"})"), kRefused);
    EXPECT_EQ(Magic(token, "HexFile2TickFile", R"({"path":"show.bin"})"), kRefused);
    std::vector<std::string> out_there;
    for (const auto& entry : fs::directory_iterator(outside)) out_there.push_back(entry.path().filename().string());
    EXPECT_EQ(out_there, std::vector<std::string>{"victim.dmx"});
    EXPECT_EQ(ReadFile(outside / "victim.dmx"), "precious");

    // The same rules on names that stay inside: written where the engine puts them, a link
    // into the folder followed to its file.
    std::ofstream(data_ / "real.dmx") << "{}";
    fs::create_symlink("real.dmx", data_ / "alias.dmx");
    EXPECT_EQ(Magic(token, "SaveToFile", R"({"path":"plain.dmx.dmx"})"), ok);
    EXPECT_EQ(Magic(token, "SaveToFile", R"({"path":"alias.dmx.dmx"})"), ok);
    EXPECT_EQ(Magic(token, "CompileToFile", R"({"version":1,"area_id":1,"path":"image"})"), ok);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data_ / "plain.dmx")));
    EXPECT_FALSE(fs::exists(data_ / "plain.dmx.dmx"));
    EXPECT_TRUE(fs::is_symlink(data_ / "alias.dmx"));
    EXPECT_NE(ReadFile(data_ / "real.dmx"), "{}");
    EXPECT_TRUE(fs::is_regular_file(data_ / "image.1"));
}

TEST_F(CloudApiTest, UpdatePasswordReplacesTheCredential) {
    std::string token = Login("admin", "old");
    const std::string ok = R"({"device_id":"368246761717","status":0})";
    EXPECT_EQ(Api("UpdatePassword?token=" + token + "&user=admin&password=wrong&new_password=new"), kRefused);
    EXPECT_EQ(Api("UpdatePassword?token=" + token + "&user=root&password=old&new_password=new"), kRefused);
    EXPECT_EQ(Api("UpdatePassword?user=admin&password=old&new_password=new"), kRefused);
    EXPECT_EQ(Api("UpdatePassword?token=" + token + "&user=admin&password=old&new_password="), kRefused);
    EXPECT_NE(Api("Auth?user=admin&password=old"), kRefused);  // nothing changed

    EXPECT_EQ(Api("UpdatePassword?token=" + token + "&user=admin&password=old&new_password=fresh"), ok);
    EXPECT_EQ(Api("Auth?user=admin&password=old"), kRefused);
    EXPECT_NE(Api("Auth?user=admin&password=fresh"), kRefused);

    struct stat st {};
    ASSERT_EQ(::stat((conf_ / "passwd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(conf_ / "passwd").find("fresh"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(conf_)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"passwd"});  // no temporary file stays behind
}

TEST_F(CloudApiTest, HostileClientsAreCutOffWhileTheServerKeepsAnswering) {
    const std::string welcome = Response("200 OK", "text/html", R"(Welcome to zaveduv. <a href="index.html">index.html</a>)");

    // A header that sends nothing yet does not hold up others.
    Client slow(port_);
    slow.Send("GET / HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(Get(port_, "/"), welcome);

    // A header block that never ends is cut off at its limit, without an answer.
    std::string endless = "GET / HTTP/1.1\r\n";
    while (endless.size() <= DeviceCloudServer::kMaxHeaderBytes) endless += "X-Fill: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    Client flood(port_);
    flood.Send(endless);
    EXPECT_EQ(flood.ReadAll(), "");

    // A body larger than the limit is refused the same way.
    EXPECT_EQ(Exchange(port_, {"POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n{}"}), "");

    // Clients that leave before a long answer is written end nothing but their connection.
    {
        std::lock_guard<std::recursive_mutex> lock((*engine_)->EngineLock());
        for (int id = 2; id <= 5000; ++id) {
            auto* area = new zuvaro::dmx::Area(engine_->handle());
            area->id = id;
            area->name = "Area " + std::to_string(id);
            (*engine_)->areas[id] = area;
        }
    }
    std::string token = Login();
    for (int i = 0; i < 10; ++i) {
        Client gone(port_);
        gone.Send("GET /devicecloud/v1/Magic?token=" + token + "&evt=ForEachArea HTTP/1.1\r\n\r\n");
        if (i % 2 == 1) gone.Reset();
    }
    EXPECT_EQ(Get(port_, "/"), welcome);
    slow.Send("\r\n");
    EXPECT_EQ(slow.ReadAll(), welcome);
}

TEST(CloudServerLife, EngineStartsStopsOrLeavesOutTheServer) {
    uint16_t port = 0;
    std::unique_ptr<Client> pending;
    {
        TestEngine engine;
        ASSERT_NE(engine->cloud_server, nullptr);
        port = engine->cloud_server->Port();
        ASSERT_NE(port, 0);
        EXPECT_NE(BodyOf(Get(port, "/")), "<no answer>");
        pending = std::make_unique<Client>(port);
        pending->Send("GET / HTTP/1.1\r\n");
        pending->Pause();
    }
    EXPECT_EQ(pending->ReadAll(), "");  // teardown closed the unfinished connection
    Client after(port);
    EXPECT_FALSE(after.connected());  // teardown closed the listener

    setenv("ZU_CLOUD_PORT", "off", 1);
    {
        TestEngine engine;
        EXPECT_EQ(engine->cloud_server, nullptr);
        EXPECT_EQ(engine.Run("GetCountOfArea").code, 0);
    }
    setenv("ZU_CLOUD_PORT", "0", 1);
}

// A logged-in client names files in the data folder that no command may take whole: each
// command gives its code without taking the file's size in memory, sends and writes
// nothing, and the engine answers the next request.
class CloudFileLimitsTest : public CloudApiTest {
protected:
    void SetUp() override {
        rig_ = std::make_unique<ControllerRig>();
        CloudApiTest::SetUp();
        StartEngine("network", "127.0.0.1");
    }
    void TearDown() override {
        zuvaro::dmx::FileReader::SetHook(nullptr);
        CloudApiTest::TearDown();
        rig_.reset();
    }
    static void Grow(size_t) { file_limits::GrowFile(growing_.c_str()); }

    std::unique_ptr<ControllerRig> rig_;
    static std::string growing_;
};
std::string CloudFileLimitsTest::growing_;

TEST_F(CloudFileLimitsTest, FilesNoFormatAllowsGetACodeAndTheEngineGoesOn) {
    using namespace file_limits;
    const std::string token = Login();
    std::ofstream(data_ / "SC0.DAT") << "old show";
    growing_ = (data_ / "hostile").string();
    zuvaro::dmx::FileReader::SetHook(Grow);
    const std::string count = R"({"device_id":"368246761717","event_data_out":{"count":1},"serial_number":0,"status":0})";
    for (const FileCommand& c : FileCommands()) {
        for (const HostileFile& file : kHostileFiles) {
            SCOPED_TRACE(std::string(c.command) + " " + c.members + " on " + file.name);
            if (!MakeHostile(growing_, c, file.kind)) continue;  // no file of that size here
            ResetPeak();
            const long before = PeakKb();
            EXPECT_EQ(Magic(token, c.command, c.Request("", "hostile")),
                      R"({"device_id":"368246761717","status":)" + std::to_string(c.refused) + "}");
            EXPECT_LT(PeakKb() - before, kPeakSlackKb);
            if (file.kind == Hostile::kGrowing) {
                EXPECT_GT(fs::file_size(growing_), ValidContent(c.content).size());
            }
            EXPECT_EQ(Api("Magic?token=" + token + "&evt=GetCountOfArea"), count);
        }
    }
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(data_)) files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"SC0.DAT", "hostile"}));
    EXPECT_EQ(ReadFile(data_ / "SC0.DAT"), "old show");
    const auto state = rig_->sim.State();
    EXPECT_TRUE(state.received.empty());
    EXPECT_TRUE(state.firmware.empty());
}

namespace {
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

int HighestOpenFd() {
    int highest = 2;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir)) highest = std::max(highest, std::atoi(e->d_name));
        ::closedir(dir);
    }
    return highest;
}

// A child process holding `count` connections that each trickle one more byte of a header
// that never ends every `every_ms`, until it is killed. Returns once all are connected.
pid_t StartSlowClients(uint16_t port, int count, int every_ms) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls from here on: the parent has threads.
        static int fds[4096];
        const int n = count < 4096 ? count : 4096;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < n; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            ::send(fds[i], "G", 1, MSG_NOSIGNAL);
            ::usleep(1000);  // paced, so the listener's queue keeps up
        }
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        static const char text[] = "ET / HTTP/1.1\r\nX-Slow: ";
        for (unsigned k = 0;; ++k) {
            ::usleep(static_cast<useconds_t>(every_ms) * 1000);
            for (int i = 0; i < n; ++i) ::send(fds[i], &text[k % (sizeof text - 1)], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    if (pid > 0) {
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    }
    ::close(ready[0]);
    return pid;
}

// Kills and reaps a child process when it goes, however the test ends.
class EndChild {
public:
    explicit EndChild(pid_t pid) : pid_(pid) {}
    ~EndChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    EndChild(const EndChild&) = delete;
    EndChild& operator=(const EndChild&) = delete;

private:
    pid_t pid_;
};

// The soft limit of open files, put back when the test ends.
class FileLimit {
public:
    FileLimit() { ::getrlimit(RLIMIT_NOFILE, &saved_); }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool Set(rlim_t soft) {
        rlimit next = saved_;
        next.rlim_cur = std::min(soft, saved_.rlim_max);
        return ::setrlimit(RLIMIT_NOFILE, &next) == 0 && next.rlim_cur == soft;
    }
    rlim_t Soft() const { return saved_.rlim_cur; }

private:
    rlimit saved_{};
};

const std::string kWelcome =
    Response("200 OK", "text/html", R"(Welcome to zaveduv. <a href="index.html">index.html</a>)");
const std::string kDone = R"({"device_id":"368246761717","status":0})";
}  // namespace

// The engine's API server restarted with lowered limits, and floods against it. Its own suite:
// these run for seconds and are left out of the thread-checker list.
class CloudFloodTest : public CloudApiTest {
protected:
    DeviceCloudServer& Server() { return *(*engine_)->cloud_server; }
    void Restart(const std::function<void(DeviceCloudServer&)>& set) {
        DeviceCloudServer& server = Server();
        server.Stop();
        set(server);
        ASSERT_EQ(server.Start(), 0);
        port_ = server.Port();
    }
};

TEST_F(CloudFloodTest, SlowClientsAtTheLimitsLeaveRoomForRequestsAndFiles) {
    struct Case {
        const char* name;
        size_t cap;
        int reserve;
        int fd_room;  // descriptors allowed above those open now; 0 leaves the limit
        int clients;
    } cases[] = {
        {"connection cap", 40, DeviceCloudServer::kDefaultFdReserve, 0, 120},
        {"descriptor reserve", 100000, 32, 100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileLimit limit;
        if (c.fd_room > 0) {
            ASSERT_TRUE(limit.Set(static_cast<rlim_t>(HighestOpenFd() + 1 + c.fd_room)));
        }
        Restart([&](DeviceCloudServer& s) {
            s.max_connections = c.cap;
            s.fd_reserve = c.reserve;
            s.idle_timeout_ms = 2000;
            s.request_timeout_ms = 2000;
        });
        const std::string token = Login();

        const pid_t flood = StartSlowClients(port_, c.clients, 100);
        const EndChild end_flood(flood);
        ASSERT_GT(flood, 0);
        const size_t full = c.fd_room > 0 ? 50u : c.cap;
        auto start = Clock::now();
        while (Server().ConnectionCount() < full && MsSince(start) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(Server().ConnectionCount(), full);

        start = Clock::now();
        EXPECT_EQ(Get(port_, "/"), kWelcome);
        EXPECT_LT(MsSince(start), 1000);
        start = Clock::now();
        EXPECT_EQ(Magic(token, "SaveToFile", R"({"path":"flood.dmx"})"), kDone);
        EXPECT_LT(MsSince(start), 1000);
        std::error_code ec;
        EXPECT_TRUE(fs::is_regular_file(data_ / "flood.dmx", ec) && fs::file_size(data_ / "flood.dmx", ec) > 0);
        EXPECT_LE(Server().ConnectionCount(), std::min<size_t>(c.cap, static_cast<size_t>(c.clients)));
        const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(spare, 0) << "the process has no descriptor left";
        if (spare >= 0) ::close(spare);

        // Trickling never buys more time: the slow clients keep sending, yet every one is gone
        // once its time is up (2 s to the first byte, 2 s from there to a whole request).
        start = Clock::now();
        while (Server().ConnectionCount() > 0 && MsSince(start) < 8000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Server().ConnectionCount(), 0u);
    }
}

TEST_F(CloudFloodTest, HalfSentBodiesStayWithinTheBudget) {
    // 1,000 clients against the default 32 MB budget, scaled by four: 250 clients each
    // announce 1 MB and send all but its last byte, against a budget of 8 MB. Without the
    // budget they would hold 250 buffers of 1 to 2 MB.
    constexpr int kClients = 250;
    Restart([](DeviceCloudServer& s) {
        s.max_connections = 1000;  // the budget alone bounds them here
        s.body_budget = 8 * 1024 * 1024;
    });
    FileLimit limit;
    if (limit.Soft() < kClients + 1024) {
        ASSERT_TRUE(limit.Set(kClients + 1024));
    }
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak below starts from here
    const long before = StatusKb("VmRSS");

    const std::string head = "POST /devicecloud/v1/Magic?evt=GetCountOfArea HTTP/1.1\r\nContent-Length: " +
                             std::to_string(1024 * 1024) + "\r\n\r\n";
    const std::string request = head + std::string(1024 * 1024 - 1, 'x');
    std::vector<int> fds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t most_in_use = 0;
    for (int i = 0; i < kClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // paced for the listener's queue
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN) break;  // closed by the server
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) break;  // the server reads no more of it
        }
        most_in_use = std::max(most_in_use, Server().BudgetInUse());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long peak = StatusKb("VmHWM");
    EXPECT_LE(most_in_use, Server().body_budget);
    EXPECT_LE(Server().ConnectionCount(), Server().max_connections);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed blocks for a while: its memory says nothing here.
    (void)before;
    (void)peak;
#else
    // Held bodies add over 100 MB; read buffers and allocator arenas of a busy machine
    // add up to some 30 MB on their own.
    EXPECT_LT(peak - before, 48 * 1024) << "peak " << peak << " kB, before " << before << " kB";
#endif
    for (int fd : fds) ::close(fd);
    EXPECT_EQ(Get(port_, "/"), kWelcome);
}

TEST_F(CloudFloodTest, FailedLoginsAreSlowedPerAddressWithoutHoldingUpOthers) {
    Restart([](DeviceCloudServer& s) {
        s.login_delay_ms = 200;
        s.login_delay_max_ms = 800;
        s.request_timeout_ms = 1500;
    });
    const std::string token = Login();
    const std::string wrong = "Auth?user=admin&password=guess";

    // One address guessing in turn waits longer each time: 0, 200, 400, 800 ms.
    std::vector<long long> waits;
    for (int i = 0; i < 4; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(Api(wrong), kRefused);
        waits.push_back(MsSince(start));
    }
    EXPECT_LT(waits[0], 150);
    EXPECT_GE(waits[1], 180);
    EXPECT_GE(waits[3], 750);
    // The right password still gets in after its wait, and ends the waiting.
    EXPECT_NE(Api("Auth?user=admin&password=secret"), kRefused);
    auto start = Clock::now();
    EXPECT_EQ(Api(wrong), kRefused);
    EXPECT_LT(MsSince(start), 150);

    // 30 clients guessing at once against a credential of the real hashing cost.
    ASSERT_EQ(CloudCredential::Store(conf_.string(), "admin", "secret"), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> checked{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 30; ++i)
        guessers.emplace_back([&] {
            while (!stop)
                if (BodyOf(Get(port_, "/devicecloud/v1/" + wrong)) == kRefused) ++checked;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto flood_start = Clock::now();
    while (MsSince(flood_start) < 2000) {
        start = Clock::now();
        EXPECT_EQ(Get(port_, "/"), kWelcome);
        EXPECT_LT(MsSince(start), 1000);
        start = Clock::now();
        EXPECT_EQ(Api("Magic?token=" + token + "&evt=GetCountOfArea"),
                  R"({"device_id":"368246761717","event_data_out":{"count":1},"serial_number":0,"status":0})");
        EXPECT_LT(MsSince(start), 1000);
    }
    stop = true;
    for (std::thread& t : guessers) t.join();
    // Under 4 s of guessing (with the requests still queued when it stops): one check, then
    // waits of 200, 400 and 800 ms between the next, where hundreds would otherwise run.
    EXPECT_LE(checked.load(), 10);
}
