/*
 * Asks the installed responder first and opens a real menu only when there is none, carrying each
 * entry's id in its action's data.
 */
#include "kit/KitContextMenu.h"

#include <QAction>
#include <QMenu>

namespace {
KitContextMenu::Responder& CurrentResponder()
{
    static KitContextMenu::Responder responder;
    return responder;
}
}  // namespace

int KitContextMenu::Exec(QWidget* owner, QPoint screenPoint, const QList<Entry>& entries)
{
    if (CurrentResponder())
        return CurrentResponder()(entries, screenPoint);
    QMenu menu(owner);
    for (const Entry& entry : entries)
    {
        QAction* action = menu.addAction(entry.caption);
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
    }
    QAction* chosen = menu.exec(screenPoint);
    // Closing the menu without a choice gives a null action, hence 0; an entry with id 0 could not
    // be told from that.
    return chosen ? chosen->data().toInt() : 0;
}

KitContextMenu::Responder KitContextMenu::SetResponder(Responder responder)
{
    Responder previous = std::move(CurrentResponder());
    CurrentResponder() = std::move(responder);
    return previous;
}
