/*
 * Lets a scene row be dragged out of the grid: the start of a drag records the scene, and the
 * release adds the position and hands both to the dropOnCalendar callback, if one is set.
 */
#include "layout/CXTPScenesReportControl.h"

#include "kit/KitResources.h"

CXTPScenesReportControl::CXTPScenesReportControl(QWidget* parent) : KitReportGrid(parent)
{
    // Rows can always be dragged; only the calendar layout does something with it.
    SetRowDragEnabled(true);
    connect(this, &KitReportGrid::BeginDrag, this, [this] { OnBeginDrag(); });
    connect(this, &KitReportGrid::DragReleased, this, [this](const QPoint& at) { OnDragReleased(at); });
}

void CXTPScenesReportControl::OnBeginDrag()
{
    if (m_bDragToCalendar != 1)
        return;
    const QList<QTreeWidgetItem*> selected = SelectedRows();
    if (selected.isEmpty())
        return;
    viewport()->setCursor(KitResources::Cursor(kDragCursorId, QPoint(3, 3)));
    // Name and id are copied at the start, so the drop does not depend on the row.
    m_dragData.name = ItemText(selected.front(), kNameItem).toStdString();
    m_dragData.sceneId = ItemData(selected.front(), kNameItem);
    m_bDragging = 1;
}

void CXTPScenesReportControl::OnDragReleased(const QPoint& globalPos)
{
    // A release counts only if OnBeginDrag accepted the drag.
    if (m_bDragToCalendar != 1 || !m_bDragging)
        return;
    viewport()->unsetCursor();
    m_dragData.x = globalPos.x();
    m_dragData.y = globalPos.y();
    m_bDragging = 0;
    if (dropOnCalendar)
        dropOnCalendar(m_dragData);
}
