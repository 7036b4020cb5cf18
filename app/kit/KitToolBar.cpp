/*
 * Builds a row of icon buttons from command ids and keeps them in a list where separators take no
 * place, so the indexes used by the other methods count buttons only. LoadToolBar fetches the ids
 * of a resource and hands them to SetButtons. A click travels from the action to CommandRequested
 * with the id. Tooltip, enabled and checked state are set on the button's default action, which
 * the button follows.
 */
#include "kit/KitToolBar.h"

#include "kit/KitIds.h"
#include "kit/KitResources.h"

#include <QAction>
#include <QToolButton>

namespace {
constexpr int kIconSide = 24;  // the artwork's drawing size
}

KitToolBar::KitToolBar(QWidget* parent) : QToolBar(parent)
{
    setProperty("kitRole", "paneToolBar");
    setStyleSheet(KitResources::StyleSheet());
    setMovable(false);
    setFloatable(false);
    setOrientation(Qt::Horizontal);
    setIconSize(QSize(kIconSide, kIconSide));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

bool KitToolBar::LoadToolBar(int resourceId)
{
    const QList<int> commands = KitResources::ToolBarCommands(resourceId);
    SetButtons(commands);
    return !commands.isEmpty();
}

void KitToolBar::SetButtons(const QList<int>& commandIds)
{
    // clear() takes the old buttons away with their actions, so the pointers in buttons_ must go
    // at the same time. With ids {7, 0, 9} the new list holds two buttons, and 9 has index 1.
    clear();
    buttons_.clear();
    for (int id : commandIds) {
        if (id == kSeparator) {
            addSeparator();
            continue;
        }
        QAction* action = addAction(KitResources::CommandIcon(id), KitResources::Caption(id));
        action->setToolTip(KitResources::Caption(id));
        connect(action, &QAction::triggered, this, [this, id] { emit CommandRequested(id); });
        auto* button = qobject_cast<QToolButton*>(widgetForAction(action));
        KitIds::Set(button, id);
        button->setFixedSize(side_, side_);
        buttons_.append(button);
    }
}

void KitToolBar::SetButtonSize(int side)
{
    // Kept for the buttons a later SetButtons makes.
    side_ = side;
    for (QToolButton* button : buttons_)
        button->setFixedSize(side, side);
}

QToolButton* KitToolBar::Button(int index) const { return buttons_.value(index, nullptr); }

int KitToolBar::CommandId(int index) const
{
    const QToolButton* button = Button(index);
    return button ? KitIds::Of(button) : -1;
}

int KitToolBar::IndexOf(int commandId) const
{
    for (int i = 0; i < ButtonCount(); ++i)
        if (KitIds::Of(buttons_[i]) == commandId)
            return i;
    return -1;
}

void KitToolBar::SetButtonTooltip(int index, const QString& text)
{
    if (QToolButton* button = Button(index)) {
        button->defaultAction()->setToolTip(text);
        // The tip is the button's caption in the window's language: it names the button too.
        button->setAccessibleName(text);
    }
}

QString KitToolBar::ButtonTooltip(int index) const
{
    const QToolButton* button = Button(index);
    return button ? button->defaultAction()->toolTip() : QString();
}

void KitToolBar::SetButtonEnabled(int index, bool enabled)
{
    if (QToolButton* button = Button(index))
        button->defaultAction()->setEnabled(enabled);
}

void KitToolBar::SetButtonChecked(int index, bool checked)
{
    if (QToolButton* button = Button(index)) {
        // setChecked has no effect on an action that is not checkable. Neither call fires
        // triggered, so no CommandRequested goes out.
        button->defaultAction()->setCheckable(true);
        button->defaultAction()->setChecked(checked);
    }
}

int KitToolBar::LayoutHeight() const { return sizeHint().height(); }
