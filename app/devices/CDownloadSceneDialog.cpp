/*
 * Lets the user send chosen parts of a show to a controller or into a drive's root, and shows how
 * the work goes. StartDownload hands five step flags and the target to the facade, whose task
 * reports back through events: a progress event adds a line and moves the bar, the ended event
 * gives the start buttons back. Closing while a task runs only requests a stop, and the dialog
 * then normally stays until OnTaskEnded closes it. The constructor fills the lists before
 * connecting their signals, and the destructor detaches from the facade.
 */
#include "devices/CDownloadSceneDialog.h"

#include "DmxLog.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "kit/KitResources.h"
#include "client/DriveShow.h"
#include "client/IPanelObserver.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "ResultCodes.h"
#include "devices/TaskProgressList.h"
#include "client/TaskProgressMessage.h"
#include "client/UIDataServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Static, so a later dialog starts from the index an earlier one left. It is a position in the
// list and not a drive name, which is why FillDriveList checks it against the present count.
int CDownloadSceneDialog::rememberedDrive = 0;

namespace {

// The one id serves both as the control's id and as the icon's resource id. The pixmap is
// requested at 28 pixels and centred in a fixed 32 pixel label, which leaves a margin of 2 pixels
// around it.
QLabel* Picture(int resourceId, QWidget* parent)
{
    auto* label = new QLabel(parent);
    KitIds::Set(label, resourceId);
    label->setPixmap(KitResources::Icon(resourceId).pixmap(28, 28));
    label->setFixedSize(32, 32);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Returns the button pressed, which callers with a question compare with KitMessageBox::AnswerYes.
int Ask(QWidget* owner, const char* key, KitMessageBox::Buttons buttons)
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    return KitMessageBox::Show(owner, texts.GetText(key), buttons, texts.GetLanguageId());
}

}  // namespace

CDownloadSceneDialog::CDownloadSceneDialog(UIDataServer& facade, std::shared_ptr<const DriveSource> drives,
                                           QWidget* parent)
    : QDialog(parent), facade_(facade), driveSource_(std::move(drives))
{
    KitResources::Init();
    KitIds::Set(this, IDD);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    areaList_ = new QComboBox(this);
    KitIds::Set(areaList_, IDC_AREA_LIST);
    areaList_->setMinimumWidth(200);

    auto* stepsBox = new QGroupBox(this);
    auto* stepsLayout = new QVBoxLayout(stepsBox);
    // StartDownload passes these boxes to the facade by position, steps_[0] to steps_[4]. Moving a
    // row here without changing that call would make a box switch a different part of the
    // download.
    const struct {
        int id;
        const char* key;
    } boxes[] = {{IDC_SCENE_DATA, "ID_DOWNLOAD_SCENE_DATA"},
                 {IDC_TIME_TRIGGER_DATA, "ID_DOWNLOAD_TIME_TRIGGER_DATA"},
                 {IDC_PROJECT_DATA, "ID_DOWNLOAD_PROJECT_DATA"},
                 {IDC_PORT_TRIGGER, "ID_DOWNLOAD_PORT_TRIGGER"},
                 {IDC_SCENE_JUMP_INFO, "ID_DOWNLOAD_SCENE_JUMP_INFO"}};
    for (const auto& box : boxes) {
        auto* check = new QCheckBox(LanguageTexts::Instance().GetControlText(box.key), stepsBox);
        KitIds::Set(check, box.id);
        check->setChecked(true);
        stepsLayout->addWidget(check);
        steps_.push_back(check);
    }

    // The captions given to the two buttons here last only until the language texts replace them
    // near the end of the constructor.
    toDevice_ = new QPushButton(QStringLiteral("Download to devie"), this);
    KitIds::Set(toDevice_, IDC_DOWNLOAD_TO_DEVICE);
    toDevice_->setDefault(true);
    controller_ = new QLabel(this);
    // The label shows a controller's name, and plain text keeps markup characters in that name
    // from being interpreted.
    controller_->setTextFormat(Qt::PlainText);
    controller_->setWordWrap(true);
    toDrive_ = new QPushButton(QStringLiteral("Download to dir"), this);
    KitIds::Set(toDrive_, IDC_DOWNLOAD_TO_DRIVE);
    driveList_ = new QComboBox(this);
    KitIds::Set(driveList_, IDC_DRIVE_LIST);
    driveList_->setMinimumWidth(160);

    progressList_ = new TaskProgressList(this);
    KitIds::Set(progressList_, IDC_PROGRESS_LIST);
    progressList_->setMinimumSize(380, 300);
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);

    auto* left = new QGridLayout();
    left->addWidget(Picture(IDB_AREA_PICTURE, this), 0, 0);
    left->addWidget(areaList_, 0, 1, 1, 2);
    left->addWidget(stepsBox, 1, 0, 1, 3);
    left->addWidget(Picture(IDB_DEVICE_PICTURE, this), 2, 0);
    left->addWidget(toDevice_, 2, 1, 1, 2);
    left->addWidget(controller_, 3, 1, 1, 2);
    left->addWidget(Picture(IDB_DRIVE_PICTURE, this), 4, 0);
    left->addWidget(driveList_, 4, 1, 1, 2);
    left->addWidget(toDrive_, 5, 1, 1, 2);
    left->setRowStretch(6, 1);
    left->setColumnStretch(1, 1);

    auto* right = new QVBoxLayout();
    right->addWidget(progressList_, 1);
    right->addWidget(progressBar_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    // The lists are filled before the signals are connected, so adding items does not change the
    // current area by itself. FillDriveList may already start a task that reports to this window,
    // so the progress list and bar have to exist by now.
    FillAreaList();
    FillDriveList();
    const LanguageTexts& texts = LanguageTexts::Instance();
    setWindowTitle(texts.GetText("IDD_DOWNLOADSCENE"));
    toDevice_->setText(texts.GetText("ID_DOWNLOAD"));
    toDrive_->setText(texts.GetControlText("ID_DOWNLOAD_TO_DIR"));
    areaList_->setAccessibleName(texts.GetName("ID_AREA"));
    driveList_->setAccessibleName(texts.GetName("ACC_DRIVE"));
    progressList_->setAccessibleName(texts.GetName("ACC_TASK_LOG"));
    progressBar_->setAccessibleName(texts.GetName("ACC_PROGRESS"));
    ShowController();
    facade_.AddObserver(this);

    connect(areaList_, &QComboBox::currentIndexChanged, this, &CDownloadSceneDialog::OnAreaChanged);
    connect(toDevice_, &QPushButton::clicked, this, &CDownloadSceneDialog::OnDownloadToDevice);
    connect(toDrive_, &QPushButton::clicked, this, &CDownloadSceneDialog::OnDownloadToDrive);
    resize(760, 420);
}

CDownloadSceneDialog::~CDownloadSceneDialog()
{
    // Leaving the observer list first means no controller change is delivered to a dialog that is
    // being torn down while the task is wound up.
    facade_.RemoveObserver(this);
    facade_.EndTaskWindow(this);  // stops a running task, joins an ended one
}

QCheckBox* CDownloadSceneDialog::StepBox(int id) const { return KitIds::Find<QCheckBox>(this, id); }

void CDownloadSceneDialog::FillAreaList()
{
    JsonRequest request;
    // The code below reads the filled list straight away, so it relies on the callback having run
    // for every area before Send returns.
    facade_.Send("ForEachArea", request, [this](EventData* reply) {
        areaList_->addItem(QString::fromStdString(reply->GetString("name")), reply->GetInt("id"));
    });
    if (areaList_->count() == 0)
        return;
    // What is shown is what a download sends: the current area, or when there is none the
    // first area with scenes (else the first area) made current.
    const int current = areaList_->findData(facade_.CurrentAreaId());
    if (current >= 0) {
        areaList_->setCurrentIndex(current);
        return;
    }
    // With scene counts of 0, 0 and 4 the loop stops at index 2; when no area has scenes, index 0
    // stays proposed.
    int proposed = 0;
    for (int i = 0; i < areaList_->count(); ++i) {
        int scenes = 0;
        JsonRequest count;
        count.AddInt("area_id", areaList_->itemData(i).toInt());
        facade_.Send("GetCountOfScene", count, [&scenes](EventData* reply) { scenes = reply->GetInt("count"); });
        if (scenes > 0) {
            proposed = i;
            break;
        }
    }
    areaList_->setCurrentIndex(proposed);
    // Called directly because the signal is not connected yet. Even if it were, proposing index 0
    // would emit nothing, as a combo box already selects its first item when that is added.
    OnAreaChanged(proposed);
}

void CDownloadSceneDialog::FillDriveList()
{
    drives_.clear();
    if (!driveSource_ || !driveSource_->List(drives_)) {
        DmxLog(kLogError, "Download", "the drives cannot be listed");
        // A failed listing may have left some entries behind; they are dropped so that drives_
        // matches the empty combo box.
        drives_.clear();
        return;
    }
    // Combo box row i and drives_[i] must stay the same drive, because OnDownloadToDrive uses the
    // row to look up root and file system. Sorting or filtering only one of them would write to
    // the wrong drive.
    for (int i = 0; i < static_cast<int>(drives_.size()); ++i) {
        const DriveRoot& drive = drives_[i];
        DmxLog(kLogInfo, "Download", "%s: %s %s", drive.root.toUtf8().constData(),
               drive.removable ? "removable" : "fixed", drive.fileSystem.toUtf8().constData());
        driveList_->addItem(drive.root);
        driveList_->setItemData(i, drive.root, Qt::ToolTipRole);
        // The last removable drive wins: for fixed, removable, removable the remembered index
        // becomes 2.
        if (drive.removable)
            rememberedDrive = i;
    }
    // An index kept from an earlier dialog can be too large now. A remembered 3 with two drives
    // listed gives -1, no selection, which OnDownloadToDrive turns down.
    driveList_->setCurrentIndex(rememberedDrive < driveList_->count() ? rememberedDrive : -1);
    // A drive that an interrupted download left half swapped is finished (or cleared) now,
    // before a controller reads it; the list tells which.
    std::vector<QString> leftovers;
    for (const DriveRoot& drive : drives_)
        if (DriveShow::HasLeftovers(drive.root.toStdString()))
            leftovers.push_back(drive.root);
    // The check runs as a device task too, so it is left out while another one is running.
    if (!leftovers.empty() && !(facade_.deviceTask && facade_.deviceTask->running))
        facade_.StartDriveCheck(this, leftovers);
}

void CDownloadSceneDialog::OnAreaChanged(int index)
{
    // No selection is passed on as area -1.
    const QVariant data = index >= 0 ? areaList_->itemData(index) : QVariant();
    // The panes show the current area: they follow the choice.
    facade_.SetCurrentArea(data.isValid() ? data.toInt() : -1);
}

void CDownloadSceneDialog::OnDownloadToDevice()
{
    progressList_->clear();
    // An empty work directory selects the controller as the target.
    StartDownload(QString());
}

void CDownloadSceneDialog::OnDownloadToDrive()
{
    progressList_->clear();
    const int index = driveList_->currentIndex();
    if (index < 0 || index >= static_cast<int>(drives_.size()) || drives_[index].root.isEmpty())
        return;
    // Any file system name other than exactly FAT32, an empty one included, needs the user's
    // consent before files are written.
    if (drives_[index].fileSystem != QLatin1String("FAT32") &&
        Ask(this, "ID_DOWNSCEN_DEVMSG", KitMessageBox::YesNo) != KitMessageBox::AnswerYes)
        return;
    StartDownload(drives_[index].root);
    // Set after the call, because StartDownload clears the flag for both kinds of target.
    toDriveRunning_ = true;
}

void CDownloadSceneDialog::StartDownload(const QString& workDirectory)
{
    toDriveRunning_ = false;
    progressBar_->setValue(0);
    facade_.StartDownload(this, steps_[0]->isChecked(), steps_[1]->isChecked(), steps_[2]->isChecked(),
                          steps_[3]->isChecked(), steps_[4]->isChecked(), workDirectory);
    // Another start would first have to wait for this task: none until it has ended.
    SetStartsEnabled(false);
    // A choice of area while the task holds the engine would wait for it, and the task
    // for this window: the list stays locked until the task's closing line.
    areaList_->setEnabled(false);
}

bool CDownloadSceneDialog::event(QEvent* event)
{
    // The ended event is separate from the closing progress line: the line unlocks the area list,
    // while the start buttons wait for this event. Both task events are consumed here and don't
    // reach QDialog.
    if (event->type() == WM_TASK_ENDED) {
        OnTaskEnded();
        return true;
    }
    if (event->type() != WM_TASK_PROGRESS)
        return QDialog::event(event);
    // The cast relies on WM_TASK_PROGRESS being carried by no event class other than
    // TaskProgressEvent.
    AddProgressLine(static_cast<TaskProgressEvent*>(event)->Message());
    return true;
}

void CDownloadSceneDialog::AddProgressLine(const TaskProgressMessage& message)
{
    progressList_->AddLine(message);
    // The new position is worked out from the bar's present value together with the message.
    progressBar_->setValue(TaskProgressList::BarPercent(progressBar_->value(), message));
    if (!message.closing)
        return;
    areaList_->setEnabled(true);
    // Only a download to a drive gets the extra box when its result is kNoLink; for a download to
    // the controller the lines in the list have to do.
    if (toDriveRunning_ && facade_.deviceTask && facade_.deviceTask->result == zu::kNoLink) {
        // Told once the task thread has gone on, so that it does not wait for the box.
        QMetaObject::invokeMethod(this, &CDownloadSceneDialog::TellNoController, Qt::QueuedConnection);
    }
    toDriveRunning_ = false;
}

void CDownloadSceneDialog::Notify(IPanelObserver*, int code, intptr_t)
{
    if (code == PanelEvent::ControllerChanged)
        ShowController();
}

void CDownloadSceneDialog::ShowController()
{
    const std::string name = facade_.ControllerInUse();
    const LanguageTexts& texts = LanguageTexts::Instance();
    controller_->setText(name.empty() ? texts.GetControlText("ID_DOWNLOAD_NO_CONTROLLER")
                                      : texts.GetControlText("ID_DOWNLOAD_SENDS_TO").arg(QString::fromStdString(name)));
    // Assistive tools read the target together with the button, so the description has to change
    // whenever the label does.
    toDevice_->setAccessibleDescription(controller_->text());
}

void CDownloadSceneDialog::TellNoController() { Ask(this, "ID_DOWNSCEN_NODEVICE", KitMessageBox::Ok); }

void CDownloadSceneDialog::SetStartsEnabled(bool enabled)
{
    toDevice_->setEnabled(enabled);
    toDrive_->setEnabled(enabled);
}

void CDownloadSceneDialog::OnTaskEnded()
{
    SetStartsEnabled(true);
    // Unlocks the list again in case the task ended without a closing line.
    areaList_->setEnabled(true);
    if (!closeAfterStop_)
        return;
    closeAfterStop_ = false;
    // A task that ran to its end anyway (the stop came too late to undo anything) stays
    // shown, its last line saying what the controller or the drive holds.
    if (facade_.deviceTask && facade_.deviceTask->result == zu::kOk)
        return;
    // The base class is called so that the user is not asked a second time.
    QDialog::reject();
}

// With no task running the dialog closes at once. Otherwise the user must confirm, and a confirmed
// stop that the facade accepts leaves the closing to OnTaskEnded.
void CDownloadSceneDialog::reject()
{
    if (facade_.deviceTask && facade_.deviceTask->running) {
        // A stop asked for already: the dialog goes when the task has ended.
        if (closeAfterStop_)
            return;
        // Read before the question, since the wording depends on whether the task involves a
        // controller.
        const bool toController = facade_.deviceTask->withController;
        if (Ask(this, toController ? "ID_DOWNSCEN_STOPMSG" : "ID_DOWNSCEN_DLGMSG", KitMessageBox::YesNo) !=
            KitMessageBox::AnswerYes)
            return;
        // The window does not wait for the task: it stays, answering, with the task's
        // lines, until the task has taken the stop or the controller has answered.
        closeAfterStop_ = true;
        if (facade_.RequestStop(this))
            return;
        // The stop was not accepted, so there is no ended event to wait for: the flag is withdrawn
        // and the dialog closes right here.
        closeAfterStop_ = false;
    }
    QDialog::reject();
}
