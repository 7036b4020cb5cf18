// The timelines pane's commands on blocks (delete, edit, copy and paste) and on the
// scene as a whole (stretch, repeat and length).
#include "timeline/CTimelinesPane.h"

#include "kit/KitContextMenu.h"
#include "kit/KitTrackModel.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"
#include "timeline/CDurationDialogV2.h"
#include "timeline/EffectRequests.h"
#include "timeline/TimelineBlockKey.h"
#include "timeline/TimelineTrackBlock.h"
#include "timeline/TimelineTrackControl.h"
#include "timeline/TimelineTrackControlItem.h"
#include "core/effects/EffectTypeFactory.h"
#include "core/model/Scene.h"

#include <QApplication>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace {

// The "effect_type" that makes an effect of the class on a channel group; empty for none.
std::string EffectTypeOf(const std::string& className)
{
    using zuvaro::dmx::EffectTarget;
    // The two targets are searched in turn and the first type whose class name matches wins. The
    // result does not tell which target matched; a paste takes the channel group from the row it
    // lands on.
    for (EffectTarget target : {EffectTarget::kRgbGroup, EffectTarget::kSingleGroup})
        for (const char* type : {"static", "gradient", "curve", "colormixing"})
            if (const char* name = zuvaro::dmx::EffectTypeFactory::ClassNameFor(target, type); name && className == name)
                return type;
    // CopySelectedBlocks leaves out a block whose type comes back empty.
    return {};
}

// The block's key; a key that does not read names channel group 0.
TimelineBlockKey KeyOf(const TimelineTrackBlock& block)
{
    // Only a channel group of -1 is replaced. The area, scene and effect ids go on as the block
    // gave them.
    TimelineBlockKey key = block.Key();
    if (key.metaId == -1)
        key.metaId = 0;
    return key;
}

}  // namespace

// Sends one DelEffect for each id of a selected block's row, then takes the block out of the row
// itself, so the rows need no rebuild.
void CTimelinesPane::DeleteSelectedEffects()
{
    // Blocks of rows that no longer show the current scene name no effect of it.
    if (!ShowsCurrentScene())
        return;
    KitTrackModel& model = track_->Model();
    // The loop iterates over its own list because Deselect below changes the model's selection
    // while it runs.
    const std::vector<KitTrackBlock*> selected = model.SelectedBlocks();
    for (KitTrackBlock* selectedBlock : selected) {
        auto* block = dynamic_cast<TimelineTrackBlock*>(selectedBlock);
        KitTrackItem* row = block ? block->Row() : nullptr;
        if (!row)
            continue;
        // The ids in the requests come from the block's key, not from the facade's current ids;
        // the check at the top makes sure that the rows still belong to the scene shown.
        const TimelineBlockKey key = KeyOf(*block);
        const int rowIndex = row->Record() ? row->Record()->GetIndex() : -1;
        // AddRow files the ids under the record's index. When there is no entry, no request goes
        // out, but the block still leaves the row.
        const auto info = facade_.timelineRows.find(rowIndex);
        if (info != facade_.timelineRows.end()) {
            for (int id : info->second.ids) {
                // The effect is the same in each request and only the track differs: a grouped row
                // of fixtures 3, 4 and 7 sends three requests. With groups pane tab 1 the id is a
                // rectangle's.
                JsonRequest request;
                request.AddInt("area_id", key.areaId);
                request.AddInt("scene_id", key.sceneId);
                request.AddInt("effect_id", key.effectId);
                request.AddInt("meta_id", key.metaId);
                TimelineTrackControlItem::AddTrack(request, facade_.GroupsPaneTab() == 1, id);
                facade_.Send("DelEffect", request, [](EventData*) {});
            }
        }
        // Deselected first, so that the selection holds no block that has left its row.
        model.Deselect(block);
        row->Remove(block);
        facade_.UpdateScene();
    }
    track_->update();
}

// Replaces the earlier copies with the selected blocks' effects and labels each with the given
// caption, which CopyEffectLink compares with the caption of the row it pastes on.
void CTimelinesPane::CopySelectedBlocks(const QString& channelCaption)
{
    // Cleared before the check, so a copy tried on outdated rows leaves nothing to paste.
    m_copiedBlocks.clear();
    if (!ShowsCurrentScene())
        return;
    KitTrackModel& model = track_->Model();
    for (KitTrackBlock* selectedBlock : model.SelectedBlocks()) {
        auto* block = dynamic_cast<TimelineTrackBlock*>(selectedBlock);
        if (!block || !block->Row())
            continue;
        // The effect as it is now: what later happens to it or its scene changes no copy.
        const TimelineBlockKey key = KeyOf(*block);
        // This request names the effect as "id", whereas DelEffect calls it "effect_id".
        JsonRequest request;
        request.AddInt("area_id", key.areaId);
        request.AddInt("scene_id", key.sceneId);
        request.AddInt("id", key.effectId);
        CopiedBlock copied;
        // The callback fills a local variable that is read right after Send, so this relies on the
        // reply being delivered before Send returns.
        facade_.Send("SceneGetEffect", request, [&copied](EventData* reply) {
            copied.effect = reply->json;
            copied.effectType = EffectTypeOf(reply->GetString("class_name"));
            // Ticks are milliseconds and the length is in frames: with 40 ms frames, tick_s 2000
            // and tick_e 5000 give 75.
            copied.length = (reply->GetInt("tick_e") - reply->GetInt("tick_s")) / kFrameMs;
        });
        // Empty both when no reply came and when the effect's class has no type to make it again.
        if (copied.effectType.empty())
            continue;
        copied.channelCaption = channelCaption;
        m_copiedBlocks.push_back(std::move(copied));
    }
    model.ClearSelection();
    track_->update();
}

bool CTimelinesPane::CanPaste() const
{
    // The menu uses this to enable Paste, and CopyEffectLink checks it again before it changes
    // anything.
    return !m_copiedBlocks.empty() && facade_.CurrentSceneId() != -1 && ShowsCurrentScene();
}

// Pastes the copies one behind the other at the end of the row's effects. The first one that does
// not fit ends the paste, and those already placed stay.
void CTimelinesPane::CopyEffectLink(TimelineTrackControlItem* item)
{
    if (facade_.timelineRows.empty() || !item || !item->Record() || !CanPaste())
        return;
    // Copies of effects go to fixture tracks only; a rectangle row takes none.
    if (facade_.GroupsPaneTab() == 1)
        return;
    KitTrackRecord* record = item->Record();
    const auto info = facade_.timelineRows.find(record->GetIndex());
    const std::vector<int> ids = info != facade_.timelineRows.end() ? info->second.ids : std::vector<int>{};
    // On fixture rows the record's data is the channel group's index. On rectangle rows it is the
    // rectangle id, which the tab check above keeps out.
    const int meta = static_cast<int>(record->Data());
    const QString caption = record->Caption(1);
    if (ids.empty())
        return;
    bool pasted = false;
    for (const CopiedBlock& entry : m_copiedBlocks) {
        // All copies of one copy command share a caption, so a mismatch ends the loop instead of
        // skipping one entry.
        if (entry.channelCaption != caption)
            break;
        // Behind the last block of the row, when the scene has room for the copy there.
        const zuvaro::dmx::Scene* scene = facade_.GetCurrentScene();
        // Asked anew for each copy, because the one before has taken part of the free tail. In a
        // scene of 1500 frames free from 1000, copies of 200 and 400 frames give 1000 to 1200 for
        // the first; the second would end at 1600 and is not pasted. Without a scene the start is
        // -1, which also keeps the next test from reading the null scene.
        const int start = scene ? FreeTailOfRow(ids, meta, scene->timeline_length) : -1;
        if (start < 0 || start + entry.length > scene->timeline_length)
            break;
        EventData copied(entry.effect);
        // The start is passed in frames but the length in milliseconds.
        const NewEffectPlace place{ids, false, meta, start, entry.length * kFrameMs};
        // The new effect gets its own identity and times; every other setting of the copied effect
        // is carried over as it stands.
        const int effectId = MakeSceneEffect(facade_, place, entry.effectType.c_str(), [&copied](JsonRequest& keys) {
            static const std::set<std::string> kOwnKeys = {"object", "id", "tick_s", "tick_e", "class_name"};
            if (!copied.doc.IsObject())
                return;
            for (const auto& member : std::as_const(copied.doc).GetObject()) {
                const std::string name(member.name.GetString(), member.name.GetStringLength());
                if (!kOwnKeys.count(name))
                    keys.AddValue(name.c_str(), member.value);
            }
        });
        if (effectId < 0)
            break;
        // The effect made above is linked in one request to all fixtures of the row, so they share
        // a single effect id.
        JsonRequest link;
        link.AddInt("area_id", facade_.CurrentAreaId());
        link.AddInt("scene_id", facade_.CurrentSceneId());
        link.AddInt("meta_id", meta);
        link.AddInt("effect_id", effectId);
        link.AddIntArray("fixture_ids", ids);
        facade_.Send("AddEffectBatch", link, [](EventData*) {});
        pasted = true;
    }
    if (!pasted)
        return;
    facade_.UpdateScene();
    // Comes last, since item and record belong to the rows that were shown before the rebuild.
    RebuildRows();
}

// Reads the free spans of the row's channel group on all its fixtures and returns the start of the
// last one. With 40 ms frames, spans 0 to 10000 and 40000 to 60000 in a scene of 1500 frames give
// 1000, as 60000 / 40 is the scene's end.
int CTimelinesPane::FreeTailOfRow(const std::vector<int>& ids, int meta, int sceneLength)
{
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("scene_id", facade_.CurrentSceneId());
    request.AddInt("effect_id", -1);
    request.AddInt("meta_id", meta);
    request.AddIntArray("fixture_ids", ids);
    std::vector<int> starts;
    std::vector<int> ends;
    facade_.Send("SceneGetEffectParttimes", request, [&](EventData* reply) {
        reply->GetIntArray("parttime_s", starts);
        reply->GetIntArray("parttime_e", ends);
    });
    // Relies on the last span listed being the latest. If it ends before the scene does, a block
    // occupies the end and there is no tail.
    if (starts.empty() || ends.size() != starts.size() || ends.back() / kFrameMs != sceneLength)
        return -1;
    return starts.back() / kFrameMs;
}

void CTimelinesPane::ShowBlockMenu(TimelineTrackControlItem* item, TimelineTrackBlock* block, QPoint screenPoint)
{
    // The menu changes blocks only while no scene plays, and never on a locked row.
    if (!facade_.stopped || !item || item->locked)
        return;
    enum : int { kDelete = 32822, kEdit = 32823, kCopy = 32825, kPaste = 32942 };
    LanguageTexts& texts = LanguageTexts::Instance();
    KitTrackModel& model = track_->Model();
    if (block) {
        const int chosen = KitContextMenu::Exec(this, screenPoint,
                                                {{kDelete, texts.GetText("ID_BLOCK_DELETE")},
                                                 {kEdit, texts.GetText("ID_BLOCK_EDIT")},
                                                 {kCopy, texts.GetText("ID_BLOCK_COPY")}});
        // Delete acts on the whole selection, and only when the clicked block is part of it.
        if (chosen == kDelete && model.IsSelected(block)) {
            DeleteSelectedEffects();
        } else if (chosen == kEdit) {
            // Editing concerns the clicked block alone, so the selection is narrowed to it first.
            model.ClearSelection();
            model.Select(block);
            track_->update();
            item->EditBlock(block);
        } else if (chosen == kCopy) {
            // A block outside the selection is copied alone.
            if (!model.IsSelected(block)) {
                model.ClearSelection();
                model.Select(block);
            }
            CopySelectedBlocks(item->Record() ? item->Record()->Caption(1) : QString());
        }
    } else {
        KitContextMenu::Entry paste{kPaste, texts.GetText("ID_BLOCK_PASTE")};
        // The state is tested again after the menu closes, so a disabled entry pastes nothing.
        paste.enabled = CanPaste();
        if (KitContextMenu::Exec(this, screenPoint, {paste}) == kPaste && paste.enabled)
            CopyEffectLink(item);
    }
    track_->update();
}

void CTimelinesPane::StretchBlocksToEnd()
{
    SendSceneCommand("SceneStrechToEnd");
}

void CTimelinesPane::RepeatBlocksToEnd()
{
    SendSceneCommand("SceneRepeatToEnd");
}

// The engine changes the scene and the pane then reads all rows back from it, whatever the reply
// was.
void CTimelinesPane::SendSceneCommand(const char* command)
{
    // A repeat may make tens of thousands of blocks: the wait cursor shows until the rows
    // hold them, on screen before the work starts.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::sync();
    JsonRequest request;
    request.AddInt("area_id", facade_.CurrentAreaId());
    request.AddInt("scene_id", facade_.CurrentSceneId());
    facade_.Send(command, request, [](EventData*) {});
    RebuildRows();
    // Override cursors stack in Qt, so each set needs exactly one restore.
    QApplication::restoreOverrideCursor();
}

zuvaro::dmx::Scene* CTimelinesPane::CurrentSceneObject()
{
    return facade_.GetCurrentScene();
}

// Works in frames of 40 ms: effects lasting 1000 frames give a minimum of 60000 / 40 = 1500, and
// effects lasting 2000 frames give 2000.
void CTimelinesPane::SetSceneLength()
{
    zuvaro::dmx::Scene* scene = CurrentSceneObject();
    if (!scene)
        return;
    // At least a minute, and never shorter than the scene's effects.
    const int minFrames = std::max(60000, scene->timeline_duration * 40) / 40;
    KitTrackModel& model = track_->Model();
    CDurationDialogV2 dialog(this);
    dialog.m_minFrames = minFrames;
    // std::clamp needs an upper bound no lower than the lower one, hence the max for a scene whose
    // effects outlast the dialog's own limit.
    dialog.m_frames = std::clamp(model.TimeLineMax(), minFrames, std::max(minFrames, dialog.m_maxFrames));
    if (dialog.exec() != QDialog::Accepted)
        return;
    model.SetTimeLineRange(0, dialog.m_frames);
    track_->update();
    // The engine takes the new length; an unchanged one is no change.
    if ((scene = CurrentSceneObject()) && scene->timeline_length != dialog.m_frames) {
        // The scene and the ids are fetched again after the dialog, because its event loop runs
        // other work and the current scene may have changed meanwhile.
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("scene_id", facade_.CurrentSceneId());
        // The scene object holds its length in frames but the request takes milliseconds: 1500
        // frames are sent as 60000.
        request.AddInt("timeline_length", dialog.m_frames * 40);
        facade_.Send("UpdateScene", request);
    }
}
