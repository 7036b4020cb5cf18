// Gestures on the program's own controls, shared by the tests that drive the whole window.
#pragma once

#include "RealInput.h"

#include <kit/KitMessageBox.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitToolBar.h>

#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <functional>

namespace realinput {

// The window is on screen and has the focus.
inline void ShowAndActivate(Driver& d, QWidget* window)
{
    ASSERT_TRUE(d.WaitForExposed(window));
    ASSERT_TRUE(d.ActivateWindow(window));
}

// Clicks the button of the open message box that has the role.
inline void Answer(Driver& d, QMessageBox* box, QMessageBox::ButtonRole role)
{
    QAbstractButton* button = d.Gui([&]() -> QAbstractButton* {
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == role)
                return b;
        return nullptr;
    });
    ASSERT_NE(button, nullptr);
    d.Click(button);
}

// A click on the toolbar button that runs the command.
inline void ClickToolButton(Driver& d, KitToolBar* bar, int command)
{
    QToolButton* button = d.Gui([&] { return bar->Button(bar->IndexOf(command)); });
    ASSERT_NE(button, nullptr) << command;
    d.Click(button);
}

// A click on the first ribbon button that offers the command.
inline void ClickRibbonButton(Driver& d, KitRibbonBar* ribbon, int command)
{
    QToolButton* button = d.Gui([&] { return ribbon->FindButton(command); });
    ASSERT_NE(button, nullptr) << command;
    d.Click(button);
}

// A click into a row of a report grid, on its first column or the given one.
inline void ClickGridRow(Driver& d, KitReportGrid* grid, const std::function<QTreeWidgetItem*()>& row, int column = 0)
{
    const QPoint at = d.Gui([&] {
        const QRect cell = grid->visualItemRect(row());
        return QPoint(column == 0 ? cell.left() + 10 : grid->columnViewportPosition(column) + 10, cell.center().y());
    });
    d.Click(d.Gui([&] { return grid->viewport(); }), at);
}

inline void ClickGridRow(Driver& d, KitReportGrid* grid, int row, int column = 0)
{
    ClickGridRow(d, grid, [grid, row] { return grid->topLevelItem(row); }, column);
}

// A click on the row of a report grid whose first column reads `name`, once it is there.
inline void ClickNamedRow(Driver& d, KitReportGrid* grid, const QString& name)
{
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(d.WaitUntil([&] {
        row = grid->findItems(name, Qt::MatchExactly).value(0);
        return row != nullptr;
    }));
    d.Click(d.Gui([&] { return grid->viewport(); }),
            d.Gui([&] { return grid->visualItemRect(row).topLeft() + QPoint(10, 8); }));
}

// Opens the ribbon's application menu and clicks the entry of the action.
inline void ClickApplicationMenuEntry(Driver& d, KitRibbonBar* ribbon, QAction* action)
{
    d.Click(d.Gui([&] { return ribbon->ApplicationButton(); }));
    auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
    ASSERT_NE(menu, nullptr);
    const QRect entry = d.Gui([&] { return menu->actionGeometry(action); });
    ASSERT_FALSE(entry.isEmpty());
    d.Click(menu, entry.center());
}

// An item of a list carried by the pointer to a screen point: pressed on the item, moved
// there in twelve steps with the program running between them, released. `midway` runs
// while the button is still down.
inline void DragListItem(Driver& d, QListWidget* list, int item, QPoint toScreen,
                         const std::function<void()>& midway = {})
{
    const QPoint from =
        d.Gui([&] { return list->viewport()->mapToGlobal(list->visualItemRect(list->item(item)).center()); });
    d.MoveTo(from);
    d.Press();
    for (int step = 1; step <= 12; ++step)
        d.MoveTo(from + (toScreen - from) * step / 12);
    if (midway)
        midway();
    d.Release();
}

// The answer a test gives every message box it does not look at itself.
inline KitMessageBox::Responder AnswerNo()
{
    return [](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerNo); };
}

}  // namespace realinput
