// Opening a show in the program: the engine reads the file on a thread of its own while the
// main window goes on repainting under the busy animation; the loaded project shows after.
// The load is held half-way through the file by the engine's read hook.
// Picture: project-load-busy.png in the test output folder.

#include "ProgramFolder.h"
#include "kit/KitMessageBox.h"

#include "core/manager/FileReader.h"
#include <layout/CAreasPane.h>
#include <layout/CLoadGif.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include "TestPicture.h"

namespace {

namespace fs = std::filesystem;

// A project of `count` fixtures in area 1 "Loaded stage", written as text: large enough to
// be read in several pieces.
std::string ManyFixtures(int count)
{
    std::string text = R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[)";
    std::string ids;
    for (int id = 1; id <= count; ++id) {
        text += (id > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + R"(,"addr":1,"name":"Lamp )" +
                std::to_string(id) + "\"}";
        ids += (id > 1 ? "," : "") + std::to_string(id);
    }
    return text + R"(],"areas":[{"id":1,"name":"Loaded stage","fixture_ids":[)" + ids + "]}]}";
}

// Holds the read of the second piece of a file until the test lets it go (or a minute has
// passed: a load that holds the window cannot be let go by the window's timer).
struct ReadGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    bool releasedByTest = false;
};
ReadGate g_gate;

void HoldRead(size_t read)
{
    std::unique_lock<std::mutex> lock(g_gate.mutex);
    if (read == 0 || g_gate.held)
        return;
    g_gate.held = true;
    g_gate.changed.wait_for(lock, std::chrono::minutes(1), [] { return g_gate.released; });
}

// Counts the paints of the main window and its children.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : window_(window) {}
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->window() == window_)
                ++paints;
        }
        return false;
    }

private:
    QWidget* window_;
};

class ProjectLoadWindow : public testing::Test, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, "english", false);
        const fs::path shipped = KitApplication::ProgramDirectory().toStdString();
        fs::copy(shipped / "res", folder.path / "res", fs::copy_options::recursive);
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<EngineLink>(), program_folder::Demo));
        frame->move(0, 0);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    }
    void TearDown() override
    {
        zuvaro::dmx::FileReader::SetHook(nullptr);
        CloseProgram();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    const QString outputFolder = QDir::currentPath();
    TempFolder folder;
};

TEST_F(ProjectLoadWindow, WindowRepaintsUnderTheBusySignWhileAShowOpens)
{
    const fs::path show = folder.path / "many.dmx";
    folder.Write("many.dmx", ManyFixtures(20000));
    ASSERT_GT(fs::file_size(show), 2u * 256 * 1024);

    PaintCounter counter(frame);
    qApp->installEventFilter(&counter);
    zuvaro::dmx::FileReader::SetHook(HoldRead);

    // While the load is held: the window is asked to repaint, and the probe waits until
    // it has, and until the busy animation has moved on two frames.
    int paintsAtHold = -1;
    int framesSeen = 0;
    int lastFrame = -1;
    bool repainted = false;
    bool busyShown = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        {
            std::lock_guard<std::mutex> lock(g_gate.mutex);
            if (!g_gate.held || g_gate.released)
                return;
        }
        auto* busy = frame->findChild<CLoadGif*>(QStringLiteral("projectLoadBusy"));
        if (paintsAtHold < 0) {
            paintsAtHold = counter.paints;
            frame->update();
            return;
        }
        repainted = repainted || counter.paints > paintsAtHold;
        if (busy != nullptr && busy->isVisible() && busy->FrameCount() > 0 && busy->CurrentFrame() != lastFrame) {
            lastFrame = busy->CurrentFrame();
            ++framesSeen;
        }
        busyShown = framesSeen > 2;
        if (!repainted || !busyShown)
            return;
        // The window with the busy animation where it stands over it.
        QImage image(frame->size(), QImage::Format_RGB32);
        frame->render(&image);
        QPainter painter(&image);
        busy->render(&painter, busy->geometry().topLeft() - frame->geometry().topLeft());
        painter.end();
        KeepTestPicture(image, QStringLiteral("project-load-busy.png"));
        std::lock_guard<std::mutex> lock(g_gate.mutex);
        g_gate.released = true;
        g_gate.releasedByTest = true;
        g_gate.changed.notify_all();
    });
    probe.start(5);

    // Its fixtures name no model this computer has: the program says so once, in a few lines.
    std::vector<QString> told;
    KitMessageBox::Scope answering([&](const KitMessageBox::Request& request) {
        told.push_back(request.text);
        return int(KitMessageBox::AnswerOk);
    });
    const bool loaded = commands->LoadProject(QString::fromStdString(show.string()), false);
    probe.stop();
    qApp->removeEventFilter(&counter);

    EXPECT_TRUE(g_gate.held);
    EXPECT_TRUE(g_gate.releasedByTest) << "the window did not run while the file was read";
    EXPECT_TRUE(repainted);
    EXPECT_TRUE(busyShown);
    ASSERT_TRUE(loaded);
    // The loaded project shows: its fixtures in the engine, its file in the title, and no busy sign.
    int count = 0;
    facade->Send("GetCountOfFixture", "{}", [&](EventData* reply) { count = reply->GetInt("count"); });
    EXPECT_EQ(count, 20000);
    bool listed = false;
    for (const QTreeWidget* grid : frame->AreasPane()->findChildren<QTreeWidget*>())
        listed = listed || !grid->findItems(QStringLiteral("Loaded stage"), Qt::MatchExactly | Qt::MatchRecursive, 0).isEmpty();
    EXPECT_TRUE(listed) << "the areas pane does not list the loaded area";
    EXPECT_TRUE(frame->windowTitle().contains(QStringLiteral("many.dmx"))) << frame->windowTitle().toStdString();
    EXPECT_EQ(frame->findChild<CLoadGif*>(QStringLiteral("projectLoadBusy")), nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].endsWith(QStringLiteral("\n\nModel -1: 20000 fixtures (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ...)")))
        << told[0].toStdString();
}

}  // namespace
