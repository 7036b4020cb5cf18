#pragma once

#include "layout/CPaneView.h"
#include "client/IPaneLanguage.h"
#include "client/IPanelObserver.h"

#include <functional>
#include <vector>

class JsonRequest;
class UIDataServer;

namespace zuvaro::dmx {
class Area;
}

// The scenes of the shown area, one row per scene in id order: index, name, duration,
// loops, next scene, stop and input port. The user adds, duplicates, deletes, renames
// and reorders scenes here and chooses each scene's loops, follower and port; a port is
// held by at most one scene of the area. Selecting a row makes its scene the current
// scene. In the calendar layout rows are dragged onto the calendar. GUI thread only.
class CScenesPane : public CPaneView, public IPanelObserver, public IPaneLanguage {
public:
    static constexpr unsigned kToolBarResource = 315;
    enum Command : int {
        ID_ADD_SCENE = 32791,
        ID_COPY_SCENE = 32794,
        ID_DELETE_SCENE = 32799,
        ID_RENAME_SCENE = 32796,
        ID_MOVE_SCENE_UP = 32797,
        ID_MOVE_SCENE_DOWN = 32798,
    };
    // Column positions, and the record items they show.
    enum Column : int { ColIndex = 0, ColName, ColDuration, ColLoops, ColNext, ColStop, ColPort };
    enum Item : int { ItemName = 0, ItemDuration, ItemLoops, ItemNext, ItemStop, ItemPort, ItemIndex };
    static constexpr int kMaxLoops = 255;
    static constexpr int kMaxPort = 15;
    static const char* const kPortUsedText;

    struct Links {
        std::function<void()> emptyTimeline;  // the timelines pane empties its track control
    };

    explicit CScenesPane(UIDataServer& facade, QWidget* parent = nullptr);
    ~CScenesPane() override;

    // Registers with the facade and builds the window; the list stays empty until an area
    // becomes current. Once.
    void CreatePane();

    // The area whose scenes are listed and that every request names; -1 for none.
    int AreaId() const { return m_nAreaId; }
    // The areas list was reset before a project load: no area, no rows.
    void ForgetArea();

    void Refill();
    void UpdateLinkColumns();
    void UpdateDurations();
    int GetSelectedSceneId() const;
    void SelectSceneById(int id);
    // The smallest port of the area whose trigger names the scene; 0 for none.
    static int GetScenePort(const zuvaro::dmx::Area* area, int sceneId);

    void OnAddScene();
    void OnCopyScene();
    void OnDeleteScene();
    void OnRenameScene();
    void OnMoveSceneUp();
    void OnMoveSceneDown();

    // Toolbar tooltips and column captions from the language texts.
    void ApplyLanguage() override;

    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;

    Links links;

protected:
    void OnCommand(int commandId) override;

private:
    void AddSceneRow(int id, const QString& name, const zuvaro::dmx::Area* area);
    void AddAndSelect(const char* command, JsonRequest& request);
    void MoveScene(const char* command);
    void OnSelectionChanged();
    void OnValueChanged(QTreeWidgetItem* row, int itemIndex, const QString& text);
    void ChoosePort(int sceneId, const QString& caption);
    void ClearCurrentScene();
    // The ids of the time triggers that start the scene.
    std::vector<int> TimeTriggersOf(int sceneId) const;
    // They go with the scene; the calendar is told.
    void DeleteTimeTriggers(const std::vector<int>& ids);
    // A scene that time triggers, a port or another scene's Next start is deleted only when
    // the user agrees to lose them too; true when nothing starts it.
    bool MayDeleteWithWhatStartsIt(int sceneId, size_t timeTriggers, int port);
    int SceneId(const QTreeWidgetItem* row) const;

    UIDataServer& facade_;
    int m_nAreaId = -1;
    // The areas were listed anew: the next current-area notice refills even for the same id.
    bool areasReloaded_ = false;
};
