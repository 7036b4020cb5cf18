/*
 * Turns the text of an edit into an int in two steps, parsing and range check, which callers can
 * use singly or together. Either step that fails goes through Fail, which shows the message and
 * then returns the user to the edit.
 */
#include "kit/KitDataExchange.h"

#include "kit/KitMessageBox.h"

#include <QLineEdit>

namespace {
bool IsChinese(int languageId)
{
    return languageId == KitMessageBox::Chinese;
}

// The edit that failed: the user mends it next.
void Fail(QLineEdit* edit, const QString& text, int languageId)
{
    // CheckRange passes its edit on unchecked, so null is allowed for here; ReadInt needs a real
    // edit.
    KitMessageBox::Show(edit ? edit->window() : nullptr, text, KitMessageBox::Ok, languageId, KitMessageBox::Warning);
    if (edit) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    }
}
}  // namespace

QString KitDataExchange::NotANumberText(int languageId)
{
    return IsChinese(languageId) ? QStringLiteral("请输入一个整数。") : QStringLiteral("Please enter an integer.");
}

QString KitDataExchange::RangeText(int languageId, int minimum, int maximum)
{
    const QString text = IsChinese(languageId) ? QStringLiteral("请输入一个介于 %1 和 %2 之间的整数。")
                                               : QStringLiteral("Please enter an integer between %1 and %2.");
    return text.arg(minimum).arg(maximum);
}

std::optional<int> KitDataExchange::Parse(const QString& text)
{
    bool ok = false;
    // " 42 " gives 42, while "", "4.5" and "3000000000" fail; a number too big for an int is thus
    // reported as not an integer.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool KitDataExchange::ReadInt(QLineEdit* edit, int& value, int languageId)
{
    const std::optional<int> read = Parse(edit->text());
    if (!read) {
        Fail(edit, NotANumberText(languageId), languageId);
        return false;
    }
    value = *read;
    return true;
}

bool KitDataExchange::CheckRange(QLineEdit* edit, int value, int minimum, int maximum, int languageId)
{
    // Both ends belong to the range: with 0 and 255, 255 passes and 256 fails.
    if (value >= minimum && value <= maximum)
        return true;
    Fail(edit, RangeText(languageId, minimum, maximum), languageId);
    return false;
}

bool KitDataExchange::ReadInt(QLineEdit* edit, int& value, int minimum, int maximum, int languageId)
{
    int read = 0;
    // Reads into a local so that a number out of range never reaches value; the || stops at the
    // first failure, so only one message appears.
    if (!ReadInt(edit, read, languageId) || !CheckRange(edit, read, minimum, maximum, languageId))
        return false;
    value = read;
    return true;
}
