#pragma once

#include <QAccessible>
#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

// What a painted widget shows as separate items (rows, blocks, cells, calendar entries), for
// the accessibility tree: each item's caption and its rectangle in widget pixels. A widget
// that paints such items derives from it as well; the widget's accessible interface then
// lists its top-level items as children after its child widgets, and an item that holds
// others (a timeline row and its blocks) lists them as its own children.
//
// Items are numbered 0 .. count - 1 over the whole widget. Every question names one item, so
// a widget answers it from what it keeps (an index made once per change of its content),
// never by listing all its items.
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

    virtual int AccessibleItemCount() const = 0;
    // Item `index`; false when there is no such item.
    virtual bool AccessibleItem(int index, Item& out) const = 0;
    // The innermost item whose rectangle holds the point (widget pixels), the one painted on
    // top; -1 none.
    virtual int AccessibleItemAt(QPoint point) const = 0;

    // Items under others. By default every item stands directly under the widget.
    // The item that holds `index`; -1: the widget.
    virtual int AccessibleParentItem(int index) const;
    // How many items stand directly under `parent` (-1: the widget), and the number of the
    // n-th of them; -1 when there is none.
    virtual int AccessibleChildItemCount(int parent) const;
    virtual int AccessibleChildItem(int parent, int n) const;
    // The place of `index` among the items under its parent.
    virtual int AccessibleIndexInParent(int index) const;

    // Tells listening assistive tools that the selection among the widget's items changed:
    // one event whatever the number of items it concerns.
    static void NotifyAccessibleSelection(QWidget* widget);
};

// Registers the interface of widgets that derive from KitAccessibleItems with Qt's
// accessibility (once per process; the application object calls it).
void KitInstallAccessibleItems();
