/*
 * Shows the current area's time triggers in a calendar control and turns drops, double clicks and
 * menu choices into trigger commands. The items are built from the triggers and kept in the
 * control's data provider, so a change has to reach both the engine and that store, followed by
 * Populate to show it. Notify discards all items and builds them anew when the area, project,
 * triggers or scenes change. Adding and deleting here go to the engine first and touch the store
 * only after it has answered.
 */
#include "timeline/calendar/CCalendarView.h"

#include "kit/KitContextMenu.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/SceneDragData.h"
#include "client/UIDataServer.h"
#include "timeline/calendar/CTimeTriggerSimpleEditDlg.h"
#include "timeline/calendar/TriggerCalendarItem.h"

#include "core/model/Area.h"
#include "core/model/TimeTrigger.h"


namespace {
// These limits hold twice: as the range the control shows, and as the check on drops in
// DropSceneAt.
const QDate kFirstDay(2000, 1, 1);
const QDate kLastDay(2099, 12, 31);

KitCalendarLayout::View ToLayoutView(ICalendarViewModes::ViewKind kind)
{
    switch (kind) {
    case ICalendarViewModes::WeekView:
        return KitCalendarLayout::Week;
    case ICalendarViewModes::MonthView:
        return KitCalendarLayout::Month;
    default:
        return KitCalendarLayout::Day;
    }
}
}  // namespace

CCalendarView::CCalendarView(UIDataServer& facade, QWidget* parent) : QWidget(parent), facade_(facade)
{
    calendar_ = new KitCalendarControl(this);
    calendar_->setAccessibleName(LanguageTexts::Instance().GetName("ID_CALENDAR"));
    calendar_->SetDateRange(kFirstDay, kLastDay);
    connect(calendar_, &KitCalendarControl::RightClicked, this,
            [this](QPoint point) { OnCalendarNotify(kNotifyRightButton, point); });
    connect(calendar_, &KitCalendarControl::DoubleClicked, this,
            [this](QPoint point) { OnCalendarNotify(kNotifyDoubleClick, point); });
    // The handler answers through the cancel pointer while the signal is still being emitted, so
    // this connection must stay direct.
    connect(calendar_, &KitCalendarControl::BeforeEditOperation, this,
            [this](int operation, const KitCalendarEvent&, bool* cancel) {
                OnBeforeEditOperation(kNotifyBeforeEdit, operation, cancel);
            });
    // Registered only once the calendar exists, because Notify uses it. The first fill is done by
    // hand, as the triggers already there may not be announced again.
    facade_.AddObserver(this);
    BuildEventsFromTriggers();
}

// Without this the facade would go on notifying a destroyed widget. The calendar is a child widget
// and is deleted by Qt afterwards.
CCalendarView::~CCalendarView() { facade_.RemoveObserver(this); }

ICalendarViewModes::ViewKind CCalendarView::ActiveView() const
{
    switch (calendar_->ActiveView()) {
    case KitCalendarLayout::Week:
        return WeekView;
    case KitCalendarLayout::Month:
        return MonthView;
    default:
        return DayView;
    }
}

void CCalendarView::SetActiveView(ViewKind kind)
{
    FitCalendar();
    calendar_->SetView(ToLayoutView(kind));
}

void CCalendarView::SetMonthCompressWeekend(bool compress) { calendar_->SetMonthCompressWeekend(compress); }

void CCalendarView::resizeEvent(QResizeEvent*) { FitCalendar(); }

// A hidden view gets its resize event only when shown; its calendar follows its geometry
// before anything that hit-tests or lays out items.
void CCalendarView::FitCalendar()
{
    // The child's geometry is in this widget's coordinates, so it can be compared with rect()
    // directly.
    if (calendar_->geometry() != rect())
        calendar_->setGeometry(rect());
}

void CCalendarView::Refresh()
{
    FitCalendar();
    calendar_->Populate();
}

void CCalendarView::AttachDatePicker(QCalendarWidget* picker) { calendar_->AttachDatePicker(picker); }

void CCalendarView::Notify(IPanelObserver*, int code, intptr_t)
{
    if (code != PanelEvent::CurrentAreaChanged && code != PanelEvent::ProjectLoaded &&
        code != PanelEvent::TimeTriggersChanged && code != PanelEvent::ScenesChanged)
        return;
    // The items always stand for the current area's triggers: a new area, a new project,
    // triggers deleted elsewhere or scenes renamed or moved replace them all.
    calendar_->DataProvider()->RemoveAllEvents();
    // CreateTrigger remembers the store it last used. If the control has since been given another
    // provider, that older store is emptied as well; if both are the same, it is cleared once.
    if (m_pEventStore && m_pEventStore != calendar_->DataProvider())
        m_pEventStore->RemoveAllEvents();
    BuildEventsFromTriggers();
}

// Only adds items, so a caller that refills must empty the store first or each trigger would
// appear twice. Without a current area nothing is added, but Populate still runs and shows the
// empty state.
void CCalendarView::BuildEventsFromTriggers()
{
    KitCalendarDataProvider* store = calendar_->DataProvider();
    if (const zuvaro::dmx::Area* area = facade_.GetCurrentArea()) {
        for (const auto& [id, trigger] : area->time_triggers) {
            if (!trigger)
                continue;
            // A trigger from which no event can be made is left out of the calendar.
            std::optional<KitCalendarEvent> event = MakeTriggerEvent(*trigger, facade_.GetSceneName(trigger->scene_id), true);
            if (!event)
                continue;
            int storedId = -1;
            store->CreateEvent(*event, &storedId);
        }
    }
    calendar_->Populate();
}

void CCalendarView::DropSceneAt(const SceneDragData* data)
{
    if (!data)
        return;
    FitCalendar();
    // The drop data holds screen coordinates, while HitTest wants the calendar's own.
    const QPoint point = calendar_->mapFromGlobal(QPoint(data->x, data->y));
    const KitCalendarLayout::Hit hit = calendar_->HitTest(point);
    if (!hit.time.isValid() || hit.time.date() < kFirstDay || hit.time.date() > kLastDay)
        return;
    CreateTrigger(hit.time, facade_.GetSceneName(data->sceneId), MakeFromText(hit.time), 0, data->sceneId);
}

void CCalendarView::CreateTrigger(const QDateTime& start, const QString& subject, const QString& location,
                                  int scheduleId, int sceneId)
{
    // Set before the request goes out, because the reply handler stores the new item through it.
    m_pEventStore = calendar_->DataProvider();
    KitCalendarEvent event;
    event.start = start;
    event.SetDurationMinutes(kTriggerItemMinutes);
    event.subject = subject;
    event.location = location;
    event.body = QStringLiteral("Body");
    event.label = 1;
    // The same key that CCalendarDataProviderCron::CreateEvent reads the scene from.
    event.properties.insert(QStringLiteral("scene_id"), sceneId);
    (void)scheduleId;  // the control's store keeps no schedules

    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("scene_id", sceneId);
    request.AddString("cron", CronOnceText(start));
    facade_.Send("AddTimeTrigger", request, [&](EventData* reply) {
        auto* trigger = static_cast<zuvaro::dmx::TimeTrigger*>(ReadJsonPointer(reply, "object"));
        if (!trigger)
            return;
        // The item takes the trigger's id, so a later delete names the right trigger. If the reply
        // holds no trigger, no item is stored.
        event.id = trigger->id;
        int storedId = -1;
        m_pEventStore->CreateEvent(event, &storedId);
    });
    calendar_->Populate();
}

void CCalendarView::OnCalendarNotify(int code, QPoint point)
{
    const KitCalendarEvent* hit = calendar_->EventAt(point);
    if (!hit)
        return;
    // A copy, because the menu and the dialog run their own event loops; a notification arriving
    // meanwhile can replace all items and leave the pointer dangling.
    const KitCalendarEvent event = *hit;
    if (code == kNotifyDoubleClick) {
        OpenTriggerDialog(event);
    } else if (code == kNotifyRightButton) {
        // Closing the menu without a choice matches neither command, so nothing happens.
        const int chosen = KitContextMenu::Exec(this, calendar_->mapToGlobal(point),
                                                {{kCommandDelete, QStringLiteral("Delete")},
                                                 {kCommandEdit, QStringLiteral("Edit")}});
        if (chosen == kCommandEdit) {
            KitCalendarControl::UpdateContext hold(calendar_);
            OpenTriggerDialog(event);
        } else if (chosen == kCommandDelete) {
            DeleteTrigger(event);
        }
    }
}

void CCalendarView::OpenTriggerDialog(const KitCalendarEvent& event)
{
    CTimeTriggerSimpleEditDlg dialog(event, calendar_, facade_, this);
    // A cancelled dialog leaves the display as it is.
    if (dialog.exec() == QDialog::Accepted)
        calendar_->Populate();
}

void CCalendarView::DeleteTrigger(const KitCalendarEvent& event)
{
    // An occurrence stands for its whole series: deleting one day's item of a series with master
    // id 12 sends id 12 and removes the trigger for every day.
    const int id = event.state == KitCalendarEvent::Occurrence ? event.recurrence.masterId : event.id;
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("id", id);
    // Any result but 0 counts as a failure; the item then stays, in step with the trigger that
    // still exists.
    if (facade_.Send("DelTimeTrigger", request) != 0)
        return;
    KitCalendarEvent master = event;
    // The store is given the master's id too, so it drops the entry the trigger stands for and not
    // a single occurrence.
    master.id = id;
    calendar_->DataProvider()->DeleteEvent(master);
    calendar_->Populate();
}

void CCalendarView::OnBeforeEditOperation(int code, int operation, bool* cancel)
{
    if (code != kNotifyBeforeEdit || !cancel || *cancel)
        return;
    // Relies on the order of the enum: each operation from EditDragCopy to EditSubjectAfterResize
    // is refused, so a value added between them is refused too. Operations outside the range go
    // ahead.
    if (operation >= KitCalendarControl::EditDragCopy && operation <= KitCalendarControl::EditSubjectAfterResize)
        *cancel = true;
}
