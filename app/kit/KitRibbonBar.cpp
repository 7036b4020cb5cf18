/*
 * Builds the ribbon from a tab row and a stack of pages, in which the same index means the same
 * tab. AddTab fills both, AddGroup then puts groups on a page, and the buttons get their actions
 * from the command registry. A change of tab runs through one handler in the constructor, which
 * refuses hidden tabs, switches the page and emits TabChanged. The registry is borrowed and must
 * stay alive while commands are still being added.
 */
#include "kit/KitRibbonBar.h"

#include "kit/KitApplicationMenu.h"
#include "kit/KitCommandRegistry.h"
#include "kit/KitIds.h"
#include "kit/KitResources.h"
#include "kit/KitRibbonGroup.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The cast is unchecked: it relies on AddTab having given the page a QHBoxLayout.
QHBoxLayout* PageRow(QWidget* page) { return static_cast<QHBoxLayout*>(page->layout()); }

// A tab row as wide as its visible tabs, measured with the style in force when asked (the
// style sheet widens tabs only once the ribbon is polished).
class RibbonTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

    QSize sizeHint() const override
    {
        // Hidden tabs add nothing: with widths of 60, 80 and 70 and the second tab hidden, the
        // hint is 130.
        int width = 0;
        for (int i = 0; i < count(); ++i)
            if (isTabVisible(i))
                width += tabSizeHint(i).width();
        return {width, QTabBar::sizeHint().height()};
    }
    // With the minimum equal to the hint, the layout cannot squeeze the row and cut tabs off.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override
    {
        // These events can change the width of the tabs, so the layout must ask for the hint again
        // instead of keeping the one measured earlier.
        if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange || e->type() == QEvent::FontChange)
            updateGeometry();
        return QTabBar::event(e);
    }
};
}  // namespace

KitRibbonBar::KitRibbonBar(KitCommandRegistry* commands, QWidget* parent)
    : QWidget(parent), commands_(commands)
{
    setProperty("kitRole", "ribbon");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(KitResources::StyleSheet());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    header_->setProperty("kitRole", "ribbonHeader");
    header_->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(4, 2, 6, 0);
    row->setSpacing(4);

    appButton_ = new QToolButton(header_);
    appButton_->setProperty("kitRole", "applicationButton");
    appButton_->setPopupMode(QToolButton::InstantPopup);
    appButton_->setIconSize(QSize(32, 32));
    appButton_->setFixedSize(38, 38);
    appMenu_ = new KitApplicationMenu(commands_, appButton_);
    appButton_->setMenu(appMenu_);
    row->addWidget(appButton_, 0, Qt::AlignVCenter);

    quickAccess_ = new QToolBar(header_);
    quickAccess_->setProperty("kitRole", "quickAccess");
    quickAccess_->setIconSize(QSize(16, 16));
    quickAccess_->setMovable(false);
    quickAccess_->setFloatable(false);
    row->addWidget(quickAccess_, 0, Qt::AlignVCenter);

    tabs_ = new RibbonTabBar(header_);
    tabs_->setProperty("kitRole", "ribbonTabs");
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(tabs_, 0, Qt::AlignBottom);
    row->addStretch(1);
    // The row now holds four items: the button, the quick-access bar, the tabs and the stretch.
    // The first popup therefore goes in at 4 and the next at 5, and the stretch before them pushes
    // them to the right edge.
    popupInsertAt_ = row->count();

    pages_ = new QStackedWidget(this);
    pages_->setProperty("kitRole", "ribbonPages");
    pages_->setFixedHeight(92);

    column->addWidget(header_);
    column->addWidget(pages_);

    // The row shows every visible tab in full; it never scrolls.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // Nothing selects a hidden tab, not even an accessibility action on its button.
        if (index >= 0 && !tabs_->isTabVisible(index)) {
            // Going back to shownTab_ would emit currentChanged again and end in a TabChanged,
            // although the page shown has not changed. The blocker stops that.
            const QSignalBlocker quiet(tabs_);
            tabs_->setCurrentIndex(shownTab_);
            return;
        }
        shownTab_ = index;
        // The index is -1 when no tab is current; the page is then left alone, but TabChanged is
        // still emitted.
        if (index >= 0 && index < pages_->count())
            pages_->setCurrentIndex(index);
        emit TabChanged(index);
    });
}

int KitRibbonBar::AddTab(const QString& caption, int id)
{
    auto* page = new QWidget(pages_);
    page->setProperty("kitRole", "ribbonPage");
    page->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(3);
    row->addStretch(1);
    // The page goes in before the tab, because the first tab added becomes current at once and the
    // handler then needs page 0 to be there.
    pages_->addWidget(page);
    const int index = tabs_->addTab(caption);
    tabs_->setTabData(index, id);
    // The handler normally sets this for the first tab; the check matters when the signals of the
    // tab row are blocked.
    if (shownTab_ < 0)
        shownTab_ = tabs_->currentIndex();
    FitTabs();
    return index;
}

int KitRibbonBar::TabCount() const { return tabs_->count(); }

// Returns the first match. Tabs added without an id carry 0, so a search for 0 finds the first of
// those.
int KitRibbonBar::TabIndexById(int id) const
{
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabData(i).toInt() == id)
            return i;
    return -1;
}

int KitRibbonBar::TabId(int index) const { return tabs_->tabData(index).toInt(); }

void KitRibbonBar::SetTabId(int index, int id) { tabs_->setTabData(index, id); }

QString KitRibbonBar::TabCaption(int index) const { return tabs_->tabText(index); }

void KitRibbonBar::SetTabCaption(int index, const QString& caption)
{
    tabs_->setTabText(index, caption);
    FitTabs();
}

void KitRibbonBar::SetTabVisible(int index, bool visible)
{
    tabs_->setTabVisible(index, visible);
    FitTabs();
}

void KitRibbonBar::FitTabs()
{
    // The tab row's layout keeps the width of its first hint unless told that it changed.
    tabs_->updateGeometry();
}

bool KitRibbonBar::IsTabVisible(int index) const
{
    return index >= 0 && index < tabs_->count() && tabs_->isTabVisible(index);
}

int KitRibbonBar::CurrentTab() const { return tabs_->currentIndex(); }

void KitRibbonBar::SetCurrentTab(int index)
{
    // IsTabVisible also rejects an index out of range, so a bad index leaves the current tab as it
    // is.
    if (IsTabVisible(index))
        tabs_->setCurrentIndex(index);
}

KitRibbonGroup* KitRibbonBar::AddGroup(int tabIndex, const QString& caption)
{
    QWidget* page = pages_->widget(tabIndex);
    if (!page)
        return nullptr;
    auto* group = new KitRibbonGroup(commands_, caption, page);
    QHBoxLayout* row = PageRow(page);
    row->insertWidget(row->count() - 1, group);  // before the closing stretch
    return group;
}

QList<KitRibbonGroup*> KitRibbonBar::Groups(int tabIndex) const
{
    QList<KitRibbonGroup*> groups;
    QWidget* page = pages_->widget(tabIndex);
    if (!page)
        return groups;
    QHBoxLayout* row = PageRow(page);
    // The closing stretch is a layout item without a widget, so the cast gives null and it is
    // skipped.
    for (int i = 0; i < row->count(); ++i)
        if (auto* group = qobject_cast<KitRibbonGroup*>(row->itemAt(i)->widget()))
            groups.append(group);
    return groups;
}

// Searches the pages in tab order, hidden tabs included, and the groups of a page from left to
// right.
QToolButton* KitRibbonBar::FindButton(int commandId) const
{
    for (int tab = 0; tab < pages_->count(); ++tab)
        for (KitRibbonGroup* group : Groups(tab))
            if (QToolButton* button = group->FindButton(commandId))
                return button;
    return nullptr;
}

void KitRibbonBar::SetApplicationIcon(const QIcon& icon) { appButton_->setIcon(icon); }

void KitRibbonBar::SetApplicationButtonName(const QString& name) { appButton_->setAccessibleName(name); }

QToolButton* KitRibbonBar::AddPopup(const QString& caption, QMenu* menu)
{
    auto* button = new QToolButton(header_);
    button->setProperty("kitRole", "ribbonPopup");
    button->setText(caption);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    if (menu) {
        // QToolButton does not take ownership of its menu, so the menu becomes a child of the
        // button and is deleted with it. The window flags are passed again because setParent
        // without them would clear the window type, and the menu would no longer be a popup
        // window.
        menu->setParent(button, menu->windowFlags());
        button->setMenu(menu);
    }
    static_cast<QHBoxLayout*>(header_->layout())->insertWidget(popupInsertAt_++, button, 0, Qt::AlignVCenter);
    popups_.append(button);
    return button;
}

QToolButton* KitRibbonBar::Popup(int index) const
{
    return index >= 0 && index < popups_.size() ? popups_[index] : nullptr;
}

QToolButton* KitRibbonBar::AddQuickAccess(int commandId)
{
    QAction* action = commands_->Add(commandId);
    quickAccess_->addAction(action);
    // The toolbar makes its own button for the action, so it has to be fetched afterwards to
    // receive its id.
    auto* button = qobject_cast<QToolButton*>(quickAccess_->widgetForAction(action));
    if (button)
        KitIds::Set(button, commandId);
    return button;
}
