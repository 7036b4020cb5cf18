#pragma once

#include "layout/CPaneView.h"
#include "client/IPaneLanguage.h"
#include "client/IPanelObserver.h"

#include <functional>

class CScenesPane;
class UIDataServer;

// The areas list: one row per area in id order, with the area's fixtures beneath it as a
// read-only tree (model rows in byte order, then the fixtures of each model). The user
// inserts, deletes, renames and reorders areas here; selecting a row makes its area the
// current area of the program. GUI thread only.
class CAreasPane : public CPaneViewArea, public IPanelObserver, public IPaneLanguage {
public:
    static constexpr unsigned kToolBarResource = 311;
    enum Command : int {
        ID_INSERT_AREA = 32784,
        ID_DELETE_AREA = 32785,
        ID_RENAME_AREA = 32786,
        ID_MOVE_AREA_UP = 32790,
        ID_MOVE_AREA_DOWN = 32789,
    };
    // Column positions.
    enum Column : int { ColName = 0, ColAddress, ColId, ColFade, ColDimmer };

    // What a reset reaches in the panes that depend on the current area; an empty entry
    // is skipped.
    struct Links {
        std::function<void()> reloadGroups;   // the groups pane reloads for the current area
        std::function<void()> emptyTimeline;  // the timelines pane empties its track control
    };

    explicit CAreasPane(UIDataServer& facade, QWidget* parent = nullptr);
    ~CAreasPane() override;

    // Registers with the facade, builds the window and lists the areas; once.
    void CreatePane(CScenesPane* scenesPane);

    void Refresh();
    int GetSelectedAreaId() const;
    int GetNeighbourAreaId() const;
    void SelectAreaById(int id);

    void OnInsertArea();
    void OnDeleteArea();
    void OnRenameArea();
    void OnMoveAreaUp();
    void OnMoveAreaDown();

    // Before a project is loaded: the panes that follow the current area start empty.
    void ResetView() override;
    // Toolbar tooltips and column captions from the language texts.
    void ApplyLanguage() override;

    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;

    Links links;

protected:
    void OnCommand(int commandId) override;

private:
    void AddFixtureChildren(QTreeWidgetItem* areaRow);
    void MoveArea(const char* command);
    void OnSelectionChanged();
    void OnValueChanged(QTreeWidgetItem* row, int itemIndex, const QString& text);
    QTreeWidgetItem* SelectedTopRow() const;

    UIDataServer& facade_;
    CScenesPane* m_pScenesPane = nullptr;
};
