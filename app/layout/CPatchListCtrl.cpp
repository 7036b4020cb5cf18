/*
 * Starts drags from the tree and passes them on to the patch grid. A press is remembered, a move
 * beyond the drag distance calls BeginDrag, further moves go to DragMoveTo and the release to
 * DropOnTree. In device mode the grid gets marker moves and a device uuid, otherwise a model id
 * that it turns into a temporary fixture.
 */
#include "layout/CPatchListCtrl.h"

#include "layout/CPatchGrid.h"
#include "client/UIDataServer.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

CPatchListCtrl::CPatchListCtrl(UIDataServer& facade, QWidget* parent) : QTreeWidget(parent), facade_(facade)
{
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(false);
    setIconSize(QSize(16, 16));
}

// No item gives -1, which keeps it apart from the 0 of a folder.
int CPatchListCtrl::ItemModelId(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void CPatchListCtrl::BeginDrag()
{
    const QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    const std::string text = item->text(0).toStdString();
    // The model is found by the item's text. Both ids are used right after this call, so the
    // replies must have been handled by then.
    facade_.Send("ForEachFixtureModel", "{}", [&](EventData* reply) {
        const std::string name = reply->GetString("name");
        if (name == text)
            draggedModelId_ = reply->GetInt("id");
        if (name == "rgbw")
            rgbwModelId_ = reply->GetInt("id");
    });
    // A bound device stays where it is; without an "rgbw" model a device has no model to drag.
    if (deviceMode_ && (text.find("added") != std::string::npos || rgbwModelId_ == -1))
        return;
    if (grid_)
        grid_->setCursor(Qt::ForbiddenCursor);
    setCursor(Qt::ForbiddenCursor);
    dragging_ = true;
}

void CPatchListCtrl::DragMoveTo(QPoint point)
{
    if (!dragging_ || !grid_)
        return;
    // The tree keeps the mouse while the button is held, so the grid sees no moves of its own and
    // gets the point converted by way of the screen.
    const QPoint onGrid = grid_->mapFromGlobal(viewport()->mapToGlobal(point));
    setCursor(grid_->ShownRect().contains(onGrid) ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    if (deviceMode_)
        grid_->DeviceDragMove(rgbwModelId_, onGrid);
    else
        grid_->ModelDragMove(draggedModelId_, onGrid);
}

void CPatchListCtrl::DropOnTree(QPoint point)
{
    unsetCursor();
    if (grid_)
        grid_->unsetCursor();
    // Cleared before the early return, so the drag ends even without an item or a grid.
    dragging_ = false;
    const QTreeWidgetItem* item = currentItem();
    if (!item || !grid_)
        return;
    if (deviceMode_) {
        const QPoint onGrid = grid_->mapFromGlobal(viewport()->mapToGlobal(point));
        grid_->DropOnlineDevice(item->data(0, Qt::UserRole).toUInt(), onGrid);
        grid_->EndDeviceDrag();
    } else {
        // Needs no point: the grid goes by the last DragMoveTo.
        grid_->DropModel();
    }
}

void CPatchListCtrl::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first because it makes the pressed item current, and BeginDrag takes the
    // current item.
    QTreeWidget::mousePressEvent(event);
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
}

void CPatchListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (dragging_)
        return DragMoveTo(p);
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (p - pressPoint_).manhattanLength() >= QApplication::startDragDistance() && currentItem()) {
        // BeginDrag may refuse; dragging_ then stays false and the following call does nothing.
        BeginDrag();
        return DragMoveTo(p);
    }
    QTreeWidget::mouseMoveEvent(event);
}

void CPatchListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    if (dragging_ && event->button() == Qt::LeftButton)
        DropOnTree(event->position().toPoint());
    QTreeWidget::mouseReleaseEvent(event);
}
