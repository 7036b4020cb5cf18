// The device tasks of the facade: a download of the current area's show to the
// controller (or into a folder) and an upload of the project file, each on its own thread.

#include "client/UIDataServer.h"

#include "client/ConnectType.h"
#include "client/DriveShow.h"
#include "client/JsonRequest.h"
#include "ResultCodes.h"
#include "client/TaskProgressMessage.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// "hh:mm:ss: <text>\n" in local time.
std::string TimedLine(const std::string& text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return std::string(stamp) + ": " + text + "\n";
}

// Sets a flag for as long as it lives.
class FlagScope {
public:
    explicit FlagScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

int UIDataServer::StartDownload(QObject* window, bool universes, bool timeTriggers, bool projectFile,
                                bool portTriggers, bool sceneLinks, const QString& workDirectory)
{
    StopTask();
    DeviceTaskState& task = *deviceTask;
    task.progressWindow = window;
    task.firstUniverse = 1;
    task.stepUniverses = universes;
    task.stepTimeTriggers = timeTriggers;
    task.stepProjectFile = projectFile;
    task.stepPortTriggers = portTriggers;
    task.stepSceneLinks = sceneLinks;
    task.workDirectory = workDirectory;
    StartTaskThread(&UIDataServer::DownloadTask);
    return 0;
}

int UIDataServer::StartUpload(QObject* window, const QString& path)
{
    StopTask();
    DeviceTaskState& task = *deviceTask;
    task.progressWindow = window;
    task.uploadPath = path;
    StartTaskThread(&UIDataServer::UploadTask);
    return 0;
}

void UIDataServer::StartTaskThread(void (UIDataServer::*body)())
{
    DeviceTaskState& task = *deviceTask;
    task.result = 0;
    taskEnded_ = false;
    task.thread = std::make_unique<std::thread>([this, body] {
        (this->*body)();
        taskEnded_ = true;
        taskLines_.Wake();
    });
}

int UIDataServer::StopTask()
{
    if (!deviceTask)
        deviceTask = std::make_unique<DeviceTaskState>();
    DeviceTaskState& task = *deviceTask;
    if (task.progressWindow)
        SendTaskLine(100, "Try to stop the processing...");
    task.progressWindow.clear();
    if (task.thread) {
        if (task.thread->joinable()) {
            task.stopRequested = true;
            // A line the task sends meanwhile runs here and finds no window.
            taskLines_.WaitUntil([this] { return taskEnded_.load(); });
            task.thread->join();
        }
        task.thread.reset();
        task.stopRequested = false;
        task.uploadPath.clear();
    }
    return 0;
}

void UIDataServer::EndTaskWindow(QObject* window)
{
    if (deviceTask && deviceTask->progressWindow == window)
        deviceTask->progressWindow.clear();
    StopTask();
}

void UIDataServer::SendTaskLine(int percent, const std::string& text, bool progress)
{
    SendTaskMessage({percent, TimedLine(text), percent >= 100 && !progress});
}

void UIDataServer::FinishTask(const std::string& text)
{
    SendTaskMessage({100, TimedLine(text), true, true});
}

void UIDataServer::SendTaskMessage(const TaskProgressMessage& message)
{
    // Queued, never waited for: the task thread may hold the engine while it reports, and
    // the window may be waiting for the engine.
    auto show = [this, message] {
        // On the GUI thread, where the window may come and go.
        QObject* window = deviceTask ? deviceTask->progressWindow.data() : nullptr;
        if (window == nullptr)
            return;
        TaskProgressEvent event(message);
        QCoreApplication::sendEvent(window, &event);
    };
    // A progress line only replaces the one before it in the window: a window that falls
    // behind a transfer of many blocks shows the latest percent, not every one in turn.
    if (message.percent >= 0 && !message.closing)
        taskLines_.PostLatest(std::move(show));
    else
        taskLines_.Post(std::move(show));
}

void UIDataServer::FailTask(int result)
{
    deviceTask->result = result;
    SendTaskLine(100, "failed, error code " + std::to_string(result));
}

void UIDataServer::ProgressCallback(EventData* reply)
{
    if (reply == nullptr)
        return;
    const int percent = reply->GetInt("percent");
    SendTaskLine(percent, "percent " + std::to_string(percent) + "%", true);
    if (reply->HasCallback()) {
        JsonRequest answer;
        answer.AddInt("stop_sign", deviceTask->stopRequested ? 1 : 0);
        EventData answerData(answer.ToText());
        reply->Reply(&answerData);
    }
}

// Every file of a download is built from one state of the project: a copy saved in one
// step when the task starts, which each step's command reads in place of the engine's own
// project (so other callers change the project and wait for nothing meanwhile). With a
// folder, the files go to a staging folder beside the drive's show and replace it only
// once every one is written (DriveShow).
void UIDataServer::DownloadTask()
{
    DeviceTaskState& task = *deviceTask;
    FlagScope running(task.running);
    const bool toFolder = !task.workDirectory.isEmpty();
    if (connectType != kConnectUsb && connectType != kConnectNetwork && !toFolder) {
        FailTask(zu::kFail);
        return;
    }
    const int areaId = currentAreaId_;
    const EventData::Callback progress = [this](EventData* reply) { ProgressCallback(reply); };

    // A show without scenes would replace the one the controller or the drive holds with
    // nothing: refused before anything is touched.
    int scenes = 0;
    JsonRequest count;
    count.AddInt("area_id", areaId);
    Send("GetCountOfScene", count, [&scenes](EventData* reply) { scenes = reply->GetInt("count"); });
    if (scenes <= 0) {
        task.result = zu::kFail;
        SendTaskLine(100, toFolder ? "The area has no scenes: nothing was written, the drive keeps its show"
                                   : "The area has no scenes: nothing was sent to the controller");
        return;
    }

    QTemporaryDir copyFolder;
    const std::string copy = copyFolder.filePath(QStringLiteral("project.dmx")).toStdString();
    {
        JsonRequest save;
        save.AddString("path", copy);
        const int saved = copyFolder.isValid() ? SendUnmarked("SaveToFile", save) : zu::kFileWrite;
        if (saved != zu::kOk) {
            FailTask(saved);
            return;
        }
    }

    std::optional<DriveShow> drive;
    if (toFolder) {
        drive.emplace(std::filesystem::path(task.workDirectory.toStdString()));
        DriveShow::Leftover leftover = DriveShow::Leftover::None;
        if (!drive->Recover(leftover) || !drive->Prepare()) {
            task.result = zu::kFail;
            SendTaskLine(100, "failed, error code 1: the drive cannot be written");
            return;
        }
        if (leftover == DriveShow::Leftover::Finished)
            SendTaskLine(-1, "------ Put in place the show an interrupted download had written ------");
        else if (leftover == DriveShow::Leftover::Cleared)
            SendTaskLine(-1, "------ Cleared what an interrupted download had left ------");
    }
    // Ends the task; with a folder, the staged files go and the drive keeps its show.
    auto fail = [&](int result) {
        if (!drive) {
            FailTask(result);
            return;
        }
        drive->Discard();
        task.result = result;
        SendTaskLine(100, "failed, error code " + std::to_string(result) + ": the drive keeps its previous show");
    };
    // Runs one command; false (the task has failed) on a result other than 0.
    auto run = [&](const char* command, JsonRequest& request, const EventData::Callback& callback) {
        const int result = Send(command, request, callback);
        if (result != zu::kOk)
            fail(result);
        return result == zu::kOk;
    };
    // Every request names the area and the copy; with a folder, the engine writes the file
    // to "path" in the staging folder instead of sending it.
    auto build = [&](JsonRequest& request, const char* name) {
        request.AddInt("area_id", areaId);
        request.AddString("project", copy);
        if (drive)
            request.AddString("path", drive->Stage(name));
    };

    if (task.stepProjectFile) {
        SendTaskLine(-1, "------ Downloading project file ------");
        JsonRequest request;
        request.AddInt("area_id", areaId);
        request.AddString("proj_path", copy);
        if (drive)
            request.AddString("path", drive->Stage("SC0.DAT"));
        if (!run("DmxQControllerDownloadProjectFile", request, progress))
            return;
    }

    if (task.stepUniverses) {
        for (int u = task.firstUniverse; u < task.firstUniverse + 2; ++u) {
            if (task.stopRequested) {
                if (drive) {
                    fail(zu::kCancelled);
                    return;
                }
                break;
            }
            SendTaskLine(-1, "------ Downloading Universe " + std::to_string(u) + " ------");
            JsonRequest request;
            const std::string name = "SCENE" + std::to_string(u - task.firstUniverse) + ".BIN";
            build(request, name.c_str());
            request.AddInt("universe_id", u);
            SendTaskLine(0, "percent 0%");
            if (!run("DmxQControllerCompileAndDownload", request, progress))
                return;
        }
    }

    if (task.stepTimeTriggers) {
        SendTaskLine(-1, "------ Downloading Time Trigger info ------");
        JsonRequest request;
        if (drive)
            drive->Remove("CRONPB.BIN");  // a controller takes up a new table only without it
        build(request, "CRON.BIN");
        if (!run("DmxQControllerCompileAndDownloadTimeTrigger", request, progress))
            return;
    }

    if (task.stepPortTriggers) {
        if (connectType == kConnectUsb) {
            SendTaskLine(-1, "------ Writing port trigger info ------");
            JsonRequest request;
            request.AddInt("area_id", areaId);
            request.AddString("project", copy);
            if (!run("DmxQControllerWritePortTrigger", request, {}))
                return;
        }
        SendTaskLine(-1, "------ Downloading port trigger file ------");
        JsonRequest request;
        build(request, "TRIGNODE.BIN");
        if (!run("DmxQControllerCompileAndDownloadPortTrigger", request, {}))
            return;
    }

    if (task.stepSceneLinks) {
        SendTaskLine(-1, "------ Downloading scene jump info ------");
        JsonRequest request;
        build(request, "SLINK.BIN");
        if (!run("DmxQControllerCompileAndDownloadSceneLink", request, {}))
            return;
    }

    SendTaskLine(-1, "------ Downloading Current Scene name------");
    JsonRequest request;
    build(request, "SNAME.csv");
    if (!run("DmxQControllerDownloadScenesNameFile", request, progress))
        return;

    if (drive) {
        // A stop that came after the last report: the staged show is whole, but was not wanted.
        if (task.stopRequested) {
            fail(zu::kCancelled);
            return;
        }
        if (!drive->Commit()) {
            if (drive->Committed()) {
                task.result = zu::kFail;
                SendTaskLine(100, "failed, error code 1: the next download puts the new show in place");
            } else {
                fail(zu::kFail);
            }
            return;
        }
    }
    FinishTask("Download has finished");
}

void UIDataServer::UploadTask()
{
    DeviceTaskState& task = *deviceTask;
    FlagScope running(task.running);
    if (connectType == kConnectDemo) {
        FailTask(zu::kFail);
        return;
    }
    SendTaskLine(-1, "------ Uploading project file ------");
    JsonRequest request;
    request.AddString("path", task.uploadPath.toStdString());
    const int result = Send("DmxQControllerUploadProjectFile", request,
                            [this](EventData* reply) { ProgressCallback(reply); });
    if (result != zu::kOk) {
        FailTask(result);
        return;
    }
    FinishTask("Upload has finished");
}
