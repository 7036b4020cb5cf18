#include "timeline/calendar/TypedTimeEdit.h"

#include "client/LanguageTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>

#include <algorithm>

namespace {

bool IsDigit(QChar c) { return c.isDigit() && c.digitValue() >= 0 && c.digitValue() <= 9; }

bool AllDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsDigit);
}

bool IsColon(QChar c) { return c == QLatin1Char(':') || c == QChar(0xFF1A); }

}  // namespace

TypedTimeEdit::TypedTimeEdit(QWidget* parent) : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm"));
    // An input method's committed text comes here, where it is typed.
    setAttribute(Qt::WA_InputMethodEnabled);
}

bool TypedTimeEdit::event(QEvent* event)
{
    // The spin box hands an input method's text to its line as it stands: typed here.
    if (event->type() == QEvent::InputMethod) {
        inputMethodEvent(static_cast<QInputMethodEvent*>(event));
        return true;
    }
    return QTimeEdit::event(event);
}

void TypedTimeEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && AllDigits(text)) {
        TypeText(text);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteClipboard();
        event->accept();
        return;
    }
    // Any other key ends the entry: the next digit starts a new one where the cursor is.
    typed_.clear();
    QToolTip::hideText();
    QTimeEdit::keyPressEvent(event);
}

void TypedTimeEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (event->commitString().isEmpty()) {
        QTimeEdit::inputMethodEvent(event);
        return;
    }
    // A composition going on shows in the line; what was committed is typed.
    if (!event->preeditString().isEmpty()) {
        QInputMethodEvent rest(event->preeditString(), event->attributes());
        QTimeEdit::inputMethodEvent(&rest);
    }
    TypeText(event->commitString());
    event->accept();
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

void TypedTimeEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The line's own menu, its Paste typing the clipboard as the keys do.
    QMenu* menu = lineEdit()->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction* paste = PasteAction(*menu)) {
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &TypedTimeEdit::PasteClipboard);
    }
    // The steps the spin box's own menu offers, in Qt's words.
    menu->addSeparator();
    QAction* up = menu->addAction(QCoreApplication::translate("QAbstractSpinBox", "&Step up"), this, [this] { stepBy(1); });
    up->setEnabled(stepEnabled() & StepUpEnabled);
    QAction* down =
        menu->addAction(QCoreApplication::translate("QAbstractSpinBox", "Step &down"), this, [this] { stepBy(-1); });
    down->setEnabled(stepEnabled() & StepDownEnabled);
    menu->popup(event->globalPos());
    event->accept();
}

QAction* TypedTimeEdit::PasteAction(const QMenu& menu)
{
    // The line's menu names its actions by their words only ("&Paste\tCtrl+V"), in Qt's language.
    const QString words = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu.actions())
        if (action->objectName() == QLatin1String("edit-paste") || action->text().section(QLatin1Char('\t'), 0, 0) == words)
            return action;
    return nullptr;
}

void TypedTimeEdit::PasteClipboard()
{
    TypeText(QGuiApplication::clipboard()->text());
}

void TypedTimeEdit::TypeText(const QString& text)
{
    for (const QChar c : text.trimmed()) {
        if (IsDigit(c)) {
            if (!TypeDigit(c))
                return;
        } else if (IsColon(c) && !inMinutes_ && typed_.size() == 2) {
            continue;  // between the hours typed and the minutes
        } else {
            Refuse(c);
            return;
        }
    }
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
    const QChar ascii = QLatin1Char(static_cast<char>('0' + value));
    QString next = typed_ + ascii;
    if (position == 0 && value > 2)
        next = QStringLiteral("0") + ascii;  // no hour begins with it: it is the whole hour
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

void TypedTimeEdit::Refuse(QChar character)
{
    // Told under the field, until the next key or click; the time stays as it was.
    QApplication::beep();
    const QString message = LanguageTexts::Instance().GetControlText("ID_TRIGGER_TIME_REFUSED").arg(character);
    QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this, QRect(), 60000);
}
