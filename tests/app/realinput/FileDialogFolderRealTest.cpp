// The file choosers of the program open where the shows are: with a project opened from a
// folder of its own, Save As and Open start in that folder, and a name typed into Save As
// lands there. Pictures: realinput-filedialog-*.png in the test output folder.
#include "ProgramGestures.h"
#include "RealInput.h"

#include "ProgramFolder.h"

#include <client/UIDataServer.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitRibbonBar.h>
#include <shell/CMainFrame.h>

#include <QApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>

#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

// The program runs from programFolder while the project it has open lies in a subfolder of shows,
// so a chooser that starts in the program's own folder reports a different path and fails the
// comparison. Derived fixtures change the language alone and keep the rest of the set-up.
class RealFileDialogs : public testing::Test, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        // Comes before the copy below, which takes its template out of programFolder. Language()
        // is virtual and resolves to the derived fixture here, which it would not do in a
        // constructor.
        program_folder::Fill(programFolder, Language(), true);
        // copy_file does not create missing parent folders, and showFolder is just a path until
        // now.
        fs::create_directories(showFolder);
        fs::copy_file(programFolder.path / "template" / "RGB wash rig.dmx", show);
        ASSERT_TRUE(StartProgramIn(programFolder, std::make_shared<EngineLink>(), program_folder::Demo));
        ASSERT_TRUE(commands->LoadProject(QString::fromStdString(show.string()), false));
        frame->move(0, 0);
        frame->show();
    }
    void TearDown() override
    {
        // The program closes while both temporary folders still exist, since members are destroyed
        // after TearDown. The working directory then goes back to the one noted at construction.
        CloseProgram();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    virtual const char* Language() const { return "english"; }
    // The chooser the command opened, once it shows.
    QFileDialog* Chooser(Driver& d, int command)
    {
        // Widgets and actions are looked up through d.Gui, while the click itself is made by the
        // script. The cast gives null when no modal window came or it is not a QFileDialog, so
        // callers check the result before using it.
        QAction* action = d.Gui([&] { return frame->Commands()->Action(command); });
        realinput::ClickApplicationMenuEntry(d, d.Gui([&] { return frame->RibbonBar(); }), action);
        return qobject_cast<QFileDialog*>(d.WaitForModal());
    }
    QString Folder(Driver& d, QFileDialog* chooser)
    {
        // cleanPath removes doubled separators and "." or ".." parts, so the result can be
        // compared as plain text.
        return d.Gui([&] { return QDir::cleanPath(chooser->directory().absolutePath()); });
    }

    TempFolder programFolder;
    TempFolder shows;
    // Members are initialised in the order of declaration: shows must stand before showFolder, and
    // showFolder before show.
    const fs::path showFolder = shows.path / "Spring gala";
    const fs::path show = showFolder / "gala.dmx";
    const QString outputFolder = QDir::currentPath();
};

TEST_F(RealFileDialogs, RealSaveAsAndOpenStartInTheProjectsFolder)
{
    const QString expected = QString::fromStdString(showFolder.string());
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);

        QFileDialog* save = Chooser(d, CMainFrame::ID_FILE_SAVE_AS);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(Folder(d, save), expected);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(save), QStringLiteral("realinput-filedialog-save.png")));
        // A bare name is saved beside the project.
        d.SelectAllAndType(QStringLiteral("gala-encore"));
        d.Key(XK_Return);
        ASSERT_TRUE(d.WaitForNoModal());
        // The name was typed without an extension, so finding "gala-encore.dmx" proves both the
        // folder and the added ".dmx".
        EXPECT_TRUE(d.WaitUntil([&] { return fs::exists(showFolder / "gala-encore.dmx"); }));

        QFileDialog* open = Chooser(d, CMainFrame::ID_FILE_OPEN);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(Folder(d, open), expected);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(open), QStringLiteral("realinput-filedialog-open.png")));
        d.Key(XK_Escape);
        ASSERT_TRUE(d.WaitForNoModal());
    });
    // Save As makes the new file the current project, and the Open chooser was left with Escape,
    // so the path is the encore's and not gala.dmx. An ASSERT that fails in the script leaves just
    // the lambda, so this check runs even then.
    EXPECT_EQ(facade->projectPath, QString::fromStdString((showFolder / "gala-encore.dmx").string()));
}

// With Chinese chosen, Qt's own file dialog speaks Chinese too: its labels and buttons.
class RealFileDialogsInChinese : public RealFileDialogs {
protected:
    const char* Language() const override { return "chinese"; }
};

bool HasChinese(const QString& text)
{
    // The range is the CJK Unified Ideographs block. One such character is enough, so a caption
    // mixed with Latin letters or a mnemonic passes, while an empty text fails.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

TEST_F(RealFileDialogsInChinese, RealSaveAsShowsChineseTexts)
{
    Driver::Run([&](Driver& d) {
        realinput::ShowAndActivate(d, frame);
        QFileDialog* save = Chooser(d, CMainFrame::ID_FILE_SAVE_AS);
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(save), QStringLiteral("realinput-filedialog-save-chinese.png")));
        d.Gui([&] {
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
                // These are the object names inside Qt's own widget dialog. An ASSERT that fails
                // here leaves just this inner lambda, so the Escape below still closes the
                // chooser.
                const auto* label = save->findChild<QLabel*>(QString::fromLatin1(name));
                ASSERT_NE(label, nullptr) << name;
                EXPECT_TRUE(HasChinese(label->text())) << name << ": " << label->text().toStdString();
            }
            const auto* buttons = save->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(buttons, nullptr);
            // Without the count, an empty button box would pass the loop below unchecked.
            ASSERT_EQ(buttons->buttons().size(), 2);
            for (const QAbstractButton* button : buttons->buttons())
                EXPECT_TRUE(HasChinese(button->text())) << button->text().toStdString();
        });
        d.Key(XK_Escape);
        ASSERT_TRUE(d.WaitForNoModal());
    });
}

}  // namespace
