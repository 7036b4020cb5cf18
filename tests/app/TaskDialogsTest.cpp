// The download, upload and firmware-update dialogs, against a recording engine.

#include "AppTestFiles.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"
#include "TaskLines.h"

#include <devices/CDownloadSceneDialog.h>
#include <devices/CUpdateFirmwareDialog.h>
#include <devices/CUploadProjectDialog.h>
#include <client/ConnectType.h>
#include <client/DriveShow.h>
#include <client/IPanelObserver.h>
#include <JsonReply.h>
#include <devices/TaskProgressList.h>
#include <kit/KitApplication.h>
#include <kit/KitBrowseEdit.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <tuple>
#include "TestPicture.h"

namespace {

namespace fs = std::filesystem;

// Notes the area ids announced to the panels, in order. A test can then tell that nothing was
// announced, or that exactly one change was.
class AreaWatcher : public IPanelObserver {
public:
    void Notify(IPanelObserver*, int code, intptr_t parameter) override
    {
        // For this code the parameter is the address of an int, not the id itself. It is copied
        // out at once, and for other codes it is not read at all.
        if (code == PanelEvent::CurrentAreaChanged)
            areas.push_back(*reinterpret_cast<const int*>(parameter));
    }
    std::vector<int> areas;
};

// Looks an expected text up in the language set at the moment of the call, so a comparison holds
// only while the dialog shows that same language.
QString Text(const char* key) { return LanguageTexts::Instance().GetText(key); }

// Waits until the task has ended with `line` last in the dialog's list; the last line
// shown when it does not.
testing::AssertionResult EndsWithLine(UIDataServer& facade, CDownloadSceneDialog& dialog, const std::string& line)
{
    // Both halves are needed. The line may be in the list while the task's thread is still
    // running, and the thread may have ended before its last line has reached the list.
    if (WaitFor([&] {
            const auto texts = ListTexts(dialog.ProgressList());
            return !facade.deviceTask->running && !texts.empty() && texts.back() == line;
        }))
        return testing::AssertionSuccess();
    // The list is read afresh after the wait has run out, so the failure names the line shown
    // then, or nothing if the list is empty.
    const auto texts = ListTexts(dialog.ProgressList());
    return testing::AssertionFailure() << (texts.empty() ? "" : texts.back());
}

// Joins a real UIDataServer to an engine that records requests and gives prepared answers, and to
// a drive list made by the test. By default the three areas exist and the transfer commands report
// 100 % and succeed. A test then replaces just the answer it is about.
class TaskDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        UseShippedEnglishTexts();
        // A fatal failure inside a helper returns from that helper only, so SetUp has to leave by
        // itself.
        if (HasFatalFailure())
            return;
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        facade.connectType = kConnectNetwork;
        facade.projectPath = QStringLiteral("/shows/a.dmx");
        // One reply per area. Their order is the order in the dialog's list: Global area at index
        // 0, Stage at 1 and Hall at 2.
        engine->AnswerWith("ForEachArea", {R"({"name":"Global area","id":1})", R"({"name":"Stage","id":4})",
                                           R"({"name":"Hall","id":7})"});
        // Gives each area a pointer that can be foretold from its id, such as 0x1007 for Hall with
        // id 7. No object lies at that address, so it may be compared but not dereferenced.
        engine->Answer("GetArea", [](EventData* request) {
            RecordingEngine::Reply(request, std::string(R"({"object":")") +
                                                PointerText(reinterpret_cast<void*>(0x1000 + request->GetInt("id"))) +
                                                R"("})");
            return 0;
        });
        // A later answer for the same command takes the place of this one, which is how single
        // tests make one step fail or wait.
        for (const char* command :
             {"DmxQControllerDownloadProjectFile", "DmxQControllerCompileAndDownload",
              "DmxQControllerCompileAndDownloadTimeTrigger", "DmxQControllerCompileAndDownloadPortTrigger",
              "DmxQControllerCompileAndDownloadSceneLink", "DmxQControllerDownloadScenesNameFile",
              "DmxQControllerUploadProjectFile"})
            engine->AnswerWith(command, {R"({"percent":100})"});
        // Stage (4) and Hall (7) have scenes; Global area has none.
        engine->Answer("GetCountOfScene", [](EventData* request) {
            RecordingEngine::Reply(request, request->GetInt("area_id") == 1 ? R"({"count":0})" : R"({"count":2})");
            return 0;
        });
        engine->AnswerWith("SaveToFile", {});
        // One fixed drive that is not removable. Tests that write to a drive put the folder of a
        // TempFolder here instead.
        drives->roots = {{QStringLiteral("/"), false, QStringLiteral("EXT4")}};
        // The remembered index is static and outlives a dialog and a test. Without the reset, the
        // drive selected here would depend on which test ran before.
        CDownloadSceneDialog::rememberedDrive = 0;
    }

    // The message boxes answer with `answer` and remember their texts.
    KitMessageBox::Scope Answering(int answer)
    {
        // The answer holds only while the returned scope lives, so callers keep it in a named
        // variable until the last box they expect has been shown. Each box adds its text to
        // `asked`, which callers clear between cases.
        return KitMessageBox::Scope([this, answer](const KitMessageBox::Request& request) {
            asked << request.text;
            return answer;
        });
    }

    std::vector<std::string> Commands() const { return engine->Commands(); }

    // The steps write "new NAME" to their "path", as the engine does.
    void WriteStepFiles()
    {
        // Replaces the plain answers of four steps. The two trigger steps keep theirs and write no
        // file. A request whose path is empty is still answered with 100 % but writes nothing.
        for (const char* command :
             {"DmxQControllerDownloadProjectFile", "DmxQControllerCompileAndDownload",
              "DmxQControllerCompileAndDownloadSceneLink", "DmxQControllerDownloadScenesNameFile"})
            engine->Answer(command, [](EventData* request) {
                RecordingEngine::Reply(request, R"({"percent":100})");
                const fs::path path = request->GetString("path");
                if (!path.empty())
                    TempFolder::WriteAt(path, "new " + path.filename().string());
                return 0;
            });
    }

    // Members are destroyed in reverse order, so the engine and the drive list are still there
    // while the facade is taken down.
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<ListedDrives> drives = std::make_shared<ListedDrives>();
    UIDataServer facade;
    QStringList asked;
};

TEST_F(TaskDialogs, DownloadShowsTheCurrentAreaAndAChoiceMakesItCurrentForThePanes)
{
    AreaWatcher panes;
    facade.SetCurrentArea(4);
    facade.SetCurrentScene(3);
    // Added only after the area and scene are set, so that those calls leave no entry and an empty
    // list below really means that opening the dialog announced nothing.
    facade.AddObserver(&panes);
    {
        CDownloadSceneDialog dialog(facade, drives);
        QComboBox* areas = dialog.AreaList();
        ASSERT_EQ(areas->count(), 3);
        EXPECT_EQ(areas->currentText(), QStringLiteral("Stage"));
        EXPECT_TRUE(panes.areas.empty());  // opening changes nothing

        // Index 2 is Hall, id 7. The choice must reach the id, the area pointer and the observers
        // alike, and it must drop scene 3, which belonged to Stage.
        areas->setCurrentIndex(2);
        EXPECT_EQ(facade.CurrentAreaId(), 7);
        EXPECT_EQ(facade.GetCurrentArea(), reinterpret_cast<void*>(0x1007));
        EXPECT_EQ(facade.CurrentSceneId(), -1);  // the former area's scene is not the new one's
        EXPECT_EQ(panes.areas, std::vector<int>{7});

        // The download sends the area shown.
        engine->ClearRequests();
        dialog.OnDownloadToDevice();
        // The commands are sent from the task's thread, so the list of requests is complete only
        // after the task's end has been shown.
        ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));
        const auto requests = engine->Requests();
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(requests[0], (RecordingEngine::Request{"GetCountOfScene", R"({"area_id":7})"}));
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The rest of the request is left open.
        EXPECT_EQ(requests[2].json.rfind(R"({"area_id":7,)", 0), 0u) << requests[2].json;
    }
    // No current area: the first one with scenes is shown and made current, else the first.
    for (const auto& [scenesOfStage, shown, id] : {std::tuple{2, "Stage", 4}, std::tuple{0, "Global area", 1}}) {
        SCOPED_TRACE(shown);
        // The count is copied into the lambda under a new name, because a structured binding
        // cannot be captured portably in C++17. With 2, Stage is the first area that has scenes,
        // so id 4 is expected. With 0 no area has any, and the list falls back to its first entry,
        // id 1.
        engine->Answer("GetCountOfScene", [scenes = scenesOfStage](EventData* request) {
            RecordingEngine::Reply(request, "{\"count\":" + std::to_string(request->GetInt("area_id") == 4 ? scenes : 0) + "}");
            return 0;
        });
        facade.SetCurrentArea(-1);
        // Cleared after the area is reset, so that a notice from the reset itself is not counted
        // with the one from the dialog.
        panes.areas.clear();
        CDownloadSceneDialog dialog(facade, drives);
        EXPECT_EQ(dialog.AreaList()->currentText(), QString::fromLatin1(shown));
        EXPECT_EQ(facade.CurrentAreaId(), id);
        EXPECT_EQ(panes.areas, std::vector<int>{id});
    }
    // The watcher is a local and dies before the facade does, which would otherwise keep a pointer
    // to it.
    facade.RemoveObserver(&panes);
}

TEST_F(TaskDialogs, DriveListSelectsTheLastRemovableDriveAndRemembersItsIndex)
{
    auto drive = [](const char* root, bool removable) { return DriveRoot{root, removable, QStringLiteral("FAT32")}; };
    // The rows build on each other and must stay in this order. The first selects index 3, the
    // last removable drive, and leaves it remembered. The second has no removable drive and falls
    // back to that 3. The third has only two entries, so 3 is out of range and nothing is
    // selected. The fourth has no entries at all.
    const struct {
        const char* name;
        std::vector<DriveRoot> roots;
        bool readable;
        int count;
        int selected;
    } openings[] = {
        {"two removable", {drive("/", false), drive("/media/a", true), drive("/boot", false), drive("/media/b", true),
                           drive("/home", false)}, true, 5, 3},
        {"none removable", {drive("/", false), drive("/a", false), drive("/b", false), drive("/c", false),
                            drive("/d", false)}, true, 5, 3},
        {"shorter list", {drive("/", false), drive("/a", false)}, true, 2, -1},
        {"unreadable", {}, false, 0, -1},
    };
    for (const auto& opening : openings) {
        SCOPED_TRACE(opening.name);
        drives->roots = opening.roots;
        drives->readable = opening.readable;
        CDownloadSceneDialog dialog(facade, drives);
        EXPECT_EQ(dialog.DriveList()->count(), opening.count);
        EXPECT_EQ(dialog.DriveList()->currentIndex(), opening.selected);
    }
    // Without a drive the drive button does nothing.
    CDownloadSceneDialog dialog(facade, drives);
    // The drive list is still the unreadable one of the last row. Requests made so far are
    // dropped, so that only those from the button would count.
    engine->ClearRequests();
    dialog.OnDownloadToDrive();
    EXPECT_TRUE(Commands().empty());
}

TEST_F(TaskDialogs, DriveNotFormattedAsFat32IsQuestionedBeforeTheDownload)
{
    TempFolder card;
    const QString root = QString::fromStdString(card.path.string());
    WriteStepFiles();
    // The FAT32 row answers No on purpose: if the question were asked there by mistake, the
    // download would not run and the row would fail. The other rows show that the answer decides
    // once the question is asked.
    const struct {
        const char* fileSystem;
        int answer;
        bool asks;
        bool downloads;
    } cases[] = {
        {"FAT32", KitMessageBox::AnswerNo, false, true},
        {"NTFS", KitMessageBox::AnswerNo, true, false},
        {"exFAT", KitMessageBox::AnswerYes, true, true},
        {"", KitMessageBox::AnswerYes, true, true},  // a volume that cannot be read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSystem);
        drives->roots = {{root, true, QString::fromLatin1(c.fileSystem)}};
        CDownloadSceneDialog dialog(facade, drives);
        // A line from an earlier run, to show that the list is emptied even when the user then
        // declines.
        dialog.ProgressList()->addItem(QStringLiteral("an old line"));
        asked.clear();
        engine->ClearRequests();
        auto answers = Answering(c.answer);
        dialog.OnDownloadToDrive();
        // After a No there is no task to wait for, and waiting for its end would only run into the
        // time limit.
        if (c.downloads) {
            ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));
        }
        EXPECT_EQ(asked, c.asks ? QStringList{Text("ID_DOWNSCEN_DEVMSG")} : QStringList{});
        if (!c.downloads) {
            EXPECT_TRUE(Commands().empty());
            EXPECT_EQ(dialog.ProgressList()->count(), 0);  // emptied all the same
            continue;
        }
        EXPECT_EQ(ListTexts(dialog.ProgressList()).back(), "Download has finished");
        // The file must have arrived in the root of the card under its own name, and nothing the
        // download used on the way may remain beside it.
        EXPECT_EQ(ReadWhole(card.path / "SNAME.csv"), "new SNAME.csv");
        EXPECT_FALSE(DriveShow::HasLeftovers(card.path));
    }
}

// A card formatted FAT16 is mounted as "vfat" like a FAT32 one; its boot sector tells them
// apart and only the FAT16 card is questioned.
TEST_F(TaskDialogs, AFat16CardIsQuestionedAndAFat32CardIsNot)
{
    TempFolder dev;
    // The images are made by an outside tool. Where it is missing the test fails here, and the
    // message names the package to install.
    ASSERT_TRUE(MakeFatImage(dev.path / "sdc1", 16)) << "mkfs.fat of dosfstools";
    ASSERT_TRUE(MakeFatImage(dev.path / "sdd1", 32));
    TempFolder card16;
    TempFolder card32;
    TempFolder proc;
    // Both lines give "vfat", so the mount table cannot tell the cards apart. What differs is the
    // device at the end, sdc1 or sdd1, whose image lies in the test's own device folder.
    const auto mountinfo = proc.Write("mountinfo", "50 22 8:33 / " + card16.path.string() + " rw - vfat /dev/sdc1 rw\n" +
                                                       "51 22 8:49 / " + card32.path.string() +
                                                       " rw - vfat /dev/sdd1 rw\n");
    auto system = std::make_shared<SystemDriveSource>(QString::fromStdString(mountinfo.string()),
                                                      QString::fromStdString(proc.path.string()),
                                                      QString::fromStdString(dev.path.string()),
                                                      QString::fromStdString(proc.path.string()));
    WriteStepFiles();
    // The list follows the mount table: index 0 is the FAT16 card and index 1 the FAT32 one. The
    // answer is No for both, so the second download can run only if no question is asked.
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        CDownloadSceneDialog dialog(facade, system);
        ASSERT_EQ(dialog.DriveList()->count(), 2);
        dialog.DriveList()->setCurrentIndex(index);
        asked.clear();
        engine->ClearRequests();
        auto answers = Answering(KitMessageBox::AnswerNo);
        dialog.OnDownloadToDrive();
        if (index == 0) {
            EXPECT_EQ(asked, QStringList{Text("ID_DOWNSCEN_DEVMSG")});
            EXPECT_TRUE(Commands().empty());
        } else {
            EXPECT_TRUE(asked.isEmpty());
            ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));
            EXPECT_EQ(ListTexts(dialog.ProgressList()).back(), "Download has finished");
        }
    }
}

TEST_F(TaskDialogs, ProgressListKeepsHeadingsAndReplacesEveryOtherLine)
{
    CDownloadSceneDialog dialog(facade, drives);
    // A percent of -1 marks a heading. A line that follows a percent line takes its row: 40 %
    // replaces 0 %, heading two replaces 40 %, and "finished" replaces 70 %. A line after a
    // heading gets a new row, so six lines leave three rows. The time in front and the newline are
    // not shown.
    const TaskProgressMessage lines[] = {{-1, "10:00:00: heading one\n"}, {0, "10:00:01: percent 0%\n"},
                                         {40, "10:00:02: percent 40%\n"}, {-1, "10:00:03: heading two\n"},
                                         {70, "10:00:04: percent 70%\n"}, {100, "10:00:05: finished\n"}};
    for (const TaskProgressMessage& line : lines) {
        TaskProgressEvent event(line);
        // sendEvent delivers before it returns, so the event may live on the stack and the list
        // can be checked right after the loop. A posted event would have to be on the heap.
        QCoreApplication::sendEvent(&dialog, &event);
    }
    EXPECT_EQ(ListTexts(dialog.ProgressList()), (std::vector<std::string>{"heading one", "heading two", "finished"}));
    EXPECT_EQ(dialog.ProgressList()->Percent(2), 100);
    EXPECT_EQ(dialog.ProgressList()->currentRow(), 2);
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
}

// The bar follows the percent lines and stays full only when the download ran to its end,
// also when a failing step had reported 100 % before it failed.
TEST_F(TaskDialogs, ProgressBarIsFullOnlyForADownloadThatFinished)
{
    // The first and third rows both see the last step report 100 %, so only its result can tell
    // them apart: the bar must stay at 100 for the first and go back to 0 for the third.
    const struct {
        const char* name;
        int connectType;
        int lastStepResult;
        const char* lastLine;
        int bar;
    } cases[] = {
        {"finished", kConnectNetwork, zu::kOk, "Download has finished", 100},
        {"demo without a drive", kConnectDemo, zu::kOk, "failed, error code 1", 0},
        {"last step fails after its 100 %", kConnectNetwork, zu::kWriteFailed,
         "failed, error code 7: the controller may hold parts of two shows, the new one and the previous one: the "
         "next whole download puts the new show in place",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        facade.connectType = c.connectType;
        // The reply is given before the result is returned, so in the failing row the bar has been
        // told 100 % before the failure is known.
        engine->AnswerWith("DmxQControllerDownloadScenesNameFile", {R"({"percent":100})"}, c.lastStepResult);
        CDownloadSceneDialog dialog(facade, drives);
        dialog.OnDownloadToDevice();
        ASSERT_TRUE(EndsWithLine(facade, dialog, c.lastLine));
        EXPECT_EQ(dialog.ProgressBar()->value(), c.bar);
    }

    // A stopped task shows no full bar either. The last step goes on until it is asked to stop.
    engine->Answer("DmxQControllerDownloadScenesNameFile", [&](EventData* request) {
        RecordingEngine::Reply(request, R"({"percent":100})");
        while (!facade.deviceTask->stopRequested)
            QThread::msleep(1);
        return 0;
    });
    facade.connectType = kConnectNetwork;
    CDownloadSceneDialog dialog(facade, drives);
    dialog.OnDownloadToDevice();
    // The bar has to be seen full first. Otherwise the 0 below could be the value it started with
    // rather than a reset by the stop.
    ASSERT_TRUE(WaitFor([&] { return dialog.ProgressBar()->value() == 100; }));
    facade.StopTask();
    EXPECT_EQ(ListTexts(dialog.ProgressList()).back(), "Try to stop the processing...");
    EXPECT_EQ(dialog.ProgressBar()->value(), 0);
}

// A failed download's last line says that the controller may hold parts of two shows only
// once something of the new show may have been sent: not when the controller is off and
// the first step finds no link.
TEST_F(TaskDialogs, FailedDownloadNamesTwoShowsOnlyOnceSomethingWasSent)
{
    // Both rows fail with the same code and differ only in the step. At the first step nothing has
    // been sent yet, so the line is short. At the second the project file has already gone out, so
    // the line adds the warning.
    const struct {
        const char* name;
        const char* failing;
        const char* lastLine;
    } cases[] = {
        {"the controller off from the start", "DmxQControllerDownloadProjectFile", "failed, error code 9"},
        {"the controller gone after the project file", "DmxQControllerCompileAndDownload",
         "failed, error code 9: the controller may hold parts of two shows, the new one and the previous one: the "
         "next whole download puts the new show in place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->AnswerWith(c.failing, {}, zu::kNoLink);
        CDownloadSceneDialog dialog(facade, drives);
        dialog.OnDownloadToDevice();
        ASSERT_TRUE(EndsWithLine(facade, dialog, c.lastLine));
        EXPECT_EQ(facade.deviceTask->result, zu::kNoLink);
        // Puts the good answer back. Otherwise the second row would already fail at the project
        // file and never reach the step it is about.
        engine->AnswerWith(c.failing, {R"({"percent":100})"});
    }
}

// The engine holds the name table until the test lets it go, as a long transfer would.
TEST_F(TaskDialogs, ClosingWhileADownloadRunsAsksAndNoKeepsItGoing)
{
    // Both flags are shared between the test and the task's thread, so they must be atomic.
    std::atomic<bool> release{false};
    std::atomic<bool> lastStep{false};
    engine->Answer("DmxQControllerDownloadScenesNameFile", [&](EventData*) {
        lastStep = true;
        while (!release)
            QThread::msleep(1);
        return 0;
    });
    CDownloadSceneDialog dialog(facade, drives);
    dialog.show();
    dialog.OnDownloadToDevice();
    // Every step before the last has reported 100 %; the task goes on and holds the area.
    ASSERT_TRUE(WaitFor([&] {
        const auto texts = ListTexts(dialog.ProgressList());
        return lastStep && !texts.empty() && texts.back() == "------ Downloading Current Scene name------";
    }));
    // The last step has sent no percent yet, so this is still the value of the step before it. A
    // full bar does not mean that the task has ended.
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
    EXPECT_FALSE(dialog.AreaList()->isEnabled());  // the area cannot change under the task
    {
        // The No ends with this block, before the scope that answers Yes is made.
        auto answers = Answering(KitMessageBox::AnswerNo);
        dialog.close();
    }
    EXPECT_EQ(asked, QStringList{Text("ID_DOWNSCEN_STOPMSG")});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(facade.deviceTask->running);

    // Yes asks the task to stop and does not wait for it: the dialog stays, its start
    // buttons off, until the task has ended. This one ran to its end meanwhile, which the
    // dialog then shows rather than go.
    KitMessageBox::Scope yes([&](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerYes); });
    // The engine is still held here, so close returns while the task runs. If it waited for the
    // task, the test would hang, because `release` is set only further down.
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ListTexts(dialog.ProgressList()).back(), "Try to stop the processing...");
    EXPECT_FALSE(KitIds::Find<QPushButton>(&dialog, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE)->isEnabled());
    release = true;  // the command ends
    QPushButton* start = KitIds::Find<QPushButton>(&dialog, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE);
    // The task's thread ends first and the dialog takes note of it afterwards, so the wait covers
    // both before the widgets are checked.
    ASSERT_TRUE(WaitFor([&] { return !facade.deviceTask->running && start->isEnabled(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.AreaList()->isEnabled());
    // The step never looked at the stop and returned success, so the outcome shown is a finished
    // download, which takes the place of the "Try to stop" line.
    EXPECT_EQ(ListTexts(dialog.ProgressList()).back(), "Download has finished");
}

// A stop the task takes at its next report: the dialog goes once the task has ended, and
// meanwhile a second close asks nothing more.
TEST_F(TaskDialogs, StopTakenAtTheNextReportClosesTheDialogOnceTheTaskHasEnded)
{
    std::atomic<bool> reporting{false};
    std::atomic<bool> goOn{false};
    // Holds the step until both closes have been made, then sends one progress report, at which
    // the stop is taken.
    engine->Answer("DmxQControllerDownloadScenesNameFile", [&](EventData* request) {
        reporting = true;
        while (!goOn)
            QThread::msleep(1);
        // The stop comes back as the answer to a progress report: the reply carries a function
        // that is handed "stop_sign". A step that sends no report in this way cannot learn of the
        // stop from it.
        int stop = 0;
        EventData reply(R"({"percent":10})", [&stop](EventData* answer) { stop = answer->GetInt("stop_sign"); });
        request->Reply(&reply);
        return stop != 0 ? zu::kCancelled : zu::kOk;
    });
    CDownloadSceneDialog dialog(facade, drives);
    dialog.show();
    dialog.OnDownloadToDevice();
    ASSERT_TRUE(WaitFor([&] { return reporting.load(); }));
    {
        // Two closes but one entry in `asked` below: the second close finds the stop already
        // requested and does not ask again.
        auto answers = Answering(KitMessageBox::AnswerYes);
        dialog.close();
        dialog.close();
    }
    EXPECT_EQ(asked, QStringList{Text("ID_DOWNSCEN_STOPMSG")});
    EXPECT_TRUE(dialog.isVisible());
    // Until now the task was held inside the step, so the dialog could not have gone early. Only
    // after this does the wait for its closing begin.
    goOn = true;
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
    EXPECT_FALSE(facade.deviceTask->running);
    EXPECT_EQ(facade.deviceTask->result, zu::kCancelled);
    // The earlier steps had finished before the stop, so parts of the new show may be on the
    // controller and the long form of the line is due.
    EXPECT_EQ(ListTexts(dialog.ProgressList()).back(),
              "failed, error code 13: the controller may hold parts of two shows, the new one and the previous one: "
              "the next whole download puts the new show in place");
}

// A card that an interrupted download left half swapped is finished as soon as the dialog
// lists it, and one with only staged files is cleared; the list says which.
TEST_F(TaskDialogs, DriveLeftHalfSwappedIsFinishedWhenTheDialogListsIt)
{
    // `card` becomes the half swapped drive, `staged` the one with staged files only, and `built`
    // holds the new show that is to be copied.
    TempFolder card, staged, built;
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SNAME.csv"}) {
        card.Write(name, std::string("old ") + name);
        staged.Write(name, std::string("old ") + name);
        built.Write(name, std::string("new ") + name);
    }
    const auto fresh = DriveFiles(built.path);
    // Taken before the staging folder is added below, so it is the state to which clearing must
    // bring the drive back.
    const auto old = DriveFiles(staged.path);
    // The flush function fails for show files directly in the card's folder and does the real
    // flush for everything else, such as the staged copies. The commit therefore gets as far as
    // the swap and breaks off in it.
    DriveShow cut(card.path, [&](const fs::path& path) {
        return !(path.parent_path() == card.path && DriveShow::IsShowFile(path.filename())) &&
               DriveShow::FlushToDisk(path);
    });
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SNAME.csv"})
        cut.Add(name);
    // The rest of the test relies on this outcome. If the commit had failed earlier or gone
    // through, there would be nothing half swapped to finish.
    ASSERT_EQ(cut.Commit(built.path).outcome, DriveShow::Outcome::Mixed);
    // A staged file without any commit: the swap never began, so the old show is still whole and
    // the new file is only to be removed.
    staged.Write(std::string(DriveShow::kStagingFolder) + "/SC0.DAT", "new SC0.DAT");

    drives->roots = {{QString::fromStdString(card.path.string()), true, QStringLiteral("FAT32")},
                     {QString::fromStdString(staged.path.string()), true, QStringLiteral("FAT32")}};
    CDownloadSceneDialog dialog(facade, drives);
    // The lines are waited for and not expected at once when the dialog opens. There is one line
    // per drive, in the order of the drive list.
    ASSERT_TRUE(WaitFor([&] { return dialog.ProgressList()->count() == 2; }));
    EXPECT_EQ(ListTexts(dialog.ProgressList()),
              (std::vector<std::string>{
                  card.path.string() + ": Put in place the show an interrupted download had written",
                  staged.path.string() + ": Cleared what an interrupted download had left: the drive keeps its "
                                         "previous show"}));
    // The first drive is carried forward to the whole new show and the second goes back to the old
    // one. Neither may end with a mixture or with leftover working files.
    EXPECT_EQ(DriveFiles(card.path), fresh);
    EXPECT_EQ(DriveFiles(staged.path), old);
    EXPECT_FALSE(DriveShow::HasLeftovers(card.path) || DriveShow::HasLeftovers(staged.path));
}

// A stop confirmed once the drive's new show is being put in place does not stop it: the
// dialog stays open and its last line says the drive holds the new show.
TEST_F(TaskDialogs, StopWhileTheNewShowIsPutInPlaceKeepsTheDialogAndSaysWhatTheDriveHolds)
{
    TempFolder card;
    card.Write("SC0.DAT", "old");
    WriteStepFiles();
    // With this connection the steps still write their files for the drive, and no link to a
    // controller comes into play.
    facade.connectType = kConnectDemo;
    drives->roots = {{QString::fromStdString(card.path.string()), true, QStringLiteral("FAT32")}};
    std::atomic<bool> journal{false};
    // Called on the task's thread for the paths being flushed. It stops at the journal until the
    // stop is requested, so the stop is certain to fall into the swap and not before it. Then it
    // does the real flush, so that the swap can go on.
    facade.deviceTask->driveFlush = [&](const fs::path& path) {
        if (path.filename() == DriveShow::kJournal) {
            journal = true;
            while (!facade.deviceTask->stopRequested)
                std::this_thread::yield();
        }
        return DriveShow::FlushToDisk(path);
    };
    CDownloadSceneDialog dialog(facade, drives);
    dialog.show();
    dialog.OnDownloadToDrive();
    ASSERT_TRUE(WaitFor([&] { return journal.load(); }));
    KitMessageBox::Scope yes([](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerYes); });
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(WaitFor([&] { return !facade.deviceTask->running; }));
    // The task may have ended before its last line has been handled, so waiting events are
    // delivered before the list is read.
    QCoreApplication::processEvents();
    // The function refers to a local of this test, while the task belongs to the facade, which
    // lives longer. It may be taken away only now that the task has ended.
    facade.deviceTask->driveFlush = {};
    EXPECT_EQ(ListTexts(dialog.ProgressList()).back(),
              "Download has finished: the stop came while the new show was put in place, the drive holds the new "
              "show");
    EXPECT_EQ(ReadWhole(card.path / "SC0.DAT"), "new SC0.DAT");
    dialog.close();  // no task: it closes
    EXPECT_FALSE(dialog.isVisible());
}

// A line after a progress line changes that row's text: no row is removed or inserted for
// it, so the view lays out nothing and an assistive tool follows one row.
TEST(TaskProgressLines, LineAfterAPercentChangesThatRowOnly)
{
    TaskProgressList list;
    // The spies listen to the model itself. Removing a row and inserting another with the new text
    // would give the same list in the end, and only these counts would show it.
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list.model(), &QAbstractItemModel::rowsRemoved);
    // Adds the time and the newline that real lines carry. The last two fields of the message are
    // set together here, for the closing line only.
    auto add = [&](int percent, const std::string& text, bool closing = false) {
        list.AddLine({percent, "12:00:00: " + text + "\n", closing, closing});
    };
    add(-1, "------ Downloading Universe 1 ------");
    // 101 lines go into one row: 0 % inserts it and the other hundred change it. The second
    // heading then takes that row over, so 7 % needs a new one, which the closing line takes in
    // turn.
    for (int percent = 0; percent <= 100; ++percent)
        add(percent, "percent " + std::to_string(percent) + "%");
    add(-1, "------ Downloading Universe 2 ------");
    add(7, "percent 7%");
    add(100, "Download has finished", true);
    EXPECT_EQ(ListTexts(&list), (std::vector<std::string>{"------ Downloading Universe 1 ------",
                                                           "------ Downloading Universe 2 ------",
                                                           "Download has finished"}));
    EXPECT_EQ(list.Percent(2), 100);
    EXPECT_EQ(inserted.count(), 3);  // the first heading and the first percent line after each heading
    EXPECT_EQ(removed.count(), 0);
}

TEST_F(TaskDialogs, DriveDownloadThatNeedsAControllerSaysSo)
{
    TempFolder card;
    drives->roots = {{QString::fromStdString(card.path.string()), true, QStringLiteral("FAT32")}};
    // The first step finds no controller, so nothing has been written to the drive or sent to the
    // device in either case.
    engine->AnswerWith("DmxQControllerDownloadProjectFile", {}, zu::kNoLink);
    facade.connectType = kConnectDemo;
    // The result is the same for both targets. Only for a drive is there a message box as well,
    // since the user may not expect to need a controller there, and the line says what the drive
    // still holds.
    const struct {
        const char* name;
        bool toDrive;
        QStringList told;
        const char* line;
    } cases[] = {{"to the drive", true, {Text("ID_DOWNSCEN_NODEVICE")},
                  "failed, error code 9: the drive keeps its previous show"},
                 {"to the device", false, {}, "failed, error code 9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        facade.connectType = c.toDrive ? kConnectDemo : kConnectUsb;
        CDownloadSceneDialog dialog(facade, drives);
        asked.clear();
        auto answers = Answering(KitMessageBox::AnswerOk);
        c.toDrive ? dialog.OnDownloadToDrive() : dialog.OnDownloadToDevice();
        ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));
        // A box that is still waiting to be opened gets its chance before `asked` is read. This
        // matters in both rows: one expects a box and the other none.
        QCoreApplication::processEvents();
        EXPECT_EQ(ListTexts(dialog.ProgressList()).back(), c.line);
        EXPECT_EQ(asked, c.told);
    }
}

TEST_F(TaskDialogs, UploadProposesADatedNameInTheDocumentsFolder)
{
    // Month and day stand together with leading zeros, as do the parts of the time: 5 March at
    // 14:07:09 gives 0305 and 14h07m09s.
    EXPECT_EQ(CUploadProjectDialog::ProposedName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("Upload-2024-0305-14h07m09s"));
    // The clock may pass to the next second while the dialog is made, so the name may match the
    // time before or the time after.
    const QDateTime before = QDateTime::currentDateTime();
    CUploadProjectDialog dialog(facade);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(dialog.SaveDirectory()->Text(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString name = dialog.FileName()->text();
    EXPECT_TRUE(name == CUploadProjectDialog::ProposedName(before) || name == CUploadProjectDialog::ProposedName(after))
        << name.toStdString();
    EXPECT_EQ(KitIds::Find<QPushButton>(&dialog, CUploadProjectDialog::IDC_UPLOAD_BUTTON)->text(), Text("IDC_UPLOAD"));
    dialog.show();
    EXPECT_TRUE(KeepTestPicture(dialog.grab(), "upload-dialog.png"));
}

TEST_F(TaskDialogs, UploadRefusesNamesThatLeaveTheFolderAndAsksBeforeReplacing)
{
    TempFolder folder;
    // The dialog adds the ending itself, so the name "Old" typed below meets this file.
    folder.Write("Old.dmx", "kept");
    CUploadProjectDialog dialog(facade);
    dialog.SaveDirectory()->SetText(QString::fromStdString(folder.path.string()));
    // Both kinds of slash are refused, also the backslash, which is an ordinary character in names
    // on some platforms. "New" has No as its answer: it uploads all the same, since no question is
    // asked for a name that is free.
    const struct {
        const char* name;
        int answer;
        QString question;
        bool uploads;
    } cases[] = {
        {"../outside", KitMessageBox::AnswerOk, Text("ID_UPLOAD_BADNAME"), false},
        {"sub/inside", KitMessageBox::AnswerOk, Text("ID_UPLOAD_BADNAME"), false},
        {"sub\\inside", KitMessageBox::AnswerOk, Text("ID_UPLOAD_BADNAME"), false},
        {"..", KitMessageBox::AnswerOk, Text("ID_UPLOAD_BADNAME"), false},
        {"", KitMessageBox::AnswerOk, Text("ID_UPLOAD_BADNAME"), false},
        {"Old", KitMessageBox::AnswerNo, QStringLiteral("File exists - do you want to replace the existing file ?"),
         false},
        {"Old", KitMessageBox::AnswerYes, QStringLiteral("File exists - do you want to replace the existing file ?"),
         true},
        {"New", KitMessageBox::AnswerNo, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        engine->ClearRequests();
        // Two rows in a row do upload. Without this the wait below could be met at once by the
        // "Upload has finished" of the row before.
        dialog.ProgressList()->clear();
        dialog.FileName()->setText(QString::fromUtf8(c.name));
        {
            auto answers = Answering(c.answer);
            dialog.OnUpload();
        }
        EXPECT_EQ(asked, c.question.isEmpty() ? QStringList{} : QStringList{c.question});
        if (!c.uploads) {
            // A refusal must come before the task starts: no line in the list and no command to
            // the engine.
            EXPECT_EQ(dialog.ProgressList()->count(), 0);
            EXPECT_TRUE(Commands().empty());
            continue;
        }
        ASSERT_TRUE(WaitFor([&] {
            const auto texts = ListTexts(dialog.ProgressList());
            return !texts.empty() && texts.back() == "Upload has finished";
        }));
        const std::string path = (folder.path / (std::string(c.name) + ".dmx")).string();
        // The whole list is compared, so the upload must be a single command, with the chosen
        // folder, the name and the ending joined into one path.
        EXPECT_EQ(engine->Requests(), (std::vector<RecordingEngine::Request>{
                                          {"DmxQControllerUploadProjectFile", R"({"path":")" + path + R"("})"}}));
    }
}

TEST_F(TaskDialogs, FirmwareUpdateTellsTheOutcomeAndAllowsOneAttempt)
{
    // An empty path is refused before anything is sent and leaves the button on, so the user can
    // choose a file and try again. Once the command has been sent the button stays off, whether
    // the update succeeded or failed.
    const struct {
        const char* path;
        int result;
        const char* told;
        bool buttonStaysEnabled;
    } cases[] = {
        {"", 0, "ID_FIRMWARE_ERROR", true},
        {"/firmware/v2.bin", 0, "ID_FIRMWARE_SUCE", false},
        {"/firmware/v2.bin", zu::kNoLink, "ID_FIRMWARE_ERROR", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.result));
        engine->ClearRequests();
        // The engine sends no progress here and returns just the result, so the outcome told can
        // come from that alone.
        engine->AnswerWith("DmxQControllerUpdateFirmware", {}, c.result);
        CUpdateFirmwareDialog dialog(facade);
        EXPECT_EQ(dialog.windowTitle(), Text("ID_UPDATEFIRMWARE"));
        EXPECT_EQ(dialog.CancelButton()->text(), Text("IDC_CANCEL"));
        dialog.FirmwarePath()->SetText(QString::fromUtf8(c.path));
        asked.clear();
        {
            // The update runs on the task's thread: the outcome is told once it has ended.
            auto answers = Answering(KitMessageBox::AnswerOk);
            dialog.OnUpdate();
            // An outcome always opens a box in these rows, so the first recorded text marks the
            // end of the attempt, also when the path is empty and no task runs.
            ASSERT_TRUE(WaitFor([&] { return !asked.isEmpty(); }));
        }
        EXPECT_EQ(asked, QStringList{Text(c.told)});
        EXPECT_EQ(dialog.UpdateButton()->isEnabled(), c.buttonStaysEnabled);
        if (*c.path) {
            EXPECT_EQ(ListTexts(dialog.ProgressList()).back(),
                      c.result == 0 ? "Firmware update has finished" : "failed, error code 9");
        }
        if (*c.path) {
            EXPECT_EQ(engine->Requests(), (std::vector<RecordingEngine::Request>{
                                              {"DmxQControllerUpdateFirmware", R"({"path":"/firmware/v2.bin"})"}}));
        } else {
            EXPECT_TRUE(Commands().empty());
        }
        // A wait cursor left behind would stay over the whole application, so none may remain
        // after any of the outcomes. Qt returns null when no override is set.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // For a person to look at, in the language with the wider texts.
    LanguageTexts::Instance().SetLanguage("chinese");
    CUpdateFirmwareDialog dialog(facade);
    dialog.FirmwarePath()->SetText(QStringLiteral("/home/me/firmware/controller-v2.bin"));
    dialog.show();
    EXPECT_TRUE(KeepTestPicture(dialog.grab(), "firmware-dialog-chinese.png"));
    // The language belongs to a single shared object and not to the fixture, so it is set back for
    // whatever runs next.
    LanguageTexts::Instance().SetLanguage("english");
}

}  // namespace
