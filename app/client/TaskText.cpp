/*
 * Builds a task's text from a template and its arguments. Shown and English differ only in where
 * the template comes from; both fill it through Filled.
 */
#include "client/TaskText.h"

#include "client/LanguageTexts.h"

namespace {

// %1 ... %9 take the arguments in one pass: an argument's own "%2" stays as it is.
QString Filled(const QString& text, const std::vector<std::string>& args)
{
    QString filled;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only one digit is read, so "%12" is argument 1 followed by "2". A "%" at the end, or one
        // without a matching argument, is copied unchanged.
        const int n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        if (text[i] == QLatin1Char('%') && n >= 1 && static_cast<size_t>(n) <= args.size()) {
            filled += QString::fromStdString(args[static_cast<size_t>(n) - 1]);
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

}  // namespace

QString TaskText::Shown() const { return Filled(LanguageTexts::Instance().GetControlText(key), args); }

std::string TaskText::English() const
{
    const char* text = LanguageTexts::BuiltInText(key);
    return Filled(QString::fromUtf8(text != nullptr ? text : ""), args).toStdString();
}
