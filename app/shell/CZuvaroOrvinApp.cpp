/*
 * Takes the program from the one-instance check to its message loop and out again. InitInstance
 * works in a fixed order: lock, engine link, fixture library, frame, connection dialog, language,
 * project. The frame is made before the dialog because a scan still running is handed over to it.
 * Frame and project commands are tied together by callbacks: the hooks carry calls from the frame
 * to the commands, and commands_.windows carries them back. PreTranslateMessage looks at key
 * presses, and ExitInstance sends the USB counterpart of what AfterConnect sent.
 */
#include "shell/CZuvaroOrvinApp.h"

#include "shell/AppSettings.h"
#include "shell/CConnectDlg.h"
#include "shell/CMainFrame.h"
#include "client/ConnectType.h"
#include "DmxLog.h"
#include "kit/KitCommandRegistry.h"
#include "kit/KitFileDialog.h"
#include "kit/KitStatusBar.h"
#include "client/EngineModeLink.h"
#include "shell/FixtureLibraryLoader.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "shell/ProjectCommands.h"
#include "ResultCodes.h"
#include "client/UIDataServer.h"
#include "timeline/calendar/CCalendarDataProviderCron.h"

#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QStringList>

namespace {


QString FilePath(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromUtf8(name));
}

}  // namespace

// lock_ is built from options_.lockDirectory, not from the moved-from parameter, so options_ must
// stay declared before lock_ in the class.
CZuvaroOrvinApp::CZuvaroOrvinApp(UIDataServer& facade, AppSettings& settings, ProjectCommands& commands,
                                 Options options)
    : facade_(facade),
      settings_(settings),
      commands_(commands),
      options_(std::move(options)),
      lock_(QString::fromLatin1(kLockName), options_.lockDirectory)
{
    // Filled in here once, so the later steps can use programDirectory without testing for an
    // empty one.
    if (options_.programDirectory.isEmpty())
        options_.programDirectory = KitApplication::ProgramDirectory();
}

CZuvaroOrvinApp::~CZuvaroOrvinApp()
{
    // The source is static and its callback captures this object, so it must not outlive it. The
    // flag is still false when start-up ended at the lock, and then a source set elsewhere is left
    // alone.
    if (folderSourceSet_)
        KitFileDialog::SetStartFolderSource({});
    // A device scan still running talks to the engine and answers to the frame.
    if (scanThread_.joinable())
        scanThread_.join();
}

std::string CZuvaroOrvinApp::TakeEngineMode(QStringList& arguments)
{
    std::string mode = "usb";
    if (qEnvironmentVariable(kModeVariable) == QLatin1String("demo"))
        mode = "demo";
    // The option wins over the environment. All copies of it are removed, or InitInstance would
    // take one for a project file.
    if (arguments.removeAll(QString::fromLatin1(kDemoOption)) > 0)
        mode = "demo";
    return mode;
}

int CZuvaroOrvinApp::ValidConnectType(int stored)
{
    // With the bounds 1 and 3, a stored 0 or 4 gives kConnectUsb, while 3 is kept.
    return stored >= kConnectDemo && stored <= kConnectNetwork ? stored : kConnectUsb;
}

int CZuvaroOrvinApp::InitInstance(const QStringList& arguments)
{
    // One instance: taken before anything opens a device or a port.
    if (!lock_.Acquire())
        return 0;

    // A project named relative to where the program was started from.
    QStringList files;
    // Must come before the change of directory below: "a/show" given in /home/x has to become
    // /home/x/a/show, not a path under the program's folder.
    for (const QString& argument : arguments)
        files.push_back(QDir::current().absoluteFilePath(argument));
    if (options_.enterProgramDirectory)
        QDir::setCurrent(options_.programDirectory);

    // The engine; the program goes on without one when it cannot be made.
    facade_.SetEngineLink(options_.engineLink ? options_.engineLink
                                              : std::make_shared<EngineModeLink>(options_.engineMode));
    CCalendarDataProviderCron::RegisterWith(facade_);
    facade_.Init();

    LoadFixtureLibrary();

    frame_ = std::make_unique<CMainFrame>(facade_);
    frame_->SetProgramDirectory(options_.programDirectory);
    frame_->SetSettings(&settings_);
    CMainFrame* frame = frame_.get();
    CMainFrame::ProjectFileHooks hooks;
    hooks.isProjectEmpty = [this] { return commands_.IsProjectEmpty(); };
    hooks.newProject = [this] { commands_.NewProject(); };
    hooks.openProject = [this] { commands_.OpenProject(); };
    hooks.saveProject = [this] { commands_.SaveProject(); };
    hooks.saveProjectAs = [this] { commands_.SaveProjectAs(); };
    hooks.loadProject = [this](const QString& path, bool skipRecent) { commands_.LoadProject(path, skipRecent); };
    hooks.openRecentFile = [this](int id) { commands_.OpenRecentFile(id); };
    // The list is built anew at each call, so the frame sees the recent files as they are at that
    // moment.
    hooks.recentFiles = [this] {
        QStringList paths;
        const RecentFileList& recent = commands_.RecentFiles();
        for (int i = 0; i < recent.Size(); ++i)
            paths.append(QString::fromStdString(recent.Entry(i)));
        return paths;
    };
    frame->SetProjectFileHooks(std::move(hooks));
    KitFileDialog::SetStartFolderSource([this] { return commands_.StartFolder(); });
    folderSourceSet_ = true;
    commands_.windows.setProjectTitle = [frame](const QString& path) { frame->SetProjectTitle(path); };
    commands_.windows.flashStatusText = [frame](const QString& text) { frame->FlashStatusText(text); };
    commands_.windows.resetView = [frame] { frame->ResetAreasView(); };
    // The member is looked at when the guide is asked for, so showStartGuide may also be set after
    // start-up; while it is empty nothing happens.
    commands_.windows.showStartGuide = [this] {
        if (showStartGuide)
            showStartGuide();
    };

    {
        // The device scan waits for network answers; it runs while the dialog is already shown.
        facade_.usbDevices.clear();
        facade_.networkDevices.clear();
        CConnectDlg dialog(facade_, options_.programDirectory);
        const std::optional<int> stored = settings_.ConnectType();
        if (stored)
            dialog.SetConnectType(ValidConnectType(*stored));
        else
            dialog.SetConnectType(kConnectDemo);  // until a USB controller turns up
        // The scan fills a Devices value of its own and leaves the facade's two lists alone; they
        // are set from the result further down. The last argument is true only when no connection
        // kind was stored.
        dialog.StartScan(
            [this] {
                CConnectDlg::Devices found;
                facade_.ScanConnectedDevice(found.usb, found.network);
                return found;
            },
            !stored);
        const int answer = options_.runConnectDialog ? options_.runConnectDialog(dialog) : dialog.exec();
        // The dialog handed over what it showed; the main window comes at once and the
        // scan's answers follow when they arrive.
        const bool accepted = answer == QDialog::Accepted;
        // Accepted with the scan unfinished: the thread moves to scanThread_, where the destructor
        // joins it, because its callbacks use this object and the facade.
        if (accepted && !dialog.ScanDone()) {
            scanThread_ = dialog.HandOverScan(frame, [this](const CConnectDlg::Devices& found) {
                facade_.SetScannedDevices(found.usb, found.network);
            });
        } else {
            // A cancelled dialog comes this way too, so the scan is over before the dialog and its
            // callbacks go out of scope.
            const CConnectDlg::Devices& found = dialog.WaitForScan();
            facade_.SetScannedDevices(found.usb, found.network);
        }
        if (!accepted)
            return 1;
    }
    // Reached only after an accepted dialog; a cancelled one leaves the stored kind as it was.
    settings_.SetConnectType(facade_.connectType);

    AfterConnect();

    // With showMainWindow off the frame stays hidden and only gets the maximised state, which
    // applies once it is shown.
    if (options_.showMainWindow) {
        // Without a window manager nothing maximises the window: give it the screen first.
        if (QScreen* screen = frame->screen()) frame->setGeometry(screen->availableGeometry());
        frame->showMaximized();
    }
    else
        frame->setWindowState(frame->windowState() | Qt::WindowMaximized);

    LanguageTexts& texts = LanguageTexts::Instance();
    texts.Load(FilePath(options_.programDirectory, "language.ini").toStdString());
    const std::string language = settings_.Language();
    // With no language chosen yet the windows keep their built-in texts; the dialogs
    // made later take the English ones.
    if (language.empty()) {
        texts.SetLanguage("english");
    } else {
        texts.SetLanguage(language);
        frame->ApplyLanguage();
    }

    UpdateConnectionStatus();

    DmxLog(kLogInfo, "--", "CmdLine:%s", arguments.join(QLatin1Char(' ')).toLocal8Bit().constData());
    // Exactly one argument opens a project. With none, or with two or more, no project is loaded
    // and the guide may show instead.
    if (files.size() == 1)
        commands_.LoadProject(files.front(), false);
    else
        ShowGuideIfWanted();

    // Done after the load, which passes false for skipRecent, and before Save writes the settings.
    commands_.SaveRecentFiles();
    settings_.Save();
    return -1;
}

// Needs the facade's engine link, since each fixture file goes out as one Send. The search pattern
// is built from programDirectory, so it works without entering that folder.
void CZuvaroOrvinApp::LoadFixtureLibrary()
{
    FixtureLibraryLoader::Load([this](const std::string& json) {
        facade_.Send(FixtureLibraryLoader::kCommand, json);
    }, QDir(options_.programDirectory).filePath(QStringLiteral("ScanLibrary/*")).toStdString());
}

void CZuvaroOrvinApp::AfterConnect()
{
    // Demo and network connections get neither the command nor the blackout.
    if (facade_.connectType != kConnectUsb)
        return;
    facade_.Send("DmxQControllerDisableDecode", "{}");
    facade_.Blackout();
}

void CZuvaroOrvinApp::UpdateConnectionStatus()
{
    // There is no frame before InitInstance has made one; a call until then does nothing.
    if (CMainFrame* frame = frame_.get())
        frame->UpdateConnectionStatus();
}

void CZuvaroOrvinApp::ShowGuideIfWanted()
{
    if (settings_.GuideSwitchedOff())
        return;
    if (showStartGuide)
        showStartGuide();
}

bool CZuvaroOrvinApp::PreTranslateMessage(const KitApplication::KeyPress& press)
{
    const bool control = press.modifiers & Qt::ControlModifier;
    if (!control) {
        // One press can carry several characters, and typed_ lives across calls, so the word is
        // gathered over many presses. Nothing here takes the press: it still goes on to the
        // shortcuts below.
        for (const QChar character : press.text) {
            if (character == QLatin1Char('d'))
                facade_.Magic("DumpState", nullptr);
            if (typed_.Type(character.unicode(), kDebugWord)) {
                if (frame_)
                    frame_->RevealDebugTab();
                if (openConsole)
                    openConsole();
            }
        }
    }
    // New and Open replace the project: never under an open dialog.
    if (press.modalOpen && control && (press.key == Qt::Key_N || press.key == Qt::Key_O))
        return false;
    // Under an open dialog the other shortcuts still arrive here; only Ctrl+N and Ctrl+O are
    // turned away before.
    return commands_.HandleShortcut(press);
}

int CZuvaroOrvinApp::ExitInstance(int exitCode)
{
    // The connection kind is read at shut-down, and the result of the command has no effect on the
    // exit code.
    if (facade_.connectType == kConnectUsb)
        facade_.Send("DmxQControllerEnableDecode", "{\"scene_index\":-1}");
    return exitCode;
}
