/*
 * Sets up a new project or opens an existing one from the start guide. The constructor builds the
 * controls and fills them from the settings and the template folder. OnOk checks name and folder,
 * then loads the chosen template or sends a reset, and hands the new path to ProjectCommands. The
 * recent list and the open link go round those checks and end the dialog by reject, so an accepted
 * result means that a new project was set up.
 */
#include "shell/CGuidDialog.h"

#include "kit/KitBrowseEdit.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "kit/KitResources.h"
#include "shell/AppSettings.h"
#include "shell/COpenRecentStatic.h"
#include "client/IPanelObserver.h"
#include "client/LanguageTexts.h"
#include "shell/ProjectCommands.h"
#include "client/ProjectNames.h"
#include "client/UIDataServer.h"
#include "core/manager/FileReader.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kTemplateIcon = 442;
constexpr int kOpenLinkTextHeight = 20;

}  // namespace

// The facade, settings and commands are kept as references and must outlive the dialog.
// openProjectDialog may be empty; the open link then does nothing.
CGuidDialog::CGuidDialog(UIDataServer& facade, AppSettings& settings, ProjectCommands& commands,
                         const QString& programDirectory, std::function<bool()> openProjectDialog, QWidget* parent)
    : QDialog(parent),
      facade_(facade),
      settings_(settings),
      commands_(commands),
      openProjectDialog_(std::move(openProjectDialog))
{
    KitIds::Set(this, IDD);
    setWindowTitle(QStringLiteral("DMX"));
    setFont(COpenRecentStatic::GuideFont(15));
    setStyleSheet(QStringLiteral("CGuidDialog, QLabel, QCheckBox, QPushButton { background: rgb(245,245,245); color: black; }"
                                 "QTreeWidget { background: rgb(245,245,245); color: black; }"));

    // Templates.
    templates_ = new QTreeWidget(this);
    KitIds::Set(templates_, IDC_TEMPLATES);
    templates_->setColumnCount(1);
    templates_->header()->setSectionsClickable(false);
    templates_->setRootIsDecorated(false);
    templates_->setIconSize(QSize(24, 24));
    templates_->setSelectionBehavior(QAbstractItemView::SelectRows);
    templates_->setMinimumSize(300, 260);
    const QIcon icon = KitResources::Icon(kTemplateIcon);
    // Row 0 is the empty project and has no file. Template files follow from row 1 in name order:
    // with files a and b, templateFiles_ holds a under 1 and b under 2. OnOk looks the file up by
    // row, so sorting the list or inserting rows later would break the pairing. A missing folder
    // gives an empty listing and leaves just row 0.
    auto* empty = new QTreeWidgetItem(templates_, QStringList(QStringLiteral("Empty project")));
    empty->setIcon(0, icon);
    const QDir folder(QDir(programDirectory).filePath(QString::fromLatin1(kTemplateFolder)));
    int row = 1;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
        auto* item = new QTreeWidgetItem(templates_, QStringList(file.fileName()));
        item->setIcon(0, icon);
        templateFiles_[row++] = file.absoluteFilePath();
    }
    templates_->setFocus();
    templates_->setCurrentItem(empty);

    recentLabel_ = new QLabel(this);
    KitIds::Set(recentLabel_, IDC_RECENT_LABEL);
    recentLabel_->setStyleSheet(QStringLiteral("color: rgb(0,151,251);"));
    recent_ = new COpenRecentStatic(this);
    KitIds::Set(recent_, IDC_RECENT);
    recent_->setMinimumSize(310, 110);
    // Free entries are left out, so an index in the list is not a recentFile number: with entries
    // 1 and 3 in use they get indexes 0 and 1. OpenRecent therefore goes by the path.
    QStringList recentFiles;
    for (int k = 1; k <= 4; ++k)
        if (const std::string path = settings_.RecentFile(k); !path.empty())
            recentFiles.append(QString::fromStdString(path));
    recent_->SetEntries(recentFiles);
    openLink_ = new COpenRecentStatic(this);
    KitIds::Set(openLink_, IDC_OPEN_EXISTING);
    openLink_->SetOpenExisting(true);
    openLink_->SetTextHeight(kOpenLinkTextHeight);
    openLink_->setMinimumSize(310, 44);

    nameLabel_ = new QLabel(this);
    KitIds::Set(nameLabel_, IDC_NAME_LABEL);
    name_ = new QLineEdit(ProposedName(QDateTime::currentDateTime()), this);
    KitIds::Set(name_, IDC_NAME);
    folderLabel_ = new QLabel(this);
    KitIds::Set(folderLabel_, IDC_FOLDER_LABEL);
    folder_ = new KitBrowseEdit(KitBrowseEdit::Folder, this);
    KitIds::Set(folder_, IDC_FOLDER);
    folder_->Edit()->setReadOnly(true);
    // Filled in before textChanged is connected below, so that a mere proposal is not stored as
    // the folder last chosen.
    folder_->SetText(ProposedFolder(settings_));
    noShow_ = new QCheckBox(this);
    KitIds::Set(noShow_, IDC_NO_SHOW);
    noShow_->setChecked(settings_.GuideSwitchedOff());
    ok_ = new QPushButton(this);
    KitIds::Set(ok_, IDC_OK);
    // As the default button it also takes Enter pressed in the name field.
    ok_->setDefault(true);
    ok_->setMinimumWidth(96);
    cancel_ = new QPushButton(this);
    KitIds::Set(cancel_, IDC_CANCEL);
    cancel_->setMinimumWidth(96);

    auto* right = new QVBoxLayout();
    right->addWidget(recentLabel_);
    right->addWidget(recent_, 1);
    right->addWidget(openLink_);
    auto* top = new QHBoxLayout();
    top->addWidget(templates_, 1);
    top->addLayout(right, 1);
    auto* fields = new QGridLayout();
    fields->addWidget(nameLabel_, 0, 0);
    fields->addWidget(name_, 0, 1);
    fields->addWidget(folderLabel_, 1, 0);
    fields->addWidget(folder_, 1, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(noShow_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addLayout(top, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // Has to follow the creation of the controls, since it writes to them without checking for
    // null.
    ApplyLanguage();
    connect(ok_, &QPushButton::clicked, this, &CGuidDialog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(recent_, &COpenRecentStatic::EntryClicked, this, &CGuidDialog::OpenRecent);
    // The link has a single entry, set in ApplyLanguage, so the index is dropped.
    connect(openLink_, &COpenRecentStatic::EntryClicked, this, [this](int) { OpenExisting(); });
    connect(folder_->Edit(), &QLineEdit::textChanged, this, &CGuidDialog::OnFolderChanged);
    resize(720, 500);
}

QString CGuidDialog::ProposedName(const QDateTime& time)
{
    return ProjectNames::TimestampedName("untitled", time);
}

// Row 0 and rows without a file give an empty string, which OnOk takes as the empty project.
QString CGuidDialog::TemplateFile(int row) const
{
    const auto it = templateFiles_.find(row);
    return it == templateFiles_.end() ? QString() : it->second;
}

// A saved folder that has since been deleted is passed over, not proposed again.
QString CGuidDialog::ProposedFolder(const AppSettings& settings)
{
    const QString saved = QString::fromStdString(settings.RecentPath());
    if (!saved.isEmpty() && QFileInfo::exists(saved))
        return saved;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// GetText fills what is shown and GetName what is set as accessible names, so a new control needs
// both. The open link takes its text as its one list entry.
void CGuidDialog::ApplyLanguage()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    ok_->setText(texts.GetText("IDC_OK"));
    cancel_->setText(texts.GetText("IDC_CANCEL"));
    nameLabel_->setText(texts.GetText("IDC_STATICNAME"));
    folderLabel_->setText(texts.GetText("IDC_STATICPATH"));
    templates_->setHeaderLabels({texts.GetText("IDC_NEWPROJECT")});
    recentLabel_->setText(texts.GetText("IDC_STATICRECENT"));
    noShow_->setText(texts.GetText("IDC_NOSHOW"));
    openLink_->SetEntries({texts.GetText("IDC_OPENEXIST")});
    templates_->setAccessibleName(texts.GetName("IDC_NEWPROJECT"));
    recent_->setAccessibleName(texts.GetName("IDC_STATICRECENT"));
    openLink_->setAccessibleName(texts.GetName("IDC_OPENEXIST"));
    name_->setAccessibleName(texts.GetName("IDC_STATICNAME"));
    folder_->SetNames(texts.GetName("IDC_STATICPATH"), texts.GetName("ACC_BROWSE"));
}

// Stores the folder as soon as it changes, not on OK, so Cancel does not take it back. toStdString
// gives UTF-8, the encoding of the settings file.
void CGuidDialog::OnFolderChanged(const QString& folder)
{
    settings_.SetRecentPath(folder.toStdString());
}

int CGuidDialog::Ask(const QString& text, int buttons)
{
    return KitMessageBox::Show(this, text, KitMessageBox::Buttons(buttons), LanguageTexts::Instance().GetLanguageId());
}

// Returns at the first check that fails, with the guide still open. The project is not touched
// until the last question has been answered, so a refusal up to there leaves it as it was.
void CGuidDialog::OnOk()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    // Stored ahead of the checks, so the tick is kept even when one of them sends the user back to
    // the guide.
    settings_.SetGuideSwitchedOff(noShow_->isChecked());
    settings_.Save();

    const QString name = name_->text();
    const QString folder = folder_->Text();
    if (name.isEmpty() || folder.isEmpty()) {
        Ask(texts.GetText("ID_GUIDDLG_SAVE"), KitMessageBox::YesNo);
        return;
    }
    // The name becomes part of the path built below, so it is checked before that.
    if (!ProjectNames::IsPlainName(name)) {
        Ask(texts.GetText("ID_UPLOAD_BADNAME"), KitMessageBox::Ok);
        return;
    }
    // The proposed folder (the user's documents) may not exist yet.
    if (!QDir().mkpath(folder)) {
        Ask(texts.GetText("ID_GUIDDLG_NOFOLDER") + QStringLiteral("\n\n") + folder, KitMessageBox::Ok);
        return;
    }
    // The question comes up when the file is there already; an answer other than Yes ends here.
    // mkpath above also gives true for a folder that exists, so a known folder gets this far.
    const QString path = ProjectCommands::NewProjectPath(folder, name);
    if (QFileInfo::exists(path) &&
        Ask(texts.GetText("ID_PROJECT_REPLACE") + QStringLiteral("\n\n") + path, KitMessageBox::YesNo) !=
            KitMessageBox::AnswerYes)
        return;

    // Without a current row the empty project is taken, as row 0 has no file.
    QTreeWidgetItem* current = templates_->currentItem();
    const int row = current != nullptr ? templates_->indexOfTopLevelItem(current) : 0;
    const QString templateFile = TemplateFile(row);
    if (!templateFile.isEmpty()) {
        // A template the engine refuses leaves the project as it was and the guide open.
        if (!commands_.LoadProject(templateFile, true))
            return;
    } else {
        // The reset goes out first and the observers are told last, so that what they read is the
        // state after it. resetView may be unset, hence the check.
        facade_.Send("Reset");
        if (commands_.windows.resetView)
            commands_.windows.resetView();
        facade_.NotifyObservers(nullptr, PanelEvent::ProjectLoaded, 0);
    }
    // Comes after the load, so a refused template does not change the path for the new project,
    // and before accept, so the path is set when the dialog ends.
    commands_.SetNewProjectPath(folder, name);
    accept();
}

// The index counts from 0 in the shown list, and one outside it is ignored. A readable file is
// loaded and the guide closes; otherwise the entry is dropped and the guide stays open for another
// choice.
void CGuidDialog::OpenRecent(int index)
{
    const QStringList entries = recent_->Entries();
    if (index < 0 || index >= entries.size())
        return;
    // A copy of the entry, so it still holds the path for RemoveEntry after the message box and
    // the first removal.
    const QString path = entries[index];
    if (zuvaro::dmx::FileReader::IsReadableFile(path.toStdString())) {
        commands_.LoadProject(path, false);
        // Queued, so the dialog closes once control is back in the event loop and not while the
        // list is still emitting EntryClicked.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    Ask(QStringLiteral("file does not exist"), KitMessageBox::Ok);
    commands_.RemoveRecentFile(path);
    // The list was filled once in the constructor and does not follow the settings, so the entry
    // is taken out here as well.
    recent_->RemoveEntry(path);
}

// A false result means that no project was opened and keeps the guide open. On true it closes in
// the same queued way as in OpenRecent.
void CGuidDialog::OpenExisting()
{
    if (openProjectDialog_ && openProjectDialog_())
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}
