/*
 * Checks how fixture model files are parsed, found on disk and turned into JSON requests. The
 * parse rules are tested on plain strings, then the folder walk on temporary trees, and at last
 * the loader, which reports each model through a callback and returns how many it sent. A walk
 * runs in a set order: ScanFolders, then ScanFiles, then ForEach, which hands out the parsed
 * values. The final test applies the same steps to the library installed beside the program.
 */
#include "AppTestFiles.h"

#include <shell/FixtureLibraryLoader.h>
#include <client/ScanLibrary.h>
#include <ZuOS.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

namespace {

// One row of the parse table. `values` is compared only when `parses` is true; a refused row
// leaves it empty.
struct ModelCase {
    const char* name;
    std::string content;
    bool parses;
    std::vector<int> values;
};

// GoogleTest calls this to print a parameter. The name keeps failure output short even for the row
// with 5000 digits.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ModelFile : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelFile, Parse) {
    const ModelCase& c = GetParam();
    std::vector<int> values{99};  // what the caller had stays in front
    EXPECT_EQ(ScanLibrary::ParseModel(c.content, values), c.parses);
    std::vector<int> expected{99};
    // A refused text must leave the caller's vector untouched, without a half-parsed id. For
    // "IAB12E313" the result is {99, 12, 3, 1, 3}.
    if (c.parses) expected.insert(expected.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(values, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ModelFile,
    testing::Values(
        ModelCase{"Groups", "IAB12E313", true, {12, 3, 1, 3}},
        ModelCase{"UsualHeader", "ID:7E11", true, {7, 1, 1}},
        ModelCase{"NoGroups", "ID:5E", true, {5}},
        ModelCase{"LineBreakAtEnd", "IAB12E313\n", false, {}},
        ModelCase{"OtherGroupDigit", "IAB12E32", false, {}},
        ModelCase{"IdZero", "IAB0E3", false, {}},
        ModelCase{"IdNegative", "IAB-4E3", false, {}},
        ModelCase{"NoDigits", "IAB  E3", false, {}},
        ModelCase{"NoIdText", "IABE3", false, {}},
        ModelCase{"EBeforeI", "EIAB12E3", false, {}},
        ModelCase{"NoI", "AB12E3", false, {}},
        ModelCase{"NoE", "IAB12", false, {}},
        ModelCase{"Empty", "", false, {}},
        ModelCase{"LeadingBlankTrailingText", "IAB 42xE3", true, {42, 3}},
        ModelCase{"NineDigitId", "IAB123456789E3", true, {123456789, 3}},
        ModelCase{"TenDigitIdRefused", "IAB1234567890E3", false, {}},
        ModelCase{"LongIdRefused", "IAB" + std::string(5000, '7') + "E3", false, {}}),
    [](const testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

using Visit = std::tuple<std::string, std::string, std::vector<int>>;

// Runs the whole walk over `root` and returns the visits in the order they came. The library takes
// a search pattern, hence the "*" after the folder.
std::vector<Visit> Walk(const std::filesystem::path& root) {
    ScanLibrary library((root / "*").string());
    library.ScanFolders();
    library.ScanFiles();
    std::vector<Visit> seen;
    library.ForEach([&](const std::string& folder, const std::string& file, std::vector<int> values) {
        seen.emplace_back(folder, file, std::move(values));
    });
    return seen;
}

TEST(ScanLibrary, WalksFoldersAndFilesInNameOrder) {
    TempFolder tmp;
    std::filesystem::path root = tmp.path / "ScanLibrary";
    tmp.Write("ScanLibrary/b/z.fmd", "ID:3E1");
    tmp.Write("ScanLibrary/b/m.fmd", "ID:2E33");
    tmp.Write("ScanLibrary/a/x.fmd", "ID:1E313");
    tmp.Write("ScanLibrary/a/upper.FMD", "ID:10E3");      // suffix compared with case
    tmp.Write("ScanLibrary/a/empty.fmd", "");             // never listed
    tmp.Write("ScanLibrary/a/bad.fmd", "ID:11E3\r\n");    // listed, gives no model
    tmp.Write("ScanLibrary/a/notes.txt", "ID:12E3");
    tmp.Write("ScanLibrary/a/deeper/y.fmd", "ID:13E3");  // sub-folder of a model folder
    tmp.Write("ScanLibrary/top.fmd", "ID:14E3");          // not in a model folder
    // B and b are two separate folders here, so the test needs a file system that tells case
    // apart.
    tmp.Write("ScanLibrary/B/k.fmd", "ID:4E");            // upper case sorts first

    // Order is by byte value, so 'B' (66) comes before 'a' (97). In x.fmd the text "ID:1E313"
    // gives the id 1 followed by 3, 1, 3.
    std::vector<Visit> expected{{"B", "k.fmd", {4}},
                                {"a", "x.fmd", {1, 3, 1, 3}},
                                {"b", "m.fmd", {2, 3, 3}},
                                {"b", "z.fmd", {3, 1}}};
    EXPECT_EQ(Walk(root), expected);

    ScanLibrary library((root / "*").string());
    library.ScanFolders();
    library.ScanFiles();
    // Bad.fmd appears here but not among the visits: scanning filters by suffix and size, while
    // the content is judged only when the models are handed out.
    EXPECT_EQ(library.Folders().at("a"), (std::vector<std::string>{"bad.fmd", "x.fmd"}));
}

// A folder that does not exist counts as an empty library; neither scan may throw.
TEST(ScanLibrary, MissingLibraryGivesNothing) {
    TempFolder tmp;
    EXPECT_TRUE(Walk(tmp.path / "ScanLibrary").empty());
}

TEST(FixtureLibraryLoader, RequestPerModel) {
    TempFolder tmp;
    tmp.Write("ScanLibrary/Generic/RGB.fmd", "ID:2E3");
    tmp.Write("ScanLibrary/Generic/Dimmer.fmd", "ID:1E1");
    tmp.Write("ScanLibrary/Generic/Bad.fmd", "ID:0E1");
    tmp.Write("ScanLibrary/Special/say \"hi\".fmd", "ID:30E");
    tmp.Write("ScanLibrary/Special/\xE5\xBD\xA9\xE7\x81\xAF.fmd", "ID:31E31");

    std::vector<std::string> requests;
    int count = FixtureLibraryLoader::Load([&](const std::string& json) { requests.push_back(json); },
                                           (tmp.path / "ScanLibrary/*").string());
    // Five files but four requests: Bad.fmd has the id 0, which the parser refuses, and it is not
    // counted.
    EXPECT_EQ(count, 4);
    // The name is the file name without its suffix, with quotes escaped for JSON. `metas` repeats
    // the id in front of the group values, so "ID:2E3" becomes [2,3].
    EXPECT_EQ(requests, (std::vector<std::string>{
                            R"({"id":1,"name":"Dimmer","metas":[1,1]})",
                            R"({"id":2,"name":"RGB","metas":[2,3]})",
                            R"({"id":30,"name":"say \"hi\"","metas":[30]})",
                            "{\"id\":31,\"name\":\"\xE5\xBD\xA9\xE7\x81\xAF\",\"metas\":[31,3,1]}",
                        }));
}

// The engine takes no name that is not UTF-8: such a file name keeps its model, named with
// U+FFFD where the name fails.
TEST(FixtureLibraryLoader, AFileNameThatIsNotUtf8KeepsItsModel) {
    TempFolder tmp;
    // C3 opens a two-byte character, but 28 is a plain "(" and cannot continue it. Only the C3 is
    // replaced; the bracket stays in the name.
    tmp.Write("ScanLibrary/Generic/Par\xC3\x28 64.fmd", "ID:5E3");
    std::vector<std::string> requests;
    EXPECT_EQ(FixtureLibraryLoader::Load([&](const std::string& json) { requests.push_back(json); },
                                         (tmp.path / "ScanLibrary/*").string()),
              1);
    EXPECT_EQ(requests, std::vector<std::string>{"{\"id\":5,\"name\":\"Par\xEF\xBF\xBD( 64\",\"metas\":[5,3]}"});
}

// Walks the library once to count its models and check their ids, then lets the loader do its own
// walk, so that the two counts can be compared.
TEST(FixtureLibraryLoader, ShippedLibraryBesideProgram) {
    std::vector<std::string> requests;
    std::string pattern = (std::filesystem::path(ZuOSAppDir()) / "ScanLibrary" / "*").string();
    std::set<int> ids;
    ScanLibrary library(pattern);
    library.ScanFolders();
    library.ScanFiles();
    int models = 0;
    library.ForEach([&](const std::string&, const std::string& file, std::vector<int> values) {
        ++models;
        // Insert reports false for an id already in the set, which finds duplicates across folders
        // as well.
        EXPECT_TRUE(ids.insert(values[0]).second) << "id taken twice: " << file;
        // The first value is the id, so two values mean at least one group.
        EXPECT_GE(values.size(), 2u) << file;
    });
    EXPECT_GE(models, 10);
    EXPECT_EQ(FixtureLibraryLoader::Load([&](const std::string& json) { requests.push_back(json); }, pattern),
              models);
    // Stops the test here when nothing was sent, because front() on an empty vector is undefined.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), R"({"id":5,"name":"Dimmer RGB","metas":[5,1,3]})");
}

}  // namespace
