#include "shell/ProjectCommands.h"

#include "kit/KitFileDialog.h"
#include "kit/KitMessageBox.h"
#include "layout/CLoadGif.h"
#include "shell/AppSettings.h"
#include "shell/CGuidDialog.h"
#include "client/IPanelObserver.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/MissingModels.h"
#include "ResultCodes.h"
#include "client/UIDataServer.h"
#include "core/manager/FileReader.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <memory>

namespace {
constexpr int kBusySize = 120;  // the busy animation's square, in pixels

std::filesystem::path FsPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

bool Exists(const QString& path)
{
    std::error_code ec;
    return std::filesystem::exists(FsPath(path), ec);
}

bool Readable(const QString& path)
{
    return zuvaro::dmx::FileReader::IsReadableFile(FsPath(path).string());
}
}  // namespace

ProjectCommands& ProjectCommands::Instance()
{
    static ProjectCommands* const instance = new ProjectCommands(UIDataServer::Instance(), ProgramSettings());
    return *instance;
}

AppSettings& ProjectCommands::ProgramSettings()
{
    static AppSettings* const settings = [] {
        auto* loaded = new AppSettings();
        loaded->Load(AppSettings::DefaultPath());
        return loaded;
    }();
    return *settings;
}

ProjectCommands::ProjectCommands(UIDataServer& facade, AppSettings& settings)
    : facade_(facade), settings_(settings)
{
    recent_.LoadFrom(settings_);
}

// Recent projects ------------------------------------------------------------------------

void ProjectCommands::AddRecentFile(const QString& path)
{
    recent_.Add(path.toStdString());
    SaveRecentFiles();
    facade_.projectPath = path;
}

void ProjectCommands::RemoveRecentFile(const QString& path)
{
    if (recent_.Remove(path.toStdString()))
        SaveRecentFiles();
}

void ProjectCommands::SaveRecentFiles()
{
    // A settings file that cannot be written keeps the list for this run only.
    recent_.SaveTo(settings_);
}

QString ProjectCommands::GetRecentFile(int n) const
{
    return QString::fromStdString(settings_.RecentFile(n));
}

bool ProjectCommands::OpenRecentFile(int commandId)
{
    const int index = RecentFileList::IndexOfCommand(commandId);
    if (index < 0)
        return false;
    const QString path = QString::fromStdString(recent_.Entry(index));
    if (path.isEmpty())
        return true;
    if (!SaveBeforeReplacing(path))
        return true;
    // A save may have reordered the list: entries are dropped by path, not by position.
    if (!Readable(path)) {
        RemoveRecentFile(path);
        return true;
    }
    if (LoadIntoEngine(path) != zu::kOk) {
        RemoveRecentFile(path);
        return true;
    }
    AdoptLoaded(path, false);
    return true;
}

// Project file commands ----------------------------------------------------------------

bool ProjectCommands::IsProjectEmpty()
{
    int count = 0;
    bool answered = false;
    facade_.Send("GetCountOfFixture", "{}", [&](EventData* reply) {
        answered = true;
        count = reply->GetInt("count");
    });
    return !answered || count < 1;
}

ProjectCommands::SaveResult ProjectCommands::SaveProjectAs()
{
    if (IsProjectEmpty()) {
        Ask("ID_UIDATASERVER_PRO", KitMessageBox::Ok);
        return SaveResult::EmptyProject;
    }
    // The dialog does not ask about replacing: the name it gives may still get ".dmx".
    const QString chosen =
        KitFileDialog::GetSaveFileName(facade_.frameWindow, QString::fromLatin1(kFilter), false);
    if (chosen.isEmpty())
        return SaveResult::Cancelled;
    const QString path = WithExtension(chosen);
    if (!MayReplace(path, true))
        return SaveResult::Cancelled;
    return WriteProject(path);
}

ProjectCommands::SaveResult ProjectCommands::SaveProject()
{
    if (IsProjectEmpty()) {
        Ask("ID_UIDATASERVER_PRO", KitMessageBox::Ok);
        return SaveResult::EmptyProject;
    }
    if (facade_.projectPath.isEmpty())
        return SaveProjectAs();
    const QString path = facade_.projectPath;
    if (!MayReplace(path, false))
        return SaveResult::Cancelled;
    return WriteProject(path);
}

ProjectCommands::SaveResult ProjectCommands::WriteProject(const QString& path)
{
    JsonRequest request;
    request.AddString("path", path.toStdString());
    if (facade_.Send("SaveToFile", request) != zu::kOk) {
        // Nothing was written: the changes stay unsaved and the path is not recorded.
        Ask("ID_PROJECT_SAVEFAIL", KitMessageBox::Ok, path);
        return SaveResult::Failed;
    }
    AddRecentFile(path);
    ownFile_ = path;
    if (windows.setProjectTitle)
        windows.setProjectTitle(path);
    if (windows.flashStatusText)
        windows.flashStatusText(LanguageTexts::Instance().GetControlText("ID_STATUS_SAVED"));
    return SaveResult::Saved;
}

void ProjectCommands::NewProject()
{
    if (facade_.IsModified()) {
        // Cancel keeps the project as it is and makes nothing new.
        const int answer = Ask("ID_UIDATASERVER_PRO", KitMessageBox::YesNoCancel);
        if (answer == KitMessageBox::AnswerYes) {
            const SaveResult saved = SaveProject();
            if (saved == SaveResult::Cancelled || saved == SaveResult::Failed)
                return;
        } else if (answer != KitMessageBox::AnswerNo) {
            return;
        }
    }
    if (windows.showStartGuide)
        windows.showStartGuide();
}

bool ProjectCommands::OpenProject()
{
    const QString path = KitFileDialog::GetOpenFileName(facade_.frameWindow, QString::fromLatin1(kFilter));
    if (path.isEmpty())
        return false;
    if (!SaveBeforeReplacing(path))
        return false;
    return LoadProject(path, false);
}

bool ProjectCommands::LoadProject(const QString& path, bool skipRecent)
{
    if (LoadIntoEngine(path) != zu::kOk) {
        // The engine kept its project: so do the path, the recent list and the title.
        Ask("ID_PROJECT_OPENFAIL", KitMessageBox::Ok, path);
        return false;
    }
    AdoptLoaded(path, skipRecent);
    return true;
}

bool ProjectCommands::HandleShortcut(const KitApplication::KeyPress& press)
{
    if (!(press.modifiers & Qt::ControlModifier))
        return false;
    switch (press.key) {
    case Qt::Key_S:
        SaveProject();
        return true;
    case Qt::Key_N:
        NewProject();
        return true;
    case Qt::Key_O:
        OpenProject();
        return true;
    default:
        return false;
    }
}

void ProjectCommands::SetNewProjectPath(const QString& folder, const QString& name)
{
    facade_.projectPath = NewProjectPath(folder, name);
    ownFile_.clear();
    if (windows.setProjectTitle)
        windows.setProjectTitle(facade_.projectPath);
}

QString ProjectCommands::NewProjectPath(const QString& folder, const QString& name)
{
    return QString::fromStdString((FsPath(folder) / (name.toStdString() + kExtension)).string());
}

QString ProjectCommands::WithExtension(const QString& path)
{
    const QString extension = QString::fromLatin1(kExtension);
    return path.endsWith(extension, Qt::CaseSensitive) ? path : path + extension;
}

QString ProjectCommands::StartFolder() const
{
    if (!facade_.projectPath.isEmpty()) {
        const QFileInfo project(facade_.projectPath);
        if (project.absoluteDir().exists())
            return project.absolutePath();
    }
    const QString last = KitFileDialog::LastFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return CGuidDialog::ProposedFolder(settings_);
}

// Steps ----------------------------------------------------------------------------------

bool ProjectCommands::SaveBeforeReplacing(const QString& path)
{
    // Only changes are worth a question: a project never saved but never changed (the
    // start guide's empty project) is replaced without one.
    if (!facade_.IsModified())
        return true;
    if (facade_.projectPath == path)
        return false;  // the open project itself, with unsaved changes: keep them
    // Cancel keeps the project as it is and opens nothing.
    const int answer = Ask("ID_PROJECT_SAVE", KitMessageBox::YesNoCancel);
    if (answer == KitMessageBox::AnswerNo)
        return true;
    if (answer != KitMessageBox::AnswerYes)
        return false;
    const SaveResult saved = SaveProject();
    return saved == SaveResult::Saved || saved == SaveResult::EmptyProject;
}

int ProjectCommands::LoadIntoEngine(const QString& path)
{
    // The file is read on a thread of its own while the window repaints, with the busy
    // animation over it and the busy pointer.
    std::unique_ptr<CLoadGif> sign;
    return facade_.LoadInBackground(path.toStdString(), [&](bool busy) {
        if (!busy) {
            sign.reset();
            QApplication::restoreOverrideCursor();
            return;
        }
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QWidget* owner = facade_.frameWindow;
        if (owner == nullptr || !owner->isVisible())
            return;
        sign = std::make_unique<CLoadGif>(owner);
        sign->setObjectName(QStringLiteral("projectLoadBusy"));
        const QRect area(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        sign->placement = QRect(0, 0, kBusySize, kBusySize);
        sign->placement.moveCenter(area.center());
        sign->show();
    });
}

void ProjectCommands::AdoptLoaded(const QString& path, bool skipRecent)
{
    // The facade cleared its modified flag and the current area and scene with the load.
    if (skipRecent) {
        // A template: the project path stays what the start guide set, and that file is
        // not this project's own.
        ownFile_.clear();
    } else {
        AddRecentFile(path);
        ownFile_ = path;
        if (windows.setProjectTitle)
            windows.setProjectTitle(path);
    }
    if (windows.resetView)
        windows.resetView();
    facade_.NotifyObservers(nullptr, PanelEvent::ProjectLoaded, 0);
    // Fixtures of models this computer lacks are kept: the user learns which, over the
    // panes that show them.
    const std::vector<MissingModel> missing = FindMissingModels(facade_);
    if (!missing.empty())
        KitMessageBox::Show(facade_.frameWindow, MissingModelsMessage(missing), KitMessageBox::Ok,
                            LanguageTexts::Instance().GetLanguageId(), KitMessageBox::Warning);
}

bool ProjectCommands::MayReplace(const QString& path, bool evenOwnFile)
{
    if (!evenOwnFile && path == ownFile_)
        return true;
    if (!Exists(path))
        return true;
    return Ask("ID_PROJECT_REPLACE", KitMessageBox::YesNo, path) == KitMessageBox::AnswerYes;
}

int ProjectCommands::Ask(const char* key, KitMessageBox::Buttons buttons, const QString& detail)
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    QString text = texts.GetText(key);
    if (!detail.isEmpty())
        text += QStringLiteral("\n\n") + detail;
    return KitMessageBox::Show(facade_.frameWindow, text, buttons,
                               texts.GetLanguageId());
}
