// The start guide over a real engine in demo mode: its lists, the new project it makes,
// the settings it writes, and the clickable recent lines.

#include "AppTestFiles.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"
#include "TaskLines.h"

#include <shell/CGuidDialog.h>
#include <kit/KitApplication.h>
#include <kit/KitBrowseEdit.h>
#include <kit/KitMessageBox.h>
#include <shell/FixtureLibraryLoader.h>
#include <shell/AppSettings.h>
#include <shell/COpenRecentStatic.h>
#include <client/IPanelObserver.h>
#include <client/LanguageTexts.h>
#include <shell/ProjectCommands.h>
#include <client/UIDataServer.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include "TestPicture.h"

namespace {

namespace fs = std::filesystem;

// Codes are kept in the order they arrive, so comparing the vector with a list of one code proves
// both that this code came and that no other did.
class CodeRecorder : public IPanelObserver {
public:
    void Notify(IPanelObserver*, int code, intptr_t) override { codes.push_back(code); }
    std::vector<int> codes;
};

QStringList Rows(const QTreeWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.append(list->topLevelItem(i)->text(0));
    return rows;
}

class StartGuide : public testing::Test {
protected:
    void SetUp() override
    {
        UseShippedEnglishTexts();
        // A fatal failure inside a called function returns only from that function, so SetUp has
        // to look for it and stop by itself.
        if (HasFatalFailure())
            return;
        // The result of Load is not checked, because a new folder holds no settings yet. Save then
        // puts a file on disk.
        settings.Load(folder.path / AppSettings::kFileName);
        settings.Save(folder.path / AppSettings::kFileName);
        facade.SetEngineLink(std::make_shared<DemoEngineLink>());
        ASSERT_EQ(facade.Init(), 0);
        // The shipped library, which the templates' fixtures use, as the program registers it.
        ASSERT_GT(FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine),
                                             QDir(KitApplication::ProgramDirectory())
                                                 .filePath(QStringLiteral("ScanLibrary/*"))
                                                 .toStdString()),
                  0);
        // The observer joins after the engine start and the library load, so nothing told during
        // those steps gets into its codes.
        facade.AddObserver(&observer);
        commands = std::make_unique<ProjectCommands>(facade, settings);
        commands->windows.resetView = [this] { ++resets; };
        fs::create_directories(folder.path / "projects");
    }

    // The folder field is set to the test's own "projects" folder, so a name such as "club"
    // becomes projects/club.dmx there. The lambda takes the place of the open dialog: it counts
    // the call and returns openAnswer, that is, whether a project was opened.
    std::unique_ptr<CGuidDialog> Guide(const QString& programDirectory = KitApplication::ProgramDirectory())
    {
        auto guide = std::make_unique<CGuidDialog>(facade, settings, *commands, programDirectory,
                                                   [this] { ++openDialogs; return openAnswer; });
        guide->FolderEdit()->SetText(Path("projects"));
        return guide;
    }
    QString Path(const std::string& name) const { return QString::fromStdString((folder.path / name).string()); }
    QString ShippedTemplate(const char* name) const
    {
        return QDir(KitApplication::ProgramDirectory()).filePath(QStringLiteral("template/") + QLatin1String(name));
    }
    // The callback adds one for each fixture reported. The total is read straight after Send, so
    // this relies on the callbacks having run by the time Send returns.
    int FixtureCount()
    {
        int count = 0;
        facade.Send("ForEachFixture", "{}", [&count](EventData*) { ++count; });
        return count;
    }
    // The responder notes the text of each question and gives the same answer to all of them. It
    // writes to this fixture's messages, so it must not be used after the fixture is gone.
    KitMessageBox::Responder Answer(int answer)
    {
        return [this, answer](const KitMessageBox::Request& r) {
            messages.push_back(r.text);
            return answer;
        };
    }

    TempFolder folder;
    AppSettings settings;
    UIDataServer facade;
    CodeRecorder observer;
    // Declared after settings and facade, which it is built on, and therefore destroyed before
    // them.
    std::unique_ptr<ProjectCommands> commands;
    std::vector<QString> messages;
    int resets = 0;
    int openDialogs = 0;
    bool openAnswer = false;
};

TEST_F(StartGuide, ListsTheEmptyProjectTheShippedTemplatesAndTheRecentProjects)
{
    settings.SetRecentFile(1, "/shows/one.dmx");
    settings.SetRecentFile(2, "/shows/two.dmx");
    // Slot 3 stays empty on purpose: the list must close the gap and show three entries, not a
    // blank line.
    settings.SetRecentFile(4, "/shows/four.dmx");
    auto guide = Guide();
    EXPECT_EQ(Rows(guide->Templates()),
              (QStringList{QStringLiteral("Empty project"), QStringLiteral("Matrix rig.dmx"),
                           QStringLiteral("RGB wash rig.dmx")}));
    EXPECT_EQ(guide->Templates()->headerItem()->text(0), QStringLiteral("New project"));
    // The first row is selected from the start, so OK without a choice makes an empty project.
    EXPECT_EQ(guide->Templates()->currentItem(), guide->Templates()->topLevelItem(0));
    EXPECT_EQ(guide->RecentList()->Entries(),
              (QStringList{QStringLiteral("/shows/one.dmx"), QStringLiteral("/shows/two.dmx"),
                           QStringLiteral("/shows/four.dmx")}));
    EXPECT_EQ(guide->OpenLink()->Entries(), QStringList{LanguageTexts::Instance().GetText("IDC_OPENEXIST")});
    EXPECT_TRUE(guide->NameEdit()->text().startsWith(QStringLiteral("untitled-")));

    guide->show();
    // With several entries the second line covers y 31 to 49, so y 35 hovers "/shows/two.dmx".
    QTest::mouseMove(guide->RecentList(), QPoint(40, 35));
    const QImage shot = guide->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(shot, "start-guide.png"));
    // The hovered second line lies on a light blue box, the rest on the light ground; the
    // blue text stands out from both.
    const QImage recent = guide->RecentList()->grab().toImage();
    // The sample lies near the right end of the line, which reaches to x 229, where it must meet
    // the box and not the text.
    const QColor hover = recent.pixelColor(225, 33);
    EXPECT_EQ(hover, QColor(229, 243, 255));
    EXPECT_EQ(recent.pixelColor(12, 12), QColor(245, 245, 245));
    int blueOnHover = 0;
    for (int x = 10; x < 230; ++x)
        for (int y = 31; y < 50; ++y) {
            const QColor c = recent.pixelColor(x, y);
            // The comparison adds 1 for each strongly blue pixel. The hover box itself has red
            // 229, so the limit of 120 keeps it out and only text is counted.
            blueOnHover += c.blue() > 200 && c.red() < 120;
        }
    EXPECT_GT(blueOnHover, 20);
}

TEST_F(StartGuide, TemplateFolderListsPlainFilesOnlyAndMayBeMissing)
{
    TempFolder program;
    // Written in the order b, a, so that the expected a, b shows the list is sorted by name.
    program.Write("template/b.dmx", "x");
    program.Write("template/a.dmx", "x");
    program.Write("template/sub/c.dmx", "x");
    auto guide = Guide(QString::fromStdString(program.path.string()));
    EXPECT_EQ(Rows(guide->Templates()), (QStringList{QStringLiteral("Empty project"), QStringLiteral("a.dmx"),
                                                     QStringLiteral("b.dmx")}));
    // The index is the row in the list, with "Empty project" as row 0, so row 2 is b.dmx.
    EXPECT_EQ(guide->TemplateFile(2), QString::fromStdString((program.path / "template/b.dmx").string()));

    TempFolder bare;
    EXPECT_EQ(Rows(Guide(QString::fromStdString(bare.path.string()))->Templates()),
              QStringList{QStringLiteral("Empty project")});
}

TEST_F(StartGuide, DontShowAgainBoxMirrorsTheSettingAndOkWritesIt)
{
    struct Case {
        const char* stored;
        bool checked;
        bool tick;
        const char* written;
    };
    // Only a stored "1" ticks the box; "", "0" and "yes" leave it clear. OK writes the state of
    // the box, not the old text: "yes" left unticked becomes "0".
    const Case cases[] = {{"1", true, true, "1"}, {"0", false, false, "0"}, {"", false, true, "1"},
                          {"yes", false, false, "0"}, {"1", true, false, "0"}};
    KitMessageBox::Scope answers(Answer(KitMessageBox::AnswerYes));
    for (const Case& c : cases) {
        settings.SetValue("showguide", "show", c.stored);
        auto guide = Guide();
        EXPECT_EQ(guide->NoShowBox()->isChecked(), c.checked) << c.stored;
        guide->NoShowBox()->setChecked(c.tick);
        guide->NameEdit()->setText(QStringLiteral("p") + QLatin1String(c.written));
        guide->OnOk();
        // A second settings object reads the file again, which proves that OK wrote to disk and
        // did not only change the settings in memory.
        AppSettings written;
        ASSERT_TRUE(written.Load(folder.path / AppSettings::kFileName));
        EXPECT_EQ(written.GetText("showguide", "show"), c.written) << c.stored;
    }
}

TEST_F(StartGuide, EmptyProjectResetsTheEngineAndTellsThePanes)
{
    // Eight fixtures are loaded first, so that the count of 0 after OK shows a real reset. The
    // codes and resets gathered by this load are cleared before the guide runs.
    ASSERT_TRUE(commands->LoadProject(ShippedTemplate("RGB wash rig.dmx"), true));
    ASSERT_EQ(FixtureCount(), 8);
    observer.codes.clear();
    resets = 0;

    auto guide = Guide();
    guide->NameEdit()->setText(QStringLiteral("blank"));
    guide->OnOk();
    EXPECT_EQ(guide->result(), QDialog::Accepted);
    EXPECT_EQ(FixtureCount(), 0);
    int areas = 0;
    facade.Send("ForEachArea", "{}", [&areas](EventData*) { ++areas; });
    EXPECT_EQ(areas, 1);  // the global area only
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(observer.codes, std::vector<int>{PanelEvent::ProjectLoaded});
    EXPECT_EQ(facade.projectPath, Path("projects/blank.dmx"));
    EXPECT_FALSE(fs::exists(folder.path / "projects/blank.dmx"));  // written by the first save
}

TEST_F(StartGuide, TemplateIsLoadedUnderTheNewNameAndTheTemplateStaysUntouched)
{
    const std::string before = ReadWhole(ShippedTemplate("Matrix rig.dmx").toStdString());
    auto guide = Guide();
    // Row 0 is the empty project, so row 1 is "Matrix rig.dmx".
    guide->Templates()->setCurrentItem(guide->Templates()->topLevelItem(1));
    guide->NameEdit()->setText(QStringLiteral("club"));
    guide->OnOk();
    EXPECT_EQ(guide->result(), QDialog::Accepted);
    EXPECT_EQ(FixtureCount(), 4);
    EXPECT_EQ(facade.projectPath, Path("projects/club.dmx"));
    // Neither the template nor the new name, which has no file yet, enters the recent projects.
    EXPECT_EQ(commands->RecentFiles().Size(), 0);
    EXPECT_EQ(observer.codes, std::vector<int>{PanelEvent::ProjectLoaded});

    // The project path already names club.dmx, so this save creates that file; the template's
    // bytes are compared afterwards.
    ASSERT_EQ(commands->SaveProject(), ProjectCommands::SaveResult::Saved);
    EXPECT_TRUE(fs::exists(folder.path / "projects/club.dmx"));
    EXPECT_EQ(ReadWhole(ShippedTemplate("Matrix rig.dmx").toStdString()), before);
}

TEST_F(StartGuide, EmptyNameOrAnExistingFileKeepsTheGuideOpenUnlessReplacingIsWanted)
{
    folder.Write("projects/taken.dmx", "old");
    struct Case {
        const char* name;
        int answer;
        const char* message;  // language key of the question
        bool accepted;
    };
    // An empty name is refused even when the answer is Yes, and a name that leads out of the
    // folder is refused too. Only for "taken" does the answer decide: No keeps the guide open, Yes
    // accepts.
    const Case cases[] = {{"", KitMessageBox::AnswerYes, "ID_GUIDDLG_SAVE", false},
                          {"taken", KitMessageBox::AnswerNo, "ID_PROJECT_REPLACE", false},
                          {"taken", KitMessageBox::AnswerYes, "ID_PROJECT_REPLACE", true},
                          {"../escape", KitMessageBox::AnswerOk, "ID_UPLOAD_BADNAME", false}};
    for (const Case& c : cases) {
        messages.clear();
        // Emptied for each case, so a path found afterwards was set by this case.
        facade.projectPath.clear();
        KitMessageBox::Scope answers(Answer(c.answer));
        auto guide = Guide();
        guide->NameEdit()->setText(QString::fromUtf8(c.name));
        guide->OnOk();
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_TRUE(messages[0].startsWith(LanguageTexts::Instance().GetText(c.message))) << c.name;
        EXPECT_EQ(guide->result() == QDialog::Accepted, c.accepted) << c.name;
        EXPECT_EQ(facade.projectPath.isEmpty(), !c.accepted) << c.name;
    }
    // Even the accepted replacement leaves the old content alone, since OK by itself writes no
    // project file.
    EXPECT_EQ(ReadWhole(folder.path / "projects/taken.dmx"), "old");
}

TEST(RecentLines, ClicksFindTheLineUnderThePoint)
{
    struct Case {
        QPoint point;
        int count;
        int entry;
    };
    // The cases sit on the edges. With two lines, y 30 still belongs to entry 0 and y 31 to entry
    // 1, while y 50 is below both; with one line y 30 is already outside. Across, x 229 hits and x
    // 9 and 230 miss. A list of no lines gives -1 everywhere.
    const Case cases[] = {{{12, 10}, 2, 0}, {{12, 30}, 2, 0},  {{12, 31}, 2, 1},  {{12, 49}, 2, 1},
                          {{12, 50}, 2, -1}, {{12, 29}, 1, 0}, {{12, 30}, 1, -1}, {{9, 20}, 2, -1},
                          {{230, 20}, 2, -1}, {{229, 20}, 2, 0}, {{12, 9}, 2, -1}, {{12, 20}, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(RecentLinesLayout::HitTest(c.point, c.count), c.entry)
            << c.point.x() << "," << c.point.y() << " of " << c.count;
}

TEST_F(StartGuide, RecentProjectOpensOrIsDroppedWhenItIsGone)
{
    const QString good = QString::fromStdString(
        folder.Write("projects/good.dmx", ReadWhole(ShippedTemplate("RGB wash rig.dmx").toStdString())).string());
    const QString gone = Path("projects/gone.dmx");
    commands->AddRecentFile(good);
    commands->AddRecentFile(gone);  // now first
    auto guide = Guide();
    ASSERT_EQ(guide->RecentList()->Entries(), (QStringList{gone, good}));
    guide->show();

    KitMessageBox::Scope answers(Answer(KitMessageBox::AnswerOk));
    // The point lies in the first line, which is the missing project. The click reports it, drops
    // it from the list and from the settings file, and leaves the guide open.
    QTest::mouseClick(guide->RecentList(), Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("file does not exist")});
    EXPECT_EQ(guide->RecentList()->Entries(), QStringList{good});
    AppSettings written;
    ASSERT_TRUE(written.Load(folder.path / AppSettings::kFileName));
    EXPECT_EQ(written.RecentFile(1), good.toStdString());
    EXPECT_TRUE(guide->isVisible());

    // The same point now meets the good project, which has moved up to the first line.
    QTest::mouseClick(guide->RecentList(), Qt::LeftButton, {}, QPoint(40, 15));
    QCoreApplication::processEvents();
    EXPECT_FALSE(guide->isVisible());
    EXPECT_EQ(facade.projectPath, good);
    EXPECT_EQ(FixtureCount(), 8);
}

TEST_F(StartGuide, OpenLinkClosesTheGuideOnlyWhenAProjectWasOpened)
{
    auto guide = Guide();
    guide->show();
    // The order matters: the first pass must leave the guide open so that the second has a link to
    // click.
    for (bool opened : {false, true}) {
        openAnswer = opened;
        QTest::mouseClick(guide->OpenLink(), Qt::LeftButton, {}, QPoint(40, 15));
        QCoreApplication::processEvents();
        EXPECT_EQ(guide->isVisible(), !opened);
    }
    EXPECT_EQ(openDialogs, 2);
}

}  // namespace

namespace {

TEST(StartGuideName, ProposedNameCarriesTheLocalTime)
{
    // Month, day and each part of the time are padded to two digits: 5 March gives 0305 and 7
    // seconds give 07s.
    EXPECT_EQ(CGuidDialog::ProposedName(QDateTime(QDate(2024, 3, 5), QTime(14, 9, 7))),
              QStringLiteral("untitled-2024-0305-14h09m07s"));
}

}  // namespace
