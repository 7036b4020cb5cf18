// The device tasks of the facade: a download of the current area's show to the
// controller (or into a folder) and an upload of the project file, each on its own thread.

#include "client/UIDataServer.h"

#include "client/ConnectType.h"
#include "client/DriveShow.h"
#include "client/ShowDownload.h"
#include "client/JsonRequest.h"
#include "ResultCodes.h"
#include "client/TaskProgressMessage.h"
#include "client/TaskText.h"

#include <QCoreApplication>
#include <QTimer>

#include <ctime>
#include <filesystem>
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

// A stop the task has not answered by then waits for the controller: the engine asks
// about a stop at least every quarter second in every wait it can end.
constexpr int kStopAnswerMs = 800;

// Stops the facade's previous task and gives the state for the next, which reports to `window`.
DeviceTaskState& NewTask(UIDataServer& facade, QObject* window)
{
    facade.StopTask();
    facade.deviceTask->progressWindow = window;
    facade.deviceTask->firmware = false;
    facade.deviceTask->withController = false;
    facade.deviceTask->unproved = false;
    facade.deviceTask->notReadBack = false;
    return *facade.deviceTask;
}

}  // namespace

int UIDataServer::StartDownload(QObject* window, bool universes, bool timeTriggers, bool projectFile,
                                bool portTriggers, bool sceneLinks, const QString& workDirectory)
{
    DeviceTaskState& task = NewTask(*this, window);
    task.firstUniverse = 1;
    task.stepUniverses = universes;
    task.stepTimeTriggers = timeTriggers;
    task.stepProjectFile = projectFile;
    task.stepPortTriggers = portTriggers;
    task.stepSceneLinks = sceneLinks;
    task.workDirectory = workDirectory;
    task.withController = workDirectory.isEmpty();
    StartTaskThread(&UIDataServer::DownloadTask);
    return 0;
}

int UIDataServer::StartUpload(QObject* window, const QString& path)
{
    DeviceTaskState& task = NewTask(*this, window);
    task.uploadPath = path;
    task.withController = true;
    StartTaskThread(&UIDataServer::UploadTask);
    return 0;
}

int UIDataServer::StartFirmwareUpdate(QObject* window, const QString& path)
{
    DeviceTaskState& task = NewTask(*this, window);
    task.firmwarePath = path;
    task.firmware = true;
    task.withController = true;
    StartTaskThread(&UIDataServer::FirmwareTask);
    return 0;
}


void UIDataServer::StartTaskThread(void (UIDataServer::*body)())
{
    DeviceTaskState& task = *deviceTask;
    task.result = 0;
    taskEnded_ = false;
    task.running = true;  // from the start, so that a window never sees a started task as ended
    stopTaken_ = false;
    task.thread = std::make_unique<std::thread>([this, body] {
        (this->*body)();
        taskEnded_ = true;
        taskLines_.Wake();
        // After the last line: the window hears that the task is over.
        taskLines_.Post([this] {
            QObject* window = deviceTask ? deviceTask->progressWindow.data() : nullptr;
            if (window == nullptr)
                return;
            QEvent ended(WM_TASK_ENDED);
            QCoreApplication::sendEvent(window, &ended);
        });
    });
}

int UIDataServer::StopTask(QObject* listening)
{
    if (!deviceTask)
        deviceTask = std::make_unique<DeviceTaskState>();
    DeviceTaskState& task = *deviceTask;
    if (task.progressWindow)
        SendTaskLine(100, "Try to stop the processing...");
    if (task.progressWindow != listening || listening == nullptr)
        task.progressWindow.clear();
    if (task.thread) {
        if (task.thread->joinable()) {
            task.stopRequested = true;
            // A line the task sends meanwhile runs here: it reaches the listening window, if any.
            taskLines_.WaitUntil([this] { return taskEnded_.load(); });
            task.thread->join();
        }
        task.thread.reset();
        task.stopRequested = false;
        task.uploadPath.clear();
        task.firmwarePath.clear();
    }
    task.progressWindow.clear();
    return 0;
}

bool UIDataServer::RequestStop(QObject* window)
{
    if (!deviceTask)
        return false;
    DeviceTaskState& task = *deviceTask;
    if (!task.thread || taskEnded_ || task.firmware)
        return false;
    if (task.progressWindow != window)
        task.progressWindow.clear();
    if (task.stopRequested)
        return true;
    TaskProgressMessage line{100, TimedLine("Try to stop the processing...")};
    line.stopping = true;
    SendTaskMessage(line);
    task.stopRequested = true;
    if (window != nullptr && task.withController)
        QTimer::singleShot(kStopAnswerMs, window, [this] { TellStopPending(); });
    return true;
}

void UIDataServer::TellStopPending()
{
    if (taskEnded_ || stopTaken_ || !deviceTask->stopRequested)
        return;
    TaskProgressMessage line;
    line.percent = 100;
    line.stopping = true;
    SendTaskMessage(line, {}, {"ID_TASK_STOP_WAIT", {}});
}

void UIDataServer::EndTaskWindow(QObject* window)
{
    if (deviceTask && deviceTask->progressWindow == window)
        deviceTask->progressWindow.clear();
    StopTask();
}

void UIDataServer::SendTaskLine(int percent, const std::string& text, bool progress)
{
    taskPercentShown_ = percent >= 0 && percent < 100 ? percent : -1;
    SendTaskMessage({percent, TimedLine(text), percent >= 100 && !progress});
}

void UIDataServer::FinishTask(const std::string& text)
{
    SendTaskMessage({100, TimedLine(text), true, true});
}

void UIDataServer::FinishTask(const TaskText& text)
{
    SendTaskMessage({100, {}, true, true}, {}, text);
}

void UIDataServer::SendTaskText(int percent, const std::string& head, const TaskText& text, const std::string& tail)
{
    SendTaskMessage({percent, {}, percent >= 100}, head, text, tail);
}

void UIDataServer::SendTaskMessage(const TaskProgressMessage& message, const std::string& head, const TaskText& text,
                                   const std::string& tail)
{
    // Queued, never waited for: the task thread may hold the engine while it reports, and
    // the window may be waiting for the engine.
    auto show = [this, message, head, text, tail] {
        // On the GUI thread, where the window may come and go and the language is known.
        QObject* window = deviceTask ? deviceTask->progressWindow.data() : nullptr;
        if (window == nullptr)
            return;
        TaskProgressMessage shown = message;
        if (!text.Empty())
            shown.text = TimedLine(head + text.Shown().toStdString() + tail);
        TaskProgressEvent event(shown);
        QCoreApplication::sendEvent(window, &event);
    };
    // A progress line only replaces the one before it in the window: a window that falls
    // behind a transfer of many blocks shows the latest percent, not every one in turn.
    if (message.percent >= 0 && !message.closing && !message.stopping)
        taskLines_.PostLatest(std::move(show));
    else
        taskLines_.Post(std::move(show));
}

void UIDataServer::FailTask(int result)
{
    deviceTask->result = result;
    SendTaskLine(100, "failed, error code " + std::to_string(result));
}

bool UIDataServer::HeardProof(EventData* reply)
{
    if (reply == nullptr)
        return true;
    if (reply->GetInt("unproved") != 0) {
        deviceTask->unproved = true;
        return true;
    }
    if (reply->GetInt("not_read_back") != 0) {
        deviceTask->notReadBack = true;
        return true;
    }
    return false;
}

void UIDataServer::ProgressCallback(EventData* reply)
{
    if (HeardProof(reply))
        return;
    const int percent = reply->GetInt("percent");
    // A transfer reports before every block; a line that would read as the one shown
    // already is not sent again, while the stop is still answered at every block.
    if (percent != taskPercentShown_)
        SendTaskLine(percent, "percent " + std::to_string(percent) + "%", true);
    if (reply->HasCallback()) {
        static EventData goOn("{\"stop_sign\":0}");
        static EventData stop("{\"stop_sign\":1}");
        const bool stopping = deviceTask->stopRequested;
        if (stopping)
            stopTaken_ = true;
        reply->Reply(stopping ? &stop : &goOn);
    }
}

void UIDataServer::DownloadTask()
{
    FlagScope running(deviceTask->running);
    ShowDownload(*this).Run();
}

int UIDataServer::StartDriveCheck(QObject* window, const std::vector<QString>& roots)
{
    NewTask(*this, window).checkedDrives = roots;
    StartTaskThread(&UIDataServer::DriveCheckTask);
    return 0;
}

void UIDataServer::DriveCheckTask()
{
    FlagScope running(deviceTask->running);
    for (const QString& root : deviceTask->checkedDrives) {
        const std::filesystem::path drive(root.toStdString());
        if (!DriveShow::HasLeftovers(drive))
            continue;
        DriveShow show(drive);
        const DriveShow::Leftover found = show.Recover();
        if (found != DriveShow::Leftover::None)
            SendTaskText(-1, root.toStdString() + ": ", show.Describe(found));
    }
}

void UIDataServer::UploadTask()
{
    DeviceTaskState& task = *deviceTask;
    FlagScope running(task.running);
    if (connectType == kConnectDemo) {
        FailTask(zu::kFail);
        return;
    }
    // A folder that is not there is named before anything is asked of the controller.
    const std::filesystem::path target(task.uploadPath.toStdString());
    const std::filesystem::path folder = target.parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        task.result = zu::kFail;
        SendTaskText(100, "failed, error code 1: ", {"ID_UPLOAD_NO_FOLDER", {folder.string()}});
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

void UIDataServer::FirmwareTask()
{
    DeviceTaskState& task = *deviceTask;
    FlagScope running(task.running);
    SendTaskLine(-1, "------ Updating firmware ------");
    JsonRequest request;
    request.AddString("path", task.firmwarePath.toStdString());
    const int result = Send("DmxQControllerUpdateFirmware", request,
                            [this](EventData* reply) { ProgressCallback(reply); });
    if (result != zu::kOk) {
        FailTask(result);
        return;
    }
    FinishTask("Firmware update has finished");
}
