#include "kit/KitAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <map>
#include <utility>

namespace {

class ItemsInterface;

// One painted item: a child without a widget, read afresh from the widget each time.
class ItemInterface : public QAccessibleInterface {
public:
    ItemInterface(QWidget* widget, int index) : widget_(widget), index_(index) {}

    bool isValid() const override { return widget_ && Current(nullptr); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(widget_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        KitAccessibleItems::Item item;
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
        if (!Current(&item) || !widget_->isVisible() || !widget_->rect().intersects(item.rect))
            s.invisible = true;
        s.selectable = true;
        s.selected = item.selected;
        return s;
    }

private:
    bool Current(KitAccessibleItems::Item* out) const
    {
        auto* items = dynamic_cast<KitAccessibleItems*>(widget_.data());
        if (!items)
            return false;
        KitAccessibleItems::Item item;
        if (!items->AccessibleItem(index_, item))
            return false;
        if (out)
            *out = std::move(item);
        return true;
    }

    QPointer<QWidget> widget_;
    int index_;
};

// The widget: its child widgets as Qt lists them, then one child per item.
class ItemsInterface : public QAccessibleWidget {
public:
    explicit ItemsInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    ~ItemsInterface() override
    {
        for (const auto& [index, id] : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return QAccessibleWidget::childCount() + ItemCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const int item = index - widgets;
        if (item >= ItemCount())
            return nullptr;
        auto it = ids_.find(item);
        if (it == ids_.end())
            it = ids_.emplace(item, QAccessible::registerAccessibleInterface(new ItemInterface(widget(), item))).first;
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (const auto& [item, id] : ids_)
            if (QAccessible::accessibleInterface(id) == child)
                return item < ItemCount() ? QAccessibleWidget::childCount() + item : -1;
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
        auto* items = dynamic_cast<KitAccessibleItems*>(widget());
        const int found = items ? items->AccessibleItemAt(widget()->mapFromGlobal(QPoint(x, y))) : -1;
        return found >= 0 ? child(QAccessibleWidget::childCount() + found) : nullptr;
    }

private:
    int ItemCount() const
    {
        auto* items = dynamic_cast<KitAccessibleItems*>(widget());
        return items ? items->AccessibleItemCount() : 0;
    }

    mutable std::map<int, QAccessible::Id> ids_;
};

QAccessibleInterface* ItemsFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && dynamic_cast<KitAccessibleItems*>(widget))
        return new ItemsInterface(widget);
    return nullptr;
}

}  // namespace

bool KitAccessibleItems::AccessibleItem(int index, Item& out) const
{
    const auto all = AccessibleItems();
    if (index < 0 || index >= int(all.size()))
        return false;
    out = all[size_t(index)];
    return true;
}

int KitAccessibleItems::AccessibleItemAt(QPoint point) const
{
    const auto all = AccessibleItems();
    // The last painted lies on top.
    for (int i = int(all.size()) - 1; i >= 0; --i)
        if (all[size_t(i)].rect.contains(point))
            return i;
    return -1;
}

void KitInstallAccessibleItems()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(ItemsFactory);
}
