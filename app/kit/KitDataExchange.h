#pragma once
#include <QString>

#include <optional>

class QLineEdit;

// Whole numbers between edits and values, with the framework's standard messages: a text
// that is no whole number, or a number outside its range, is told in a message box (in the
// language asked for); the edit then takes the focus with its text selected and the value
// stays as it was.
class KitDataExchange {
public:
    // "Please enter an integer."
    static QString NotANumberText(int languageId);
    // "Please enter an integer between 0 and 255."
    static QString RangeText(int languageId, int minimum, int maximum);

    // A whole number: an optional sign and digits, blanks around them allowed.
    static std::optional<int> Parse(const QString& text);

    // Reads the edit into value; false, after the message, when it holds no whole number.
    static bool ReadInt(QLineEdit* edit, int& value, int languageId);
    // Checks a value read from the edit; false, after the message, when it lies outside.
    static bool CheckRange(QLineEdit* edit, int value, int minimum, int maximum, int languageId);
    // Both: value is only written when the edit holds a number within the range.
    static bool ReadInt(QLineEdit* edit, int& value, int minimum, int maximum, int languageId);
};
