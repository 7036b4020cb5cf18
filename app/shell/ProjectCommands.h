#pragma once

#include "kit/KitApplication.h"
#include "kit/KitMessageBox.h"
#include "shell/RecentFileList.h"

#include <QDateTime>
#include <QString>

#include <functional>

class AppSettings;
class UIDataServer;

// The project file commands: New, Open, Save, Save As, loading a file, and the recent
// projects (the list of four that the application menu offers and the settings file keeps
// under "recentFile"). The main frame binds its commands to these, the application's key
// hook calls HandleShortcut, start-up and the start guide call LoadProject.
//
// The open project's file is the facade's `projectPath`; the facade's modified flag says
// whether it has unsaved changes. Messages come from the language texts, in message boxes
// owned by the main frame; files are chosen with the kit's file dialogs.
// GUI thread only.
class ProjectCommands {
public:
    static constexpr const char* kFilter = "DMX(*.dmx)|*.dmx|All Files(*.*)|*.*||";
    static constexpr const char* kExtension = ".dmx";

    // What the commands reach in the windows; an empty entry is skipped.
    struct WindowLinks {
        // The main frame shows the project's path (path pane and window title).
        std::function<void(const QString& path)> setProjectTitle;
        // The main frame flashes a status text ("Saved").
        std::function<void(const QString& text)> flashStatusText;
        // The areas pane resets the panes that depend on the current area.
        std::function<void()> resetView;
        // Runs the start guide modally.
        std::function<void()> showStartGuide;
    };

    enum class SaveResult {
        Saved,         // written; the path is the project's file
        EmptyProject,  // refused: a project without fixtures is never written
        Cancelled,     // the user cancelled the file dialog or declined replacing a file
        Failed,        // the engine could not write the file; the user was told
    };

    // The program's one, over the facade's instance and ProgramSettings().
    static ProjectCommands& Instance();
    // The program's settings object, read from "ZuvaroOrvin.ini" in the program directory
    // on first use.
    static AppSettings& ProgramSettings();

    // Takes the recent projects from the settings as they are now.
    ProjectCommands(UIDataServer& facade, AppSettings& settings);
    ProjectCommands(const ProjectCommands&) = delete;
    ProjectCommands& operator=(const ProjectCommands&) = delete;

    // Recent projects ------------------------------------------------------------------
    // Puts the path first in the list, writes the settings file, and makes the path the
    // facade's `projectPath`.
    void AddRecentFile(const QString& path);
    // Removes the first entry equal to the path and writes the settings file; nothing
    // happens for a path not in the list.
    void RemoveRecentFile(const QString& path);
    // "recentFile" 1 to 4 := the list (empty text for a free entry); writes the settings file.
    void SaveRecentFiles();
    // The value of "recentFile" n; empty when missing.
    QString GetRecentFile(int n) const;
    // A recent-file command (57616 to 57631): loads that entry, asking first to save the
    // open project. A file that is gone or that the engine refuses leaves the list
    // silently. False for an id outside the range.
    bool OpenRecentFile(int commandId);
    const RecentFileList& RecentFiles() const { return recent_; }

    // Project file commands --------------------------------------------------------------
    // True when the project has no fixtures (or the engine answers nothing).
    bool IsProjectEmpty();
    // Save: Save As when the project has no file yet. Asks before replacing a file that is
    // not the project's own (such as the one the start guide named).
    SaveResult SaveProject();
    // Save As: the chosen name gets ".dmx" unless it ends with it; an existing file is
    // replaced only when the user agrees.
    SaveResult SaveProjectAs();
    // New: offers to save a changed project, then shows the start guide. A save that the
    // user wanted but that did not happen keeps the project and shows no guide.
    void NewProject();
    // Open: chooses a file, offers to save the open project, loads the file. True when a
    // project was loaded.
    bool OpenProject();
    // Loads a file. On success the panes are reset and told (code 7) and the project has
    // no unsaved changes; unless skipRecent (the start guide's templates) the path also
    // becomes the project's file, a recent entry and the title. A file the engine refuses
    // changes nothing and is reported to the user. True on success.
    bool LoadProject(const QString& path, bool skipRecent);
    // Ctrl+S, Ctrl+N, Ctrl+O: Save, New, Open. True when the press was one of them.
    bool HandleShortcut(const KitApplication::KeyPress& press);

    // The start guide's new project: the file "<folder>/<name>.dmx" becomes the project
    // path. It is not the project's own file yet, so the first save asks before replacing
    // an existing file of that name. The title and the status bar name it at once.
    void SetNewProjectPath(const QString& folder, const QString& name);
    static QString NewProjectPath(const QString& folder, const QString& name);
    // The path with ".dmx" appended unless it already ends with ".dmx" (with case).
    static QString WithExtension(const QString& path);

    // Where the file dialogs start: the project's folder; with no project, the folder
    // chosen last; before any, the start guide's folder for new projects.
    QString StartFolder() const;

    WindowLinks windows;

private:
    // Writes the project to the path; on success it becomes the project's file.
    SaveResult WriteProject(const QString& path);
    // Before another project replaces the open one: offers to save it. False when the
    // open project must stay (the same file with unsaved changes, or a wanted save that
    // did not happen).
    bool SaveBeforeReplacing(const QString& path);
    // The engine's "LoadFromFile" result.
    int LoadIntoEngine(const QString& path);
    // After a successful load.
    void AdoptLoaded(const QString& path, bool skipRecent);
    // False when the file exists, is not the project's own and the user keeps it.
    bool MayReplace(const QString& path, bool evenOwnFile);
    int Ask(const char* key, KitMessageBox::Buttons buttons, const QString& detail = QString());

    UIDataServer& facade_;
    AppSettings& settings_;
    RecentFileList recent_;
    // The file that the engine's project was last read from or written to; a save there
    // needs no question.
    QString ownFile_;
};
