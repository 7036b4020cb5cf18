/*
 * Shows one plain-text message label followed by panes that are found by id. The label holds
 * whatever was set last, and shownIdle_ remembers the idle text, so RefreshIdleText can tell by
 * comparison whether that text is still up. For panes the raw markup is kept in texts_, since the
 * label gets only the HTML made from it.
 */
#include "kit/KitStatusBar.h"

#include "kit/KitIds.h"
#include "kit/KitMarkup.h"
#include "kit/KitResources.h"
#include "kit/KitSleeper.h"

#include <QLabel>
#include <QStyle>

KitStatusBar::KitStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setProperty("kitRole", "statusBar");
    setStyleSheet(KitResources::StyleSheet());
    setSizeGripEnabled(false);
    message_ = new QLabel(this);
    message_->setProperty("kitRole", "statusMessage");
    message_->setTextFormat(Qt::PlainText);
    addWidget(message_, 1);
}

void KitStatusBar::SetIdleText(const QString& text)
{
    idleText_ = text;
    // Dropped because a provider would win over the fixed text. The label itself changes only when
    // ShowIdleText or RefreshIdleText is called.
    idleProvider_ = nullptr;
}

void KitStatusBar::SetIdleTextProvider(std::function<QString()> provider) { idleProvider_ = std::move(provider); }

void KitStatusBar::SetMessage(const QString& text) { message_->setText(text); }

void KitStatusBar::ShowIdleText()
{
    shownIdle_ = idleProvider_ ? idleProvider_() : idleText_;
    message_->setText(shownIdle_);
}

void KitStatusBar::RefreshIdleText()
{
    if (message_->text() == shownIdle_)
        ShowIdleText();
}

QString KitStatusBar::MessageText() const { return message_->text(); }

void KitStatusBar::FlashMessage(const QString& text)
{
    message_->setText(QString());
    // repaint draws at once; update would wait for the event loop, which the sleep below holds up,
    // and the blank would not be seen.
    message_->repaint();
    KitSleeper::Sleep(200);
    message_->setText(text);
    message_->repaint();
}

QLabel* KitStatusBar::AddPane(int id, const QString& text, int index)
{
    auto* label = new QLabel(this);
    KitIds::Set(label, id);
    label->setProperty("kitRole", "statusPane");
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    if (index < 0 || index > int(panes_.size()))
        addPermanentWidget(label);
    else
        insertPermanentWidget(index + 1, label);  // the message pane stands first
    // Has to come before SetPaneText, which finds the label through this map.
    panes_[id] = label;
    SetPaneText(id, text);
    return label;
}

QLabel* KitStatusBar::Pane(int id) const
{
    const auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : it->second;
}

void KitStatusBar::SetPaneText(int id, const QString& text)
{
    QLabel* label = Pane(id);
    if (!label)
        return;
    texts_[id] = text;
    label->setText(KitMarkup::ToHtml(text));
    label->setVisible(!text.isEmpty());  // an empty pane would show as a bare box
}

QString KitStatusBar::PaneText(int id) const
{
    const auto it = texts_.find(id);
    return it == texts_.end() ? QString() : it->second;
}

QString KitStatusBar::PanePlainText(int id) const { return KitMarkup::PlainText(PaneText(id)); }

void KitStatusBar::SetPaneTextColor(int id, const QColor& color)
{
    // The colour is written as #rrggbb, so any transparency is lost.
    if (QLabel* label = Pane(id))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

void KitStatusBar::SetPanePopOut(int id, bool popOut)
{
    if (QLabel* label = Pane(id)) {
        label->setProperty("kitPopOut", popOut);
        // A style sheet does not notice a changed property by itself; unpolish and polish make it
        // match its rules again.
        label->style()->unpolish(label);
        label->style()->polish(label);
    }
}
