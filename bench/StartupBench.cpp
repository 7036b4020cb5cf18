// Start-up times with the engine in demo mode and the network scan aimed at a loopback
// address where nothing answers (so every receive attempt runs out, as on a network without
// controllers): from the start-up call to the connection dialog being shown, and from OK
// with Demo chosen at once to the main window being shown; and from Quit while the network
// controller is searched for to the search having ended.
#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"
#include "client/ConnectType.h"
#include "kit/KitApplication.h"
#include "kit/KitMessageBox.h"
#include "shell/AppSettings.h"
#include "shell/CConnectDlg.h"
#include "shell/CMainFrame.h"
#include "shell/CZuvaroOrvinApp.h"
#include "shell/DeviceLook.h"
#include "output/links/NetDiscovery.h"
#include "shell/ProjectCommands.h"
#include "client/UIDataServer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QToolButton>
#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// A UDP port on loopback that nobody listens on.
int UnusedUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The program's start-up on loopback only, on a UDP port of its own.
struct LoopbackStart {
    LoopbackStart()
    {
        OffscreenApplication();
        setenv("ZU_UDP_PORT", std::to_string(UnusedUdpPort()).c_str(), 1);
        NetDiscovery::SetInterfaceSource([](std::vector<std::string>* out) {
            out->push_back("127.0.0.7");
            return 0;
        });
    }
    ~LoopbackStart() { NetDiscovery::SetInterfaceSource({}); }
};

// What one start of the program in Demo needs, in a fresh program folder.
struct DemoStart {
    DemoStart()
    {
        settings.Load((QDir(folder.path()).filePath(AppSettings::kFileName)).toStdString());
        options.programDirectory = folder.path();
        options.lockDirectory = folder.path();
        options.engineMode = "demo";
        options.enterProgramDirectory = false;
    }
    QTemporaryDir folder;
    UIDataServer facade;
    AppSettings settings;
    ProjectCommands commands{facade, settings};
    CZuvaroOrvinApp::Options options;
};

void BM_TimeToConnectDialog(benchmark::State& state)
{
    LoopbackStart scope;
    for (auto _ : state) {
        DemoStart run;
        CZuvaroOrvinApp::Options& options = run.options;
        options.showMainWindow = false;
        const auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        options.runConnectDialog = [&](CConnectDlg&) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return int(QDialog::Rejected);
        };
        CZuvaroOrvinApp app(run.facade, run.settings, run.commands, options);
        app.InitInstance({});
        state.SetIterationTime(seconds);
        app.ExitInstance(1);
    }
}
BENCHMARK(BM_TimeToConnectDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OkToMainWindowForDemo(benchmark::State& state)
{
    LoopbackStart scope;
    for (auto _ : state) {
        DemoStart run;
        CZuvaroOrvinApp::Options& options = run.options;
        std::chrono::steady_clock::time_point ok;
        bool scanDoneAtOk = true;
        options.runConnectDialog = [&](CConnectDlg& dialog) {
            dialog.DemoButton()->click();
            scanDoneAtOk = dialog.ScanDone();
            ok = std::chrono::steady_clock::now();
            dialog.accept();
            return dialog.result();
        };
        {
            CZuvaroOrvinApp app(run.facade, run.settings, run.commands, options);
            const int result = app.InitInstance({});
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ok).count();
            if (result != -1 || app.MainFrame() == nullptr || !app.MainFrame()->isVisible()) {
                state.SkipWithError("no main window");
                break;
            }
            if (scanDoneAtOk) {
                state.SkipWithError("the scan was over before OK");
                break;
            }
            state.SetIterationTime(seconds);
            app.ExitInstance(0);
        }  // waits for the scan to end
    }
}
BENCHMARK(BM_OkToMainWindowForDemo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Quit while a search for the network controller is under way and nothing answers: the
// search's thread ends within half a second (the design target), the window does not wait.
void BM_SearchEndsOnQuit(benchmark::State& state)
{
    LoopbackStart scope;
    KitMessageBox::SetResponder([](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerNo); });
    for (auto _ : state) {
        UIDataServer facade;
        if (facade.Init() != 0) {
            state.SkipWithError("no engine");
            break;
        }
        facade.connectType = kConnectNetwork;
        CMainFrame frame(facade);
        DeviceLook* look = frame.Look();
        look->Start(1);
        while (!look->Running())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Well inside its wait for answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(250 + 37 * state.iterations()));
        const auto quit = std::chrono::steady_clock::now();
        frame.close();
        while (look->Running())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - quit).count());
    }
    KitMessageBox::SetResponder({});
}
BENCHMARK(BM_SearchEndsOnQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return RunWithOffscreenApplication(argc, argv); }
