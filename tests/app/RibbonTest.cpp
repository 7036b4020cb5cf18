/*
 * Builds a complete ribbon on top of a command registry and checks what a user would see and click
 * in it. Each test starts from a fresh `ProgramRibbon`, whose SetUp registers icons and handlers,
 * lays out tabs and groups, then fills the menus and hides some tabs. One command id ties together
 * a handler, a caption and the controls that show it, and the tests look controls up by that id.
 * The handlers share one counter, so it tells how many ran but not which. Tests that depend on
 * geometry first show the ribbon at a fixed size and wait until its window is exposed.
 */
#include "kit/KitApplicationMenu.h"
#include "kit/KitCommandRegistry.h"
#include "kit/KitIds.h"
#include "kit/KitResources.h"
#include "kit/KitRibbonBar.h"
#include "kit/KitRibbonGroup.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include "TestPicture.h"

namespace {

// A ribbon laid out the way the main window lays out its own.
struct ProgramRibbon : ::testing::Test {
    // The ribbon holds a pointer to this registry, so the registry is declared first: members are
    // built in this order and destroyed in reverse, and the ribbon goes before the commands it
    // uses.
    KitCommandRegistry commands;
    KitRibbonBar ribbon{&commands};
    // Goes up by one for each handler run, whatever the command, so a test that clicks once
    // expects exactly 1.
    int added = 0;

    // The order of the AddTab calls fixes the indices used by the tests: Editor 0, Live 1,
    // Calendar 2, Stand Alone 3 and Debug 4. Adding a tab in between would shift them.
    void SetUp() override
    {
        // Pairs of command id and icon id. Two commands may share an icon, as 149 and 150 do with
        // 432.
        const int icons[][2] = {{129, 326}, {149, 432}, {131, 393}, {132, 394}, {32845, 461}, {1, 462},
                                {150, 432}, {151, 556}, {130, 361}, {116, 363}, {117, 362}, {118, 360},
                                {32906, 433}, {32856, 434}, {32926, 435}};
        for (const auto& icon : icons)
            commands.RegisterIconResource(icon[0], icon[1]);
        // Commands 118 and 32922 get no handler, and later tests count on their controls being
        // disabled for that reason.
        for (int id : {129, 149, 131, 132, 32845, 150, 151, 130, 116, 117, 32906, 32856, 32926, 32855, 32937, 57665})
            commands.SetHandler(id, [this] { ++added; });

        const int editor = ribbon.AddTab("Editor");
        ribbon.AddTab("Live");
        const int calendar = ribbon.AddTab("Calendar");
        ribbon.AddTab("Stand Alone");
        KitRibbonGroup* g1 = ribbon.AddGroup(editor);
        g1->AddButton(129);
        g1->AddButton(149);
        KitRibbonGroup* g2 = ribbon.AddGroup(editor);
        g2->AddButton(131);
        g2->AddButton(132);
        ribbon.AddGroup(editor)->AddButton(32845);
        ribbon.AddGroup(editor)->AddButton(150);
        ribbon.AddGroup(editor)->AddButton(151);
        KitRibbonGroup* days = ribbon.AddGroup(calendar);
        for (int id : {130, 116, 117, 118})
            days->AddButton(id);

        ribbon.SetApplicationIcon(KitResources::Icon(411));
        KitApplicationMenu* menu = ribbon.ApplicationMenu();
        // The menu shows the second argument as it stands, spacing and shortcut included; the
        // third is the short text that the quick access bar gives as its tooltip.
        commands.Add(32906, "New           Ctrl+N", "New");
        commands.Add(32856, "Open          Ctrl+O", "Open");
        commands.Add(32926, "Save           Ctrl+S", "Save");
        commands.Add(32855, "Save as...");
        commands.Add(32937, "Update Firmware");
        commands.Add(32922, "Print            Ctrl+P");
        commands.Add(57665, "Quit");
        commands.Add(32945, "Find DMX Addr");
        for (int id : {32906, 32856, 32926, 32855, 129, 32937, 32922, 57665})
            menu->AddCommand(id);
        // Room for four files, with ids counting up from 57616. Until files are set, this text
        // stands there as a single disabled entry, so what follows it moves when the number of
        // files changes.
        menu->AddRecentFiles(57616, 4, "Recent file");
        menu->AddCommand(32945);

        auto* language = new QMenu;
        language->addAction(commands.Add(32921, QStringLiteral("中文")));
        language->addAction(commands.Add(32909, "English"));
        ribbon.AddPopup("Language", language);
        auto* help = new QMenu;
        help->addAction(commands.Add(32934, "Help"));
        ribbon.AddPopup("Help", help);

        for (int id : {32906, 32856, 32926})
            ribbon.AddQuickAccess(id);

        const int debug = ribbon.AddTab("Debug");
        ribbon.SetTabId(debug, 918);
        ribbon.SetTabVisible(debug, false);
        // With Live and Stand Alone hidden as well as Debug, a test starts with just Editor and
        // Calendar in view.
        ribbon.SetTabVisible(1, false);
        ribbon.SetTabVisible(3, false);
    }

    QToolButton* Button(int id) const { return ribbon.FindButton(id); }
};

}  // namespace

TEST_F(ProgramRibbon, TabsKeepTheirIndexWhileHiddenAndAreFoundById)
{
    EXPECT_EQ(ribbon.TabCount(), 5);
    EXPECT_EQ(ribbon.TabCaption(0), QStringLiteral("Editor"));
    EXPECT_EQ(ribbon.TabCaption(2), QStringLiteral("Calendar"));
    EXPECT_FALSE(ribbon.IsTabVisible(1));
    EXPECT_FALSE(ribbon.IsTabVisible(3));
    EXPECT_FALSE(ribbon.IsTabVisible(4));
    EXPECT_EQ(ribbon.TabIndexById(918), 4);
    // An id that no tab carries gives -1, so a caller has to check before using the result as an
    // index.
    EXPECT_EQ(ribbon.TabIndexById(77), -1);

    // A hidden tab cannot be selected; once revealed it keeps index 4.
    ribbon.SetCurrentTab(4);
    EXPECT_EQ(ribbon.CurrentTab(), 0);
    ribbon.SetTabVisible(ribbon.TabIndexById(918), true);
    ribbon.SetCurrentTab(4);
    EXPECT_EQ(ribbon.CurrentTab(), 4);
    EXPECT_EQ(ribbon.TabCaption(4), QStringLiteral("Debug"));
}

// Accessibility clients can press a tab without a mouse position, so a hidden tab is still within
// their reach and the ribbon itself has to refuse the choice.
TEST_F(ProgramRibbon, HiddenTabsCannotBeChosenEvenThroughAccessibility)
{
    ribbon.resize(1600, 130);
    ribbon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon));
    // Attached after the window is up, so that signals sent during start-up cannot be counted.
    QSignalSpy changed(&ribbon, &KitRibbonBar::TabChanged);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(ribbon.TabBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_GE(bar->childCount(), 5);  // the tabs first, then the scroll arrows
    for (int hidden : {1, 3, 4}) {
        QAccessibleActionInterface* press = bar->child(hidden)->actionInterface();
        ASSERT_NE(press, nullptr);
        press->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(ribbon.CurrentTab(), 0) << hidden;
    }
    // A refused press must be silent too: switching to the hidden tab and back would leave index 0
    // but would have sent signals.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(Button(129)->isVisible());

    // A visible tab is chosen the same way.
    bar->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(ribbon.CurrentTab(), 2);
    EXPECT_TRUE(Button(130)->isVisible());
}

TEST_F(ProgramRibbon, RevealedAndRenamedTabsShowInFull)
{
    ribbon.resize(1600, 130);
    ribbon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon));
    QTabBar* tabs = ribbon.TabBar();
    // Checks each visible tab against the bar's own width and its text. `when` goes into the
    // failure message because the same checks run three times.
    auto allShown = [&](const char* when) {
        // Lets pending layout work finish first; otherwise the rectangles could still be those
        // from before the tab or caption changed.
        QApplication::processEvents();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QRect rect = tabs->tabRect(i);
            EXPECT_GE(rect.left(), 0) << when << " tab " << i;
            // QRect::right() is the last pixel inside the rectangle, so in a bar 600 wide a fully
            // shown tab ends at 599 at most.
            EXPECT_LE(rect.right(), tabs->width() - 1) << when << " tab " << i;
            // A tab narrower than its text would have to cut the caption.
            EXPECT_GE(rect.width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i))) << when << " tab " << i;
        }
    };
    allShown("at start");
    ribbon.SetTabVisible(ribbon.TabIndexById(918), true);
    allShown("with Debug");
    ribbon.SetTabCaption(2, QStringLiteral("Calendar and time triggers"));
    allShown("after a longer caption");
    // Nothing needs scrolling: clicking where Debug is drawn selects it.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(4).center());
    EXPECT_EQ(ribbon.CurrentTab(), 4);
}

TEST_F(ProgramRibbon, ClickingATabShowsItsGroupsAndSignalsTheIndex)
{
    ribbon.resize(1000, 130);
    ribbon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon));
    QSignalSpy changed(&ribbon, &KitRibbonBar::TabChanged);
    EXPECT_TRUE(Button(129)->isVisible());
    EXPECT_FALSE(Button(130)->isVisible());

    QTabBar* tabs = ribbon.TabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    ASSERT_EQ(changed.count(), 1);
    // The signal carries the tab index as its first argument; Calendar has index 2.
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(Button(130)->isVisible());
    EXPECT_FALSE(Button(129)->isVisible());
    EXPECT_EQ(ribbon.Groups(2).size(), 1);
    // Hidden groups still belong to their tab: Editor keeps its five after Calendar was chosen.
    EXPECT_EQ(ribbon.Groups(0).size(), 5);
}

TEST_F(ProgramRibbon, ButtonsShowCaptionsAndStatesOfTheirCommands)
{
    // SetUp gives these ids no captions of its own, so the texts must be found by command id. The
    // last row is disabled because command 118 has no handler.
    const struct {
        int id;
        const char* caption;
        bool enabled;
    } rows[] = {{129, "Add fixture(s)", true}, {149, "Areas", true},   {131, "Download scene", true},
                {132, "Upload scene", true},   {32845, "Device state", true}, {150, "Rdm Functions", true},
                {151, "Update Firmware", true}, {130, "Day", true}, {116, "Week", true},
                {117, "Month", true},           {118, "Date picker", false}};
    for (const auto& row : rows) {
        QToolButton* button = Button(row.id);
        ASSERT_NE(button, nullptr) << row.id;
        EXPECT_EQ(button->text(), QString::fromUtf8(row.caption)) << row.id;
        EXPECT_EQ(button->isEnabled(), row.enabled) << row.id;
        EXPECT_FALSE(button->icon().isNull()) << row.id;
        // Looking the id up among the ribbon's child widgets must lead to the same button as the
        // ribbon's own lookup.
        EXPECT_EQ(KitIds::Find<QToolButton>(&ribbon, row.id), button);
    }
    // Clicking runs the handler; a caption set on the command shows on the button.
    ribbon.show();
    QTest::mouseClick(Button(131), Qt::LeftButton);
    EXPECT_EQ(added, 1);
    commands.SetCaption(131, QStringLiteral("下载场景"));
    EXPECT_EQ(Button(131)->text(), QStringLiteral("下载场景"));
}

TEST_F(ProgramRibbon, DisablingTheRibbonDisablesEveryControlUntilEnabledAgain)
{
    // Qt passes a disabled parent on to its children without changing their own setting, which is
    // why enabling it later brings back each control's earlier state.
    ribbon.setEnabled(false);
    EXPECT_FALSE(Button(129)->isEnabled());
    EXPECT_FALSE(ribbon.ApplicationButton()->isEnabled());
    EXPECT_FALSE(ribbon.Popup(0)->isEnabled());
    EXPECT_FALSE(ribbon.TabBar()->isEnabled());
    ribbon.setEnabled(true);
    EXPECT_TRUE(Button(129)->isEnabled());
    EXPECT_FALSE(Button(118)->isEnabled());  // still without handler
}

TEST_F(ProgramRibbon, ApplicationMenuListsCommandsAndRecentFiles)
{
    KitApplicationMenu* menu = ribbon.ApplicationMenu();
    // Eight commands, one placeholder for recent files and one command after it make 10.
    ASSERT_EQ(menu->ItemCount(), 10);
    EXPECT_EQ(menu->Item(0)->text(), QStringLiteral("New           Ctrl+N"));
    EXPECT_EQ(menu->Item(4)->text(), QStringLiteral("Add fixture(s)"));
    EXPECT_FALSE(menu->Item(6)->isEnabled());  // Print has no handler
    EXPECT_EQ(menu->Item(8)->text(), QStringLiteral("Recent file"));
    EXPECT_FALSE(menu->Item(8)->isEnabled());
    EXPECT_EQ(menu->Item(9)->text(), QStringLiteral("Find DMX Addr"));

    menu->SetRecentFiles({"/shows/a.dmx", "/shows/b.dmx", "/x/c.dmx", "/x/d.dmx", "/x/e.dmx"});
    // The placeholder gives way to the files: 8 + 4 + 1 = 13. The fifth path is dropped.
    ASSERT_EQ(menu->ItemCount(), 13);  // four entries at most
    EXPECT_EQ(menu->Item(8)->text(), QStringLiteral("1 /shows/a.dmx"));
    EXPECT_EQ(menu->Item(11)->text(), QStringLiteral("4 /x/d.dmx"));
    // Item 9 is the second file, so its id is 57616 + 1. The shown number is one-based, while the
    // signal below carries the zero-based position 1.
    EXPECT_EQ(KitIds::Of(menu->Item(9)), 57617);
    EXPECT_EQ(menu->Item(12)->text(), QStringLiteral("Find DMX Addr"));
    QSignalSpy chosen(menu, &KitApplicationMenu::RecentFileChosen);
    menu->Item(9)->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
    EXPECT_EQ(chosen.at(0).at(1).toString(), QStringLiteral("/shows/b.dmx"));

    menu->SetRecentFiles({});
    EXPECT_EQ(menu->ItemCount(), 10);
    EXPECT_EQ(menu->Item(8)->text(), QStringLiteral("Recent file"));
}

TEST_F(ProgramRibbon, PopupsAndQuickAccessBar)
{
    ribbon.resize(1000, 130);
    ribbon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon));
    ASSERT_EQ(ribbon.PopupCount(), 2);
    QToolButton* language = ribbon.Popup(0);
    QToolButton* help = ribbon.Popup(1);
    EXPECT_EQ(language->text(), QStringLiteral("Language"));
    EXPECT_EQ(help->menu()->actions().at(0)->text(), QStringLiteral("Help"));
    // Right-aligned: after the last tab, Help last at the right edge.
    const int tabsRight = ribbon.TabBar()->mapTo(&ribbon, ribbon.TabBar()->rect().topRight()).x();
    EXPECT_GT(language->x(), tabsRight);
    EXPECT_LT(language->x(), help->x());
    // The 40 pixels leave room for a margin: at width 1000 the button has to end beyond 960.
    EXPECT_GT(help->geometry().right(), ribbon.width() - 40);

    const QList<QAction*> quick = ribbon.QuickAccessBar()->actions();
    ASSERT_EQ(quick.size(), 3);
    EXPECT_EQ(quick[0]->toolTip(), QStringLiteral("New"));
    EXPECT_EQ(quick[2]->toolTip(), QStringLiteral("Save"));
    // The search starts at the quick access bar, so it is that bar's button for the command which
    // gets the click.
    QTest::mouseClick(KitIds::Find<QToolButton>(ribbon.QuickAccessBar(), 32926), Qt::LeftButton);
    EXPECT_EQ(added, 1);
}

// Renders the composed ribbon for a person to look at (build tree: kit-ribbon.png).
TEST_F(ProgramRibbon, RendersLikeAProgram)
{
    ribbon.resize(1100, 130);
    ribbon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon));
    // Puts the pointer over a button before the first picture is taken.
    QTest::mouseMove(Button(131));
    const QImage editor = ribbon.grab().toImage();
    ribbon.SetCurrentTab(2);
    const QImage calendar = ribbon.grab().toImage();
    // The two pages are stacked with a gap of 6 pixels, filled white so that the border between
    // them can be seen.
    QImage both(editor.width(), editor.height() + calendar.height() + 6, QImage::Format_ARGB32);
    both.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved; QPainter must not be active
        // on an image that others go on to use.
        QPainter painter(&both);
        painter.drawImage(0, 0, editor);
        painter.drawImage(0, editor.height() + 6, calendar);
    }
    EXPECT_TRUE(KeepTestPicture(both, "kit-ribbon.png"));
    // The header band is dark, the group area light, and the pages differ.
    EXPECT_LT(qGray(editor.pixel(editor.width() / 2, 8)), 120);
    // Samples near the right edge and above the bottom, away from the Editor buttons. qGray runs
    // from 0 for black to 255 for white.
    EXPECT_GT(qGray(editor.pixel(editor.width() - 5, editor.height() - 20)), 180);
    EXPECT_NE(editor, calendar);
}
