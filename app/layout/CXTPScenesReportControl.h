#pragma once

#include "kit/KitReportGrid.h"
#include "client/SceneDragData.h"

#include <functional>

// The scenes list's report grid. In the calendar layout a scene row can be dragged out and
// released over the calendar, which then receives the scene and the release point.
class CXTPScenesReportControl : public KitReportGrid {
    Q_OBJECT
public:
    static constexpr int kDragCursorId = 365;
    static constexpr int kNameItem = 0;  // the item holding the scene's name and id

    explicit CXTPScenesReportControl(QWidget* parent = nullptr);

    int m_bDragToCalendar = 0;  // 1 while the list is shown in the calendar layout
    int m_bDragging = 0;        // a scene drag is in progress
    SceneDragData m_dragData;

    // Receives the dragged scene at the release; the main frame hands it to its calendar.
    std::function<void(const SceneDragData& data)> dropOnCalendar;

private:
    void OnBeginDrag();
    void OnDragReleased(const QPoint& globalPos);
};
