// A FIFO under a name the program opens leaves the window answering, through the X server:
// a recent project in the start guide that is one is dropped with its message, and an
// upload named like one goes ahead without waiting for a writer.
#include "ProgramGestures.h"
#include "RealInput.h"

#include "ProgramFolder.h"
#include "QStringPrinter.h"

#include <devices/CUploadProjectDialog.h>
#include <devices/TaskProgressList.h>
#include <kit/KitApplication.h>
#include <kit/KitBrowseEdit.h>
#include <shell/CGuidDialog.h>
#include <shell/COpenRecentStatic.h>
#include <shell/CMainFrame.h>
#include <shell/ProjectCommands.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using realinput::Driver;

// Waits until the modal window on top is of the type.
template <class T>
T* WaitForModalOf(Driver& d)
{
    T* found = nullptr;
    d.WaitUntil([&] { return (found = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; });
    return found && d.WaitForModal() == found ? found : nullptr;
}

// A FIFO in the folder; a reader still waiting on it is let go when the test ends, so that a
// window that waits for it fails the test instead of holding it.
class Fifo {
public:
    Fifo(const TempFolder& folder, const std::string& name) : path_(folder / name)
    {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~Fifo()
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool Made() const { return made_; }
    QString Path() const { return QString::fromStdString(path_); }

private:
    std::string path_;
    bool made_ = false;
};

class FifoNamesReal : public testing::Test, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, "english", false);
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<EngineLink>(), program_folder::Demo));
        frame->move(0, 0);
        frame->show();
    }
    void TearDown() override
    {
        CloseProgram();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    const QString outputFolder = QDir::currentPath();
    TempFolder folder;
    TempFolder shows;
};

TEST_F(FifoNamesReal, RealRecentProjectThatIsAFifoIsDroppedWithItsMessage)
{
    Fifo fifo(shows, "pipe.dmx");
    ASSERT_TRUE(fifo.Made());
    commands->AddRecentFile(fifo.Path());
    CGuidDialog* guide = new CGuidDialog(*facade, *settings, *commands, KitApplication::ProgramDirectory(), {}, frame);
    guide->setAttribute(Qt::WA_DeleteOnClose);
    guide->show();
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(guide));
        COpenRecentStatic* recent = d.Gui([&] { return guide->RecentList(); });
        ASSERT_EQ(d.Gui([&] { return recent->Entries(); }), QStringList{fifo.Path()});
        d.Click(recent, RecentLinesLayout::EntryBox(0).center());
        auto* box = WaitForModalOf<QMessageBox>(d);
        ASSERT_NE(box, nullptr) << "the window stopped answering";
        EXPECT_EQ(d.Gui([&] { return box->text(); }), QStringLiteral("file does not exist"));
        d.Key(XK_Return);
        EXPECT_TRUE(d.WaitUntil([&] { return recent->Entries().isEmpty(); }));
        EXPECT_EQ(d.Gui([&] { return commands->RecentFiles().Size(); }), 0);
        EXPECT_TRUE(d.Gui([&] { return guide->isVisible(); }));
        d.Gui([&] { guide->close(); });
    });
}

TEST_F(FifoNamesReal, RealUploadNamedLikeAFifoGoesAheadWithoutWaiting)
{
    Fifo fifo(shows, "pipe.dmx");
    ASSERT_TRUE(fifo.Made());
    CUploadProjectDialog* dialog = new CUploadProjectDialog(*facade, frame);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SaveDirectory()->SetText(QString::fromStdString(shows.path.string()));
    dialog->show();
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(dialog));
        ASSERT_TRUE(d.ActivateWindow(dialog));
        d.Click(d.Gui([&] { return dialog->FileName(); }));
        d.SelectAllAndType(QStringLiteral("pipe"));
        d.Click(d.Gui([&] { return dialog->UploadButton(); }));
        // Not a file to replace: no question, and the upload's lines come in.
        EXPECT_TRUE(d.WaitUntil([&] { return dialog->ProgressList()->count() > 0; }))
            << "the window stopped answering";
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
        EXPECT_TRUE(d.WaitUntil([&] { return !facade->deviceTask || !facade->deviceTask->running; }));
        d.Gui([&] { dialog->close(); });
    });
}

}  // namespace
