#pragma once

#include "client/IPaneLanguage.h"
#include "client/IPanelObserver.h"
#include "timeline/EffectDropInfo.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QSlider;
class QToolBar;
class EventData;
class KitTrackBlock;
class TimelineTrackBlock;
class TimelineTrackControl;
class TimelineTrackControlItem;
class UIDataServer;
namespace zuvaro::dmx {
class Fixture;
class FixtureModel;
class Scene;
}

// The timelines pane: a toolbar of eight buttons, a zoom slider and the track control that
// shows the current scene's effects as blocks, one row per channel group of each selected
// fixture (or group of fixtures with the same effects), or one row per rectangle.
class CTimelinesPane : public QWidget, public IPanelObserver, public IPaneLanguage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 350;
    static constexpr int kTrackControlId = 1033;
    static constexpr int kToolBarId = 0xE800;
    static constexpr int kZoomSliderId = 1034;
    // The caption and channel columns: their width at the start and the narrowest a drag
    // may make them.
    static constexpr int kColumnWidth = 120;
    static constexpr int kColumnMinWidth = 80;
    // Toolbar buttons by index.
    enum Button { BtnSize, BtnStretch, BtnRepeat, BtnCompress, BtnPlay, BtnStop, BtnPause, BtnStep, kButtonCount };
    static const int kCommandIds[kButtonCount];

    // What the pane reaches in other windows; an empty entry does nothing.
    struct Links {
        std::function<void(std::vector<int>& ids)> selectedFixtureIds;  // the main grid's, ascending
        std::function<void()> stopScene;                                // the main grid stops the scene
        std::function<void(int frame)> playFromTick;
        std::function<void()> togglePause;
        std::function<void(int frame)> outputSceneFrameAtTick;
        std::function<void()> deleteSelectedEffects;
        std::function<void()> setSceneLength;
        std::function<void()> stretchBlocksToEnd;
        std::function<void()> repeatBlocksToEnd;
        std::function<void(KitTrackBlock* block)> blockChanged;  // after the pane's own handling
        std::function<void(TimelineTrackControlItem* item, QPoint screenPoint)> rightClick;
    };

    explicit CTimelinesPane(UIDataServer& facade, QWidget* parent = nullptr);
    ~CTimelinesPane() override;

    // Registers with the facade (once) and takes the facade's timeline links.
    void CreatePane();
    void Notify(IPanelObserver* sender, int code, intptr_t parameter) override;
    void RebuildRows();
    void DropEffect(EffectDropInfo& drop);
    // Toolbar tooltips from the language texts.
    void ApplyLanguage() override;
    // Locks the blocks and the buttons that change the scene while it plays.
    void SetStopped(bool stopped);
    void ClearRows();
    // Takes the facade's current area and scene and rebuilds the rows: none without a scene.
    void ShowCurrentScene();
    // The rows are of the facade's current scene, whatever ids it and its area hold now.
    bool ShowsCurrentScene() const;

    // Row building.
    void BuildRectRows(const std::vector<int>& ids);
    void BuildFixtureRows(std::vector<int> ids);
    int FilterFixturesOutsideRects(std::vector<int>& ids);
    void BuildGroupedFixtureRows(const std::vector<int>& ids);
    void BuildSingleFixtureRows(const std::vector<int>& ids);
    // The rows of a fixture whose model is not registered here: one per track its role
    // holds (at least one), showing its effects, locked.
    void AddMissingModelRows(const zuvaro::dmx::Fixture& fixture);
    void AddFixtureGroupRows(zuvaro::dmx::FixtureModel* model, const QString& modelName,
                             const std::vector<QString>& captions, const std::vector<int>& group);
    void AddFixtureRows(zuvaro::dmx::FixtureModel* model, const QString& modelName,
                        const std::vector<QString>& captions, int fixtureId);

    // Zoom: the slider's own moves set the view and leave the slider where the user put it;
    // a view changed by the track control moves the slider, unless it still shows the width
    // the slider's position gives.
    void OnHScroll(int position);
    void SyncZoomSlider();
    // The view width (frames) that a slider position gives on a time line of `range` frames.
    static int ZoomWidth(int position, int range);
    // Toolbar.
    void OnCompress();
    void OnPlay();
    void OnStop();
    void OnPause();
    void OnStepFrame();
    // Puts the time line cursor at a frame; the view moves on when the frame lies outside it.
    void ShowCursorAt(int frame);
    // A block was moved or resized: its effect follows.
    void OnBlockChanged(KitTrackBlock* block);
    // Block commands: the selected blocks' effects leave every fixture of their rows;
    // Copy keeps the selected blocks' effects as they are, and Paste puts copies of them
    // behind the blocks of a row of the same channel in the scene shown.
    void DeleteSelectedEffects();
    void CopySelectedBlocks(const QString& channelCaption);
    void CopyEffectLink(TimelineTrackControlItem* item);
    // Something was copied, and the rows show the current scene.
    bool CanPaste() const;
    // The menu of a right click on a row: Delete, Edit and Copy on a block, else Paste.
    void ShowBlockMenu(TimelineTrackControlItem* item, TimelineTrackBlock* block, QPoint screenPoint);
    // Scene commands: the last effect of every track stretched, or repeated, up to the
    // scene's end; the scene's length asked in a dialog.
    void StretchBlocksToEnd();
    void RepeatBlocksToEnd();
    void SetSceneLength();

    // One copied block: its effect as the engine gave it at the copy (every setting), the
    // type that makes an effect of its class, its length in ticks and its row's channel.
    struct CopiedBlock {
        std::string effect;
        std::string effectType;
        int length = 0;
        QString channelCaption;
    };
    const std::vector<CopiedBlock>& CopiedBlocks() const { return m_copiedBlocks; }

    TimelineTrackControl* TrackControl() const { return track_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* Action(int button) const { return actions_[button]; }
    QSlider* ZoomSlider() const { return zoom_; }
    bool IsStopped() const { return m_stopped; }
    // The scene whose rows are shown (null for none); only compared, never read.
    const zuvaro::dmx::Scene* ShownScene() const { return shownScene_; }
    bool PauseChecked() const;
    void SetPauseChecked(bool checked);
    Links links;

private:
    void FollowCurrentScene();
    void SendSceneCommand(const char* command);
    // The frame from which the row's tracks are free up to the scene's end (sceneLength
    // frames); -1 when a block reaches the end, or without an answer.
    int FreeTailOfRow(const std::vector<int>& ids, int meta, int sceneLength);
    // The facade's current scene, fetched and kept when it has none yet.
    zuvaro::dmx::Scene* CurrentSceneObject();
    void AddBlock(TimelineTrackControlItem* item, EventData* reply, bool rectRow, const QString& modelName, int metaId);
    int AddRow(const QString& caption, const QString& channel, uint32_t data, const std::vector<int>& ids,
               TimelineTrackControlItem** item);

    UIDataServer& facade_;
    TimelineTrackControl* track_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* actions_[kButtonCount] = {};
    QSlider* zoom_ = nullptr;
    bool registered_ = false;
    bool m_stopped = true;
    // The scene object the rows show, to know when the rows must follow; every request
    // takes the facade's current ids at the time it is sent.
    const zuvaro::dmx::Scene* shownScene_ = nullptr;
    std::vector<CopiedBlock> m_copiedBlocks;
    std::vector<int>* m_pendingSelection = nullptr;
};
