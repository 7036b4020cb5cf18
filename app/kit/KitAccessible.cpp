/*
 * Gives assistive tools a tree of the items a widget paints itself. Qt asks ItemsFactory for an
 * interface, and a widget that derives from KitAccessibleItems gets an ItemsInterface, which hands
 * out one ItemInterface per item index. An ItemInterface stores a widget pointer and an index and
 * asks the widget again on each call, so a change of content needs no update here. To reach a
 * parent or child it goes through OwnerOf, so an index has the same interface whichever way the
 * tree is walked. The factory must be installed before Qt is asked for the interface of such a
 * widget.
 */
#include "kit/KitAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <unordered_map>
#include <utility>

namespace {

// Null both for a null widget and for one that does not derive from KitAccessibleItems, so callers
// test one result for either case.
KitAccessibleItems* ItemsOf(QWidget* widget) { return dynamic_cast<KitAccessibleItems*>(widget); }

class ItemsInterface;

// The widget's interface, which keeps the interfaces of its items.
ItemsInterface* OwnerOf(QWidget* widget);

// One painted item: a child without a widget, read afresh from the widget each time.
class ItemInterface : public QAccessibleInterface {
public:
    ItemInterface(QWidget* widget, int index) : widget_(widget), index_(index) {}

    QWidget* Widget() const { return widget_.data(); }
    int Index() const { return index_; }

    // An interface can outlive its item, since tools may hold it after the widget is gone or its
    // list has shrunk; it then reports itself invalid.
    bool isValid() const override { return widget_ && Current(nullptr); }
    // A painted item has no QObject of its own. Its place in the tree comes from parent() and the
    // index instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int n) const override;
    int childCount() const override
    {
        KitAccessibleItems* items = ItemsOf(widget_.data());
        return items ? items->AccessibleChildItemCount(index_) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override
    {
        KitAccessibleItems::Item item;
        // Name and description are the two texts an item has; a request for another kind, or for
        // an item that is gone, gives an empty string.
        if ((t != QAccessible::Name && t != QAccessible::Description) || !Current(&item))
            return {};
        return t == QAccessible::Name ? item.caption : item.description;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        KitAccessibleItems::Item item;
        if (!Current(&item))
            return {};
        // The widget answers in its own pixels, while accessibility works in screen coordinates.
        // Only the corner needs mapping; the size stays the same.
        return QRect(widget_->mapToGlobal(item.rect.topLeft()), item.rect.size());
    }
    QAccessible::Role role() const override
    {
        KitAccessibleItems::Item item;
        return Current(&item) ? item.role : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        KitAccessibleItems::Item item;
        // An item scrolled out of the widget still exists in the tree but is marked invisible. The
        // order of the tests matters: once Current has succeeded, widget_ is known not to be null.
        if (!Current(&item) || !widget_->isVisible() || !widget_->rect().intersects(item.rect))
            s.invisible = true;
        s.selectable = true;
        s.selected = item.selected;
        return s;
    }

private:
    // Fetches the item as it is now; false when the widget or the item no longer exists. With a
    // null `out` it serves as a plain existence test.
    bool Current(KitAccessibleItems::Item* out) const
    {
        KitAccessibleItems* items = ItemsOf(widget_.data());
        if (!items)
            return false;
        // Filled locally first, so that `out` stays untouched when the widget has no such item.
        KitAccessibleItems::Item item;
        if (!items->AccessibleItem(index_, item))
            return false;
        if (out)
            *out = std::move(item);
        return true;
    }

    // Turns null by itself when the widget is destroyed, which is what the null tests in this
    // class rely on.
    QPointer<QWidget> widget_;
    int index_;
};

// The widget: its child widgets as Qt lists them, then its top-level items.
class ItemsInterface : public QAccessibleWidget {
public:
    explicit ItemsInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    ~ItemsInterface() override
    {
        // Qt's registry holds the item interfaces under these ids, so they have to be removed
        // there or they would outlast the widget's interface.
        for (const auto& [index, id] : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + Items()->AccessibleChildItemCount(-1); }
    QAccessibleInterface* child(int n) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (n < widgets)
            return QAccessibleWidget::child(n);
        // Positions after the child widgets belong to the items: with 2 child widgets, n = 5 asks
        // for top-level item 3. A position past the end gives -1, which Item turns into null.
        return Item(Items()->AccessibleChildItem(-1, n - widgets));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (auto* item = dynamic_cast<const ItemInterface*>(child)) {
            // Items of another widget, and items nested under another item, are not direct
            // children here.
            if (item->Widget() != widget() || Items()->AccessibleParentItem(item->Index()) != -1)
                return -1;
            const int n = Items()->AccessibleIndexInParent(item->Index());
            // The reverse of child(): the item's place is shifted by the number of child widgets,
            // and the two must use the same offset.
            return n < 0 ? -1 : QAccessibleWidget::childCount() + n;
        }
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The child widgets first (QAccessibleWidget::childAt would go over the items as well,
        // the first one holding the point winning over those on top of it).
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* found = QAccessibleWidget::child(i);
            if (found && found->isValid() && found->rect().contains(x, y))
                return found;
        }
        return ItemAtUnder(-1, QPoint(x, y));
    }

    // The interface of item `index` (made once and kept); null when there is none.
    QAccessibleInterface* Item(int index) const
    {
        // Checked against the present count even for an index met before, so a shrunken list does
        // not hand out an interface it once made.
        if (index < 0 || index >= Items()->AccessibleItemCount())
            return nullptr;
        auto it = ids_.find(index);
        // Registering passes ownership to Qt and gives an id. Looking the interface up by id below
        // returns the same object for repeated questions, so tools can compare pointers.
        if (it == ids_.end())
            it = ids_.emplace(index, QAccessible::registerAccessibleInterface(new ItemInterface(widget(), index))).first;
        return QAccessible::accessibleInterface(it->second);
    }
    // Of the items under `parent` (-1: the widget), the one that holds the point (screen).
    QAccessibleInterface* ItemAtUnder(int parent, QPoint screen) const
    {
        const KitAccessibleItems* items = Items();
        // Starts at the innermost item under the point and climbs until the next parent is the one
        // asked for. With a block inside a row, asking under the widget (-1) yields the row, and
        // asking under the row yields the block.
        int found = items->AccessibleItemAt(widget()->mapFromGlobal(screen));
        // The bound of 64 levels ends the climb even if a widget's parent answers form a circle.
        for (int depth = 0; found >= 0 && depth < 64; ++depth) {
            const int up = items->AccessibleParentItem(found);
            if (up == parent)
                return Item(found);
            found = up;
        }
        return nullptr;
    }

private:
    KitAccessibleItems* Items() const { return ItemsOf(widget()); }

    // Item index to Qt id. Mutable because the const queries create entries on first use.
    mutable std::unordered_map<int, QAccessible::Id> ids_;
};

ItemsInterface* OwnerOf(QWidget* widget)
{
    return widget ? dynamic_cast<ItemsInterface*>(QAccessible::queryAccessibleInterface(widget)) : nullptr;
}

QAccessibleInterface* ItemInterface::parent() const
{
    KitAccessibleItems* items = ItemsOf(widget_.data());
    if (!items)
        return nullptr;
    const int up = items->AccessibleParentItem(index_);
    ItemsInterface* owner = OwnerOf(widget_.data());
    // A top-level item has the widget's own interface as its parent; a nested one has the
    // interface of the item above it. Without an owner the result is null.
    return up < 0 || !owner ? owner : owner->Item(up);
}

QAccessibleInterface* ItemInterface::child(int n) const
{
    KitAccessibleItems* items = ItemsOf(widget_.data());
    ItemsInterface* owner = OwnerOf(widget_.data());
    return items && owner ? owner->Item(items->AccessibleChildItem(index_, n)) : nullptr;
}

int ItemInterface::indexOfChild(const QAccessibleInterface* child) const
{
    auto* item = dynamic_cast<const ItemInterface*>(child);
    KitAccessibleItems* items = ItemsOf(widget_.data());
    // Its place counts only if the child belongs to the same widget and names this very item as
    // its parent.
    if (!item || !items || item->Widget() != widget_.data() || items->AccessibleParentItem(item->Index()) != index_)
        return -1;
    return items->AccessibleIndexInParent(item->Index());
}

QAccessibleInterface* ItemInterface::childAt(int x, int y) const
{
    ItemsInterface* owner = OwnerOf(widget_.data());
    return owner ? owner->ItemAtUnder(index_, QPoint(x, y)) : nullptr;
}

// Qt calls this for objects of any kind; null tells it to go on to other factories, so ordinary
// widgets keep their usual interface.
QAccessibleInterface* ItemsFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && ItemsOf(widget))
        return new ItemsInterface(widget);
    return nullptr;
}

}  // namespace

int KitAccessibleItems::AccessibleParentItem(int) const { return -1; }

// This and the next two answers describe a flat list: the items stand directly under the widget,
// position equals index, and no item has children. A widget with nested items has to override them
// together with AccessibleParentItem, or the directions of the tree disagree.
int KitAccessibleItems::AccessibleChildItemCount(int parent) const { return parent < 0 ? AccessibleItemCount() : 0; }

int KitAccessibleItems::AccessibleChildItem(int parent, int n) const
{
    return parent < 0 && n >= 0 && n < AccessibleItemCount() ? n : -1;
}

int KitAccessibleItems::AccessibleIndexInParent(int index) const
{
    return index >= 0 && index < AccessibleItemCount() ? index : -1;
}

void KitAccessibleItems::NotifyAccessibleSelection(QWidget* widget)
{
    // Without an active assistive tool the event would be built for nobody, so the call is cheap
    // to make on each selection change.
    if (!widget || !QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}

void KitInstallAccessibleItems()
{
    static bool installed = false;
    if (installed)
        return;
    // The flag keeps a second call from adding the factory to Qt's list again.
    installed = true;
    QAccessible::installFactory(ItemsFactory);
}
