#pragma once

#include "client/DownloadFolder.h"
#include "client/DriveShow.h"
#include "EventData.h"

#include <memory>
#include <optional>
#include <string>

class JsonRequest;
class UIDataServer;
struct DeviceTaskState;

// One download of the current area's show, on the task thread: one function per step.
// Every file is built from one state of the project, a copy saved in the download's own
// folder when it starts, which each step's command names in place of the engine's project
// (the engine loads it once and keeps it until the download ends). With a drive, the steps
// write their files into that folder, and the drive's show is replaced by them as a whole
// once every one is written (DriveShow).
class ShowDownload {
public:
    explicit ShowDownload(UIDataServer& facade);
    ~ShowDownload();
    ShowDownload(const ShowDownload&) = delete;
    ShowDownload& operator=(const ShowDownload&) = delete;

    void Run();

private:
    // False, with the closing line sent, when the download cannot start.
    bool Refused();
    bool CopyProject();
    bool LookAtDrive();
    bool ProjectFileStep();
    bool UniverseSteps();
    bool TimeTriggerStep();
    bool PortTriggerStep();
    bool SceneLinkStep();
    bool SceneNameStep();
    // The last line says what the drive holds.
    void PutShowOnDrive();

    // Runs one command; false (the task has failed) on a result other than 0. A table that
    // went out but that the controller gives no copy of back gets a line of its own.
    bool Run(const char* command, JsonRequest& request, const EventData::Callback& callback);
    // The area and the copy; with a drive, the file the step writes in the download's folder
    // ("path"), which an optional step may leave unwritten (an empty table).
    void Name(JsonRequest& request, const char* file, bool optional = false);
    // The file alone ("path").
    void Stage(JsonRequest& request, const char* file, bool optional = false);
    // Ends the task with that result; with a drive, the last line says it keeps its show.
    void Fail(int result);

    UIDataServer& facade_;
    DeviceTaskState& task_;
    const int areaId_;
    const bool toDrive_;
    const EventData::Callback progress_;
    // For the steps that show no progress: hears only what the engine tells of the proof.
    const EventData::Callback proofOnly_;
    std::unique_ptr<DownloadFolder> folder_;
    std::string copy_;  // the project's copy, once saved
    std::optional<DriveShow> drive_;
    bool sent_ = false;  // a step may have sent something of the new show to the controller
    int notReadBack_ = 0;  // tables stored as acknowledged, which the controller gives no copy of
};
