/*
 * Carries out one download of a show, to a controller or, when the task has a work directory, to a
 * drive. The public Run checks, copies the project, looks at the drive and then takes the steps in
 * a fixed order, ending at the first failure; whoever fails has already sent the closing line.
 * Steps fill a request through Name or Stage and pass it to the private Run, which records in
 * sent_ and notReadBack_ what the closing lines depend on. With a drive, files are gathered in the
 * download's folder and put in place only at the end.
 */
#include "client/ShowDownload.h"

#include "client/ConnectType.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"
#include "ResultCodes.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kShowFolder = "show";

constexpr const char* kFailed = "failed, error code 1: ";

// Rounds up, so that a need is not understated: 1 byte gives 1 KiB and 1025 bytes give 2 KiB.
std::string KiB(std::uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; }

}  // namespace

// The area and the choice of a drive are fixed here, so later changes in the facade do not split
// one download between two targets. The callbacks hold the facade by reference, so it must outlive
// this object.
ShowDownload::ShowDownload(UIDataServer& facade)
    : facade_(facade), task_(*facade.deviceTask), areaId_(facade.currentAreaId_),
      toDrive_(!facade.deviceTask->workDirectory.isEmpty()),
      progress_([&facade](EventData* reply) { facade.ProgressCallback(reply); }),
      proofOnly_([&facade](EventData* reply) { facade.HeardProof(reply); })
{
}

ShowDownload::~ShowDownload()
{
    // The path is set only after a successful save, so an empty one means there is nothing to
    // release.
    if (copy_.empty())
        return;
    // The engine lets go of the copy it kept loaded for this download.
    JsonRequest release;
    // Members are destroyed after this body, so the release is sent while folder_, which holds the
    // copy, still exists.
    release.AddString("project", copy_);
    facade_.SendUnmarked("ReleaseProjectCopy", release);
}

void ShowDownload::Run()
{
    // The order matters: the scene check comes before anything is written, and the steps need both
    // the saved copy and, for a drive, drive_ set by LookAtDrive.
    if (Refused() || !CopyProject() || !LookAtDrive())
        return;
    // Evaluated left to right, so the first failing step keeps the later ones from running. The
    // scene names have no flag of their own and are sent whichever steps were chosen.
    if ((task_.stepProjectFile && !ProjectFileStep()) || (task_.stepUniverses && !UniverseSteps()) ||
        (task_.stepTimeTriggers && !TimeTriggerStep()) || (task_.stepPortTriggers && !PortTriggerStep()) ||
        (task_.stepSceneLinks && !SceneLinkStep()) || !SceneNameStep())
        return;
    if (drive_)
        PutShowOnDrive();
    else if (notReadBack_ > 0)
        facade_.FinishTask(TaskText{"ID_DOWNLOAD_FINISHED_NOT_READ_BACK", {}});
    else
        facade_.FinishTask("Download has finished");
}

bool ShowDownload::Refused()
{
    const int connection = facade_.connectType;
    // A drive needs no connection to a controller, so only a download without one is refused here.
    if (connection != kConnectUsb && connection != kConnectNetwork && !toDrive_) {
        facade_.FailTask(zu::kFail);
        return true;
    }
    // A show without scenes would replace the one the controller or the drive holds with
    // nothing: refused before anything is touched.
    int scenes = 0;
    // The count stays 0 if no reply comes, so a failed query refuses the download just as an empty
    // area does.
    JsonRequest count;
    count.AddInt("area_id", areaId_);
    facade_.Send("GetCountOfScene", count, [&scenes](EventData* reply) { scenes = reply->GetInt("count"); });
    if (scenes > 0)
        return false;
    task_.result = zu::kFail;
    facade_.SendTaskLine(100, toDrive_ ? "The area has no scenes: nothing was written, the drive keeps its show"
                                       : "The area has no scenes: nothing was sent to the controller");
    return true;
}

bool ShowDownload::CopyProject()
{
    folder_ = std::make_unique<DownloadFolder>(facade_.downloadFolder);
    const fs::path copy = folder_->PrivateFile("project.dmx");
    std::error_code error;
    // This result stands if the private path is empty or the show folder cannot be made; no save
    // is attempted then. create_directory also returns false for a folder that already exists, so
    // the show folder has to be new.
    int saved = zu::kFileWrite;
    if (!copy.empty() && (!toDrive_ || fs::create_directory(folder_->Path() / kShowFolder, error))) {
        JsonRequest save;
        save.AddString("path", copy.string());
        // The engine starts reading the copy for the steps at once, and keeps it until released.
        save.AddInt("keep", 1);
        saved = facade_.SendUnmarked("SaveToFile", save);
    }
    if (saved != zu::kOk) {
        facade_.FailTask(saved);
        return false;
    }
    // Set only now, because the destructor takes a non-empty path as a copy the engine must
    // release.
    copy_ = copy.string();
    return true;
}

bool ShowDownload::LookAtDrive()
{
    if (!toDrive_)
        return true;
    drive_.emplace(fs::path(task_.workDirectory.toStdString()), task_.driveFlush);
    // Whatever an earlier download left on the drive is dealt with before any step runs. Failed,
    // Removed and Blocked end the task.
    const DriveShow::Leftover leftover = drive_->Recover();
    switch (leftover) {
    case DriveShow::Leftover::Failed:
        task_.result = zu::kFail;
        facade_.SendTaskLine(100, "failed, error code 1: the drive cannot be written");
        return false;
    case DriveShow::Leftover::Removed:
        task_.result = zu::kFail;
        facade_.SendTaskText(100, kFailed, {"ID_DRIVE_REMOVED", {}});
        return false;
    case DriveShow::Leftover::Blocked:
        task_.result = zu::kFail;
        facade_.SendTaskText(100, kFailed, drive_->Describe(leftover));
        return false;
    case DriveShow::Leftover::None:
        return true;
    default:
        // The remaining cases are only reported, as a heading with percent -1, and the download
        // goes on.
        facade_.SendTaskText(-1, "------ ", drive_->Describe(leftover), " ------");
        return true;
    }
}

bool ShowDownload::Run(const char* command, JsonRequest& request, const EventData::Callback& callback)
{
    const int result = facade_.Send(command, request, callback);
    // Without a link the command sent nothing; any other result may follow a sent request.
    if (result != zu::kNoLink && result != zu::kFirmwareNoLink)
        sent_ = true;
    if (result != zu::kOk) {
        Fail(result);
        return false;
    }
    // Reading and clearing in one operation keeps the flag from being counted again for the next
    // step.
    if (task_.notReadBack.exchange(false)) {
        // Stored as acknowledged, never compared: the step's line says so, and the last.
        ++notReadBack_;
        facade_.SendTaskText(-1, {}, {"ID_TABLE_NOT_READ_BACK", {}});
    }
    return true;
}

void ShowDownload::Name(JsonRequest& request, const char* file, bool optional)
{
    request.AddInt("area_id", areaId_);
    request.AddString("project", copy_);
    Stage(request, file, optional);
}

void ShowDownload::Stage(JsonRequest& request, const char* file, bool optional)
{
    // Without a drive the request carries no "path" and no file is registered.
    if (!drive_)
        return;
    // The drive is told the file's name, while the command writes it to the download's folder; the
    // drive itself gets it only in PutShowOnDrive.
    drive_->Add(file, optional);
    request.AddString("path", (folder_->Path() / kShowFolder / file).string());
}

void ShowDownload::Fail(int result)
{
    // The cases run from the most specific to the general one. An unproved file is reported as
    // such even on a network link where sent_ is set, and a failure over USB, or before anything
    // was sent, falls through to the plain FailTask.
    if (!drive_ && task_.unproved) {
        // The file went out, but the controller gave it back otherwise or not at all.
        task_.result = result;
        facade_.SendTaskText(100, "failed, error code " + std::to_string(result) + ": ",
                             {"ID_CONTROLLER_UNPROVED", {}});
        return;
    }
    if (!drive_ && facade_.connectType == kConnectNetwork && sent_) {
        // Each step replaces one of the controller's files: what went before holds the new show.
        task_.result = result;
        facade_.SendTaskText(100, "failed, error code " + std::to_string(result) + ": ",
                             {"ID_CONTROLLER_TWO_SHOWS", {}});
        return;
    }
    if (!drive_) {
        facade_.FailTask(result);
        return;
    }
    task_.result = result;
    facade_.SendTaskLine(100, "failed, error code " + std::to_string(result) + ": the drive keeps its previous show");
}

bool ShowDownload::ProjectFileStep()
{
    facade_.SendTaskLine(-1, "------ Downloading project file ------");
    JsonRequest request;
    request.AddInt("area_id", areaId_);
    // This command takes the copy under "proj_path" instead of "project", so the request is filled
    // here and by Stage, not by Name.
    request.AddString("proj_path", copy_);
    Stage(request, "SC0.DAT");
    return Run("DmxQControllerDownloadProjectFile", request, progress_);
}

bool ShowDownload::UniverseSteps()
{
    // Two universes follow each other: with firstUniverse 3, ids 3 and 4 go into SCENE0.BIN and
    // SCENE1.BIN, as the file number counts from the first universe.
    for (int u = task_.firstUniverse; u < task_.firstUniverse + 2; ++u) {
        // A stop is looked at before each universe. Without a drive the remaining ones are skipped
        // and the later steps go on; with a drive the task ends as cancelled, so an incomplete set
        // of files does not reach Commit.
        if (task_.stopRequested) {
            if (!drive_)
                return true;
            Fail(zu::kCancelled);
            return false;
        }
        facade_.SendTaskLine(-1, "------ Downloading Universe " + std::to_string(u) + " ------");
        JsonRequest request;
        const std::string name = "SCENE" + std::to_string(u - task_.firstUniverse) + ".BIN";
        Name(request, name.c_str());
        request.AddInt("universe_id", u);
        facade_.SendTaskLine(0, "percent 0%");
        if (!Run("DmxQControllerCompileAndDownload", request, progress_))
            return false;
    }
    return true;
}

bool ShowDownload::TimeTriggerStep()
{
    facade_.SendTaskLine(-1, "------ Downloading Time Trigger info ------");
    JsonRequest request;
    if (drive_)
        drive_->Remove("CRONPB.BIN");  // a controller takes up a new table only without it
    Name(request, "CRON.BIN", true);
    return Run("DmxQControllerCompileAndDownloadTimeTrigger", request, progress_);
}

bool ShowDownload::PortTriggerStep()
{
    // Over USB a separate command goes first and must succeed before the file is sent. It names no
    // file, so nothing is staged for it.
    if (facade_.connectType == kConnectUsb) {
        facade_.SendTaskLine(-1, "------ Writing port trigger info ------");
        JsonRequest request;
        request.AddInt("area_id", areaId_);
        request.AddString("project", copy_);
        if (!Run("DmxQControllerWritePortTrigger", request, {}))
            return false;
    }
    facade_.SendTaskLine(-1, "------ Downloading port trigger file ------");
    JsonRequest request;
    Name(request, "TRIGNODE.BIN", true);
    return Run("DmxQControllerCompileAndDownloadPortTrigger", request, proofOnly_);
}

bool ShowDownload::SceneLinkStep()
{
    facade_.SendTaskLine(-1, "------ Downloading scene jump info ------");
    JsonRequest request;
    Name(request, "SLINK.BIN");
    return Run("DmxQControllerCompileAndDownloadSceneLink", request, proofOnly_);
}

bool ShowDownload::SceneNameStep()
{
    facade_.SendTaskLine(-1, "------ Downloading Current Scene name------");
    JsonRequest request;
    Name(request, "SNAME.csv");
    return Run("DmxQControllerDownloadScenesNameFile", request, progress_);
}

void ShowDownload::PutShowOnDrive()
{
    // The callback lets Commit ask about a stop while it works; the outcome then tells what the
    // drive holds, and each case below sends one closing line to match.
    const DriveShow::Result put =
        drive_->Commit(folder_->Path() / kShowFolder, [this] { return task_.stopRequested.load(); });
    const char* const kept = ": the drive keeps its previous show";
    switch (put.outcome) {
    case DriveShow::Outcome::Done:
        // The stop came too late to keep the old show, so the task still finishes, and the line
        // says which show is there.
        if (task_.stopRequested)
            facade_.FinishTask("Download has finished: the stop came while the new show was put in place, the "
                               "drive holds the new show");
        else
            facade_.FinishTask("Download has finished");
        return;
    case DriveShow::Outcome::Kept:
        // A named file means a step left it unwritten. Otherwise the stop flag decides between
        // cancelled and failed, and Fail adds that the previous show is kept.
        if (!put.missing.empty()) {
            task_.result = zu::kFail;
            facade_.SendTaskLine(100, "failed, error code 1: " + put.missing + " was not written" + kept);
        } else {
            Fail(task_.stopRequested ? zu::kCancelled : zu::kFail);
        }
        return;
    case DriveShow::Outcome::NoRoom:
        task_.result = zu::kFail;
        facade_.SendTaskLine(100, "failed, error code 1: the new show needs " + KiB(put.needed) +
                                      " on the drive beside the previous one, " + KiB(put.free) + " are free" + kept);
        return;
    case DriveShow::Outcome::Mixed:
        task_.result = zu::kFail;
        // The ending about the previous show is left out here, because the drive no longer holds
        // it whole.
        facade_.SendTaskLine(100, "failed, error code 1: the drive holds parts of the new show and of the previous "
                                  "one: the next download to it, or the download dialog once it finds it, puts "
                                  "the whole new show in place");
        return;
    case DriveShow::Outcome::NoEntries:
        task_.result = zu::kFail;
        // The needed and free numbers are shown only if they were counted; otherwise a text
        // without figures is used.
        if (put.counted)
            facade_.SendTaskText(100, kFailed,
                                 {"ID_DRIVE_NO_ENTRIES", {std::to_string(put.needed), std::to_string(put.free)}});
        else
            facade_.SendTaskText(100, kFailed, {"ID_DRIVE_NO_ENTRIES_LEFT", {}});
        return;
    case DriveShow::Outcome::Blocked:
        task_.result = zu::kFail;
        facade_.SendTaskText(100, kFailed, drive_->Describe(DriveShow::Leftover::Blocked));
        return;
    case DriveShow::Outcome::Removed:
        task_.result = zu::kFail;
        facade_.SendTaskText(100, kFailed, {"ID_DRIVE_REMOVED_KEPT", {}});
        return;
    case DriveShow::Outcome::RemovedWithJournal:
        task_.result = zu::kFail;
        facade_.SendTaskText(100, kFailed, {"ID_DRIVE_REMOVED_JOURNAL", {}});
        return;
    case DriveShow::Outcome::RemovedAmongMoves:
        task_.result = zu::kFail;
        facade_.SendTaskText(100, kFailed, {"ID_DRIVE_REMOVED_MOVES", {}});
        return;
    }
}
