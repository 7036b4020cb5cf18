/*
 * Builds a target path from a folder and a file name, starts the upload through the facade and
 * lists the progress that comes back as events. While a task runs, closing takes two steps:
 * reject() asks and requests a stop, then the end event reaches OnTaskEnded, which really closes
 * the dialog. The closeAfterStop_ flag carries that decision from the first step to the second.
 */
#include "devices/CUploadProjectDialog.h"

#include "devices/TaskProgressList.h"
#include "kit/KitBrowseEdit.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "client/LanguageTexts.h"
#include "client/ProjectNames.h"
#include "client/TaskProgressMessage.h"
#include "client/UIDataServer.h"
#include "core/manager/FileReader.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

CUploadProjectDialog::CUploadProjectDialog(UIDataServer& facade, QWidget* parent) : QDialog(parent), facade_(facade)
{
    KitIds::Set(this, IDD);
    setWindowTitle(QStringLiteral("Upload"));
    const LanguageTexts& texts = LanguageTexts::Instance();

    auto* pathLabel = new QLabel(texts.GetText("IDC_SELECT_PROJECTNAME"), this);
    KitIds::Set(pathLabel, IDC_SAVE_PATH_LABEL);
    saveDirectory_ = new KitBrowseEdit(KitBrowseEdit::Folder, this);
    KitIds::Set(saveDirectory_, IDC_SAVE_DIRECTORY);
    auto* nameLabel = new QLabel(texts.GetText("IDC_FILENAME"), this);
    KitIds::Set(nameLabel, IDC_FILE_NAME_LABEL);
    fileName_ = new QLineEdit(this);
    KitIds::Set(fileName_, IDC_FILE_NAME);
    saveDirectory_->SetNames(texts.GetName("IDC_SELECT_PROJECTNAME"), texts.GetName("ACC_BROWSE"));
    fileName_->setAccessibleName(texts.GetName("IDC_FILENAME"));
    upload_ = new QPushButton(texts.GetText("IDC_UPLOAD"), this);
    KitIds::Set(upload_, IDC_UPLOAD_BUTTON);
    upload_->setDefault(true);
    upload_->setMinimumWidth(110);
    progressList_ = new TaskProgressList(this);
    KitIds::Set(progressList_, IDC_PROGRESS_LIST);
    progressList_->setMinimumHeight(200);
    progressList_->setAccessibleName(texts.GetName("ACC_TASK_LOG"));

    auto* fields = new QGridLayout();
    fields->addWidget(pathLabel, 0, 0);
    fields->addWidget(saveDirectory_, 0, 1);
    fields->addWidget(nameLabel, 1, 0);
    fields->addWidget(fileName_, 1, 1);
    // Row 0, column 2, spanning two rows and one column: the button stands beside both fields,
    // while column 1 takes the spare width.
    fields->addWidget(upload_, 0, 2, 2, 1);
    fields->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addLayout(fields);
    layout->addWidget(progressList_, 1);

    saveDirectory_->SetText(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Proposed once, when the dialog opens. A second upload with the name left as it is leads to
    // the same path, and so to the replace question if the first file is there.
    fileName_->setText(ProposedName(QDateTime::currentDateTime()));
    connect(upload_, &QPushButton::clicked, this, &CUploadProjectDialog::OnUpload);
    resize(620, 380);
}

CUploadProjectDialog::~CUploadProjectDialog()
{
    facade_.EndTaskWindow(this);  // stops a running task, joins an ended one
}

QString CUploadProjectDialog::ProposedName(const QDateTime& time)
{
    return ProjectNames::TimestampedName("Upload", time);
}

void CUploadProjectDialog::OnUpload()
{
    const QString folder = saveDirectory_->Text();
    const QString name = fileName_->text();
    const LanguageTexts& texts = LanguageTexts::Instance();
    // Checked before the path is built, because QDir::filePath returns an absolute name unchanged
    // and would then ignore the chosen folder.
    if (!ProjectNames::IsPlainName(name)) {
        KitMessageBox::Show(this, texts.GetText("ID_UPLOAD_BADNAME"), KitMessageBox::Ok, texts.GetLanguageId());
        return;
    }
    // The extension is always appended: "show" becomes "show.dmx", and "show.dmx" becomes
    // "show.dmx.dmx".
    const QString path = QDir(folder).filePath(name + QStringLiteral(".dmx"));
    if (zuvaro::dmx::FileReader::IsReadableFile(path.toStdString())) {
        // Any answer but Yes leaves before the task starts, with the fields unchanged and the
        // button still enabled.
        if (KitMessageBox::Show(this, QStringLiteral("File exists - do you want to replace the existing file ?"),
                                KitMessageBox::YesNo, texts.GetLanguageId()) != KitMessageBox::AnswerYes)
            return;
    }
    facade_.StartUpload(this, path);
    // Another start would first have to wait for this task: none until it has ended.
    upload_->setEnabled(false);
}

void CUploadProjectDialog::OnTaskEnded()
{
    // Done for every end, whether the task finished or was stopped, so the user can start another
    // upload if the dialog stays.
    upload_->setEnabled(true);
    if (!closeAfterStop_)
        return;
    closeAfterStop_ = false;
    // Calls the base version, since this class's reject() would look at the task again and might
    // repeat the question.
    QDialog::reject();
}

bool CUploadProjectDialog::event(QEvent* event)
{
    if (event->type() == WM_TASK_ENDED) {
        OnTaskEnded();
        return true;
    }
    if (event->type() != WM_TASK_PROGRESS)
        return QDialog::event(event);
    progressList_->AddLine(static_cast<TaskProgressEvent*>(event)->Message());
    return true;
}

void CUploadProjectDialog::reject()
{
    // Looks at the facade's task rather than at a flag of this dialog; with no task, or one that
    // no longer runs, the dialog closes at once.
    if (facade_.deviceTask && facade_.deviceTask->running) {
        if (closeAfterStop_)
            return;  // the dialog goes when the task has ended
        const int answer = KitMessageBox::Show(this, QStringLiteral("processing, are you sure to close the dialog?"),
                                               KitMessageBox::YesNo, LanguageTexts::Instance().GetLanguageId());
        if (answer != KitMessageBox::AnswerYes)
            return;
        // Set before the request, so an end event handled during the call already finds the
        // decision to close.
        closeAfterStop_ = true;
        if (facade_.RequestStop(this))
            return;
        // The request was not taken up, so no end event is waited for: the flag is cleared and the
        // dialog closes directly below.
        closeAfterStop_ = false;
    }
    QDialog::reject();
}
