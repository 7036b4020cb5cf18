// Downloads and uploads from the dialogs through the engine library to the simulated
// controller on loopback, and into a folder standing for a drive.

#include "../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "LoopbackEngineLink.h"
#include "QStringPrinter.h"
#include "TaskLines.h"

#include <devices/CDownloadSceneDialog.h>
#include <devices/CUploadProjectDialog.h>
#include <devices/TaskProgressList.h>
#include <kit/KitApplication.h>
#include <kit/KitBrowseEdit.h>
#include <kit/KitMessageBox.h>
#include <kit/KitStatusBar.h>
#include <shell/CConnectDlg.h>
#include <shell/CMainFrame.h>
#include <client/ConnectType.h>
#include <client/EngineLink.h>
#include <client/JsonRequest.h>
#include <client/LanguageTexts.h>
#include <ResultCodes.h>
#include <client/UIDataServer.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include "TestPicture.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Takes a picture of the dialog when a line with the text arrives, before it shows.
class Snapshot : public QObject {
public:
    Snapshot(QWidget* dialog, std::string text) : dialog_(dialog), text_(std::move(text))
    {
        dialog_->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == WM_TASK_PROGRESS && image.isNull() &&
            static_cast<TaskProgressEvent*>(event)->Message().text.find(text_) != std::string::npos)
            image = dialog_->grab().toImage();
        return false;
    }
    QImage image;

private:
    QWidget* dialog_;
    std::string text_;
};

// The engine on loopback; a gate can hold the task inside the first report of universe
// 1's transfer (the compile's reports are below 50 %) until the stop is asked for.
class GatedEngineLink : public LoopbackEngineLink {
public:
    int Magic(DmxMng* handle, std::string command, EventData* request) override
    {
        if (gate && command == "DmxQControllerCompileAndDownload" && request->GetInt("universe_id") == 1 &&
            request->HasCallback()) {
            request->callback = [this, report = request->callback](EventData* reply) {
                if (!held && reply->GetInt("percent") >= 50) {
                    held = true;
                    QElapsedTimer clock;
                    clock.start();
                    while (!gate() && clock.elapsed() < 60000)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                report(reply);
            };
        }
        return LoopbackEngineLink::Magic(handle, std::move(command), request);
    }

    std::function<bool()> gate;  // opens the gate; none: no gate
    std::atomic<bool> held{false};
};

// Counts the lines a window is handed.
struct LineCounter : QObject {
    int lines = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == WM_TASK_PROGRESS)
            ++lines;
        return false;
    }
};

// Area 1 holds two scenes, the second following the first, a time trigger and two port
// triggers; the project is saved so that its file can be sent.
class DeviceTaskSim : public testing::Test {
protected:
    void SetUp() override
    {
        UseShippedEnglishTexts();
        if (HasFatalFailure())
            return;
        facade.SetEngineLink(link);
        ASSERT_EQ(facade.Init(), 0);
        facade.connectType = kConnectNetwork;
        facade.SetCurrentArea(1);
        ASSERT_EQ(facade.Send("AddScene", R"({"area_id":1,"name":"Intro"})"), 0);
        ASSERT_EQ(facade.Send("AddScene", R"({"area_id":1,"name":"Show","next_scene_id":1})"), 0);
        ASSERT_EQ(facade.Send("AddTimeTrigger", R"({"area_id":1,"scene_id":2,"cron":"0 30 8 * * *"})"), 0);
        ASSERT_EQ(facade.Send("AddTrigger", R"({"area_id":1,"id":1,"scene_id":2})"), 0);
        ASSERT_EQ(facade.Send("AddTrigger", R"({"area_id":1,"id":3,"scene_id":1})"), 0);
        project = work.path / "show.dmx";
        JsonRequest save;
        save.AddString("path", project.string());
        ASSERT_EQ(facade.Send("SaveToFile", save), 0);
        facade.projectPath = QString::fromStdString(project.string());
        projectBytes = ReadWhole(project);
        ASSERT_FALSE(projectBytes.empty());
    }

    ControllerRig rig;
    TempFolder work;
    std::shared_ptr<GatedEngineLink> link = std::make_shared<GatedEngineLink>();
    UIDataServer facade;
    fs::path project;
    std::string projectBytes;
};

const std::vector<std::string> kDownloadList = {
    "------ Downloading project file ------",     "------ Downloading Universe 1 ------",
    "------ Downloading Universe 2 ------",       "------ Downloading Time Trigger info ------",
    "------ Downloading port trigger file ------", "------ Downloading scene jump info ------",
    "------ Downloading Current Scene name------", "Download has finished",
};

TEST_F(DeviceTaskSim, WholeDownloadReachesTheControllerWithTheLinesOfEachStep)
{
    auto drives = std::make_shared<ListedDrives>(
        std::vector<DriveRoot>{{QStringLiteral("/media/me/SHOW CARD"), true, QStringLiteral("FAT32")}});
    CDownloadSceneDialog dialog(facade, drives);
    dialog.show();
    Snapshot middle(&dialog, "Downloading Time Trigger info");
    dialog.OnDownloadToDevice();
    ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));

    EXPECT_EQ(ListTexts(dialog.ProgressList()), kDownloadList);
    const auto received = rig.sim.State().received;
    for (uint8_t kind : {0x80, 0x00, 0x01, 0x91, 0x92, 0x90, 0x93})
        EXPECT_EQ(received.count(kind), 1u) << int(kind);
    EXPECT_EQ(received.at(0x80), Bytes(projectBytes));
    EXPECT_NE(std::string(received.at(0x93).begin(), received.at(0x93).end()).find("Show"), std::string::npos);

    ASSERT_FALSE(middle.image.isNull());
    EXPECT_TRUE(KeepTestPicture(middle.image, "download-dialog.png"));
}

// The controller takes a file but serves another one back: the project file, the first
// step, and the scene links, whose step shows no progress but still hears it.
TEST_F(DeviceTaskSim, AFileTheControllerDoesNotGiveBackFailsTheDownloadAndSaysSo)
{
    for (const uint8_t kind : {0x80, 0x90}) {
        rig.sim.Configure([kind](SimControllerState& s) {
            s.received.clear();
            s.unreadable_kinds = {kind};
            s.uploads = {{kind, {1, 2, 3}}};
        });
        auto drives = std::make_shared<ListedDrives>(std::vector<DriveRoot>{});
        CDownloadSceneDialog dialog(facade, drives);
        dialog.show();
        dialog.OnDownloadToDevice();
        ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));

        const std::vector<std::string> lines = ListTexts(dialog.ProgressList());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "failed, error code 1: the file was sent, but the controller did not give it back "
                                "as it was sent: it may lack part of the new show; download again")
            << int(kind);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Download has finished"), 0);
        EXPECT_EQ(facade.deviceTask->result, zu::kFail);
        // It stopped there: no later step went out.
        EXPECT_EQ(rig.sim.State().received.count(0x93), 0u);
        EXPECT_EQ(rig.sim.State().received.count(kind), 1u);
        EXPECT_EQ(rig.sim.State().received.at(0x80), Bytes(projectBytes));
    }
}

namespace {

// What the window says of tables the controller gives no copy of, in each language.
struct UnreadTexts {
    const char* language;
    const char* note;     // under each such table's heading
    const char* closing;  // the last line
};

void PrintTo(const UnreadTexts& texts, std::ostream* os) { *os << texts.language; }

class TablesNotGivenBack : public DeviceTaskSim, public testing::WithParamInterface<UnreadTexts> {
protected:
    void SetUp() override
    {
        DeviceTaskSim::SetUp();
        LanguageTexts::Instance().SetLanguage(GetParam().language);
    }
    void TearDown() override { LanguageTexts::Instance().SetLanguage("english"); }
};

// The height a list row needs to show its text whole at the row's width.
int NeededHeight(const QListWidget* list, const QListWidgetItem* item)
{
    const QRect row = list->visualItemRect(item);
    return list->fontMetrics()
        .boundingRect(QRect(0, 0, row.width() - 8, 100000), Qt::TextWordWrap, item->text())
        .height();
}

}  // namespace

// Tables stored as acknowledged but never compared: each says so under its heading, the
// download is not called finished without a word, and every line reads whole in the list.
TEST_P(TablesNotGivenBack, DownloadSaysWhichTablesStandOnAcknowledgementsAlone)
{
    rig.sim.Configure([](SimControllerState& s) { s.gives_back_tables = false; });
    CDownloadSceneDialog dialog(facade, std::make_shared<ListedDrives>());
    dialog.show();
    dialog.OnDownloadToDevice();
    ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));

    EXPECT_EQ(facade.deviceTask->result, zu::kOk);
    const std::string note = GetParam().note;
    const std::vector<std::string> expected = {
        "------ Downloading project file ------",       "------ Downloading Universe 1 ------",
        "------ Downloading Universe 2 ------",         "------ Downloading Time Trigger info ------",
        note,                                           "------ Downloading port trigger file ------",
        note,                                           "------ Downloading scene jump info ------",
        note,                                           "------ Downloading Current Scene name------",
        note,                                           GetParam().closing,
    };
    EXPECT_EQ(ListTexts(dialog.ProgressList()), expected);
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
    const auto received = rig.sim.State().received;
    for (uint8_t kind : {0x91, 0x92, 0x90, 0x93})
        EXPECT_EQ(received.count(kind), 1u) << int(kind);

    // Nothing cut off: no row is wider than the list, and each is as high as its text.
    const TaskProgressList* list = dialog.ProgressList();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        EXPECT_LE(list->visualItemRect(item).right(), list->viewport()->width()) << row;
        EXPECT_GE(list->visualItemRect(item).height(), NeededHeight(list, item)) << row;
    }
    EXPECT_TRUE(KeepTestPicture(dialog.grab(),
                                QStringLiteral("download-not-read-back-%1.png").arg(QLatin1String(GetParam().language))));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TablesNotGivenBack,
    testing::Values(
        UnreadTexts{"english",
                    "not read back: the controller gives no copy of this table back; only its acknowledgements tell "
                    "that it was stored whole",
                    "Download has finished, but not all of it was read back: the tables marked \"not read back\" "
                    "stand on the controller's acknowledgements alone"},
        UnreadTexts{"chinese", "未读回核对：控制器不提供此表的副本，只有控制器的确认表明它已完整保存",
                    "下载已完成，但并非全部内容都已读回核对：标记为“未读回核对”的表仅以控制器的确认为依据"}),
    [](const testing::TestParamInfo<UnreadTexts>& info) { return std::string(info.param.language); });

TEST_F(DeviceTaskSim, StopDuringAUniverseEndsWithTheStoppedLineAndSendsNoMore)
{
    CDownloadSceneDialog dialog(facade, std::make_shared<ListedDrives>());
    dialog.show();
    // Universe 1's transfer has started and waits at its first report; the user closes
    // the dialog there and confirms.
    link->gate = [this] { return facade.deviceTask->stopRequested.load(); };
    KitMessageBox::Scope yes([](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerYes); });
    dialog.OnDownloadToDevice();
    ASSERT_TRUE(WaitFor([&] { return link->held.load(); }));
    // The dialog does not wait for the task: it goes once the task has taken the stop.
    dialog.close();
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));

    EXPECT_FALSE(facade.deviceTask->running);
    EXPECT_EQ(facade.deviceTask->result, zu::kCancelled);
    const auto texts = ListTexts(dialog.ProgressList());
    ASSERT_GE(texts.size(), 3u) << testing::PrintToString(texts);
    EXPECT_EQ(texts[texts.size() - 2], "------ Downloading Universe 1 ------");
    EXPECT_EQ(texts.back(), "failed, error code 13: the controller may hold parts of two shows, the new one and the previous one: the next "
              "whole download puts the new show in place");
    const auto received = rig.sim.State().received;
    EXPECT_EQ(received.count(0x80), 1u);
    EXPECT_EQ(received.count(0x00), 0u);
    EXPECT_EQ(received.count(0x93), 0u);
}

// The controller takes long to store a big file before it confirms its end. A stop then can
// no longer undo the end that went out: the task waits for the confirmation, the
// controller holds the whole file, and the task ends at its next step's first report.
TEST_F(DeviceTaskSim, StopWhileTheControllerStoresAFileWaitsForItsConfirmation)
{
    // A project file of 400 kB (an area with a long name): a controller may take 42 s to confirm.
    JsonRequest area;
    area.AddInt("id", -1);
    area.AddString("name", std::string(400000, 'n'));
    ASSERT_EQ(facade.Send("AddArea", area), 0);
    CDownloadSceneDialog dialog(facade, std::make_shared<ListedDrives>());
    dialog.show();
    KitMessageBox::Scope yes([](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerYes); });
    rig.sim.Hold(0x07, 2);  // the end of a transfer goes unconfirmed until released
    dialog.OnDownloadToDevice();
    ASSERT_TRUE(WaitFor([&] { return rig.sim.Held() == 1; }, 120000));
    // The controller confirms once the stop has been asked for, while the dialog closes.
    std::thread confirm([&] {
        QElapsedTimer clock;
        clock.start();
        while (!facade.deviceTask->stopRequested && clock.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rig.sim.Release();
    });
    dialog.close();
    ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }, 120000));
    confirm.join();

    EXPECT_FALSE(facade.deviceTask->running);
    EXPECT_EQ(facade.deviceTask->result, zu::kCancelled);
    const auto received = rig.sim.State().received;
    ASSERT_EQ(received.count(0x80), 1u);
    EXPECT_GT(received.at(0x80).size(), 400000u);
    EXPECT_EQ(received.count(0x00), 0u);
    EXPECT_EQ(ListTexts(dialog.ProgressList()).back(), "failed, error code 13: the controller may hold parts of two shows, the new one and the previous one: the next "
              "whole download puts the new show in place");
}

// A transfer of tens of thousands of blocks, with a window that falls as far behind as it
// can: the GUI thread takes up nothing until the task has ended. The task's lines wait for
// it as the few the window will show, not one per block, and its last line shows in one go.
TEST_F(DeviceTaskSim, ManyBlocksLeaveTheWindowOnlyTheLinesItShows)
{
    // A project file of about 20,000 blocks: an area with a long name.
    JsonRequest area;
    area.AddInt("id", -1);
    area.AddString("name", std::string(20000 * 237, 'n'));
    ASSERT_EQ(facade.Send("AddArea", area), 0);
    CDownloadSceneDialog dialog(facade, std::make_shared<ListedDrives>());
    dialog.show();
    QCoreApplication::sendPostedEvents();
    LineCounter counter;
    dialog.installEventFilter(&counter);
    dialog.OnDownloadToDevice();
    // Ended: the scene names, the last step, arrived and the task thread let go.
    auto ended = [&] { return rig.sim.State().received.count(0x93) == 1 && !facade.deviceTask->running; };
    QElapsedTimer clock;
    clock.start();
    // A bound for a stuck download only: under ThreadSanitizer on a busy machine the 20,000
    // blocks take minutes.
    while (!ended() && clock.elapsed() < 900000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(ended());
    ASSERT_EQ(counter.lines, 0);

    QCoreApplication::sendPostedEvents();  // one turn of the GUI thread
    EXPECT_EQ(ListTexts(dialog.ProgressList()), kDownloadList);
    EXPECT_LE(counter.lines, 2 * static_cast<int>(kDownloadList.size()))
        << "each heading and the latest percent of its step";
    EXPECT_EQ(dialog.ProgressBar()->value(), 100);
    const fs::path saved = work.path / "after.dmx";
    JsonRequest save;
    save.AddString("path", saved.string());
    ASSERT_EQ(facade.Send("SaveToFile", save), 0);
    const std::vector<uint8_t> sent = rig.sim.State().received.at(0x80);
    EXPECT_GT(sent.size(), 20000u * 237u);
    EXPECT_TRUE(sent == Bytes(ReadWhole(saved))) << "the project file sent is the project as it is";
}

TEST_F(DeviceTaskSim, DownloadToADriveWritesEveryFileAndSendsNothing)
{
    TempFolder drive;
    drive.Write("CRONPB.BIN", "old");
    auto drives = std::make_shared<ListedDrives>(std::vector<DriveRoot>{
        {QStringLiteral("/"), false, QStringLiteral("EXT4")},
        {QString::fromStdString(drive.path.string()), true, QStringLiteral("FAT32")}});
    CDownloadSceneDialog dialog(facade, drives);
    EXPECT_EQ(dialog.DriveList()->currentIndex(), 1);
    dialog.OnDownloadToDrive();
    ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));

    EXPECT_EQ(ListTexts(dialog.ProgressList()), kDownloadList);
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SCENE1.BIN", "CRON.BIN", "TRIGNODE.BIN", "SLINK.BIN", "SNAME.csv"})
        EXPECT_FALSE(ReadWhole(drive.path / name).empty()) << name;
    EXPECT_EQ(ReadWhole(drive.path / "SC0.DAT"), projectBytes);
    EXPECT_FALSE(fs::exists(drive.path / "CRONPB.BIN"));
    EXPECT_TRUE(rig.sim.State().received.empty());
}

// The files of a drive download, by the kind each travels with to a controller.
const std::vector<std::pair<uint8_t, const char*>> kShowFiles = {
    {0x80, "SC0.DAT"},  {0x00, "SCENE0.BIN"},   {0x01, "SCENE1.BIN"}, {0x91, "CRON.BIN"},
    {0x92, "TRIGNODE.BIN"}, {0x90, "SLINK.BIN"}, {0x93, "SNAME.csv"},
};

// Another client (as the HTTP API would) deletes a scene and adds two while universe 1
// travels: what the controller gets is the project as the download started, file for
// file the show a drive download made of it just before.
TEST_F(DeviceTaskSim, ChangesDuringADownloadReachNoneOfItsFiles)
{
    TempFolder before;
    LineCatcher window;
    facade.StartDownload(&window, true, true, true, true, true, QString::fromStdString(before.path.string()));
    ASSERT_TRUE(WaitFor([&] { return window.Ended(); }));
    ASSERT_EQ(facade.deviceTask->result, 0);
    window.lines.clear();

    rig.sim.Hold(0x08, 0x00);
    facade.StartDownload(&window, true, true, true, true, true, {});
    ASSERT_TRUE(WaitFor([&] { return rig.sim.Held() > 0; }));
    // The changes are answered at once while the controller holds the transfer.
    EXPECT_EQ(facade.Send("DelScene", R"({"area_id":1,"scene_id":1})"), 0);
    EXPECT_EQ(facade.Send("AddScene", R"({"area_id":1,"name":"Late one"})"), 0);
    EXPECT_EQ(facade.Send("AddScene", R"({"area_id":1,"name":"Late two"})"), 0);
    rig.sim.Release();
    ASSERT_TRUE(WaitFor([&] { return window.Ended(); }));
    facade.EndTaskWindow(&window);

    EXPECT_EQ(window.lines.back(), (LineCatcher::Line{100, "Download has finished"}));
    const auto received = rig.sim.State().received;
    for (const auto& [kind, name] : kShowFiles) {
        ASSERT_EQ(received.count(kind), 1u) << name;
        EXPECT_EQ(std::string(received.at(kind).begin(), received.at(kind).end()), ReadWhole(before.path / name))
            << name;
    }
    int scenes = 0;
    facade.Send("GetCountOfScene", R"({"area_id":1})", [&](EventData* reply) { scenes = reply->GetInt("count"); });
    EXPECT_EQ(scenes, 3);
}

// The dialog proposes the first area with scenes; an area without any is refused and the
// drive keeps every file.
TEST_F(DeviceTaskSim, AreaWithoutScenesLeavesTheDriveUntouchedAndSaysSo)
{
    // The scenes go to a second area; the first one, "Global area", keeps none.
    int stage = -1;
    ASSERT_EQ(facade.Send("AddArea", R"({"id":-1,"name":"Stage"})",
                          [&](EventData* reply) { stage = reply->GetInt("id"); }),
              0);
    ASSERT_EQ(facade.Send("AddScene", "{\"area_id\":" + std::to_string(stage) + R"(,"name":"Only"})"), 0);
    for (int scene : {1, 2})
        ASSERT_EQ(facade.Send("DelScene", "{\"area_id\":1,\"scene_id\":" + std::to_string(scene) + "}"), 0);
    facade.SetCurrentArea(-1);

    TempFolder drive;
    drive.Write("SC0.DAT", "old show");
    drive.Write("SCENE0.BIN", "old image");
    auto drives = std::make_shared<ListedDrives>(
        std::vector<DriveRoot>{{QString::fromStdString(drive.path.string()), true, QStringLiteral("FAT32")}});
    CDownloadSceneDialog dialog(facade, drives);
    EXPECT_EQ(dialog.AreaList()->currentData().toInt(), stage);
    EXPECT_EQ(facade.CurrentAreaId(), stage);

    dialog.AreaList()->setCurrentIndex(dialog.AreaList()->findData(1));
    ASSERT_EQ(facade.CurrentAreaId(), 1);
    dialog.OnDownloadToDrive();
    ASSERT_TRUE(WaitFor([&] { return !facade.deviceTask->running && dialog.ProgressList()->count() == 1; }));
    EXPECT_EQ(ListTexts(dialog.ProgressList()),
              (std::vector<std::string>{"The area has no scenes: nothing was written, the drive keeps its show"}));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive.path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SC0.DAT", "SCENE0.BIN"}));
    EXPECT_EQ(ReadWhole(drive.path / "SC0.DAT"), "old show");
    EXPECT_EQ(ReadWhole(drive.path / "SCENE0.BIN"), "old image");
    EXPECT_TRUE(rig.sim.State().received.empty());
}

TEST_F(DeviceTaskSim, UploadWritesAProjectThatLoads)
{
    rig.sim.Configure([this](SimControllerState& s) { s.uploads[0x80] = Bytes(projectBytes); });
    TempFolder folder;
    CUploadProjectDialog dialog(facade);
    dialog.SaveDirectory()->SetText(QString::fromStdString(folder.path.string()));
    dialog.FileName()->setText(QStringLiteral("Back"));
    dialog.OnUpload();
    ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));
    EXPECT_EQ(ListTexts(dialog.ProgressList()),
              (std::vector<std::string>{"------ Uploading project file ------", "Upload has finished"}));

    const fs::path back = folder.path / "Back.dmx";
    EXPECT_EQ(ReadWhole(back), projectBytes);
    ASSERT_EQ(facade.Send("Reset", "{}"), 0);
    JsonRequest load;
    load.AddString("path", back.string());
    ASSERT_EQ(facade.Send("LoadFromFile", load), 0);
    std::vector<std::string> scenes;
    facade.Send("ForEachScene", R"({"area_id":1})", [&](EventData* reply) { scenes.push_back(reply->GetString("name")); });
    EXPECT_EQ(scenes, (std::vector<std::string>{"Intro", "Show"}));
}

}  // namespace

// The user picks scenes while a firmware update runs: the update arrives whole, and the
// scene picked last stays the current one.
TEST_F(DeviceTaskSim, ScenesPickedDuringAFirmwareUpdateLeaveItWhole)
{
    const std::vector<uint8_t> firmware = RandomBytes(4096, 7);
    work.Write("firmware.bin", std::string(firmware.begin(), firmware.end()));
    LineCatcher window;
    rig.sim.Hold(0x10);  // the update's start, until the user has picked
    facade.StartFirmwareUpdate(&window, QString::fromStdString((work.path / "firmware.bin").string()));
    ASSERT_TRUE(WaitFor([&] { return rig.sim.Held() > 0; }));
    facade.SetCurrentScene(1);
    facade.SetCurrentScene(2);
    rig.sim.Release();
    ASSERT_TRUE(WaitFor([&] { return window.Ended(); }, 60000));
    facade.EndTaskWindow(&window);
    EXPECT_EQ(window.lines.back(), (LineCatcher::Line{100, "Firmware update has finished"}));
    EXPECT_EQ(rig.sim.State().firmware, firmware);
    EXPECT_EQ(facade.CurrentSceneId(), 2);
}

namespace {

// Two controllers on the network, at 127.0.0.1 and 127.0.0.2 on the same ports, both found by
// the scan; the program's main window is up, in the language of the case.
class TwoControllers : public DeviceTaskSim, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        DeviceTaskSim::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(other.StartUdp(rig.udp_port, "127.0.0.2"), rig.udp_port);
        ASSERT_EQ(other.StartTcp(rig.tcp_port, "127.0.0.2"), rig.tcp_port);
        LanguageTexts::Instance().SetLanguage(GetParam());
        frame = std::make_unique<CMainFrame>(facade);
        frame->ApplyLanguage();
        frame->resize(1000, 600);
    }
    void TearDown() override { LanguageTexts::Instance().SetLanguage("english"); }

    QString ControllerPane() const { return frame->StatusBar()->PanePlainText(CMainFrame::kControllerPaneId); }
    static QString Text(const char* key, const char* address)
    {
        return LanguageTexts::Instance().GetText(key).arg(QString::fromLatin1(address));
    }

    SimController other;
    EnvOverride targets{"ZU_DISCOVERY_ADDRS", "127.0.0.1,127.0.0.2"};
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace

// The controller chosen in the connection dialog is the one the status line and the
// download dialog name, and the one the download reaches; a choice made later is shown by
// both at once.
TEST_P(TwoControllers, StatusLineAndDownloadDialogNameTheControllerInUse)
{
    facade.ScanConnectedDevice();
    std::vector<std::string> found = facade.networkDevices;
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    {
        CConnectDlg dialog(facade, QString::fromStdString(work.path.string()));
        dialog.SetConnectType(kConnectNetwork);
        QComboBox* list = dialog.NetworkList();
        list->setCurrentIndex(list->findText(QStringLiteral("127.0.0.2")));
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    frame->UpdateConnectionStatus();
    EXPECT_EQ(ControllerPane(), Text("ID_DEVICE_NAME", "127.0.0.2"));
    EXPECT_TRUE(KeepTestPicture(frame->StatusBar()->grab(), QStringLiteral("statusbar-controller-%1.png").arg(GetParam())));

    auto drives = std::make_shared<ListedDrives>(std::vector<DriveRoot>{});
    CDownloadSceneDialog dialog(facade, drives);
    dialog.show();
    EXPECT_EQ(dialog.ControllerLabel()->text(), Text("ID_DOWNLOAD_SENDS_TO", "127.0.0.2"));
    dialog.OnDownloadToDevice();
    ASSERT_TRUE(WaitFor([&] { return TaskEndShown(*facade.deviceTask, dialog.ProgressList()); }));
    EXPECT_EQ(facade.deviceTask->result, zu::kOk);
    const auto received = other.State().received;
    ASSERT_EQ(received.count(0x80), 1u);
    EXPECT_EQ(received.at(0x80), Bytes(projectBytes));
    EXPECT_TRUE(rig.sim.State().received.empty());
    EXPECT_TRUE(KeepTestPicture(dialog.grab(), QStringLiteral("download-controller-%1.png").arg(GetParam())));

    // Another choice while the dialog is open: both windows name it.
    ASSERT_TRUE(facade.SetCurrentDevice(kConnectNetwork, "127.0.0.1"));
    EXPECT_EQ(ControllerPane(), Text("ID_DEVICE_NAME", "127.0.0.1"));
    EXPECT_EQ(dialog.ControllerLabel()->text(), Text("ID_DOWNLOAD_SENDS_TO", "127.0.0.1"));
    EXPECT_EQ(facade.Send("DmxQControllerKeyPress", R"({"key":6})"), zu::kOk);
    EXPECT_EQ(rig.sim.State().keys, std::vector<uint16_t>{6});
    EXPECT_TRUE(other.State().keys.empty());
}

INSTANTIATE_TEST_SUITE_P(Languages, TwoControllers, testing::Values("english", "chinese"));
