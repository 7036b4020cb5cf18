#pragma once
#include <QList>
#include <QWidget>

class KitApplicationMenu;
class KitCommandRegistry;
class KitRibbonGroup;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;

// The ribbon: a row with the application button, the quick-access bar, the tabs and the
// right-aligned popups, and under it the groups of the current tab. A tab keeps its index
// while hidden; tabs can also be found by an id given to them.
class KitRibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit KitRibbonBar(KitCommandRegistry* commands, QWidget* parent = nullptr);

    KitCommandRegistry* Commands() const { return commands_; }

    // Tabs
    int AddTab(const QString& caption, int id = 0);  // returns the tab's index
    int TabCount() const;
    int TabIndexById(int id) const;  // -1 when no tab has the id
    int TabId(int index) const;
    void SetTabId(int index, int id);
    QString TabCaption(int index) const;
    void SetTabCaption(int index, const QString& caption);
    void SetTabVisible(int index, bool visible);
    bool IsTabVisible(int index) const;
    int CurrentTab() const;
    void SetCurrentTab(int index);  // a hidden tab cannot be selected
    QTabBar* TabBar() const { return tabs_; }

    // Groups and buttons
    KitRibbonGroup* AddGroup(int tabIndex, const QString& caption = QString());
    QList<KitRibbonGroup*> Groups(int tabIndex) const;
    QToolButton* FindButton(int commandId) const;  // first button offering the command

    // Application button and its menu
    QToolButton* ApplicationButton() const { return appButton_; }
    KitApplicationMenu* ApplicationMenu() const { return appMenu_; }
    void SetApplicationIcon(const QIcon& icon);
    // The application button's accessible name.
    void SetApplicationButtonName(const QString& name);

    // Popups on the tab row, right-aligned, in the order added
    QToolButton* AddPopup(const QString& caption, QMenu* menu);
    QToolButton* Popup(int index) const;
    int PopupCount() const { return popups_.size(); }

    // Quick-access bar
    QToolButton* AddQuickAccess(int commandId);
    QToolBar* QuickAccessBar() const { return quickAccess_; }

signals:
    void TabChanged(int index);

private:
    void FitTabs();

    KitCommandRegistry* commands_;
    QToolButton* appButton_;
    KitApplicationMenu* appMenu_;
    QToolBar* quickAccess_;
    QTabBar* tabs_;
    QWidget* header_;
    QStackedWidget* pages_;
    QList<QToolButton*> popups_;
    int popupInsertAt_ = 0;
    int shownTab_ = -1;  // the visible tab last selected
};
