/*
 * Handles one row of the timeline: it passes dropped effects to the opener of their kind, turns
 * presses on blocks into selections and drags, finds blocks and free room by frame, and writes
 * into static colour effects the colour they fade from. The searches and the colour chain need
 * ByPosition to be in order of start frame. The groups pane's tab decides whether ids mean
 * fixtures or rectangles; tab 1 stands for rectangles.
 */
#include "timeline/TimelineTrackControlItem.h"

#include "kit/KitTrackModel.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"
#include "kit/KitMessageBox.h"
#include "timeline/SceneRoleEffects.h"
#include "timeline/TimelineTrackBlock.h"
#include "timeline/TimelineTrackControl.h"

#include "core/model/Effect.h"
#include "core/effects/EffectStaticForRGB.h"

#include <QApplication>

#include <algorithm>
#include <cstring>

CReportViewRecord::CReportViewRecord(const QString& rowName, const QString& channelCaption, uint32_t data,
                                     std::unique_ptr<KitTrackItem> item)
    : KitTrackRecord(rowName, channelCaption, data, std::move(item))
{
}

TimelineTrackControlItem::TimelineTrackControlItem(UIDataServer& facade) : facade_(facade) {}

std::map<std::string, TimelineTrackControlItem::Opener>& TimelineTrackControlItem::Openers()
{
    // Built on the first call, so kinds can be registered even while other static objects are
    // being set up.
    static std::map<std::string, Opener> openers;
    return openers;
}

// "RGB12" gives 12 and "Color" gives 0. Digits that make a number too large for an int also give
// 0.
int TrailingNumber(const QString& text)
{
    int start = text.size();
    while (start > 0 && text[start - 1].isDigit())
        --start;
    if (start == text.size())
        return 0;
    bool ok = false;
    const int value = text.mid(start).toInt(&ok);
    return ok ? value : 0;
}

void TimelineTrackControlItem::AddEffectAt(EffectDropInfo& drop)
{
    // A locked row (a fixture whose model is not registered here) takes no new effects.
    if (drop.rows.empty() || locked)
        return;
    KitTrackRecord* record = Record();
    const QString rowName = record ? record->Caption(0) : QString();
    QString channel = record ? record->Caption(1) : QString();
    AddRequest request;
    request.item = this;
    request.drop = &drop;
    request.rowName = rowName;
    // Read before the channel name is cut to "RGB" below, which would lose the number.
    request.metaIndex = TrailingNumber(channel);
    if (rowName.contains(QStringLiteral("wwcw")))
        wwcw = true;
    const auto row = drop.rows.find(record ? record->GetIndex() : -1);
    if (row != drop.rows.end())
        request.rowIds = row->second.ids;
    if (channel.size() > 3 && channel.startsWith(QStringLiteral("RGB")))
        channel = QStringLiteral("RGB");
    request.rgbRow = channel == QStringLiteral("RGB") || channel == QStringLiteral("Color");
    // The drop names its kind; a drop without one takes the first kind whose text matches,
    // so two kinds with one text never open two dialogs.
    std::string kind = drop.key;
    if (kind.empty())
        for (const char* key : {"ID_EFFECT_STATIC", "ID_EFFECT_GRADIENT", "ID_EFFECT_CURVE", "ID_EFFECT_COLORMIXING",
                                "ID_EFFECT_MATRIX"})
            if (drop.text == LanguageTexts::Instance().GetText(key)) {
                kind = key;
                break;
            }
    // A kind with no opener ends the drop here without a message, before the user is asked
    // anything.
    const auto opener = Openers().find(kind);
    if (opener == Openers().end() || !opener->second)
        return;
    drop.key = kind;  // the new block's caption follows the language by it
    if (facade_.GroupsPaneTab() == 1 && !request.rowIds.empty() && !MayReplaceColourEffects(request.rowIds.front()))
        return;
    // Off only while the opener runs; it is turned on again when the opener returns, whether or
    // not an effect was added.
    facade_.drawGridCells = false;
    opener->second(request);
    facade_.drawGridCells = true;
}

bool TimelineTrackControlItem::MayReplaceColourEffects(int rectId)
{
    // An effect placed on a rectangle clears the RGB tracks of the fixtures under it.
    if (FixturesWithColourEffectsUnderRect(facade_, facade_.CurrentAreaId(), facade_.CurrentSceneId(), rectId).empty())
        return true;
    const LanguageTexts& texts = LanguageTexts::Instance();
    return KitMessageBox::Show(QApplication::activeWindow(), texts.GetText("ID_EFFECT_RECT_REPLACE"),
                               KitMessageBox::YesNo, texts.GetLanguageId()) == KitMessageBox::AnswerYes;
}

// A press first settles the selection and then starts a drag, with the edges tested before the
// fade handle. Presses beside a block or on a locked one go to the base class.
bool TimelineTrackControlItem::OnLButtonDown(KitTrackClick& click)
{
    auto* control = dynamic_cast<TimelineTrackControl*>(click.control);
    auto* block = dynamic_cast<TimelineTrackBlock*>(HitTest(click.point));
    if (!control || !block || block->IsLocked())
        return KitTrackItem::OnLButtonDown(click);
    KitTrackModel& model = control->Model();
    const bool shift = click.modifiers & Qt::ShiftModifier;
    const bool ctrl = click.modifiers & Qt::ControlModifier;
    if (model.IsSelected(block)) {
        if (ctrl) {
            model.Deselect(block);
            emit control->SelectionChanged();
        }
    } else {
        // A plain press on an unselected block replaces the selection, while one on a selected
        // block keeps it, so several blocks can be dragged together.
        if (!shift && !ctrl)
            model.ClearSelection();
        model.Select(block);
        emit control->SelectionChanged();
    }
    control->update();
    const QRect r = block->LayoutRect(model, click.cell);
    if (model.allowResize && block->IsResizable()) {
        // A narrow zone at each side resizes: for a block from 100 to 199 these are x up to 104
        // and x from 196. In a very narrow block both tests can hold, and the left edge wins.
        if (click.point.x() <= r.left() + 4) {
            control->TrackBlocks(KitTrackModel::DragLeft);
            return true;
        }
        if (click.point.x() >= r.right() + 1 - 4) {
            control->TrackBlocks(KitTrackModel::DragRight);
            return true;
        }
    }
    if (model.allowMove) {
        // The handle lies where the last Draw put the block. A left of 0 marks the empty rectangle
        // of a block with no handle.
        const QRect handle = block->GetFadeHandleRect();
        if (handle.left() != 0 && handle.contains(click.point))
            control->TrackFadeHandle();
        else
            control->TrackBlocks(KitTrackModel::DragMove);
    }
    return true;
}

void TimelineTrackControlItem::OnDblClick(KitTrackClick& click)
{
    if (!facade_.stopped || !click.control)
        return;
    auto* block = dynamic_cast<TimelineTrackBlock*>(HitTest(click.point));
    if (block && !block->IsLocked())
        EditBlock(block);
}

// Adds to `out` in position order and does not clear it, so several rows can be gathered into one
// list.
void TimelineTrackControlItem::CollectBlocks(std::vector<TimelineTrackBlock*>& out) const
{
    for (KitTrackBlock* b : ByPosition())
        if (auto* block = dynamic_cast<TimelineTrackBlock*>(b))
            out.push_back(block);
}

TimelineTrackBlock* TimelineTrackControlItem::FindBlockBefore(int position) const
{
    // The last block, in position order, that ends at or before the frame.
    const std::vector<KitTrackBlock*>& order = ByPosition();
    // Gives the first block that starts after the frame; the walk back then skips blocks that are
    // still running. With blocks 0 to 50 and 40 to 100 and frame 60, the second ends too late and
    // the first is returned.
    auto it = std::upper_bound(order.begin(), order.end(), position,
                               [](int frame, const KitTrackBlock* b) { return frame < b->position; });
    while (it != order.begin()) {
        --it;
        if ((*it)->position + (*it)->length <= position)
            if (auto* block = dynamic_cast<TimelineTrackBlock*>(*it))
                return block;
    }
    return nullptr;
}

TimelineTrackBlock* TimelineTrackControlItem::FindBlockAfter(int position) const
{
    const std::vector<KitTrackBlock*>& order = ByPosition();
    // A block that starts exactly at the frame does not count as after it.
    for (auto it = std::upper_bound(order.begin(), order.end(), position,
                                    [](int frame, const KitTrackBlock* b) { return frame < b->position; });
         it != order.end(); ++it)
        if (auto* block = dynamic_cast<TimelineTrackBlock*>(*it))
            return block;
    return nullptr;
}

TimelineTrackBlock* TimelineTrackControlItem::FindPreviousBlock(int index) const { return Neighbour(index, -1); }

TimelineTrackBlock* TimelineTrackControlItem::FindNextBlock(int index) const { return Neighbour(index, 1); }

EffectRowSpace TimelineTrackControlItem::RoomFrom(int startFrames, const TimelineTrackBlock* next) const
{
    EffectRowSpace space;
    space.startFrames = startFrames;
    // Room ends at the next block, else at the model's end of the time line, else, with no model,
    // at the greatest length of a block.
    space.limitFrames = next ? next->position : Model() ? Model()->TimeLineMax() : TimelineTrackBlock::kMaxFrames;
    return space;
}

TimelineTrackBlock* TimelineTrackControlItem::Neighbour(int index, int step) const
{
    if (index < 0 || index >= BlockCount())
        return nullptr;
    return dynamic_cast<TimelineTrackBlock*>(KitTrackItem::Neighbour(Block(index), step));
}

namespace {
zuvaro::dmx::EffectStaticForRGB* AsStaticRgb(zuvaro::dmx::Effect* effect)
{
    if (!effect || std::strcmp(effect->ClassName(), zuvaro::dmx::EffectStaticForRGB::kClassName) != 0)
        return nullptr;
    return static_cast<zuvaro::dmx::EffectStaticForRGB*>(effect);
}
}  // namespace

void TimelineTrackControlItem::ChainStaticColors()
{
    const std::vector<KitTrackBlock*>& blocks = ByPosition();
    ChainStaticColors(0, blocks.size());
}

void TimelineTrackControlItem::ChainStaticColorsAround(const TimelineTrackBlock* changed)
{
    // Only the block's own start colour and that of the block after it depend on its place.
    const std::vector<KitTrackBlock*>& blocks = ByPosition();
    if (!changed || changed->Row() != this)
        return ChainStaticColors(0, blocks.size());
    const size_t at = size_t(changed->Rank());
    // With five blocks, a change at rank 1 covers ranks 1 and 2, and one at rank 4 covers 4 alone.
    ChainStaticColors(at, std::min(blocks.size(), at + 2));
}

void TimelineTrackControlItem::ChainStaticColors(size_t first, size_t last)
{
    // Blocks in position order; a block of another kind names no effect.
    const std::vector<KitTrackBlock*>& blocks = ByPosition();
    auto effectOf = [&blocks](size_t i) -> zuvaro::dmx::Effect* {
        auto* block = dynamic_cast<TimelineTrackBlock*>(blocks[i]);
        return block ? block->GetEffect() : nullptr;
    };
    // A start colour comes from the previous effect's own r, g and b, which this loop does not
    // change, so any part of the row can be redone alone.
    for (size_t i = first; i < last; ++i) {
        auto* rgb = AsStaticRgb(effectOf(i));
        if (rgb && i == 0) {
            rgb->prev_r = rgb->prev_g = rgb->prev_b = 0;
        } else if (rgb) {
            // The effect of the block just before, null when it has none.
            if (auto* previous = AsStaticRgb(effectOf(i - 1))) {
                // An end tick equal to the next start tick means no gap: 500 and 500 carry the
                // colour over, 500 and 501 start from black.
                const bool touches = previous->tick_e == rgb->tick_s;
                rgb->prev_r = touches ? previous->r : 0;
                rgb->prev_g = touches ? previous->g : 0;
                rgb->prev_b = touches ? previous->b : 0;
            }
        }
    }
}

void TimelineTrackControlItem::AddTrack(JsonRequest& request, bool rectRow, int id)
{
    if (rectRow) {
        // A rectangle row still sends fixture_id, as -1, with the real id in rect_id.
        request.AddInt("fixture_id", -1);
        request.AddInt("rect_id", id);
    } else {
        request.AddInt("fixture_id", id);
    }
}

// Links the same effect to each id with a request of its own, so the tracks share one engine
// effect. Replies are not checked.
void TimelineTrackControlItem::AttachEffect(const std::vector<int>& ids, int metaId, int effectId)
{
    for (int id : ids) {
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("scene_id", facade_.CurrentSceneId());
        AddTrack(request, facade_.GroupsPaneTab() == 1, id);
        request.AddInt("meta_id", metaId);
        request.AddInt("effect_id", effectId);
        facade_.Send("AddEffect", request, [](EventData*) {});
    }
}

TimelineTrackBlock* TimelineTrackControlItem::CreateBlock(const EffectDropInfo& drop, int lengthFrames, int metaId,
                                                          int effectId)
{
    // The block is handed to the caller; nothing here puts it on a row.
    auto* block = new TimelineTrackBlock(facade_);
    block->previewKind = TimelineTrackBlock::StaticSingle;
    block->position = drop.position;
    block->length = lengthFrames;
    block->tooltip = drop.text;
    block->caption = drop.text;
    block->captionKey = drop.key;
    // The same order as TimelineBlockKey::Text, so GetEffect can later find the effect by this
    // text; for that it takes only the effect id from it.
    block->description = QStringLiteral("%1:%2:%3:%4")
                             .arg(facade_.CurrentAreaId())
                             .arg(facade_.CurrentSceneId())
                             .arg(effectId)
                             .arg(metaId);
    return block;
}
