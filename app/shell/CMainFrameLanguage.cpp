// The main window's language: the choice stored in the settings, and every caption,
// tooltip and pane title of the window re-texted from the language file.
#include "shell/CMainFrame.h"

#include "kit/KitCommandRegistry.h"
#include "kit/KitDockPane.h"
#include "kit/KitPaneManager.h"
#include "kit/KitQtTranslations.h"
#include "kit/KitRibbonBar.h"
#include "kit/KitStatusBar.h"
#include "layout/CAreasPane.h"
#include "layout/CScenesPane.h"
#include "shell/AppSettings.h"
#include "client/IPaneLanguage.h"
#include "client/LanguageTexts.h"
#include "timeline/CEffectsPane.h"
#include "timeline/calendar/CCalendarView.h"
#include "timeline/calendar/CDatePickerPane.h"

#include <QCalendarWidget>

#include <QDir>
#include <QLocale>
#include <QToolButton>

namespace {

QString Text(const char* key) { return LanguageTexts::Instance().GetText(key); }

struct CommandText {
    int id;
    const char* caption;
    const char* tooltip;  // null: the tooltip stays as it is
};

}  // namespace

void CMainFrame::SwitchLanguage(const std::string& name)
{
    // A settings file that cannot be written only forgets the choice; the texts still switch.
    if (settings_) {
        settings_->SetLanguage(name);
        settings_->Save();
    }
    else {
        AppSettings settings;
        const std::string file = QDir(programDirectory_).filePath(QString::fromLatin1(AppSettings::kFileName)).toStdString();
        settings.Load(file);
        settings.SetLanguage(name);
        settings.Save(file);
    }
    LanguageTexts::Instance().SetLanguage(name);
    ApplyLanguage();
}

void CMainFrame::ApplyLanguage()
{
    // Day and month names (calendar, date picker) follow the language; English keeps the
    // system's conventions.
    const QLocale locale = LanguageTexts::Instance().GetLanguage() == "chinese" ? QLocale(QLocale::Chinese, QLocale::China)
                                                                                : QLocale::system();
    QLocale::setDefault(locale);
    setLocale(locale);
    // Qt's own dialogs and buttons speak the language too.
    KitQtTranslations::Apply(LanguageTexts::Instance().GetLanguage() == "chinese" ? locale : QLocale(QLocale::English));

    KitCommandRegistry& c = *commands_;
    auto apply = [&c](std::initializer_list<CommandText> texts) {
        for (const CommandText& t : texts) {
            c.SetCaption(t.id, Text(t.caption));
            if (t.tooltip)
                c.SetTooltip(t.id, Text(t.tooltip));
        }
    };

    ribbon_->SetApplicationButtonName(Text("ACC_APPLICATION_MENU"));
    ribbon_->SetTabCaption(TabEditor, Text("ID_RIBBONBAR_EDIT"));
    apply({{ID_ADD_FIXTURE, "ID_ADD_FIXTURE", "ID_ADD_FIXTURE_TIPS"},
           {ID_EDIT_AREA_FIXTURE, "ID_EDITAREAFIXTURE", "ID_EDITAREAFIXTURE"},
           {ID_DOWNLOAD_SCENE, "ID_DOWNLOAD_SCENE", "ID_DOWNLOAD_SCENE"},
           {ID_UPLOAD_SCENE, "ID_UPLOAD_SCENE", "ID_UPLOAD_SCENE"},
           {ID_EDIT_RDM, "ID_EDIT_RDM", nullptr},
           {ID_UPDATE_FIRMWARE_TOOL, "ID_UPDATEFIRMWARE", nullptr},
           {ID_TOOL_CONNECT, "ID_TOOLCONNECT", nullptr}});
    ribbon_->SetTabCaption(TabLive, Text("ID_RIBBONBAR_LIVE"));
    ribbon_->SetTabCaption(TabCalendar, Text("ID_RIBBONBAR_CALENDAR"));
    apply({{ID_CALENDAR_DAY, "ID_CALENDAR_DAY", "ID_CALENDAR_DAY"},
           {ID_CALENDAR_WEEK, "ID_CALENDAR_WEEK", "ID_CALENDAR_WEEK"},
           {ID_CALENDAR_MONTH, "ID_CALENDAR_MONTH", "ID_CALENDAR_MONTH"},
           {ID_CALENDAR_DATEPICKER, "ID_CALENDAR_DATEPICKER", "ID_CALENDAR_DATEPICKER"}});
    ribbon_->SetTabCaption(TabStandAlone, Text("ID_RIBBONBAR_STAND"));

    // The application menu's eight items; New, Open and Save also title the quick-access bar.
    apply({{ID_FILE_NEW, "ID_NEWDMXFILE", "ID_NEWDMXFILE"},
           {ID_FILE_OPEN, "ID_OPEN_FILE", "ID_OPEN_FILE"},
           {ID_FILE_SAVE, "ID_SAVE_FILE", "ID_SAVE_FILE"},
           {ID_FILE_SAVE_AS, "ID_SAVEAS_FILE", nullptr},
           {ID_UPDATE_FIRMWARE, "ID_UPDATEFIRMWARE", nullptr},
           {ID_FILE_PRINT, "ID_PRINT", nullptr},
           {ID_APP_EXIT, "ID_APP_EXIT", nullptr}});
    languagePopup_->setText(Text("ID_LANGUAGE"));
    helpPopup_->setText(Text("ID_HELP"));
    c.SetCaption(ID_HELP_MANUAL, Text("ID_HELP"));

    // Pane titles, walking each tab's panes in the order they were made.
    ApplyPaneTitles();

    // The editors' own texts, for the windows that exist; later ones take them when made.
    for (QWidget* window : std::initializer_list<QWidget*>{areasPane_.data(), scenesPane_.data(), groupsPane_.data(),
                                                           effectsPane_.data(), timelinesPane_.data(),
                                                           datePickerPane_.data(), calendarView_.data()})
        if (auto* pane = dynamic_cast<IPaneLanguage*>(window))
            pane->ApplyLanguage();
    if (auto* picker = dynamic_cast<CDatePickerPane*>(datePickerPane_.data()))
        picker->Picker()->setAccessibleName(LanguageTexts::Instance().GetName("ID_DATAPICKER"));
    if (auto* calendar = dynamic_cast<CCalendarView*>(calendarView_.data()))
        calendar->Calendar()->setAccessibleName(LanguageTexts::Instance().GetName("ID_CALENDAR"));
    ShowDeviceStatus(deviceShown_);
    ShowController();
    // The idle text follows the language.
    statusBar_->ShowIdleText();
}
