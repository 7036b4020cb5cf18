/*
 * Wraps a tab bar and two flat tool buttons in one row, and moves a single close button from tab
 * to tab so that it sits on the selected one. A selection change in the bar runs PlaceCloseButton
 * and then emits TabSelected. AddTab and RemoveTab silence the bar while they work, so they call
 * PlaceCloseButton themselves and emit no TabSelected. Captions and data live in the bar; the
 * strip keeps no copy.
 */
#include "kit/KitTabStrip.h"

#include "kit/KitResources.h"

#include <QHBoxLayout>
#include <QTabBar>
#include <QToolButton>

void KitTabStrip::SetButtonNames(const QString& add, const QString& close)
{
    add_->setAccessibleName(add);
    close_->setAccessibleName(close);
}

KitTabStrip::KitTabStrip(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)), add_(new QToolButton(this)),
    close_(new QToolButton(this))
{
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    bar_->setElideMode(Qt::ElideNone);
    bar_->setDrawBase(false);
    bar_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 1px 8px; min-height: 18px; }"
                                       "QTabBar::tab:selected { font-weight: bold; background: #ffffff; }"));
    for (QToolButton* button : {add_, close_}) {
        button->setAutoRaise(true);
        button->setIconSize(QSize(14, 14));
        button->setFixedSize(18, 18);
        button->setFocusPolicy(Qt::NoFocus);
    }
    add_->setIcon(KitResources::Icon(464));
    close_->setIcon(KitResources::Icon(465));
    // The close button is left out of the row below: it has no place until PlaceCloseButton hands
    // it to a tab.
    close_->hide();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(bar_, 0);
    row->addWidget(add_, 0);
    row->addStretch(1);
    connect(add_, &QToolButton::clicked, this, &KitTabStrip::AddClicked);
    connect(close_, &QToolButton::clicked, this, &KitTabStrip::CloseClicked);
    connect(bar_, &QTabBar::currentChanged, this, [this](int) {
        PlaceCloseButton();
        emit TabSelected();
    });
}

int KitTabStrip::AddTab(const QString& caption, const QVariant& data)
{
    // The first tab added becomes the current one, which would emit TabSelected before its data is
    // set.
    const QSignalBlocker quiet(bar_);
    const int index = bar_->addTab(caption);
    bar_->setTabData(index, data);
    PlaceCloseButton();
    return index;
}

// QTabBar deletes the button widgets of a tab it removes, so a close button still attached would
// leave close_ dangling. Removing the selected tab moves the selection without a TabSelected; a
// caller that depends on it has to read Selected afterwards.
void KitTabStrip::RemoveTab(int index)
{
    {
        const QSignalBlocker quiet(bar_);
        // The close button rides on the selected tab; take it off before the tab goes.
        for (int i = 0; i < bar_->count(); ++i)
            if (bar_->tabButton(i, QTabBar::RightSide) == close_)
                bar_->setTabButton(i, QTabBar::RightSide, nullptr);
        close_->setParent(this);
        close_->hide();
        bar_->removeTab(index);
    }
    PlaceCloseButton();
}

int KitTabStrip::Count() const { return bar_->count(); }
int KitTabStrip::Selected() const { return bar_->currentIndex(); }

void KitTabStrip::Select(int index) { bar_->setCurrentIndex(index); }

QString KitTabStrip::Caption(int index) const { return bar_->tabText(index); }
void KitTabStrip::SetCaption(int index, const QString& caption) { bar_->setTabText(index, caption); }
QVariant KitTabStrip::Data(int index) const { return bar_->tabData(index); }
void KitTabStrip::SetData(int index, const QVariant& data) { bar_->setTabData(index, data); }

QToolButton* KitTabStrip::CloseButton() const { return bar_->count() > 0 ? close_ : nullptr; }

void KitTabStrip::PlaceCloseButton()
{
    const int selected = bar_->currentIndex();
    // The old tab lets go first, or two tabs would refer to the one widget: from tab 0 to tab 2,
    // slot 0 is emptied, then slot 2 filled.
    for (int i = 0; i < bar_->count(); ++i)
        if (i != selected && bar_->tabButton(i, QTabBar::RightSide) == close_)
            bar_->setTabButton(i, QTabBar::RightSide, nullptr);
    if (selected < 0) {
        close_->hide();
        return;
    }
    if (bar_->tabButton(selected, QTabBar::RightSide) != close_) {
        bar_->setTabButton(selected, QTabBar::RightSide, close_);
        close_->show();
    }
}
