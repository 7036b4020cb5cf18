#include "timeline/calendar/TypedTimeEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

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
    if (typed_.isEmpty() || typed_.size() >= (inMinutes_ ? 2 : 4)) {
        const bool allSelected = lineEdit()->selectedText() == lineEdit()->text();
        inMinutes_ = !allSelected && currentSection() == QDateTimeEdit::MinuteSection;
        typed_.clear();
    }
    const QString next = typed_ + digit;
    const QString hoursTyped = inMinutes_ ? QString() : next.left(2);
    const QString minutesTyped = inMinutes_ ? next : next.mid(2);
    const int hours = hoursTyped.isEmpty() ? time().hour() : hoursTyped.toInt();
    const int minutes = minutesTyped.isEmpty() ? time().minute() : minutesTyped.toInt();
    if (hours > 23 || minutes > 59)
        return false;
    typed_ = next;
    setTime(QTime(hours, minutes));
    // The cursor shows where the next digit goes.
    const bool nextInMinutes = inMinutes_ || typed_.size() >= 2;
    setCurrentSection(nextInMinutes ? QDateTimeEdit::MinuteSection : QDateTimeEdit::HourSection);
    return true;
}
