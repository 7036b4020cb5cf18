// The program's main window in Demo on the offscreen platform, with the large show of
// LargeShowBuild.h written to a file to open, and a meter of how long the window's thread
// goes without turning its event loop.
#pragma once

#include "OffscreenApplication.h"
#include "shell/AppSettings.h"
#include "shell/CConnectDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CZuvaroOrvinApp.h"
#include "output/links/NetDiscovery.h"
#include "shell/ProjectCommands.h"
#include "client/UIDataServer.h"

#include "LargeShowBuild.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>

namespace large_show {

// The show's file, written once by an engine of its own.
struct ShowFile {
    ShowFile()
    {
        DmxMng mng;
        BuildShow(mng);
        path = QDir(folder.path()).filePath(QStringLiteral("show32.dmx")).toStdString();
        EventData save("{\"path\":\"" + path + "\"}");
        ok = mng.OnSaveToFile(&save) == 0;
    }
    QTemporaryDir folder;
    std::string path;
    bool ok = false;
};

// The longest time between two firings of a 10 ms timer while it runs.
class GapMeter {
public:
    GapMeter()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        longest_ = 0;
        clock_.start();
        timer_.start(10);
    }
    double Stop()
    {
        Tick();
        timer_.stop();
        return longest_;
    }

private:
    void Tick()
    {
        longest_ = std::max(longest_, static_cast<double>(clock_.nsecsElapsed()) / 1e6);
        clock_.restart();
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double longest_ = 0;
};

// The program started in Demo with the show's fixture models, its scans kept on a loopback
// interface, and the show's file to open. Start() gives an empty text, or what went wrong.
class DemoProgram {
public:
    DemoProgram()
    {
        OffscreenApplication();
        NetDiscovery::SetInterfaceSource([](std::vector<std::string>* out) {
            out->push_back("127.0.0.7");
            return 0;
        });
        settings.Load(QDir(folder.path()).filePath(AppSettings::kFileName).toStdString());
    }
    ~DemoProgram()
    {
        if (app)
            app->ExitInstance(0);
        app.reset();
        NetDiscovery::SetInterfaceSource({});
    }
    std::string Start()
    {
        if (!File().ok)
            return "the show could not be saved";
        CZuvaroOrvinApp::Options options;
        options.programDirectory = folder.path();
        options.lockDirectory = folder.path();
        options.engineMode = "demo";
        options.enterProgramDirectory = false;
        options.runConnectDialog = [](CConnectDlg& dialog) {
            dialog.DemoButton()->click();
            dialog.accept();
            return dialog.result();
        };
        app = std::make_unique<CZuvaroOrvinApp>(facade, settings, commands, options);
        if (app->InitInstance({}) != -1 || app->MainFrame() == nullptr || facade.engine == nullptr)
            return "no main window";
        // The show's fixture models, as the engine that wrote it had them (before any command
        // of the window uses them: the demo engine starts with none).
        if (facade.engine->fixture_models.count(1) + facade.engine->fixture_models.count(2) != 0)
            return "the engine already holds fixture models 1 or 2";
        AddModels(*facade.engine);
        return {};
    }
    CMainFrame* Frame() const { return app ? app->MainFrame() : nullptr; }
    static QString ShowPath() { return QString::fromStdString(File().path); }

    QTemporaryDir folder;
    AppSettings settings;
    UIDataServer facade;
    ProjectCommands commands{facade, settings};
    std::unique_ptr<CZuvaroOrvinApp> app;

private:
    static const ShowFile& File()
    {
        static ShowFile file;
        return file;
    }
};

}  // namespace large_show
