#include <gtest/gtest.h>

#include <string>

#include "EventData.h"
#include "JsonRead.h"
#include "Utf8Text.h"

namespace {
const std::string kFffd = "\xEF\xBF\xBD";
}

// Each ill-formed part becomes one U+FFFD: a stray byte alone, the longest start of a
// sequence that cannot go on as a whole; what follows is read afresh.
TEST(Utf8Text, IllFormedPartsAreFoundAndEachReplacedOnce) {
    struct Case {
        const char* what;
        std::string text;
        std::string repaired;  // empty: the text is well-formed and comes back as it is
    } cases[] = {
        {"ASCII", "Stage 1", ""},
        {"Chinese", "\xE8\x88\x9E\xE5\x8F\xB0", ""},
        {"two bytes", "Caf\xC3\xA9", ""},
        {"four bytes", "\xF0\x9F\x8E\xAD", ""},
        {"highest", "\xF4\x8F\xBF\xBF", ""},
        {"empty", "", ""},
        {"lead then ASCII", "a\xC3\x28" "b", "a" + kFffd + "(b"},
        {"lone continuations", "\xA0\xA1", kFffd + kFffd},
        {"overlong slash", "\xC0\xAF", kFffd + kFffd},
        {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"cut at the end", "x\xE2\x82", "x" + kFffd},
        {"cut before ASCII", "\xE2\x82z", kFffd + "z"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"never a lead", "\xF5\xFF", kFffd + kFffd},
        {"cut four bytes", "\xF0\x9F\x8E!", kFffd + "!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool valid = c.repaired.empty();
        EXPECT_EQ(zu::utf8::Valid(c.text), valid);
        const std::string repaired = zu::utf8::Repaired(c.text);
        EXPECT_EQ(repaired, valid ? c.text : c.repaired);
        EXPECT_TRUE(zu::utf8::Valid(repaired));
    }
}

TEST(Utf8Text, APrefixNeverCutsACharacter) {
    const std::string text = "ab\xE8\x88\x9E\xF0\x9F\x8E\xAD";  // 2 + 3 + 4 bytes
    const size_t expected[] = {0, 1, 2, 2, 2, 5, 5, 5, 5, 9, 9};
    for (size_t max = 0; max < std::size(expected); ++max) EXPECT_EQ(zu::utf8::FitPrefix(text, max), expected[max]) << max;
}

// Member names count as text; an escape of a lone low surrogate parses into bytes that are
// no UTF-8, and one of a lone high surrogate refuses the request.
TEST(Utf8Text, RequestsHoldingTextThatIsNotUtf8AreFound) {
    struct Case {
        std::string json;
        bool all_utf8;
        bool refused;
    } cases[] = {
        {R"({"name":"舞台","list":["a",{"k":"v"}],"n":1})", true, false},
        {"{\"name\":\"a\xC3\x28\"}", false, false},
        {"{\"list\":[1,\"\xA0\xA1\"]}", false, false},
        {"{\"x\":{\"\xC0\xAF\":1}}", false, false},
        {R"({"name":"\udc00"})", false, false},
        {R"({"name":"\ud800"})", true, true},
        {R"({"name":"\ud83c\udfad"})", true, false},
    };
    for (const Case& c : cases) {
        EventData ed(c.json);
        EXPECT_EQ(zu::json::AllTextUtf8(ed.doc), c.all_utf8) << c.json;
        EXPECT_EQ(ed.Refused(), c.refused) << c.json;
    }
}
