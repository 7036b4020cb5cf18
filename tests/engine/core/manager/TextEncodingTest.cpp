// Text that is not UTF-8: refused by every command that would store it, through the test
// host; read from a project file with U+FFFD in its place, so that every reply and every
// file written stays UTF-8.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "JsonTypes.h"
#include "LoneSurrogates.h"
#include "TempFolder.h"
#include "TestHost.h"
#include "TextCases.h"
#include "Utf8Text.h"

namespace fs = std::filesystem;
using namespace text_cases;

namespace {

std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string PathJson(const fs::path& path) { return R"({"path":")" + path.string() + R"("})"; }

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : lines)
        for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
    return n;
}

// Every reply of the walks, then the bytes of the project as saved; object addresses, which
// change when a file is read again, as "@".
const std::regex kAddress("0x[0-9a-f]+");

template <class Runner>
std::vector<std::string> Shown(Runner& engine, const fs::path& file) {
    std::vector<std::string> out;
    for (const Walk& walk : kWalks) {
        const CommandResult r = engine.Run(walk.command, walk.json);
        out.push_back(std::string(walk.command) + " = " + std::to_string(r.code));
        for (const std::string& reply : r.replies) out.push_back(std::regex_replace(reply, kAddress, "@"));
    }
    const int saved = engine.Run("SaveToFile", PathJson(file)).code;
    out.push_back("SaveToFile = " + std::to_string(saved));
    out.push_back(std::regex_replace(Text(file), kAddress, "@"));
    return out;
}

void ExpectAllUtf8(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) EXPECT_TRUE(zu::utf8::Valid(line)) << line;
}

}  // namespace

// Each command that stores a text gives 1 for one that is not UTF-8 and leaves the project,
// its replies and its file as they were; the same request with Chinese text is stored and
// answered byte for byte, and comes back from the saved file.
TEST(TextEncoding, TestHostRefusesTextThatIsNotUtf8AndKeepsChineseAsTyped) {
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    TestHost host({ZUDMX_RUN, "demo"}, {"ZU_CLOUD_PORT=off"});
    ASSERT_EQ(host.Run("DmxQControllerAddFixtureModel", kModel).code, 0);
    ASSERT_EQ(host.Run("LoadFromFile", PathJson(dir.Write("project.dmx", Project()))).code, 0);
    const fs::path saved = dir.path / "saved.dmx";
    const std::vector<std::string> before = Shown(host, saved);
    ASSERT_NE(before.at(1).find(R"("name":"Global area")"), std::string::npos);
    ExpectAllUtf8(before);

    for (const StoringCommand& c : StoringCommands()) {
        for (const BadText& bad : BadTexts()) {
            SCOPED_TRACE(std::string(c.command) + " " + c.members + " with " + bad.what);
            EXPECT_EQ(host.Run(c.command, c.Request(bad.json)).code, 1);
            EXPECT_EQ(Shown(host, saved), before);
        }
    }

    for (const StoringCommand& c : StoringCommands()) {
        SCOPED_TRACE(std::string(c.command) + " " + c.members);
        const size_t shown = Count(Shown(host, saved), kGoodText);
        EXPECT_EQ(host.Run(c.command, c.Request(kGoodText)).code, 0);
        const std::vector<std::string> after = Shown(host, saved);
        ExpectAllUtf8(after);
        if (c.shown) {
            EXPECT_GT(Count(after, kGoodText), shown);
        }
    }
    // The names are in the saved file as typed, and read back from it unchanged.
    const std::vector<std::string> stored = Shown(host, saved);
    EXPECT_NE(stored.back().find(R"("name":")" + kGoodText + R"(")"), std::string::npos);
    fs::copy_file(saved, dir.path / "again.dmx");
    ASSERT_EQ(host.Run("Reset").code, 0);
    ASSERT_EQ(host.Run("LoadFromFile", PathJson(dir.path / "again.dmx")).code, 0);
    EXPECT_EQ(Shown(host, saved), stored);
}

// A project file is read as it is, also when its texts are not UTF-8: each ill-formed part
// is read as U+FFFD, so the replies and the file saved from it are UTF-8 and load back
// the same.
TEST(TextEncoding, AProjectFileWithTextThatIsNotUtf8LoadsWithReplacementCharacters) {
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    TestEngine engine;
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", kModel).code, 0);
    const std::string fffd = "\xEF\xBF\xBD";
    struct Change {
        std::string from, to, read;
    } changes[] = {
        {R"("Global area")", "\"Stage \xC3\x28\"", "\"Stage " + fffd + "(\""},
        {R"("Front")", "\"\xA0\xA1 left\"", "\"" + fffd + fffd + " left\""},
        {R"("Intro")", "\"a\xC0\xAF" "b\"", "\"a" + fffd + fffd + "b\""},
        {R"("0 30 8 * * *")", "\"0 30 8 * * \xED\xA0\x80\"", "\"0 30 8 * * " + fffd + fffd + fffd + "\""},
        {R"("para":"p")", "\"para\":\"\xE2\x82\"", "\"para\":\"" + fffd + "\""},
        {R"("type":"static")", R"("type":"x\udc00")", "\"type\":\"x" + fffd + "\""},
        {R"("127.0.0.1")", "\"127.0.0.\xE2\x82\"", "\"127.0.0." + fffd + "\""},
    };
    std::string project = Project();
    for (const Change& c : changes) {
        const size_t at = project.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        project.replace(at, c.from.size(), c.to);
    }
    ASSERT_FALSE(zu::utf8::Valid(project));
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir.Write("project.dmx", project))).code, 0);

    const fs::path saved = dir.path / "saved.dmx";
    const std::vector<std::string> shown = Shown(engine, saved);
    ExpectAllUtf8(shown);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.read);
        EXPECT_EQ(Count(std::vector<std::string>(shown.begin(), shown.end() - 1), c.read), 1u);
        EXPECT_EQ(Count({shown.back()}, c.read), 1u);
    }
    fs::copy_file(saved, dir.path / "again.dmx");
    ASSERT_EQ(engine.Run("LoadFromFile", PathJson(dir.path / "again.dmx")).code, 0);
    EXPECT_EQ(Shown(engine, saved), shown);
}

// A project file written by another tool may escape half of a surrogate pair alone: the show
// opens through the test host with U+FFFD for each such half, in a name and in any other text,
// the rest as it was, and the file saved from it is UTF-8 and opens the same.
TEST(TextEncoding, AProjectFileWithEscapedLoneSurrogatesOpens) {
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    TestHost host({ZUDMX_RUN, "demo"}, {"ZU_CLOUD_PORT=off"});
    ASSERT_EQ(host.Run("DmxQControllerAddFixtureModel", kModel).code, 0);
    const fs::path saved = dir.path / "saved.dmx";
    for (const lone_surrogates::Case& c : lone_surrogates::Cases()) {
        SCOPED_TRACE(c.what);
        std::string project = Project();
        for (const std::string key : {R"("name":"Global area")", R"("para":"p")"}) {
            const size_t at = project.find(key);
            ASSERT_NE(at, std::string::npos);
            project.replace(at, key.size(), key.substr(0, key.find(':') + 1) + "\"" + c.json + "\"");
        }
        ASSERT_EQ(host.Run("LoadFromFile", PathJson(dir.Write("project.dmx", project))).code, 0);
        const std::vector<std::string> shown = Shown(host, saved);
        ExpectAllUtf8(shown);
        zu::json::StringBuffer name;
        zu::json::Writer writer(name);
        writer.String(c.read.data(), static_cast<rapidjson::SizeType>(c.read.size()));
        const std::string quoted = name.GetString();
        EXPECT_EQ(Count({shown.at(1)}, R"("name":)" + quoted), 1u) << shown.at(1);
        EXPECT_EQ(Count({shown.back()}, R"("name":)" + quoted), 1u);
        EXPECT_EQ(Count({shown.back()}, R"("para":)" + quoted), 1u);
        EXPECT_EQ(Count({shown.back()}, R"("name":"Front")"), 1u);

        fs::copy_file(saved, dir.path / "again.dmx", fs::copy_options::overwrite_existing);
        ASSERT_EQ(host.Run("LoadFromFile", PathJson(dir.path / "again.dmx")).code, 0);
        EXPECT_EQ(Shown(host, saved), shown);
    }
}
