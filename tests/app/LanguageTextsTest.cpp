/*
 * Checks how section-and-key language text is parsed, looked up and loaded, then whether the
 * shipped language.ini agrees with itself, the built-in texts and the program's sources, and last
 * whether Qt's own texts follow the chosen language. The language tests all work on the single
 * LanguageTexts::Instance(), so what one loads stays there for the next. Each test therefore calls
 * Parse or Load before it reads, and SetLanguage before GetText, which takes its section from the
 * chosen language.
 */
#include "AppTestFiles.h"

#include <client/LanguageTexts.h>
#include <kit/KitQtTranslations.h>
#include <ZuOS.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

struct Lookup {
    std::string section;
    std::string key;
    // 0 when found, -1 when no section has that name, -2 when the section is there but lacks the
    // key.
    int code;           // what Find gives
    // Compared only when code is 0; rows with another code leave it empty.
    std::string value;  // when found
};

// One input text with the section names expected in file order, repeats included, and the lookups
// to try on it.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::string> sections;
    std::vector<Lookup> lookups;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class LanguageParse : public testing::TestWithParam<ParseCase> {};

TEST_P(LanguageParse, SectionsAndLookups) {
    const ParseCase& c = GetParam();
    LanguageTexts& texts = LanguageTexts::Instance();
    // The instance still holds the previous case's sections; the exact comparison below also shows
    // that Parse replaces them and doesn't add to them.
    texts.Parse(c.text);
    EXPECT_EQ(texts.SectionNames(), c.sections);
    for (const Lookup& l : c.lookups) {
        // A marker no case expects as a value: it must survive a failed lookup, and "D=" must
        // overwrite it with an empty string, so an empty text stays distinct from a missing one.
        std::string value = "untouched";
        EXPECT_EQ(texts.Find(l.section, l.key, value), l.code) << "[" << l.section << "] '" << l.key << "'";
        EXPECT_EQ(value, l.code == 0 ? l.value : std::string("untouched")) << "'" << l.key << "'";
    }
}

// Blanks are cut at the ends of a line but kept around '=' and inside brackets: "B = 2" gives key
// "B " with value " 2", while "\t K=v " gives "K" with "v". A repeated section is listed twice yet
// only its first block is searched, so L in the second [s] gives -2. Case names become part of the
// test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rules, LanguageParse,
    testing::Values(
        ParseCase{"CrLfBlanksAndNoFinalBreak",
                  "[english]\r\nA=1\r\n\r\nB = 2\r\n[chinese]\r\nA=x",
                  {"english", "chinese"},
                  {{"english", "A", 0, "1"}, {"english", "B ", 0, " 2"}, {"english", "B", -2, ""},
                   {"chinese", "A", 0, "x"}, {"french", "A", -1, ""}}},
        ParseCase{"LinesBeforeFirstHeaderDropped", "A=1\nB=2\n", {}, {{"", "A", -1, ""}}},
        ParseCase{"SplitAtFirstEqualSign",
                  "x=0\n[s]\nC=a=b\n=ignored\nno equal sign\nD=\n",
                  {"s"},
                  {{"s", "C", 0, "a=b"}, {"s", "D", 0, ""}, {"s", "", -2, ""}, {"s", "no equal sign", -2, ""},
                   {"s", "x", -2, ""}}},
        ParseCase{"FirstKeyOfSectionWins", "[s]\nK=first\nK=second\n", {"s"}, {{"s", "K", 0, "first"}}},
        ParseCase{"FirstSectionOfNameWins",
                  "[s]\nK=1\n[s]\nK=2\nL=3\n",
                  {"s", "s"},
                  {{"s", "K", 0, "1"}, {"s", "L", -2, ""}}},
        ParseCase{"HeaderKeepsInnerBlanks",
                  "  [ a b ]  \n\t K=v \n[]\nE=empty name\n",
                  {" a b ", ""},
                  {{" a b ", "K", 0, "v"}, {"", "E", 0, "empty name"}}},
        ParseCase{"ByteOrderMarkBeforeFirstHeader",
                  "\xEF\xBB\xBF[english]\nA=1\n[chinese]\nA=\xE7\xA1\xAE\xE5\xAE\x9A",
                  {"english", "chinese"},
                  {{"english", "A", 0, "1"}, {"chinese", "A", 0, "\xE7\xA1\xAE\xE5\xAE\x9A"}}},
        ParseCase{"CarriageReturnsOnly", "[s]\rA=1\rB=2", {"s"}, {{"s", "A", 0, "1"}, {"s", "B", 0, "2"}}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(LanguageTexts, LanguageChoosesSectionAndId) {
    LanguageTexts& texts = LanguageTexts::Instance();
    texts.Parse("[english]\nIDC_OK=OK\n[chinese]\nIDC_OK=\xE7\xA1\xAE\xE5\xAE\x9A\n");

    texts.SetLanguage("chinese");
    EXPECT_EQ(texts.GetLanguageId(), LanguageTexts::kChineseId);
    EXPECT_EQ(texts.GetText("IDC_OK"), QString::fromUtf8("确定"));
    EXPECT_TRUE(texts.GetText("IDC_MISSING").isEmpty());

    texts.SetLanguage("english");
    EXPECT_EQ(texts.GetLanguageId(), LanguageTexts::kEnglishId);
    EXPECT_EQ(texts.GetText("IDC_OK"), QString("OK"));

    // Names are compared exactly: no section "Chinese", and the id stays English.
    texts.SetLanguage("Chinese");
    EXPECT_EQ(texts.GetLanguage(), "Chinese");
    EXPECT_EQ(texts.GetLanguageId(), LanguageTexts::kEnglishId);
    // The id falls back to English but the texts don't: an unknown language name gives empty
    // texts, not those of [english].
    EXPECT_TRUE(texts.GetText("IDC_OK").isEmpty());
}

TEST(LanguageTexts, LoadReadsFileOrLeavesNothing) {
    TempFolder folder;
    LanguageTexts& texts = LanguageTexts::Instance();
    auto file = folder.Write("language.ini", "\xEF\xBB\xBF[english]\r\nIDC_OK=OK\r\n");
    ASSERT_EQ(texts.Load(file), 0);
    texts.SetLanguage("english");
    EXPECT_EQ(texts.GetText("IDC_OK"), QString("OK"));

    // A failed load also drops what the earlier one read, so "IDC_OK" is gone although the
    // language is still "english".
    EXPECT_EQ(texts.Load(folder.path / "missing.ini"), -1);
    EXPECT_TRUE(texts.SectionNames().empty());
    EXPECT_TRUE(texts.GetText("IDC_OK").isEmpty());

    EXPECT_EQ(texts.Load(folder.path), -1);  // a folder is no file
    EXPECT_TRUE(texts.SectionNames().empty());
}

// The language file shipped beside the program.
class ShippedLanguageFile : public testing::Test {
protected:
    // Loaded anew for each test, since other tests leave their own texts in the shared instance. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(LanguageTexts::Instance().Load(std::filesystem::path(ZuOSAppDir()) / "language.ini"), 0);
    }
};

TEST_F(ShippedLanguageFile, BothLanguagesHoldTheSameKeys) {
    LanguageTexts& texts = LanguageTexts::Instance();
    ASSERT_EQ(texts.SectionNames(), (std::vector<std::string>{"english", "chinese"}));
    std::vector<std::string> english = texts.SectionKeys("english");
    // Compares the lists in order, so both sections must hold their keys in the same sequence too.
    EXPECT_EQ(english, texts.SectionKeys("chinese"));
    // Keeps two equally empty or cut-off sections from passing as equal.
    EXPECT_GT(english.size(), 150u);
    for (const char* section : {"english", "chinese"}) {
        for (const std::string& key : english) {
            std::string value;
            // The result code can be ignored: value starts empty and a failed Find leaves it so,
            // which the next line catches. That line must be an ASSERT, because front() on an
            // empty string is undefined.
            texts.Find(section, key, value);
            ASSERT_FALSE(value.empty()) << section << " " << key;
            EXPECT_NE(value.front(), ' ') << section << " " << key;  // a blank after '=' would show
        }
    }
}

// The texts controls carry before a language applies, or when the language lacks a key, are
// the English file's.
TEST_F(ShippedLanguageFile, BuiltInTextsAreTheEnglishOnes) {
    const LanguageTexts& texts = LanguageTexts::Instance();
    // With no built-in keys the loop would pass without checking anything.
    ASSERT_FALSE(LanguageTexts::BuiltInKeys().empty());
    for (const std::string& key : LanguageTexts::BuiltInKeys()) {
        std::string value;
        ASSERT_EQ(texts.Find("english", key, value), 0) << key;
        EXPECT_EQ(value, LanguageTexts::BuiltInText(key)) << key;
    }
    EXPECT_EQ(LanguageTexts::BuiltInText("NO_SUCH_KEY"), nullptr);
}

// Every text key written in the program's sources must be in both sections. A key
// built from a format ("ID_X%02d") is checked with its first number, 00.
TEST_F(ShippedLanguageFile, EveryKeyOfTheProgramIsPresent) {
    std::filesystem::path appDir = std::filesystem::path(ZU_SOURCE_DIR) / "app";
    ASSERT_TRUE(std::filesystem::is_directory(appDir / "shell")) << appDir;

    // Group 1 is the key and group 2 the optional "%02d", so "ID_X%02d" is looked up as "ID_X00".
    // The closing quote must follow directly, so a literal with lower-case letters or another
    // format is passed over.
    std::regex literal("\"((?:IDD|IDC|ID|COLOR)_[A-Z0-9_]*)(%02d)?\"");
    std::set<std::string> keys;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(appDir)) {
        std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        // Needs a named variable: the regex iterators point into this string while the loop runs.
        std::string source = ReadWhole(entry.path());
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it)
            keys.insert((*it)[1].str() + ((*it)[2].matched ? "00" : ""));
    }
    LanguageTexts& texts = LanguageTexts::Instance();
    // Works one way only: a key in the language file that no source mentions isn't reported.
    for (const std::string& key : keys) {
        std::string value;
        EXPECT_EQ(texts.Find("english", key, value), 0) << key;
        EXPECT_EQ(texts.Find("chinese", key, value), 0) << key;
    }
}

// Qt's own texts (here the file dialog's) follow the language: Chinese loads Qt's Chinese
// translations, English takes them out again.
TEST(QtTranslations, FollowTheChosenLanguage) {
    const char* lookIn = "Look in:";
    ASSERT_TRUE(KitQtTranslations::Apply(QLocale(QLocale::Chinese, QLocale::China)));
    const QString chinese = QCoreApplication::translate("QFileDialog", lookIn);
    EXPECT_NE(chinese, QLatin1String(lookIn));
    // CJK ideographs begin at U+4E00, so this shows that the text is Chinese and not just
    // different.
    EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(), [](QChar c) { return c.unicode() >= 0x4E00; }))
        << chinese.toStdString();
    // False here means no translation is in use. The call must come after the Chinese one to show
    // that those texts are removed, and it leaves Qt's texts in English for later tests.
    EXPECT_FALSE(KitQtTranslations::Apply(QLocale(QLocale::English)));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", lookIn), QLatin1String(lookIn));
}

}  // namespace
