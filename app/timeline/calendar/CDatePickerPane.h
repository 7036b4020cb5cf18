#pragma once

#include <QWidget>

class QCalendarWidget;

// The month calendar beside the calendar view; choosing days in it shows them there.
class CDatePickerPane : public QWidget {
    Q_OBJECT
public:
    enum : int { IdPane = 358, IdPicker = 1034 };

    explicit CDatePickerPane(QWidget* parent = nullptr);
    QCalendarWidget* Picker() const { return picker_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCalendarWidget* picker_ = nullptr;
};
