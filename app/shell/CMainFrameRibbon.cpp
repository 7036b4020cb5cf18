// The main frame's ribbon: tabs, groups, the application button with its menu, the
// Language and Help popups and the quick-access bar.
#include "shell/CMainFrame.h"

#include "kit/KitApplicationMenu.h"
#include "kit/KitCommandRegistry.h"
#include "kit/KitIds.h"
#include "kit/KitResources.h"
#include "kit/KitRibbonBar.h"
#include "kit/KitRibbonGroup.h"

#include <QMenu>
#include <QToolButton>

#include <utility>

// Builds the ribbon in a fixed order: the registry first, because the ribbon is constructed with
// it, and the tab signal last. ApplyLanguage uses commands_, ribbon_ and both popups, so it can
// run only after this. The result is always 1.
int CMainFrame::CreateRibbon()
{
    commands_ = new KitCommandRegistry(this);
    KitCommandRegistry& c = *commands_;

    // The artwork of each command (the areas icon serves the RDM button as well).
    const int icons[][2] = {
        {ID_ADD_FIXTURE, 326},         {ID_EDIT_AREA_FIXTURE, 432},  {ID_DOWNLOAD_SCENE, 393},
        {ID_UPLOAD_SCENE, 394},        {ID_TOOL_CONNECT, 461},       {kDisconnectedIconId, 462},
        {ID_EDIT_RDM, 432},            {ID_UPDATE_FIRMWARE_TOOL, 556}, {ID_CALENDAR_DAY, 361},
        {ID_CALENDAR_WEEK, 363},       {ID_CALENDAR_MONTH, 362},     {ID_CALENDAR_DATEPICKER, 360},
        {ID_FILE_NEW, 433},            {ID_FILE_OPEN, 434},          {ID_FILE_SAVE, 435},
    };
    // Each pair is an id and the number of its icon resource. kDisconnectedIconId has an icon but
    // no button here.
    for (const auto& icon : icons)
        c.RegisterIconResource(icon[0], icon[1]);

    ribbon_ = new KitRibbonBar(commands_, this);
    ribbon_->setObjectName(QStringLiteral("The Ribbon"));
    // Puts the ribbon where a QMainWindow has its menu bar; the window takes ownership of it.
    setMenuWidget(ribbon_);

    // The tabs must be added in the order of the Tab constants, because ApplyLanguage and
    // OnRibbonTabChanged use those constants as ribbon indexes. The captions are placeholders
    // until a language is applied.
    const int editor = ribbon_->AddTab(QStringLiteral("Editor"));
    const int live = ribbon_->AddTab(QStringLiteral("Live"));
    const int calendar = ribbon_->AddTab(QStringLiteral("Calendar"));
    const int standAlone = ribbon_->AddTab(QStringLiteral("Stand Alone"));

    KitRibbonGroup* fixtures = ribbon_->AddGroup(editor);
    // The buttons of the Editor and Calendar tabs are placed by id alone; ApplyLanguage supplies
    // their captions.
    fixtures->AddButton(ID_ADD_FIXTURE);
    fixtures->AddButton(ID_EDIT_AREA_FIXTURE);
    KitRibbonGroup* transfer = ribbon_->AddGroup(editor);
    transfer->AddButton(ID_DOWNLOAD_SCENE);
    transfer->AddButton(ID_UPLOAD_SCENE);
    ribbon_->AddGroup(editor)->AddButton(ID_TOOL_CONNECT);
    ribbon_->AddGroup(editor)->AddButton(ID_EDIT_RDM);
    ribbon_->AddGroup(editor)->AddButton(ID_UPDATE_FIRMWARE_TOOL);
    KitRibbonGroup* views = ribbon_->AddGroup(calendar);
    for (int id : {ID_CALENDAR_DAY, ID_CALENDAR_WEEK, ID_CALENDAR_MONTH, ID_CALENDAR_DATEPICKER})
        views->AddButton(id);

    // The application button and its menu.
    ribbon_->SetApplicationIcon(KitResources::Icon(411));
    ribbon_->SetApplicationButtonName(QStringLiteral("Application menu"));
    c.Add(ID_FILE_NEW, QStringLiteral("New"), QStringLiteral("New"));
    c.Add(ID_FILE_OPEN, QStringLiteral("Open"), QStringLiteral("Open"));
    c.Add(ID_FILE_SAVE, QStringLiteral("Save"), QStringLiteral("Save"));
    c.Add(ID_FILE_SAVE_AS, QStringLiteral("Save as..."));
    c.Add(ID_UPDATE_FIRMWARE, QStringLiteral("Update Firmware"));
    c.Add(ID_FILE_PRINT, QStringLiteral("Print"));
    // The keys stay beside the captions whatever language the captions take.
    for (const auto& [id, key] : {std::pair{ID_FILE_NEW, "Ctrl+N"}, std::pair{ID_FILE_OPEN, "Ctrl+O"},
                                  std::pair{ID_FILE_SAVE, "Ctrl+S"}, std::pair{ID_FILE_PRINT, "Ctrl+P"}})
        c.SetShortcutHint(id, QString::fromLatin1(key));
    c.Add(ID_APP_EXIT, QStringLiteral("Quit"));
    c.Add(ID_FIND_DMX_ADDRESS, QStringLiteral("Find DMX Addr"));
    KitApplicationMenu* menu = ribbon_->ApplicationMenu();
    // The list gives the order in the menu. ID_ADD_FIXTURE is the same command as on the Editor
    // tab, so one caption serves both places.
    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_ADD_FIXTURE, ID_UPDATE_FIRMWARE,
                   ID_FILE_PRINT, ID_APP_EXIT})
        menu->AddCommand(id);
    menu->AddRecentFiles(ID_FILE_MRU_FIRST, 4, QStringLiteral("Recent file"));
    menu->AddCommand(ID_FIND_DMX_ADDRESS);

    // The right-aligned popups.
    auto* language = new QMenu(this);
    // Each language is named in its own script and ApplyLanguage leaves these two alone, so users
    // can find theirs whatever language is showing.
    language->addAction(c.Add(ID_LANGUAGE_CHINESE, QStringLiteral("中文")));
    language->addAction(c.Add(ID_LANGUAGE_ENGLISH, QStringLiteral("English")));
    // The button is kept because its text belongs to no command and has to be set directly when
    // the language changes.
    languagePopup_ = ribbon_->AddPopup(QStringLiteral("Language"), language);
    auto* help = new QMenu(this);
    help->addAction(c.Add(ID_HELP_MANUAL, QStringLiteral("Help")));
    helpPopup_ = ribbon_->AddPopup(QStringLiteral("Help"), help);

    for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE})
        ribbon_->AddQuickAccess(id);

    const int debug = ribbon_->AddTab(QStringLiteral("Debug"), kDebugTabId);
    // Hidden tabs still count, so the indexes of the others do not shift. Editor and Calendar stay
    // visible.
    ribbon_->SetTabVisible(debug, false);
    ribbon_->SetTabVisible(live, false);
    ribbon_->SetTabVisible(standAlone, false);

    // Connected last, so that adding and hiding tabs above cannot trigger a switch of panes.
    connect(ribbon_, &KitRibbonBar::TabChanged, this, [this](int index) { OnRibbonTabChanged(index); });
    return 1;
}
