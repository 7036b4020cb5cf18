#pragma once

#include <QString>
#include <QTimeEdit>

// A time field of hours and minutes ("HH:mm") that takes typed digits as well as the arrow
// keys: digits fill the hours and then the minutes from where the typing starts (the hours
// when the whole text is selected or the cursor is in them, otherwise the minutes). A first
// hour digit that begins no two-digit hour (3 to 9) is the whole hour, so "945" is 09:45.
// A digit that fits nowhere (an hour past 23, a minute past 59) is refused with a beep and
// a tip under the field, and the time stays.
class TypedTimeEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit TypedTimeEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool TypeDigit(QChar digit);
    void Refuse(QChar digit);

    QString typed_;        // the digits of the entry under way
    bool inMinutes_ = false;  // the entry started in the minutes
};
