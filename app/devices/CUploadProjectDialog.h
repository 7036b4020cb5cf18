#pragma once

#include <QDateTime>
#include <QDialog>

class KitBrowseEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class TaskProgressList;
class UIDataServer;

// Reads the project file back from the connected controller into a ".dmx" file that the
// user names in a folder; the upload's lines appear in a list. Opening the file is left
// to the user.
class CUploadProjectDialog : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        IDD = 467,
        IDC_SAVE_DIRECTORY = 1130,
        IDC_FILE_NAME = 1011,
        IDC_UPLOAD_BUTTON = 1120,
        IDC_PROGRESS_LIST = 1179,
        IDC_SAVE_PATH_LABEL = 1137,
        IDC_FILE_NAME_LABEL = 1138,
    };

    explicit CUploadProjectDialog(UIDataServer& facade, QWidget* parent = nullptr);
    ~CUploadProjectDialog() override;

    // The proposed name of an upload at that local time: "Upload-YYYY-MMDD-HHhMMmSSs".
    static QString ProposedName(const QDateTime& time);

    void OnUpload();

    KitBrowseEdit* SaveDirectory() const { return saveDirectory_; }
    QLineEdit* FileName() const { return fileName_; }
    TaskProgressList* ProgressList() const { return progressList_; }
    QPushButton* UploadButton() const { return upload_; }

    void reject() override;

protected:
    bool event(QEvent* event) override;

private:
    void OnTaskEnded();

    UIDataServer& facade_;
    bool closeAfterStop_ = false;  // a stop was confirmed: the dialog goes once the task has ended
    KitBrowseEdit* saveDirectory_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    TaskProgressList* progressList_ = nullptr;
    QPushButton* upload_ = nullptr;
};
