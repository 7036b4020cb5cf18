/*
 * Compiles a small show into image files on disk, then plays those images back or dumps them as
 * text, one block for each tick. Each test works in its own temporary folder, and listing that
 * folder shows which files a command created or left behind. Compiling adds the universe number to
 * the given path, and dumping adds the section number and ".tick" to the image's path. Some tests
 * compile their image first, others write one by hand to reach cases such as fades and empty
 * sections. Failure cases check the return code together with the files that remain.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>

#include "ByteText.h"
#include "CommandTestUtil.h"
#include "RenderProject.h"
#include "ShowImageTestUtil.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/model/Universe.h"

using namespace zuvaro::dmx;
namespace fs = std::filesystem;

namespace {

// Holds an engine with two universes and one fixture of three channels at the start of universe 1,
// so the red, green and blue of an effect appear on channels 1 to 3. Universe 2 stays without
// fixtures.
class ShowFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // finished folder name is read from that same string afterwards.
        std::string pattern = (fs::temp_directory_path() / "zu_show-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        for (int id : {1, 2}) {
            // AddUniverse takes the id by pointer, so it gets a separate variable for each
            // universe.
            int uid = id;
            ASSERT_EQ(mng.AddUniverse(new Universe(&mng), &uid), 0);
        }
        model = project.AddModel({3});
        fixture = project.AddFixture(model, 1, 1);
    }
    void TearDown() override {
        // With an error code the removal reports trouble there and does not throw out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string In(const std::string& name) const { return (dir / name).string(); }
    // Returns bare names in a set, so comparisons do not depend on the order in which the folder
    // is listed. Folders and pipes are listed too.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(dir)) files.insert(e.path().filename().string());
        return files;
    }
    // A file that cannot be opened reads as an empty string. Where a test expects empty content,
    // Files() has to show that the file exists.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before a command opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // Adds a static colour from tick "from" up to tick "to" on group 0 of the fixture. Calls with
    // adjoining ranges build a sequence of colours.
    void Colour(int r, int g, int b, int from, int to) {
        auto* e = project.AddEffect<EffectStaticForRGB>(from, to);
        e->r = static_cast<uint8_t>(r);
        e->g = static_cast<uint8_t>(g);
        e->b = static_cast<uint8_t>(b);
        project.Link(fixture, 0, e);
    }
    // Returns the path without the universe number, so callers add ".1" to reach the image of the
    // fixture's universe. The check is an EXPECT because ASSERT can only be used in functions that
    // return void.
    std::string Compile(const std::string& name) {
        const std::string path = In(name);
        EXPECT_EQ(engine.Run("CompileToFile", R"({"version":1,"area_id":1,"path":")" + path + "\"}").code, 0);
        return path;
    }

    TestEngine engine;
    // Members are initialised in the order of declaration: the handle needs the engine and the
    // project needs the handle, so these three lines must keep their order.
    DmxMng& mng = *engine.handle();
    RenderProject project{mng};
    fs::path dir;
    int model = 0;
    Fixture* fixture = nullptr;
};

// A tick block of the dump: its time line and channels 1..512, 16 to a line.
std::string Block(const std::string& time, const std::map<int, int>& levels) {
    std::string text = "tick:" + time + "\n";
    // Room for a space, two hex digits and the terminating zero, which is enough for levels up to
    // 255.
    char cell[4];
    for (int ch = 1; ch <= 512; ++ch) {
        // Channels missing from the map print as 00, so callers list only the lit ones.
        auto it = levels.find(ch);
        std::snprintf(cell, sizeof cell, " %02X", it == levels.end() ? 0 : it->second);
        text += cell;
        if (ch % 16 == 0) text += '\n';
    }
    return text;
}

}  // namespace

TEST_F(ShowFiles, CompileToFileWritesOneImagePerUniverse) {
    Colour(255, 0, 0, 0, 25);
    const std::string path = Compile("show");
    EXPECT_EQ(Files(), (std::set<std::string>{"show.1", "show.2"}));

    // Each file must match, byte for byte, the image built in memory for the same universe. That
    // includes universe 2, which gets a file although no fixture uses it.
    for (int universe : {1, 2}) {
        ByteBuffer built(16);
        ASSERT_EQ(mng.BuildDeviceImage(1, universe, built, {}), 0);
        EXPECT_EQ(Read(path + "." + std::to_string(universe)),
                  std::string(reinterpret_cast<const char*>(built.Data()), static_cast<size_t>(built.Unread())));
    }
    const std::string first = Read(path + ".1");
    // The last record holds for 0x19 = 25 ticks, the length of the effect, and ends with the three
    // levels FF 00 00.
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(first.data()) + first.size() - 12, 12),
              "0A 00 00 00 19 00 01 86 00 FF 00 00");
}

// Bad requests give 1 and a file that cannot be created gives 3. Version 2 is accepted without
// writing anything, so the folder must be empty after all the cases.
TEST_F(ShowFiles, CompileToFileRefusals) {
    Colour(255, 0, 0, 0, 25);
    const std::string path = In("show");
    struct Case {
        std::string json;
        int code;
    };
    const Case cases[] = {
        {R"({"version":3,"area_id":1,"path":")" + path + "\"}", 1},
        {R"({"version":1,"area_id":1})", 1},
        {R"({"area_id":1,"path":")" + path + "\"}", 1},
        {R"({"version":1,"area_id":7,"path":")" + path + "\"}", 1},  // no such area
        {R"({"version":2,"area_id":1,"path":")" + path + "\"}", 0},  // nothing to do
        {R"({"version":1,"area_id":1,"path":")" + In("missing/show") + "\"}", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(engine.Run("CompileToFile", c.json).code, c.code) << c.json;
    EXPECT_TRUE(Files().empty());
}

// Two adjoining colours give two records. Each holds 25 ticks, reported as 25 * 40 = 1000 ms.
TEST_F(ShowFiles, PlayHexFileReportsEachRecord) {
    Colour(255, 0, 0, 0, 25);
    Colour(0, 0, 255, 25, 50);
    const std::string path = Compile("show") + ".1";

    std::vector<std::string> seen;
    EventData request(R"({"path":")" + path + "\"}", [&](EventData* reply) {
        // The reply carries the frame as a pointer in text form, so the levels are read inside the
        // callback, while the record is being reported. Channel 1 is at index 1 of the frame,
        // hence the step past the first byte.
        const auto* levels = static_cast<const uint8_t*>(PointerFromText(reply->GetString("frame")));
        seen.push_back(Masked(reply->json) + " " + Hex(levels + 1, 4));
    });
    ASSERT_EQ(mng.Magic("PlayHexFile", &request), 0);
    const std::string prefix = R"({"fade_time":0,"hold_time":1000,"frame":")";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, prefix.size()), prefix);
    // The pointer text in the middle is left out of the comparison. The last 30 characters are the
    // end of the JSON and the four levels added by the callback.
    EXPECT_EQ(seen[0].substr(seen[0].size() - 30), R"(,"frame_size":512} FF 00 00 00)");
    EXPECT_EQ(seen[1].substr(seen[1].size() - 11), "00 00 FF 00");

    ExpectRefused(engine, {{"PlayHexFile", "{}"}});
    Write(In("short"), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(engine.Run("PlayHexFile", R"({"path":")" + In("short") + "\"}").code, 1);
    EXPECT_EQ(engine.Run("PlayHexFile", R"({"path":")" + In("absent") + "\"}").code, 1);
}

TEST_F(ShowFiles, TickDumpOfOneRecord) {
    Colour(255, 0, 0, 0, 2);
    const std::string path = Compile("show") + ".1";
    ASSERT_EQ(engine.Run("HexFile2TickFile", R"({"path":")" + path + "\"}").code, 0);
    const std::map<int, int> red{{1, 0xFF}};
    // A hold of two ticks gives one header line and two blocks, 40 ms apart. The "_0" in the name
    // is the number of the section.
    EXPECT_EQ(Read(path + "_0.tick"),
              "time:0.000,fade:0.000 s, hold:0.080 s\n" + Block("0.000", red) + Block("0.040", red));
}

TEST_F(ShowFiles, TickDumpInterpolatesFadesPerSection) {
    // Section 0: level 200, then a fade of 2 ticks towards 101 and a hold of 1.
    const auto image = ImageOf({Section("08 00 00 00 01 00 01 82 00 C8 08 00 02 00 01 00 01 82 00 65"),
                                Section(""), Section("04 00 00 00 01 00")});
    const std::string path = In("SCENE1.BIN");
    Write(path, image);
    ASSERT_EQ(engine.Run("HexFile2TickFile", R"({"path":")" + path + "\"}").code, 0);
    // An image with three sections gives three dumps, including one for the section without
    // records.
    EXPECT_EQ(Files(), (std::set<std::string>{"SCENE1.BIN", "SCENE1.BIN_0.tick", "SCENE1.BIN_1.tick",
                                               "SCENE1.BIN_2.tick"}));
    // The fade's first tick shows the previous level, the second the integer part of
    // the halfway level (150.5).
    EXPECT_EQ(Read(path + "_0.tick"), "time:0.000,fade:0.000 s, hold:0.040 s\n" + Block("0.000", {{1, 0xC8}}) +
                                          "time:0.040,fade:0.080 s, hold:0.040 s\n" + Block("0.040", {{1, 0xC8}}) +
                                          Block("0.080", {{1, 0x96}}) + Block("0.120", {{1, 0x65}}));
    // Read would also give an empty string for a missing file; the listing above is what shows
    // that this one was created.
    EXPECT_EQ(Read(path + "_1.tick"), "");
    // Time and levels start afresh in each section: this one begins at 0.000 with all channels at
    // 0, not at the 101 where section 0 ended.
    EXPECT_EQ(Read(path + "_2.tick"), "time:0.000,fade:0.000 s, hold:0.040 s\n" + Block("0.000", {}));
}

TEST_F(ShowFiles, TickDumpKilledWhileWritingLeavesTheOldDumpAlone) {
    Colour(255, 0, 0, 0, 2);
    const std::string path = Compile("show") + ".1";
    const std::string request = R"({"path":")" + path + "\"}";
    ASSERT_EQ(engine.Run("HexFile2TickFile", request).code, 0);
    const std::string old_dump = Read(path + "_0.tick");
    // A longer show: its dump of 3000 ticks (about 4.8 MB) runs into the file-size limit,
    // which kills the process writing it.
    Colour(0, 255, 0, 2, 3000);
    Compile("show");
    // The limit is set in a child process, so only the child is killed and the test goes on to
    // inspect what it left behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 256 KB is room for roughly 166 blocks of about 1.6 KB, so the limit strikes in the
        // middle of the dump. The first limit keeps the kill from leaving a core file.
        const rlimit no_core{0, 0}, size{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, SIG_DFL);
        // If the command returned after all, the child would leave through _exit, without running
        // the teardown that deletes the shared folder, and the signal check below would fail.
        engine.Run("HexFile2TickFile", request);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // No partly written file may remain in the folder, and the old dump must keep its content.
    EXPECT_EQ(Files(), (std::set<std::string>{"show.1", "show.2", "show.1_0.tick"}));
    EXPECT_EQ(Read(path + "_0.tick"), old_dump);
}

// Opening a pipe for reading normally waits until someone opens it for writing, so a command that
// opens its path without care would hang.
TEST_F(ShowFiles, ImageCommandsRefuseFoldersAndPipesAtOnce) {
    fs::create_directory(In("folder"));
    ASSERT_EQ(::mkfifo(In("pipe").c_str(), 0600), 0);
    for (const char* command : {"PlayHexFile", "HexFile2TickFile"}) {
        for (const char* name : {"folder", "pipe"}) {
            SCOPED_TRACE(std::string(command) + " on " + name);
            // Runs on another thread so that a blocked command can be noticed after five seconds.
            auto run = std::async(std::launch::async, [&] {
                return engine.Run(command, R"({"path":")" + In(name) + "\"}").code;
            });
            if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                ADD_FAILURE() << "the command waits for a writer";
                // A writer that comes and goes lets a blocked open return.
                const int fd = ::open(In("pipe").c_str(), O_WRONLY | O_NONBLOCK);
                // Opening without blocking fails at once if nobody is reading. Without this
                // release the get() below would wait for ever on a blocked command.
                if (fd >= 0) ::close(fd);
            }
            EXPECT_EQ(run.get(), 1);
        }
    }
    EXPECT_EQ(Files(), (std::set<std::string>{"folder", "pipe"}));
}

// Files that are too short, hold other content, contain no section or do not exist all give 1, and
// no dump appears beside them.
TEST_F(ShowFiles, TickDumpRefusals) {
    ExpectRefused(engine, {{"HexFile2TickFile", "{}"}});
    Write(In("short"), std::vector<uint8_t>(10, 0));
    Write(In("text"), std::vector<uint8_t>(64, 'x'));
    Write(In("none"), ImageOf({}));
    for (const char* name : {"short", "text", "none", "absent"})
        EXPECT_EQ(engine.Run("HexFile2TickFile", R"({"path":")" + In(name) + "\"}").code, 1) << name;
    EXPECT_EQ(Files(), (std::set<std::string>{"short", "text", "none"}));

    // A dump that cannot be created stops the command.
    Write(In("show"), ImageOf({Section(""), Section("")}));
    // A folder with the name of the first dump makes creating it fail. The command then stops with
    // 3 and never reaches section 1.
    fs::create_directory(In("show_0.tick"));
    EXPECT_EQ(engine.Run("HexFile2TickFile", R"({"path":")" + In("show") + "\"}").code, 3);
    EXPECT_FALSE(fs::exists(In("show_1.tick")));
}
