/*
 * Swaps the application's set of Qt translators for the set that fits a new locale, keeping
 * ownership of the installed ones in a function-local static list.
 */
#include "kit/KitQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {
// The translators installed now; they live until the next language replaces them.
std::vector<std::unique_ptr<QTranslator>>& Installed()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}
}  // namespace

bool KitQtTranslations::Apply(const QLocale& locale)
{
    for (const std::unique_ptr<QTranslator>& translator : Installed())
        QCoreApplication::removeTranslator(translator.get());
    Installed().clear();
    // Tested only after the old translators are out, so a switch back to English also drops them.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qtbase" holds the widgets' and dialogs' texts.
    for (const char* catalogue : {"qtbase"}) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), folder))
            continue;
        // The application does not take ownership, so the translator has to stay alive in
        // Installed().
        QCoreApplication::installTranslator(translator.get());
        Installed().push_back(std::move(translator));
    }
    return !Installed().empty();
}
