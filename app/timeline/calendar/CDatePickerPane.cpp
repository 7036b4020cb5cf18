#include "timeline/calendar/CDatePickerPane.h"

#include "kit/KitIds.h"
#include "client/LanguageTexts.h"

#include <QCalendarWidget>

CDatePickerPane::CDatePickerPane(QWidget* parent) : QWidget(parent)
{
    KitIds::Set(this, IdPane);
    picker_ = new QCalendarWidget(this);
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
