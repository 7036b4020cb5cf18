/*
 * Takes a firmware file from the user, hands its path to the facade and follows the task through
 * events sent back to this dialog. OnUpdate starts the task, event() turns progress into list
 * lines and a bar value, and the end event queues TellResult. The running_ flag ties these steps
 * together: while it is set, reject() refuses to close.
 */
#include "devices/CUpdateFirmwareDialog.h"

#include "kit/KitBrowseEdit.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "ResultCodes.h"
#include "client/TaskProgressMessage.h"
#include "client/UIDataServer.h"
#include "devices/TaskProgressList.h"

#include <QApplication>
#include <QMetaObject>
#include <QProgressBar>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CUpdateFirmwareDialog::CUpdateFirmwareDialog(UIDataServer& facade, QWidget* parent) : QDialog(parent), facade_(facade)
{
    KitIds::Set(this, IDD);
    const LanguageTexts& texts = LanguageTexts::Instance();
    setWindowTitle(texts.GetText("ID_UPDATEFIRMWARE"));

    auto* label = new QLabel(texts.GetText("IDC_SELECT_FIRMWARE"), this);
    KitIds::Set(label, IDC_CHOOSE_LABEL);
    path_ = new KitBrowseEdit(KitBrowseEdit::File, this);
    KitIds::Set(path_, IDC_FIRMWARE_PATH);
    path_->SetNames(texts.GetName("IDC_SELECT_FIRMWARE"), texts.GetName("ACC_BROWSE"));
    update_ = new QPushButton(texts.GetText("ID_UPDATEFIRMWARE_BUTTON"), this);
    KitIds::Set(update_, IDC_UPDATE_BUTTON);
    update_->setDefault(true);
    cancel_ = new QPushButton(texts.GetText("IDC_CANCEL"), this);
    KitIds::Set(cancel_, IDC_CANCEL_BUTTON);
    for (QPushButton* button : {update_, cancel_})
        button->setMinimumWidth(100);

    progressList_ = new TaskProgressList(this);
    KitIds::Set(progressList_, IDC_PROGRESS_LIST);
    progressList_->setMinimumHeight(90);
    progressList_->setAccessibleName(texts.GetName("ACC_TASK_LOG"));
    progressBar_ = new QProgressBar(this);
    // The bar counts in percent because event() stores the result of BarPercent in it unchanged.
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setAccessibleName(texts.GetName("ACC_PROGRESS"));

    auto* row = new QHBoxLayout();
    row->addWidget(label);
    row->addWidget(path_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(update_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addLayout(row);
    layout->addWidget(progressList_, 1);
    layout->addWidget(progressBar_);
    layout->addLayout(buttons);

    connect(update_, &QPushButton::clicked, this, &CUpdateFirmwareDialog::OnUpdate);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 300);
}

CUpdateFirmwareDialog::~CUpdateFirmwareDialog()
{
    // The destructor body runs before Qt deletes the child widgets, so the list and the bar still
    // exist while the facade lets go of this window.
    facade_.EndTaskWindow(this);  // joins the ended task
}

void CUpdateFirmwareDialog::OnUpdate()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    const QString path = path_->Text();
    // An empty path is turned away before any state changes, so the button stays enabled and the
    // user can pick a file and press it again.
    if (path.isEmpty()) {
        KitMessageBox::Show(this, texts.GetText("ID_FIRMWARE_ERROR"), KitMessageBox::Ok, texts.GetLanguageId());
        return;
    }
    // Disabled before the start, so a second click cannot begin another update while this one
    // runs.
    update_->setEnabled(false);
    progressList_->clear();
    progressBar_->setValue(0);
    // Set before the call, so that an end event handled during the start could not be overwritten
    // and leave the dialog refusing to close.
    running_ = true;
    facade_.StartFirmwareUpdate(this, path);
}

bool CUpdateFirmwareDialog::event(QEvent* event)
{
    if (event->type() == WM_TASK_PROGRESS) {
        const TaskProgressMessage& message = static_cast<TaskProgressEvent*>(event)->Message();
        progressList_->AddLine(message);
        // The new value depends on the bar's present value as well as on the message, which is why
        // OnUpdate resets the bar to 0 first.
        progressBar_->setValue(TaskProgressList::BarPercent(progressBar_->value(), message));
        return true;
    }
    if (event->type() == WM_TASK_ENDED) {
        // Cleared here and not in TellResult, so closing is allowed again before the result box
        // appears.
        running_ = false;
        // Told once the event has been handled, so that the box does not hold the task's lines.
        QMetaObject::invokeMethod(this, &CUpdateFirmwareDialog::TellResult, Qt::QueuedConnection);
        return true;
    }
    return QDialog::event(event);
}

void CUpdateFirmwareDialog::TellResult()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    // A missing task counts as a failure, as does every result other than kOk; the pointer is
    // tested first because the result is read through it.
    const bool done = facade_.deviceTask && facade_.deviceTask->result == zu::kOk;
    KitMessageBox::Show(this, texts.GetText(done ? "ID_FIRMWARE_SUCE" : "ID_FIRMWARE_ERROR"), KitMessageBox::Ok,
                        texts.GetLanguageId());
}

// QDialog also routes Escape and the window's close button here, so this one check covers them as
// well as the Cancel button.
void CUpdateFirmwareDialog::reject()
{
    if (running_) {
        const LanguageTexts& texts = LanguageTexts::Instance();
        KitMessageBox::Show(this, texts.GetText("ID_FIRMWARE_BUSY"), KitMessageBox::Ok, texts.GetLanguageId());
        return;
    }
    QDialog::reject();
}
