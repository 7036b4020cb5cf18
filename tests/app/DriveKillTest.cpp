// A download into a folder standing for a drive that already holds a show: a program
// killed (kill -9) at its first write and again later, and a download that is stopped, leave
// the drive's show files all the old show's, byte for byte; the next download clears what
// they left and puts the whole new show in place.
//
// The killed program is this test program itself, run with the disabled child test below.

#include "../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "LoopbackEngineLink.h"
#include "TaskLines.h"

#include <client/ConnectType.h>
#include <client/DriveShow.h>
#include <client/JsonRequest.h>
#include <client/UIDataServer.h>

#include "core/effects/EffectGradientForRGB.h"
#include "core/manager/DmxMng.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include <ResultCodes.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr int kModelId = 900;
constexpr int kLampsPerUniverse = 150;
constexpr int kSceneTicks = 6000;  // four minutes: a universe takes a while to compile

// Adds the RGB lamp model every show here uses.
void AddModel(UIDataServer& facade)
{
    ASSERT_EQ(facade.Send("DmxQControllerAddFixtureModel",
                          "{\"id\":" + std::to_string(kModelId) + R"(,"name":"Lamp","metas":[1,3]})"),
              0);
}

// Area "Stage" with lamps on universes 1 and 2 and scenes that fade every lamp through
// colours of their own (each tick differs), a time trigger and a port trigger; the new
// show has one scene more than the old one. Saved to `file`.
void BuildShow(UIDataServer& facade, int scenes, const fs::path& file)
{
    AddModel(facade);
    std::vector<int> lamps;
    for (int u = 1; u <= 2; ++u)
        for (int i = 0; i < kLampsPerUniverse; ++i) {
            JsonRequest lamp;
            lamp.AddInt("universe_id", u);
            lamp.AddInt("addr", 1 + 3 * i);
            lamp.AddInt("model_id", kModelId);
            int id = -1;
            ASSERT_EQ(facade.Send("AddFixture", lamp, [&id](EventData* reply) { id = reply->GetInt("id"); }), 0);
            lamps.push_back(id);
        }
    JsonRequest stage;
    stage.AddInt("id", -1);
    stage.AddString("name", "Stage");
    stage.AddIntArray("fixture_ids", lamps);
    int areaId = -1;
    ASSERT_EQ(facade.Send("AddArea", stage, [&](EventData* reply) { areaId = reply->GetInt("id"); }), 0);
    for (int s = 0; s < scenes; ++s) {
        JsonRequest add;
        add.AddInt("area_id", areaId);
        add.AddInt("id", -1);
        add.AddString("name", "Look " + std::to_string(s + 1));
        int sceneId = -1;
        ASSERT_EQ(facade.Send("AddScene", add, [&](EventData* reply) { sceneId = reply->GetInt("id"); }), 0);
        std::lock_guard<std::recursive_mutex> hold(facade.engine->EngineLock());
        zuvaro::dmx::Scene* scene = facade.GetScene(areaId, sceneId);
        ASSERT_NE(scene, nullptr);
        auto* fade = new zuvaro::dmx::EffectGradientForRGB(scene);
        fade->tick_s = 0;
        fade->tick_e = kSceneTicks;
        fade->t = {0, kSceneTicks / 3, kSceneTicks - 1};
        fade->r = {0, 255, 10 * s};
        fade->g = {255, 7 * s, 0};
        fade->b = {13 * s, 0, 255};
        fade->fixture_ids = lamps;
        int effectId = 0;
        ASSERT_EQ(scene->AddEffect(fade, &effectId), 0);
        for (int lamp : lamps) {
            zuvaro::dmx::Role* role = nullptr;
            ASSERT_EQ(facade.engine->GetOrAddRole(areaId, sceneId, lamp, role), 0);
            int slot = 0;
            ASSERT_EQ(scene->AddEffectToRole(lamp, 0, fade, &slot), 0);
        }
        scene->UpdateDuration();
    }
    const std::string area = std::to_string(areaId);
    ASSERT_EQ(facade.Send("AddTimeTrigger", "{\"area_id\":" + area + R"(,"scene_id":1,"cron":"0 30 8 * * *"})"), 0);
    ASSERT_EQ(facade.Send("AddTrigger", "{\"area_id\":" + area + R"(,"id":1,"scene_id":1})"), 0);
    JsonRequest save;
    save.AddString("path", file.string());
    ASSERT_EQ(facade.Send("SaveToFile", save), 0);
}

// A facade on the network engine that finds the simulated controller, with a project file
// opened and its area "Stage" current.
class ShowOnline {
public:
    void Open(const fs::path& file)
    {
        facade.SetEngineLink(std::make_shared<LoopbackEngineLink>());
        ASSERT_EQ(facade.Init(), 0);
        facade.connectType = kConnectNetwork;
        AddModel(facade);
        JsonRequest load;
        load.AddString("path", file.string());
        ASSERT_EQ(facade.Send("LoadFromFile", load), 0);
        facade.SetCurrentArea(2);
        facade.projectPath = QString::fromStdString(file.string());
    }
    // Downloads everything into the folder and gives the task's lines.
    std::vector<LineCatcher::Line> Download(const fs::path& folder)
    {
        LineCatcher window;
        facade.StartDownload(&window, true, true, true, true, true, QString::fromStdString(folder.string()));
        EXPECT_TRUE(WaitFor([&] { return window.Ended(); }, 120000));
        facade.EndTaskWindow(&window);
        return window.lines;
    }

    ControllerRig rig;
    UIDataServer facade;
};

const char* const kChildDrive = "ZU_TEST_CHILD_DRIVE";
const char* const kChildProject = "ZU_TEST_CHILD_PROJECT";
const char* const kChildDownloads = "ZU_TEST_CHILD_DOWNLOADS";

// The program that is killed: downloads the project into the drive and waits.
TEST(DriveKillChild, DISABLED_DownloadsIntoTheDrive)
{
    const char* drive = std::getenv(kChildDrive);
    const char* project = std::getenv(kChildProject);
    const char* downloads = std::getenv(kChildDownloads);
    ASSERT_TRUE(drive != nullptr && project != nullptr && downloads != nullptr);
    ShowOnline show;
    show.facade.downloadFolder = downloads;
    show.Open(project);
    show.Download(drive);
}

// The file a download's step wrote in its own folder under `downloads`; empty while none has.
fs::path StagedFile(const fs::path& downloads, const char* name)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(downloads, error))
        if (fs::exists(entry.path() / "show" / name))
            return entry.path() / "show" / name;
    return {};
}

class DriveKill : public testing::Test {
protected:
    void SetUp() override
    {
        // The old show is on the drive; the new one has a scene more.
        ShowOnline maker;
        maker.facade.SetEngineLink(std::make_shared<LoopbackEngineLink>());
        ASSERT_EQ(maker.facade.Init(), 0);
        BuildShow(maker.facade, 2, work.path / "old.dmx");
        ASSERT_EQ(maker.facade.Send("Reset", "{}"), 0);
        BuildShow(maker.facade, 3, work.path / "new.dmx");

        ShowOnline old;
        old.Open(work.path / "old.dmx");
        ASSERT_EQ(old.Download(drive.path).back(), (LineCatcher::Line{100, "Download has finished"}));
        drive.Write("CRONPB.BIN", "played");
        oldShow = DriveFiles(drive.path);
        ASSERT_EQ(oldShow.size(), 8u);
    }

    // Runs the child download and kills it (SIGKILL) once its step wrote the file.
    void KillAt(const char* stagedFile)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildDrive, QString::fromStdString(drive.path.string()));
        env.insert(kChildProject, QString::fromStdString((work.path / "new.dmx").string()));
        env.insert(kChildDownloads, QString::fromStdString(downloads().string()));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=DriveKillChild.*"});
        ASSERT_TRUE(child.waitForStarted());
        const bool reached = WaitFor(
            [&] { return !StagedFile(downloads(), stagedFile).empty() || child.state() == QProcess::NotRunning; },
            120000);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();
        ASSERT_TRUE(reached);
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the download ended before it was killed";
    }

    // The downloads' own folders, the program's and the killed ones'.
    fs::path downloads() const { return work.path / "downloads"; }

    TempFolder work;
    TempFolder drive;
    Files oldShow;
};

TEST_F(DriveKill, KilledOrStoppedDownloadsLeaveTheOldShowAndTheNextOnePutsTheNewOneInPlace)
{
    // Killed at its first write (the project file), then later (universe 1 written, universe
    // 2 being compiled): the drive holds the old show, byte for byte, and nothing else. The
    // killed ones' copies of the project were for the user's eyes only.
    for (const char* staged : {"SC0.DAT", "SCENE0.BIN"}) {
        SCOPED_TRACE(staged);
        KillAt(staged);
        EXPECT_EQ(DriveFiles(drive.path), oldShow);
        EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
        const fs::path copy = StagedFile(downloads(), staged).parent_path().parent_path() / "project.dmx";
        ASSERT_TRUE(fs::exists(copy));
        EXPECT_EQ(fs::status(copy).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }

    // The next start clears what the killed ones left; a download stopped while universe 2
    // compiles leaves the old show.
    ShowOnline show;
    show.facade.downloadFolder = downloads();
    show.Open(work.path / "new.dmx");
    EXPECT_TRUE(fs::is_empty(downloads()));
    LineCatcher window;
    show.facade.StartDownload(&window, true, true, true, true, true, QString::fromStdString(drive.path.string()));
    ASSERT_TRUE(WaitFor([&] { return !StagedFile(downloads(), "SCENE0.BIN").empty(); }, 120000));
    // The lines before the stop, shown.
    ASSERT_TRUE(WaitFor([&] { return window.lines.size() > 1; }));
    show.facade.StopTask();
    EXPECT_EQ(show.facade.deviceTask->result, zu::kCancelled);
    EXPECT_EQ(DriveFiles(drive.path), oldShow);
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
    EXPECT_TRUE(fs::is_empty(downloads()));

    // The next download puts the whole new show in place: the files a download of it into
    // an empty folder makes, and no time-trigger table the controller has played.
    EXPECT_EQ(show.Download(drive.path).back(), (LineCatcher::Line{100, "Download has finished"}));
    TempFolder clean;
    EXPECT_EQ(show.Download(clean.path).back(), (LineCatcher::Line{100, "Download has finished"}));
    const Files newShow = DriveFiles(clean.path);
    ASSERT_EQ(newShow.size(), 7u);
    EXPECT_EQ(DriveFiles(drive.path), newShow);
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SCENE1.BIN", "SLINK.BIN", "SNAME.csv"})
        EXPECT_NE(oldShow.at(name), newShow.at(name)) << name;
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
    EXPECT_TRUE(fs::is_empty(downloads()));
}

}  // namespace
