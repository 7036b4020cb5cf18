#pragma once

#include <QDialog>

class KitBrowseEdit;
class QLabel;
class QPushButton;
class UIDataServer;

// Sends a firmware file that the user picks to the connected controller with one engine
// command, on the GUI thread, and tells whether it worked. One attempt per opening.
class CUpdateFirmwareDialog : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        IDD = 469,
        IDC_FIRMWARE_PATH = 1140,
        IDC_UPDATE_BUTTON = 1142,
        IDC_CANCEL_BUTTON = 2,
        IDC_CHOOSE_LABEL = 1141,
    };

    explicit CUpdateFirmwareDialog(UIDataServer& facade, QWidget* parent = nullptr);

    void OnUpdate();

    KitBrowseEdit* FirmwarePath() const { return path_; }
    QPushButton* UpdateButton() const { return update_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    UIDataServer& facade_;
    KitBrowseEdit* path_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
