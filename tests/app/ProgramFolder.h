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
#include "shell/CZuvaroOrvinApp.h"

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

}  // namespace program_folder
