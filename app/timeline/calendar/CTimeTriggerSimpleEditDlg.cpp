/*
 * Edits the schedule of one time trigger and sends it to the engine as cron text. The constructor
 * builds the controls, then OnInitDialog loads them from the calendar event, swapping an
 * occurrence for the master of its series first. The mode and the weekday ticks live in m_mode and
 * m_days: ShowMembers writes them to the controls and ReadControls takes them back, so
 * ReadControls has to run before either member is used. BuildCron works on a copy of the event,
 * gets its text from EventToCron and replaces the calendar item only when Send returned 0.
 */
#include "timeline/calendar/CTimeTriggerSimpleEditDlg.h"

#include "kit/KitCalendarControl.h"
#include "kit/KitIds.h"
#include "client/LanguageTexts.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"
#include "timeline/calendar/CronText.h"
#include "timeline/calendar/TriggerCalendarItem.h"
#include "timeline/calendar/TypedTimeEdit.h"

#include "core/model/Area.h"
#include "core/model/TimeTrigger.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// The mask bit of each box, Monday first.
constexpr int kDayBits[7] = {KitCalendarRecurrence::Monday,   KitCalendarRecurrence::Tuesday,
                             KitCalendarRecurrence::Wednesday, KitCalendarRecurrence::Thursday,
                             KitCalendarRecurrence::Friday,   KitCalendarRecurrence::Saturday,
                             KitCalendarRecurrence::Sunday};
// Language keys of the day boxes.
const char* const kDayKeys[7] = {"ID_TRIGGER_MONDAY", "ID_TRIGGER_TUESDAY", "ID_TRIGGER_WEDNESDAY", "ID_TRIGGER_THURSDAY",
                                 "ID_TRIGGER_FRIDAY", "ID_TRIGGER_SATURDAY", "ID_TRIGGER_SUNDAY"};

QString Text(const char* key) { return LanguageTexts::Instance().GetControlText(key); }
}  // namespace

CTimeTriggerSimpleEditDlg::CTimeTriggerSimpleEditDlg(const KitCalendarEvent& event, KitCalendarControl* calendar,
                                                     UIDataServer& facade, QWidget* parent)
    : QDialog(parent), facade_(facade), m_pCalendar(calendar), m_event(event)
{
    setWindowTitle(Text("ID_TRIGGER_TITLE"));
    KitIds::Set(this, 474);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 12);
    outer->setSpacing(12);

    auto* modeRow = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    const char* modeKeys[3] = {"ID_TRIGGER_ONCE", "ID_TRIGGER_DAILY", "ID_TRIGGER_WEEKLY"};
    // The index serves as the button's group id, its offset from IdOnce and its TriggerMode value,
    // so the keys, the ids and the enum must keep the same order.
    for (int i = 0; i < 3; ++i) {
        modes_[i] = new QRadioButton(Text(modeKeys[i]), this);
        KitIds::Set(modes_[i], IdOnce + i);
        group->addButton(modes_[i], i);
        modeRow->addWidget(modes_[i]);
        // A radio button emits clicked for the user's choice but not for setChecked, so
        // ShowMembers can check a button without running OnModeChanged. OnInitDialog therefore
        // enables the matching controls itself.
        connect(modes_[i], &QRadioButton::clicked, this, &CTimeTriggerSimpleEditDlg::OnModeChanged);
    }
    modeRow->addStretch();
    outer->addLayout(modeRow);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    auto* label = new QLabel(Text("ID_TRIGGER_TIME"), this);
    KitIds::Set(label, IdTimeLabel);
    time_ = new TypedTimeEdit(this);
    KitIds::Set(time_, IdTime);
    date_ = new QDateEdit(this);
    KitIds::Set(date_, IdDate);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // These are the years the cron year field can hold; ParseCronEntry would refuse a text with
    // the year 2100.
    date_->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
    time_->setAccessibleName(LanguageTexts::Instance().GetName("ID_TRIGGER_TIME"));
    date_->setAccessibleName(LanguageTexts::Instance().GetName("ACC_DATE"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(time_, 0, 1);
    grid->addWidget(date_, 0, 2);
    grid->setColumnStretch(3, 1);
    outer->addLayout(grid);

    auto* days = new QHBoxLayout;
    for (int i = 0; i < 7; ++i) {
        dayBoxes_[i] = new QCheckBox(Text(kDayKeys[i]), this);
        KitIds::Set(dayBoxes_[i], IdMonday + i);
        days->addWidget(dayBoxes_[i]);
    }
    outer->addLayout(days);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Text("IDC_OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Text("IDC_CANCEL"), QDialogButtonBox::RejectRole);
    KitIds::Set(ok, IdOk);
    KitIds::Set(cancel, IdCancel);
    ok->setDefault(true);
    // OK runs BuildCron instead of accept; BuildCron calls accept itself as its last step.
    connect(ok, &QPushButton::clicked, this, &CTimeTriggerSimpleEditDlg::BuildCron);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    outer->addWidget(buttons);

    // Has to come last, as it writes to the controls created above.
    OnInitDialog();
}

void CTimeTriggerSimpleEditDlg::ShowMembers()
{
    modes_[m_mode]->setChecked(true);
    for (int i = 0; i < 7; ++i)
        dayBoxes_[i]->setChecked(m_days[i]);
}

void CTimeTriggerSimpleEditDlg::ReadControls()
{
    for (int i = 0; i < 3; ++i)
        if (modes_[i]->isChecked())
            m_mode = i;
    for (int i = 0; i < 7; ++i)
        m_days[i] = dayBoxes_[i]->isChecked();
}

void CTimeTriggerSimpleEditDlg::OnInitDialog()
{
    // Shows the defaults, Once with no day ticked. A one-off event returns early below and relies
    // on this call to check its radio button.
    ShowMembers();
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    for (QCheckBox* box : dayBoxes_)
        box->setEnabled(false);
    date_->setEnabled(false);

    // An occurrence stands for its whole series: edit the master.
    if (m_event.state == KitCalendarEvent::Occurrence && m_pCalendar && m_pCalendar->DataProvider()) {
        // The master carries the start and pattern of the whole series. If the store no longer has
        // it, the occurrence itself is treated as the master, so that BuildCron still reuses its
        // pattern.
        if (std::optional<KitCalendarEvent> master = m_pCalendar->DataProvider()->ReadEvent(m_event.recurrence.masterId))
            m_event = *master;
        else
            m_event.state = KitCalendarEvent::Master;
    }
    if (!m_event.IsRecurring()) {
        time_->setTime(m_event.start.time());
        date_->setDate(m_event.start.date());
        date_->setEnabled(true);
        return;
    }
    // Stays empty for a one-off event, which is how BuildCron knows there is no earlier pattern to
    // build on.
    m_pattern = m_event.recurrence;
    time_->setTime(m_pattern->startTime);
    date_->setDate(m_event.start.date());
    if (m_pattern->type == KitCalendarRecurrence::Daily) {
        m_mode = Daily;
    } else if (m_pattern->type == KitCalendarRecurrence::Weekly) {
        m_mode = Weekly;
        for (int i = 0; i < 7; ++i) {
            // Box i stands for kDayBits[i], not for bit i, because the boxes start on Monday and
            // the mask on Sunday. A mask of 42 (2 + 8 + 32) ticks boxes 0, 2 and 4: Monday,
            // Wednesday and Friday.
            m_days[i] = (m_pattern->weekdayMask & kDayBits[i]) != 0;
            dayBoxes_[i]->setEnabled(true);
        }
    }
    ShowMembers();
}

void CTimeTriggerSimpleEditDlg::OnModeChanged()
{
    ReadControls();
    // The boxes are disabled but not cleared, so switching from Weekly to Daily and back keeps the
    // ticks.
    for (QCheckBox* box : dayBoxes_)
        box->setEnabled(m_mode == Weekly);
    date_->setEnabled(m_mode == Once);
}

void CTimeTriggerSimpleEditDlg::BuildCron()
{
    // Rebuilt from hour and minute alone, so seconds are zero; the cron text has no field for
    // them.
    const QTime time(time_->time().hour(), time_->time().minute());
    ReadControls();
    const QDateTime moment(date_->date(), time);

    // A copy, so m_event keeps the old schedule when the engine refuses the new one.
    KitCalendarEvent item = m_event;
    if (m_mode == Once) {
        item.StopSeries();
        item.start = moment;
        item.SetDurationMinutes(kTriggerItemMinutes);
    } else {
        // An existing series keeps its pattern, including its start date. A one-off that becomes a
        // series starts from a fresh pattern and takes its own date as the start below.
        KitCalendarRecurrence pattern = item.state == KitCalendarEvent::Master && m_pattern ? *m_pattern
                                                                                            : KitCalendarRecurrence();
        if (!pattern.startDate.isValid())
            pattern.startDate = item.start.date();
        pattern.patternId = pattern.masterId = item.id;
        pattern.interval = 1;
        if (m_mode == Daily) {
            pattern.type = KitCalendarRecurrence::Daily;
            pattern.weekdayMask = 0;
        } else {
            int mask = 0;
            for (int i = 0; i < 7; ++i)
                if (m_days[i])
                    mask |= kDayBits[i];
            pattern.type = KitCalendarRecurrence::Weekly;
            // Weekly with no day ticked means every day. At 08:30 the text becomes "30 8 * * * *",
            // the same as the daily form, so the item read back from the trigger is a daily
            // series.
            pattern.weekdayMask = mask == 0 ? KitCalendarRecurrence::kAllDays : mask;
        }
        pattern.startTime = time;
        pattern.durationMinutes = kTriggerItemMinutes;
        item.MakeSeries(pattern);
        // The start follows the pattern's first day and not the date field, which is disabled for
        // a series.
        item.start = QDateTime(pattern.startDate, time);
        item.SetDurationMinutes(kTriggerItemMinutes);
        m_pattern = pattern;
    }
    item.location = MakeFromText(moment);

    // The engine first; the item changes only when the engine took the new schedule.
    const zuvaro::dmx::Area* area = facade_.GetCurrentArea();
    const zuvaro::dmx::TimeTrigger* trigger = area ? area->FindTimeTrigger(item.id) : nullptr;
    const std::string cron = EventToCron(item);
    // Nothing is sent when the current area has no trigger with the item's id or when the item has
    // no cron form.
    if (trigger && !cron.empty()) {
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("id", trigger->id);
        request.AddInt("scene_id", trigger->scene_id);
        request.AddString("cron", cron);
        if (facade_.Send("UpdateTimeTrigger", request) == 0 && m_pCalendar && m_pCalendar->DataProvider()) {
            // The item shows the trigger as the engine now holds it, as a reopened file
            // would: a series runs from its schedule's first day, not from the edit's.
            const std::optional<KitCalendarEvent> stored =
                MakeTriggerEvent(*trigger, facade_.GetSceneName(trigger->scene_id), true);
            // If the trigger yields no item, the edited copy is stored instead.
            if (stored)
                item = *stored;
            // Lives until the end of this block, so it is released before Populate runs below.
            KitCalendarControl::UpdateContext hold(m_pCalendar);
            m_pCalendar->DataProvider()->UpdateEvent(item);
            m_event = item;
        }
    }
    // Runs whatever the outcome: the calendar is filled again and the dialog closes, with the item
    // unchanged if no update was accepted.
    if (m_pCalendar)
        m_pCalendar->Populate();
    accept();
}
