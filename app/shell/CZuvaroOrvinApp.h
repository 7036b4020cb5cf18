#pragma once
#include "kit/KitApplication.h"
#include "kit/KitInstanceLock.h"
#include "shell/TypedWordBuffer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>

class AppSettings;
class CConnectDlg;
class CMainFrame;
class EngineLink;
class ProjectCommands;
class UIDataServer;

// The program: start-up (one instance, the engine, the fixture library, the connection
// dialog, the main window, the language, the project), the keyboard hook, and shut-down.
class CZuvaroOrvinApp {
public:
    static constexpr const char* kLockName = "CZuvaroOrvinApp";
    static constexpr const char* kDebugWord = "plaxomer";
    // Engine mode: "--demo" on the command line or STAGORA_ENGINE_MODE=demo in the
    // environment; "usb" otherwise.
    static constexpr const char* kDemoOption = "--demo";
    static constexpr const char* kModeVariable = "STAGORA_ENGINE_MODE";

    struct Options {
        QString programDirectory;     // "": the executable's folder
        QString lockDirectory;        // "": the user's runtime directory
        std::shared_ptr<EngineLink> engineLink;  // null: the engine library in `engineMode`
        std::string engineMode = "usb";
        bool enterProgramDirectory = true;      // make it the current directory
        // Runs the connection dialog; QDialog::Accepted for OK. Empty: exec().
        std::function<int(CConnectDlg& dialog)> runConnectDialog;
        bool showMainWindow = true;
    };

    // The settings are loaded already (the project commands took their recent files from
    // them); start-up writes them back to their file.
    CZuvaroOrvinApp(UIDataServer& facade, AppSettings& settings, ProjectCommands& commands, Options options);
    ~CZuvaroOrvinApp();
    CZuvaroOrvinApp(const CZuvaroOrvinApp&) = delete;
    CZuvaroOrvinApp& operator=(const CZuvaroOrvinApp&) = delete;

    // Runs start-up with the program's arguments (without the program itself and
    // without the engine-mode option). Returns -1 when the program goes on to its message
    // loop, otherwise the exit code: 0 for a second instance, 1 for a cancelled
    // connection dialog or a frame that could not be made.
    int InitInstance(const QStringList& arguments);
    // Shut-down; returns the exit code given.
    int ExitInstance(int exitCode);
    // The key hook: true when the press was taken.
    bool PreTranslateMessage(const KitApplication::KeyPress& press);

    void LoadFixtureLibrary();
    void AfterConnect();
    void ShowGuideIfWanted();
    void UpdateConnectionStatus();

    // The engine mode chosen by the arguments and the environment; removes the option.
    static std::string TakeEngineMode(QStringList& arguments);
    // A stored connection kind outside 1..3 counts as USB.
    static int ValidConnectType(int stored);

    CMainFrame* MainFrame() const { return frame_.get(); }
    // Set when the start guide should show (the guide itself is its own window).
    std::function<void()> showStartGuide;
    // Opens the debugging console.
    std::function<void()> openConsole;

private:
    UIDataServer& facade_;
    AppSettings& settings_;
    ProjectCommands& commands_;
    Options options_;
    KitInstanceLock lock_;
    std::unique_ptr<CMainFrame> frame_;
    TypedWordBuffer typed_;
    std::thread scanThread_;  // a device scan handed over by the connection dialog
    bool folderSourceSet_ = false;  // the file dialogs ask the project commands where to start
};
