#pragma once

#include <QAccessible>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

class QWidget;

// What a painted widget shows as separate items (rows, blocks, cells, calendar entries), for
// the accessibility tree: each item's caption and its rectangle in widget pixels. A widget
// that paints such items derives from it as well; the widget's accessible interface then
// lists one child per item after its child widgets. Each query of the tree asks for one
// item, the count or the item under a point; a widget with many items answers these from
// what it keeps instead of listing every item each time.
class KitAccessibleItems {
public:
    struct Item {
        QString caption;
        QRect rect;  // widget pixels
        QAccessible::Role role = QAccessible::ListItem;
        bool selected = false;
        QString description = QString();  // more about the item, read after its caption
    };
    virtual ~KitAccessibleItems() = default;
    virtual std::vector<Item> AccessibleItems() const = 0;

    virtual int AccessibleItemCount() const { return int(AccessibleItems().size()); }
    // Item `index`; false when there is no such item.
    virtual bool AccessibleItem(int index, Item& out) const;
    // The item whose rectangle holds the point (widget pixels), the last one on top; -1 none.
    virtual int AccessibleItemAt(QPoint point) const;
};

// Registers the interface of widgets that derive from KitAccessibleItems with Qt's
// accessibility (once per process; the application object calls it).
void KitInstallAccessibleItems();
