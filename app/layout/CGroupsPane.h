#pragma once

#include "client/IPaneLanguage.h"
#include "client/IPanelObserver.h"

#include <QWidget>

#include <functional>
#include <vector>

class CGroupGrid;
class CListBoxCH;
class KitToolBar;
class QTabBar;
class UIDataServer;
namespace zuvaro::dmx {
class Area;
class Scene;
}  // namespace zuvaro::dmx

// The groups pane: the main fixture grid with, to its left, the named groups of the
// current area or its matrix rectangles (one tab each), and a toolbar per kind above. It
// follows the current area and scene and keeps both in the engine.
class CGroupsPane : public QWidget, public IPanelObserver, public IPaneLanguage {
    Q_OBJECT
public:
    static constexpr int kPaneId = 318;
    static constexpr int kTabsId = 1021;
    static constexpr int kRectsListId = 1022;
    static constexpr int kGroupsListId = 1023;
    static constexpr int kGridId = 1020;
    static constexpr int kGroupsToolBar = 320;
    static constexpr int kRectsToolBar = 551;
    static constexpr int kListWidth = 100;
    static constexpr int kTabsTop = 30;
    static constexpr int kTabsHeight = 24;

    enum Command : int {
        CmdAdd = 32800, CmdDelete = 32801, CmdRename = 32816, CmdOrder = 32803,
        CmdSelectAll = 32817, CmdUnselectAll = 32805, CmdInvert = 32806, CmdHalf = 32807,
        CmdZoom = 32808, CmdLock = 32809, CmdLine = 32811, CmdCircle = 32812,
        CmdRectangle = 32813, CmdMatrix = 32814,
        CmdRectAdd = 32996, CmdRectDelete = 32997, CmdRectZoom = 32998, CmdRectLock = 32999,
    };
    enum Tab : int { TabFixtures = 0, TabRects = 1 };

    explicit CGroupsPane(UIDataServer& facade, QWidget* parent = nullptr);
    ~CGroupsPane() override;

    CGroupGrid* Grid() const { return grid_; }
    CListBoxCH* GroupsList() const { return groups_; }
    CListBoxCH* RectsList() const { return rects_; }
    QTabBar* Tabs() const { return tabs_; }
    KitToolBar* GroupsToolBar() const { return groupsBar_; }
    KitToolBar* RectsToolBar() const { return rectsBar_; }
    const std::vector<int>& GroupIds() const { return groupIds_; }
    // The area shown: the facade's current one (-1 for none).
    int AreaId() const;
    bool ShowsRects() const;

    // A toolbar button (by its command id).
    void OnCommand(int commandId);
    void Reload();
    // Takes the current area and scene of the facade (none after a load or a reset) and
    // shows that area, or nothing.
    void FollowCurrentArea();
    void SelectGroup(int row);
    void SelectRect(int row);
    void SelectRectFromGrid(int index);
    void AddRectItem(int id);

    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;
    void ApplyLanguage() override;

    // How the pane asks the user; tests answer in their place. The fixture order: true and
    // the ids reordered on OK. The matrix: true and the rows and columns on OK.
    std::function<bool(std::vector<int>& ids)> runFixtureOrder;
    std::function<bool(const std::vector<int>& choices, int& rows, int& columns)> runMatrix;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Empties the groups and rectangles lists and the grid's rectangles.
    void ClearGroupsAndRects();
    void LayOut();
    void SwitchKind(int tab);
    void OnGroupEdited(int row);
    void AddGroup();
    void DeleteGroup();
    void RenameGroup();
    void OrderGroup();
    void LayoutMatrix();
    void ToggleLock(bool fromGroups);
    void DeleteRect();
    void NotifySelection();
    void SetGroupButtons(std::initializer_list<int> indexes, bool enabled);

    UIDataServer& facade_;
    KitToolBar* groupsBar_ = nullptr;
    KitToolBar* rectsBar_ = nullptr;
    QTabBar* tabs_ = nullptr;
    CListBoxCH* groups_ = nullptr;
    CListBoxCH* rects_ = nullptr;
    CGroupGrid* grid_ = nullptr;
    std::vector<int> groupIds_;
    // The area and scene shown, compared with the facade's to see a change (never read).
    const zuvaro::dmx::Area* shownArea_ = nullptr;
    const zuvaro::dmx::Scene* shownScene_ = nullptr;
    bool addRectChecked_ = false;
};
