// Files no engine command may take whole, sent through the test host in a process of its own;
// a project copy held half-way while other callers are answered, and copies a drive cannot
// hold; a command that runs out of memory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "ControllerRig.h"
#include "EngineHarness.h"
#include "FileLimitCases.h"
#include "ReadGate.h"
#include "TempFolder.h"
#include "TestHost.h"
#include "core/manager/FileReader.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace file_limits;

namespace {

using Folder = TempFolder;

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sparse file of `size` bytes; false when the file system cannot hold one.
bool Sparse(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool made = fd >= 0 && ::ftruncate(fd, size) == 0;
    if (fd >= 0) ::close(fd);
    return made;
}

std::string CopyRequest(const std::string& from, const std::string& to) {
    return R"({"proj_path":")" + from + R"(","path":")" + to + R"("})";
}

// Files that grow no further than a limit: writes past it fail (EFBIG) as on a full drive.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit next = saved_;
        next.rlim_cur = std::min(bytes, saved_.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &next);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t old_signal_ = SIG_DFL;
};

}  // namespace

// The test host, in a process of its own, against a simulated controller: every file no
// format allows gets the command's code, the host's memory stays as it was, nothing reaches
// the controller or the drive, and the next command is answered.
TEST(FileLimits, TestHostGivesACodeForFilesNoFormatAllows) {
    ControllerRig rig;
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir / "SC0.DAT") << "old show";
    const std::string hostile = dir / "hostile";
    TestHost host({ZUDMX_RUN, "network", "127.0.0.1"}, {"ZU_CLOUD_PORT=off", "ZU_RUN_GROW_ON_READ=" + hostile});
    ASSERT_EQ(host.Run("GetCountOfArea").code, 0);
    for (const FileCommand& c : FileCommands()) {
        for (const HostileFile& file : kHostileFiles) {
            SCOPED_TRACE(std::string(c.command) + " " + c.members + " on " + file.name);
            if (!MakeHostile(hostile, c, file.kind)) continue;  // no file of that size here
            ResetPeak(host.Pid());
            const long before = PeakKb(host.Pid());
            EXPECT_EQ(host.Run(c.command, c.Request(dir.path.string() + "/", "hostile")).code, c.refused);
            EXPECT_LT(PeakKb(host.Pid()) - before, kPeakSlackKb);
            if (file.kind == Hostile::kGrowing) {
                EXPECT_GT(fs::file_size(hostile), ValidContent(c.content).size());
            }
            EXPECT_EQ(host.Run("GetCountOfArea").replies, std::vector<std::string>{R"({"count":1})"});
        }
    }
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{"SC0.DAT", "hostile"}));
    EXPECT_EQ(Text(dir / "SC0.DAT"), "old show");
    const auto state = rig.sim.State();
    EXPECT_TRUE(state.received.empty());
    EXPECT_TRUE(state.firmware.empty());
}

// Every name and content in a folder.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out[entry.path().filename().string()] = Text(entry.path());
    return out;
}

// A file name holding a NUL, at its start, in its middle or at its end, sent to the test
// host against a simulated controller: every command that reads or writes a file gives 1
// and takes nothing, though the names cut at the NUL ("sh", "show") are there to be read
// and written; nothing reaches the controller.
TEST(FileLimits, TestHostRefusesAFileNameHoldingANul) {
    ControllerRig rig;
    rig.sim.Configure([](SimControllerState& s) {
        s.uploads[2] = std::vector<uint8_t>(100, 7);
        s.uploads[0x80] = std::vector<uint8_t>(100, 8);
    });
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string folder = dir.path.string() + "/";
    // Commands that write a file, or read one besides the file limits' own; "@" stands for the
    // file name.
    std::vector<FileCommand> cases = {
        {"SaveToFile", R"("path":"@")", 0, 1, Content::kProject},
        {"CompileToFile", R"("version":1,"area_id":1,"path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerUpload", R"("universe_id":2,"path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerUploadProjectFile", R"("path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerCompileAndDownload", R"("area_id":1,"path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerCompileAndDownload", R"("area_id":1,"project":"@")", 0, 1, Content::kProject},
        {"DmxQControllerCompileAndDownloadSceneLink", R"("area_id":1,"path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerDownloadScenesNameFile", R"("area_id":1,"path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerCompileToFile", R"("area_id":1,"path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerCompileToFileTimeTrigger", R"("area_id":1,"path":"@")", 0, 1, Content::kBytes},
        {"DmxQControllerDownloadProjectFile", R"("proj_path":"#show","path":"@")", 0, 1, Content::kProject},
        {"DmxLightUpload", R"("path":"@")", 0, 1, Content::kBytes},
        {"ReleaseProjectCopy", R"("project":"@")", 0, 1, Content::kProject},
    };
    for (const FileCommand& c : FileCommands()) cases.push_back(c);
    const char* const names[] = {R"(\u0000show)", R"(sh\u0000ow)", R"(show\u0000)"};

    TestHost host({ZUDMX_RUN, "network", "127.0.0.1"}, {"ZU_CLOUD_PORT=off"});
    ASSERT_EQ(host.Run("GetCountOfArea").code, 0);
    for (const FileCommand& c : cases) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(c.command) + " " + c.members + " with " + name);
            for (const char* cut : {"sh", "show"}) std::ofstream(dir / cut, std::ios::binary) << ValidContent(c.content);
            const auto before = Contents(dir.path);
            EXPECT_EQ(host.Run(c.command, c.Request(folder, name)).code, zu::kFail);
            EXPECT_EQ(Contents(dir.path), before);
        }
    }
    EXPECT_EQ(host.Run("GetCountOfArea").replies, std::vector<std::string>{R"({"count":1})"});
    const auto state = rig.sim.State();
    EXPECT_TRUE(state.received.empty());
    EXPECT_TRUE(state.firmware.empty());
}

// A 2 GB project copied to a drive runs with the engine let go: held half-way, another
// caller is answered. A drive that fills up meanwhile gives 3 and keeps the show it had,
// with no part of the copy left, whether the copy was written unnamed or under a name.
TEST(FileLimits, CopyHeldHalfWayLeavesOthersAnsweredAndAFullDriveKeepsItsShow) {
    ControllerRig rig;
    TestEngine engine{"network", "127.0.0.1"};
    Folder dir;
    if (!Sparse(dir / "show.dmx", off_t{2} << 30)) GTEST_SKIP() << "no sparse 2 GB file here";
    std::ofstream(dir / "SC0.DAT") << "old show";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        zu::SetUnnamedTemporaries(unnamed);
        testsupport::ReadGate& gate = testsupport::ReadGate::Instance();
        gate.Arm(1);  // after the first piece
        zuvaro::dmx::FileReader::SetHook(testsupport::ReadGate::Hook);
        FileSizeLimit drive(16 << 20);
        auto copy = std::async(std::launch::async, [&] {
            return engine.Run("DmxQControllerDownloadProjectFile", CopyRequest(dir / "show.dmx", dir / "SC0.DAT")).code;
        });
        EXPECT_TRUE(gate.WaitHeld()) << "the copy never read its second piece";
        // Meanwhile the copy is a file without a name, or one named beside the target.
        EXPECT_EQ(Names(dir.path).size(), unnamed ? 2u : 3u);
        auto other = std::async(std::launch::async, [&] { return engine.Run("GetCountOfArea"); });
        const bool answered = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(answered) << "another caller waited for the copy";
        gate.Release();
        EXPECT_EQ(copy.get(), zu::kFileWrite);
        EXPECT_EQ(other.get().replies, std::vector<std::string>{R"({"count":1})"});
        zuvaro::dmx::FileReader::SetHook(nullptr);
        EXPECT_EQ(Names(dir.path), (std::set<std::string>{"SC0.DAT", "show.dmx"}));
        EXPECT_EQ(Text(dir / "SC0.DAT"), "old show");
    }
    zu::SetUnnamedTemporaries(true);
}

// The same through the test host onto a real file system that fills up: a small tmpfs in a
// mount namespace of the host's own.
TEST(FileLimits, TestHostCopyOntoAFullDriveGivesThreeAndLeavesNoPart) {
    ControllerRig rig;
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    if (!Sparse(dir / "show.dmx", off_t{2} << 30)) GTEST_SKIP() << "no sparse 2 GB file here";
    const std::string drive = dir / "drive";
    fs::create_directory(drive);
    TestHost host({"unshare", "-rm", "sh", "-c",
                   R"(mount -t tmpfs -o size=16m zu "$0" 2>/dev/null && exec "$1" network 127.0.0.1)", drive,
                   ZUDMX_RUN},
                  {"ZU_CLOUD_PORT=off"});
    if (host.Run("GetCountOfArea").code != 0) GTEST_SKIP() << "no mount namespace of our own here";
    // The host's view of its drive.
    const fs::path seen = "/proc/" + host.Pid() + "/root" + drive;
    std::ofstream(seen / "SC0.DAT") << "old show";
    ASSERT_EQ(Text(seen / "SC0.DAT"), "old show");
    EXPECT_TRUE(Names(drive).empty()) << "the drive is the host's own";

    ResetPeak(host.Pid());
    const long before = PeakKb(host.Pid());
    EXPECT_EQ(host.Run("DmxQControllerDownloadProjectFile", CopyRequest(dir / "show.dmx", drive + "/SC0.DAT")).code,
              zu::kFileWrite);
    EXPECT_LT(PeakKb(host.Pid()) - before, kPeakSlackKb);
    EXPECT_EQ(Names(seen), std::set<std::string>{"SC0.DAT"});
    EXPECT_EQ(Text(seen / "SC0.DAT"), "old show");
    EXPECT_EQ(host.Run("GetCountOfArea").replies, std::vector<std::string>{R"({"count":1})"});
}

// A command that runs out of memory gives 1 and leaves the engine to the next caller.
TEST(FileLimits, ACommandOutOfMemoryGivesOneAndTheEngineGoesOn) {
    TestEngine engine;
    EventData request("{}", [](EventData*) { throw std::bad_alloc(); });
    EXPECT_EQ(engine->Magic("ForEachArea", &request), zu::kFail);
    auto other = std::async(std::launch::async, [&] { return engine.RunForInt("GetCountOfArea", "{}", "count"); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the engine stayed locked";
    EXPECT_EQ(other.get(), 1);
}

namespace {
// Nested arrays, `depth` deep.
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
}  // namespace

// Text nested past the JSON depth limit, sent to the test host in a process of its own: a
// request, a member of one and a project file each get the command's failure code, and the
// next command is answered. A text a level shallower is taken.
TEST(FileLimits, TestHostRefusesTextNestedPastTheDepthLimit) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string head = R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[{"id":1,"x":)";
    std::ofstream(dir / "deep.dmx") << head + Nested(200000) + "}]}";
    struct Case {
        const char* name;
        const char* command;
        std::string request;
        int code;
    };
    const Case cases[] = {
        {"a request 200,000 deep", "GetCountOfArea", Nested(200000), zu::kFail},
        {"a member 32 deep", "GetCountOfArea", R"({"x":)" + Nested(32) + "}", zu::kFail},
        {"a member 31 deep", "GetCountOfArea", R"({"x":)" + Nested(31) + "}", zu::kOk},
        {"a key's value 200,000 deep", "AddArea", R"({"name":"Deep","id":)" + Nested(200000) + "}", zu::kFail},
        {"a project file", "LoadFromFile", R"({"path":")" + std::string(dir / "deep.dmx") + R"("})",
         zu::kBadDocument},
    };
    TestHost host({ZUDMX_RUN, "demo"}, {"ZU_CLOUD_PORT=off"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.Run(c.command, c.request).code, c.code);
        EXPECT_EQ(host.Run("GetCountOfArea").replies, std::vector<std::string>{R"({"count":1})"});
    }
}

// A request line too large for the memory the test host may take (its address space
// limited): the parse runs out of memory, the command gives 1 and the next one is answered.
TEST(FileLimits, TestHostRequestLargerThanItsMemoryGivesOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any limit here";
#else
    TestHost host({ZUDMX_RUN, "demo"}, {"ZU_CLOUD_PORT=off"});
    ASSERT_EQ(host.Run("GetCountOfArea").code, 0);  // started
    // 20 million numbers in 40 MB of text take some 320 MB as values, more than the room left.
    std::ifstream status("/proc/" + host.Pid() + "/status");
    std::string line;
    long used_kb = -1;
    while (std::getline(status, line))
        if (line.compare(0, 7, "VmSize:") == 0) used_kb = std::stol(line.substr(7));
    ASSERT_GT(used_kb, 0);
    const rlim_t limit = static_cast<rlim_t>(used_kb) * 1024 + (rlim_t{300} << 20);
    rlimit as{limit, limit};
    ASSERT_EQ(::prlimit(std::stoi(host.Pid()), RLIMIT_AS, &as, nullptr), 0);
    std::string numbers((40u << 20) + 1, '0');
    for (size_t i = 1; i < numbers.size(); i += 2) numbers[i] = ',';
    EXPECT_EQ(host.Run("GetCountOfArea", R"({"x":[)" + numbers + "]}").code, zu::kFail);
    EXPECT_EQ(host.Run("GetCountOfArea").replies, std::vector<std::string>{R"({"count":1})"});
#endif
}
