// What assistive tools read of the program's windows: every control a user can see has a
// name in the window's language, no two controls side by side share one, and the painted
// items (timeline rows and blocks, grid cells, calendar items) are listed with their captions.
#include "AppTestFiles.h"
#include "QStringPrinter.h"

#include <devices/CDebugDialog.h>
#include <devices/CDownloadSceneDialog.h>
#include <devices/CEditRdm.h>
#include <shell/CGuidDialog.h>
#include <devices/CUpdateFirmwareDialog.h>
#include <devices/CUploadProjectDialog.h>
#include <devices/DriveSource.h>
#include <devices/FindDMXAddrDlg.h>
#include <kit/KitApplication.h>
#include <kit/KitCalendarControl.h>
#include <kit/KitMessageBox.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <layout/CAreasPane.h>
#include <layout/CEditArea.h>
#include <layout/CFixtureSort.h>
#include <layout/CPatchManager.h>
#include <layout/CScenesPane.h>
#include <layout/MatrixLayoutDlg.h>
#include <shell/AppSettings.h>
#include <shell/CConnectDlg.h>
#include <shell/CMainFrame.h>
#include <shell/CZuvaroOrvinApp.h>
#include <client/EngineLink.h>
#include <client/LanguageTexts.h>
#include <shell/ProjectCommands.h>
#include <client/UIDataServer.h>
#include <timeline/CCurveColorDialog.h>
#include <timeline/CCurveSingleDialog.h>
#include <timeline/CDurationDialogV2.h>
#include <timeline/CGradientColorDialog.h>
#include <timeline/CGradientSingleDialog.h>
#include <timeline/CStaticSingleV2Dialog.h>
#include <timeline/ColorMiXingDlg.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/calendar/CCalendarView.h>
#include <timeline/calendar/CTimeTriggerSimpleEditDlg.h>

#include "ProgramFolder.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabBar>
#include <QToolButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Handling one event can queue another, so a single round may leave follow-up work undone; several
// rounds let a window settle.
void Pump(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// Roles that must carry a name. Other elements are still walked and their names collected, but a
// missing name there is no finding.
bool IsControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton: case QAccessible::CheckBox: case QAccessible::RadioButton:
    case QAccessible::ComboBox: case QAccessible::SpinBox: case QAccessible::EditableText:
    case QAccessible::Slider: case QAccessible::Dial: case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown: case QAccessible::PageTab: case QAccessible::List:
    case QAccessible::Tree: case QAccessible::Table: case QAccessible::ProgressBar:
        return true;
    default:
        return false;
    }
}

// Null for painted items and other objects that are no widgets, so callers test the result.
QWidget* WidgetOf(QAccessibleInterface* a) { return qobject_cast<QWidget*>(a->object()); }

// Parts of Qt's own composite widgets (scroll areas, spin boxes, calendars) are Qt's to name.
bool QtInternal(QWidget* w)
{
    // Looks at the widget and its direct parent, no further: a button directly inside
    // qt_scrollarea_viewport counts as Qt's, one a level deeper does not. A null widget gives
    // false, so nameless painted controls are still reported.
    for (int up = 0; w && up < 2; ++up, w = w->parentWidget())
        if (w->objectName().startsWith(QStringLiteral("qt_")))
            return true;
    return false;
}

// A combo box reports its value as its name on this platform; its name proper is the
// accessible name, or the label that names it.
QString NameOf(QAccessibleInterface* a)
{
    if (a->role() == QAccessible::ComboBox) {
        if (QWidget* w = WidgetOf(a); w && !w->accessibleName().isEmpty())
            return w->accessibleName();
        for (const auto& [label, relation] : a->relations(QAccessible::Labelled))
            if (label)
                return label->text(QAccessible::Name);
        // Falling through to the last line would give the chosen entry as the name, and Walk would
        // then miss a box that has none.
        return {};
    }
    // A name of blanks alone becomes empty here and is treated as missing.
    return a->text(QAccessible::Name).trimmed();
}

QString Describe(QAccessibleInterface* a)
{
    QWidget* w = WidgetOf(a);
    return QStringLiteral("%1 '%2' role %3")
        .arg(w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("item"),
             w ? w->objectName() : QString())
        .arg(int(a->role()));
}

// The two lists hold ready message texts and have to stay empty; names serves the opposite check,
// that expected captions are there.
struct Findings {
    QStringList nameless;
    QStringList duplicates;
    std::set<QString> names;  // of every shown control and item
};

// Goes depth first and adds to the same Findings at each level. The interface passed in is itself
// not judged, only what lies below it. The depth limit ends the recursion should the tree lead
// back into itself.
void Walk(QAccessibleInterface* a, Findings& out, int depth = 0)
{
    if (!a || !a->isValid() || depth > 60)
        return;
    // Fresh for each parent, so two buttons named alike in different group boxes are no
    // duplicates; only direct siblings are compared.
    std::map<QString, int> siblings;
    for (int i = 0; i < a->childCount(); ++i) {
        QAccessibleInterface* child = a->child(i);
        if (!child || !child->isValid() || child->state().invisible)
            continue;
        QWidget* w = WidgetOf(child);
        // Hidden pages are left out with all they hold, and so are child dialogs, which are
        // windows of their own.
        if (w && (!w->isVisible() || w->isWindow()))
            continue;
        const QString name = NameOf(child);
        // Taken before the control test below, so texts and painted items count as captions for
        // Check too.
        if (!name.isEmpty())
            out.names.insert(name);
        if (IsControl(child->role()) && !QtInternal(w)) {
            // Testing for the count 2 reports a shared name once: three buttons named Apply count
            // 1, 2, 3 and only the second is listed. Items without a widget are not counted, so
            // painted blocks may repeat a caption.
            if (name.isEmpty())
                out.nameless << Describe(child);
            else if (w && ++siblings[name] == 2)
                out.duplicates << name + " (" + Describe(child) + ")";
        }
        // A combo box's edit and list are its own parts.
        if (child->role() != QAccessible::ComboBox)
            Walk(child, out, depth + 1);
    }
}

// The window must be on show first, as hidden widgets are skipped and the result would look free
// of findings.
Findings WalkWindow(QWidget* window)
{
    Findings out;
    Walk(QAccessible::queryAccessibleInterface(window), out);
    return out;
}

// A drive source with no drives.
class NoDrives : public DriveSource {
public:
    bool List(std::vector<DriveRoot>&) const override { return true; }
};

// The program started in Demo with the RGB wash template open, in the language of the test.
class AccessibleNames : public testing::TestWithParam<const char*> {
protected:
    // Order counts: the folder is filled before the settings are read from it, the settings are
    // read before the application takes them, and the project is loaded only once the window is
    // exposed. A failed ASSERT here makes gtest skip the test body but still run TearDown.
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, GetParam(), true);
        settings.Load(folder.path / AppSettings::kFileName);
        CZuvaroOrvinApp::Options options = program_folder::StartOptions(folder, std::make_shared<EngineLink>(), program_folder::Demo);
        // A first start shows its window before any language is known, as the program does.
        options.showMainWindow = !*GetParam();
        // The texts are one instance for the whole process and TearDown leaves them in English, so
        // a case with no language has to reset them itself.
        if (!*GetParam())
            LanguageTexts::Instance().SetLanguage("");
        app = std::make_unique<CZuvaroOrvinApp>(facade, settings, commands, options);
        // Setup goes on only with -1; any other result ends it here.
        ASSERT_EQ(app->InitInstance({}), -1);
        frame = app->MainFrame();
        frame->setWindowState(Qt::WindowNoState);
        frame->resize(1500, 940);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        ASSERT_TRUE(commands.LoadProject(QString::fromStdString((folder.path / "template" / "RGB wash rig.dmx").string()), true));
        Pump();
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the application was made.
        if (app)
            app->ExitInstance(0);
        app.reset();
        LanguageTexts::Instance().SetLanguage("english");
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    QString Text(const char* key) const { return LanguageTexts::Instance().GetText(key); }
    static void ClickRow(KitReportGrid* grid, int row)
    {
        // The row must lie within the visible part of the grid, as the click goes to its place on
        // the viewport.
        QTreeWidgetItem* item = grid->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
        Pump();
    }
    void SelectTab(int index)
    {
        QTabBar* tabs = frame->RibbonBar()->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        Pump();
    }
    // Shows the window, walks it and reports what is missing.
    void Check(QWidget* window, const char* what, const std::vector<QString>& captions = {})
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << what;
        Pump();
        const Findings found = WalkWindow(window);
        // EXPECT instead of ASSERT: nameless controls, duplicates and missing captions of one
        // window are all reported in a single run.
        EXPECT_TRUE(found.nameless.isEmpty()) << what << ": " << found.nameless.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(found.duplicates.isEmpty()) << what << ": " << found.duplicates.join(QStringLiteral("; ")).toStdString();
        for (const QString& caption : captions)
            EXPECT_TRUE(found.names.count(caption)) << what << " lacks " << caption.toStdString();
    }

    const QString outputFolder = QDir::currentPath();
    TempFolder folder;
    // The order of these members matters: commands and the application are built from facade and
    // settings, and members are destroyed in reverse order, so these two outlive them.
    UIDataServer facade;
    AppSettings settings;
    ProjectCommands commands{facade, settings};
    std::unique_ptr<CZuvaroOrvinApp> app;
    CMainFrame* frame = nullptr;
    // Answers No to each message box while the fixture lives, so none waits for a user.
    KitMessageBox::Scope answering{[](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerNo); }};
};

TEST_P(AccessibleNames, MainWindowTabsNameEveryControlAndListThePaintedItems)
{
    // The editor with the first scene's rows and its static block.
    ClickRow(frame->AreasPane()->Report(), 0);
    // The area comes first: the scenes pane lists the scenes of the current area, so the row
    // clicked here depends on it.
    ClickRow(frame->ScenesPane()->Report(), 0);
    Check(frame, "editor", {Text("ACC_APPLICATION_MENU"), Text("ID_EFFECT_STATIC"), QStringLiteral("001"),
                            QStringLiteral("008")});

    // The calendar with a trigger of the first scene.
    SelectTab(CMainFrame::TabCalendar);
    auto* calendar = dynamic_cast<CCalendarView*>(frame->CalendarViewWindow());
    ASSERT_NE(calendar, nullptr);
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
    calendar->CreateTrigger(start, QStringLiteral("Warm wash"), QString(), 0, 1);
    calendar->Calendar()->ShowDate(start.date());
    calendar->Calendar()->ScrollToSlot(16);
    Pump();
    Check(frame, "calendar", {QStringLiteral("09:00 Warm wash")});
}

TEST_P(AccessibleNames, DialogsNameEveryControl)
{
    const EffectRowSpace room{0, 3000, 10000, true};
    // Holds makers instead of windows, so each dialog is built only when its turn comes and is
    // gone before the next.
    const struct {
        const char* what;
        std::function<QWidget*()> make;
        std::vector<QString> captions;
    } windows[] = {
        {"patch manager", [&] { return new CPatchManager(facade, settings, frame); },
         {QStringLiteral("512")}},
        {"area editor", [&] { return new CEditArea(facade, frame); }, {}},
        {"fixture order", [&] { return new CFixtureSort(facade, {1, 2, 3}, frame); }, {QStringLiteral("002")}},
        {"matrix layout", [&] { return new MatrixLayoutDlg({1, 2}, {4, 8}, frame); }, {}},
        {"static colour", [&] { return new CustomColorV2Dialog(room, 0xFFFFFF, frame, facade); },
         {Text("IDC_NO_FADE"), Text("IDC_HALF_FADE"), Text("IDC_FULL_FADE")}},
        {"static level", [&] { return new CStaticSingleV2Dialog(room, 255, frame, facade); }, {}},
        {"gradient colour", [&] { return new CGradientColorDialog(room, 0, frame, facade); }, {}},
        {"gradient level", [&] { return new CGradientSingleDialog(room, frame, facade); }, {}},
        {"colour mixing", [&] { return new ColorMiXingDlg(room, frame, facade); }, {}},
        {"curve colour", [&] { return new CCurveColorDialog(room, frame, facade); }, {}},
        {"curve level", [&] { return new CCurveSingleDialog(room, frame, facade); }, {}},
        {"duration", [&] { return new CDurationDialogV2(frame); }, {}},
        {"trigger", [&] {
             KitCalendarEvent event;
             event.start = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
             event.SetDurationMinutes(30);
             auto* calendar = new KitCalendarControl(frame);
             return new CTimeTriggerSimpleEditDlg(event, calendar, facade, frame);
         }, {}},
        {"connect", [&] { return new CConnectDlg(facade, QString::fromStdString(folder.path.string()), frame); }, {}},
        {"start guide", [&] {
             return new CGuidDialog(facade, settings, commands, QString::fromStdString(folder.path.string()),
                                    [] { return false; }, frame);
         }, {}},
        {"rdm", [&] { return new CEditRdm(frame); }, {}},
        {"firmware", [&] { return new CUpdateFirmwareDialog(facade, frame); }, {}},
        {"upload", [&] { return new CUploadProjectDialog(facade, frame); }, {}},
        {"find address", [&] { return new FindDMXAddrDlg(facade, frame); }, {}},
        {"download", [&] { return new CDownloadSceneDialog(facade, std::make_shared<NoDrives>(), frame); }, {}},
        {"debug", [&] {
             auto* debug = new CDebugDialog(facade, frame);
             // With this flag it opens as a window of its own, which Check can show and wait for,
             // instead of inside the frame.
             debug->setWindowFlag(Qt::Window);
             return debug;
         }, {}},
    };
    for (const auto& window : windows) {
        // Deletes the dialog at the end of each turn. Qt then takes it off the frame's list of
        // children, so the frame does not free it again.
        std::unique_ptr<QWidget> shown(window.make());
        Check(shown.get(), window.what, window.captions);
    }
}

// No language stored: a first start, whose windows keep their built-in texts.
INSTANTIATE_TEST_SUITE_P(Languages, AccessibleNames, testing::Values("english", "chinese", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // gtest accepts only letters, digits and underscores in a test name
                             // and no empty one, so the empty parameter gets a name of its own.
                             return *info.param ? std::string(info.param) : std::string("first_start");
                         });

}  // namespace
