/*
 * Checks how settings are read from ini text and written back, and how the list of recent projects
 * is kept in them. A table of file contents runs through one test body, which writes the text to a
 * temporary folder, loads it and hands the settings to the row's own check. Tests of saving read
 * the file with a second AppSettings object, so that the comparison covers the disk and not only
 * memory. RecentFileList counts its entries from 0, the settings count theirs from 1.
 */
#include "AppTestFiles.h"

#include <shell/AppSettings.h>
#include <shell/RecentFileList.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The name also becomes the test's name, so it may hold letters, digits and underscores only;
// check gets settings already loaded.
struct SettingCase {
    const char* name;
    std::string file;
    std::function<void(const AppSettings&)> check;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class SettingsKeys : public testing::TestWithParam<SettingCase> {};

TEST_P(SettingsKeys, ReadFromFile) {
    TempFolder folder;
    AppSettings settings;
    // Holds for the row with empty content too: an empty file loads, an absent one does not.
    ASSERT_TRUE(settings.Load(folder.Write(AppSettings::kFileName, GetParam().file)));
    GetParam().check(settings);
}

// The universe number follows C's prefixes: 0x10 is 1 * 16 = 16 and 010 is 1 * 8 = 8, so a leading
// zero changes the value. The connect type takes leading digits, 3x giving 3, and usb, with none,
// giving 0. In the last row the three bytes before the section are a UTF-8 byte-order mark, and
// neither they nor the carriage returns may end up in a name or value.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsKeys,
    testing::Values(
        SettingCase{"EveryKey",
                    "[connectType]\n1 = 3\n[currentLanguage]\nlanguage = chinese\n[showguide]\nshow = 1\n"
                    "[recentFile]\n1 = /home/u/a.dmx\n2 = \n4 = /home/u/d.dmx\n[recentPath]\n1 = /home/u/shows\n"
                    "[Universe]\nnum = 12\n",
                    [](const AppSettings& s) {
                        EXPECT_EQ(s.ConnectType(), 3);
                        EXPECT_EQ(s.Language(), "chinese");
                        EXPECT_TRUE(s.GuideSwitchedOff());
                        EXPECT_EQ(s.RecentFile(1), "/home/u/a.dmx");
                        EXPECT_EQ(s.RecentFile(2), "");
                        EXPECT_EQ(s.RecentFile(3), "");
                        EXPECT_EQ(s.RecentFile(4), "/home/u/d.dmx");
                        EXPECT_EQ(s.RecentPath(), "/home/u/shows");
                        EXPECT_EQ(s.UniverseCount(), 12);
                    }},
        SettingCase{"EmptyFile", "",
                    [](const AppSettings& s) {
                        // No entry gives nullopt, which differs from the 0 of an entry without
                        // digits.
                        EXPECT_EQ(s.ConnectType(), std::nullopt);
                        EXPECT_EQ(s.Language(), "");
                        EXPECT_FALSE(s.GuideSwitchedOff());
                        EXPECT_EQ(s.RecentFile(1), "");
                        // -1 stands for no count, whether the key is absent or, as in
                        // UniverseEmpty, has no value.
                        EXPECT_EQ(s.UniverseCount(), -1);
                    }},
        SettingCase{"NamesIgnoreCase", "[CONNECTTYPE]\n1=2\n[universe]\nNUM=7\n[ShowGuide]\nSHOW=1\n",
                    [](const AppSettings& s) {
                        EXPECT_EQ(s.ConnectType(), 2);
                        EXPECT_EQ(s.UniverseCount(), 7);
                        EXPECT_TRUE(s.GuideSwitchedOff());
                    }},
        SettingCase{"UniverseBaseFromPrefix", "[Universe]\nnum = 0x10\n",
                    [](const AppSettings& s) { EXPECT_EQ(s.UniverseCount(), 16); }},
        SettingCase{"UniverseOctal", "[Universe]\nnum = 010\n",
                    [](const AppSettings& s) { EXPECT_EQ(s.UniverseCount(), 8); }},
        SettingCase{"UniverseEmpty", "[Universe]\nnum =\n",
                    [](const AppSettings& s) { EXPECT_EQ(s.UniverseCount(), -1); }},
        SettingCase{"ConnectTypeLeadingDigits", "[connectType]\n1 = 3x\n",
                    [](const AppSettings& s) { EXPECT_EQ(s.ConnectType(), 3); }},
        SettingCase{"ConnectTypeNoDigits", "[connectType]\n1 = usb\n",
                    [](const AppSettings& s) { EXPECT_EQ(s.ConnectType(), 0); }},
        SettingCase{"GuideShownUnlessExactlyOne", "[showguide]\nshow = 0\n",
                    [](const AppSettings& s) { EXPECT_FALSE(s.GuideSwitchedOff()); }},
        SettingCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF[recentFile]\r\n1 = /home/\xE7\x94\xA8/show.dmx\r\n",
                    [](const AppSettings& s) { EXPECT_EQ(s.RecentFile(1), "/home/\xE7\x94\xA8/show.dmx"); }}),
    [](const testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

TEST(AppSettings, SaveWritesWholeFileAndReadsBack) {
    TempFolder folder;
    std::filesystem::path file = folder.path / AppSettings::kFileName;
    AppSettings settings;
    EXPECT_FALSE(settings.Load(file));  // first start: no file yet
    settings.SetConnectType(3);
    settings.SetLanguage("chinese");
    settings.SetGuideSwitchedOff(true);
    settings.SetRecentPath("/home/u/\xE6\xBC\x94\xE5\x87\xBA");
    settings.SetUniverseCount(5);
    settings.SetConnectType(1);  // replaces, never doubles
    // Save takes the path from the failed Load above, which keeps it although no file was there.
    ASSERT_TRUE(settings.Save());

    std::string text = ReadWhole(file);
    EXPECT_NE(text.rfind("[connectType]", 0), std::string::npos) << text;  // no byte-order mark first
    // The first connect type was 3. This works only while no other value saved here contains that
    // digit.
    EXPECT_EQ(text.find("3"), std::string::npos) << text;

    AppSettings again;
    ASSERT_TRUE(again.Load(file));
    EXPECT_EQ(again.ConnectType(), 1);
    EXPECT_EQ(again.Language(), "chinese");
    EXPECT_TRUE(again.GuideSwitchedOff());
    EXPECT_EQ(again.RecentPath(), "/home/u/\xE6\xBC\x94\xE5\x87\xBA");
    EXPECT_EQ(again.UniverseCount(), 5);

    // Nothing but the settings file is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path)) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AppSettings, FailedLoadOrSaveKeepsWhatWasThere) {
    TempFolder folder;
    AppSettings settings;
    ASSERT_TRUE(settings.Load(folder.Write(AppSettings::kFileName, "[currentLanguage]\nlanguage=chinese\n")));
    EXPECT_FALSE(settings.Load(folder.path / "absent.ini"));
    EXPECT_EQ(settings.Language(), "chinese");
    EXPECT_FALSE(settings.Load(folder.path));  // a folder is no file
    EXPECT_EQ(settings.Language(), "chinese");

    EXPECT_FALSE(settings.Save(folder.path / "no such folder" / AppSettings::kFileName));
}

TEST(RecentFileList, NewestFirstAtMostFourNoDoubles) {
    RecentFileList list;
    // Five paths into four places, each put in front: 5, 4, 3, 2, with 1 dropped.
    for (const char* path : {"/p/1.dmx", "/p/2.dmx", "/p/3.dmx", "/p/4.dmx", "/p/5.dmx"}) list.Add(path);
    EXPECT_EQ(list.Size(), 4);
    EXPECT_EQ(list.Entry(0), "/p/5.dmx");
    EXPECT_EQ(list.Entry(3), "/p/2.dmx");  // the oldest is gone

    // A known path moves to the front instead of entering twice: 5, 4, 3, 2 becomes 3, 5, 4, 2.
    list.Add("/p/3.dmx");
    EXPECT_EQ(list.Size(), 4);
    EXPECT_EQ(list.Entry(0), "/p/3.dmx");
    EXPECT_EQ(list.Entry(1), "/p/5.dmx");
    EXPECT_EQ(list.Entry(2), "/p/4.dmx");

    list.Add("");
    EXPECT_EQ(list.Entry(0), "/p/3.dmx");
    EXPECT_FALSE(list.Remove("/p/9.dmx"));
    // Later entries move up: 3, 5, 4, 2 becomes 3, 4, 2, and place 3 then reads as empty.
    EXPECT_TRUE(list.Remove("/p/5.dmx"));
    EXPECT_EQ(list.Size(), 3);
    EXPECT_EQ(list.Entry(1), "/p/4.dmx");
    EXPECT_EQ(list.Entry(3), "");
}

TEST(RecentFileList, CommandIdsNameEntries) {
    // Ids 57616 to 57619 stand for the four places, so 57619 gives 3. The ids tried from 57620 to
    // 57631 give 0, and those just outside the range give -1.
    for (auto [id, index] : std::vector<std::pair<int, int>>{
             {57616, 0}, {57617, 1}, {57619, 3}, {57620, 0}, {57631, 0}, {57615, -1}, {57632, -1}})
        EXPECT_EQ(RecentFileList::IndexOfCommand(id), index) << id;
}

TEST(RecentFileList, KeptInSettingsFile) {
    TempFolder folder;
    std::filesystem::path file = folder.path / AppSettings::kFileName;
    AppSettings settings;
    // The result is not checked, since no file exists yet; the call tells settings where SaveTo
    // later writes.
    settings.Load(file);
    settings.SetConnectType(2);
    RecentFileList list;
    ASSERT_TRUE(list.SaveTo(settings));  // first start: four free entries

    AppSettings first;
    ASSERT_TRUE(first.Load(file));
    EXPECT_EQ(first.ConnectType(), 2);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(first.GetValue("recentFile", std::to_string(n)), "") << n;

    list.Add("/p/old.dmx");
    list.Add("/p/new.dmx");
    ASSERT_TRUE(list.SaveTo(settings));
    AppSettings second;
    ASSERT_TRUE(second.Load(file));
    EXPECT_EQ(second.RecentFile(1), "/p/new.dmx");
    EXPECT_EQ(second.RecentFile(2), "/p/old.dmx");
    EXPECT_EQ(second.RecentFile(3), "");

    // Entries 1, 3 and 4 set: the list takes the three in that order.
    second.SetRecentFile(2, "");
    second.SetRecentFile(3, "/p/c.dmx");
    second.SetRecentFile(4, "/p/d.dmx");
    RecentFileList loaded;
    loaded.LoadFrom(second);
    EXPECT_EQ(loaded.Size(), 3);
    EXPECT_EQ(loaded.Entry(0), "/p/new.dmx");
    EXPECT_EQ(loaded.Entry(1), "/p/c.dmx");
    EXPECT_EQ(loaded.Entry(2), "/p/d.dmx");
}

}  // namespace
