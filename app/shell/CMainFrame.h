#pragma once

#include "client/IPanelObserver.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class AppSettings;
class CAreasPane;
class CChildView;
class CEffectsPane;
class CGroupGrid;
class CScenesPane;
class ICalendarViewModes;
class KitApplicationMenu;
class KitCommandRegistry;
class KitDeviceWatcher;
class KitDockPane;
class KitPaneManager;
class KitRibbonBar;
class KitStatusBar;
class QToolButton;
class UIDataServer;

// The program's main window: the ribbon with the commands, one set of docking panes per
// ribbon tab holding the editors, and the status bar with the device link and the project
// path. It receives the engine's playback events through the facade, locks the editors
// while a scene plays, and asks to save before it closes.
class CMainFrame : public QMainWindow, public IPanelObserver {
    Q_OBJECT
public:
    // Commands, by the ids the ribbon, the menus and the language texts use.
    enum Command : int {
        ID_ADD_FIXTURE = 129,
        ID_EDIT_AREA_FIXTURE = 149,
        ID_DOWNLOAD_SCENE = 131,
        ID_UPLOAD_SCENE = 132,
        ID_TOOL_CONNECT = 32845,
        ID_EDIT_RDM = 150,
        ID_UPDATE_FIRMWARE_TOOL = 151,
        ID_CALENDAR_DAY = 130,
        ID_CALENDAR_WEEK = 116,
        ID_CALENDAR_MONTH = 117,
        ID_CALENDAR_DATEPICKER = 118,
        ID_FILE_NEW = 32906,
        ID_FILE_OPEN = 32856,
        ID_FILE_SAVE = 32926,
        ID_FILE_SAVE_AS = 32855,
        ID_UPDATE_FIRMWARE = 32937,
        ID_FIND_DMX_ADDRESS = 32945,
        ID_FILE_PRINT = 32922,
        ID_APP_EXIT = 57665,
        ID_FILE_MRU_FIRST = 57616,
        ID_LANGUAGE_CHINESE = 32921,
        ID_LANGUAGE_ENGLISH = 32909,
        ID_HELP_MANUAL = 32934,
    };
    // The connect button shows the icon of this id while no controller is linked.
    static constexpr int kDisconnectedIconId = 1;

    // Ribbon tabs by index; hidden tabs keep theirs.
    enum Tab : int { TabEditor = 0, TabLive = 1, TabCalendar = 2, TabStandAlone = 3, TabDebug = 4 };
    static constexpr int kTabCount = 5;
    static constexpr int kDebugTabId = 918;

    // Docking panes.
    enum Pane : int {
        PaneAreas = 101, PaneScenes = 102, PaneGroups = 103, PaneEffects = 104, PaneTimelines = 105,
        PaneLiveScenes = 106, PaneLiveUser = 107,
        PaneCalendarAreas = 108, PaneCalendarScenes = 109, PaneDatePicker = 110, PaneCalendar = 111,
        PaneStandAloneAreasScenes = 112, PaneStandAlone = 113, PaneStandAloneGroups = 114, PaneStandAlonePages = 115,
        PaneDebug = 148,
    };

    // Status bar.
    static constexpr int kStatusBarId = 0xE801;
    static constexpr int kDevicePaneId = 32868;
    static constexpr int kPathPaneId = 1;
    // Names the controller in use, as the connection dialog lists it (hidden in demo).
    static constexpr int kControllerPaneId = 32869;
    static constexpr int kIdleMessageId = 0xE001;
    static const char* const kDeviceConnectedText;
    static const char* const kDeviceDisconnectedText;
    static const char* const kDeviceNotAnsweringText;
    // What the device pane shows; the values of the DeviceLinkChanged event.
    enum DeviceState { kDeviceDisconnected = 0, kDeviceConnected = 1, kDeviceNotAnswering = 2 };
    // The device pane's markup with its words in the window's language.
    static QString DeviceStatusMarkup(DeviceState state);
    // Shows the connection state in the device pane; a language switch re-texts it.
    void ShowDeviceStatus(DeviceState state);
    // Names the controller in use in its pane and brings the idle text's port note up to date.
    void ShowController();

    // The project file commands the frame offers (New, Open, Save, Save As, the recent
    // files, and the saving that Download, the firmware program and closing need). Start-up
    // binds them; a command whose entry is empty shows disabled. A save counts as done when
    // the facade's `projectPath` is set and its modified flag is clear afterwards.
    struct ProjectFileHooks {
        std::function<bool()> isProjectEmpty;
        std::function<void()> newProject;
        std::function<void()> openProject;
        std::function<void()> saveProject;
        std::function<void()> saveProjectAs;
        std::function<void(const QString& path, bool skipRecent)> loadProject;
        std::function<void(int commandId)> openRecentFile;
        std::function<QStringList()> recentFiles;  // what the application menu lists
    };

    // What the frame asks of windows that its panes and dialogs provide; an empty entry
    // does nothing. The frame fills in the dialogs it runs itself.
    struct Links {
        std::function<void()> stopScene;              // the main fixture grid stops the playing scene
        std::function<void()> announceGridSelection;  // the main fixture grid tells its selection (code 8)
        std::function<void()> runDownloadDialog;      // the download dialog, modal
        std::function<void()> runUploadDialog;        // the upload dialog, modal
        std::function<void()> runFirmwareDialog;      // the firmware-update dialog, modal
        std::function<void()> runRdmEditor;           // the RDM editor, modal
        std::function<void()> runFindDmxAddress;      // the find-DMX-address dialog, modal
    };

    // The frame registers with the facade, becomes its engine-event window and its play lock.
    explicit CMainFrame(UIDataServer& facade, QWidget* parent = nullptr);
    ~CMainFrame() override;

    void SetProjectFileHooks(ProjectFileHooks hooks);
    // The application menu lists the recent projects as the hooks give them now.
    void RefreshRecentFiles();
    Links links;

    // The folder of the program's own files (settings for the idle text, the manual, the
    // firmware program); the executable's folder unless set.
    void SetProgramDirectory(const QString& folder) { programDirectory_ = folder; }
    QString ProgramDirectory() const { return programDirectory_; }

    // The settings the language choice is stored in (the program's own); without them the
    // frame reads and writes the settings file in the program folder.
    void SetSettings(AppSettings* settings) { settings_ = settings; }
    // Stores the language ("chinese" or "english"), makes it current and re-texts the window.
    void SwitchLanguage(const std::string& name);
    // Every caption, tooltip and pane title of the window from the current language.
    void ApplyLanguage();

    // Locks the editors while a scene plays (false) and unlocks them when it stops (true).
    void SetStopped(bool stopped);
    // The path pane shows the path; the title "[file name] - DMX(version)".
    void SetProjectTitle(const QString& path);
    // Empties the status message, waits a moment, then shows the text; the idle text comes
    // back once the facade tells that the project changed again.
    void FlashStatusText(const QString& text);
    // Chooses a project file and loads it; false when the chooser was cancelled.
    bool OpenProjectDialog();
    // Shows the ribbon's Debug tab.
    void RevealDebugTab();
    // The status bar's text for a message id: the idle text for kIdleMessageId, in the
    // language shown, with the UDP port note while the port asked for is taken; "" for any
    // other id.
    QString GetMessageString(int id) const;

    void Notify(IPanelObserver* sender, int code, intptr_t value) override;

    // The USB controller's link: the engine is asked whether it is linked and connected.
    int IsLinked();
    bool IsConnected();
    void Connect();
    void Disconnect();
    // A device was plugged in or pulled out: with a USB connection the controller is
    // connected or disconnected as the engine finds it. Always true.
    bool OnDeviceChange();
    // From now on the device pane and the connect button follow what the engine's
    // commands find: the controller gone, or reached again.
    void WatchDeviceLink();
    // Once start-up has chosen the connection: the device pane and the connect button
    // show whether the chosen controller is there, and follow it from then on.
    void UpdateConnectionStatus();
    KitDeviceWatcher* DeviceWatcher() const { return deviceWatcher_; }
    // The search for the network controller and the watch of it.
    class DeviceLook* Look() const { return deviceLook_; }
    // How often the network controller is looked for while it does not answer, and asked
    // whether it is still there while it does.
    static constexpr int kDeviceLookMs = 3000;
    static constexpr int kDeviceWatchMs = 2000;

    // Closes every pane and opens those of the tab.
    void ShowTabPanes(int tab);
    // Before a project is loaded: the areas pane resets the panes that follow the current
    // area (nothing before the areas pane was first shown).
    void ResetAreasView();
    bool TabSwitched() const { return m_bTabSwitched != 0; }

    // Initial pane sizes for a screen of the given size; an empty size for an unknown pane.
    static QSize PaneSize(int paneId, QSize screen);

    // Parts of the frame.
    KitRibbonBar* RibbonBar() const { return ribbon_; }
    KitCommandRegistry* Commands() const { return commands_; }
    KitStatusBar* StatusBar() const { return statusBar_; }
    CChildView* ChildView() const { return childView_; }
    KitPaneManager* PaneManager(int tab) const;
    KitDockPane* FindPane(int paneId) const;  // in any of the managers
    KitApplicationMenu* SystemPopup() const;
    QToolButton* LanguagePopup() const { return languagePopup_; }
    QToolButton* HelpPopup() const { return helpPopup_; }
    QToolButton* ConnectButton() const;
    // The editors' windows; null until their pane was first shown.
    CAreasPane* AreasPane() const;
    CScenesPane* ScenesPane() const;
    QWidget* GroupsPane() const { return groupsPane_; }
    CEffectsPane* EffectsPane() const;
    QWidget* TimelinesPane() const { return timelinesPane_; }
    QWidget* DatePickerPane() const { return datePickerPane_; }
    QWidget* DebugDialog() const { return debugDialog_; }
    QWidget* CalendarViewWindow() const { return calendarView_; }
    ICalendarViewModes* CalendarView() const;
    // The main fixture grid (in the Groups pane), made with the frame.
    CGroupGrid* MainGrid() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Closing ends the search for the network controller and its watch.
    void EndDeviceLook();
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateStatusBar();
    int CreateRibbon();
    void BindCommands();
    void CreateDockingPanes();
    void ApplyPaneTitles();
    void CreateMainGrid();
    bool OnDockingPaneNotify(KitDockPane* pane);
    void OnRibbonTabChanged(int index);
    QWidget* PaneWindow(int paneId);  // made on first use
    // The list panes' objects, made on first use; their windows are set up when first shown.
    CAreasPane* AreasPaneObject();
    CScenesPane* ScenesPaneObject();
    void EmptyTimeline();  // the timelines pane's track control, when the pane exists
    void CoupleCalendar();

    void OnAddFixture();
    void OnEditAreaFixture();
    void OnDownloadScene();
    void OnUploadScene();
    void OnUpdateFirmware();
    void OnUpdateFirmwareTool();
    void OnCalendarDay();
    void OnCalendarWeek();
    void OnCalendarMonth();
    void OnHelpManual();

    bool IsProjectEmpty() const;
    // The project is on disk as it stands, or there is nothing to save.
    bool ProjectSavedOrEmpty() const;
    void StopPlayingScene();
    int Ask(const char* key, int buttons);

    UIDataServer& facade_;
    QString programDirectory_;
    AppSettings* settings_ = nullptr;
    ProjectFileHooks project_;

    KitCommandRegistry* commands_ = nullptr;
    KitRibbonBar* ribbon_ = nullptr;
    KitPaneManager* managers_[kTabCount] = {};
    int m_bTabSwitched = 0;
    DeviceState deviceShown_ = kDeviceConnected;
    // What the engine's link watch reaches the frame through, from any thread; emptied
    // when the frame goes.
    struct LinkWatchTarget;
    std::shared_ptr<LinkWatchTarget> linkWatch_;
    QPointer<CAreasPane> areasPane_;
    QPointer<CScenesPane> scenesPane_;
    QPointer<QWidget> groupsPane_;
    QPointer<CGroupGrid> mainGrid_;
    QPointer<CEffectsPane> effectsPane_;
    QPointer<QWidget> timelinesPane_;
    QPointer<QWidget> datePickerPane_;
    QPointer<QWidget> calendarView_;
    QPointer<QWidget> debugDialog_;
    QToolButton* languagePopup_ = nullptr;
    QToolButton* helpPopup_ = nullptr;
    KitStatusBar* statusBar_ = nullptr;
    QString flashedText_;
    KitDeviceWatcher* deviceWatcher_ = nullptr;
    // Looks for the network controller while it does not answer, watches it while it does.
    class DeviceLook* deviceLook_ = nullptr;
    CChildView* childView_ = nullptr;
    bool closeUnasked_ = false;  // the next close skips the save question
    bool closed_ = false;        // the window was closed: nothing is looked for any more
};
