#include "timeline/calendar/TypedTimeEdit.h"

#include "client/LanguageTexts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

TypedTimeEdit::TypedTimeEdit(QWidget* parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm"));
}

void TypedTimeEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && text.size() == 1 && text[0].isDigit()) {
        TypeDigit(text[0]);
        event->accept();
        return;
    }
    // Any other key ends the entry: the next digit starts a new one where the cursor is.
    typed_.clear();
    QToolTip::hideText();
    QTimeEdit::keyPressEvent(event);
}

void TypedTimeEdit::mousePressEvent(QMouseEvent* event)
{
    typed_.clear();
    QTimeEdit::mousePressEvent(event);
}

void TypedTimeEdit::focusOutEvent(QFocusEvent* event)
{
    typed_.clear();
    QTimeEdit::focusOutEvent(event);
}

bool TypedTimeEdit::TypeDigit(QChar digit)
{
    // typed_ holds the entry as "HHMM" from where it started: an hour given by one digit is
    // held as "0" and that digit.
    if (typed_.isEmpty() || typed_.size() >= (inMinutes_ ? 2 : 4)) {
        const bool allSelected = lineEdit()->selectedText() == lineEdit()->text();
        inMinutes_ = !allSelected && currentSection() == QDateTimeEdit::MinuteSection;
        typed_.clear();
    }
    const int position = typed_.size() + (inMinutes_ ? 2 : 0);  // 0, 1 hours; 2, 3 minutes
    const int value = digit.digitValue();
    QString next = typed_ + digit;
    if (position == 0 && value > 2)
        next = QStringLiteral("0") + digit;  // no hour begins with it: it is the whole hour
    else if ((position == 1 && typed_.toInt() * 10 + value > 23) || (position == 2 && value > 5)) {
        Refuse(digit);
        return false;
    }
    const QString hoursTyped = inMinutes_ ? QString() : next.left(2);
    const QString minutesTyped = inMinutes_ ? next : next.mid(2);
    const int hours = hoursTyped.isEmpty() ? time().hour() : hoursTyped.toInt();
    const int minutes = minutesTyped.isEmpty() ? time().minute() : minutesTyped.toInt();
    typed_ = next;
    QToolTip::hideText();
    setTime(QTime(hours, minutes));
    // The cursor shows where the next digit goes.
    const bool nextInMinutes = inMinutes_ || typed_.size() >= 2;
    setCurrentSection(nextInMinutes ? QDateTimeEdit::MinuteSection : QDateTimeEdit::HourSection);
    return true;
}

void TypedTimeEdit::Refuse(QChar digit)
{
    // Told under the field, until the next key or click; the time stays as it was.
    QApplication::beep();
    const QString message = LanguageTexts::Instance().GetControlText("ID_TRIGGER_TIME_REFUSED").arg(digit);
    QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this, QRect(), 60000);
}
