// Opening the 32-universe show (LargeShowBuild.h, a file of about 41 MB) in the program, as
// File > Open does: the main window stands in Demo on the offscreen platform, and a timer
// that asks to fire every 10 ms measures how long the window's thread goes without turning
// its event loop (so without a repaint). The counters give the open's time, the longest
// gap while the file is read and the loaded project is shown (longest_gap_ms), the gap the
// work queued by the open leaves after it returns (after_open_ms), and the loaded
// fixtures, which must be the show's.
#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"
#include "kit/KitApplication.h"
#include "shell/AppSettings.h"
#include "shell/CConnectDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CZuvaroOrvinApp.h"
#include "output/links/NetDiscovery.h"
#include "shell/ProjectCommands.h"
#include "client/UIDataServer.h"

#include "LargeShowBuild.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The show's file, written once by an engine of its own.
struct ShowFile {
    ShowFile()
    {
        DmxMng mng;
        large_show::BuildShow(mng);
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

void BM_OpenLargeShow(benchmark::State& state)
{
    OffscreenApplication();
    NetDiscovery::SetInterfaceSource([](std::vector<std::string>* out) {
        out->push_back("127.0.0.7");
        return 0;
    });
    static ShowFile show;
    if (!show.ok) {
        state.SkipWithError("the show could not be saved");
        return;
    }
    QTemporaryDir folder;
    AppSettings settings;
    settings.Load(QDir(folder.path()).filePath(AppSettings::kFileName).toStdString());
    UIDataServer facade;
    ProjectCommands commands{facade, settings};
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
    CZuvaroOrvinApp app(facade, settings, commands, options);
    if (app.InitInstance({}) != -1 || app.MainFrame() == nullptr || facade.engine == nullptr) {
        state.SkipWithError("no main window");
        return;
    }
    // The show's fixture models, as the engine that wrote it had them (before any command
    // of the window uses them: the demo engine starts with none).
    if (facade.engine->fixture_models.count(1) + facade.engine->fixture_models.count(2) != 0) {
        state.SkipWithError("the engine already holds fixture models 1 or 2");
        return;
    }
    large_show::AddModels(*facade.engine);

    double longest = 0, after = 0;
    int fixtures = 0;
    GapMeter meter;
    for (auto _ : state) {
        // Each round after the first opens the show over the one the last round opened.
        QCoreApplication::processEvents();
        meter.Start();
        QElapsedTimer open;
        open.start();
        const bool loaded = commands.LoadProject(QString::fromStdString(show.path), true);
        state.SetIterationTime(static_cast<double>(open.nsecsElapsed()) / 1e9);
        longest = std::max(longest, meter.Stop());
        QElapsedTimer rest;
        rest.start();
        QCoreApplication::processEvents();
        after = std::max(after, static_cast<double>(rest.nsecsElapsed()) / 1e6);
        if (!loaded) {
            state.SkipWithError("the show did not open");
            break;
        }
        facade.Send("GetCountOfFixture", "{}", [&](EventData* reply) { fixtures = reply->GetInt("count"); });
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["after_open_ms"] = after;
    state.counters["fixtures"] = fixtures;
    app.ExitInstance(0);
    NetDiscovery::SetInterfaceSource({});
}
BENCHMARK(BM_OpenLargeShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunWithOffscreenApplication(argc, argv); }
