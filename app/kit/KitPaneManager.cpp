/*
 * Arranges panes in a tree of nested splitters: the leaves are panes, the inner nodes are
 * splitters, and root_ is the top. CreatePane puts a pane into the tree through Place; opening and
 * closing only flip its open_ flag and run SyncVisibility, so a closed pane keeps its place. Sizes
 * are worked out from the leaves up by Preferred and handed down by ApplySizes, first when the
 * manager is resized to a real area with a pane open.
 */
#include "kit/KitPaneManager.h"

#include "kit/KitDockPane.h"
#include "kit/KitResources.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

KitPaneManager::KitPaneManager(QWidget* parent) : QWidget(parent)
{
    setProperty("kitRole", "paneManager");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(KitResources::StyleSheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A child manager starts hidden, as it has no open pane yet. One without a parent leaves its
    // visibility to whoever shows it.
    if (parent)
        setVisible(false);
}

KitDockPane* KitPaneManager::CreatePane(int id, const QString& title, QSize size, Dock dock,
                                        KitDockPane* neighbour)
{
    auto* pane = new KitDockPane(id, title, size, this);
    pane->open_ = true;
    panes_.append(pane);
    // A neighbour from another manager is treated as none, since its splitters are not part of
    // this tree.
    Place(pane, dock, neighbour && neighbour->Manager() == this ? neighbour : nullptr);
    // The next resize applies the initial sizes again, this time with the new pane counted.
    sized_ = false;
    SyncVisibility();
    return pane;
}

KitDockPane* KitPaneManager::FindPane(int id) const
{
    // Ids are not checked for duplicates; the pane created first is found.
    for (KitDockPane* pane : panes_)
        if (pane->Id() == id)
            return pane;
    return nullptr;
}

void KitPaneManager::ShowPane(KitDockPane* pane)
{
    // Null, a pane of another manager and a pane already open are all ignored.
    if (!pane || pane->Manager() != this || pane->open_)
        return;
    pane->open_ = true;
    SyncVisibility();
}

void KitPaneManager::ClosePane(KitDockPane* pane)
{
    if (!pane || pane->Manager() != this || !pane->open_)
        return;
    pane->open_ = false;
    SyncVisibility();
}

void KitPaneManager::CloseAll()
{
    for (KitDockPane* pane : panes_)
        pane->open_ = false;
    SyncVisibility();
}

bool KitPaneManager::AnyOpen() const
{
    for (KitDockPane* pane : panes_)
        if (pane->open_)
            return true;
    return false;
}

QSize KitPaneManager::ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The fixed size serves when there is no primary screen.
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

QSplitter* KitPaneManager::NewSplitter(Qt::Orientation orientation)
{
    auto* splitter = new QSplitter(orientation, this);
    splitter->setProperty("kitRole", "paneSplitter");
    // Without this the user could drag a handle until a pane has no size at all.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(3);
    return splitter;
}

// Puts the pane into the tree in one of four ways: as the root, at an end of the outer splitter,
// beside its neighbour, or in a new splitter that takes the anchor's place. Take A first, then B
// right of the manager, then C below B. The root becomes a horizontal splitter of A and B, then
// B's slot becomes a vertical splitter of B and C.
void KitPaneManager::Place(KitDockPane* pane, Dock dock, KitDockPane* neighbour)
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // The first pane fills the manager, so its dock side has no effect.
    if (!root_) {
        root_ = pane;
        layout->addWidget(pane);
        return;
    }
    const Qt::Orientation orientation = (dock == DockTop || dock == DockBottom) ? Qt::Vertical : Qt::Horizontal;
    const bool before = dock == DockTop || dock == DockLeft;
    // Without a neighbour the new pane is docked against everything placed so far.
    QWidget* anchor = neighbour ? static_cast<QWidget*>(neighbour) : root_;

    // Against the manager: join the outer splitter when it already runs that way.
    if (!neighbour) {
        if (auto* outer = qobject_cast<QSplitter*>(root_); outer && outer->orientation() == orientation) {
            outer->insertWidget(before ? 0 : outer->count(), pane);
            return;
        }
    }
    // Against a pane whose splitter runs that way: sit beside it.
    auto* parentSplitter = qobject_cast<QSplitter*>(anchor->parentWidget());
    if (neighbour && parentSplitter && parentSplitter->orientation() == orientation) {
        // Inserting at the anchor's index pushes the anchor back by one; the next index leaves it
        // where it is.
        const int at = parentSplitter->indexOf(anchor);
        parentSplitter->insertWidget(before ? at : at + 1, pane);
        return;
    }
    // Otherwise the anchor's place becomes a splitter holding the anchor and the new pane.
    QSplitter* split = NewSplitter(orientation);
    if (parentSplitter) {
        // The slot must be taken over while the anchor is still in it. Adding the anchor to the
        // new splitter first would move it out of its parent, and its index would be lost.
        const int at = parentSplitter->indexOf(anchor);
        parentSplitter->replaceWidget(at, split);
    } else {
        layout->replaceWidget(anchor, split);
        root_ = split;
    }
    // The order of these two calls decides which side the pane gets: the first widget added is the
    // left or top one.
    split->addWidget(before ? static_cast<QWidget*>(pane) : anchor);
    split->addWidget(before ? anchor : static_cast<QWidget*>(pane));
}

void KitPaneManager::SyncVisibility()
{
    if (root_)
        SyncNode(root_);
    // A manager without a parent is a window of its own, so opening a pane does not make it pop
    // up.
    if (parentWidget())
        setVisible(AnyOpen());
}

// Shows the open panes and every splitter holding one; returns whether the node shows.
bool KitPaneManager::SyncNode(QWidget* node)
{
    if (auto* pane = qobject_cast<KitDockPane*>(node)) {
        pane->setVisible(pane->open_);
        return pane->open_;
    }
    auto* split = qobject_cast<QSplitter*>(node);
    bool any = false;
    // The recursive call stands before the "||", so it runs for every child. The other way round,
    // the first open pane would stop its later siblings from being updated.
    for (int i = 0; split && i < split->count(); ++i)
        any = SyncNode(split->widget(i)) || any;
    node->setVisible(any);
    return any;
}

// Adds up along the splitter's direction and takes the largest across it. B of 300x400 above C of
// 300x200 gives 300x600; beside A of 200x600 that makes 500x600. Closed panes count too.
QSize KitPaneManager::Preferred(QWidget* node) const
{
    if (auto* pane = qobject_cast<KitDockPane*>(node))
        return pane->InitialSize();
    auto* split = qobject_cast<QSplitter*>(node);
    QSize total(0, 0);
    for (int i = 0; split && i < split->count(); ++i) {
        const QSize part = Preferred(split->widget(i));
        if (split->orientation() == Qt::Horizontal)
            total = QSize(total.width() + part.width(), qMax(total.height(), part.height()));
        else
            total = QSize(qMax(total.width(), part.width()), total.height() + part.height());
    }
    return total;
}

void KitPaneManager::ApplySizes(QWidget* node)
{
    auto* split = qobject_cast<QSplitter*>(node);
    if (!split)
        return;
    QList<int> sizes;
    for (int i = 0; i < split->count(); ++i) {
        const QSize part = Preferred(split->widget(i));
        sizes.append(split->orientation() == Qt::Horizontal ? part.width() : part.height());
        ApplySizes(split->widget(i));
    }
    // Qt treats these as proportions when they do not add up to the space there is: 200 and 300 in
    // a splitter 1000 wide come out near 400 and 600, minimum sizes permitting.
    split->setSizes(sizes);
}

// Can be called at any time; sizes the user has dragged are replaced.
void KitPaneManager::ApplyInitialSizes()
{
    if (root_)
        ApplySizes(root_);
}

void KitPaneManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The first real layout takes the panes' initial sizes; after that the user's own.
    if (!sized_ && width() > 0 && height() > 0 && AnyOpen()) {
        // Stays set until another pane is created, so later resizes keep the user's proportions.
        sized_ = true;
        ApplyInitialSizes();
    }
}
