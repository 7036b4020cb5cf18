/*
 * Checks the text helpers of AppUtil with tables of input and expected output: splitting,
 * replacing, hex digits, the checksum and the conversions between UTF-8 and UTF-16. The two
 * converters that work on raw buffers are private and are reached through AppUtilPrivateAccess.
 * Their buffers are filled with '#' beforehand, so a missing NUL or an unwanted write shows up in
 * the comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AppUtil.h"

// Reaches the converters that AppUtil keeps private.
class AppUtilPrivateAccess {
public:
    // This works only while AppUtil grants access to a class of exactly this name, so rename both
    // together.
    static int Utf8ToUnicode16(const char* utf8, char16_t* out, int size) {
        return AppUtil::Utf8ToUnicode16(utf8, out, size);
    }
    static int Unicode16ToAnsi(const char16_t* text, char* out, int size) {
        return AppUtil::Unicode16ToAnsi(text, out, size);
    }
};

TEST(AppUtilText, SplitStringAppendsNonEmptyPieces) {
    struct Case {
        std::string text;
        char separator;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {",a,,b,", ',', {"a", "b"}}, {"a;;b", ';', {"a", "b"}}, {";;", ';', {}},
        {"", ',', {}},              {"one", ',', {"one"}},    {"x y  z", ' ', {"x", "y", "z"}},
    };
    for (const Case& c : cases) {
        // The entry put in beforehand shows that pieces are appended. The result is 0 even when
        // the text yields no piece at all.
        std::vector<std::string> parts{"kept"};
        EXPECT_EQ(AppUtil::SplitString(c.text, c.separator, parts), 0);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(parts, expected) << "text: " << c.text;
    }
}

TEST(AppUtilText, StringReplaceNeverRescansInsertedText) {
    struct Case {
        std::string text, from, to, result;
    };
    // The search goes on behind the inserted text. With x -> xx, `axbx` becomes `axxbxx`; looking
    // at the new text again would never end. With aa -> a, `aaaa` holds two matches and becomes
    // `aa`, which is not replaced again. An empty `from` changes nothing.
    const Case cases[] = {
        {"axbx", "x", "xx", "axxbxx"}, {"aaa", "a", "aa", "aaaaaa"},     {"abcabc", "abc", "x", "xx"},
        {"hello world", "o", "", "hell wrld"}, {"abc", "", "z", "abc"}, {"abc", "q", "z", "abc"},
        {"aaaa", "aa", "a", "aa"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        AppUtil::string_replace(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text << ": " << c.from << " -> " << c.to;
    }
}

TEST(AppUtilText, HexDigitsBothWays) {
    // Values above 15 are not refused: letters run on to Z at 35. For 255 the sum is 310, and 310
    // - 256 = 54 is the code of '6'.
    const std::pair<unsigned char, unsigned char> toHex[] = {
        {0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, 'G'}, {35, 'Z'}, {255, '6'},  // 255 + 55 wraps
    };
    for (auto [value, digit] : toHex) EXPECT_EQ(AppUtil::toHex(value), digit) << int(value);

    // Letters count in both cases and also run on to Z. 0xFF marks a character that is no digit;
    // '@' and '[' are the neighbours of 'A' and 'Z'.
    const std::pair<unsigned char, unsigned char> fromHex[] = {
        {'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'Z', 35}, {'z', 35},
        {'!', 0xFF}, {'@', 0xFF}, {'[', 0xFF}, {0xC3, 0xFF},
    };
    for (auto [digit, value] : fromHex) EXPECT_EQ(AppUtil::fromHex(digit), value) << char(digit);
}

TEST(AppUtilText, CalcCrcMakesTheSumZero) {
    const unsigned char three[] = {0x01, 0x02, 0x03};
    // 1 + 2 + 3 = 6, and 256 - 6 = 250 = 0xFA brings the sum back to 0 modulo 256. A sum that is
    // already a multiple of 256, such as 0xFF + 0x01, gives 0.
    EXPECT_EQ(AppUtil::CalcCRC(three, 3), 0xFA);
    EXPECT_EQ(AppUtil::CalcCRC(three, 0), 0);
    EXPECT_EQ(AppUtil::CalcCRC(three, -5), 0);
    EXPECT_EQ(AppUtil::CalcCRC(nullptr, 3), 0);
    const unsigned char wraps[] = {0xFF, 0x01};
    EXPECT_EQ(AppUtil::CalcCRC(wraps, 2), 0);

    std::vector<unsigned char> frame(300);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 7 + 3);
    unsigned sum = AppUtil::CalcCRC(frame.data(), static_cast<int>(frame.size()));
    for (unsigned char b : frame) sum += b;
    EXPECT_EQ(sum % 256, 0u);
}

TEST(AppUtilText, WideToNarrow) {
    struct Case {
        const char16_t* text;
        int count;
        std::string result;
    };
    // This array has no closing NUL, so the count of 5 is what keeps the reading inside it.
    const char16_t inner[] = {u'a', u'b', 0, u'c', u'd'};
    const char16_t lone[] = {0xD800, u'x', 0};
    // A count of -1 means up to the NUL; other negative counts give an empty text. Counts are in
    // UTF-16 units, not characters: U+1F3AD takes two, so a count of 1 leaves half a pair, which
    // becomes '?'.
    const Case cases[] = {
        {u"Bühne 舞台", -1, "Bühne 舞台"},
        {u"abcdef", 3, "abc"},
        {inner, 5, "ab"},  // cut at the first NUL
        {u"\U0001F3AD", -1, "\U0001F3AD"},
        {u"\U0001F3AD", 1, "?"},  // half of a pair
        {lone, -1, "?x"},
        {u"abc", 0, ""},
        {u"abc", -2, ""},
        {nullptr, -1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AppUtil::tcharToString(c.text, c.count), c.result) << c.result;
}

TEST(AppUtilText, Utf8ToUnicode16) {
    struct Case {
        const char* utf8;
        int size;
        int result;
        std::u16string out;
    };
    // Sizes are in UTF-16 units: `Grün` needs 4 and a NUL, so 5 fits and 4 does not. Bad input
    // still converts with result 1. The overlong form and the surrogate give one U+FFFD for each
    // byte, the sequence cut short gives one for both of its bytes, and after the stray C3 the
    // bracket is kept.
    const Case cases[] = {
        {"Grün", 5, 1, u"Grün"},  // exactly fits with its NUL
        {"Grün", 4, 0, u""},      // does not fit: emptied
        {"\xF0\x9F\x8E\xAD", 3, 1, u"\U0001F3AD"},
        {"a\xC3(", 8, 1, u"a\uFFFD("},
        {"\xC0\x80", 8, 1, u"\uFFFD\uFFFD"},          // overlong
        {"\xED\xA0\x80", 8, 1, u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xE2\x82", 8, 1, u"\uFFFD"},                // cut short
        {"", 1, 1, u""},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> out(static_cast<size_t>(c.size) + 1, u'#');
        EXPECT_EQ(AppUtilPrivateAccess::Utf8ToUnicode16(c.utf8, out.data(), c.size), c.result) << c.utf8;
        EXPECT_EQ(std::u16string(out.data()), c.out) << c.utf8;
    }
    // With size 0 there is no room even for a NUL, so nothing may be written.
    char16_t untouched[2] = {u'#', u'#'};
    EXPECT_EQ(AppUtilPrivateAccess::Utf8ToUnicode16("a", untouched, 0), 0);
    EXPECT_EQ(untouched[0], u'#');
}

TEST(AppUtilText, Unicode16ToAnsi) {
    struct Case {
        std::u16string text;
        int size;
        int result;
        std::string out;
    };
    // Sizes are in bytes here, and ü takes two. A result of 0 has two meanings: the text did not
    // fit and the output is empty, or a lone surrogate was replaced and the output still holds the
    // whole text, as in `?z`.
    const Case cases[] = {
        {u"Grün", 6, 1, "Grün"},  // five bytes and the NUL
        {u"Grün", 5, 0, ""},
        {u"\U0001F3AD!", 6, 1, "\U0001F3AD!"},
        {std::u16string(1, char16_t(0xDC00)) + u"z", 8, 0, "?z"},  // replaced
        {u"", 1, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> out(static_cast<size_t>(c.size) + 1, '#');
        EXPECT_EQ(AppUtilPrivateAccess::Unicode16ToAnsi(c.text.c_str(), out.data(), c.size), c.result) << c.out;
        EXPECT_STREQ(out.data(), c.out.c_str());
    }
    char untouched[2] = {'#', '#'};
    EXPECT_EQ(AppUtilPrivateAccess::Unicode16ToAnsi(u"a", untouched, 0), 0);
    EXPECT_EQ(untouched[0], '#');
}
