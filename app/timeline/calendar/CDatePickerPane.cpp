#include "timeline/calendar/CDatePickerPane.h"

#include "kit/KitIds.h"
#include "client/LanguageTexts.h"

#include <QCalendarWidget>
#include <QEvent>

namespace {

// Weeks start on Monday here as in the calendar's week and month views, whatever the
// language. A new locale would start them on its own day and leave the highlight on the
// cell the shown day had before; putting Monday back re-marks the shown day.
class MondayCalendar : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QCalendarWidget::event(event);
        if (event->type() == QEvent::LocaleChange) {
            setFirstDayOfWeek(Qt::Sunday);
            setFirstDayOfWeek(Qt::Monday);
        }
        return handled;
    }
};

}  // namespace

CDatePickerPane::CDatePickerPane(QWidget* parent) : QWidget(parent)
{
    KitIds::Set(this, IdPane);
    picker_ = new MondayCalendar(this);
    KitIds::Set(picker_, IdPicker);
    picker_->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
    picker_->setFirstDayOfWeek(Qt::Monday);
    picker_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    picker_->setGridVisible(true);
    picker_->setAccessibleName(LanguageTexts::Instance().GetName("ID_DATAPICKER"));
    picker_->setGeometry(rect());
}

void CDatePickerPane::resizeEvent(QResizeEvent*)
{
    picker_->setGeometry(rect());
    picker_->update();
}
