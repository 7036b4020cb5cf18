#pragma once

#include <QString>
#include <QTimeEdit>

class QAction;
class QMenu;

// A time field of hours and minutes ("HH:mm") that takes typed digits as well as the arrow
// keys: digits fill the hours and then the minutes from where the typing starts (the hours
// when the whole text is selected or the cursor is in them, otherwise the minutes). A first
// hour digit that begins no two-digit hour (3 to 9) is the whole hour, so "945" is 09:45.
// A digit that fits nowhere (an hour past 23, a minute past 59) is refused with a beep and
// a tip under the field, and the time stays.
//
// Digits come in every form a keyboard, an input method or the clipboard gives them (any
// decimal digit, such as the full-width "９"): keys, an input method's committed text, a
// paste (Ctrl+V, or the menu's Paste) all go through TypeText, one character at a time.
class TypedTimeEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit TypedTimeEdit(QWidget* parent = nullptr);

    // Takes the characters as typed one after the other: digits fill the time, a colon
    // between the hours and the minutes is passed over, anything else is refused (with the
    // tip) and ends the text.
    void TypeText(const QString& text);
    // Takes the clipboard's text as typed.
    void PasteClipboard();
    // The Paste of a line's standard menu, or none.
    static QAction* PasteAction(const QMenu& menu);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool TypeDigit(QChar digit);
    void Refuse(QChar character);

    QString typed_;        // the digits of the entry under way, as ASCII digits
    bool inMinutes_ = false;  // the entry started in the minutes
};
