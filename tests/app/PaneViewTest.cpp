/*
 * Checks a pane that stacks an optional toolbar over a report. The test pane chooses its toolbar
 * by id, CreateView then builds the parts, and clicks on the buttons come back as command ids that
 * the pane records. The tests cover the layout with the bar shown, hidden or absent, the drawing
 * of the icons, Escape inside a dialog, and emptying the report.
 */
#include "QStringPrinter.h"

#include <kit/KitIds.h>
#include <kit/KitToolBar.h>
#include <layout/CPaneView.h>

#include <QDialog>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

namespace {

// A pane on the areas base with the areas toolbar, or none, that records its commands.
class TestPane : public CPaneViewArea {
public:
    // The id has to be set before CreateView, which makes the toolbar from it; with 0 there is
    // none.
    explicit TestPane(unsigned toolBarId, QWidget* parent = nullptr) : CPaneViewArea(parent)
    {
        m_nToolBarId = toolBarId;
    }
    std::vector<int> commands;

protected:
    // Records the id instead of acting on it, so clicks change nothing in the pane.
    void OnCommand(int id) override { commands.push_back(id); }
};

TEST(PaneView, ToolbarStripOverTheReport)
{
    TestPane pane(311);
    ASSERT_TRUE(pane.CreateView());
    pane.resize(400, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_EQ(KitIds::Of(&pane), 314);
    EXPECT_EQ(KitIds::Of(pane.Report()), 100);

    KitToolBar* bar = pane.ToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(KitIds::Of(bar), 0xE800);
    // In the order of the bar, not of the numbers: 32790 (Up) stands before 32789 (Down).
    const int ids[] = {32784, 32785, 32786, 32790, 32789};
    const char* tips[] = {"Add", "Delete", "Rename", "Up", "Down"};
    ASSERT_EQ(bar->ButtonCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QToolButton* button = bar->Button(i);
        EXPECT_EQ(bar->CommandId(i), ids[i]);
        EXPECT_EQ(button->size(), QSize(30, 30)) << i;
        EXPECT_EQ(bar->iconSize(), QSize(24, 24));
        EXPECT_FALSE(button->icon().isNull()) << i;
        EXPECT_EQ(bar->ButtonTooltip(i), QString::fromUtf8(tips[i])) << i;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // One click per button in turn must give the same ids in the same order, with none lost or
    // doubled.
    EXPECT_EQ(pane.commands, std::vector<int>(std::begin(ids), std::end(ids)));

    // The strip, then the report filling the rest.
    EXPECT_GE(bar->height(), 30);
    // The bar's height is taken as it is, at least 30, and the report must get exactly the rest of
    // the 300 pixels.
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 400, bar->height()));
    EXPECT_EQ(pane.Report()->geometry(), QRect(0, bar->height(), 400, 300 - bar->height()));

    // The icons are drawn: each button shows more than one colour.
    const QImage image = pane.grab().toImage();
    for (int i = 0; i < 5; ++i) {
        // Button positions are relative to the bar but the image covers the whole pane, so they
        // are shifted by the bar's position.
        const QRect r = bar->Button(i)->geometry().translated(bar->pos());
        std::set<QRgb> colours;
        // Leaves out a margin at the edges, so a button's border does not count. Of a 30 by 30
        // button, 21 by 21 pixels are read.
        for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
            for (int x = r.left() + 4; x < r.right() - 4; ++x)
                colours.insert(image.pixel(x, y));
        // Asks for at least five colours, more than a flat fill would give.
        EXPECT_GT(colours.size(), 4u) << i;
    }
}

TEST(PaneView, HiddenToolbarLeavesTheWholePaneToTheReport)
{
    for (unsigned toolBarId : {311u, 0u}) {
        SCOPED_TRACE(toolBarId);
        TestPane pane(toolBarId);
        ASSERT_TRUE(pane.CreateView());
        pane.resize(300, 200);
        pane.show();
        if (toolBarId == 0) {
            EXPECT_EQ(pane.ToolBar(), nullptr);
        } else {
            // A hidden bar still exists with height 0, whereas id 0 gives no bar at all; the
            // report has to fill the pane either way.
            pane.SetShowToolBar(false);
            ASSERT_NE(pane.ToolBar(), nullptr);
            EXPECT_EQ(pane.ToolBar()->height(), 0);
        }
        EXPECT_EQ(pane.Report()->geometry(), QRect(0, 0, 300, 200));
        if (toolBarId != 0) {
            pane.SetShowToolBar(true);
            EXPECT_GT(pane.Report()->y(), 0);
            // Shown again, the bar must end just where the report begins.
            EXPECT_EQ(pane.ToolBar()->height(), pane.Report()->y());
        }
    }
}

TEST(PaneView, EscapeDoesNotCloseTheDialogHoldingThePane)
{
    QDialog dialog;
    // Owned by the dialog, which deletes it at the end of the test.
    auto* pane = new TestPane(311, &dialog);
    ASSERT_TRUE(pane->CreateView());
    (new QVBoxLayout(&dialog))->addWidget(pane);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Each part is tried as the receiver, since a key that a widget ignores goes on to its parents
    // and would reach the dialog.
    for (QWidget* target : {static_cast<QWidget*>(pane->Report()), static_cast<QWidget*>(pane->ToolBar()),
                            static_cast<QWidget*>(pane)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST(PaneView, ResetEmptiesTheReport)
{
    TestPane pane(0);
    ASSERT_TRUE(pane.CreateView());
    pane.Report()->AddColumn(0, QStringLiteral("Name"), 100);
    // The second record hangs below this one, so the reset has to clear a tree and not just a flat
    // list.
    QTreeWidgetItem* row = pane.Report()->AddRecord({{QStringLiteral("Global area"), 1}});
    pane.Report()->AddRecord({{QStringLiteral("RGB"), 0, false}}, row);
    pane.ResetView();
    EXPECT_EQ(pane.Report()->topLevelItemCount(), 0);
}

}  // namespace
