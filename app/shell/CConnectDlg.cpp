/*
 * Builds the start-up dialog that picks a way of working and a device, and feeds its lists from a
 * scan on a thread of its own. The constructor fills the lists from the facade; StartScan then
 * runs the scan, whose answers come back through KitRelay to SetDevices on the GUI thread. accept
 * copies the shown kind and device to the facade. ScanResult is shared by the scan thread, the
 * relayed job and the dialog, under its mutex. HandOverScan or the destructor settles who joins
 * the thread.
 */
#include "shell/CConnectDlg.h"

#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"
#include "kit/KitRelay.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <utility>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* MakePicture(const QString& caption, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(caption);
    // A checkable button toggles itself on a click. The three pictures share no button group, so
    // UpdatePictures has to keep one of them highlighted at a time.
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setMinimumSize(180, 110);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Plain and highlighted looks of the three pictures.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { background: #f4f6f9; color: #44546a; border: 1px solid #c9d2de;"
        " border-radius: 6px; font-size: 16pt; font-weight: bold; }"
        "QToolButton:checked { background: #365f91; color: white; border-color: #1f3b5e; }"
        "QToolButton:disabled { color: #b0b8c4; background: #fafafa; }"
        // A stored kind without devices stays the chosen one, shown highlighted but greyed.
        "QToolButton:checked:disabled { background: #8fa5c2; color: #eef2f7; border-color: #6f86a4; }"));
    return button;
}

// Fills the list; the entry shown stays shown when it is still there, else the first is.
void FillList(QComboBox* list, const std::vector<std::string>& names)
{
    // The shown text is read before clear() drops it. findText gives -1 for a name that is gone
    // and max turns that into 0: with B shown, a new list of C and B gives index 1, a list of C
    // alone gives index 0. An empty list stays at index -1, which lets the placeholder show.
    const QString shown = list->currentText();
    list->clear();
    for (const std::string& name : names)
        list->addItem(QString::fromUtf8(name.c_str(), static_cast<qsizetype>(name.size())));
    if (list->count() > 0)
        list->setCurrentIndex(std::max(0, list->findText(shown)));
}

}  // namespace

CConnectDlg::CConnectDlg(UIDataServer& facade, const QString& programDirectory, QWidget* parent)
    : QDialog(parent), facade_(facade)
{
    setObjectName(QStringLiteral("Connect"));
    setWindowTitle(QStringLiteral("Connect"));
    // Adding to windowFlags() keeps the dialog type. This is done before the dialog is shown,
    // because setWindowFlags hides a window that is already visible.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto* layout = new QVBoxLayout(this);

    const QString logoFile = QDir(programDirectory).filePath(QString::fromLatin1(kLogoPath));
    if (QFileInfo(logoFile).isFile()) {
        logo_ = new QLabel(this);
        logo_->setObjectName(QStringLiteral("LoginImage"));
        logo_->setAlignment(Qt::AlignCenter);
        // A file that is there but cannot be decoded leaves an empty label, and Logo() is still
        // not null.
        QImage image;
        if (image.load(logoFile))
            logo_->setPixmap(QPixmap::fromImage(image).scaledToHeight(64, Qt::SmoothTransformation));
        layout->addWidget(logo_);
    }

    auto* pictures = new QHBoxLayout();
    demo_ = MakePicture(QStringLiteral("Demo"), this);
    usb_ = MakePicture(QStringLiteral("USB"), this);
    network_ = MakePicture(QStringLiteral("Network"), this);
    pictures->addWidget(demo_);
    pictures->addWidget(usb_);
    pictures->addWidget(network_);
    layout->addLayout(pictures);

    auto* lists = new QGridLayout();
    usbList_ = new QComboBox(this);
    networkList_ = new QComboBox(this);
    // The lists go by their labels' names.
    usbList_->setAccessibleName(QStringLiteral("USB_DEVICE"));
    networkList_->setAccessibleName(QStringLiteral("NET_DEVICE"));
    lists->addWidget(new QLabel(QStringLiteral("USB_DEVICE："), this), 0, 0);
    lists->addWidget(usbList_, 0, 1);
    lists->addWidget(new QLabel(QStringLiteral("NET_DEVICE："), this), 1, 0);
    lists->addWidget(networkList_, 1, 1);
    lists->setColumnStretch(1, 1);
    layout->addLayout(lists);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("ConnectNote"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("color: #9c2a00;"));
    note_->hide();
    layout->addWidget(note_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    // Each press starts afresh. A press released off the button leaves the mark set without
    // reaching accept, and the next press would be refused for a change already seen.
    connect(ok_, &QPushButton::pressed, this, [this] { filledUnderOk_ = false; });
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // A kind without devices cannot be clicked; it may still be the stored choice.
    SetDevices({facade_.usbDevices, facade_.networkDevices});

    // A click marks the kind as the user's own choice, which keeps a scan started with preferUsb
    // from changing it later. Calling SetConnectType directly does not set this mark.
    const auto choose = [this](int kind) {
        kindClicked_ = true;
        SetConnectType(kind);
    };
    connect(demo_, &QToolButton::clicked, this, [choose] { choose(kConnectDemo); });
    connect(usb_, &QToolButton::clicked, this, [choose] { choose(kConnectUsb); });
    connect(network_, &QToolButton::clicked, this, [choose] { choose(kConnectNetwork); });
    UpdatePictures();
    resize(720, 330);
}

// Updates the pictures even when the kind is unchanged: a click on the highlighted picture has
// just unchecked it, and UpdatePictures checks it again. setChecked does not emit clicked, so this
// does not lead back to choose.
void CConnectDlg::SetConnectType(int kind)
{
    kind_ = kind;
    UpdatePictures();
}

void CConnectDlg::UpdatePictures()
{
    if (kind_ < kConnectDemo || kind_ > kConnectNetwork) {
        // Any other kind leaves the pictures as they are, but a click must still show.
        demo_->setChecked(false);
        usb_->setChecked(false);
        network_->setChecked(false);
        return;
    }
    demo_->setChecked(kind_ == kConnectDemo);
    usb_->setChecked(kind_ == kConnectUsb);
    network_->setChecked(kind_ == kConnectNetwork);
}

void CConnectDlg::ShowNote(const char* key)
{
    note_->setText(LanguageTexts::Instance().GetControlText(key));
    note_->show();
}

void CConnectDlg::accept()
{
    // What the dialog shows is what is handed over: nothing the user has not seen.
    const bool filledUnderOk = std::exchange(filledUnderOk_, false);
    // The network kind with an empty list is held back while the scan runs. Once the scan is done
    // it passes with an empty device name.
    if (kind_ == kConnectNetwork && !scanDone_ && networkList_->count() == 0) {
        ShowNote("ID_CONNECT_STILL_FILLING");
        return;
    }
    // The demo kind uses no device, so a changed list does not matter to it. The mark was cleared
    // above, so a second OK on the list now seen goes through.
    if (filledUnderOk && kind_ != kConnectDemo) {
        ShowNote("ID_CONNECT_LIST_CHANGED");
        return;
    }
    note_->hide();
    std::string device;
    if (kind_ == kConnectUsb)
        device = usbList_->currentText().toStdString();
    else if (kind_ == kConnectNetwork)
        device = networkList_->currentText().toStdString();
    facade_.connectType = kind_;  // first, so that what the facade tells names this kind's device
    facade_.SetCurrentDevice(kind_, device);
    QDialog::accept();
}

CConnectDlg::~CConnectDlg()
{
    // Destroying a joinable std::thread terminates the program, so this waits for the scan to end.
    // A job relayed but not yet run later finds its receiver null and does nothing.
    if (scanThread_.joinable())
        scanThread_.join();
}

void CConnectDlg::SetDevices(const Devices& devices)
{
    // A list that changes under a pressed OK was not seen when the press began.
    if (ok_ != nullptr && ok_->isDown())
        filledUnderOk_ = true;
    // Kept for WaitForScan, which returns a reference to it; the next SetDevices overwrites what
    // that reference shows.
    devices_ = devices;
    FillList(usbList_, devices.usb);
    FillList(networkList_, devices.network);
    const bool haveUsb = usbList_->count() > 0;
    const bool haveNetwork = networkList_->count() > 0;
    usb_->setEnabled(haveUsb);
    usbList_->setEnabled(haveUsb);
    network_->setEnabled(haveNetwork);
    networkList_->setEnabled(haveNetwork);
    ShowListPlaceholders();
}

// scanDone_ starts out true, so before StartScan an empty list reads as nothing found; from
// StartScan until the answers arrive it reads as searching.
void CConnectDlg::ShowListPlaceholders()
{
    // What an empty list means: still searching, or nothing found.
    const QString empty = LanguageTexts::Instance().GetControlText(scanDone_ ? "ID_CONNECT_NONE_FOUND"
                                                                              : "ID_CONNECT_SEARCHING");
    usbList_->setPlaceholderText(empty);
    networkList_->setPlaceholderText(empty);
}

// The scan thread and the relayed job hold shares of this, so a handed-over scan can finish after
// the dialog is gone. The mutex guards the other fields while the thread runs. An empty done means
// the answers were delivered or withdrawn, and the relayed job then calls nobody.
struct CConnectDlg::ScanResult {
    std::mutex mutex;
    bool finished = false;
    Devices found;
    QPointer<QObject> receiver;                    // whose thread `done` runs on
    std::function<void(const Devices&)> done;      // empty once handed over to nobody
};

void CConnectDlg::StartScan(std::function<Devices()> scan, bool preferUsb)
{
    // Assigning to a joinable std::thread would terminate the program, so an earlier scan is
    // waited for first.
    if (scanThread_.joinable())
        scanThread_.join();
    preferUsb_ = preferUsb;
    scanDone_ = false;
    ShowListPlaceholders();
    auto result = std::make_shared<ScanResult>();
    result->receiver = this;
    result->done = [this](const Devices& found) {
        // Set before SetDevices, whose placeholders read it; otherwise an empty result would still
        // say searching.
        scanDone_ = true;
        SetDevices(found);
        if (preferUsb_ && !kindClicked_ && !found.usb.empty())
            SetConnectType(kConnectUsb);
    };
    scanResult_ = result;
    scanThread_ = std::thread([result, scan = std::move(scan)] {
        // The scan runs before the mutex is taken, else HandOverScan would block the GUI thread
        // until it ended. It must not throw: an exception leaving a thread function terminates the
        // program.
        Devices found = scan();
        std::lock_guard<std::mutex> lock(result->mutex);
        result->finished = true;
        result->found = std::move(found);
        // The answers go to the receiver on the GUI thread, while it is there.
        KitRelay::Global().Post([result] {
            std::function<void(const Devices&)> done;
            Devices found;
            {
                // The callback is taken out under the mutex and run after its release, so that one
                // which calls HandOverScan does not lock the mutex twice. Clearing done keeps the
                // delivery to one time. found is copied, not moved, because HandOverScan may still
                // read it afterwards.
                std::lock_guard<std::mutex> lock(result->mutex);
                if (!result->receiver)
                    return;
                done = std::move(result->done);
                result->done = nullptr;
                found = result->found;
            }
            if (done)
                done(found);
        });
    });
}

// The loop ends when the callback made in StartScan, run by the events processed here, sets
// scanDone_. Call this on the GUI thread and before HandOverScan, which takes that callback away.
// When no scan was started it returns at once with the devices of the last SetDevices.
const CConnectDlg::Devices& CConnectDlg::WaitForScan()
{
    while (!scanDone_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (scanThread_.joinable())
        scanThread_.join();
    return devices_;
}

// A finished scan gives its answers here and now; an unfinished one gets the new receiver and
// callback, and its answers are dropped if context is destroyed first. done is not called when no
// thread is left to hand over, for example after WaitForScan has joined it.
std::thread CConnectDlg::HandOverScan(QObject* context, std::function<void(const Devices&)> done)
{
    if (!scanThread_.joinable() || scanResult_ == nullptr)
        return {};
    std::shared_ptr<ScanResult> result = std::move(scanResult_);
    bool inAlready = false;
    Devices found;
    {
        std::lock_guard<std::mutex> lock(result->mutex);
        if (result->finished) {
            // Posted to the dialog, maybe not taken up yet: the dialog's turn is dropped.
            inAlready = true;
            found = result->found;
            result->done = nullptr;
        } else {
            result->receiver = context;
            result->done = std::move(done);
        }
    }
    // Run outside the lock. done was moved away only in the unfinished case, so it is still whole
    // here.
    if (inAlready && done)
        done(found);
    // The move leaves the member not joinable, so the destructor no longer waits for the scan.
    return std::move(scanThread_);
}
