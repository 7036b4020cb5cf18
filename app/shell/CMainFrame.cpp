/*
 * Wires the window's commands to dialogs, project hooks and engine requests, and turns what the
 * engine reports back into icons, pane texts and locked editors. The constructor builds the parts
 * in a fixed order, because later steps use the status bar, ribbon and command registry made by
 * earlier ones. Device findings from the USB watcher, the network search and the engine's link
 * watch all end in ShowDeviceStatus, which also decides whether the search or the watch runs next.
 * Saving is delegated to hooks that return nothing, so success is read afterwards from the
 * facade's path and modified flag.
 */
#include "shell/CMainFrame.h"

#include "timeline/FixtureOrder.h"

#include "devices/CDownloadSceneDialog.h"
#include "devices/CEditRdm.h"
#include "devices/CUpdateFirmwareDialog.h"
#include "devices/CUploadProjectDialog.h"
#include "devices/FindDMXAddrDlg.h"
#include "kit/KitApplication.h"
#include "kit/KitApplicationMenu.h"
#include "kit/KitCommandRegistry.h"
#include "kit/KitDeviceWatcher.h"
#include "kit/KitDockPane.h"
#include "kit/KitFileDialog.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "kit/KitPaneManager.h"
#include "kit/KitResources.h"
#include "kit/KitRibbonBar.h"
#include "kit/KitStatusBar.h"
#include "shell/DeviceLook.h"
#include "kit/KitGuiThread.h"
#include "kit/KitRelay.h"
#include "layout/CAreasPane.h"
#include "layout/CPatchManager.h"
#include "layout/CScenesPane.h"
#include "shell/AppSettings.h"
#include "shell/CChildView.h"
#include "client/ICalendarViewModes.h"
#include "client/LanguageTexts.h"
#include "shell/ProjectCommands.h"
#include "client/UIDataServer.h"
#include "timeline/CEffectsPane.h"
#include "timeline/CTimelinesPane.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QUrl>

#include <mutex>

// The words inside each of these markups must equal the built-in text of the matching language
// key, since DeviceStatusMarkup finds them by that text to put the translation in their place.
const char* const CMainFrame::kDeviceConnectedText =
    "<TextBlock VerticalAlignment='Center'><Bold><Run Foreground='#365f91'>Device connected</Run></Bold></TextBlock>";
const char* const CMainFrame::kDeviceDisconnectedText =
    "<TextBlock VerticalAlignment='Center'><Bold><Run Foreground='#365f91'>Device disconnected</Run></Bold></TextBlock>";
const char* const CMainFrame::kDeviceNotAnsweringText =
    "<TextBlock VerticalAlignment='Center'><Bold><Run Foreground='#365f91'>Controller does not answer</Run></Bold></TextBlock>";

namespace {
// Caption and pattern alternate between the bars, and a double bar ends the list.
const char* const kProjectFilter = "DMX(*.dmx)|*.dmx|All Files(*.*)|*.*||";
const char* const kFirmwareFolder = "FirmwareProgram";
const char* const kFirmwareProgram = "Trivanel.exe";
const char* const kUserManual = "ScanLibrary/oem/DMX-UserManual.pdf";
}  // namespace

CMainFrame::CMainFrame(UIDataServer& facade, QWidget* parent)
    : QMainWindow(parent), facade_(facade), programDirectory_(KitApplication::ProgramDirectory())
{
    KitResources::Init();
    facade_.AddObserver(this);

    facade_.frameWindow = this;
    // The lambda holds a bare pointer to the frame, so the destructor has to clear this hook.
    facade_.windows.setFrameStopped = [this](bool stopped) { SetStopped(stopped); };

    CreateStatusBar();
    childView_ = new CChildView(this);
    setCentralWidget(childView_);
    CreateRibbon();
    CreateMainGrid();
    CreateDockingPanes();
    // Binding dereferences both the command registry and the ribbon's application menu, so it
    // cannot move ahead of CreateRibbon.
    BindCommands();
    // Each dialog is built anew on the stack for every run and is gone when exec returns. Keeping
    // them behind links lets a caller replace a dialog without touching the command handlers.
    links.runDownloadDialog = [this] {
        CDownloadSceneDialog dialog(facade_, std::make_shared<SystemDriveSource>(), this);
        dialog.exec();
    };
    links.runUploadDialog = [this] {
        CUploadProjectDialog dialog(facade_, this);
        dialog.exec();
    };
    links.runFirmwareDialog = [this] {
        CUpdateFirmwareDialog dialog(facade_, this);
        dialog.exec();
    };
    links.runRdmEditor = [this] {
        CEditRdm dialog(this);
        dialog.exec();
    };
    links.runFindDmxAddress = [this] {
        FindDMXAddrDlg dialog(facade_, this);
        dialog.exec();
    };
    // Every result of the search or watch comes back here. ShowDeviceStatus then swaps one for the
    // other: reaching the controller turns the search into a watch, and losing it turns the watch
    // into a search.
    deviceLook_ = new DeviceLook(facade_, [this](bool reached) {
        commands_->SetIconId(ID_TOOL_CONNECT, reached ? int(ID_TOOL_CONNECT) : kDisconnectedIconId);
        ShowDeviceStatus(reached ? kDeviceConnected : kDeviceDisconnected);
    }, this);
    deviceWatcher_ = new KitDeviceWatcher(this);
    connect(deviceWatcher_, &KitDeviceWatcher::DevicesChanged, this, [this] { OnDeviceChange(); });
    deviceWatcher_->Start();
    setWindowTitle(QStringLiteral("DMX(%1)").arg(GetProductVersionText()));
    setWindowIcon(KitResources::Icon(128));
}

// Shared by the frame and the engine's callback, so it outlives whichever goes first. The mutex
// guards the pointer, which is null once the frame is being destroyed.
struct CMainFrame::LinkWatchTarget {
    std::mutex mutex;
    CMainFrame* frame = nullptr;
};

CMainFrame::~CMainFrame()
{
    // The pointer is emptied under the lock first, so a finding that arrives from another thread
    // during destruction sees null instead of a half-destroyed frame.
    if (linkWatch_) {
        std::lock_guard<std::mutex> lock(linkWatch_->mutex);
        linkWatch_->frame = nullptr;
    }
    facade_.RemoveObserver(this);
    facade_.windows.setFrameStopped = nullptr;
    SetFixtureOrderRunner(nullptr);
}

void CMainFrame::CreateStatusBar()
{
    statusBar_ = new KitStatusBar(this);
    KitIds::Set(statusBar_, kStatusBarId);
    setStatusBar(statusBar_);
    // Left to right: the message pane, the path pane, the controller pane, the device pane.
    statusBar_->AddPane(kDevicePaneId, DeviceStatusMarkup(kDeviceConnected));
    // The last argument is the position to insert at. The device pane is there alone, the path
    // goes in at 0 before it, and the controller at 1 between the two.
    statusBar_->AddPane(kPathPaneId, QString(), 0);
    statusBar_->AddPane(kControllerPaneId, QString(), 1);
    statusBar_->SetPanePopOut(kControllerPaneId, true);
    statusBar_->SetPaneTextColor(kPathPaneId, Qt::black);
    statusBar_->SetPanePopOut(kPathPaneId, true);
    statusBar_->SetPanePopOut(kDevicePaneId, true);
    // The idle text is asked for when needed rather than stored, so it follows the current
    // language and the state of the UDP port.
    statusBar_->SetIdleTextProvider([this] { return GetMessageString(kIdleMessageId); });
    statusBar_->ShowIdleText();
}

void CMainFrame::BindCommands()
{
    KitCommandRegistry& c = *commands_;
    c.SetHandler(ID_ADD_FIXTURE, [this] { OnAddFixture(); });
    c.SetHandler(ID_EDIT_AREA_FIXTURE, [this] { OnEditAreaFixture(); });
    c.SetHandler(ID_DOWNLOAD_SCENE, [this] { OnDownloadScene(); });
    c.SetHandler(ID_UPLOAD_SCENE, [this] { OnUploadScene(); });
    c.SetHandler(ID_UPDATE_FIRMWARE, [this] { OnUpdateFirmware(); });
    // An empty body is still a handler; without one the command would show disabled.
    c.SetHandler(ID_TOOL_CONNECT, [] {});  // the button only shows the link state
    c.SetHandler(ID_UPDATE_FIRMWARE_TOOL, [this] { OnUpdateFirmwareTool(); });
    // The link is tested when the command runs, not when it is bound, so it can be set, replaced
    // or cleared at any time after construction.
    c.SetHandler(ID_EDIT_RDM, [this] {
        if (links.runRdmEditor)
            links.runRdmEditor();
    });
    c.SetHandler(ID_FIND_DMX_ADDRESS, [this] {
        if (links.runFindDmxAddress)
            links.runFindDmxAddress();
    });
    c.SetHandler(ID_CALENDAR_DAY, [this] { OnCalendarDay(); });
    c.SetHandler(ID_CALENDAR_WEEK, [this] { OnCalendarWeek(); });
    c.SetHandler(ID_CALENDAR_MONTH, [this] { OnCalendarMonth(); });
    // Goes through closeEvent, so leaving by the menu asks the same questions as closing the
    // window.
    c.SetHandler(ID_APP_EXIT, [this] { close(); });
    c.SetHandler(ID_HELP_MANUAL, [this] { OnHelpManual(); });
    c.SetHandler(ID_LANGUAGE_CHINESE, [this] { SwitchLanguage("chinese"); });
    c.SetHandler(ID_LANGUAGE_ENGLISH, [this] { SwitchLanguage("english"); });
    // The list changes with every open and save: the menu reads it each time it opens.
    connect(SystemPopup(), &QMenu::aboutToShow, this, [this] { RefreshRecentFiles(); });
    // The chosen row becomes a command id counted from the first recent-file id: row 0 gives 57616
    // and row 2 gives 57618.
    connect(SystemPopup(), &KitApplicationMenu::RecentFileChosen, this, [this](int index, const QString&) {
        if (project_.openRecentFile)
            project_.openRecentFile(ID_FILE_MRU_FIRST + index);
    });
}

void CMainFrame::SetProjectFileHooks(ProjectFileHooks hooks)
{
    project_ = std::move(hooks);
    // The handler keeps its own copy of the hook, so a later change to project_ alone would not
    // reach the command. An empty hook becomes an empty handler, not a wrapper that would throw
    // when it calls an empty function.
    auto bind = [this](int id, const std::function<void()>& run) {
        commands_->SetHandler(id, run ? KitCommandRegistry::Handler([run] { run(); }) : KitCommandRegistry::Handler());
    };
    bind(ID_FILE_NEW, project_.newProject);
    bind(ID_FILE_OPEN, project_.openProject);
    bind(ID_FILE_SAVE, project_.saveProject);
    bind(ID_FILE_SAVE_AS, project_.saveProjectAs);
    RefreshRecentFiles();
}

void CMainFrame::RefreshRecentFiles()
{
    if (project_.recentFiles)
        SystemPopup()->SetRecentFiles(project_.recentFiles());
}

KitApplicationMenu* CMainFrame::SystemPopup() const { return ribbon_->ApplicationMenu(); }

QToolButton* CMainFrame::ConnectButton() const { return ribbon_->FindButton(ID_TOOL_CONNECT); }

int CMainFrame::Ask(const char* key, int buttons)
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    return KitMessageBox::Show(this, texts.GetText(key),
                               static_cast<KitMessageBox::Buttons>(buttons), texts.GetLanguageId());
}

void CMainFrame::OnAddFixture()
{
    CPatchManager dialog(facade_, settings_ ? *settings_ : ProjectCommands::ProgramSettings(), this);
    dialog.exec();
}

// Gives the engine's number as it came, or 0 when no reply arrives. The callback writes to a local
// variable by reference, so this relies on Send running it before returning; IsConnected works the
// same way.
int CMainFrame::IsLinked()
{
    int linked = 0;
    facade_.Send("DmxQControllerLinked", "{}", [&linked](EventData* reply) { linked = reply->GetInt("linked"); });
    return linked;
}

bool CMainFrame::IsConnected()
{
    int connected = 0;
    facade_.Send("DmxQControllerConnected", "{}",
                 [&connected](EventData* reply) { connected = reply->GetInt("connected"); });
    return connected != 0;
}

void CMainFrame::Connect()
{
    // The connect request is skipped when the link is already up, but the request below goes out
    // on every call.
    if (!IsConnected())
        facade_.Magic("DmxQControllerConnect", nullptr);
    // The controller stops its own show while the program drives it.
    facade_.Send("DmxQControllerDisableDecode", "{}");
    facade_.deviceConnected = true;
    commands_->SetIconId(ID_TOOL_CONNECT, ID_TOOL_CONNECT);
    ShowDeviceStatus(kDeviceConnected);
}

QString CMainFrame::DeviceStatusMarkup(DeviceState state)
{
    const char* key = "ID_DEVICE_DISCONNECTED";
    const char* markup = kDeviceDisconnectedText;
    if (state == kDeviceConnected)
        key = "ID_DEVICE_CONNECTED", markup = kDeviceConnectedText;
    else if (state == kDeviceNotAnswering)
        key = "ID_DEVICE_NOT_ANSWERING", markup = kDeviceNotAnsweringText;
    // The built-in words serve as the search text and the translation as the replacement. If the
    // two no longer match, the markup stays in its built-in wording.
    const char* words = LanguageTexts::BuiltInText(key);
    const QString shown = LanguageTexts::Instance().GetControlText(key);
    // Escaping keeps a translation that contains an ampersand or angle bracket from being read as
    // markup.
    return QString::fromUtf8(markup).replace(QString::fromLatin1(words), shown.toHtmlEscaped());
}

void CMainFrame::ShowDeviceStatus(DeviceState state)
{
    // Kept so that the pane can be worded again in another language without asking the engine.
    deviceShown_ = state;
    // Not answering counts as not connected here: on a network connection it starts the search
    // every 3000 ms, while a connected controller is checked every 2000 ms.
    const bool connected = state == kDeviceConnected;
    statusBar_->SetPaneText(kDevicePaneId, DeviceStatusMarkup(state));
    // A network controller that does not answer is looked for until it does; one that
    // does is asked now and then whether it is still there.
    if (deviceLook_ == nullptr)
        return;
    // A closed window ends up here whatever the state, so a finding that arrives late cannot start
    // the search again.
    if (closed_ || facade_.connectType != kConnectNetwork)
        deviceLook_->Stop();
    else if (connected)
        deviceLook_->Watch(kDeviceWatchMs);
    else
        deviceLook_->Start(kDeviceLookMs);
}

void CMainFrame::Disconnect()
{
    if (IsConnected())
        facade_.Magic("DmxQControllerDisconnect", nullptr);
    facade_.deviceConnected = false;
    commands_->SetIconId(ID_TOOL_CONNECT, kDisconnectedIconId);
    ShowDeviceStatus(kDeviceDisconnected);
}

bool CMainFrame::OnDeviceChange()
{
    // The watcher reports changes of devices in general, so this can run with the controller
    // untouched. Connect and Disconnect therefore ask for the present state before they send their
    // own request.
    if (facade_.connectType != kConnectUsb)
        return true;
    if (IsLinked() != 0)
        Connect();
    else
        Disconnect();
    return true;
}

void CMainFrame::WatchDeviceLink()
{
    // One watch for the window's life; the engine keeps it apart from any other caller's.
    if (linkWatch_)
        return;
    // A non-null target also marks the watch as set up, which makes repeated calls of this method
    // harmless.
    linkWatch_ = std::make_shared<LinkWatchTarget>();
    linkWatch_->frame = this;
    // The engine calls from the thread of the command that found out, after releasing its
    // lock; the finding is queued for the window's thread, nobody waits for it. Once the
    // window is gone the watch ends.
    std::shared_ptr<LinkWatchTarget> target = linkWatch_;
    // The callback captures the shared target and not the frame, because it may be called long
    // after this method has returned and even after the frame is gone.
    facade_.Send("DmxQControllerWatchLink", "{}", [target](EventData* reply) {
        // Not connected while linked: the controller answers nothing.
        intptr_t state = kDeviceDisconnected;
        // For example, connected 1 gives connected; connected 0 with answers 0 gives not
        // answering; connected 0 with answers 1 or no such field gives disconnected.
        if (reply->GetInt("connected") != 0)
            state = kDeviceConnected;
        else if (reply->Has("answers") && reply->GetInt("answers") == 0)
            state = kDeviceNotAnswering;
        bool there = false;
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            there = target->frame != nullptr;
        }
        if (!there) {
            EventData end(R"({"end_sign":1})");
            reply->Reply(&end);
            return;
        }
        // The frame is looked up again when the queued call runs, since it may have been destroyed
        // between posting and running.
        auto tell = [target, state] {
            CMainFrame* frame = nullptr;
            {
                std::lock_guard<std::mutex> lock(target->mutex);
                frame = target->frame;
            }
            // The pointer is used after the lock is released, so observers never run under it. It
            // stays valid because this runs on the GUI thread, where the frame is destroyed as
            // well. The event comes back to the frame through Notify.
            if (frame != nullptr)
                frame->facade_.DispatchEvent(PanelEvent::DeviceLinkChanged, state);
        };
        // Queued on the GUI thread too; another thread's finding goes through the relay.
        if (IsGuiThread())
            PostToGui(tell);
        else
            KitRelay::Global().Post(tell);
    });
}

void CMainFrame::UpdateConnectionStatus()
{
    statusBar_->ShowIdleText();  // with what the selection found of the UDP port
    ShowController();
    // The watch first, so that no finding falls between it and the state shown below;
    // what it hears arrives later and wins.
    if (facade_.connectType != kConnectDemo)
        WatchDeviceLink();
    // Demo mode matches neither branch below, so it stays false and shows as disconnected.
    bool connected = false;
    if (facade_.connectType == kConnectUsb) {
        // Whether the controller is really there.
        connected = IsLinked() != 0;
        // Only the USB branch writes the facade's flag; the network branch leaves it as the
        // selection set it.
        facade_.deviceConnected = connected;
    } else if (facade_.connectType == kConnectNetwork) {
        // Whether the chosen controller was reached: one away when chosen stays chosen,
        // and shows as connected once a command reaches it.
        connected = IsConnected();
    }
    ShowDeviceStatus(connected ? kDeviceConnected : kDeviceDisconnected);
    commands_->SetIconId(ID_TOOL_CONNECT, connected ? int(ID_TOOL_CONNECT) : kDisconnectedIconId);
}

// Without the hook the project counts as not empty, so callers insist on a real save.
bool CMainFrame::IsProjectEmpty() const { return project_.isProjectEmpty && project_.isProjectEmpty(); }

bool CMainFrame::ProjectSavedOrEmpty() const
{
    // A project with a path but unsaved changes fails this test and passes only if the hook calls
    // it empty.
    if (!facade_.projectPath.isEmpty() && !facade_.IsModified())
        return true;
    return IsProjectEmpty();
}

void CMainFrame::StopPlayingScene()
{
    if (!facade_.stopped && links.stopScene)
        links.stopScene();
}

void CMainFrame::SetStopped(bool stopped)
{
    facade_.stopped = stopped;
    // Panes are made on first use, so these pointers may be null, and QPointer also resets them
    // when a pane is deleted.
    for (QWidget* editor : std::initializer_list<QWidget*>{effectsPane_.data(), areasPane_.data(), groupsPane_.data(),
                                                           scenesPane_.data()})
        if (editor)
            editor->setEnabled(stopped);
    // The timelines pane is told about the state instead of being disabled as a whole, so it
    // decides itself what stays usable during playback.
    if (auto* timelines = qobject_cast<CTimelinesPane*>(timelinesPane_.data()))
        timelines->SetStopped(stopped);
    // The whole ribbon is locked during playback, so its commands cannot be started from there
    // until the scene stops.
    ribbon_->setEnabled(stopped);
}

void CMainFrame::Notify(IPanelObserver* sender, int code, intptr_t value)
{
    // Events the frame itself sent are dropped, so it does not react to its own news.
    if (sender == this)
        return;
    if (code == PanelEvent::ControllerChanged) {
        ShowController();
    } else if (code == PanelEvent::DeviceLinkChanged) {
        // The value is the DeviceState number that the link watch dispatched.
        const auto state = static_cast<DeviceState>(value);
        commands_->SetIconId(ID_TOOL_CONNECT, state == kDeviceConnected ? int(ID_TOOL_CONNECT) : kDisconnectedIconId);
        ShowDeviceStatus(state);
    } else if (code == PanelEvent::PlaybackStarted) {
        SetStopped(false);
    } else if (code == PanelEvent::PlaybackStopped) {
        SetStopped(true);
    } else if (code == PanelEvent::ModifiedChanged && value != 0 && !flashedText_.isEmpty()) {
        // A flashed "Saved" stands until the project changes again.
        if (statusBar_->MessageText() == flashedText_)
            statusBar_->ShowIdleText();
        // Forgotten even when another message had replaced it, so later changes leave the status
        // bar alone.
        flashedText_.clear();
    }
}

void CMainFrame::SetProjectTitle(const QString& path)
{
    statusBar_->SetPaneText(kPathPaneId, path);
    // Both separators are tried and the later one wins. In "/shows/club.dmx" the last slash is at
    // 6, so the name starts at 7 as "club.dmx"; with no separator both searches give -1 and the
    // whole text is the name.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = cut < 0 ? path : path.mid(cut + 1);
    setWindowTitle(QStringLiteral("[%1] - DMX(%2)").arg(name, GetProductVersionText()));
}

void CMainFrame::FlashStatusText(const QString& text)
{
    statusBar_->FlashMessage(text);
    // Notify compares this with the message on display to tell whether the flashed text is still
    // the one to remove.
    flashedText_ = text;
}

bool CMainFrame::OpenProjectDialog()
{
    const QString path = KitFileDialog::GetOpenFileName(this, QString::fromLatin1(kProjectFilter));
    if (path.isEmpty())
        return false;
    // False keeps the file from being skipped in the recent list. The hook reports nothing back,
    // so the true returned below means that a file was chosen, not that it loaded.
    if (project_.loadProject)
        project_.loadProject(path, false);
    if (links.announceGridSelection)
        links.announceGridSelection();
    return true;
}

void CMainFrame::RevealDebugTab()
{
    const int index = ribbon_->TabIndexById(kDebugTabId);
    if (index >= 0)
        ribbon_->SetTabVisible(index, true);
}

QString CMainFrame::GetMessageString(int id) const
{
    if (id != kIdleMessageId)
        return {};
    const LanguageTexts& texts = LanguageTexts::Instance();
    const QString ready = texts.GetControlText("ID_STATUS_READY");
    // The network controllers' UDP port, when another program holds it, stays in view.
    const int taken = facade_.udpPortTaken;
    if (taken == 0)
        return ready;
    // Passing all three texts in one call replaces the markers in a single pass, so a percent sign
    // in the first text is not taken for a marker.
    return texts.GetControlText("ID_STATUS_UDP_PORT_TAKEN")
        .arg(ready, QString::number(taken), QString::number(facade_.udpPort));
}

void CMainFrame::ShowController()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    const std::string name = facade_.ControllerInUse();
    QString shown;
    if (!name.empty())
        shown = texts.GetControlText("ID_DEVICE_NAME").arg(QString::fromStdString(name));
    else if (facade_.connectType != kConnectDemo)
        shown = texts.GetControlText("ID_DEVICE_NAME_NONE");
    // In demo mode with no controller name the text stays empty. The name is escaped because the
    // pane reads its text as markup.
    statusBar_->SetPaneText(kControllerPaneId, shown.toHtmlEscaped());
    statusBar_->RefreshIdleText();
}

bool CMainFrame::event(QEvent* event)
{
    // Tips are taken here so that they go to the message pane instead of Qt's own status bar
    // handling. An empty tip means the pointer has left the item, so the idle text returns.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (tip.isEmpty())
            statusBar_->ShowIdleText();
        else
            statusBar_->SetMessage(tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::focusInEvent(QFocusEvent* event)
{
    QMainWindow::focusInEvent(event);
    childView_->setFocus();
}

void CMainFrame::OnDownloadScene()
{
    if (IsProjectEmpty()) {
        Ask("ID_MAINFREAM_DOWN", KitMessageBox::Ok);
        return;
    }
    // The download needs a project that is on disk. A cancelled or failed save leaves the path
    // empty or the project modified, and the test below then keeps the dialog from opening.
    if (project_.saveProject)
        project_.saveProject();
    if (!facade_.projectPath.isEmpty() && !facade_.IsModified() && links.runDownloadDialog)
        links.runDownloadDialog();
}

void CMainFrame::OnUploadScene()
{
    if (links.runUploadDialog)
        links.runUploadDialog();
}

void CMainFrame::OnUpdateFirmware()
{
    if (links.runFirmwareDialog)
        links.runFirmwareDialog();
}

void CMainFrame::OnUpdateFirmwareTool()
{
    if (Ask("ID_UPDATEFIRMWARE_MSG", KitMessageBox::YesNo) != KitMessageBox::AnswerYes)
        return;
    // Playback ends before the save and the hand-over, because the unasked close at the end skips
    // the step that would otherwise stop it.
    StopPlayingScene();
    if (project_.saveProject)
        project_.saveProject();
    // The program ends once the firmware program runs: never with unsaved work.
    if (!ProjectSavedOrEmpty())
        return;
    const QDir folder(QDir(programDirectory_).filePath(QString::fromLatin1(kFirmwareFolder)));
    const QString program = folder.filePath(QString::fromLatin1(kFirmwareProgram));
    // A detached process goes on after this program ends. When the folder is missing, nothing is
    // started and the window stays open.
    if (!folder.exists() || !QProcess::startDetached(program, QStringList(), QDir::currentPath())) {
        Ask("ID_CREATE_MSG", KitMessageBox::YesNo);
        return;
    }
    // Must be set before close, since closeEvent reads and clears it to skip its questions; the
    // save has already been checked here.
    closeUnasked_ = true;
    close();
}

// The view is held as a plain widget and cast across to the interface. The result is null before
// the calendar exists, so each caller tests it.
ICalendarViewModes* CMainFrame::CalendarView() const { return dynamic_cast<ICalendarViewModes*>(calendarView_.data()); }

void CMainFrame::OnCalendarDay()
{
    if (ICalendarViewModes* view = CalendarView(); view && view->ActiveView() != ICalendarViewModes::DayView)
        view->SetActiveView(ICalendarViewModes::DayView);
}

void CMainFrame::OnCalendarWeek()
{
    if (ICalendarViewModes* view = CalendarView(); view && view->ActiveView() != ICalendarViewModes::WeekView)
        view->SetActiveView(ICalendarViewModes::WeekView);
}

void CMainFrame::OnCalendarMonth()
{
    ICalendarViewModes* view = CalendarView();
    if (!view)
        return;
    if (view->ActiveView() != ICalendarViewModes::MonthView)
        view->SetActiveView(ICalendarViewModes::MonthView);
    // Unlike day and week, this and the refresh also run when the month view is already active.
    view->SetMonthCompressWeekend(false);
    view->Refresh();
}

void CMainFrame::OnHelpManual()
{
    const QString manual = QDir(programDirectory_).filePath(QString::fromLatin1(kUserManual));
    // The manual is not part of the suite: say so rather than do nothing.
    if (!QFileInfo::exists(manual)) {
        Ask("ID_HELP_NOMANUAL", KitMessageBox::Ok);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (closeUnasked_) {
        // Cleared at once so that the permission covers this one close only.
        closeUnasked_ = false;
        EndDeviceLook();
        QMainWindow::closeEvent(event);
        return;
    }
    // A firmware update cannot be stopped: the user hears what closing would leave.
    if (facade_.deviceTask && facade_.deviceTask->running && facade_.deviceTask->firmware &&
        Ask("ID_FIRMWARE_QUIT", KitMessageBox::YesNo) != KitMessageBox::AnswerYes) {
        event->ignore();
        return;
    }
    // A project without a path is asked about even when it is unmodified. Answering no goes
    // straight on to closing.
    if (facade_.projectPath.isEmpty() || facade_.IsModified()) {
        if (Ask("ID_MAINFREAM_SAVE", KitMessageBox::YesNo) == KitMessageBox::AnswerYes) {
            // A project that was never saved has no file to write to, so it needs Save As.
            const auto& save = facade_.projectPath.isEmpty() ? project_.saveProjectAs : project_.saveProject;
            if (save)
                save();
            // A cancelled or failed save keeps the window, so nothing is lost.
            if (!ProjectSavedOrEmpty()) {
                event->ignore();
                return;
            }
        }
    }
    // Stopped only after every question is settled, so a close that is called off leaves the scene
    // playing.
    StopPlayingScene();
    EndDeviceLook();
    QMainWindow::closeEvent(event);
}

void CMainFrame::EndDeviceLook()
{
    // The window goes: a search or watch under way ends without waiting for it.
    closed_ = true;
    if (deviceLook_ != nullptr)
        deviceLook_->Stop();
}
