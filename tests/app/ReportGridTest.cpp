#include "kit/KitReportGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// Columns shaped like the scenes list: the Index column shows item 6, Name item 0 (the
// tree column), and two drop-down columns.
struct ScenesGrid : ::testing::Test {
    KitReportGrid grid;
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* second = nullptr;

    void SetUp() override
    {
        grid.AddColumn(6, "Index", 40);
        grid.AddColumn(0, "Name", 100, true);
        grid.AddColumn(1, "Duration", 50);
        grid.AddColumn(2, "Always loop", 70, true);
        grid.AddColumn(5, "Port", 60, true);
        grid.SetTreeColumn(1);
        QList<KitReportChoice> loops{{"Always loop", 0}};
        for (int n = 1; n <= 255; ++n)
            loops.append({QStringLiteral("%1 Loops").arg(n), n});
        grid.SetColumnChoices(3, loops);
        grid.SetColumnChoices(4, {{"Default", 0}, {"Port:1", 1}, {"Port:2", 2}});

        auto row = [](int index, const QString& name, int id) {
            QList<KitReportItem> items(7);
            items[0] = {name, id, true};
            items[1].text = "10.00s";
            items[2].text = "Always loop";
            items[6].text = QString::number(index);
            return items;
        };
        first = grid.AddRecord(row(0, "Intro", 1));
        second = grid.AddRecord(row(1, "Finale", 2));
        grid.resize(500, 300);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // The editor open now (closed ones linger until deleted).
    template <typename T>
    T* OpenEditor()
    {
        for (T* editor : grid.viewport()->findChildren<T*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    QPoint CellCenter(QTreeWidgetItem* row, int position) { return grid.visualItemRect(row).center() + QPoint(grid.columnViewportPosition(position) + grid.columnWidth(position) / 2 - grid.visualItemRect(row).center().x(), 0); }
};

}  // namespace

TEST_F(ScenesGrid, ColumnsShowTheirItemsInDisplayOrder)
{
    EXPECT_EQ(grid.ColumnCount(), 5);
    EXPECT_EQ(first->text(0), QStringLiteral("0"));
    EXPECT_EQ(first->text(1), QStringLiteral("Intro"));
    EXPECT_EQ(second->text(0), QStringLiteral("1"));
    EXPECT_EQ(grid.ItemData(second, 0), 2);
    EXPECT_EQ(grid.ColumnItemIndex(4), 5);

    grid.SetColumnCaption(1, QStringLiteral("名称"));
    EXPECT_EQ(grid.headerItem()->text(1), QStringLiteral("名称"));
    grid.SetItemText(first, 1, "12.00s");
    EXPECT_EQ(first->text(2), QStringLiteral("12.00s"));

    // Children under a row, removed again.
    QTreeWidgetItem* child = grid.AddRecord({{"RGB", 0, false}}, first, false);
    EXPECT_EQ(first->childCount(), 1);
    EXPECT_EQ(child->text(1), QStringLiteral("RGB"));
    EXPECT_FALSE(grid.IsCellEditable(child, 1));
    grid.RemoveChildren(first);
    EXPECT_EQ(first->childCount(), 0);
}

TEST_F(ScenesGrid, SelectingInCodeSignalsAsAClickDoes)
{
    QSignalSpy changed(&grid, &KitReportGrid::SelectionChanged);
    grid.SelectRow(second);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(grid.FocusedRow(), second);
    EXPECT_EQ(grid.SelectedRows(), QList<QTreeWidgetItem*>({second}));

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCenter(first, 0));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(grid.SelectedRows(), QList<QTreeWidgetItem*>({first}));
}

TEST_F(ScenesGrid, InPlaceEditingReportsTheNewText)
{
    QSignalSpy changed(&grid, &KitReportGrid::ValueChanged);
    EXPECT_FALSE(grid.EditCell(first, 0));  // Index is not editable
    EXPECT_FALSE(grid.EditCell(first, 2));
    ASSERT_TRUE(grid.EditCell(first, 1));
    auto* editor = OpenEditor<QLineEdit>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Intro"));
    editor->selectAll();
    QTest::keyClicks(editor, "Opening");
    EXPECT_EQ(editor->text(), QStringLiteral("Opening"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor commits from the event loop
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QTreeWidgetItem*>(), first);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(changed.at(0).at(2).toString(), QStringLiteral("Opening"));
    EXPECT_EQ(first->text(1), QStringLiteral("Opening"));
    EXPECT_EQ(grid.ItemData(first, 0), 1);  // the id stays with the item

    // Escape leaves the cell as it was and reports nothing.
    ASSERT_TRUE(grid.EditCell(first, 1));
    editor = OpenEditor<QLineEdit>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "xyz");
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(first->text(1), QStringLiteral("Opening"));
}

TEST_F(ScenesGrid, DropDownCellsOfferOnlyTheirList)
{
    QSignalSpy changed(&grid, &KitReportGrid::ValueChanged);
    ASSERT_TRUE(grid.EditCell(second, 4));
    auto* combo = OpenEditor<QComboBox>();
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Port:2"));
    EXPECT_EQ(combo->itemData(2).toInt(), 2);
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 5);
    EXPECT_EQ(changed.at(0).at(2).toString(), QStringLiteral("Port:2"));
    EXPECT_EQ(second->text(4), QStringLiteral("Port:2"));

    // Picking the entry the cell shows already is reported as well.
    ASSERT_TRUE(grid.EditCell(second, 4));
    combo = OpenEditor<QComboBox>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), 2);
    emit combo->activated(2);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(2).toString(), QStringLiteral("Port:2"));

    // A click on a drop-down cell opens its list at once.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCenter(first, 3));
    combo = OpenEditor<QComboBox>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 256);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Always loop"));
}

TEST_F(ScenesGrid, RowDragsAreTheOwnersAndEndWhereTheButtonIsReleased)
{
    grid.SetRowDragEnabled(true);
    QSignalSpy begun(&grid, &KitReportGrid::BeginDrag);
    QSignalSpy released(&grid, &KitReportGrid::DragReleased);
    QWidget* viewport = grid.viewport();
    const QPoint start = CellCenter(second, 0);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 6; ++step)
        send(QEvent::MouseMove, start + QPoint(step * 10, -step * 4), Qt::LeftButton);
    const QPoint end = start + QPoint(300, 150);  // outside the grid
    send(QEvent::MouseMove, end, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);

    ASSERT_EQ(begun.count(), 1);
    EXPECT_EQ(begun.at(0).at(0).value<QTreeWidgetItem*>(), second);
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).toPoint(), viewport->mapToGlobal(end));
    EXPECT_EQ(grid.SelectedRows(), QList<QTreeWidgetItem*>({second}));  // nothing selected on the way

    // Without drags enabled a drag does nothing.
    grid.SetRowDragEnabled(false);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(80, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(80, 0), Qt::NoButton);
    EXPECT_EQ(begun.count(), 1);
    EXPECT_EQ(released.count(), 1);
}

TEST_F(ScenesGrid, DisabledGridTakesNoEdits)
{
    grid.setEnabled(false);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCenter(first, 3));
    EXPECT_EQ(OpenEditor<QComboBox>(), nullptr);
    EXPECT_TRUE(grid.SelectedRows().isEmpty());
}

// The owner may rebuild every row while it hears of an edit (the scenes list does): the
// edit ends cleanly and the next one opens and closes as usual.
TEST_F(ScenesGrid, RowsRebuiltOnAnEditLeaveTheGridEditable)
{
    int heard = 0;
    QObject::connect(&grid, &KitReportGrid::ValueChanged, &grid, [&] {
        ++heard;
        grid.ClearRecords();
        QList<KitReportItem> items(7);
        items[0] = {QStringLiteral("Intro"), 1, true};
        items[5].text = QStringLiteral("Default");
        first = grid.AddRecord(items);
    });
    ASSERT_TRUE(grid.EditCell(second, 4));
    auto* combo = OpenEditor<QComboBox>();
    ASSERT_NE(combo, nullptr);
    emit combo->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(grid.topLevelItemCount(), 1);

    ASSERT_TRUE(grid.EditCell(first, 1));
    auto* editor = OpenEditor<QLineEdit>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenEditor<QLineEdit>(), nullptr);  // closed
}

TEST_F(ScenesGrid, AutoSizedColumnsFillTheWidthAndKeepTheirCaptions)
{
    grid.SetAutoSizeColumns(true);
    QCoreApplication::processEvents();
    int total = 0;
    for (int c = 0; c < grid.ColumnCount(); ++c) {
        total += grid.columnWidth(c);
        EXPECT_GE(grid.columnWidth(c), grid.header()->fontMetrics().horizontalAdvance(grid.ColumnCaption(c))) << c;
    }
    EXPECT_EQ(total, grid.viewport()->width());
    // Name was given more than twice the width of Index, and gets more of the spare room.
    EXPECT_GT(grid.columnWidth(1), grid.columnWidth(0));
}

// A list narrower than its cells: the name column keeps what its longest name needs while
// the others narrow to their captions, and then lie beyond the visible width; a list
// narrower than the name gives it all its width, and the cut name shows whole as the
// cell's tooltip.
TEST(ReportGridNarrow, NameColumnGetsItsRoomFirstAndACutNameShowsWholeAsTooltip)
{
    KitReportGrid grid;
    grid.AddColumn(0, "Name", 100, true);
    grid.AddColumn(1, "Address", 70);
    grid.AddColumn(2, "Id", 40);
    grid.SetTreeColumn(0);
    grid.SetAutoSizeColumns(true);
    grid.SetShrinkColumnsToFit(true);
    grid.SetNameColumn(0);
    const QString name = QStringLiteral("Stage left truss and balcony rail");
    QTreeWidgetItem* row = grid.AddRecord({{name, 1, true}, {QStringLiteral("001-003 and 004-006"), 0, false},
                                           {QStringLiteral("12345678"), 0, false}});
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // A top-level row's name stands one indentation in, after its branch.
    const int nameNeeds = grid.indentation() + grid.sizeHintForIndex(grid.model()->index(0, 0)).width();
    auto caption = [&](int c) {
        const QFontMetrics metrics = grid.header()->fontMetrics();
        return qMax(grid.header()->minimumSectionSize(), metrics.horizontalAdvance(grid.ColumnCaption(c)) + 12);
    };
    auto resizeViewport = [&](int width) {
        grid.resize(width + grid.width() - grid.viewport()->width(), 200);
        // The columns are fitted once the viewport has its width, by a queued call.
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid.viewport()->width() == width; }));
        QCoreApplication::sendPostedEvents();
    };
    auto tipAt = [&](int column) {
        QToolTip::hideText();  // it goes after a moment
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        const QPoint at(grid.columnViewportPosition(column) + 40, grid.visualItemRect(row).center().y());
        QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const struct {
        int width;          // of the visible rows
        int nameWidth;      // -1: what the name needs
        bool othersInView;  // the last column ends inside the width
    } cases[] = {
        {nameNeeds + caption(1) + caption(2), -1, true},
        {nameNeeds + 20, -1, false},
        {nameNeeds - 60, nameNeeds - 60, false},
    };
    for (const auto& c : cases) {
        resizeViewport(c.width);
        ASSERT_EQ(grid.viewport()->width(), c.width);
        EXPECT_EQ(grid.columnWidth(0), c.nameWidth < 0 ? nameNeeds : c.nameWidth) << c.width;
        EXPECT_EQ(grid.columnWidth(1), caption(1)) << c.width;
        EXPECT_EQ(grid.columnViewportPosition(2) + grid.columnWidth(2) <= c.width, c.othersInView) << c.width;
        EXPECT_EQ(tipAt(0), c.nameWidth < 0 ? QString() : name) << c.width;
    }
    QToolTip::hideText();
}
