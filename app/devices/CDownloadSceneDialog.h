#pragma once

#include "client/IPanelObserver.h"
#include "devices/DriveSource.h"

#include <QDialog>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TaskProgressList;
class UIDataServer;
struct TaskProgressMessage;

// Sends the current project's show to the connected controller, or writes it as files
// into the root of a drive that a controller reads. The user picks the parts to send and
// the area, and follows the download's lines in a list. It names the controller a download
// to the controller goes to, and follows the facade when that changes.
class CDownloadSceneDialog : public QDialog, public IPanelObserver {
    Q_OBJECT
public:
    enum Control : int {
        IDD = 407,
        IDC_AREA_LIST = 1118,
        IDC_PROGRESS_LIST = 1179,
        IDC_SCENE_DATA = 1068,
        IDC_TIME_TRIGGER_DATA = 1069,
        IDC_PROJECT_DATA = 1171,
        IDC_PORT_TRIGGER = 1071,
        IDC_SCENE_JUMP_INFO = 1074,
        IDC_DRIVE_LIST = 1181,
        IDC_DOWNLOAD_TO_DEVICE = 1124,
        IDC_DOWNLOAD_TO_DRIVE = 1125,
        IDB_DEVICE_PICTURE = 408,
        IDB_DRIVE_PICTURE = 409,
        IDB_AREA_PICTURE = 440,
    };

    // The drive list selects this index when it opens and no drive is removable; it
    // becomes the last removable drive's index whenever there is one.
    static int rememberedDrive;

    CDownloadSceneDialog(UIDataServer& facade, std::shared_ptr<const DriveSource> drives,
                         QWidget* parent = nullptr);
    ~CDownloadSceneDialog() override;

    void OnDownloadToDevice();
    void OnDownloadToDrive();

    QComboBox* AreaList() const { return areaList_; }
    QComboBox* DriveList() const { return driveList_; }
    TaskProgressList* ProgressList() const { return progressList_; }
    QProgressBar* ProgressBar() const { return progressBar_; }
    QLabel* ControllerLabel() const { return controller_; }
    QCheckBox* StepBox(int id) const;

    // Closing while a task runs asks first (the close box and Escape alike).
    void reject() override;
    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;

protected:
    bool event(QEvent* event) override;

private:
    void FillAreaList();
    void FillDriveList();
    void OnAreaChanged(int index);
    void AddProgressLine(const TaskProgressMessage& message);
    void StartDownload(const QString& workDirectory);
    void TellNoController();
    void ShowController();
    // The task thread has returned: the buttons come back, and a dialog whose stop was
    // confirmed closes unless the task ran to its end anyway.
    void OnTaskEnded();
    void SetStartsEnabled(bool enabled);

    UIDataServer& facade_;
    std::shared_ptr<const DriveSource> driveSource_;
    std::vector<DriveRoot> drives_;
    // The step boxes in the order the download takes its flags.
    std::vector<QCheckBox*> steps_;
    QComboBox* areaList_ = nullptr;
    QComboBox* driveList_ = nullptr;
    TaskProgressList* progressList_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* toDevice_ = nullptr;
    QPushButton* toDrive_ = nullptr;
    QLabel* controller_ = nullptr;  // names the controller a download to it reaches
    bool toDriveRunning_ = false;  // a download to a drive started here and not yet ended
    bool closeAfterStop_ = false;  // a stop was confirmed: the dialog goes once the task has ended
};
