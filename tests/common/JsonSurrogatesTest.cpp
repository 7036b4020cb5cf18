#include <gtest/gtest.h>

#include <string>

#include "EventData.h"
#include "JsonDepth.h"
#include "JsonRead.h"
#include "LoneSurrogates.h"
#include "Utf8Text.h"

using namespace lone_surrogates;

namespace {

zu::json::ParseOutcome ParseFile(zu::json::Document& doc, const std::string& text) {
    return zu::json::ParseLimited(doc, text.data(), text.size(), zu::json::LoneSurrogates::kReplace);
}

}  // namespace

// A file's text reads each escaped half without its other half as U+FFFD, in a value and in
// a member name, and the rest of the document as it stands; a request holding one is refused.
TEST(LoneSurrogateEscapes, FileReadsThemAsReplacementRequestRefusesThem) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string text = R"({"a":"\"x\\","name":")" + c.json + R"(",")" + c.json + R"(":[1,"\u00e9"]})";
        zu::json::Document doc;
        ASSERT_EQ(ParseFile(doc, text), zu::json::ParseOutcome::kOk);
        EXPECT_EQ(zu::json::StringOr(doc, "a", "?"), "\"x\\");
        EXPECT_EQ(zu::json::StringOr(doc, "name", "?"), c.read);
        const zu::json::Value* list = zu::json::Member(doc, c.read.c_str());
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->IsArray() && list->Size() == 2);
        EXPECT_EQ((*list)[0].GetInt(), 1);
        EXPECT_EQ(std::string((*list)[1].GetString()), "\xC3\xA9");
        EXPECT_TRUE(zu::json::AllTextUtf8(doc));

        const bool lone = c.read.find(kFffd) != std::string::npos;
        EventData request(text);
        const bool taken = !request.Refused() && !request.Malformed() && zu::json::AllTextUtf8(request.doc);
        EXPECT_EQ(taken, !lone);
    }
}

// A run of halves longer than any look-ahead, and a text cut inside an escape, read without
// running past the text.
TEST(LoneSurrogateEscapes, LongRunsAndCutTexts) {
    std::string run, read;
    for (int i = 0; i < 500; ++i) {
        run += R"(\udbff)";
        read += kFffd;
    }
    zu::json::Document doc;
    ASSERT_EQ(ParseFile(doc, R"({"n":")" + run + R"(\udc00"})"), zu::json::ParseOutcome::kOk);
    EXPECT_EQ(zu::json::StringOr(doc, "n", "?"), read.substr(0, read.size() - kFffd.size()) + "\xF4\x8F\xB0\x80");

    for (const char* cut : {R"({"n":"\ud800)", R"({"n":"\ud800\)", R"({"n":"\ud800\u)", R"({"n":"\ud800\udc)",
                            R"({"n":"\ud8)", R"({"n":"\ud800\uzzzz"})", R"({"n":"\ud800\q"})"}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ParseFile(doc, cut), zu::json::ParseOutcome::kBadText);
    }
}
