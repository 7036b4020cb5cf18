/*
 * Both overloads hand the field to KitDataExchange::ReadInt with the language id fetched on each
 * call; the second adds the range limits.
 */
#include "timeline/FieldExchange.h"

#include "client/LanguageTexts.h"
#include "kit/KitDataExchange.h"

bool ReadNumberField(QLineEdit* edit, int& value)
{
    return KitDataExchange::ReadInt(edit, value, LanguageTexts::Instance().GetLanguageId());
}

bool ReadNumberField(QLineEdit* edit, int& value, int minimum, int maximum)
{
    return KitDataExchange::ReadInt(edit, value, minimum, maximum, LanguageTexts::Instance().GetLanguageId());
}
