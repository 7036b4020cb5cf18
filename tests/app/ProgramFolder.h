#pragma once

// A program folder for tests that run the whole program: the shipped fixture library, the
// language file and, when asked, the templates, beside a settings file that skips the start
// guide; and the start options that run the program from it with the connection dialog
// answered in the test.

#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestFiles.h"
#include "client/EngineLink.h"
#include "kit/KitApplication.h"
#include "output/links/NetDiscovery.h"
#include "shell/AppSettings.h"
#include "shell/CConnectDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CZuvaroOrvinApp.h"
#include "shell/ProjectCommands.h"
#include "client/UIDataServer.h"

namespace program_folder {

// The connection dialog's network scan stays on loopback; undone with ScanEveryInterface.
inline void ScanLoopbackOnly()
{
    NetDiscovery::SetInterfaceSource([](std::vector<std::string>* out) {
        out->push_back("127.0.0.1");
        return 0;
    });
}

inline void ScanEveryInterface() { NetDiscovery::SetInterfaceSource({}); }

// Copies what the program reads beside itself into `folder`, in `language`.
inline void Fill(const TempFolder& folder, const std::string& language, bool templates)
{
    namespace fs = std::filesystem;
    const fs::path shipped = KitApplication::ProgramDirectory().toStdString();
    fs::copy(shipped / "ScanLibrary", folder.path / "ScanLibrary", fs::copy_options::recursive);
    if (templates)
        fs::copy(shipped / "template", folder.path / "template", fs::copy_options::recursive);
    fs::copy_file(shipped / "language.ini", folder.path / "language.ini");
    folder.Write(AppSettings::kFileName, "[showguide]\nshow=0\n[currentLanguage]\nlanguage=" + language + "\n");
}

// Start options for the program in `folder`; the connection dialog takes the button
// `choose` gives (none keeps the dialog's own choice) after its first scan.
inline CZuvaroOrvinApp::Options StartOptions(const TempFolder& folder, std::shared_ptr<EngineLink> link,
                                             std::function<QToolButton*(CConnectDlg&)> choose)
{
    CZuvaroOrvinApp::Options options;
    options.programDirectory = QString::fromStdString(folder.path.string());
    options.lockDirectory = options.programDirectory;
    options.engineLink = std::move(link);
    options.enterProgramDirectory = true;  // the patch manager reads the library from there
    options.showMainWindow = false;
    options.runConnectDialog = [choose](CConnectDlg& dialog) {
        dialog.WaitForScan();
        if (QToolButton* picture = choose(dialog))
            picture->click();
        dialog.accept();
        return dialog.result();
    };
    return options;
}

// Chooses Demo in the connection dialog.
inline QToolButton* Demo(CConnectDlg& dialog) { return dialog.DemoButton(); }

// The whole program started from a program folder, with its main window at 1500 x 940 (not
// shown yet), and closed as Quit closes it.
struct RunningProgram {
    // False when the program did not come up.
    bool StartProgramIn(const TempFolder& folder, std::shared_ptr<EngineLink> link,
                        std::function<QToolButton*(CConnectDlg&)> choose)
    {
        facade = std::make_unique<UIDataServer>();
        settings = std::make_unique<AppSettings>();
        settings->Load(folder.path / AppSettings::kFileName);
        commands = std::make_unique<ProjectCommands>(*facade, *settings);
        app = std::make_unique<CZuvaroOrvinApp>(*facade, *settings, *commands,
                                                StartOptions(folder, std::move(link), std::move(choose)));
        if (app->InitInstance({}) != -1)
            return false;
        frame = app->MainFrame();
        frame->setWindowState(Qt::WindowNoState);
        frame->resize(1500, 940);
        return true;
    }
    void CloseProgram()
    {
        if (!app)
            return;
        app->ExitInstance(0);
        app.reset();
        commands.reset();
        settings.reset();
        facade.reset();
        frame = nullptr;
    }

    std::unique_ptr<UIDataServer> facade;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ProjectCommands> commands;
    std::unique_ptr<CZuvaroOrvinApp> app;
    CMainFrame* frame = nullptr;
};

}  // namespace program_folder
