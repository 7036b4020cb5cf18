/*
 * Shows the current scene's effects as rows on a time line, with transport buttons and a zoom
 * slider. Observer events lead to FollowCurrentScene, which takes over the scene and its length,
 * and to RebuildRows, which fills the rows from the selected fixtures or the groups pane. Several
 * buttons act through the links callbacks; playback state comes back through facade callbacks that
 * CreatePane installs and the destructor takes down. Drops and effect updates go on only while
 * shownScene_ is still the facade's current scene. Positions are in ticks of 40 ms.
 */
#include "timeline/CTimelinesPane.h"

#include "kit/KitIds.h"
#include "kit/KitResources.h"
#include "layout/CGroupGrid.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"
#include "timeline/EffectAdd.h"
#include "timeline/EffectSpan.h"
#include "timeline/TimelineBlockKey.h"
#include "timeline/TimelineTrackBlock.h"
#include "timeline/TimelineTrackControl.h"
#include "timeline/TimelineTrackControlItem.h"
#include "timeline/TimelineTrackPaintManager.h"

#include "core/model/Effect.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/model/Scene.h"

#include <QAction>
#include <QHBoxLayout>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstring>

// Entry i here, in kTooltipKeys and in actions_ is the same button, and the Btn constants index
// that order, so the lists must change together.
const int CTimelinesPane::kCommandIds[kButtonCount] = {32837, 32838, 32839, 32840, 32842, 32843, 32979, 33000};

namespace {
const char* const kTooltipKeys[CTimelinesPane::kButtonCount] = {
    "ID_TIMELINE_BAR01", "ID_TIMELINE_BAR02", "ID_TIMELINE_BAR03", "ID_TIMELINE_BAR04",
    "ID_TIMELINE_BAR06", "ID_TIMELINE_BAR07", "ID_TIMELINE_BAR08", "ID_TIMELINE_BAR09",
};
}  // namespace

CTimelinesPane::CTimelinesPane(UIDataServer& facade, QWidget* parent) : QWidget(parent), facade_(facade)
{
    KitIds::Set(this, kTemplateId);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 6, 0);
    toolBar_ = new QToolBar(this);
    KitIds::Set(toolBar_, kToolBarId);
    toolBar_->setIconSize(QSize(24, 24));
    for (int i = 0; i < kButtonCount; ++i) {
        actions_[i] = toolBar_->addAction(KitResources::CommandIcon(kCommandIds[i]), KitResources::Caption(kCommandIds[i]));
        KitIds::Set(actions_[i], kCommandIds[i]);
        if (QWidget* button = toolBar_->widgetForAction(actions_[i]))
            button->setFixedSize(30, 30);
    }
    actions_[BtnCompress]->setCheckable(true);
    actions_[BtnPause]->setCheckable(true);
    // The link is looked up at the click, not when connecting, so it may be assigned later, as the
    // defaults below are. An empty link does nothing.
    connect(actions_[BtnSize], &QAction::triggered, this, [this] { if (links.setSceneLength) links.setSceneLength(); });
    connect(actions_[BtnStretch], &QAction::triggered, this,
            [this] { if (links.stretchBlocksToEnd) links.stretchBlocksToEnd(); });
    connect(actions_[BtnRepeat], &QAction::triggered, this,
            [this] { if (links.repeatBlocksToEnd) links.repeatBlocksToEnd(); });
    // The action's check mark has already flipped when triggered arrives, so a rebuild can read
    // the new state.
    connect(actions_[BtnCompress], &QAction::triggered, this, [this] { RebuildRows(); });
    connect(actions_[BtnPlay], &QAction::triggered, this, [this] { OnPlay(); });
    connect(actions_[BtnStop], &QAction::triggered, this, [this] { OnStop(); });
    connect(actions_[BtnPause], &QAction::triggered, this, [this](bool checked) {
        // The pause state is the facade's to flip.
        actions_[BtnPause]->setChecked(!checked);
        OnPause();
    });
    connect(actions_[BtnStep], &QAction::triggered, this, [this] { OnStepFrame(); });
    top->addWidget(toolBar_);
    top->addStretch(1);
    zoom_ = new QSlider(Qt::Horizontal, this);
    KitIds::Set(zoom_, kZoomSliderId);
    zoom_->setRange(1, 100);
    zoom_->setFixedWidth(160);
    connect(zoom_, &QSlider::valueChanged, this, [this](int value) { OnHScroll(value); });
    top->addWidget(zoom_);
    layout->addLayout(top);

    track_ = new TimelineTrackControl(this);
    KitIds::Set(track_, kTrackControlId);
    layout->addWidget(track_, 1);
    track_->SetPaintManager(new TimelineTrackPaintManager);
    KitTrackModel& model = track_->Model();
    // Only the two columns before the time area get a set width; the time area is column 2, the
    // one DropEffect accepts.
    for (int column : {0, 1}) {
        model.SetColumnWidth(column, kColumnWidth);
        model.SetColumnMinWidth(column, kColumnMinWidth);
    }
    // A starting range until FollowCurrentScene brings a scene's own length: 1500 ticks are 60
    // seconds, of which the first 20 are in view.
    model.SetTimeLineRange(0, 1500);
    model.SetViewRange(0, 500);
    model.SetTimeLinePosition(0);
    model.allowRowChange = false;
    model.ClearUndo();
    connect(track_, &KitTrackControl::BlockChanged, this, [this](KitTrackBlock* block) { OnBlockChanged(block); });
    connect(track_, &KitTrackControl::ViewChanged, this, [this] { SyncZoomSlider(); });
    connect(track_, &KitTrackControl::RightClicked, this, [this](KitTrackItem* item, QPoint point) {
        if (links.rightClick)
            links.rightClick(dynamic_cast<TimelineTrackControlItem*>(item), point);
    });
    track_->deleteSelected = [this] {
        if (links.deleteSelectedEffects)
            links.deleteSelectedEffects();
    };
    links.deleteSelectedEffects = [this] { DeleteSelectedEffects(); };
    links.setSceneLength = [this] { SetSceneLength(); };
    links.stretchBlocksToEnd = [this] { StretchBlocksToEnd(); };
    links.repeatBlocksToEnd = [this] { RepeatBlocksToEnd(); };
    links.rightClick = [this](TimelineTrackControlItem* item, QPoint screenPoint) {
        if (!item)
            return;
        // HitTest works in the track's own coordinates, while the menu is given the screen point.
        // If the click is on no timeline block, the cast passes null as the block.
        const QPoint point = track_->mapFromGlobal(screenPoint);
        ShowBlockMenu(item, dynamic_cast<TimelineTrackBlock*>(item->HitTest(point)), screenPoint);
    };

    // Playback goes through the facade and the main fixture grid.
    auto mainGrid = [this] { return MainFixtureGrid(facade_); };
    // The grid is looked up at every call, so no pointer to it is kept. Without a grid the
    // caller's list stays as it was.
    links.selectedFixtureIds = [mainGrid](std::vector<int>& ids) {
        if (CGroupGrid* grid = mainGrid())
            grid->GetSelectedFixtureIds(ids);
    };
    links.stopScene = [mainGrid] {
        if (CGroupGrid* grid = mainGrid())
            grid->StopScene();
    };
    links.playFromTick = [this](int frame) { facade_.PlayFromTick(frame); };
    links.togglePause = [this] { facade_.TogglePause(); };
    links.outputSceneFrameAtTick = [this](int frame) { facade_.OutputSceneFrameAtTick(frame); };

    actions_[BtnStop]->setEnabled(false);
    actions_[BtnPause]->setEnabled(false);
    ApplyLanguage();
    SyncZoomSlider();
}

CTimelinesPane::~CTimelinesPane()
{
    // The callbacks capture this pane and would be left dangling. A pane that never ran CreatePane
    // must leave them alone, since they may belong to another one.
    if (registered_) {
        facade_.RemoveObserver(this);
        facade_.windows.setTimelineStopped = nullptr;
        facade_.windows.setTimelinePosition = nullptr;
        facade_.windows.pauseButtonChecked = nullptr;
        facade_.windows.setPauseButtonChecked = nullptr;
    }
}

void CTimelinesPane::CreatePane()
{
    if (registered_)
        return;
    // Set at once, so a second call neither adds the observer again nor replaces the callbacks.
    registered_ = true;
    facade_.AddObserver(this);
    RegisterEffectAdders();
    // This stores the flag alone, which the transport methods go by; the enabled state of the
    // buttons is changed by SetStopped.
    facade_.windows.setTimelineStopped = [this](bool stopped) { m_stopped = stopped; };
    facade_.windows.setTimelinePosition = [this](int frame) { ShowCursorAt(frame); };
    facade_.windows.pauseButtonChecked = [this] { return PauseChecked(); };
    facade_.windows.setPauseButtonChecked = [this](bool checked) { SetPauseChecked(checked); };
}

void CTimelinesPane::ApplyLanguage()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    for (int i = 0; i < kButtonCount; ++i) {
        const QString text = texts.GetControlText(kTooltipKeys[i]);
        actions_[i]->setToolTip(text);
        actions_[i]->setText(text);
    }
    zoom_->setAccessibleName(texts.GetControlText("ACC_TIMELINE_ZOOM"));
    track_->setAccessibleName(texts.GetControlText("ACC_TIMELINE"));
    // The blocks' captions name their kind in the language, as a rebuild of the rows would.
    KitTrackModel& model = track_->Model();
    // A block without a captionKey keeps the caption it has.
    for (int r = 0; r < model.RecordCount(); ++r)
        for (int b = 0; b < model.Record(r)->Item()->BlockCount(); ++b)
            if (auto* block = dynamic_cast<TimelineTrackBlock*>(model.Record(r)->Item()->Block(b));
                block && !block->captionKey.empty())
                block->caption = texts.GetText(block->captionKey);
    model.RowsChanged();
    // The rows of fixtures whose model is missing are named in the language.
    for (int r = 0; r < model.RecordCount(); ++r)
        if (auto* record = dynamic_cast<CReportViewRecord*>(model.Record(r)); record && record->modelMissing) {
            // One rebuild covers all rows. The loop must end here, because the records it walks
            // over may have been replaced.
            RebuildRows();
            break;
        }
    track_->update();
}

void CTimelinesPane::SetStopped(bool stopped)
{
    for (int i : {BtnSize, BtnStretch, BtnRepeat, BtnCompress, BtnPlay, BtnStep})
        actions_[i]->setEnabled(stopped);
    actions_[BtnStop]->setEnabled(!stopped);
    actions_[BtnPause]->setEnabled(!stopped);
    // The lock is also what DropEffect tests, so no effect can be dropped while the scene plays.
    track_->Model().SetLocked(!stopped);
    track_->update();
}

bool CTimelinesPane::PauseChecked() const { return actions_[BtnPause]->isChecked(); }
void CTimelinesPane::SetPauseChecked(bool checked) { actions_[BtnPause]->setChecked(checked); }

void CTimelinesPane::ClearRows()
{
    // Both lists go together: DropEffect hands timelineRows to the drop, and leftover entries
    // would describe rows that are gone.
    track_->Model().RemoveAllRecords();
    facade_.timelineRows.clear();
}

void CTimelinesPane::Notify(IPanelObserver* sender, int code, intptr_t parameter)
{
    // RebuildRows sends TimelineRowsBuilt with this pane as the sender; its own news is not acted
    // on.
    if (sender == this)
        return;
    if (code == PanelEvent::CurrentSceneChanged || code == PanelEvent::CurrentAreaChanged) {
        // This must be asked before FollowCurrentScene, which makes shownScene_ the current scene
        // and so removes the difference.
        if (ShowsCurrentScene())
            return;
        FollowCurrentScene();
        // Without a scene the rows go at once. The groups pane announces no fixture
        // selection while it shows its rectangles, so there the rows follow the new scene
        // here.
        if (facade_.CurrentSceneId() == -1 || facade_.GroupsPaneTab() == 1)
            RebuildRows();
    } else if (code == PanelEvent::FixturesChanged) {
        // A fixture removed from the project took its rows and its share of the scene along.
        if (!shownScene_)
            return;
        // For an unchanged scene this only renews the time line's length, which the removal may
        // have altered.
        FollowCurrentScene();
        RebuildRows();
    } else if (code == PanelEvent::FixtureSelectionChanged) {
        if (!ShowsCurrentScene())
            FollowCurrentScene();
        // The pointer is borrowed from the sender. RebuildRows copies the list right away and
        // clears the pointer, so it is not used after this call.
        m_pendingSelection = reinterpret_cast<std::vector<int>*>(parameter);
        RebuildRows();
    }
}

bool CTimelinesPane::ShowsCurrentScene() const
{
    // With no scene shown and none current, both pointers are null and this counts as showing it.
    return shownScene_ == facade_.GetCurrentScene();
}

void CTimelinesPane::ShowCurrentScene()
{
    FollowCurrentScene();
    RebuildRows();
}

void CTimelinesPane::FollowCurrentScene()
{
    zuvaro::dmx::Scene* scene = CurrentSceneObject();
    // Compared before shownScene_ is overwritten. When there is no scene, the method stops
    // afterwards and leaves range and view as they were.
    const bool another = scene != shownScene_;
    shownScene_ = scene;
    if (!scene)
        return;
    KitTrackModel& model = track_->Model();
    // The same scene may have a new length, but the user's view and zoom are left alone.
    if (!another) {
        model.SetTimeLineRange(0, scene->timeline_length);
        track_->update();
        return;
    }
    // Another scene shows from its start. The view keeps its width where the scene is as
    // long; in a shorter one it takes the width the slider gives.
    const int zoom = zoom_->value();
    {
        // While this is held, ViewChanged cannot run SyncZoomSlider on a half-changed view; the
        // slider is synced once, after the block.
        const QSignalBlocker hold(track_);
        model.SetTimeLineRange(0, scene->timeline_length);
        const int range = model.TimeLineMax() - model.TimeLineMin();
        // A view 500 ticks wide does not fit a scene of 300, so with the slider at 50 it becomes
        // 150 ticks from the start.
        if (model.ViewWidth() > range)
            model.SetViewRange(model.TimeLineMin(), model.TimeLineMin() + ZoomWidth(zoom, range));
        else
            model.ScrollViewTo(model.ScrollMinimum());
    }
    SyncZoomSlider();
    track_->update();
}

void CTimelinesPane::RebuildRows()
{
    std::vector<int> ids;
    if (facade_.GroupsPaneTab() == 1) {
        facade_.GetGroupsPaneFixtureIds(ids);
        BuildRectRows(ids);
    } else {
        // A list that came with the selection event goes before asking the grid, which is the way
        // for rebuilds started by other causes.
        if (m_pendingSelection)
            ids = *m_pendingSelection;
        else if (links.selectedFixtureIds)
            links.selectedFixtureIds(ids);
        BuildFixtureRows(ids);
    }
    // Cleared in both branches, so a list passed while the rectangles are shown is not kept for a
    // later rebuild.
    m_pendingSelection = nullptr;
    bool hasRows = track_->Model().RecordCount() > 0;
    // This is the address of a local variable, so observers must read it during the call and not
    // keep it.
    facade_.NotifyObservers(this, PanelEvent::TimelineRowsBuilt, reinterpret_cast<intptr_t>(&hasRows));
}

// Triggering the action flips its check mark and runs the connected rebuild, just as a click does;
// calling RebuildRows alone would leave the mark unchanged.
void CTimelinesPane::OnCompress() { actions_[BtnCompress]->trigger(); }

void CTimelinesPane::ShowCursorAt(int frame)
{
    KitTrackModel& model = track_->Model();
    model.SetTimeLinePosition(frame);
    // The view follows the playing cursor a page at a time.
    model.FollowPosition(std::max(frame, model.TimeLineMin()));
}

// ---- zoom ----

int CTimelinesPane::ZoomWidth(int position, int range)
{
    // A higher position gives a narrower view, down to a hundredth of the range. With a range of
    // 1500, position 50 gives 750 and position 100 gives 0, which is raised to 15.
    int width = int((1 - position / 100.0) * range);
    if (width < range / 100.0)
        width = int(range / 100.0);
    return width;
}

void CTimelinesPane::OnHScroll(int position)
{
    KitTrackModel& model = track_->Model();
    const int width = ZoomWidth(position, model.TimeLineMax() - model.TimeLineMin());
    // The view keeps its start while the new width fits. Otherwise its end stops at the time
    // line's end and the start moves left: start 1000 and width 750 in 1500 ticks give 750..1500.
    const int end = std::min(model.ViewStart() + width, model.TimeLineMax());
    int start = end - width;
    int viewEnd = end;
    // A view must reach at least tick 25, one second. With a range of 1500 and the slider at 100,
    // a view from 0 would end at 15 and is widened to 0..25.
    if (viewEnd < 25) {
        start = std::max(0, start);
        viewEnd = 25;
    }
    // The slider stays where the user put it: its position is not worked back from the view.
    const QSignalBlocker hold(track_);
    model.SetViewRange(start, viewEnd);
    track_->update();
}

void CTimelinesPane::SyncZoomSlider()
{
    KitTrackModel& model = track_->Model();
    if (model.ViewEnd() < 25) {
        // Held so that ViewChanged does not call this method again from within itself.
        const QSignalBlocker hold(track_);
        model.SetViewRange(std::max(0, model.ViewStart()), 25);
    }
    const int range = model.TimeLineMax() - model.TimeLineMin();
    const int width = model.ViewEnd() - model.ViewStart();
    // A view that kept the slider's width (scrolled or followed) keeps the slider's position;
    // so does the one-second view that the narrowest positions all widen to.
    const int own = ZoomWidth(zoom_->value(), range);
    // For example, in 2000 ticks position 99 gives a width of 20, which OnHScroll widens to 0..25.
    // As 20 is within 25, the slider stays at 99 and does not jump to 100.
    if (range > 0 && (width == own || (model.ViewEnd() == 25 && own <= width)))
        return;
    int position = 100;
    // A time line of no length shows everything there is.
    if (range > 0 && model.ViewEnd() > 25)
        position = int((1 - double(width) / range) * 100);
    // Without the hold, the new position would go through OnHScroll and alter the view it was
    // worked out from.
    const QSignalBlocker hold(zoom_);
    // This reverses ZoomWidth: 750 of 1500 ticks gives 50. A view of the whole range gives 0,
    // which the slider's own range raises to 1.
    zoom_->setValue(position);
}

// ---- transport ----

void CTimelinesPane::OnPlay()
{
    if (m_stopped && links.playFromTick)
        links.playFromTick(track_->Model().TimeLinePosition());
}

void CTimelinesPane::OnStop()
{
    if (m_stopped || facade_.CurrentSceneId() == -1)
        return;
    if (links.stopScene)
        links.stopScene();
    // A stop may come during a pause, so the mark is cleared here and does not carry over to the
    // next play.
    SetPauseChecked(false);
}

void CTimelinesPane::OnPause()
{
    if (!m_stopped && links.togglePause)
        links.togglePause();
}

void CTimelinesPane::OnStepFrame()
{
    KitTrackModel& model = track_->Model();
    const int frame = model.TimeLinePosition();
    zuvaro::dmx::Scene* scene = facade_.GetCurrentScene();
    if (!scene)
        return;
    // The frame under the cursor is put out first and the cursor then moves on, so it stands on
    // the next frame to show. With a duration of 100, the step at 99 puts out 99 and moves to 100;
    // the next step puts out nothing and returns to 0.
    if (frame < scene->timeline_duration) {
        if (links.outputSceneFrameAtTick)
            links.outputSceneFrameAtTick(frame);
        ShowCursorAt(frame + 1);
    } else {
        ShowCursorAt(0);
    }
}

// ---- drops and block changes ----

void CTimelinesPane::DropEffect(EffectDropInfo& drop)
{
    KitTrackModel& model = track_->Model();
    // Only the current scene, shown on the rows, takes an effect.
    if (model.IsLocked() || facade_.CurrentSceneId() == -1 || !ShowsCurrentScene())
        return;
    // The point arrives in screen coordinates and is converted in place, since TrackToPosition and
    // HitTest both need it in the track's own. The caller's drop is changed even when it is
    // refused further down.
    drop.point = track_->mapFromGlobal(drop.point);
    drop.position = model.TrackToPosition(drop.point.x());
    drop.areaId = facade_.CurrentAreaId();
    drop.sceneId = facade_.CurrentSceneId();
    drop.rows = facade_.timelineRows;
    const KitTrackModel::Hit hit = model.HitTest(drop.point);
    KitTrackRecord* record = model.Record(hit.record);
    // A drop counts only in the time area of an existing row, and only where no block lies under
    // it.
    if (!record || hit.column != 2 || hit.block)
        return;
    auto* item = dynamic_cast<TimelineTrackControlItem*>(record->Item());
    if (!item)
        return;
    // The first effect of an empty row starts at 0, wherever in the row it was dropped.
    if (item->BlockCount() == 0)
        drop.position = 0;
    item->AddEffectAt(drop);
}

void CTimelinesPane::OnBlockChanged(KitTrackBlock* changed)
{
    auto* block = dynamic_cast<TimelineTrackBlock*>(changed);
    if (!block)
        return;
    // Runs before the markers and the update are worked out, so any change it makes to this block
    // is included in them.
    if (auto* row = dynamic_cast<TimelineTrackControlItem*>(block->Row()))
        row->ChainStaticColorsAround(block);
    if (block->startMarker) {
        // The markers follow the block's two ends: position 100 and length 50 put them at 100 and
        // 150, each captioned with its own frame.
        block->startMarker->position = block->position;
        block->startMarker->caption = TimelineTrackPaintManager::FormatFrames(block->position);
    }
    if (block->endMarker) {
        block->endMarker->position = block->position + block->length;
        block->endMarker->caption = TimelineTrackPaintManager::FormatFrames(block->position + block->length);
    }
    // A block of rows that no longer show the current scene names no effect of it.
    zuvaro::dmx::Effect* effect = ShowsCurrentScene() ? block->GetEffect() : nullptr;
    if (effect) {
        // Span and fade go to the engine as one update of the effect.
        const TimelineBlockKey key = block->Key();
        JsonRequest update;
        update.AddInt("area_id", key.areaId);
        update.AddInt("scene_id", key.sceneId);
        update.AddInt("id", key.effectId);
        // Ticks become milliseconds here: position 25 and length 50 are given as 1000 and 3000.
        AddEffectSpan(*effect, block->position * 40, (block->position + block->length) * 40, update);
        // Only the two static kinds send a fade, as a whole number in thousandths of a percent: a
        // fraction of 0.5 is sent as 50000. The names are C strings, so their text is compared and
        // not their pointers.
        if (std::strcmp(effect->ClassName(), zuvaro::dmx::EffectStaticForRGB::kClassName) == 0 ||
            std::strcmp(effect->ClassName(), zuvaro::dmx::EffectStaticForSingle::kClassName) == 0)
            update.AddInt("fade_percent", int(block->fadeFraction * 100000.0));
        facade_.Send("SceneUpdateEffect", update);
    }
    // Reached even when the block names no effect and nothing was sent, so the scene and the link
    // still hear of the change.
    facade_.UpdateScene();
    if (links.blockChanged)
        links.blockChanged(block);
}
