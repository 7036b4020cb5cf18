#pragma once

#include <QDialog>

class KitBrowseEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class TaskProgressList;
class UIDataServer;

// Sends a firmware file that the user picks to the connected controller on the device
// task's thread, shows its progress and tells whether it worked. One attempt per opening;
// the update cannot be stopped, so the dialog stays until it has ended.
class CUpdateFirmwareDialog : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        IDD = 469,
        IDC_FIRMWARE_PATH = 1140,
        IDC_UPDATE_BUTTON = 1142,
        IDC_CANCEL_BUTTON = 2,
        IDC_CHOOSE_LABEL = 1141,
        IDC_PROGRESS_LIST = 1179,
    };

    explicit CUpdateFirmwareDialog(UIDataServer& facade, QWidget* parent = nullptr);
    ~CUpdateFirmwareDialog() override;

    void OnUpdate();

    KitBrowseEdit* FirmwarePath() const { return path_; }
    QPushButton* UpdateButton() const { return update_; }
    QPushButton* CancelButton() const { return cancel_; }
    TaskProgressList* ProgressList() const { return progressList_; }
    QProgressBar* ProgressBar() const { return progressBar_; }

    // While the update runs the dialog says why it stays.
    void reject() override;

protected:
    bool event(QEvent* event) override;

private:
    void TellResult();

    UIDataServer& facade_;
    KitBrowseEdit* path_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* cancel_ = nullptr;
    TaskProgressList* progressList_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    bool running_ = false;  // an update started here has not ended yet
};
