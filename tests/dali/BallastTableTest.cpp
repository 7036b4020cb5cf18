/*
 * Sends named commands with JSON arguments through a test rig and checks the result code, the
 * replies and what changed in the ballast table, in files, on the bus and in simulated gear. The
 * file tests save and load the table and compare a dump from before with one from after to prove
 * that a refused file left no trace. The query tests fill the table from a file and expect no bus
 * traffic. The group and info tests add simulated gear, so that a value can be followed from the
 * table to the gear and back. Expected replies are built as exact text, which makes key order and
 * number format part of what is checked.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BallastFile.h"
#include "DaliTestRig.h"

namespace fs = std::filesystem;

namespace {

// Gives a braced list a type and wraps it in parentheses, without which the test macros would
// split it at its commas.
std::vector<std::string> Texts(std::initializer_list<std::string> list) { return list; }

class TempDir {
public:
    // mkdtemp replaces the X characters in the buffer itself, so afterwards pattern holds the real
    // name. On failure path stays empty, and the destructor then removes nothing.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "dali-table-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return (fs::path(path) / name).string(); }
    std::string path;
};

// A file that is missing or cannot be opened gives an empty string, so a comparison with expected
// text fails normally.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The path is pasted in without escaping. The NUL tests rely on that: a backslash sequence in a
// file name reaches the parser as a JSON escape.
std::string PathJson(const std::string& path) { return R"({"path":")" + path + R"("})"; }

// A run without replies gives an empty string, so the caller's comparison fails instead of reading
// past the end of the list.
std::string Info(DaliTestRig& rig, int a) {
    DaliRun run = rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}");
    return run.replies.empty() ? "" : run.replies[0];
}

// Every entry's table info.
std::string TableDump(DaliTestRig& rig) {
    // The info text does not show whether an entry is online, so the list of online addresses is
    // added at the end. Without it, a load that changed only that state would go unnoticed.
    std::string out;
    for (int a = 0; a < 64; ++a) out += Info(rig, a) + "\n";
    return out + rig.Run("QueryAllBallast").replies.at(0);
}

// 16 values: the given ones first, then `rest`.
std::string List16(std::vector<int> values, int rest) {
    // Pads or cuts to exactly 16: the values {40} with rest 255 become 40 followed by fifteen
    // times 255.
    values.resize(16, rest);
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + std::to_string(values[i]);
    return s + "]";
}

std::string List(const std::vector<int>& values) {
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + std::to_string(values[i]);
    return s + "]";
}

// first, first + 1, ..., 15
std::vector<int> From(int first) {
    // From(13) gives 13, 14, 15 and From(0) all sixteen positions. It is used for the entries that
    // a short list in a file or request leaves unknown.
    std::vector<int> out;
    for (int i = first; i < 16; ++i) out.push_back(i);
    return out;
}

// The positions of unknown scenes and groups follow when there are some.
std::string InfoText(std::vector<int> scenes, std::vector<int> temps, std::vector<int> types,
                     std::vector<int> groups, const std::vector<int>& unknown_scenes = {},
                     const std::vector<int>& unknown_groups = {}) {
    // Short lists are filled with what an untouched entry reports: level 255, colour temperature
    // 0, type 6 and no group. A test therefore names just the leading values it cares about, and
    // leaves out the unknown lists when everything is known.
    std::string text = R"({"scenes":)" + List16(scenes, 255) + R"(,"scenes_color_temp":)" +
                       List16(temps, 0) + R"(,"scenes_type":)" + List16(types, 6) +
                       R"(,"groups":)" + List16(groups, 0);
    if (!unknown_scenes.empty()) text += R"(,"unknown_scenes":)" + List(unknown_scenes);
    if (!unknown_groups.empty()) text += R"(,"unknown_groups":)" + List(unknown_groups);
    return text + "}";
}

}  // namespace

TEST(DaliBallastFile, FreshTableSavesItsExactText) {
    DaliTestRig rig;
    TempDir dir;
    const std::string path = dir.File("table.json");
    ASSERT_EQ(rig.Run("SaveToFile", PathJson(path)).code, 0);

    // Nothing is known yet: every entry lists all its groups and scenes as unknown.
    std::string expected = R"({"ballasts":[)";
    for (int a = 0; a < 64; ++a) {
        expected += (a ? "," : "") + std::string(R"({"addr":)") + std::to_string(a) +
                    R"(,"online":false,"groups":[)";
        for (int g = 0; g < 16; ++g) expected += g ? ",false" : "false";
        expected += R"(],"scenes":[)";
        for (int n = 0; n < 16; ++n) expected += n ? ",255" : "255";
        expected += R"(],"unknown_groups":)" + List(From(0)) + R"(,"unknown_scenes":)" + List(From(0)) + "}";
    }
    expected += R"(],"doctype":"","versioncode":1})";
    EXPECT_EQ(ReadFile(path), expected);
    // A single directory entry means that the save left no helper file beside the table.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    // Loading it back leaves scene types and colour temperatures alone, and says the file
    // holds none.
    ASSERT_EQ(rig.Run("SetBallastSenceInfo",
                      R"({"addr":2,"scenes":[40],"scenes_color_temp":[300],"scenes_type":[255]})")
                  .code,
              0);
    const DaliRun load = rig.Run("LoadFromFile", PathJson(path));
    ASSERT_EQ(load.code, 0);
    EXPECT_EQ(load.replies, Texts({R"({"no_colour_temps":1})"}));
    // Level 40 is gone, because the file gives 255 for scene 0 and lists it as unknown. The 300
    // and the type 255 are still there, because the file does not mention them.
    EXPECT_EQ(Info(rig, 2), InfoText({}, {300}, {255}, {}, From(0), From(0)));
}

// Scene types and colour temperatures go into the file with an entry that has a colour scene,
// and come back from it into a new library; values of the wrong type or out of range are
// skipped, and an entry listed offline is no longer owed a "Write".
TEST(DaliBallastFile, ColourScenesSurviveASaveAndALoad) {
    TempDir dir;
    const std::string path = dir.File("table.json");
    {
        // This rig lives only inside the block. The one created after it starts with an empty
        // table, so what it reports about entry 2 can only come from the file.
        DaliTestRig rig;
        ASSERT_EQ(rig.Run("SetBallastSenceInfo",
                          R"({"addr":2,"scenes":[40,50,60],"scenes_color_temp":[300,0,65535],"scenes_type":[255,6,255]})")
                      .code,
                  0);
        ASSERT_EQ(rig.Run("SaveToFile", PathJson(path)).code, 0);
    }
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find(R"("scenes_type":[255,6,255,6,6,6,6,6,6,6,6,6,6,6,6,6],"scenes_color_temp":[300,0,65535,0,)"),
              std::string::npos);
    // Only entry 2 carries them.
    EXPECT_EQ(text.find("scenes_type"), text.rfind("scenes_type"));
    DaliTestRig rig;
    const DaliRun load = rig.Run("LoadFromFile", PathJson(path));
    EXPECT_EQ(load.code, 0);
    // A file that does hold colour temperatures brings no "no_colour_temps" reply, unlike the
    // fresh table above.
    EXPECT_TRUE(load.replies.empty());
    EXPECT_EQ(Info(rig, 2), InfoText({40, 50, 60}, {300, 0, 65535}, {255, 6, 255}, {}, From(3), From(0)));

    WriteFile(path, R"({"ballasts":[{"addr":3,"online":false,"unwritten":true,"scenes":[10,20,30],)"
                    R"("scenes_type":[255,"255",256],"scenes_color_temp":[200,70000,null]}]})");
    EXPECT_EQ(rig.Run("LoadFromFile", PathJson(path)).code, 0);
    // Only the first type and temperature are taken. The text "255" and the number 256 leave type
    // 6 in place; 70000 is above 65535 and null is no number, so those temperatures stay 0. The
    // three levels are valid and become known.
    EXPECT_EQ(Info(rig, 3), InfoText({10, 20, 30}, {200}, {255}, {}, From(3), From(0)));
    // Nothing answers at 3 and the entry is listed offline: the "Write" owes it nothing.
    EXPECT_EQ(rig.Run("Write").code, 0);
}

TEST(DaliBallastFile, LoadTakesOnlyWhatIsValid) {
    DaliTestRig rig;
    TempDir dir;
    const std::string path = dir.File("in.json");
    // Mixes good and bad values at the same positions: in entry 1 the group value 1 is no boolean,
    // and the levels 300 and -1 are out of range. A list member that is no object is passed over,
    // and the last entry has no "addr" and so lands on entry 0.
    WriteFile(path, R"({"ballasts":[)"
                    R"({"addr":1,"online":true,"groups":[true,1,false,true],"scenes":[10,300,-1,20]},)"
                    R"({"addr":2,"online":1,"scenes":[5,6,7]},)"
                    R"("junk",)"
                    R"({"online":true,"groups":[false,true]}],"doctype":"x","versioncode":9})");
    EXPECT_EQ(rig.Run("LoadFromFile", PathJson(path)).code, 0);
    // What the file does not give (or gives with the wrong type) stays unknown.
    std::vector<int> unknown_scenes = From(4), unknown_groups = From(4);
    // Positions 1 and 2 held the bad levels and 4 to 15 were not given, so the list reads 1, 2, 4,
    // ..., 15. Inserting at the front keeps it ascending, as the reply has it.
    unknown_scenes.insert(unknown_scenes.begin(), {1, 2});
    unknown_groups.insert(unknown_groups.begin(), 1);
    EXPECT_EQ(Info(rig, 1), InfoText({10, 255, 255, 20}, {}, {}, {1, 0, 0, 1}, unknown_scenes, unknown_groups));
    EXPECT_EQ(Info(rig, 2), InfoText({5, 6, 7}, {}, {}, {}, From(3), From(0)));
    EXPECT_EQ(Info(rig, 0), InfoText({}, {}, {}, {0, 1}, From(0), From(2)));
    // Entry 2 is absent because its "online" is the number 1 and not a boolean, though its levels
    // were accepted.
    EXPECT_EQ(rig.Run("QueryAllBallast").replies, Texts({R"({"addrs":[0,1]})"}));
}

// An entry whose "addr" is there but is no short address (an int 0..63) names no entry: the
// file is refused and the table stays as it was; an entry without "addr" is entry 0.
TEST(DaliBallastFile, AnEntryWithoutAShortAddressRefusesTheFile) {
    DaliTestRig rig;
    TempDir dir;
    const std::string path = dir.File("in.json");
    ASSERT_EQ(rig.Run("SetBallastSenceInfo", R"({"addr":0,"scenes":[40]})").code, 0);
    const std::string before = TableDump(rig);
    // 4294967299 is 2^32 + 3 and would turn into address 3 if it were cut to 32 bits. The valid
    // entry 5 stands before the bad one in each file, so an unchanged dump also proves that
    // nothing is applied before the whole list has been checked.
    for (const char* addr : {R"("3")", "3.0", "null", "true", "[3]", "-1", "64", "4294967299"}) {
        WriteFile(path, std::string(R"({"ballasts":[{"addr":5,"online":true,"scenes":[9]},)") + R"({"addr":)" +
                            addr + R"(,"online":true,"groups":[true],"scenes":[10]}]})");
        EXPECT_EQ(rig.Run("LoadFromFile", PathJson(path)).code, 1) << addr;
        EXPECT_EQ(TableDump(rig), before) << addr;
    }
    WriteFile(path, R"({"ballasts":[{"online":true,"scenes":[10]}]})");
    EXPECT_EQ(rig.Run("LoadFromFile", PathJson(path)).code, 0);
    // Scene 0 goes from 40 to 10, which shows that the same table still takes a file after all the
    // refusals.
    EXPECT_EQ(Info(rig, 0), InfoText({10}, {}, {}, {}, From(1), From(0)));
}

TEST(DaliBallastFile, UnreadableFilesChangeNothing) {
    DaliTestRig rig;
    TempDir dir;
    const std::string valid = R"({"ballasts":[{"addr":4,"online":true}]})";
    const std::string big = dir.File("big.json");
    // Trailing spaces keep the JSON valid, so size is the only ground for refusing this file.
    WriteFile(big, valid + std::string(BallastFile::kMaxBytes, ' '));
    // The closing bracket and brace are missing here. In this file and the next two, entry 4 would
    // come online if a load took any part of them, and the dump would show it.
    WriteFile(dir.File("bad.json"), R"({"ballasts":[{"addr":4,"online":true})");
    WriteFile(dir.File("nolist.json"), R"({"ballast":[{"addr":4,"online":true}]})");
    WriteFile(dir.File("notalist.json"), R"({"ballasts":{"addr":4,"online":true}})");
    WriteFile(dir.File("empty.json"), "");
    fs::create_directory(dir.File("folder"));
    const std::string before = TableDump(rig);
    // The last two names reach no regular file: one is a directory and the other is never created.
    for (const char* name : {"big.json", "bad.json", "nolist.json", "notalist.json", "empty.json", "folder", "missing.json"}) {
        EXPECT_EQ(rig.Run("LoadFromFile", PathJson(dir.File(name))).code, 1) << name;
        EXPECT_EQ(TableDump(rig), before) << name;
    }
    EXPECT_EQ(rig.Run("LoadFromFile", "{}").code, 1);
    EXPECT_EQ(TableDump(rig), before);
    // A file of exactly the largest size is read.
    WriteFile(big, valid + std::string(BallastFile::kMaxBytes - valid.size(), ' '));
    EXPECT_EQ(rig.Run("LoadFromFile", PathJson(big)).code, 0);
    EXPECT_EQ(rig.Run("QueryAllBallast").replies, Texts({R"({"addrs":[4]})"}));
}

namespace {
// Nested(2, "1") gives [[1]]. The text is twice the depth long, plus what is inside.
std::string Nested(size_t depth, const std::string& inside = "") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}
}  // namespace

// JSON nested deeper than 32 levels, in a file or a request, is refused with 1 before the
// parser's recursion can exhaust the stack; the table and the bus stay as they were.
TEST(DaliBallastFile, TooDeeplyNestedJsonIsRefused) {
    DaliTestRig rig;
    rig.AddGear(GearAt(5));
    TempDir dir;
    // The outer object is left open on purpose, so that each case can add one more member and
    // close it. That object counts as a level itself: with 32 arrays inside the depth is 33, with
    // 31 it is 32 and still allowed.
    const std::string table = R"({"ballasts":[{"addr":4,"online":true}])";
    struct Case {
        const char* name;
        std::string text;
        int code;
    };
    const Case files[] = {
        {"150000 arrays", Nested(150000), 1},
        {"scenes 40 deep", R"({"ballasts":[{"addr":4,"online":true,"scenes":)" + Nested(40, "1") + "}]}", 1},
        {"a member 33 deep", table + R"(,"x":)" + Nested(32) + "}", 1},
        {"a member 32 deep", table + R"(,"x":)" + Nested(31) + "}", 0},
    };
    for (const Case& c : files) {
        // Makes sure that a refusal comes from the depth and not from the size limit.
        ASSERT_LE(c.text.size(), BallastFile::kMaxBytes) << c.name;
        // Taken anew for each case, because a file that is accepted changes the table.
        const std::string before = TableDump(rig);
        WriteFile(dir.File("deep.json"), c.text);
        EXPECT_EQ(rig.Run("LoadFromFile", PathJson(dir.File("deep.json"))).code, c.code) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(TableDump(rig), before) << c.name;
        } else {
            EXPECT_EQ(rig.Run("QueryAllBallast").replies, Texts({R"({"addrs":[4]})"})) << c.name;
        }
    }

    // Requests come straight from memory and no file size limit applies to them, so these can be
    // far longer: a million arrays make two million characters.
    const Case requests[] = {
        {"a million arrays", Nested(1000000), 1},
        {"addrs a million deep", R"({"group_addr":1,"addrs":)" + Nested(1000000, "5") + "}", 1},
        {"a member 33 deep", R"({"group_addr":1,"x":)" + Nested(32) + "}", 1},
    };
    // Frames sent before this point would otherwise count against the first request.
    rig.iface.ClearFrames();
    for (const Case& c : requests) {
        EXPECT_EQ(rig.Run("AddBallastToGroup", c.text).code, c.code) << c.name;
        EXPECT_TRUE(rig.Frames().empty()) << c.name;
    }
    // Checks the same border directly on the parsed data: the object plus 32 arrays is one level
    // too many, and with 31 it passes.
    EXPECT_TRUE(EventData(R"({"x":)" + Nested(32) + "}").Malformed());
    EXPECT_FALSE(EventData(R"({"x":)" + Nested(31) + "}").Malformed());
    EXPECT_EQ(rig.bus().GearAt(5)->groups(), 0u);
}

TEST(DaliBallastFile, AFailedSaveKeepsTheOldFile) {
    DaliTestRig rig;
    TempDir dir;
    const std::string path = dir.File("table.json");
    WriteFile(path, "old table");
    // A missing directory, a missing path and a directory in place of the file all give 3, the
    // same code as a write that fails on the way.
    EXPECT_EQ(rig.Run("SaveToFile", PathJson(dir.File("no/such/dir.json"))).code, 3);
    EXPECT_EQ(rig.Run("SaveToFile", "{}").code, 3);
    EXPECT_EQ(rig.Run("SaveToFile", PathJson(dir.path)).code, 3);  // a folder is in the way

    // The disk takes only a few bytes: the write fails half way.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Writing beyond the file size limit raises SIGXFSZ, which ends the process by default. When
    // it is ignored, the write returns an error that the save can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The code is kept and checked later, after limit and handler are back, so that no check runs
    // and no output is written under the small limit.
    const int code = rig.Run("SaveToFile", PathJson(path)).code;
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(code, 3);
    // The old text survives in full, so a save must not truncate the target before the new content
    // has been written completely.
    EXPECT_EQ(ReadFile(path), "old table");
    // The half-written data has to be cleaned up as well: only the old file is in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    EXPECT_EQ(rig.Run("SaveToFile", PathJson(path)).code, 0);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(ReadFile(path).rfind(R"({"ballasts":[{"addr":0,"online":false,)", 0), 0u);
}

// A file name holding a NUL, at its start, in its middle or at its end: saving and loading
// give 1 and touch nothing, though the names cut at the NUL ("t", "t.json") are there to be
// written and read.
TEST(DaliBallastFile, AFileNameHoldingANulNamesNoOtherFile) {
    DaliTestRig rig;
    TempDir dir;
    const std::string table = R"({"ballasts":[{"addr":1,"online":true,"groups":[true]}]})";
    WriteFile(dir.File("t"), table);
    WriteFile(dir.File("t.json"), table);
    const std::string before = TableDump(rig);
    for (const char* command : {"SaveToFile", "LoadFromFile"}) {
        // These are raw strings: the six characters of the escape go into the request as they are,
        // and the JSON parser turns them into the NUL.
        for (const char* name : {R"(\u0000t.json)", R"(t\u0000.json)", R"(t.json\u0000)"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            // The code is 1, as for a bad argument, and not the 3 of a save that fails on disk.
            EXPECT_EQ(rig.Run(command, PathJson(dir.File(name))).code, 1);
            EXPECT_EQ(ReadFile(dir.File("t")), table);
            EXPECT_EQ(ReadFile(dir.File("t.json")), table);
            // Still only the two files from the start, so the save did not create a third one
            // under a shortened name.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
            EXPECT_EQ(TableDump(rig), before);
        }
    }
}

// A file name that is not UTF-8 is refused with 1, as every engine text that is not: the
// file of that name is neither read nor written, and no other file appears.
TEST(DaliBallastFile, AFileNameThatIsNotUtf8IsRefused) {
    DaliTestRig rig;
    TempDir dir;
    const std::string before = TableDump(rig);
    // Each sequence breaks UTF-8 in another way: a lead byte without its continuation,
    // continuation bytes alone, an overlong form, a surrogate and a sequence cut short.
    for (const char* bad : {"\xC3\x28", "\xA0\xA1", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"}) {
        const std::string name = std::string("t") + bad + ".json";
        const std::string table = R"({"ballasts":[{"addr":1,"online":true,"groups":[true]}]})";
        // A Linux file system accepts these bytes in a name, so the file really exists and the
        // refusal cannot come from a failed open.
        WriteFile(dir.File(name), table);
        for (const char* command : {"SaveToFile", "LoadFromFile"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            EXPECT_EQ(rig.Run(command, PathJson(dir.File(name))).code, 1);
            EXPECT_EQ(ReadFile(dir.File(name)), table);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
            EXPECT_EQ(TableDump(rig), before);
        }
        // Removed before the next round, which again expects exactly one file in the directory.
        fs::remove(dir.File(name));
    }
    // A Chinese name is a name like any other.
    const std::string chinese = dir.File("镇流器.json");
    EXPECT_EQ(rig.Run("SaveToFile", PathJson(chinese)).code, 0);
    EXPECT_EQ(rig.Run("LoadFromFile", PathJson(chinese)).code, 0);
    EXPECT_EQ(TableDump(rig), before);
}

// A table set up from a file: 1 and 6 online in group 3 with levels in scene 2, 8 offline.
class DaliTableQueries : public ::testing::Test {
protected:
    // Runs before each test on a new rig and directory. Lists shorter than 16 leave the rest
    // unknown, and entry 7 gives no levels at all.
    void SetUp() override {
        const std::string path = dir.File("t.json");
        WriteFile(path, R"({"ballasts":[)"
                        R"({"addr":1,"online":true,"groups":[false,false,false,true],"scenes":[255,255,10]},)"
                        R"({"addr":6,"online":true,"groups":[true,false,false,true],"scenes":[255,255,20]},)"
                        R"({"addr":7,"online":true,"groups":[true,false,false,false]},)"
                        R"({"addr":8,"online":false,"groups":[false,false,false,true],"scenes":[255,255,30]}]})");
        // A fatal failure here keeps the test body from running on an empty table.
        ASSERT_EQ(rig.Run("LoadFromFile", PathJson(path)).code, 0);
    }
    DaliTestRig rig;
    TempDir dir;
};

TEST_F(DaliTableQueries, ScenesAndGroupsFromTheTable) {
    struct Case {
        const char* command;
        const char* json;
        std::vector<std::string> replies;
    };
    // Being offline counts differently per query. Entry 8 is listed for scene 2 with its level,
    // but is left out of the members of group 3. The groups for scene 2 are 3 from entry 1, then 0
    // and 3 from entry 6, with the repeat kept and entry 8 ignored. A "belong_sign" of 0 asks for
    // the online entries outside the group; 5 acts as if it were not given. Level 255 counts as no
    // level, so scene 0 finds nobody.
    const Case cases[] = {
        {"GetAllOnlineBallasts", "{}", {R"({"addr":1})", R"({"addr":6})", R"({"addr":7})"}},
        {"QueryAllBallast", "{}", {R"({"addrs":[1,6,7]})"}},
        {"GetAllOnlineGroups", "{}",
         {R"({"group_addr":0,"addrs":[6,7]})", R"({"group_addr":3,"addrs":[1,6]})", R"({"end_sign":1})"}},
        {"QueryBallastByScene", R"({"scene_addr":2})",
         {R"({"addr":1,"level":10})", R"({"addr":6,"level":20})", R"({"addr":8,"level":30})"}},
        {"QueryBallastByScene", R"({"scene_addr":0})", {}},
        {"QueryGroupByScene", R"({"scene_addr":2})", {R"({"group_addrs":[3,0,3]})"}},
        {"QueryBallastByGroup", R"({"group_addr":3})", {R"({"addrs":[1,6]})"}},
        {"QueryBallastByGroup", R"({"group_addr":3,"belong_sign":0})", {R"({"addrs":[7]})"}},
        {"QueryBallastByGroup", R"({"group_addr":0,"belong_sign":5})", {R"({"addrs":[6,7]})"}},
        {"GetBallastSenceInfo", R"({"addr":6})",
         {R"({"scenes":)" + List16({255, 255, 20}, 255) + R"(,"scenes_color_temp":)" + List16({}, 0) +
          R"(,"scenes_type":)" + List16({}, 6) + R"(,"unknown_scenes":)" + List(From(3)) + "}"}},
    };
    for (const Case& c : cases) {
        DaliRun run = rig.Run(c.command, c.json);
        EXPECT_EQ(run.code, 0) << c.command << c.json;
        EXPECT_EQ(run.replies, c.replies) << c.command << c.json;
    }
    // The table alone answers all these queries; none may send a frame.
    EXPECT_TRUE(rig.Frames().empty());
}

TEST(DaliTable, EmptyAndDebugTables) {
    DaliTestRig fresh;
    EXPECT_EQ(fresh.Run("GetAllOnlineGroups").replies, Texts({R"({"end_sign":1})"}));
    // Twelve entries, 0 to 11, are online afterwards, whatever the number in the command's name.
    EXPECT_EQ(fresh.Run("DebugAdd10Ballasts").code, 0);
    EXPECT_EQ(fresh.Run("QueryAllBallast").replies,
              Texts({R"({"addrs":[0,1,2,3,4,5,6,7,8,9,10,11]})"}));
}

TEST(DaliGroups, AddAndRemoveReachTheGearAndTheListeners) {
    DaliTestRig rig;
    rig.AddGear(GearAt(5));
    rig.AddGear(GearAt(9));
    // Detection puts both gear into the table as online. Its own frames are then cleared, so that
    // the comparison below sees the group command alone.
    ASSERT_EQ(rig.Run("DetectAddr").code, 0);
    rig.iface.ClearFrames();

    // The first byte of a frame is twice the address plus one: 0x0B for 5 and 0x13 for 9. The
    // second is 0x60 plus the group to join it, so 0x62 here, and 0xC0 asks for groups 0 to 7.
    EXPECT_EQ(rig.Run("AddBallastToGroup", R"({"group_addr":2,"addrs":[5,9]})").code, 0);
    // Each membership read back until two reads agree (the detection ended with the line in
    // step).
    EXPECT_EQ(WithoutTokens(rig.Frames()), (DaliFrames{{0x0B, 0x62}, {0x0B, 0xC0}, {0x0B, 0xC0}, {0x13, 0x62},
                                                       {0x13, 0xC0}, {0x13, 0xC0}}));
    EXPECT_EQ(rig.bus().GearAt(5)->groups(), 1u << 2);
    EXPECT_EQ(rig.bus().GearAt(9)->groups(), 1u << 2);
    EXPECT_EQ(rig.Run("QueryBallastByGroup", R"({"group_addr":2})").replies,
              Texts({R"({"addrs":[5,9]})"}));

    rig.iface.ClearFrames();
    EXPECT_EQ(rig.Run("RemoveBallastFromGroup", R"({"group_addr":2,"addrs":[9]})").code, 0);
    // Leaving a group is 0x70 plus its number, so 0x72 for group 2, and it is read back twice like
    // the joining.
    EXPECT_EQ(rig.Frames(), (DaliFrames{{0x13, 0x72}, {0x13, 0xC0}, {0x13, 0xC0}}));
    EXPECT_EQ(rig.bus().GearAt(9)->groups(), 0u);
    // Adding 5 and 9 in one command raises a single event, which names the first address. The
    // removal is told apart by its "action".
    EXPECT_EQ(rig.events, Texts({R"(group_info_update {"addr":5,"group_addr":2})",
                                 R"(group_info_update {"addr":9,"group_addr":2,"action":"remove"})"}));
    EXPECT_EQ(rig.Run("AddBallastToGroup", R"({"group_addr":1,"addrs":[]})").code, 0);
    // An empty address list succeeds but changes nothing, so listeners hear nothing.
    EXPECT_EQ(rig.events.size(), 2u);
}

// Groups, scene levels and colour temperatures written to the gear come back into a new
// manager.
TEST(DaliBallastInfo, WrittenToTheGearAndReadBack) {
    DaliTestRig rig;
    rig.AddGear(GearAt(4, 0x123456, 8));
    rig.AddGear(GearAt(7, 0x234567, 6));
    // Fills the table only; the gear gets these values with the write command further down. Scene
    // 1 has level 255, which stands for no level.
    ASSERT_EQ(rig.Run("SetBallastSenceInfo",
                      R"({"addr":4,"scenes":[200,255,100],"scenes_color_temp":[300,0,250],)"
                      R"("scenes_type":[255,6,255]})")
                  .code,
              0);
    rig.iface.ClearFrames();
    EXPECT_EQ(rig.Run("WriteBallastInfo", R"({"addr":4,"groups":[1,0,7]})").code, 0);
    // Scene 0 carries a colour temperature: its level is stored again with it, every DTR
    // read back before it is used.
    const DaliFrames frames = rig.Frames();
    // 300 is 0x012C: 0xA3 carries the low byte 0x2C and 0xC3 the high byte 0x01. Address 4 gives
    // the first byte 0x09. At the end 0xA3 loads level 200, and 0x40 stores it as scene 0.
    const DaliFrames colour = {{0xA3, 0x2C}, {0x09, 0x98}, {0xC3, 0x01}, {0x09, 0x9C}, {0xC1, 0x08},
                               {0x09, 0xE7}, {0xA3, 0xC2}, {0x09, 0x98}, {0xC1, 0x08}, {0x09, 0xFA},
                               {0x09, 0x98}, {0xA3, 200},  {0x09, 0x98}, {0x09, 0x40}};
    // Searches for the sequence as one unbroken run, so the order within it is fixed while other
    // frames may come before and after.
    EXPECT_NE(std::search(frames.begin(), frames.end(), colour.begin(), colour.end()), frames.end());
    EXPECT_EQ(rig.Run("WriteBallastSenceInfo", R"({"addr":7,"scenes":[10,20]})").code, 0);

    const DaliSimGear& colour_gear = *rig.bus().GearAt(4);
    // The request held 1, 0, 7. Every nonzero number means membership, so bits 0 and 2 are set.
    EXPECT_EQ(colour_gear.groups(), 0b101u);
    EXPECT_EQ(colour_gear.scene(0), 200);
    EXPECT_EQ(colour_gear.scene(1), 255);
    EXPECT_EQ(colour_gear.scene(2), 100);
    EXPECT_EQ(colour_gear.scene_tc(0), 300);
    EXPECT_EQ(colour_gear.scene_tc(2), 250);
    EXPECT_EQ(rig.bus().GearAt(7)->scene(0), 10);
    EXPECT_EQ(rig.bus().GearAt(7)->scene(1), 20);
    EXPECT_EQ(rig.bus().GearAt(7)->scene(2), 255);

    // A new manager knows nothing until it reads the gear.
    ZuDaliDestory(rig.mng());
    // The new manager works on the same simulated bus. The gear keep what was written, while the
    // table starts empty.
    ASSERT_EQ(rig.Create(), 0);
    rig.events.clear();
    EXPECT_EQ(Info(rig, 4), InfoText({}, {}, {}, {}, From(0), From(0)));
    EXPECT_EQ(rig.Run("ReadBallastInfo", R"({"addr":4})").code, 0);
    EXPECT_EQ(rig.Run("ReadBallastInfo", R"({"addr":7})").code, 0);
    // No unknown lists are expected, since reading settles all 16 scenes and groups, including
    // those that hold nothing. The 7 from the request comes back as a plain 1.
    EXPECT_EQ(Info(rig, 4), InfoText({200, 255, 100}, {300, 0, 250}, {255, 6, 255}, {1, 0, 1}));
    EXPECT_EQ(Info(rig, 7), InfoText({10, 20}, {}, {}, {}));
    // Two reads raise one event for each of the 16 groups, whether the gear is a member or not,
    // which makes 32.
    ASSERT_EQ(rig.events.size(), 32u);
    for (int g = 0; g < 16; ++g)
        EXPECT_EQ(rig.events[static_cast<size_t>(g)],
                  R"(group_info_update {"addr":4,"group_addr":)" + std::to_string(g) + "}");
    // Not on the bus.
    EXPECT_EQ(rig.Run("ReadBallastInfo", R"({"addr":12})").code, 1);
    EXPECT_EQ(rig.Run("WriteBallastInfo", R"({"addr":12,"groups":[1]})").code, 1);
    EXPECT_EQ(rig.Run("WriteBallastSenceInfo", R"({"addr":12,"scenes":[1]})").code, 1);
    // The three commands for the absent address 12 failed without telling the listeners anything.
    EXPECT_EQ(rig.events.size(), 32u);
}

// Gear that do not answer the colour queries get no made-up colour temperature.
TEST(DaliBallastInfo, ColourValuesOnlyFromAnswers) {
    for (int type : {0, 6}) {
        DaliTestRig rig;
        DaliSimGearConfig c = GearAt(3, 0x123456, type);
        // The gear are set up directly and not through a write, so the test depends on reading
        // alone.
        c.scenes[0] = 50;
        c.groups = 1u << 9;
        rig.AddGear(c);
        EXPECT_EQ(rig.Run("ReadBallastInfo", R"({"addr":3})").code, 0) << type;
        // Level and groups are known, but temperatures stay 0 and types 6, as in an untouched
        // entry. Bit 9 shows up as the tenth value of the group list.
        EXPECT_EQ(Info(rig, 3), InfoText({50}, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1})) << type;
    }
}

TEST(DaliBallastInfo, ReadAndWriteTheWholeBus) {
    DaliTestRig rig;
    DaliSimGearConfig c = GearAt(2);
    c.scenes[5] = 77;
    c.groups = 1u << 15;
    rig.AddGear(c);
    DaliRun read = rig.Run("Read");
    EXPECT_EQ(read.code, 0);
    // One reply for each of the 64 addresses, with the address as its index, then the end sign.
    // Absent addresses are reported too, with "online" 0.
    ASSERT_EQ(read.replies.size(), 65u);
    EXPECT_EQ(read.replies[1], R"({"percent":-1,"addr":1,"online":0})");
    EXPECT_EQ(read.replies[2], R"({"percent":-1,"addr":2,"online":1})");
    EXPECT_EQ(read.replies[64], R"({"end_sign":1})");
    std::vector<int> groups(16, 0);
    groups[15] = 1;
    EXPECT_EQ(Info(rig, 2), InfoText({255, 255, 255, 255, 255, 77}, {}, {}, groups));

    // Changes only the table: scene 0 gets level 33, and the 255 at position 5 takes away the 77
    // that the gear holds.
    ASSERT_EQ(rig.Run("SetBallastSenceInfo", R"({"addr":2,"scenes":[33,255,255,255,255,255]})").code, 0);
    DaliRun write = rig.Run("Write");
    EXPECT_EQ(write.code, 0);
    EXPECT_TRUE(write.replies.empty());
    EXPECT_EQ(rig.bus().GearAt(2)->scene(0), 33);
    // Writing has to clear a scene too, not just store levels, or the gear would keep its 77.
    EXPECT_EQ(rig.bus().GearAt(2)->scene(5), 255);
    // The groups were not edited, so the write must give back the membership that the read had
    // found.
    EXPECT_EQ(rig.bus().GearAt(2)->groups(), 1u << 15);
}

TEST(DaliBallastInfo, GroupCommandsOverTheWholeTable) {
    DaliTestRig rig;
    DaliSimGearConfig c = GearAt(1);
    c.groups = 0b11;
    rig.AddGear(c);
    rig.AddGear(GearAt(6));
    // Reading detects first; the replies name the gear read.
    DaliRun read = rig.Run("ReadGroupInfo");
    EXPECT_EQ(read.replies, Texts({R"({"addr":1})", R"({"addr":6})"}));
    EXPECT_EQ(rig.Run("HasDetected").replies, Texts({R"({"detected":1})"}));
    EXPECT_EQ(rig.Run("QueryBallastByGroup", R"({"group_addr":1})").replies,
              Texts({R"({"addrs":[1]})"}));

    // Edits the table entries directly, without a command, so nothing reaches the gear until the
    // write. For gear 1 this turns 0b11 into 0b10; gear 6 joins its first group.
    rig.mng()->GetBallast(6)->groups[4].member = true;
    rig.mng()->GetBallast(1)->groups[0].member = false;
    DaliRun write = rig.Run("WriteGroupInfo");
    EXPECT_EQ(write.replies, Texts({R"({"addr":1})", R"({"addr":6})"}));
    EXPECT_EQ(rig.bus().GearAt(1)->groups(), 0b10u);
    EXPECT_EQ(rig.bus().GearAt(6)->groups(), 1u << 4);
}
