// The lines of the device tasks while the task holds the engine: a task window that asks
// the engine at every line it takes, as a repaint of the fixture grid's hover label does,
// against the real engine and the simulated controller on loopback.

#include "../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "LoopbackEngineLink.h"
#include "TaskLines.h"

#include <client/ConnectType.h>
#include <client/EngineLink.h>
#include <client/JsonRequest.h>
#include <client/UIDataServer.h>

#include "core/manager/DmxMng.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Line = LineCatcher::Line;

// Area 1 with two scenes and a time trigger, saved so that its file can be sent.
class DeviceTaskLock : public testing::Test {
protected:
    void SetUp() override
    {
        facade.SetEngineLink(std::make_shared<LoopbackEngineLink>());
        ASSERT_EQ(facade.Init(), 0);
        facade.connectType = kConnectNetwork;
        facade.SetCurrentArea(1);
        ASSERT_EQ(facade.Send("AddScene", R"({"area_id":1,"name":"Intro"})"), 0);
        ASSERT_EQ(facade.Send("AddScene", R"({"area_id":1,"name":"Show","next_scene_id":1})"), 0);
        ASSERT_EQ(facade.Send("AddTimeTrigger", R"({"area_id":1,"scene_id":2,"cron":"0 30 8 * * *"})"), 0);
        const std::filesystem::path project = work.path / "show.dmx";
        JsonRequest save;
        save.AddString("path", project.string());
        ASSERT_EQ(facade.Send("SaveToFile", save), 0);
        facade.projectPath = QString::fromStdString(project.string());
        projectBytes = ReadWhole(project);
        rig.sim.Configure([this](SimControllerState& s) { s.uploads[0x80] = {projectBytes.begin(), projectBytes.end()}; });
    }

    ControllerRig rig;
    TempFolder work;
    UIDataServer facade;
    std::string projectBytes;
};

TEST_F(DeviceTaskLock, WindowThatAsksTheEngineAtEveryLineHearsEveryTaskToItsEnd)
{
    const struct {
        const char* name;
        bool upload;
        bool toFolder;
        std::vector<std::string> headings;
        std::string last;
        const char* file;  // what the task writes into the work folder
    } cases[] = {
        {"download to a folder", false, true,
         {"------ Downloading project file ------", "------ Downloading Universe 1 ------",
          "------ Downloading Universe 2 ------", "------ Downloading Time Trigger info ------",
          "------ Downloading port trigger file ------", "------ Downloading scene jump info ------",
          "------ Downloading Current Scene name------"},
         "Download has finished", "SC0.DAT"},
        {"download to the controller", false, false,
         {"------ Downloading project file ------", "------ Downloading Universe 1 ------",
          "------ Downloading Universe 2 ------", "------ Downloading Time Trigger info ------",
          "------ Downloading port trigger file ------", "------ Downloading scene jump info ------",
          "------ Downloading Current Scene name------"},
         "Download has finished", nullptr},
        {"upload", true, false, {"------ Uploading project file ------"}, "Upload has finished", "Back.dmx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        LineCatcher window;
        size_t answered = 0;
        bool held = false;
        window.onLine = [&](const Line&) {
            if (held)
                return;
            // The engine, as a request waits for it; a task that held it while it waited
            // for this window would never let go.
            std::unique_lock<std::recursive_mutex> engine(facade.engine->EngineLock(), std::defer_lock);
            QElapsedTimer clock;
            clock.start();
            while (!engine.try_lock()) {
                if (clock.elapsed() > 30000) {
                    held = true;
                    return;
                }
                std::this_thread::yield();
            }
            int scenes = 0;
            if (facade.Send("ForEachScene", R"({"area_id":1})", [&scenes](EventData*) { ++scenes; }) == 0 && scenes == 2)
                ++answered;
        };
        const QString work = QString::fromStdString(folder.path.string());
        if (c.upload)
            facade.StartUpload(&window, work + QStringLiteral("/Back.dmx"));
        else
            facade.StartDownload(&window, true, true, true, true, true, c.toFolder ? work : QString());
        ASSERT_TRUE(WaitFor([&] { return window.Ended() || held; }, 120000));
        facade.EndTaskWindow(&window);

        EXPECT_FALSE(held) << "the task held the engine while it waited for its window";
        EXPECT_EQ(answered, window.lines.size());
        std::vector<std::string> headings;
        // The engine's reports; a download's own "percent 0%" before each universe does not
        // count (a window that falls behind may hear only the latest of a step's reports).
        size_t reports = 0;
        for (const Line& line : window.lines) {
            if (line.percent == -1)
                headings.push_back(line.text);
            else if (line.text.rfind("percent ", 0) == 0 && (c.upload || line.text != "percent 0%"))
                ++reports;
        }
        EXPECT_EQ(headings, c.headings);
        EXPECT_GT(reports, 0u);
        ASSERT_FALSE(window.lines.empty());
        EXPECT_EQ(window.lines.back(), (Line{100, c.last}));
        if (c.file) {
            EXPECT_EQ(ReadWhole(folder.path / c.file), projectBytes);
        }
    }
}

}  // namespace
