/*
 * Builds a menu of registry commands with a recent-file section that can be refilled at any time.
 * AddRecentFiles fixes the section's place with a hidden marker, and RebuildRecent then replaces
 * the items in front of that marker.
 */
#include "kit/KitApplicationMenu.h"

#include "kit/KitCommandRegistry.h"
#include "kit/KitIds.h"

KitApplicationMenu::KitApplicationMenu(KitCommandRegistry* commands, QWidget* parent)
    : QMenu(parent), commands_(commands)
{
    setProperty("kitRole", "applicationMenu");
}

QAction* KitApplicationMenu::AddCommand(int commandId)
{
    QAction* action = commands_->Add(commandId);
    addAction(action);
    return action;
}

void KitApplicationMenu::AddRecentFiles(int firstId, int maxCount, const QString& placeholderCaption)
{
    firstRecentId_ = firstId;
    maxRecent_ = maxCount;
    placeholder_ = placeholderCaption;
    // An invisible marker keeps the place of the list among the other items.
    recentAnchor_ = new QAction(this);
    recentAnchor_->setVisible(false);
    addAction(recentAnchor_);
    RebuildRecent();
}

void KitApplicationMenu::SetRecentFiles(const QStringList& paths)
{
    // A maximum of 0 or less means no limit. The cut happens here, so the maximum has to be set by
    // AddRecentFiles beforehand to take effect on this list.
    recent_ = paths.mid(0, maxRecent_ > 0 ? maxRecent_ : paths.size());
    RebuildRecent();
}

void KitApplicationMenu::RebuildRecent()
{
    // Without a marker there is no place for the items yet; the stored paths appear once
    // AddRecentFiles runs.
    if (!recentAnchor_)
        return;
    for (QAction* item : recentItems_) {
        removeAction(item);
        // Deleted later, because a rebuild may be started from the item's own triggered signal.
        item->deleteLater();
    }
    recentItems_.clear();
    auto place = [this](QAction* item) {
        // Inserting before the marker each time keeps the items in list order.
        insertAction(recentAnchor_, item);
        recentItems_.append(item);
    };
    if (recent_.isEmpty()) {
        auto* item = new QAction(placeholder_, this);
        KitIds::Set(item, firstRecentId_);
        item->setEnabled(false);
        place(item);
        return;
    }
    for (int i = 0; i < recent_.size(); ++i) {
        // The number is filled in first and the path last, so a "%1" within a path is not taken
        // for a placeholder.
        auto* item = new QAction(QStringLiteral("%1 %2").arg(i + 1).arg(recent_[i]), this);
        KitIds::Set(item, firstRecentId_ + i);
        const QString path = recent_[i];
        connect(item, &QAction::triggered, this, [this, i, path] { emit RecentFileChosen(i, path); });
        place(item);
    }
}

int KitApplicationMenu::ItemCount() const
{
    int count = 0;
    for (QAction* action : actions())
        if (!action->isSeparator() && action->isVisible())
            ++count;
    return count;
}

QAction* KitApplicationMenu::Item(int position) const
{
    int count = 0;
    for (QAction* action : actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        // Counts the same items as ItemCount, so positions 0 to ItemCount() - 1 find an action and
        // others give null.
        if (count++ == position)
            return action;
    }
    return nullptr;
}
