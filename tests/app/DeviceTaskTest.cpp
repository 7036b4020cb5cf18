// The download and upload tasks of the facade, against a recording engine.

#include "AppTestFiles.h"
#include "RecordingEngine.h"
#include "MountedDrive.h"
#include "TaskLines.h"

#include <client/ConnectType.h>
#include <client/DriveShow.h>
#include <client/JsonRequest.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>

#include <ZuOS.h>

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Line = LineCatcher::Line;
using Request = RecordingEngine::Request;
namespace fs = std::filesystem;

// SetUp gives each of these a single half-way report. A test that needs files, a failure or a stop
// replaces the answer for its own command, and the rest keep this one.
const char* const kProgressCommands[] = {"DmxQControllerDownloadProjectFile", "DmxQControllerCompileAndDownload",
                                         "DmxQControllerCompileAndDownloadTimeTrigger",
                                         "DmxQControllerDownloadScenesNameFile", "DmxQControllerUploadProjectFile"};
// These get an empty list of reports, so a task running them shows a heading but no percent line,
// as the USB test's expected lines spell out.
const char* const kQuietCommands[] = {"DmxQControllerWritePortTrigger", "DmxQControllerCompileAndDownloadPortTrigger",
                                      "DmxQControllerCompileAndDownloadSceneLink"};

// Fixture that joins three parts: the facade under test, an engine that records each request and
// answers from a script, and a window that collects the lines a task sends. A test scripts the
// engine, runs a task, then compares the recorded requests, the window's lines and, for drives,
// the files left behind. Tests set connectType themselves, since SetUp leaves it alone.
class DeviceTask : public testing::Test {
protected:
    // The order matters: the engine is linked before Init, and the record is cleared after Init
    // and SetCurrentArea, so that whatever those two send cannot appear among a task's requests.
    // Area 4 is the area_id found in the expected JSON.
    void SetUp() override
    {
        facade.SetEngineLink(engine);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a facade
        // that did not start.
        ASSERT_EQ(facade.Init(), 0);
        facade.SetCurrentArea(4);
        engine->ClearRequests();
        facade.projectPath = QStringLiteral("/shows/a.dmx");
        // Progress commands report half way; the others report nothing.
        for (const char* command : kProgressCommands)
            engine->AnswerWith(command, {R"({"percent":50})"});
        for (const char* command : kQuietCommands)
            engine->AnswerWith(command, {});
        // The count must not be zero, or each download would be refused before its first step, as
        // AreaWithoutScenesIsRefusedBeforeAnythingIsTouched shows.
        engine->AnswerWith("GetCountOfScene", {R"({"count":2})"});
        engine->AnswerWith("SaveToFile", {});
    }
    // Runs even when an ASSERT left the test body early. The window is the last member and so is
    // destroyed before the facade, which means a task must have let go of it by then.
    void TearDown() override { facade.EndTaskWindow(&window); }

    // Runs one download to its end. The flags follow the order of StartDownload, not the order in
    // which the steps run: the project file is the third flag but the first step. An empty folder
    // means the controller, any other a drive or folder to write to.
    void Download(bool universes, bool time, bool project, bool port, bool links, const QString& folder = {})
    {
        facade.StartDownload(&window, universes, time, project, port, links, folder);
        // A failed ASSERT in a helper returns from the helper alone, and the test goes on. That is
        // why callers check that window.lines is not empty before they read its last line.
        ASSERT_TRUE(WaitFor([this] { return window.Ended(); }));
        facade.EndTaskWindow(&window);
    }

    // The requests of the download's steps, the copy of the project they build from named
    // "COPY": each task starts by counting the area's scenes and saving that copy.
    std::vector<Request> Steps() const
    {
        // Works on a copy of the record, so the replacements below leave the engine's own list as
        // it was.
        std::vector<Request> all = engine->Requests();
        // The size is tested first so that the first two entries can be read. The failure is
        // recorded with ADD_FAILURE because a fatal assertion cannot be used in a function that
        // returns a value.
        if (all.size() < 2 || all[0].command != "GetCountOfScene" || all[1].command != "SaveToFile") {
            ADD_FAILURE() << "the task did not start with the count and the copy";
            return all;
        }
        EXPECT_EQ(all[0].json, R"({"area_id":4})");
        // {"path":"....","keep":1}: the engine keeps the copy for the steps from the save on.
        const std::string& save = all[1].json;
        // The path is what lies between these two frames, 9 and 11 characters long. For
        // {"path":"/d/1/p.dmx","keep":1}, 30 characters, the substring starts at 9 and is 30 - 20
        // = 10 long: /d/1/p.dmx. The min turns the length of a text shorter than both frames into
        // 0 instead of letting the unsigned subtraction wrap.
        const std::string head = R"({"path":")", tail = R"(","keep":1})";
        EXPECT_TRUE(save.starts_with(head) && save.ends_with(tail)) << save;
        const std::string copy = save.substr(head.size(), save.size() - std::min(save.size(), head.size() + tail.size()));
        // The download's own folder, where a drive's files are written first, is "WORK".
        const std::string work = fs::path(copy).parent_path().string();
        // The copy lies two levels below downloadFolder: each download gets a folder of its own
        // there, with the copy directly inside.
        EXPECT_EQ(fs::path(work).parent_path(), facade.downloadFolder);
        std::vector<Request> steps(all.begin() + 2, all.end());
        // The copy has to be replaced before its folder, because the folder's path is the
        // beginning of the copy's. With the copy /d/1/p.dmx, replacing /d/1 first would leave
        // WORK/p.dmx and COPY would not appear. A staged path such as /d/1/show/SC0.DAT becomes
        // WORK/show/SC0.DAT. The inner loop searches again after each replacement until the text
        // is gone.
        for (Request& step : steps)
            for (const auto& [text, name] : {std::pair{copy, "COPY"}, std::pair{work, "WORK"}})
                for (size_t at; (at = step.json.find(text)) != std::string::npos;)
                    step.json.replace(at, text.size(), name);
        // The engine lets go of the copy when the task ends.
        if (steps.empty() || steps.back() != Request{"ReleaseProjectCopy", R"({"project":"COPY"})"})
            ADD_FAILURE() << "the copy was not released";
        else
            steps.pop_back();
        // The release has been taken off the end, so expected lists name just the steps. A release
        // anywhere but last stays in the list and has already been reported as a failure.
        return steps;
    }
    // Gives the names alone, in the order sent, without the three requests that frame a download.
    // Unlike Steps it demands nothing of that frame, so it also serves for a task that is still
    // running or one refused before it sent anything.
    std::vector<std::string> StepCommands() const
    {
        std::vector<std::string> names;
        for (const Request& r : engine->Requests())
            if (r.command != "GetCountOfScene" && r.command != "SaveToFile" && r.command != "ReleaseProjectCopy")
                names.push_back(r.command);
        return names;
    }

    // Declared before the facade and therefore destroyed after it. It is shared because the facade
    // is handed the same engine that the tests script and read.
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    LineCatcher window;
};

// The reference run with each flag set: USB is the connection that also sends the WritePortTrigger
// request, so this covers the longest sequence.
TEST_F(DeviceTask, DownloadToAUsbControllerRunsEveryStepInOrderWithItsLines)
{
    facade.connectType = kConnectUsb;
    Download(true, true, true, true, true);

    // Requests are compared as exact text, so the order of the JSON keys counts. The project file
    // step names the copy proj_path where the others say project, and universe ids start at 1. No
    // request carries a path, since the target is the controller.
    const std::vector<Request> sent = {
        {"DmxQControllerDownloadProjectFile", R"({"area_id":4,"proj_path":"COPY"})"},
        {"DmxQControllerCompileAndDownload", R"({"area_id":4,"project":"COPY","universe_id":1})"},
        {"DmxQControllerCompileAndDownload", R"({"area_id":4,"project":"COPY","universe_id":2})"},
        {"DmxQControllerCompileAndDownloadTimeTrigger", R"({"area_id":4,"project":"COPY"})"},
        {"DmxQControllerWritePortTrigger", R"({"area_id":4,"project":"COPY"})"},
        {"DmxQControllerCompileAndDownloadPortTrigger", R"({"area_id":4,"project":"COPY"})"},
        {"DmxQControllerCompileAndDownloadSceneLink", R"({"area_id":4,"project":"COPY"})"},
        {"DmxQControllerDownloadScenesNameFile", R"({"area_id":4,"project":"COPY"})"},
    };
    EXPECT_EQ(Steps(), sent);
    // A line is a percent and a text, with -1 for headings. Universes send a 0% line of their own
    // after the heading, and the quiet commands leave a heading with nothing below it. The final
    // line carries 100, on success as on failure.
    const std::vector<Line> lines = {
        {-1, "------ Downloading project file ------"},
        {50, "percent 50%"},
        {-1, "------ Downloading Universe 1 ------"},
        {0, "percent 0%"},
        {50, "percent 50%"},
        {-1, "------ Downloading Universe 2 ------"},
        {0, "percent 0%"},
        {50, "percent 50%"},
        {-1, "------ Downloading Time Trigger info ------"},
        {50, "percent 50%"},
        {-1, "------ Writing port trigger info ------"},
        {-1, "------ Downloading port trigger file ------"},
        {-1, "------ Downloading scene jump info ------"},
        {-1, "------ Downloading Current Scene name------"},
        {50, "percent 50%"},
        {100, "Download has finished"},
    };
    // The same filter goes over both lists, so the result does not hinge on a percent line that
    // the filter takes out.
    EXPECT_EQ(WithoutSupersededPercents(window.lines), WithoutSupersededPercents(lines));
    EXPECT_FALSE(facade.deviceTask->running);
}

// Which commands a download sends, and how it ends, by connection, steps and failures.
TEST_F(DeviceTask, DownloadStepsFollowTheFlagsTheConnectionAndTheFirstFailure)
{
    // Each row sets the connection and flags, names at most one command to fail with its code, and
    // gives the commands expected up to the end of the task together with the last line. An empty
    // failing name means that nothing fails.
    const struct {
        const char* name;
        int connection;
        bool steps[5];  // universes, time triggers, project file, port triggers, scene links
        const char* failing;
        int failure;
        std::vector<std::string> commands;
        Line last;
    } cases[] = {
        {"no steps still sends the names", kConnectNetwork, {false, false, false, false, false}, "", 0,
         {"DmxQControllerDownloadScenesNameFile"}, {100, "Download has finished"}},
        {"port triggers are written only over USB", kConnectNetwork, {false, false, false, true, false}, "", 0,
         {"DmxQControllerCompileAndDownloadPortTrigger", "DmxQControllerDownloadScenesNameFile"},
         {100, "Download has finished"}},
        {"demo without a folder fails at once", kConnectDemo, {true, true, true, true, true}, "", 0, {},
         {100, "failed, error code 1"}},
        {"the first failure ends the task", kConnectUsb, {true, true, false, true, true},
         "DmxQControllerCompileAndDownloadTimeTrigger", 7,
         {"DmxQControllerCompileAndDownload", "DmxQControllerCompileAndDownload",
          "DmxQControllerCompileAndDownloadTimeTrigger"},
         {100, "failed, error code 7"}},
        {"a command without progress fails too", kConnectUsb, {false, false, false, true, true},
         "DmxQControllerWritePortTrigger", 9, {"DmxQControllerWritePortTrigger"}, {100, "failed, error code 9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and lines pile up across runs of the same fixture, so both are emptied for each
        // row.
        engine->ClearRequests();
        window.lines.clear();
        // Tests the first character, which is the terminator when the name is empty.
        if (*c.failing)
            engine->AnswerWith(c.failing, {}, c.failure);
        facade.connectType = c.connection;
        Download(c.steps[0], c.steps[1], c.steps[2], c.steps[3], c.steps[4]);
        EXPECT_EQ(StepCommands(), c.commands);
        ASSERT_FALSE(window.lines.empty());
        EXPECT_EQ(window.lines.back(), c.last);
        // The task keeps the code of the step that failed, for instance 7 for the time triggers.
        // Demo without a folder ends with 1 although the engine was asked nothing, and the
        // remaining rows end with 0.
        EXPECT_EQ(facade.deviceTask->result, c.failure ? c.failure : (c.connection == kConnectDemo ? 1 : 0));
        // Lets the command succeed again for the next row. It no longer reports 50 percent after
        // this, which does not matter here because just the commands and the last line are
        // compared.
        if (*c.failing)
            engine->AnswerWith(c.failing, {});
    }
}

// Each command writes "new <its file>" to its "path"; the time-trigger table is empty and
// so written nowhere, as the engine does.
TEST_F(DeviceTask, DownloadToAFolderStagesTheFilesAndReplacesTheOldShowOnlyWhenWhole)
{
    TempFolder drive;
    // Three of these have a successor in the new show. CRONPB.BIN and CRON.BIN have none, so they
    // show that files of the old show are removed and not merely overwritten.
    const std::vector<std::pair<const char*, const char*>> old = {
        {"SC0.DAT", "old"}, {"SCENE0.BIN", "old 0"}, {"CRONPB.BIN", "old"}, {"CRON.BIN", "old"}, {"SNAME.csv", "old"}};
    for (const auto& [name, bytes] : old)
        drive.Write(name, bytes);
    // Not a name of a show file, so the replacement must leave it alone.
    drive.Write("KEEP.TXT", "mine");
    const std::string d = drive.path.string();
    // The steps write below the download's own folder, not to the drive. Steps has put WORK in
    // place of that folder's path, which differs from run to run.
    const std::string staged = "WORK/show";
    // Turned off for the second download below, when the drive already holds the new show and the
    // old bytes would no longer match.
    bool firstDownload = true;
    for (const char* command : {"DmxQControllerDownloadProjectFile", "DmxQControllerCompileAndDownload",
                                "DmxQControllerCompileAndDownloadPortTrigger", "DmxQControllerCompileAndDownloadSceneLink",
                                "DmxQControllerDownloadScenesNameFile"})
        engine->Answer(command, [&](EventData* request) {
            const fs::path path = request->GetString("path");
            // The old show stays whole until every file is written.
            for (const auto& [name, bytes] : old) {
                if (firstDownload) {
                    EXPECT_EQ(ReadWhole(drive.path / name), bytes) << name;
                }
            }
            // The stream is a temporary and closes at the end of this statement, so the file is
            // complete before the step reports success.
            std::ofstream(path, std::ios::binary) << "new " << path.filename().string();
            return 0;
        });
    facade.connectType = kConnectDemo;  // a folder needs no controller link of the program
    Download(true, true, true, true, true, QString::fromStdString(d));

    // Each request now carries a path, and the file number is one less than the universe id:
    // universe 1 goes to SCENE0.BIN, universe 2 to SCENE1.BIN. WritePortTrigger is absent because
    // the connection is not USB.
    const std::vector<Request> sent = {
        {"DmxQControllerDownloadProjectFile", R"({"area_id":4,"proj_path":"COPY","path":")" + staged + R"(/SC0.DAT"})"},
        {"DmxQControllerCompileAndDownload",
         R"({"area_id":4,"project":"COPY","path":")" + staged + R"(/SCENE0.BIN","universe_id":1})"},
        {"DmxQControllerCompileAndDownload",
         R"({"area_id":4,"project":"COPY","path":")" + staged + R"(/SCENE1.BIN","universe_id":2})"},
        {"DmxQControllerCompileAndDownloadTimeTrigger", R"({"area_id":4,"project":"COPY","path":")" + staged + R"(/CRON.BIN"})"},
        {"DmxQControllerCompileAndDownloadPortTrigger",
         R"({"area_id":4,"project":"COPY","path":")" + staged + R"(/TRIGNODE.BIN"})"},
        {"DmxQControllerCompileAndDownloadSceneLink", R"({"area_id":4,"project":"COPY","path":")" + staged + R"(/SLINK.BIN"})"},
        {"DmxQControllerDownloadScenesNameFile", R"({"area_id":4,"project":"COPY","path":")" + staged + R"(/SNAME.csv"})"},
    };
    EXPECT_EQ(Steps(), sent);
    EXPECT_EQ(window.lines.back(), (Line{100, "Download has finished"}));
    // Each file holds the name it was staged under, so this also proves that no file ended up
    // under another one's name.
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SCENE1.BIN", "TRIGNODE.BIN", "SLINK.BIN", "SNAME.csv"})
        EXPECT_EQ(ReadWhole(drive.path / name), std::string("new ") + name);
    // The time trigger step succeeded but wrote no file. For this step that is no error: the drive
    // simply ends up without CRON.BIN.
    for (const char* gone : {"CRONPB.BIN", "CRON.BIN"})
        EXPECT_FALSE(fs::exists(drive.path / gone)) << gone;
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
    EXPECT_EQ(ReadWhole(drive.path / "KEEP.TXT"), "mine");

    // A step that fails leaves the old show whole and says so.
    firstDownload = false;
    window.lines.clear();
    // Fails one of the later steps, after the project file and both universes have been written to
    // the staging folder again. Nothing of that may reach the drive.
    engine->AnswerWith("DmxQControllerCompileAndDownloadSceneLink", {}, zu::kFail);
    Download(true, true, true, true, true, QString::fromStdString(d));
    EXPECT_EQ(window.lines.back(), (Line{100, "failed, error code 1: the drive keeps its previous show"}));
    EXPECT_EQ(ReadWhole(drive.path / "SCENE0.BIN"), "new SCENE0.BIN");
    EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
}

// However a drive download ends, its last line says what the drive holds: its previous
// show when a file was not written or the room is short (with how much is needed and free),
// the new show when a stop came once it was being put in place, and parts of both when the
// drive went away among the moves, which a look at the drive then finishes.
TEST_F(DeviceTask, DriveDownloadsLastLineSaysWhatTheDriveHolds)
{
    TempFolder drive;
    TempFolder downloads;
    // A folder of the test's own, so that the check at the end can demand that it is empty.
    facade.downloadFolder = downloads.path;
    // A sibling of the drive's folder, for example /tmp/x-away beside /tmp/x, so that a plain
    // rename can take the drive away and bring it back.
    const fs::path away = drive.path.string() + "-away";
    const std::map<std::string, std::string> old = {{"SC0.DAT", "old"}, {"SCENE0.BIN", "old 0"}, {"SNAME.csv", "old"}};
    std::map<std::string, std::string> fresh;
    // The steps for time and port triggers write no file in this test, so the new show has neither
    // CRON.BIN nor TRIGNODE.BIN and the download still succeeds.
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SCENE1.BIN", "SLINK.BIN", "SNAME.csv"})
        fresh[name] = std::string("new ") + name;
    // The answers read this and oversize through references, so a row's arrange function changes
    // how they behave without scripting the engine anew. The empty name matches no command, and so
    // each file is written.
    const char* unwritten = "";  // the step whose file the engine does not write
    std::uintmax_t oversize = 0;  // a universe image larger than that
    for (const char* command : {"DmxQControllerDownloadProjectFile", "DmxQControllerCompileAndDownload",
                                "DmxQControllerCompileAndDownloadSceneLink", "DmxQControllerDownloadScenesNameFile"})
        engine->Answer(command, [&, command](EventData* request) {
            const fs::path path = request->GetString("path");
            if (std::string(command) != unwritten)
                TempFolder::WriteAt(path, "new " + path.filename().string());
            // Setting the length does not write the bytes, so where the file system keeps sparse
            // files the image can claim 1 MiB more than the drive has free.
            if (oversize > 0 && path.filename() == "SCENE0.BIN")
                fs::resize_file(path, oversize);
            return 0;
        });
    facade.connectType = kConnectDemo;
    const std::string keeps = ": the drive keeps its previous show";
    // The last text is compared as an ending, because the line for short room begins with byte
    // counts that differ between machines. oldShow says which of the two shows the drive must hold
    // in the end.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string last;  // the last line, or its end after "failed, error code 1: "
        bool oldShow;
    } cases[] = {
        {"a step's file not written", [&] { unwritten = "DmxQControllerDownloadScenesNameFile"; },
         "failed, error code 1: SNAME.csv was not written" + keeps, true},
        {"room short", [&] { oversize = fs::space(drive.path).available + (1u << 20); }, " are free" + keeps, true},
        {"stopped while put in place",
         [&] {
             // The hook stands in for the flush of each file on its way to the drive. Asking for
             // the stop when the journal is flushed places it at the point from which the new show
             // is carried through, so the task finishes and says that the stop came too late.
             facade.deviceTask->driveFlush = [&](const fs::path& path) {
                 if (path.filename() == DriveShow::kJournal)
                     facade.deviceTask->stopRequested = true;
                 return DriveShow::FlushToDisk(path);
             };
         },
         "Download has finished: the stop came while the new show was put in place, the drive holds the new show",
         false},
        {"drive pulled among the moves",
         [&] {
             // A show file directly in the drive's root has already left the staging folder, so
             // the first such flush falls among the moves. The drive's folder is renamed away and
             // the flush reports failure, as it would for a drive that is gone.
             facade.deviceTask->driveFlush = [&](const fs::path& path) {
                 if (path.parent_path() == drive.path && DriveShow::IsShowFile(path.filename())) {
                     fs::rename(drive.path, away);
                     return false;
                 }
                 return DriveShow::FlushToDisk(path);
             };
         },
         "failed, error code 1: the drive was removed while the new show was put in place: it may hold parts of the "
         "new show and of the previous one, and the download dialog or the next download to it puts the whole new "
         "show in place",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(drive.path))
            fs::remove_all(entry.path());
        for (const auto& [name, bytes] : old)
            drive.Write(name, bytes);
        // All three switches go back to neutral before arrange, so that a row turns on its own
        // disturbance and none from the row before.
        unwritten = "";
        oversize = 0;
        facade.deviceTask->driveFlush = {};
        c.arrange();
        window.lines.clear();
        Download(true, true, true, true, true, QString::fromStdString(drive.path.string()));
        // Cleared before the drive check further down, which would otherwise pull the drive again
        // when it puts the show in place.
        facade.deviceTask->driveFlush = {};
        ASSERT_FALSE(window.lines.empty());
        const std::string& last = window.lines.back().text;
        // The length is checked first, which keeps the unsigned subtraction from wrapping when the
        // line is shorter than the expected ending.
        EXPECT_TRUE(last.size() >= c.last.size() && last.compare(last.size() - c.last.size(), c.last.size(), c.last) == 0)
            << last;
        // Puts the pulled drive back before its files are read. In the other rows nothing was
        // renamed and this does nothing.
        if (fs::exists(away))
            fs::rename(away, drive.path);
        if (c.oldShow) {
            EXPECT_EQ(DriveFiles(drive.path), old);
            EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
        } else if (DriveShow::HasLeftovers(drive.path)) {
            // What the drive check of the download dialog does once it sees the drive again.
            window.lines.clear();
            // Stands for the user opening the dialog with the drive back in place. The line is
            // compared before StopTask is called, since stopping can add a line of its own, as the
            // stop tests below show.
            facade.StartDriveCheck(&window, {QString::fromStdString(drive.path.string())});
            ASSERT_TRUE(WaitFor([&] { return !window.lines.empty(); }));
            EXPECT_EQ(window.lines.back(),
                      (Line{-1, drive.path.string() + ": Put in place the show an interrupted download had written"}));
            facade.StopTask();
        }
        // Holds for a show completed by the download itself and for one completed by the drive
        // check: both must end with exactly the same files.
        if (!c.oldShow) {
            EXPECT_EQ(DriveFiles(drive.path), fresh);
        }
        EXPECT_FALSE(DriveShow::HasLeftovers(drive.path));
    }
    // Each download's own folder, its copy of the project and its files, went with it.
    EXPECT_TRUE(fs::is_empty(downloads.path));
}

// Each step of the download that writes a file writes "new <its file>".
void AnswerWithFiles(RecordingEngine& engine, std::function<void(const fs::path&)> written = {})
{
    // The commands for time and port triggers are left out and keep their answers from SetUp,
    // which write no file. NewShow lists the files that result.
    for (const char* command : {"DmxQControllerDownloadProjectFile", "DmxQControllerCompileAndDownload",
                                "DmxQControllerCompileAndDownloadSceneLink", "DmxQControllerDownloadScenesNameFile"})
        engine.Answer(command, [written](EventData* request) {
            const fs::path path = request->GetString("path");
            // The file is complete before the callback hears of it, so a test that pulls the drive
            // from there does so after the step's work is done.
            TempFolder::WriteAt(path, "new " + path.filename().string());
            // The default is an empty function, and calling one would throw.
            if (written)
                written(path);
            return 0;
        });
}

// Its bytes differ from the new show's in each file, and it lacks SCENE1.BIN and SLINK.BIN, so a
// mixture of the two shows equals neither.
const std::map<std::string, std::string> kOldShow = {{"SC0.DAT", "old"}, {"SCENE0.BIN", "old 0"}, {"SNAME.csv", "old"}};

// The show files of a drive, without what a download keeps there of its own.
std::map<std::string, std::string> ShowFiles(const fs::path& root)
{
    // Needed where a pulled drive may still hold a journal or staged files: these are no show
    // files and must not disturb the comparison with the old show.
    std::map<std::string, std::string> files = DriveFiles(root);
    std::erase_if(files, [](const auto& file) { return !DriveShow::IsShowFile(file.first); });
    return files;
}

// The outcome of a download answered by AnswerWithFiles with two universes: five files, each
// holding "new " and its own name.
std::map<std::string, std::string> NewShow()
{
    std::map<std::string, std::string> fresh;
    for (const char* name : {"SC0.DAT", "SCENE0.BIN", "SCENE1.BIN", "SLINK.BIN", "SNAME.csv"})
        fresh[name] = std::string("new ") + name;
    return fresh;
}

// A drive taken away at each step of putting the new show in place (while the steps write
// their files, then at every flush): nothing is written where it was mounted, and the last
// line says what the drive holds when it is put back, which the next look confirms.
TEST_F(DeviceTask, DrivePulledAtEachStepWritesNothingElsewhereAndTheLastLineIsTrue)
{
    TempFolder downloads;
    facade.downloadFolder = downloads.path;
    facade.connectType = kConnectDemo;
    // The three failures follow the course of a download: nothing committed yet, the whole new
    // show written beside the old one, and the moves under way. Just the first leaves the old show
    // for good, as the other two are completed by the next look at the drive.
    const std::string before = "failed, error code 1: the drive was removed before anything of the new show was put "
                               "in place: it holds its previous show";
    const std::string among = "failed, error code 1: the drive was removed while the new show was put in place: it "
                              "may hold parts of the new show and of the previous one, and the download dialog or "
                              "the next download to it puts the whole new show in place";
    const std::string journaled = "failed, error code 1: the drive was removed once the new show was written to it: "
                                  "it holds the new show's files beside the previous show's, and the download dialog "
                                  "or the next download to it puts the new show in place";
    // Collects the last line of each round. Comparing the whole set at the end proves that the
    // rounds reached each phase and that no other line was ever told.
    std::set<std::string> told;
    // Pulled at flush `at` (0: while the scene names are written); past the last flush it is never pulled.
    for (int at = 0;; ++at) {
        SCOPED_TRACE("pulled at flush " + std::to_string(at));
        // Each round gets a newly mounted drive with the old show, so a pull in one round cannot
        // affect the next.
        MountedDrive drive;
        // Mount returns the reason when it cannot mount and an empty text on success. A machine
        // that does not permit it skips the test and does not fail it.
        if (const std::string why = drive.Mount(1024, 64); !why.empty())
            GTEST_SKIP() << why;
        for (const auto& [name, bytes] : kOldShow)
            TempFolder::WriteAt(drive.root / name, bytes);
        // Counted from 1: with at = 3 the drive goes just before the third flush is carried out.
        // With at = 0 the comparison in the hook cannot match, and the pull comes from the step
        // that writes SNAME.csv.
        int flushes = 0;
        bool pulled = false;
        auto pull = [&] {
            if (!pulled)
                drive.Pull();
            pulled = true;
        };
        // Registered anew in each round because the callback refers to that round's drive and
        // flags. SNAME.csv belongs to the last step, so in round 0 the other files have been
        // written when the drive goes.
        AnswerWithFiles(*engine, [&](const fs::path& path) {
            if (at == 0 && path.filename() == "SNAME.csv")
                pull();
        });
        facade.deviceTask->driveFlush = [&](const fs::path& path) {
            // The pull comes before the real flush, which then works on a path whose drive has
            // gone and returns its own result.
            if (++flushes == at)
                pull();
            return DriveShow::FlushToDisk(path);
        };
        window.lines.clear();
        Download(true, true, true, true, true, QString::fromStdString(drive.root.string()));
        // The hook refers to variables that end with this round, so it must not outlive it.
        facade.deviceTask->driveFlush = {};
        ASSERT_FALSE(window.lines.empty());
        const std::string last = window.lines.back().text;
        told.insert(last);
        // Where the drive was mounted nothing was written.
        EXPECT_TRUE(!pulled || fs::is_empty(drive.root));
        // The drive, put back.
        if (last == before) {
            // The old show must be whole both before and after recovery, and recovery must not
            // claim to have finished a new one. What the download may have left beside it is
            // filtered out by ShowFiles.
            EXPECT_EQ(ShowFiles(drive.device), kOldShow);
            EXPECT_NE(DriveShow(drive.device).Recover(), DriveShow::Leftover::Finished);
            EXPECT_EQ(ShowFiles(drive.device), kOldShow);
        } else if (last == journaled || last == among) {
            DriveShow back(drive.device);
            // These two lines promise that the next look completes the new show, so recovery has
            // to report Finished. The files are then compared without the filter of ShowFiles.
            EXPECT_EQ(back.Recover(), DriveShow::Leftover::Finished);
            EXPECT_EQ(DriveFiles(drive.device), NewShow());
        } else {
            // The drive may also have been pulled so late that the new show was already in place.
            // Recovery may then find something to tidy up or nothing at all, but it must not fail.
            EXPECT_EQ(last, "Download has finished");
            EXPECT_NE(DriveShow(drive.device).Recover(), DriveShow::Leftover::Failed);
            EXPECT_EQ(DriveFiles(drive.device), NewShow());
        }
        // The only way out of the loop apart from a skip or a fatal failure: at has passed the
        // number of flushes a download makes, so this round ran undisturbed and later ones would
        // repeat it.
        if (!pulled)
            break;
    }
    EXPECT_EQ(told, (std::set<std::string>{before, journaled, among, "Download has finished"}));
    EXPECT_TRUE(fs::is_empty(downloads.path));
}

// A drive that cannot take the download for a reason of its own gets a line that says what
// it is, in the language shown: a folder with the journal's name, a file system without
// room for more files, a link where a staged file was, and a folder where a show file goes.
TEST_F(DeviceTask, DriveThatCannotTakeTheDownloadIsToldWhy)
{
    TempFolder downloads;
    facade.downloadFolder = downloads.path;
    facade.connectType = kConnectDemo;
    AnswerWithFiles(*engine);
    // Without the texts loaded, the Chinese rounds would have nothing to switch to.
    ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(ZuOSAppDir()) / "language.ini"), 0);
    TempFolder outside;
    // Holds exactly the bytes the journal will promise for SC0.DAT. Size and hash therefore match
    // through the link, and the only ground for refusing it is that it is a link.
    const fs::path target = outside.Write("target", "new SC0.DAT");
    // A row with a single line expects it to be both first and last, which means the refusal came
    // before any step's heading. The Chinese fragment is looked for in all lines. fresh marks the
    // row where the download goes on and succeeds.
    const struct {
        const char* what;
        int files;  // the drive's own file system with room for that many files; 0 a folder
        std::function<void(const fs::path&)> arrange;
        std::vector<Line> lines;  // the first and the last line
        const char* chinese;      // in one of the lines when the language is Chinese
        bool fresh;
    } cases[] = {
        {"a folder named STAGORA.SWP", 0,
         [](const fs::path& root) { TempFolder::WriteAt(root / DriveShow::kJournal / "notes.txt", "mine"); },
         {{100, "failed, error code 1: a folder named STAGORA.SWP on the drive has a name downloads keep for their "
                "own files: nothing was written, the drive keeps its show; rename or remove that folder"}},
         "磁盘上名为 STAGORA.SWP 的文件夹", false},
        {"no free file entries", 8, [](const fs::path&) {},
         {{-1, "------ Downloading project file ------"},
          {100, "failed, error code 1: the new show needs 7 more files on the drive beside the previous one, its file "
                "system has room for 4: the drive keeps its previous show"}},
         "再建 7 个文件", false},
        {"a folder named SCENE1.BIN", 0,
         [](const fs::path& root) { TempFolder::WriteAt(root / "SCENE1.BIN" / "notes.txt", "mine"); },
         {{-1, "------ Downloading project file ------"},
          {100, "failed, error code 1: SCENE1.BIN on the drive is no plain file, and a download keeps that name for "
                "a show file: nothing was written, the drive keeps its show; rename or remove it"}},
         "磁盘上的 SCENE1.BIN 不是普通文件", false},
        {"a staged link", 0,
         [&](const fs::path& root) {
             // Builds a complete journal by hand: one line for each file with a plus, the name,
             // the size and the SHA-256 in hex, then a line with a lone dot. "new SC0.DAT" has 11
             // bytes, so its line begins "+SC0.DAT 11 ".
             std::string journal;
             for (const auto& [name, bytes] : NewShow())
                 journal += "+" + name + " " + std::to_string(bytes.size()) + " " +
                            QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString() +
                            "\n";
             TempFolder::WriteAt(root / DriveShow::kJournal, journal + ".\n");
             // All staged files match the journal, so this looks like a download interrupted just
             // before its moves. Swapping SC0.DAT for the link is the one deviation, and it has to
             // keep the journal from being followed.
             for (const auto& [name, bytes] : NewShow())
                 TempFolder::WriteAt(root / DriveShow::kStagingFolder / name, bytes);
             fs::remove(root / DriveShow::kStagingFolder / "SC0.DAT");
             fs::create_symlink(target, root / DriveShow::kStagingFolder / "SC0.DAT");
         },
         {{-1, "------ The drive's staging folder holds STAGORA.NEW/SC0.DAT, which is no plain file: the download "
               "journal was not followed, the drive's show files are untouched ------"},
          {100, "Download has finished"}},
         "暂存文件夹中的 STAGORA.NEW/SC0.DAT 不是普通文件", true},
    };
    for (const auto& c : cases)
        for (const char* language : {"english", "chinese"}) {
            SCOPED_TRACE(std::string(c.what) + " " + language);
            LanguageTexts::Instance().SetLanguage(language);
            TempFolder plain;
            // Stays unmounted in rows whose file count is 0, which use the plain folder instead.
            MountedDrive mounted;
            fs::path root = plain.path;
            if (c.files > 0) {
                if (const std::string why = mounted.Mount(1024, c.files); !why.empty()) {
                    // The texts are one instance shared by the whole program, so the language is
                    // set back before the test leaves, or later tests would compare English lines
                    // with Chinese ones.
                    LanguageTexts::Instance().SetLanguage("english");
                    GTEST_SKIP() << why;
                }
                root = mounted.root;
            }
            for (const auto& [name, bytes] : kOldShow)
                TempFolder::WriteAt(root / name, bytes);
            // Comes after the old show is written, so each obstacle meets a drive that already has
            // something to lose.
            c.arrange(root);
            window.lines.clear();
            Download(true, true, true, true, true, QString::fromStdString(root.string()));
            ASSERT_FALSE(window.lines.empty());
            if (std::string(language) == "english") {
                EXPECT_EQ(window.lines.front(), c.lines.front());
                EXPECT_EQ(window.lines.back(), c.lines.back());
            } else {
                EXPECT_TRUE(std::any_of(window.lines.begin(), window.lines.end(),
                                        [&](const Line& line) { return line.text.find(c.chinese) != std::string::npos; }));
            }
            std::map<std::string, std::string> files = DriveFiles(root);
            EXPECT_EQ(files, c.fresh ? NewShow() : kOldShow);
            // Nothing may be written through the link: the file outside the drive keeps its bytes
            // in each row.
            EXPECT_EQ(ReadWhole(target), "new SC0.DAT");
        }
    LanguageTexts::Instance().SetLanguage("english");
}

// An area without scenes would empty the controller or the drive: nothing is touched.
TEST_F(DeviceTask, AreaWithoutScenesIsRefusedBeforeAnythingIsTouched)
{
    engine->AnswerWith("GetCountOfScene", {R"({"count":0})"});
    TempFolder drive;
    drive.Write("SC0.DAT", "old");
    // The same refusal for both targets, where the text tells the user which of them was left
    // untouched.
    const struct {
        int connection;
        QString folder;
        const char* line;
    } cases[] = {
        {kConnectUsb, {}, "The area has no scenes: nothing was sent to the controller"},
        {kConnectDemo, QString::fromStdString(drive.path.string()),
         "The area has no scenes: nothing was written, the drive keeps its show"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        engine->ClearRequests();
        window.lines.clear();
        facade.connectType = c.connection;
        Download(true, true, true, true, true, c.folder);
        // The count is the only request: no copy was saved, so there is none to release either.
        // Steps would report a failure here, as it expects the copy, so the raw record is
        // compared.
        EXPECT_EQ(engine->Requests(), (std::vector<Request>{{"GetCountOfScene", R"({"area_id":4})"}}));
        EXPECT_EQ(window.lines, (std::vector<Line>{{100, c.line}}));
        EXPECT_EQ(facade.deviceTask->result, zu::kFail);
    }
    EXPECT_EQ(fs::directory_iterator(drive.path)->path().filename(), "SC0.DAT");
    // A single entry also rules out a journal or a staging folder left behind by the refused
    // download.
    EXPECT_EQ(std::distance(fs::directory_iterator(drive.path), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadWhole(drive.path / "SC0.DAT"), "old");
}

// An upload asks the engine for one thing and hands it the path as given, without the count and
// the saved copy of a download. It is refused before that in demo mode or when the target folder
// does not exist.
TEST_F(DeviceTask, UploadWritesWhereAskedAndFailsInDemoOrOnTheEnginesResult)
{
    TempFolder home;
    const std::string path = (home.path / "Upload-2024-0305-14h07m09s.dmx").string();
    const std::string missing = (home.path / "Documents").string();
    // The result is what the engine would answer. The last two rows put 0 there and still fail,
    // which shows that the failure comes from the task and not from the engine.
    const struct {
        const char* name;
        int connection;
        std::string path;
        int result;
        std::vector<Line> lines;
    } cases[] = {
        {"network", kConnectNetwork, path, 0,
         {{-1, "------ Uploading project file ------"}, {50, "percent 50%"}, {100, "Upload has finished"}}},
        {"no controller", kConnectUsb, path, 9,
         {{-1, "------ Uploading project file ------"}, {50, "percent 50%"}, {100, "failed, error code 9"}}},
        {"demo", kConnectDemo, path, 0, {{100, "failed, error code 1"}}},
        // Named before anything is asked of the controller.
        {"a folder that is not there", kConnectNetwork, missing + "/Upload.dmx", 0,
         {{100, "failed, error code 1: the folder " + missing +
                    " does not exist: nothing was uploaded; choose another folder"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->ClearRequests();
        window.lines.clear();
        // The report is sent before the result, so the row that ends with error 9 still shows its
        // 50 percent line.
        engine->AnswerWith("DmxQControllerUploadProjectFile", {R"({"percent":50})"}, c.result);
        facade.connectType = c.connection;
        facade.StartUpload(&window, QString::fromStdString(c.path));
        ASSERT_TRUE(WaitFor([this] { return window.Ended(); }));
        facade.EndTaskWindow(&window);
        EXPECT_EQ(window.lines, c.lines);
        // A single line marks the rows refused up front, where the controller must not have been
        // asked anything.
        if (c.lines.size() == 1) {
            EXPECT_TRUE(engine->Requests().empty());
        } else {
            EXPECT_EQ(engine->Requests(), (std::vector<Request>{{"DmxQControllerUploadProjectFile",
                                                                 R"({"path":")" + c.path + R"("})"}}));
        }
        EXPECT_TRUE(facade.deviceTask->uploadPath.isEmpty());  // forgotten once the task is joined
    }
    // The upload must refuse the folder, not create it.
    EXPECT_FALSE(fs::exists(missing));
}

// The engine keeps reporting until it is told to stop, as a long transfer does.
TEST_F(DeviceTask, StopAnsweredThroughStopSignEndsTheTaskWithoutALineAfterTheStop)
{
    // Atomic because the engine's answer counts while the test's thread waits on the same numbers.
    std::atomic<int> answersWithStop{0};
    std::atomic<int> reports{0};
    engine->Answer("DmxQControllerCompileAndDownload", [&](EventData* request) {
        // Runs through 0 to 99 and starts over, (99 + 1) % 100 being 0, so the one way out is a
        // stop sign in the answer to a report.
        for (int percent = 0;; percent = (percent + 1) % 100) {
            int stop = 0;
            // The answer to a report comes back through this callback, which must have run by the
            // time Reply returns, since stop is read right after it.
            EventData reply("{\"percent\":" + std::to_string(percent) + "}",
                            [&stop](EventData* answer) { stop = answer->GetInt("stop_sign"); });
            request->Reply(&reply);
            ++reports;
            if (stop != 0) {
                ++answersWithStop;
                return zu::kCancelled;
            }
        }
    });
    facade.connectType = kConnectNetwork;
    // Started directly because Download waits for an end that this engine would not reach unasked.
    // With the project file off, the first universe is the first step.
    facade.StartDownload(&window, true, true, false, true, true, {});
    // Stops while the task is in the middle of sending its lines.
    ASSERT_TRUE(WaitFor([&] { return reports > 20; }));
    facade.StopTask();

    // Exactly one command saw the stop, so the task did not go on to ask for the second universe.
    EXPECT_EQ(answersWithStop, 1);
    EXPECT_FALSE(facade.deviceTask->running);
    EXPECT_EQ(facade.deviceTask->thread, nullptr);
    // Were the request still set, the next task would be told to stop at its first report.
    EXPECT_FALSE(facade.deviceTask->stopRequested);
    EXPECT_EQ(facade.deviceTask->result, zu::kCancelled);
    EXPECT_EQ(window.lines.back(), (Line{100, "Try to stop the processing..."}));
    EXPECT_EQ(StepCommands(), (std::vector<std::string>{"DmxQControllerCompileAndDownload"}));

    // A new start after the stop runs normally and its window hears only its own lines.
    window.lines.clear();
    // Replaces the endless answer, which also refers to this test's counters.
    engine->AnswerWith("DmxQControllerCompileAndDownload", {R"({"percent":50})"});
    Download(false, false, false, false, false);
    // The first line belongs to the new task, so no late line of the stopped one reached the
    // window.
    EXPECT_EQ(window.lines.front(), (Line{-1, "------ Downloading Current Scene name------"}));
    EXPECT_EQ(window.lines.back(), (Line{100, "Download has finished"}));
}

// Commands without progress cannot be stopped: they and the next such step run, and the
// task ends at the first report after them.
TEST_F(DeviceTask, StopDuringPortTriggersLetsThemAndTheSceneLinksFinish)
{
    // Holds the step open until the stop is requested, which guarantees that it arrives during a
    // command that has no report through which to hear of it. Without the StopTask below, the task
    // would stay here.
    engine->Answer("DmxQControllerWritePortTrigger", [this](EventData*) {
        while (!facade.deviceTask->stopRequested)
            QThread::msleep(1);
        return 0;
    });
    // The first step after the stop that reports. It learns of the stop from the answer and
    // returns kCancelled, which becomes the result of the task.
    engine->Answer("DmxQControllerDownloadScenesNameFile", [](EventData* request) {
        int stop = 0;
        EventData reply(R"({"percent":10})", [&stop](EventData* answer) { stop = answer->GetInt("stop_sign"); });
        request->Reply(&reply);
        return stop != 0 ? zu::kCancelled : zu::kOk;
    });
    facade.connectType = kConnectUsb;
    facade.StartDownload(&window, false, false, false, true, true, {});
    // Waits until the first step has been sent, so that the stop cannot come before it.
    ASSERT_TRUE(WaitFor([&] { return !StepCommands().empty(); }));
    facade.StopTask();

    EXPECT_EQ(StepCommands(),
              (std::vector<std::string>{"DmxQControllerWritePortTrigger", "DmxQControllerCompileAndDownloadPortTrigger",
                                        "DmxQControllerCompileAndDownloadSceneLink",
                                        "DmxQControllerDownloadScenesNameFile"}));
    EXPECT_EQ(facade.deviceTask->result, zu::kCancelled);
    EXPECT_EQ(window.lines.back(), (Line{100, "Try to stop the processing..."}));
}

// The first task has ended but its window was not released with EndTaskWindow, so the second start
// still finds a previous task to stop.
TEST_F(DeviceTask, ASecondStartTellsTheWindowItStopsThePreviousTask)
{
    facade.connectType = kConnectNetwork;
    facade.StartDownload(&window, false, false, false, false, false, {});
    ASSERT_TRUE(WaitFor([this] { return window.Ended(); }));
    window.lines.clear();
    facade.StartDownload(&window, false, false, false, false, false, {});
    // The line about stopping carries 100 as a final line does, so on its own it could pass for
    // the end. Asking for more than one line makes the wait last until the second download's own
    // lines are there.
    ASSERT_TRUE(WaitFor([this] { return window.lines.size() > 1 && window.Ended(); }));
    EXPECT_EQ(window.lines.front(), (Line{100, "Try to stop the processing..."}));
    EXPECT_EQ(window.lines.back(), (Line{100, "Download has finished"}));
}

}  // namespace
