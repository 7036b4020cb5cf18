#pragma once

#include "kit/KitCalendarEvent.h"

#include <QDialog>

#include <array>
#include <optional>

class KitCalendarControl;
class QCheckBox;
class QDateEdit;
class QRadioButton;
class QTimeEdit;
class UIDataServer;

// Changes when a time trigger fires: once at a date and time, daily at a time, or weekly
// at a time on chosen weekdays. OK writes the new schedule to the engine and, once the
// engine accepted it, changes the calendar item.
class CTimeTriggerSimpleEditDlg : public QDialog {
    Q_OBJECT
public:
    enum Id : int {
        IdOk = 1,
        IdCancel = 2,
        IdMonday = 1068,  // to IdMonday + 6, Sunday
        IdTimeLabel = 1154,
        IdTime = 1161,
        IdOnce = 1162,
        IdDaily = 1163,
        IdWeekly = 1164,
        IdDate = 1168,
    };
    enum TriggerMode { Once = 0, Daily = 1, Weekly = 2 };

    CTimeTriggerSimpleEditDlg(const KitCalendarEvent& event, KitCalendarControl* calendar, UIDataServer& facade,
                              QWidget* parent = nullptr);

    // The OK command.
    void BuildCron();

private:
    void OnInitDialog();
    void OnModeChanged();
    void ReadControls();
    void ShowMembers();

    UIDataServer& facade_;
    KitCalendarControl* m_pCalendar = nullptr;
    KitCalendarEvent m_event;
    std::optional<KitCalendarRecurrence> m_pattern;
    int m_mode = Once;
    std::array<bool, 7> m_days = {};  // Monday first

    QRadioButton* modes_[3] = {};
    QTimeEdit* time_ = nullptr;
    QDateEdit* date_ = nullptr;
    std::array<QCheckBox*, 7> dayBoxes_ = {};
};
