/*
 * Checks the project commands (save, save as, open, recent files, new, shortcuts) and the loading
 * of the fixture library, with the dialogs answered from queues set up by the test. Most tests run
 * ProjectCommands over a facade with a demo engine and compare four things afterwards: the files
 * on disk, the facade's path and modified flag, the settings file, and what the window hooks and
 * observer recorded. A test brings the project into a known state, clears what that recorded,
 * queues the answers, runs one command and then checks that the queues were used up. One test
 * swaps in a recording engine to look at the requests themselves.
 */
#include "ProjectFlag.h"
#include "AppTestFiles.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"

#include <kit/KitFileDialog.h>
#include <kit/KitMessageBox.h>
#include <shell/AppSettings.h>
#include <shell/FixtureLibraryLoader.h>
#include <client/IPanelObserver.h>
#include <client/LanguageTexts.h>
#include <shell/ProjectCommands.h>
#include <client/UIDataServer.h>
#include <ZuOS.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using SaveResult = ProjectCommands::SaveResult;
// Plain ints rather than the enum's values, because the case tables and Person keep answers in a
// std::deque<int>.
constexpr int kYes = KitMessageBox::AnswerYes;
constexpr int kNo = KitMessageBox::AnswerNo;
constexpr int kCancel = KitMessageBox::AnswerCancel;

// Sits in front of the program's dialogs: file dialogs take the next of `files` ("" is a
// cancel), Yes/No boxes the next of `answers`; a dialog nobody expected fails the test.
// Messages are recorded by their language key.
class Person {
public:
    // The queues and records are declared before the two scopes, so they outlive the handlers that
    // use them through `this`. For the same reason a Person must stay where it was constructed.
    std::deque<QString> files;
    std::deque<int> answers;
    std::vector<std::string> messages;
    std::vector<QString> texts;  // the messages as shown
    std::vector<KitFileDialog::Kind> fileDialogs;

    // Drops what setup steps recorded, so a test compares only its own dialogs. It leaves `texts`
    // and both answer queues alone; a test that compares `texts` clears it itself.
    void Forget()
    {
        messages.clear();
        fileDialogs.clear();
    }

private:
    // Turns a shown message back into its language key by comparing it with the texts of the
    // language now set. A text that matches none of the listed keys comes back in full, so the
    // failed comparison shows what was displayed.
    static std::string KeyOf(const QString& text)
    {
        // Only the part before the first blank line is compared, so a message may carry a further
        // paragraph, such as details, and still be recognised.
        const QString body = text.section(QStringLiteral("\n\n"), 0, 0);
        for (const char* key : {"ID_PROJECT_SAVE", "ID_UIDATASERVER_PRO", "ID_PROJECT_SAVEFAIL",
                                "ID_PROJECT_OPENFAIL", "ID_PROJECT_REPLACE"}) {
            // A key without a text is skipped; otherwise an empty message would match it.
            const QString known = LanguageTexts::Instance().GetText(key);
            if (!known.isEmpty() && body == known)
                return key;
        }
        return "unknown text: " + text.toStdString();
    }

    KitFileDialog::Scope fileScope_{[this](const KitFileDialog::Request& request) {
        fileDialogs.push_back(request.kind);
        // Checked for open and save dialogs alike, so both must offer the same filter.
        EXPECT_EQ(request.filter, "DMX(*.dmx)|*.dmx|All Files(*.*)|*.*||");
        // The failure is not fatal: the command goes on as if the dialog had been cancelled, and
        // the rest of the test still runs.
        if (files.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return QString();
        }
        QString answer = files.front();
        files.pop_front();
        return answer;
    }};
    KitMessageBox::Scope boxScope_{[this](const KitMessageBox::Request& request) {
        messages.push_back(KeyOf(request.text));
        texts.push_back(request.text);
        EXPECT_EQ(request.caption, "ZuvaroStagora");
        EXPECT_EQ(request.languageId, 1033);
        // A box with only an OK button is recorded but takes nothing from `answers`, so a case
        // table lists answers for real questions only.
        if (request.buttons == KitMessageBox::Ok)
            return static_cast<int>(KitMessageBox::AnswerOk);
        // An unplanned question is answered No, so the command can finish after the failure is
        // noted.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << request.text.toStdString();
            return static_cast<int>(KitMessageBox::AnswerNo);
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }};
};

// Collects the panel events the facade sends, apart from changes of the modified flag. Tests
// compare the whole list, so a ProjectLoaded sent twice fails just as a missing one does.
class Recorder : public IPanelObserver {
public:
    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override
    {
        if (code == PanelEvent::ModifiedChanged)
            return;  // the flag itself is asked of the facade
        EXPECT_EQ(sender, nullptr);
        EXPECT_EQ(parameter, 0);
        codes.push_back(code);
    }
    std::vector<int> codes;
};

// The project commands over a real engine in demo mode, with files in a fresh folder.
class ProjectFiles : public testing::Test {
protected:
    // Builds the state the tests start from: English texts, settings in an empty folder and an
    // initialised facade with no project path. The language comes first because Person recognises
    // messages by their current text. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(ZuOSAppDir()) / "language.ini"), 0);
        LanguageTexts::Instance().SetLanguage("english");
        settings.Load(folder.path / AppSettings::kFileName);
        // The link has to be in place before Init, which starts the facade on it.
        facade.SetEngineLink(std::make_shared<DemoEngineLink>());
        ASSERT_EQ(facade.Init(), 0);
        facade.AddObserver(&observer);
        commands = std::make_unique<ProjectCommands>(facade, settings);
        // These hooks take the place of the main window: they only record, so a test can tell
        // whether and how often the command reached the window.
        commands->windows.setProjectTitle = [this](const QString& path) { titles.push_back(path); };
        commands->windows.flashStatusText = [this](const QString& text) { flashes.push_back(text); };
        commands->windows.resetView = [this] { ++resets; };
        commands->windows.showStartGuide = [this] { ++guides; };
    }

    // An empty name gives the folder itself with a trailing separator, which is how tests hand it
    // to SetNewProjectPath. It must not be used for a cancelled dialog, which needs an empty
    // string.
    QString Path(const std::string& name) const { return QString::fromStdString((folder.path / name).string()); }

    // One more fixture: the project then has unsaved changes.
    void AddFixture()
    {
        // The result is not checked, since later calls send the same model id again. What counts
        // is that AddFixture below succeeds with model 1.
        facade.Send("DmxQControllerAddFixtureModel", R"({"id":1,"name":"RGB","metas":[1,3]})");
        // Fixtures are placed three addresses apart so that they don't overlap: with none yet the
        // address is 1, with one it is 4, with two it is 7.
        const std::string addr = std::to_string(1 + 3 * FixtureCount());
        ASSERT_EQ(facade.Send("AddFixture", R"({"id":-1,"universe_id":1,"addr":)" + addr +
                                                R"(,"model_id":1,"uuid":-1})"),
                  0);
        ASSERT_TRUE(facade.IsModified());
    }
    int FixtureCount()
    {
        // Stays -1 if the engine sends no reply, which keeps a failed query apart from an empty
        // project with count 0.
        int count = -1;
        facade.Send("GetCountOfFixture", "{}", [&](EventData* reply) { count = reply->GetInt("count"); });
        return count;
    }
    // A project of `fixtures` fixtures saved as `name`, which is then the open project.
    void SavedProject(const std::string& name, int fixtures)
    {
        // Starts from an empty project, so the saved file holds exactly `fixtures` fixtures. That
        // number must be at least 1, because an empty project is refused. The name must be new in
        // the folder, or Save As would ask about replacing it.
        facade.Send("Reset");
        for (int i = 0; i < fixtures; ++i)
            AddFixture();
        person.files = {Path(name)};
        ASSERT_EQ(commands->SaveProjectAs(), SaveResult::Saved);
        // Only Person's records are dropped. Titles, flashes, observer codes and resets from this
        // save remain, so tests that check those clear them after calling this.
        person.Forget();
    }
    // The recent projects as the settings file holds them.
    std::vector<std::string> RecentInFile() const
    {
        // Reads the file through a fresh AppSettings, so the check covers what was written to disk
        // and not what `settings` holds in memory.
        AppSettings stored;
        EXPECT_TRUE(stored.Load(folder.path / AppSettings::kFileName));
        std::vector<std::string> paths;
        // Slots are numbered from 1 and the result has four entries, with \"\" for a free slot;
        // one saved project gives {path, \"\", \"\", \"\"}.
        for (int n = 1; n <= 4; ++n)
            paths.push_back(stored.RecentFile(n));
        return paths;
    }
    static bool HoldsProject(const QString& path)
    {
        // Looks for the quoted document type that a saved project contains. The placeholder
        // content \"old\" does not have it, so this also shows that an existing file was really
        // replaced.
        return ReadWhole(path.toStdString()).find("\"zudmxproj\"") != std::string::npos;
    }

    // The order of the members matters on destruction: `commands` refers to `facade` and
    // `settings` and goes before them, and the folder is removed last.
    TempFolder folder;
    AppSettings settings;
    UIDataServer facade;
    Recorder observer;
    std::unique_ptr<ProjectCommands> commands;
    Person person;
    std::vector<QString> titles;
    std::vector<QString> flashes;
    int resets = 0;
    int guides = 0;
};

// Save As ----------------------------------------------------------------------------------

struct SaveAsCase {
    const char* name;
    const char* typed;     // what the file dialog gives ("" cancels)
    // Meant to be compared with the final name: \"show.dmx\" is in the way when \"show\" is typed,
    // while a file called \"show\" is not.
    const char* existing;  // a file that is there before, holding "old"
    std::deque<int> answers;
    // nullptr also selects the checks that nothing changed: no path, no title, no recent entry,
    // flag still set.
    const char* written;   // the project file expected, or nullptr
    std::vector<std::string> messages;
    SaveResult result;
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const SaveAsCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture, so ProjectFiles can serve TEST_F
// tests as well.
class SaveAsTable : public ProjectFiles, public testing::WithParamInterface<SaveAsCase> {};

// Runs Save As once with the typed name and checks either a complete save or no change at all. The
// project gets a fixture first, because an empty one is refused before the dialog.
TEST_P(SaveAsTable, NamesTheFileAndReplacesOnlyWhenAllowed)
{
    const SaveAsCase& c = GetParam();
    AddFixture();
    if (c.existing)
        folder.Write(c.existing, "old");
    // A cancel has to be an empty QString; Path(\"\") would be the folder's own path and count as
    // a chosen name.
    person.files = {c.typed[0] ? Path(c.typed) : QString()};
    person.answers = c.answers;

    EXPECT_EQ(commands->SaveProjectAs(), c.result);
    EXPECT_EQ(person.messages, c.messages);
    EXPECT_EQ(person.fileDialogs, std::vector<KitFileDialog::Kind>{KitFileDialog::SaveFile});
    if (c.written) {
        const QString path = Path(c.written);
        EXPECT_TRUE(HoldsProject(path));
        EXPECT_EQ(facade.projectPath, path);
        EXPECT_FALSE(facade.IsModified());
        EXPECT_EQ(titles, std::vector<QString>{path});
        EXPECT_EQ(flashes, std::vector<QString>{"Saved"});
        EXPECT_EQ(RecentInFile(), (std::vector<std::string>{path.toStdString(), "", "", ""}));
    } else {
        EXPECT_TRUE(facade.projectPath.isEmpty());
        EXPECT_TRUE(facade.IsModified());
        EXPECT_TRUE(titles.empty());
        EXPECT_TRUE(commands->RecentFiles().Size() == 0);
    }
    // A file that was there before must keep its bytes unless it was the one written. With
    // \"show\" existing and \"show.dmx\" written, \"show\" must still hold \"old\"; with
    // ExistingReplaced the check is skipped.
    if (c.existing && (!c.written || std::string(c.written) != c.existing)) {
        EXPECT_EQ(ReadWhole(folder.path / c.existing), "old");
    }
}

// The extension is added unless the name already ends in lower-case .dmx, so \"show.DMX\" becomes
// \"show.DMX.dmx\". The replace question looks at the completed name. A missing folder brings no
// question, only the failure message.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAsTable,
    testing::Values(
        SaveAsCase{"PlainName", "show", nullptr, {}, "show.dmx", {}, SaveResult::Saved},
        SaveAsCase{"WithExtension", "show.dmx", nullptr, {}, "show.dmx", {}, SaveResult::Saved},
        SaveAsCase{"UpperCaseExtension", "show.DMX", nullptr, {}, "show.DMX.dmx", {}, SaveResult::Saved},
        SaveAsCase{"ExistingKept", "show", "show.dmx", {kNo}, nullptr, {"ID_PROJECT_REPLACE"},
                   SaveResult::Cancelled},
        SaveAsCase{"ExistingReplaced", "show", "show.dmx", {kYes}, "show.dmx", {"ID_PROJECT_REPLACE"},
                   SaveResult::Saved},
        SaveAsCase{"ExistingWithoutExtensionUntouched", "show", "show", {}, "show.dmx", {}, SaveResult::Saved},
        SaveAsCase{"Cancelled", "", nullptr, {}, nullptr, {}, SaveResult::Cancelled},
        SaveAsCase{"FolderMissing", "gone/show", nullptr, {}, nullptr, {"ID_PROJECT_SAVEFAIL"},
                   SaveResult::Failed}),
    [](const testing::TestParamInfo<SaveAsCase>& info) { return std::string(info.param.name); });

// Save -------------------------------------------------------------------------------------

enum class Start {
    NoPath,          // never saved
    OwnFile,         // saved as own.dmx, changed since
    GuideNew,        // the start guide named new.dmx, which does not exist
    GuideExisting,   // the start guide named guide.dmx, which exists
    GuideSameAsOpen, // own.dmx is open and the start guide names own.dmx again
    GuideGoneFolder, // the start guide named a file in a folder that does not exist
};

struct SaveCase {
    const char* name;
    Start start;
    // Names inside the test folder; \"\" stands for a cancelled dialog and is passed on as it is.
    std::deque<QString> files;
    std::deque<int> answers;
    std::vector<std::string> messages;
    SaveResult result;
    // When nothing is saved, this is the file that must read the same before and after.
    const char* target;  // where the save goes
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveTable : public ProjectFiles, public testing::WithParamInterface<SaveCase> {};

// Brings the project to one of the start states, adds a change and runs Save. A saved project must
// have its file, path, title and recent entry updated together; a refused or failed save must
// leave all of them and the modified flag as they were.
TEST_P(SaveTable, WritesThePathOrAsks)
{
    const SaveCase& c = GetParam();
    switch (c.start) {
    case Start::NoPath:
        break;
    case Start::OwnFile:
    case Start::GuideSameAsOpen:
        SavedProject("own.dmx", 1);
        // The guide's name leads to the file that was open a moment ago. The save must still ask,
        // because the project in memory is now a new one and no longer that file's content.
        if (c.start == Start::GuideSameAsOpen) {
            facade.Send("Reset");
            commands->SetNewProjectPath(Path(""), "own");
        }
        break;
    case Start::GuideNew:
        commands->SetNewProjectPath(Path(""), "new");
        break;
    case Start::GuideExisting:
        folder.Write("guide.dmx", "old");
        commands->SetNewProjectPath(Path(""), "guide");
        break;
    case Start::GuideGoneFolder:
        commands->SetNewProjectPath(Path("gone"), "show");
        break;
    }
    // Makes the project both non-empty and modified. In the OwnFile case it is the second fixture,
    // so the new file differs from the one saved before.
    AddFixture();
    const QString target = Path(c.target);
    // Taken after the start state is set up and before the save, so the comparison below sees this
    // save alone.
    const std::string before = ReadWhole(target.toStdString());
    const QString pathBefore = facade.projectPath;
    // SavedProject has already recorded a title for own.dmx.
    titles.clear();
    for (const QString& name : c.files)
        person.files.push_back(name.isEmpty() ? name : Path(name.toStdString()));
    person.answers = c.answers;

    EXPECT_EQ(commands->SaveProject(), c.result);
    EXPECT_EQ(person.messages, c.messages);
    // Catches a dialog that should have come and did not; Person reports the opposite case, a
    // dialog nobody planned.
    EXPECT_TRUE(person.files.empty() && person.answers.empty());
    if (c.result == SaveResult::Saved) {
        EXPECT_TRUE(HoldsProject(target));
        EXPECT_NE(ReadWhole(target.toStdString()), before);
        EXPECT_FALSE(facade.IsModified());
        EXPECT_EQ(facade.projectPath, target);
        EXPECT_EQ(titles, std::vector<QString>{target});
        EXPECT_EQ(RecentInFile().front(), target.toStdString());
    } else {
        EXPECT_EQ(ReadWhole(target.toStdString()), before);
        EXPECT_TRUE(facade.IsModified());
        // A name set by the start guide survives a cancelled or failed save, so a later Save goes
        // to the same place.
        EXPECT_EQ(facade.projectPath, pathBefore);
        EXPECT_TRUE(titles.empty());
    }
}

// Whether Save asks depends on where the path came from: a file saved before is overwritten
// without a question, a name from the guide asks if the file exists. In WriteFails the guide's
// folder \"gone\" was never made, so the write to gone/show.dmx fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveTable,
    testing::Values(
        SaveCase{"NoPathRunsSaveAs", Start::NoPath, {"first"}, {}, {}, SaveResult::Saved, "first.dmx"},
        SaveCase{"NoPathSaveAsCancelled", Start::NoPath, {""}, {}, {}, SaveResult::Cancelled, "first.dmx"},
        SaveCase{"OwnFileWithoutQuestion", Start::OwnFile, {}, {}, {}, SaveResult::Saved, "own.dmx"},
        SaveCase{"GuideNameNewFile", Start::GuideNew, {}, {}, {}, SaveResult::Saved, "new.dmx"},
        SaveCase{"GuideNameExistingKept", Start::GuideExisting, {}, {kNo}, {"ID_PROJECT_REPLACE"},
                 SaveResult::Cancelled, "guide.dmx"},
        SaveCase{"GuideNameExistingReplaced", Start::GuideExisting, {}, {kYes}, {"ID_PROJECT_REPLACE"},
                 SaveResult::Saved, "guide.dmx"},
        SaveCase{"GuideNameOfTheOpenProject", Start::GuideSameAsOpen, {}, {kNo}, {"ID_PROJECT_REPLACE"},
                 SaveResult::Cancelled, "own.dmx"},
        SaveCase{"WriteFails", Start::GuideGoneFolder, {}, {}, {"ID_PROJECT_SAVEFAIL"}, SaveResult::Failed,
                 "gone/show.dmx"}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// Uses a recording engine to see which requests are sent and with which paths. First the fixture
// count is 0 or missing and both saves must stop there; then a save and a load must carry the
// chosen path unchanged.
TEST(ProjectCommandsRequests, EmptyProjectIsNeverWrittenAndPathsTravelAsGiven)
{
    ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(ZuOSAppDir()) / "language.ini"), 0);
    LanguageTexts::Instance().SetLanguage("english");
    TempFolder folder;
    AppSettings settings;
    settings.Load(folder.path / AppSettings::kFileName);
    auto engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    facade.SetEngineLink(engine);
    ASSERT_EQ(facade.Init(), 0);
    ProjectCommands commands(facade, settings);
    Person person;

    // No fixtures, or no answer at all: refused before any dialog.
    for (const std::vector<std::string>& replies : {std::vector<std::string>{R"({"count":0})"},
                                                    std::vector<std::string>{}}) {
        // The first round replies with a count of 0; the second has no reply and the result 1.
        // Both must be treated as an empty project.
        engine->AnswerWith("GetCountOfFixture", replies, replies.empty() ? 1 : 0);
        engine->AnswerWith("UpdateArea", {});
        // No fixture was really added here, so the flag is set by hand to show that a refused save
        // does not clear it.
        SetProjectModified(facade, true);
        engine->ClearRequests();
        EXPECT_EQ(commands.SaveProject(), SaveResult::EmptyProject);
        EXPECT_EQ(commands.SaveProjectAs(), SaveResult::EmptyProject);
        // One count query for each of the two commands and nothing else: no SaveToFile may reach
        // the engine.
        EXPECT_EQ(engine->Commands(), (std::vector<std::string>{"GetCountOfFixture", "GetCountOfFixture"}));
        EXPECT_EQ(person.messages, (std::vector<std::string>{"ID_UIDATASERVER_PRO", "ID_UIDATASERVER_PRO"}));
        EXPECT_TRUE(person.fileDialogs.empty());
        EXPECT_TRUE(facade.IsModified());
        person.Forget();
    }

    // The chosen path reaches the engine as it is, with forward slashes.
    engine->AnswerWith("GetCountOfFixture", {R"({"count":2})"});
    engine->AnswerWith("SaveToFile", {}, 0);
    engine->AnswerWith("LoadFromFile", {}, 0);
    const std::string dir = (folder.path / "my shows").string();
    // The folder \"my shows\" is not created. The recording engine answers 0 without writing a
    // file, and that answer is what makes the save count as done.
    person.files = {QString::fromStdString(dir + "/Show 1")};
    engine->ClearRequests();
    EXPECT_EQ(commands.SaveProjectAs(), SaveResult::Saved);
    // The save is the last request, after the count query, and the path has gained .dmx while its
    // spaces are kept.
    EXPECT_EQ(engine->Requests().back(),
              (RecordingEngine::Request{"SaveToFile", R"({"path":")" + dir + R"(/Show 1.dmx"})"}));
    engine->ClearRequests();
    EXPECT_TRUE(commands.LoadProject(QString::fromStdString(dir + "/Show 1.dmx"), false));
    // The load comes first; what follows only reads the loaded project.
    ASSERT_FALSE(engine->Requests().empty());
    EXPECT_EQ(engine->Requests().front(),
              (RecordingEngine::Request{"LoadFromFile", R"({"path":")" + dir + R"(/Show 1.dmx"})"}));
    EXPECT_EQ(ProjectCommands::NewProjectPath(QString::fromStdString(dir), "untitled"),
              QString::fromStdString(dir + "/untitled.dmx"));
}

// Open and load ----------------------------------------------------------------------------

struct OpenCase {
    const char* name;
    bool change;        // the open project own.dmx gets a change first
    // Clears only the facade's path; the fixtures and the modified flag remain, so saving has to
    // go through Save As.
    bool neverSaved;    // ... and has no file
    bool ownFolderGone; // ... whose folder has gone, so saving it fails
    // Answers in the order the dialogs appear: first the open dialog, then a Save As if the
    // current project has no file.
    std::deque<QString> files;
    std::deque<int> answers;
    std::vector<std::string> messages;
    bool loaded;        // other.dmx (3 fixtures) replaced the project
    bool ownRewritten;  // own.dmx was saved first
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenTable : public ProjectFiles, public testing::WithParamInterface<OpenCase> {};

// Opens a file while own/own.dmx is the current project. Either other.dmx replaces it completely,
// or the fixtures, flag, path, title, recent list and view stay untouched.
TEST_P(OpenTable, AsksToSaveAndLoadsOnlyWhatTheEngineReads)
{
    const OpenCase& c = GetParam();
    // One file the engine can't read at all and one that is readable but has another document
    // type; both must be refused.
    folder.Write("bad.dmx", "not a project");
    folder.Write("foreign.dmx", R"({"doctype":"zudmxlib","versioncode":1})");
    // Written only so that the folder \"own\" exists; a save into a missing folder fails.
    folder.Write("own/keep", "");
    // The order decides which project is open: own.dmx is saved last, so it is current and heads
    // the recent list. The fixture counts differ (3 against 1, or 2 after a change), so a count
    // tells which project is loaded.
    SavedProject("other.dmx", 3);
    SavedProject("own/own.dmx", 1);
    const QString own = Path("own/own.dmx");
    const QString other = Path("other.dmx");
    if (c.change)
        AddFixture();
    if (c.neverSaved)
        facade.projectPath.clear();
    if (c.ownFolderGone)
        fs::remove_all(folder.path / "own");
    // Read after the folder may have been removed. Taken earlier, the missing file would look like
    // a rewritten one in the ChangedSaveFails case.
    const std::string ownBefore = ReadWhole(own.toStdString());
    const int countBefore = FixtureCount();
    const QString pathBefore = facade.projectPath;
    const std::vector<std::string> recentBefore = RecentInFile();
    titles.clear();
    observer.codes.clear();
    resets = 0;
    for (const QString& name : c.files)
        person.files.push_back(name.isEmpty() ? name : Path(name.toStdString()));
    person.answers = c.answers;

    EXPECT_EQ(commands->OpenProject(), c.loaded);
    EXPECT_EQ(person.messages, c.messages);
    EXPECT_TRUE(person.files.empty() && person.answers.empty());
    // The file differs only if the question was answered Yes and the save worked, since the added
    // fixture is then in it.
    EXPECT_EQ(ReadWhole(own.toStdString()) != ownBefore, c.ownRewritten);
    if (c.loaded) {
        EXPECT_EQ(FixtureCount(), 3);
        EXPECT_FALSE(facade.IsModified());
        EXPECT_EQ(facade.projectPath, other);
        // Only the last title is compared, because saving own.dmx first sets a title of its own.
        EXPECT_EQ(titles.back(), other);
        EXPECT_EQ(RecentInFile().front(), other.toStdString());
        EXPECT_EQ(observer.codes, std::vector<int>{PanelEvent::ProjectLoaded});
        EXPECT_EQ(resets, 1);
        // The next save goes to the file just opened, without a question.
        AddFixture();
        EXPECT_EQ(commands->SaveProject(), SaveResult::Saved);
        EXPECT_EQ(person.messages, c.messages);
    } else {
        EXPECT_EQ(FixtureCount(), countBefore);
        // Even after the answer No, a load that fails must leave the changes marked as unsaved.
        EXPECT_EQ(facade.IsModified(), c.change);
        EXPECT_EQ(facade.projectPath, pathBefore);
        EXPECT_TRUE(titles.empty());
        EXPECT_EQ(RecentInFile(), recentBefore);
        EXPECT_TRUE(observer.codes.empty());
        EXPECT_EQ(resets, 0);
    }
}

// The file is chosen before the save question comes, so DialogCancelled asks nothing although the
// project changed. NeverSavedSaveAsCancelled uses two file answers: other.dmx for the open dialog,
// then \"\" for Save As, and that cancel also stops the load. Choosing the changed project's own
// file loads nothing and asks nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenTable,
    testing::Values(
        OpenCase{"Unchanged", false, false, false, {"other.dmx"}, {}, {}, true, false},
        OpenCase{"ChangedNotSaved", true, false, false, {"other.dmx"}, {kNo}, {"ID_PROJECT_SAVE"}, true, false},
        OpenCase{"ChangedSavedFirst", true, false, false, {"other.dmx"}, {kYes}, {"ID_PROJECT_SAVE"}, true, true},
        OpenCase{"ChangedCancelled", true, false, false, {"other.dmx"}, {kCancel}, {"ID_PROJECT_SAVE"}, false, false},
        OpenCase{"NeverSavedSaveAsCancelled", true, true, false, {"other.dmx", ""}, {kYes},
                 {"ID_PROJECT_SAVE"}, false, false},
        OpenCase{"ChangedSaveFails", true, false, true, {"other.dmx"}, {kYes},
                 {"ID_PROJECT_SAVE", "ID_PROJECT_SAVEFAIL"}, false, false},
        OpenCase{"ChangedSameFile", true, false, false, {"own/own.dmx"}, {}, {}, false, false},
        OpenCase{"DamagedFile", false, false, false, {"bad.dmx"}, {}, {"ID_PROJECT_OPENFAIL"}, false, false},
        OpenCase{"OtherDoctype", false, false, false, {"foreign.dmx"}, {}, {"ID_PROJECT_OPENFAIL"}, false,
                 false},
        OpenCase{"MissingFile", false, false, false, {"gone.dmx"}, {}, {"ID_PROJECT_OPENFAIL"}, false, false},
        OpenCase{"ChangedThenDamaged", true, false, false, {"bad.dmx"}, {kNo},
                 {"ID_PROJECT_SAVE", "ID_PROJECT_OPENFAIL"}, false, false},
        OpenCase{"DialogCancelled", true, false, false, {""}, {}, {}, false, false}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// A project never saved (the start guide's empty project, or the one the program starts
// with) is replaced without a question while nothing in it changed; once changed, the
// question asks only whether to save it.
// A save flashes its status text in the language shown.
TEST_F(ProjectFiles, SaveFlashesItsStatusTextInTheLanguageShown)
{
    struct Case {
        const char* language;
        const char* file;
        QString flashed;
    };
    // Both rounds work on the same project, which has one fixture in the first and two in the
    // second; the file names differ so that no replace question comes.
    for (const Case& c : {Case{"english", "en.dmx", QStringLiteral("Saved")},
                          Case{"chinese", "zh.dmx", QStringLiteral("已保存")}}) {
        SCOPED_TRACE(c.language);
        LanguageTexts::Instance().SetLanguage(c.language);
        flashes.clear();
        AddFixture();
        person.files = {Path(c.file)};
        EXPECT_EQ(commands->SaveProjectAs(), SaveResult::Saved);
        EXPECT_TRUE(HoldsProject(Path(c.file)));
        EXPECT_EQ(flashes, std::vector<QString>{c.flashed});
        person.Forget();
    }
    // LanguageTexts is one shared instance, so the language is put back for tests that run later
    // in the same process.
    LanguageTexts::Instance().SetLanguage("english");
}

TEST_F(ProjectFiles, LeavingANeverSavedProjectAsksOnlyWhenItChanged)
{
    SavedProject("other.dmx", 3);
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change);
        // Reset empties the project but is not relied on to forget its file, so the path is
        // cleared separately. The second round needs this, as the first one leaves other.dmx open.
        facade.Send("Reset");
        facade.projectPath.clear();
        if (change)
            AddFixture();
        person.Forget();
        // Forget does not clear the full texts, and this test compares them.
        person.texts.clear();
        person.files = {Path("other.dmx")};
        if (change)
            person.answers = {kNo};
        EXPECT_TRUE(commands->OpenProject());
        // Compares the whole text, not just the key, so a further paragraph after the question,
        // which KeyOf would cut off, fails here.
        EXPECT_EQ(person.texts, change ? std::vector<QString>{QStringLiteral("Save the current project first?")}
                                       : std::vector<QString>{});
        EXPECT_EQ(FixtureCount(), 3);
        EXPECT_FALSE(facade.IsModified());
    }
}

// Loads a project as a template (second argument true) after the guide has named show.dmx. The
// content must come from the template, while the path, title and recent list stay as the guide
// left them.
TEST_F(ProjectFiles, TemplateLoadsWithoutBecomingTheProjectsFile)
{
    // Saving makes template.dmx the open project for the moment; SetNewProjectPath below then
    // moves the path to show.dmx, which exists so that the first save has to ask.
    SavedProject("template.dmx", 2);
    folder.Write("show.dmx", "old");
    commands->SetNewProjectPath(Path(""), "show");
    titles.clear();
    observer.codes.clear();
    const std::vector<std::string> recentBefore = RecentInFile();

    ASSERT_TRUE(commands->LoadProject(Path("template.dmx"), true));
    EXPECT_EQ(facade.projectPath, Path("show.dmx"));
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(RecentInFile(), recentBefore);
    EXPECT_EQ(observer.codes, std::vector<int>{PanelEvent::ProjectLoaded});
    EXPECT_EQ(FixtureCount(), 2);

    // The first save goes to the guide's name, never to the template, and asks first.
    AddFixture();
    const std::string templateBytes = ReadWhole(folder.path / "template.dmx");
    person.answers = {kYes};
    EXPECT_EQ(commands->SaveProject(), SaveResult::Saved);
    EXPECT_EQ(person.messages, std::vector<std::string>{"ID_PROJECT_REPLACE"});
    EXPECT_TRUE(HoldsProject(Path("show.dmx")));
    EXPECT_EQ(ReadWhole(folder.path / "template.dmx"), templateBytes);

    // A template the engine refuses: nothing changes, the user is told.
    person.Forget();
    folder.Write("broken.dmx", "{");
    observer.codes.clear();
    EXPECT_FALSE(commands->LoadProject(Path("broken.dmx"), true));
    EXPECT_EQ(person.messages, std::vector<std::string>{"ID_PROJECT_OPENFAIL"});
    EXPECT_TRUE(observer.codes.empty());
    // Still the two fixtures of the template and the one added after it: the refused file did not
    // clear the project.
    EXPECT_EQ(FixtureCount(), 3);
}

// Follows the modified flag through requests sent straight to the facade and through LoadProject.
// A successful Reset or load clears it; a load that fails must leave it set.
TEST_F(ProjectFiles, ResetAndLoadClearTheModifiedFlag)
{
    SavedProject("a.dmx", 1);
    AddFixture();
    ASSERT_EQ(facade.Send("Reset"), 0);
    EXPECT_FALSE(facade.IsModified());
    AddFixture();
    ASSERT_NE(facade.Send("LoadFromFile", R"({"path":"/nonexistent/a.dmx"})"), 0);
    EXPECT_TRUE(facade.IsModified());
    ASSERT_TRUE(commands->LoadProject(Path("a.dmx"), false));
    EXPECT_FALSE(facade.IsModified());
}

// Recent projects --------------------------------------------------------------------------

TEST_F(ProjectFiles, RecentListKeepsFourInTheSettingsFile)
{
    // After 1 to 5 the list is 5, 4, 3, 2, with 1 pushed out. Adding 3 again moves it to the front
    // instead of listing it twice: 3, 5, 4, 2.
    for (const char* name : {"1.dmx", "2.dmx", "3.dmx", "4.dmx", "5.dmx", "3.dmx"})
        commands->AddRecentFile(Path(name));
    const std::vector<std::string> expected = {Path("3.dmx").toStdString(), Path("5.dmx").toStdString(),
                                               Path("4.dmx").toStdString(), Path("2.dmx").toStdString()};
    EXPECT_EQ(RecentInFile(), expected);
    // AddRecentFile also makes the file the facade's current path; the recent-file tests below
    // depend on that.
    EXPECT_EQ(facade.projectPath, Path("3.dmx"));
    // GetRecentFile counts from 1, so 2 is the second entry; a number past the fourth gives an
    // empty string.
    EXPECT_EQ(commands->GetRecentFile(2), Path("5.dmx"));
    EXPECT_EQ(commands->GetRecentFile(5), "");

    commands->RemoveRecentFile(Path("5.dmx"));
    // Removing a path that is not listed changes nothing.
    commands->RemoveRecentFile(Path("9.dmx"));
    EXPECT_EQ(RecentInFile(), (std::vector<std::string>{expected[0], expected[2], expected[3], ""}));

    // A second program start reads the list back.
    ProjectCommands again(facade, settings);
    // Entry counts from 0, unlike GetRecentFile. The list is now 3, 4, 2, so index 2 is 2.dmx,
    // which is expected[3].
    EXPECT_EQ(again.RecentFiles().Entry(2), expected[3]);
}

struct RecentCase {
    const char* name;
    // The menu command's id: 57616 means the first entry, 57617 the second, and so on.
    int command;
    bool change;  // the open project b.dmx has unsaved changes
    std::deque<int> answers;
    std::vector<std::string> messages;
    const char* loaded;  // the file loaded, or nullptr
    // Only the entries in use, newest first; the test fills the rest up to four with empty
    // strings.
    std::vector<const char*> recentAfter;
};

void PrintTo(const RecentCase& c, std::ostream* os) { *os << c.name; }

class RecentTable : public ProjectFiles, public testing::WithParamInterface<RecentCase> {};

// Runs one recent-file command on a list with a good, a missing and a damaged entry. An entry that
// can't be loaded leaves the list without any message, and the open project stays.
TEST_P(RecentTable, OpensTheEntryOrDropsItSilently)
{
    const RecentCase& c = GetParam();
    SavedProject("a.dmx", 2);
    SavedProject("b.dmx", 1);
    folder.Write("bad.dmx", "{}");
    // Entries can be added without the file being loaded: the engine keeps b.dmx's fixture
    // throughout, and only the path moves. Adding b.dmx last makes it the current path again.
    commands->AddRecentFile(Path("bad.dmx"));
    commands->AddRecentFile(Path("gone.dmx"));
    commands->AddRecentFile(Path("b.dmx"));  // list: b, gone, bad, a; b is open
    if (c.change)
        AddFixture();
    observer.codes.clear();
    person.answers = c.answers;

    // The result says whether the id belongs to the 16 recent-file commands, not whether a project
    // was loaded; a deleted file still gives true.
    EXPECT_EQ(commands->OpenRecentFile(c.command), c.command >= 57616 && c.command <= 57631);
    EXPECT_EQ(person.messages, c.messages);
    EXPECT_TRUE(person.answers.empty() && person.fileDialogs.empty());
    if (c.loaded) {
        EXPECT_EQ(facade.projectPath, Path(c.loaded));
        EXPECT_EQ(observer.codes, std::vector<int>{PanelEvent::ProjectLoaded});
        EXPECT_FALSE(facade.IsModified());
    } else {
        EXPECT_EQ(facade.projectPath, Path("b.dmx"));
        EXPECT_TRUE(observer.codes.empty());
        EXPECT_EQ(facade.IsModified(), c.change);
    }
    std::vector<std::string> expected;
    for (const char* name : c.recentAfter)
        expected.push_back(Path(name).toStdString());
    // Adds empty strings for free slots, to match the four entries RecentInFile returns.
    expected.resize(4);
    EXPECT_EQ(RecentInFile(), expected);
}

// With the list b, gone, bad, a, the id 57619 is the fourth entry, a.dmx, which moves to the front
// once loaded. The open project is loaded again only if it is unchanged. 57625 is within the range
// but past the four entries and opens the first; 57632 is the first id outside the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentTable,
    testing::Values(
        RecentCase{"OtherProject", 57619, false, {}, {}, "a.dmx", {"a.dmx", "b.dmx", "gone.dmx", "bad.dmx"}},
        RecentCase{"OpenProjectAgain", 57616, false, {}, {}, "b.dmx", {"b.dmx", "gone.dmx", "bad.dmx", "a.dmx"}},
        RecentCase{"OpenProjectChanged", 57616, true, {}, {}, nullptr, {"b.dmx", "gone.dmx", "bad.dmx", "a.dmx"}},
        RecentCase{"DeletedFile", 57617, false, {}, {}, nullptr, {"b.dmx", "bad.dmx", "a.dmx"}},
        RecentCase{"RefusedFile", 57618, false, {}, {}, nullptr, {"b.dmx", "gone.dmx", "a.dmx"}},
        RecentCase{"ChangedNotSaved", 57619, true, {kNo}, {"ID_PROJECT_SAVE"}, "a.dmx",
                   {"a.dmx", "b.dmx", "gone.dmx", "bad.dmx"}},
        RecentCase{"ChangedCancelled", 57619, true, {kCancel}, {"ID_PROJECT_SAVE"}, nullptr,
                   {"b.dmx", "gone.dmx", "bad.dmx", "a.dmx"}},
        RecentCase{"LaterIdsNameTheFirstEntry", 57625, false, {}, {}, "b.dmx",
                   {"b.dmx", "gone.dmx", "bad.dmx", "a.dmx"}},
        RecentCase{"NotARecentCommand", 57632, false, {}, {}, nullptr, {"b.dmx", "gone.dmx", "bad.dmx", "a.dmx"}}),
    [](const testing::TestParamInfo<RecentCase>& info) { return std::string(info.param.name); });

// Saving the open project reorders the recent list between the choice and the load, so the failed
// entry has to be removed by its path and not by its position.
TEST_F(ProjectFiles, SavingFirstDropsTheRightRecentEntry)
{
    SavedProject("a.dmx", 1);
    commands->AddRecentFile(Path("gone.dmx"));
    commands->AddRecentFile(Path("c.dmx"));
    // AddRecentFile left c.dmx as the current path, so a.dmx is set again as the project to be
    // saved.
    facade.projectPath = Path("a.dmx");  // list: c, gone, a; a is open
    AddFixture();
    person.answers = {kYes};
    // When chosen, the second entry is gone.dmx. The save turns c, gone, a into a, c, gone, where
    // the second entry is c.dmx; removing by position would drop that one.
    EXPECT_TRUE(commands->OpenRecentFile(57617));  // gone.dmx; the save moves a.dmx first
    EXPECT_EQ(RecentInFile(),
              (std::vector<std::string>{Path("a.dmx").toStdString(), Path("c.dmx").toStdString(), "", ""}));
}

// New and shortcuts ------------------------------------------------------------------------

TEST_F(ProjectFiles, NewOffersToSaveThenShowsTheGuide)
{
    struct Case {
        bool change;
        bool hasPath;
        std::deque<QString> files;
        std::deque<int> answers;
        std::vector<std::string> messages;
        // 1 if the start guide is to be shown, 0 if the user backed out.
        int guides;
        bool modifiedAfter;
    };
    // Answering No shows the guide and leaves the project modified, as New itself discards
    // nothing. Without a path, Yes leads to Save As; cancelling that keeps the guide away just as
    // Cancel in the question does.
    const Case cases[] = {
        {false, true, {}, {}, {}, 1, false},
        {true, true, {}, {kNo}, {"ID_UIDATASERVER_PRO"}, 1, true},
        {true, true, {}, {kYes}, {"ID_UIDATASERVER_PRO"}, 1, false},
        {true, false, {""}, {kYes}, {"ID_UIDATASERVER_PRO"}, 0, true},
        {true, true, {}, {kCancel}, {"ID_UIDATASERVER_PRO"}, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // A new name for each round (p0.dmx, p1.dmx, ...), since saving over an existing file
        // would bring a replace question that no answer is queued for.
        SavedProject("p" + std::to_string(n++) + ".dmx", 1);
        if (!c.hasPath)
            facade.projectPath.clear();
        if (c.change)
            AddFixture();
        guides = 0;
        person.Forget();
        person.files = c.files;
        person.answers = c.answers;
        commands->NewProject();
        EXPECT_EQ(guides, c.guides);
        EXPECT_EQ(person.messages, c.messages);
        EXPECT_EQ(facade.IsModified(), c.modifiedAfter);
        EXPECT_TRUE(person.files.empty() && person.answers.empty());
    }
}

TEST_F(ProjectFiles, ControlShortcutsRunSaveNewOpen)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool handled;
        std::vector<KitFileDialog::Kind> dialogs;
        int guides;
    };
    // Shift does not change the outcome for Ctrl+S, but without Ctrl the key is not handled. The
    // project has no file, so both save rows end in the save dialog.
    const Case cases[] = {
        {Qt::Key_S, Qt::ControlModifier, true, {KitFileDialog::SaveFile}, 0},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, true, {KitFileDialog::SaveFile}, 0},
        {Qt::Key_S, Qt::NoModifier, false, {}, 0},
        {Qt::Key_S, Qt::AltModifier, false, {}, 0},
        {Qt::Key_N, Qt::ControlModifier, true, {}, 1},
        {Qt::Key_O, Qt::ControlModifier, true, {KitFileDialog::OpenFile}, 0},
        {Qt::Key_P, Qt::ControlModifier, false, {}, 0},
    };
    AddFixture();  // never saved: Save asks for a file
    // With the flag cleared, New and Open go ahead without the save question; the fixture stays,
    // so Save is not refused as empty.
    SetProjectModified(facade, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        person.Forget();
        guides = 0;
        // Set again for each row, so an answer left over from a row without a dialog does not pile
        // up. The cancel also keeps the project the same for the next row.
        person.files = {QString()};  // any dialog is cancelled
        KitApplication::KeyPress press;
        press.key = c.key;
        press.modifiers = c.modifiers;
        EXPECT_EQ(commands->HandleShortcut(press), c.handled);
        EXPECT_EQ(person.fileDialogs, c.dialogs);
        EXPECT_EQ(guides, c.guides);
    }
}

// Fixture library --------------------------------------------------------------------------

TEST(FixtureLibraryOnDemoEngine, EveryModelIsRegistered)
{
    // Four library files are written and three must be registered: Broken.fmd, with 0 before the
    // E, is left out. \"ID:40E331\" is listed as id 40 with 7 channels, which is 3 + 3 + 1.
    TempFolder tmp;
    tmp.Write("ScanLibrary/Generic/RGB.fmd", "ID:2E3");
    tmp.Write("ScanLibrary/Generic/Dimmer.fmd", "ID:1E1");
    tmp.Write("ScanLibrary/Generic/Broken.fmd", "ID:0E1");
    tmp.Write("ScanLibrary/Bars/Bar 2xRGB+W.fmd", "ID:40E331");
    UIDataServer facade;
    facade.SetEngineLink(std::make_shared<DemoEngineLink>());
    ASSERT_EQ(facade.Init(), 0);

    // Asks the engine for its models; the callback runs once for each, and the model's name is the
    // file name without .fmd.
    auto models = [&] {
        std::vector<std::string> listed;
        facade.Send("ForEachFixtureModel", "{}", [&](EventData* reply) {
            listed.push_back(std::to_string(reply->GetInt("id")) + " " + reply->GetString("name") + " " +
                             std::to_string(reply->GetInt("channel_count")));
        });
        return listed;
    };
    EXPECT_EQ(FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine),
                                         (tmp.path / "ScanLibrary/*").string()),
              3);
    // The list comes in order of id, although the files were written in another order.
    EXPECT_EQ(models(), (std::vector<std::string>{"1 Dimmer 1", "2 RGB 3", "40 Bar 2xRGB+W 7"}));

    // The library shipped beside the program registers model for model.
    UIDataServer shipped;
    // A second facade with its own engine, so the three models registered above don't enter the
    // count.
    shipped.SetEngineLink(std::make_shared<DemoEngineLink>());
    ASSERT_EQ(shipped.Init(), 0);
    const int count = FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(shipped.engine),
                                                 (fs::path(ZuOSAppDir()) / "ScanLibrary" / "*").string());
    // Without a lower bound, an empty or missing library would pass the comparison below with 0 on
    // both sides.
    EXPECT_GE(count, 10);
    int listed = 0;
    shipped.Send("ForEachFixtureModel", "{}", [&](EventData*) { ++listed; });
    EXPECT_EQ(listed, count);
}

// The file dialogs start in the project's folder; with no project, in the folder chosen
// last; before any (or once it is gone), in the start guide's folder for new projects.
TEST_F(ProjectFiles, FileDialogsStartInTheProjectsFolderElseTheLastOneElseTheGuides)
{
    const fs::path guide = folder.path / "guide";
    const fs::path last = folder.path / "last";
    const fs::path shows = folder.path / "shows" / "gala";
    // The folders have to exist, because StartFolder passes over a remembered folder that is gone.
    for (const fs::path& made : {guide, last, shows})
        fs::create_directories(made);
    settings.SetRecentPath(guide.string());
    facade.projectPath.clear();
    person.files = {QString::fromStdString((last / "rig.dmx").string())};
    // The dialog is opened directly, not through a command: its answer makes \"last\" the folder
    // chosen last, while the project path stays empty. The file rig.dmx need not exist.
    KitFileDialog::GetOpenFileName(nullptr, QString::fromLatin1(ProjectCommands::kFilter));
    EXPECT_EQ(commands->StartFolder(), QString::fromStdString(last.string()));
    // Takes away the remembered folder, so the next choice, the guide's folder, must be used.
    fs::remove_all(last);
    EXPECT_EQ(commands->StartFolder(), QString::fromStdString(guide.string()));
    // Only the folder part is used; gala.dmx itself is never written.
    facade.projectPath = QString::fromStdString((shows / "gala.dmx").string());
    EXPECT_EQ(commands->StartFolder(), QString::fromStdString(shows.string()));
}

}  // namespace
