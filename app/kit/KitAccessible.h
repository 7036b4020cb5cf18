#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>

#include <vector>

class QWidget;

// What a painted widget shows as separate items (rows, blocks, cells, calendar entries), for
// the accessibility tree: each item's caption and its rectangle in widget pixels. A widget
// that paints such items derives from it as well; the widget's accessible interface then
// lists one child per item after its child widgets.
class KitAccessibleItems {
public:
    struct Item {
        QString caption;
        QRect rect;  // widget pixels
        QAccessible::Role role = QAccessible::ListItem;
        bool selected = false;
    };
    virtual ~KitAccessibleItems() = default;
    virtual std::vector<Item> AccessibleItems() const = 0;
};

// Registers the interface of widgets that derive from KitAccessibleItems with Qt's
// accessibility (once per process; the application object calls it).
void KitInstallAccessibleItems();
