/*
 * Checks the folder, file list, asset, clock and console helpers of AppUtil against the real file
 * system and the running process, without mocks. Listing tests build their input in a TempTree,
 * call AppUtil and compare the whole result, so order and duplicates count as much as content. The
 * asset test goes through the process-wide table of AppAssets and clears it again at its end. The
 * console test forks, because the flag it looks at lasts as long as its process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "AppAssets.h"
#include "AppUtil.h"
#include "TempTree.h"

namespace fs = std::filesystem;

TEST(AppUtilFiles, AppDirectoryIsTheProgramsFolder) {
    // Taken from the kernel's link to the running program, so the test holds wherever the binary
    // is built or started from.
    const std::string expected = fs::read_symlink("/proc/self/exe").parent_path().string();

    std::string dir = "old";
    ASSERT_TRUE(AppUtil::platform_GetAppDirectory(dir));
    EXPECT_EQ(dir, expected);

    // The buffer overload keeps the trailing slash that the string overload drops. One char more
    // than the text is exactly enough, since the NUL must fit too.
    const std::string withSlash = expected + "/";
    std::vector<char> buffer(withSlash.size() + 1, 'x');
    ASSERT_TRUE(AppUtil::platform_GetAppDirectory(buffer.data(), static_cast<int32_t>(buffer.size())));
    EXPECT_STREQ(buffer.data(), withSlash.c_str());

    // Too small by the NUL, null or empty: false and the buffer is untouched.
    std::vector<char> small(withSlash.size(), 'x');
    EXPECT_FALSE(AppUtil::platform_GetAppDirectory(small.data(), static_cast<int32_t>(small.size())));
    EXPECT_EQ(small[0], 'x');
    EXPECT_FALSE(AppUtil::platform_GetAppDirectory(small.data(), 0));
    EXPECT_FALSE(AppUtil::platform_GetAppDirectory(small.data(), -1));
    EXPECT_FALSE(AppUtil::platform_GetAppDirectory(nullptr, 100));
    EXPECT_EQ(small[0], 'x');
}

TEST(AppUtilFiles, CreateDirMakesOneLevelOnly) {
    TempTree tree;
    const std::string show = tree.Path("show");
    EXPECT_TRUE(AppUtil::platform_CreateDir(show.c_str()));
    EXPECT_TRUE(fs::is_directory(show));
    EXPECT_FALSE(AppUtil::platform_CreateDir(show.c_str()));  // exists
    // Parents are not made: with `a` absent, `a/b` must fail and leave no `a` behind.
    EXPECT_FALSE(AppUtil::platform_CreateDir(tree.Path("a/b").c_str()));
    EXPECT_FALSE(fs::exists(tree.Path("a")));
    EXPECT_FALSE(AppUtil::platform_CreateDir(nullptr));
    EXPECT_FALSE(AppUtil::platform_CreateDir(""));
}

class GetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names pull the matching rules apart: extensions in both cases, one-letter stems, a
        // name without a dot and a hidden file. The hidden file and the two files in sub-folders
        // would fit `*.fmd`, yet must stay out of the lists.
        for (const char* name : {"b.txt", "a.fmd", "C.FMD", "x.f", "fmd", "photo.jpg", "logo.PNG", ".hidden.fmd"})
            tree.Write(std::string("lib/") + name, "x");
        tree.Write("lib/models/inner.fmd", "x");
        tree.Write("lib/.cache/c.fmd", "x");
    }
    // An empty dir stands for the fixture's lib folder here, so the test of the current directory
    // has to call GetFiles itself.
    std::vector<std::string> List(const std::string& pattern, std::string dir = "") {
        if (dir.empty()) dir = tree.Path("lib");
        std::vector<std::string> files;
        AppUtil::GetFiles(dir.c_str(), pattern.c_str(), files);
        return files;
    }
    std::string In(const std::string& name) { return tree.Path("lib/") + name; }
    TempTree tree;
};

// Expected names are in byte order, where capitals come before small letters: C.FMD precedes
// a.fmd. `*.*` also takes `fmd`, which has no dot. Blanks around a piece are dropped, and an empty
// pattern takes nothing.
TEST_F(GetFilesTest, PatternsTakeTheirFilesInNameOrder) {
    struct Case {
        std::string pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.*", {"C.FMD", "a.fmd", "b.txt", "fmd", "logo.PNG", "photo.jpg", "x.f"}},
        {"*", {"C.FMD", "a.fmd", "b.txt", "fmd", "logo.PNG", "photo.jpg", "x.f"}},
        {"*.fmd", {"C.FMD", "a.fmd"}},
        {"*.jpg;*.png", {"logo.PNG", "photo.jpg"}},
        {"*.jpg; *.txt", {"b.txt", "photo.jpg"}},
        {"?.fmd", {"C.FMD", "a.fmd"}},
        {"b.*", {"b.txt"}},
        {"*.dmx", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& name : c.names) expected.push_back(In(name));
        EXPECT_EQ(List(c.pattern), expected) << "pattern " << c.pattern;
    }
}

TEST_F(GetFilesTest, AppendsAndJoinsWithOneSlash) {
    std::vector<std::string> files{"kept"};
    // The folder already ends in a slash, so comparing with In() shows that no second one is
    // added. The two calls list the same files twice, because results are appended without
    // removing duplicates.
    const std::string dir = tree.Path("lib/");
    AppUtil::GetFiles(dir.c_str(), "*.fmd", files);
    AppUtil::GetFiles(dir.c_str(), "*.fmd", files);
    EXPECT_EQ(files, (std::vector<std::string>{"kept", In("C.FMD"), In("a.fmd"), In("C.FMD"), In("a.fmd")}));

    files = {"kept"};
    AppUtil::GetFiles(tree.Path("missing").c_str(), "*.*", files);
    AppUtil::GetFiles(In("b.txt").c_str(), "*.*", files);  // a file, not a directory
    AppUtil::GetFiles(nullptr, "*.*", files);
    EXPECT_EQ(files, std::vector<std::string>{"kept"});
}

TEST_F(GetFilesTest, EmptyDirMeansTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process. It is put back before the check and
    // before the fixture removes the folder.
    fs::current_path(tree.Path("lib"));
    std::vector<std::string> files;
    AppUtil::GetFiles("", "*.fmd", files);
    fs::current_path(before);
    // An empty dir puts no prefix on the names, not even `./`.
    EXPECT_EQ(files, (std::vector<std::string>{"C.FMD", "a.fmd"}));
}

TEST(AppUtilFilesLimit, WalkStopsAt65536EntriesCountingDirectories) {
    TempTree tree;
    // d0 to d9 sort before the f names, so all ten folders have used up their share of the limit
    // before the first file is taken.
    for (int i = 0; i < 10; ++i) tree.Dir("big/d" + std::to_string(i));
    char name[32];
    for (int i = 0; i < 65530; ++i) {
        // Padding to five digits makes byte order equal to number order. The walk therefore leaves
        // out the last five files, f65525 to f65529.
        std::snprintf(name, sizeof name, "/f%05d", i);
        std::FILE* f = std::fopen((tree.Path("big") + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::vector<std::string> files;
    AppUtil::GetFiles(tree.Path("big").c_str(), "*.*", files);
    // The folder itself and its ten sub-folders leave room for 65,525 files.
    ASSERT_EQ(files.size(), 65525u);
    EXPECT_EQ(files.back(), tree.Path("big/f65524"));
}

TEST(AppUtilAssets, AssetBytesFromTheRegisteredTable) {
    static const char header[] = "HEAD\0payload";  // 12 bytes and a NUL
    static const char other[] = "other";
    // sizeof counts the closing NUL, so the first asset is 13 bytes long: a skip of 13 gives an
    // empty text and 14 fails. The second entry with id 7 must never be reached.
    const AppAsset table[] = {{7, header, sizeof header}, {300, other, 5}, {7, other, 5}};
    AppAssets::Register(table, 3);

    struct Case {
        int id, skip;
        bool found;
        std::string text;
    };
    const Case cases[] = {
        {7, 0, true, std::string(header, sizeof header)},  // NULs kept; the first id wins
        {7, 5, true, std::string("payload", 8)},
        {7, 13, true, ""},                           // skip equals the size
        {0x10000 + 7, 5, true, std::string("payload", 8)},  // low 16 bits
        {300, 2, true, "her"},
        {7, 14, false, "untouched"},  // beyond the asset
        {7, -1, false, "untouched"},
        {8, 0, false, "untouched"},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        EXPECT_EQ(AppUtil::AssetToString(c.id, text, c.skip), c.found) << c.id << "+" << c.skip;
        EXPECT_EQ(text, c.text) << c.id << "+" << c.skip;
    }

    // Registering null empties the table, so the lookup that worked above now fails and later
    // tests find no entries of this one.
    AppAssets::Register(nullptr, 0);
    std::string text = "untouched";
    EXPECT_FALSE(AppUtil::AssetToString(7, text, 0));
    EXPECT_EQ(text, "untouched");
}

TEST(AppUtilClock, TimeStringIsLocalTimeWithMilliseconds) {
    auto stamp = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
        return std::string(text);
    };
    // The second can change during the call, so one stamp is taken before it and one after, and
    // either may match.
    const std::string before = stamp(std::time(nullptr));
    const std::string now = AppUtil::getCurTimeString();
    const std::string after = stamp(std::time(nullptr));
    ASSERT_TRUE(std::regex_match(now, std::regex(R"(\d{8}_\d{6}\.\d{3})"))) << now;
    // Date, underscore and time take 8 + 1 + 6 = 15 characters; the milliseconds after them cannot
    // be predicted.
    const std::string seconds = now.substr(0, 15);
    EXPECT_TRUE(seconds == before || seconds == after) << now;
}

TEST(AppUtilConsole, MarkerIsPrintedOncePerProcess) {
    // A fresh process, so the once-only flag starts clear however the tests are run.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        AppUtil::OpenConsole();
        AppUtil::OpenConsole();
        // _exit neither flushes stdio nor runs exit handlers, so the marker arrives only because
        // OpenConsole flushes stdout itself. It also keeps the child from going on with the
        // remaining tests.
        _exit(0);
    }
    // The parent has to drop its own write end, or read would never report the end of the stream
    // and the loop below would hang.
    close(pipeFds[1]);
    std::string out;
    char chunk[256];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(out, "====== start here ======\n");
}
