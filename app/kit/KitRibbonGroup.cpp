/*
 * Lays out one group: a row of buttons and a caption line below it. AddButton ties each button to
 * the action the registry returns, so its text, icon and enabled state follow that action, while
 * FindButton goes by the id stored on the button.
 */
#include "kit/KitRibbonGroup.h"

#include "kit/KitCommandRegistry.h"
#include "kit/KitIds.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

KitRibbonGroup::KitRibbonGroup(KitCommandRegistry* commands, const QString& caption, QWidget* parent)
    : QFrame(parent), commands_(commands)
{
    setProperty("kitRole", "ribbonGroup");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 2, 3, 0);
    column->setSpacing(0);
    row_ = new QHBoxLayout;
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(1);
    column->addLayout(row_, 1);
    caption_ = new QLabel(caption, this);
    caption_->setProperty("kitRole", "ribbonGroupCaption");
    caption_->setAlignment(Qt::AlignCenter);
    column->addWidget(caption_);
}

QToolButton* KitRibbonGroup::AddButton(int commandId)
{
    auto* button = new QToolButton(this);
    KitIds::Set(button, commandId);
    button->setProperty("kitRole", "ribbonButton");
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setMinimumWidth(52);
    // The row takes all the spare height, so an Expanding button fills it and the buttons of a
    // group end up equally tall.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    button->setDefaultAction(commands_->Add(commandId));
    row_->addWidget(button);
    buttons_.append(button);
    return button;
}

QToolButton* KitRibbonGroup::FindButton(int commandId) const
{
    // If a command was added twice, the button added first is returned.
    for (QToolButton* button : buttons_)
        if (KitIds::Of(button) == commandId)
            return button;
    return nullptr;
}

void KitRibbonGroup::SetCaption(const QString& caption) { caption_->setText(caption); }

QString KitRibbonGroup::Caption() const { return caption_->text(); }
