/*
 * Checks two pane managers that share one frame, as two tabs do. Panes get their places from
 * docking sizes, and a pane without a window asks for one through WindowNeeded when it first
 * shows; the fixture answers by making and counting it. Switching tabs closes both managers, hands
 * the shared areas list to the pane about to show, and then shows the chosen panes. The tests
 * follow sizes, visibility, the list's state and the handling of Escape.
 */
#include "kit/KitDockPane.h"
#include "kit/KitIds.h"
#include "kit/KitPaneManager.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>

namespace {

// Two tabs' worth of panes laid out the way the main window lays out its Editor and
// Calendar tabs, with the areas list shared by both.
struct TwoTabs : ::testing::Test {
    // Parent of both managers, and through the panes also of the windows attached to them, so the
    // fixture deletes nothing itself.
    QWidget frame;
    KitPaneManager* editor = nullptr;
    KitPaneManager* calendar = nullptr;
    QListWidget* areas = nullptr;  // created lazily, shown in 101 and 108
    std::map<int, int> created;    // pane id -> windows made for it

    static QSize Size(int w, int h) { return QSize(w, h); }

    void SetUp() override
    {
        frame.resize(1920, 1089);
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        editor = new KitPaneManager(&frame);
        calendar = new KitPaneManager(&frame);
        column->addWidget(editor);
        column->addWidget(calendar);

        // Multiplied before dividing, so the integer division loses less than a pixel: A is 399600
        // / 880 = 454 and B is 625 + 10 = 635. Together they fill the frame's height of 1089.
        const int W = 1920, H = 1080, A = H * 370 / 880, B = H * 510 / 880 + 10;
        // Docking 104 below 101 makes two rows, and the later panes extend one row or the other to
        // the right. The upper widths are 374 + 698 + 848 = 1920, the lower ones 374 + 1546 =
        // 1920.
        KitDockPane* p101 = editor->CreatePane(101, "Areas", Size(W / 5 - 10, A), KitPaneManager::DockTop);
        KitDockPane* p104 = editor->CreatePane(104, "Effects", Size(W / 5 - 10, B), KitPaneManager::DockBottom, p101);
        editor->CreatePane(105, "Timelines", Size(W - W / 5 + 10, B), KitPaneManager::DockRight, p104);
        KitDockPane* p102 = editor->CreatePane(102, "Scenes", Size(2 * W / 5 - 70, A), KitPaneManager::DockRight, p101);
        editor->CreatePane(103, "Groups", Size(2 * W / 5 + 80, A), KitPaneManager::DockRight, p102);

        KitDockPane* p108 = calendar->CreatePane(108, "Areas", Size(2 * W / 5 - 10, A), KitPaneManager::DockTop);
        KitDockPane* p110 = calendar->CreatePane(110, "Datepicker", Size(W / 5 + 140, B), KitPaneManager::DockBottom, p108);
        calendar->CreatePane(111, "Calendar", Size(W - W / 5 + 10, B), KitPaneManager::DockRight, p110);
        calendar->CreatePane(109, "Scenes", Size(W - W / 5 + 10, B), KitPaneManager::DockRight, p108);
        // Leaves the Editor panes as the ones that show when the frame does.
        calendar->CloseAll();

        for (KitPaneManager* manager : {editor, calendar})
            QObject::connect(manager, &KitPaneManager::WindowNeeded, [this](KitDockPane* pane) { MakeWindow(pane); });
    }

    void MakeWindow(KitDockPane* pane)
    {
        // Counted ahead of the early return, so the areas panes are counted as well.
        ++created[pane->Id()];
        if (pane->Id() == 101 || pane->Id() == 108) {
            // Whichever areas pane asks first makes the list; a later request finds it there.
            if (!areas) {
                areas = new QListWidget;
                areas->addItems({"Global area", "Stage", "Bar"});
            }
            if (pane->Id() == 101)  // the Calendar tab gets it from the switch
                pane->Attach(areas);
            return;
        }
        auto* window = new QLabel(QStringLiteral("window %1").arg(pane->Id()));
        pane->Attach(window);
    }

    // What the frame does when a ribbon tab is chosen.
    void Switch(KitPaneManager* to)
    {
        // Both are closed first, so no pane of the other tab stays visible whichever way the
        // switch goes.
        editor->CloseAll();
        calendar->CloseAll();
        for (KitDockPane* pane : to->Panes()) {
            // The list must be attached before ShowPane, or pane 108 would show without a window
            // and ask for one. Before the list exists this is skipped, and the pane asks for it
            // when shown.
            if (pane->Id() == 101 || pane->Id() == 108)
                if (areas)
                    pane->Attach(areas);
            to->ShowPane(pane);
        }
    }

    // Lists Editor panes before Calendar panes, in the order Panes() gives. A pane counts as
    // visible only when its parents are shown too, so the list is empty before the frame is.
    QStringList VisibleTitles() const
    {
        QStringList titles;
        for (KitPaneManager* manager : {editor, calendar})
            for (KitDockPane* pane : manager->Panes())
                if (pane->isVisible())
                    titles << pane->Title();
        return titles;
    }
};

}  // namespace

TEST_F(TwoTabs, PanesTakeTheirSizesFromTheLayout)
{
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // Positions are sums of the sizes asked for: 103 starts at 374 + 698 = 1072, and the lower row
    // at 454.
    const struct {
        int id;
        int x, y, w, h;
    } expected[] = {{101, 0, 0, 374, 454},    {102, 374, 0, 698, 454}, {103, 1072, 0, 848, 454},
                    {104, 0, 454, 374, 635},  {105, 374, 454, 1546, 635}};
    for (const auto& e : expected) {
        KitDockPane* pane = editor->FindPane(e.id);
        ASSERT_NE(pane, nullptr);
        // Mapped to the frame, because a pane's own position is relative to its direct parent.
        const QRect r(pane->mapTo(&frame, QPoint(0, 0)), pane->size());
        // Splitter handles take a few pixels between neighbours.
        EXPECT_NEAR(r.x(), e.x, 8) << e.id;
        EXPECT_NEAR(r.y(), e.y, 8) << e.id;
        EXPECT_NEAR(r.width(), e.w, 8) << e.id;
        EXPECT_NEAR(r.height(), e.h, 8) << e.id;
    }
    EXPECT_EQ(VisibleTitles(), QStringList({"Areas", "Effects", "Timelines", "Scenes", "Groups"}));
}

TEST_F(TwoTabs, WindowsAreMadeTheFirstTimeTheirPaneShows)
{
    EXPECT_TRUE(created.empty());  // nothing shows before the frame does
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_EQ(created, (std::map<int, int>{{101, 1}, {102, 1}, {103, 1}, {104, 1}, {105, 1}}));

    Switch(calendar);
    EXPECT_EQ(VisibleTitles(), QStringList({"Areas", "Datepicker", "Calendar", "Scenes"}));
    EXPECT_EQ(created[110], 1);
    EXPECT_EQ(created[111], 1);
    // Uses count, as reading created[108] would add the entry it is meant to rule out.
    EXPECT_EQ(created.count(108), 0u);  // it got the areas list from the switch

    Switch(editor);
    Switch(calendar);
    EXPECT_EQ(created[110], 1);  // made once, reused
    EXPECT_EQ(created[101], 1);
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(TwoTabs, OneWindowShowsInTwoTabsWithItsState)
{
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_NE(areas, nullptr);
    areas->setCurrentRow(2);

    Switch(calendar);
    KitDockPane* p108 = calendar->FindPane(108);
    EXPECT_EQ(p108->Window(), areas);
    // A widget has one parent, so attaching the list to 108 must also clear it from 101.
    EXPECT_EQ(editor->FindPane(101)->Window(), nullptr);
    EXPECT_EQ(KitDockPane::Holding(areas), p108);
    EXPECT_TRUE(areas->isVisible());
    EXPECT_TRUE(p108->isAncestorOf(areas));
    EXPECT_EQ(areas->currentItem()->text(), QStringLiteral("Bar"));

    // Going back moves the same widget once more; the selected row survives because the list is
    // not rebuilt.
    Switch(editor);
    EXPECT_EQ(editor->FindPane(101)->Window(), areas);
    EXPECT_TRUE(areas->isVisible());
    EXPECT_EQ(areas->count(), 3);
    EXPECT_EQ(areas->currentRow(), 2);
}

TEST_F(TwoTabs, PanesOfferNoWayToMoveOrCloseThemAndSwallowEscape)
{
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    KitDockPane* pane = editor->FindPane(103);
    EXPECT_TRUE(pane->findChildren<QAbstractButton*>().isEmpty());  // no close, float or pin button

    // A dialog shown in a pane stays open on Escape.
    auto* dialog = new QDialog;
    auto* ok = new QPushButton("OK", dialog);
    (void)ok;
    // Attaching turns the dialog from a window of its own into a child of the pane, which is what
    // isWindow checks.
    pane->Attach(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isWindow());
    // The button leaves Escape to its parent, and a QDialog that receives it would normally reject
    // and hide itself.
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(KitIds::Find<KitDockPane>(&frame, 103), pane);
}
