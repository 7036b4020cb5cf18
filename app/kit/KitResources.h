#pragma once
#include <QCursor>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QString>

// The program's own artwork and built-in texts, looked up by the resource ids and
// command ids the windows use.
class KitResources {
public:
    // Icon of a resource id; a null icon for an id we have no artwork for.
    static QIcon Icon(int resourceId);
    static QString IconPath(int resourceId);  // "" when unknown
    // A toolbar resource's buttons: command ids in order, 0 for a separator; empty when
    // unknown.
    static QList<int> ToolBarCommands(int resourceId);
    // The artwork of a toolbar button by its command id; a null icon when there is none.
    static QIcon CommandIcon(int commandId);
    // A cursor resource with its hot spot (the image's centre when none is given); the
    // arrow for an unknown id.
    static QCursor Cursor(int resourceId, QPoint hotSpot = QPoint(-1, -1));
    // Built-in caption of a command id (what a button shows before any language is applied).
    static QString Caption(int commandId);
    // The kit's style sheet (ribbon, panes, status bar).
    static QString StyleSheet();
    // Makes sure the compiled-in resources are registered (they live in a static library).
    static void Init();
};
