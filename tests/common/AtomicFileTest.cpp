#include "AtomicFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        dir = folder.path;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // Nothing but the named entries: no temporary file left behind.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    TempFolder folder;
    fs::path dir;
};

TEST_F(AtomicFileTest, NewAndExistingFilesGetTheBytesAndExistingModesStay) {
    const fs::path fresh = dir / "new.dmx";
    ASSERT_TRUE(zu::WriteFileAtomic(fresh, "abc", 0600));
    EXPECT_EQ(Read(fresh), "abc");
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const fs::path shared = dir / "shared.ini";
    Write(shared, "old");
    ::chmod(shared.c_str(), 0640);
    ASSERT_TRUE(zu::WriteFileAtomic(shared, "new text"));
    EXPECT_EQ(Read(shared), "new text");
    struct stat info {};
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const fs::path secret = dir / "passwd";
    Write(secret, "x");
    ::chmod(secret.c_str(), 0600);
    ASSERT_TRUE(zu::WriteFileAtomic(secret, "y"));
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), 3u);
}

TEST_F(AtomicFileTest, ASymbolicLinkStaysAndItsTargetIsReplaced) {
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "show.dmx";
    Write(target, "old");
    ::chmod(target.c_str(), 0600);
    fs::create_symlink("real/show.dmx", dir / "link.dmx");  // relative to the link's folder
    fs::create_symlink(dir / "link.dmx", dir / "chain.dmx");

    ASSERT_TRUE(zu::WriteFileAtomic(dir / "chain.dmx", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.dmx"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain.dmx"));
    EXPECT_EQ(Read(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 1);

    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_FALSE(zu::WriteFileAtomic(dir / "loop-a", "x"));
}

TEST_F(AtomicFileTest, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        fs::file_type type;
    };
    std::vector<Case> cases = {{fifo, fs::file_type::fifo}, {dir / "folder", fs::file_type::directory}};
    // A character device of our own (the same numbers as /dev/full), so a regression cannot
    // damage the machine's; creating one needs root, as CI runs.
    const fs::path device = dir / "full";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        cases.push_back({device, fs::file_type::character});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_FALSE(zu::WriteFileAtomic(c.path, "data"));
        EXPECT_EQ(fs::symlink_status(c.path).type(), c.type);
    }
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_FALSE(zu::WriteFileAtomic(dir / "missing-folder" / "x", "data"));
    EXPECT_EQ(Entries(), cases.size());
}

TEST_F(AtomicFileTest, ContentMadePieceByPieceLandsWholeOrNotAtAll) {
    const fs::path target = dir / "dump.tick";
    Write(target, "old");
    auto pieces = [](int count, bool complete) {
        return [count, complete](const zu::AtomicPut& put) {
            for (int i = 0; i < count; ++i)
                if (!put("piece ", 6)) return false;
            return complete;
        };
    };
    // Given up halfway: the old file stays and nothing is left beside it.
    EXPECT_FALSE(zu::WriteFileAtomic(target, pieces(1000, false)));
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);
    ASSERT_TRUE(zu::WriteFileAtomic(target, pieces(3, true)));
    EXPECT_EQ(Read(target), "piece piece piece ");
    ASSERT_TRUE(zu::WriteFileAtomic(target, pieces(0, true)));
    EXPECT_EQ(Read(target), "");
    EXPECT_EQ(Entries(), 1u);
}

// The descriptors this process holds open.
std::set<std::string> OpenDescriptors() {
    std::set<std::string> fds;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) fds.insert(e.path().filename().string());
    return fds;
}

// A producer that throws after a piece, out of memory or otherwise, with unnamed and named
// temporaries: the exception passes on, the old file stays, no temporary is left and no
// descriptor stays open.
TEST_F(AtomicFileTest, AProducerThatThrowsLeavesTheOldFileAndNothingOpen) {
    const fs::path target = dir / "show.dmx";
    Write(target, "old");
    for (const bool unnamed : {true, false}) {
        zu::SetUnnamedTemporaries(unnamed);
        for (const bool out_of_memory : {true, false}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (out_of_memory ? ", bad_alloc" : ", runtime_error"));
            const std::set<std::string> before = OpenDescriptors();
            auto produce = [out_of_memory](const zu::AtomicPut& put) -> bool {
                put("half a project", 14);
                if (out_of_memory) throw std::bad_alloc();
                throw std::runtime_error("writer failed");
            };
            if (out_of_memory) EXPECT_THROW(zu::WriteFileAtomic(target, produce), std::bad_alloc);
            else EXPECT_THROW(zu::WriteFileAtomic(target, produce), std::runtime_error);
            EXPECT_EQ(OpenDescriptors(), before);
            EXPECT_EQ(Read(target), "old");
            EXPECT_EQ(Entries(), 1u);
        }
    }
    zu::SetUnnamedTemporaries(true);
}

// A child process that saves `data` to `path` over and over until it is killed with SIGKILL
// `after_us` into its saves. Returns once the child is gone.
void KillWhileSaving(const fs::path& path, const std::string& data, int after_us) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const std::string target = path.string();
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        for (;;) zu::WriteFileAtomic(target, data);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(after_us));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(AtomicFileTest, ASaveKilledWhileWritingLeavesNoExtraFile) {
    const fs::path target = dir / "show.dmx";
    const std::string old_text(64 * 1024, 'o');
    const std::string new_text(8 * 1024 * 1024, 'n');
    Write(target, old_text);
    // Killed at many points of the write: the target is whole. The unnamed file gets a name
    // only to be renamed over the target; a kill between the two leaves that name, which
    // the next save removes: the folder then holds the target alone.
    for (int round = 0; round < 12; ++round) {
        KillWhileSaving(target, new_text, 2000 + round * 3000);
        const std::string now = Read(target);
        EXPECT_TRUE(now == old_text || now == new_text) << "round " << round << ": " << now.size() << " bytes";
        if (Entries() > 1) {
            ASSERT_TRUE(zu::WriteFileAtomic(target.string(), now));
        }
        EXPECT_EQ(Entries(), 1u) << "round " << round;
    }
}

TEST_F(AtomicFileTest, NamedTemporariesOfDeadProcessesGoOnTheNextSave) {
    // Where the file system has no unnamed files, a killed save leaves "NAME.~PID.N".
    zu::SetUnnamedTemporaries(false);
    const fs::path target = dir / "show.dmx";
    Write(target, "old");
    for (int round = 0; round < 3; ++round) KillWhileSaving(target, std::string(8 * 1024 * 1024, 'n'), 5000);

    // A process that has ended: a child that exited at once.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    Write(dir / ("show.dmx.~" + dead + ".3"), "stale");
    Write(dir / "show.dmx.~1.0", "init runs");                   // a running process keeps its own
    Write(dir / ("other.dmx.~" + dead + ".0"), "other name");     // another file's are not ours to take
    Write(dir / ("show.dmx.~" + dead + ".x"), "not a temporary");  // nor names of another shape

    ASSERT_TRUE(zu::WriteFileAtomic(target, "new"));
    zu::SetUnnamedTemporaries(true);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"show.dmx", "show.dmx.~1.0", "other.dmx.~" + dead + ".0",
                                            "show.dmx.~" + dead + ".x"}));
    EXPECT_EQ(Read(target), "new");
}

}  // namespace
