#pragma once

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <map>

class AppSettings;
class COpenRecentStatic;
class KitBrowseEdit;
class ProjectCommands;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class UIDataServer;

// The start guide: an empty project or one of the templates beside the program, a name
// and a folder for the new project, the recent projects and a link to open a project.
class CGuidDialog : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        IDD = 441,
        IDC_TEMPLATES = 1022,
        IDC_NAME = 1129,
        IDC_FOLDER = 1130,
        IDC_RECENT_LABEL = 1125,
        IDC_RECENT = 1126,
        IDC_OPEN_EXISTING = 1127,
        IDC_NAME_LABEL = 1131,
        IDC_FOLDER_LABEL = 1132,
        IDC_NO_SHOW = 1069,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };
    static constexpr const char* kTemplateFolder = "template";

    // openProjectDialog: the main frame's open-project dialog; true when a project was
    // opened.
    CGuidDialog(UIDataServer& facade, AppSettings& settings, ProjectCommands& commands,
                const QString& programDirectory, std::function<bool()> openProjectDialog, QWidget* parent = nullptr);

    // "untitled-YYYY-MMDD-HHhMMmSSs" for that local time.
    static QString ProposedName(const QDateTime& time);
    // The folder proposed for a new project: the one chosen last when it still exists,
    // else the user's documents.
    static QString ProposedFolder(const AppSettings& settings);

    void OnOk();
    // Opens recent entry `index` (the recent list) or runs the open link.
    void OpenRecent(int index);
    void OpenExisting();

    QTreeWidget* Templates() const { return templates_; }
    QLineEdit* NameEdit() const { return name_; }
    KitBrowseEdit* FolderEdit() const { return folder_; }
    COpenRecentStatic* RecentList() const { return recent_; }
    COpenRecentStatic* OpenLink() const { return openLink_; }
    QCheckBox* NoShowBox() const { return noShow_; }
    // The template file of a list row (from 1); "" for none.
    QString TemplateFile(int row) const;

private:
    void ApplyLanguage();
    void OnFolderChanged(const QString& folder);
    int Ask(const QString& text, int buttons);

    UIDataServer& facade_;
    AppSettings& settings_;
    ProjectCommands& commands_;
    std::function<bool()> openProjectDialog_;
    QTreeWidget* templates_ = nullptr;
    QLineEdit* name_ = nullptr;
    KitBrowseEdit* folder_ = nullptr;
    QLabel* recentLabel_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    COpenRecentStatic* recent_ = nullptr;
    COpenRecentStatic* openLink_ = nullptr;
    QCheckBox* noShow_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::map<int, QString> templateFiles_;
};
