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
#include <QFileDialog>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

class RealFileDialogs : public testing::Test, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(programFolder, "english", true);
        fs::create_directories(showFolder);
        fs::copy_file(programFolder.path / "template" / "RGB wash rig.dmx", show);
        ASSERT_TRUE(StartProgramIn(programFolder, std::make_shared<EngineLink>(), program_folder::Demo));
        ASSERT_TRUE(commands->LoadProject(QString::fromStdString(show.string()), false));
        frame->move(0, 0);
        frame->show();
    }
    void TearDown() override
    {
        CloseProgram();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    // The chooser the command opened, once it shows.
    QFileDialog* Chooser(Driver& d, int command)
    {
        QAction* action = d.Gui([&] { return frame->Commands()->Action(command); });
        realinput::ClickApplicationMenuEntry(d, d.Gui([&] { return frame->RibbonBar(); }), action);
        return qobject_cast<QFileDialog*>(d.WaitForModal());
    }
    QString Folder(Driver& d, QFileDialog* chooser)
    {
        return d.Gui([&] { return QDir::cleanPath(chooser->directory().absolutePath()); });
    }

    TempFolder programFolder;
    TempFolder shows;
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
        EXPECT_TRUE(d.WaitUntil([&] { return fs::exists(showFolder / "gala-encore.dmx"); }));

        QFileDialog* open = Chooser(d, CMainFrame::ID_FILE_OPEN);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(Folder(d, open), expected);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(open), QStringLiteral("realinput-filedialog-open.png")));
        d.Key(XK_Escape);
        ASSERT_TRUE(d.WaitForNoModal());
    });
    EXPECT_EQ(facade->projectPath, QString::fromStdString((showFolder / "gala-encore.dmx").string()));
}

}  // namespace
