#pragma once
#include <QIcon>
#include <QString>

// The program's own artwork and built-in texts, looked up by the resource ids and
// command ids the windows use.
class KitResources {
public:
    // Icon of a resource id; a null icon for an id we have no artwork for.
    static QIcon Icon(int resourceId);
    static QString IconPath(int resourceId);  // "" when unknown
    // Built-in caption of a command id (what a button shows before any language is applied).
    static QString Caption(int commandId);
    // The kit's style sheet (ribbon, panes, status bar).
    static QString StyleSheet();
    // Makes sure the compiled-in resources are registered (they live in a static library).
    static void Init();
};
