#pragma once

#include "kit/KitCalendarControl.h"
#include "client/ICalendarViewModes.h"
#include "client/IPanelObserver.h"

#include <QDateTime>
#include <QWidget>

class QCalendarWidget;
class UIDataServer;

// The current area's time triggers on a calendar: each trigger one item (a one-off item on
// its date, or a daily or weekly series) titled with the scene it starts. A scene dropped
// on a time slot becomes a one-off trigger; a double click or Edit on an item's menu opens
// the trigger dialog, Delete removes the trigger. The view changes its items only after
// the engine accepted the change.
class CCalendarView : public QWidget, public ICalendarViewModes, public IPanelObserver {
    Q_OBJECT
public:
    // Notification codes of the calendar and the commands of the item menu.
    enum : int {
        kNotifyRightButton = 0x2988,
        kNotifyDoubleClick = 0x298A,
        kNotifySelectionChanged = 0x298D,
        kNotifyBeforeEdit = 0x2992,
        kCommandDelete = 32938,
        kCommandEdit = 32939,
    };

    explicit CCalendarView(UIDataServer& facade, QWidget* parent = nullptr);
    ~CCalendarView() override;

    ViewKind ActiveView() const override;
    void SetActiveView(ViewKind kind) override;
    void SetMonthCompressWeekend(bool compress) override;
    void Refresh() override;
    void DropSceneAt(const SceneDragData* data) override;

    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;

    // Fills the calendar's store from the current area's triggers.
    void BuildEventsFromTriggers();
    // Asks the engine for a one-off trigger of the scene at the start; its item is added
    // when the engine accepted it.
    void CreateTrigger(const QDateTime& start, const QString& subject, const QString& location, int scheduleId,
                       int sceneId);
    // Right button and double click at a point of the calendar control.
    void OnCalendarNotify(int code, QPoint point);
    // Refuses the user's drags, resizes and in-place subject edits.
    void OnBeforeEditOperation(int code, int operation, bool* cancel);

    void AttachDatePicker(QCalendarWidget* picker);
    KitCalendarControl* Calendar() const { return calendar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitCalendar();
    void OpenTriggerDialog(const KitCalendarEvent& event);
    void DeleteTrigger(const KitCalendarEvent& event);

    UIDataServer& facade_;
    KitCalendarControl* calendar_ = nullptr;
    KitCalendarDataProvider* m_pEventStore = nullptr;
};
