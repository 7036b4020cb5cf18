#pragma once

#include <QLocale>

// Qt's own texts (file and colour dialogs, standard buttons, context menus of edits) in a
// language: the translations Qt installs for it are loaded into the application, and those
// of the language before are taken out. English, or a language Qt has no translations
// for, leaves Qt's built-in texts. Returns whether translations are in use.
class KitQtTranslations {
public:
    static bool Apply(const QLocale& locale);
};
