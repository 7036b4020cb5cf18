// Stagora: the lighting editor.
#include "AppUtil.h"
#include "shell/CGuidDialog.h"
#include "kit/KitApplication.h"
#include "shell/CMainFrame.h"
#include "shell/CZuvaroOrvinApp.h"
#include "shell/ProjectCommands.h"
#include "client/UIDataServer.h"

int main(int argc, char** argv)
{
    KitApplication application(argc, argv);
    QStringList arguments = application.arguments();
    // Drops the program's own name, so that the steps below see just the real arguments.
    arguments.removeFirst();

    CZuvaroOrvinApp::Options options;
    options.engineMode = CZuvaroOrvinApp::TakeEngineMode(arguments);
    CZuvaroOrvinApp program(UIDataServer::Instance(), ProjectCommands::ProgramSettings(),
                            ProjectCommands::Instance(), options);
    program.openConsole = [] { AppUtil::OpenConsole(); };
    program.showStartGuide = [&program] {
        // Looked up when the guide is run, not when this function is set: InitInstance has not
        // been called yet at that point.
        CMainFrame* frame = program.MainFrame();
        CGuidDialog guide(UIDataServer::Instance(), ProjectCommands::ProgramSettings(), ProjectCommands::Instance(),
                          KitApplication::ProgramDirectory(),
                          [frame] { return frame != nullptr && frame->OpenProjectDialog(); }, frame);
        guide.exec();
    };
    // The hook holds a reference to the program, which lives on this stack until the event loop
    // has ended.
    application.SetKeyHook([&program](const KitApplication::KeyPress& press) {
        return program.PreTranslateMessage(press);
    });
    const int started = program.InitInstance(arguments);
    // Zero or more is already the exit code, and the event loop is skipped; a negative result
    // means carry on.
    if (started >= 0)
        return started;
    return program.ExitInstance(application.exec());
}
