#pragma once

#include "client/IPlaybackGrid.h"
#include "layout/CGroupGridModel.h"
#include "client/IPanelObserver.h"
#include "client/PlaybackEventCodes.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class EventData;
class JsonRequest;
class KitTimers;
class QScrollBar;
class UIDataServer;

// The fixture grid: the fixtures of an area as boxes on a plane, selected, moved, grouped
// into matrix rectangles and, while a scene plays, coloured live. Its state and geometry
// are those of CGroupGridModel (public, written directly by the windows that embed it,
// which repaint it with update()); this class adds the window: painting into a back
// buffer, scroll bars, the mouse, the hover label and context menu, and the engine
// requests.
//
// Threads: everything runs on the GUI thread except OnPlayEvent, which the engine calls
// on its playback thread for the frames of a playing scene. The cells, their live colours
// and the rectangle frames are guarded by one lock (Lock()), never held while a request
// or an engine event is sent.
class CGroupGrid : public QWidget, public IPanelObserver, public IPlaybackGrid, public CGroupGridModel, public KitAccessibleItems {
    Q_OBJECT
public:
    // What the embedding window offers the grid; an empty entry does nothing unless noted.
    struct Host {
        // The groups toolbar's button at that index (separators not counted) enabled.
        std::function<void(int index, bool enabled)> enableGroupButton;
        // The rectangles toolbar's add toggle: checked?, and unchecking it.
        std::function<bool()> addRectToggleChecked;
        std::function<void()> uncheckAddRectToggle;
        // The rectangles toolbar's delete button disabled.
        std::function<void()> disableRectDelete;
        // A rectangle clicked on the grid: its row selected in the embedding list.
        std::function<void(int index)> selectRectFromGrid;
        // The engine took a drawn rectangle: list it under the id. Empty: the grid appends
        // the id to its rectangle ids itself.
        std::function<void(int id)> addRectItem;
        // The area editor rebuilds its list after fixtures were assigned.
        std::function<void()> loadAreaList;
        // Shows the context menu for a fixture at a global point; returns the chosen
        // command id (0: none). Empty: a real popup menu.
        std::function<int(QPoint global, bool uuidEnabled)> runContextMenu;
    };

    // Groups toolbar button indexes.
    enum GroupButton : int {
        ButtonAdd = 0, ButtonDelete = 1, ButtonRename = 2, ButtonFixturesOrder = 3,
        ButtonLine = 10, ButtonCricle = 11, ButtonRectangle = 12, ButtonMatrix = 13,
    };
    static constexpr int kHoverTimer = 1;
    static constexpr int kHoverPeriodMs = 500;
    static constexpr int kSetUuidCommand = 32929;

    explicit CGroupGrid(UIDataServer& facade, QWidget* parent = nullptr);
    ~CGroupGrid() override;

    Host host;

    // Loading -----------------------------------------------------------------------------
    // Replaces the cells with those of the fixtures (ids the engine does not know are
    // skipped), reports the empty selection and restarts the hover timer.
    void SetFixtures(const std::vector<int>& fixtureIds);
    // The fixtures of the engine's area; nothing changes for an unknown area.
    void ShowArea(int areaId);

    // Queries -----------------------------------------------------------------------------
    // Appends the selected fixture ids (ascending) to out.
    void GetSelectedFixtureIds(std::vector<int>& out) const;
    // Appends the ids of the unselected cells (ascending) to dimmedFixtureIds.
    void CollectUnselectedFixtureIds();

    // Selection (each reports the selection and repaints) ---------------------------------
    void SelectAll();
    void UnselectAll();
    void InvertSelection();
    void HalfSelect();
    // Selects exactly the listed ids that have cells; reports the list as given.
    void SelectFixtures(const std::vector<int>& fixtureIds);
    // Tells the toolbar and, when the scenes list has rows, every observer (code 8).
    void NotifySelectionChanged(const std::vector<int>* fixtureIds);
    void UpdateGroupToolbar(int selectedCount);

    // Area editor: puts the fixtures into the area and out of every other but area 1.
    void AddFixturesToEditedArea(const std::vector<int>& fixtureIds, int areaId);

    // Rectangles: asks the engine to add the rectangle to the current area; the grid's
    // last rectangle is removed again when the engine refuses.
    void AddRect(int id, const GridRect& rect);

    // Layouts of the selected fixtures, and a matrix of the given ones.
    void LayoutLine();
    void LayoutCircle();
    void LayoutRectangle();
    void LayoutMatrix(int rows, int columns, const std::vector<int>& fixtureIds);

    // Playback ----------------------------------------------------------------------------
    // Plays the facade's current scene of its current area; Stop stops the scene it played.
    void PlayScene() override;
    void StopScene();
    void PauseScene() override;
    void ContinueScene() override;
    // The "ScenePlay" callback (any thread).
    void OnPlayEvent(EventData* event);
    // Live colours from a frame's universes / rectangle pictures, under the lock.
    void ApplyFrameColors(const UniverseTable* universes) override;
    void ApplyRectImages(const FrameImages* images);
    // Draws the live picture now (GUI thread).
    void Redraw() override;
    // The played-frame counter that the cursor events count on from.
    int FrameCounter() const { return events_.playedFrames.load(); }
    void SetFrameCounter(int frame) override { events_.playedFrames = frame; }

    // Window ------------------------------------------------------------------------------
    std::mutex& Lock() { return lock_; }
    // The drawing area (the window without its scroll bars).
    QSize ClientSize() const;
    // The picture last composed (what the window shows).
    const QImage& BackBuffer() const { return backBuffer_; }
    // Composes the picture into the back buffer as a paint would, and returns it.
    const QImage& RenderBackBuffer();
    QScrollBar* VerticalBar() const { return vbar_; }
    QScrollBar* HorizontalBar() const { return hbar_; }
    bool HoverTimerActive() const;
    // One tick of the hover timer with the cursor at a client point.
    void HoverTick(QPoint client);
    // The hover label's text for the hover fixture, from the engine ("" when it fails).
    QString HoverLabelText();
    // A right click at a client point (the context menu of the fixture there).
    void ContextClick(QPoint client);

    // Cells and rectangles as painted, under the lock.
    int AccessibleItemCount() const override;
    bool AccessibleItem(int index, Item& out) const override;
    int AccessibleItemAt(QPoint point) const override;

    // Mouse, by client point (what the window's mouse events call).
    void LeftButtonDown(QPoint p);
    void MouseMove(QPoint p);
    void LeftButtonUp(QPoint p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct HoverText;
    void ComposeNormal(QImage& image);
    void ComposeLive(QImage& image);
    void EnsureBackBuffer();
    void LayoutScrollBars();
    void UpdateScrollBars();
    void OnScrollValue(Qt::Orientation orientation, int value);
    void ReportSelection();
    bool GroupsPaneShowsRects() const;
    bool ScenesListHasRows() const;
    std::vector<int> EditedAreaFixtureIds();
    void Layout(int method);
    void SendLayout(JsonRequest& request);
    void FixtureButtonDown(QPoint p);
    void FixtureMouseMove(QPoint p);
    void FixtureButtonUp();
    void RectButtonDown(QPoint p);
    void RectMouseMove(QPoint p);
    void RectButtonUp();

    UIDataServer& facade_;
    // The area and scene that PlayScene started.
    int playedAreaId_ = -1;
    int playedSceneId_ = -1;
    std::mutex lock_;
    QImage backBuffer_;
    bool liveFramePending_ = false;  // Redraw composed a frame that the next paint shows
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    KitTimers* timers_ = nullptr;
    PlaybackEventCodes events_;
    // Lets the playback callback find out that the grid is gone.
    std::shared_ptr<CGroupGrid*> self_;
};

// The main fixture grid that the facade plays through; null while there is none.
CGroupGrid* MainFixtureGrid(const UIDataServer& facade);
