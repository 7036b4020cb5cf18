#pragma once

#include "kit/KitTrackItem.h"
#include "timeline/EffectDropInfo.h"
#include "timeline/EffectDuration.h"

#include <functional>
#include <map>
#include <vector>

class JsonRequest;
class TimelineTrackBlock;
class UIDataServer;
namespace zuvaro::dmx {
class FixtureModelMeta;
}

// One row of the timeline: its caption, its channel caption with the channel-group index
// (or the rect id) as data, the track item, and on fixture rows the channel group.
class CReportViewRecord : public KitTrackRecord {
public:
    CReportViewRecord(const QString& rowName, const QString& channelCaption, uint32_t data,
                      std::unique_ptr<KitTrackItem> item);
    zuvaro::dmx::FixtureModelMeta* meta = nullptr;
    bool modelMissing = false;  // a fixture whose model is not registered here
};

// The track cell of a timeline row: the row's blocks and the row operations that the pane,
// the effect dialogs and the add and edit operations share.
class TimelineTrackControlItem : public KitTrackItem {
public:
    // What a drop of an effect kind opens on a row: runs the dialog and, on OK, the add.
    // Keys are the effect's language key; the second argument tells an RGB row.
    struct AddRequest {
        TimelineTrackControlItem* item = nullptr;
        EffectDropInfo* drop = nullptr;
        std::vector<int> rowIds;
        int metaIndex = 0;
        QString rowName;
        bool rgbRow = false;
    };
    using Opener = std::function<void(AddRequest&)>;
    // The effect dialogs register here; a kind with no opener opens nothing.
    static std::map<std::string, Opener>& Openers();

    explicit TimelineTrackControlItem(UIDataServer& facade);

    // Adds an effect of the dropped kind at the drop position of this row.
    void AddEffectAt(EffectDropInfo& drop);
    bool OnLButtonDown(KitTrackClick& click) override;
    void OnDblClick(KitTrackClick& click) override;
    // Opens the dialog of the block's effect filled with the engine's values; on OK the
    // effect and the block take the new ones.
    void EditBlock(TimelineTrackBlock* block);

    // The row's blocks appended to out, all sorted by position.
    void CollectBlocks(std::vector<TimelineTrackBlock*>& out) const;
    TimelineTrackBlock* FindBlockBefore(int position) const;
    TimelineTrackBlock* FindBlockAfter(int position) const;
    TimelineTrackBlock* FindPreviousBlock(int index) const;
    TimelineTrackBlock* FindNextBlock(int index) const;
    // The room of a block starting at the frame: up to the next block, or to the end of
    // the time line.
    EffectRowSpace RoomFrom(int startFrames, const TimelineTrackBlock* next) const;
    // Static RGB effects start from the colour of the static RGB effect that ends where
    // they start, else from black: on the whole row, or where a block's place changed.
    void ChainStaticColors();
    void ChainStaticColorsAround(const TimelineTrackBlock* changed);
    // The track a request names: "fixture_id", or on a rectangle row -1 and "rect_id".
    static void AddTrack(JsonRequest& request, bool rectRow, int id);
    // Links the effect to the track of every id of the row.
    void AttachEffect(const std::vector<int>& ids, int metaId, int effectId);
    TimelineTrackBlock* CreateBlock(const EffectDropInfo& drop, int lengthFrames, int metaId, int effectId);

    UIDataServer& Facade() const { return facade_; }
    bool wwcw = false;

private:
    // Asks before an effect on the rectangle clears colour effects of the fixtures under it
    // in the current scene; true when there are none or the user agrees.
    bool MayReplaceColourEffects(int rectId);
    // The block step places from the one with the index, in position order.
    TimelineTrackBlock* Neighbour(int index, int step) const;
    // Chains the blocks [first, last) of ByPosition.
    void ChainStaticColors(size_t first, size_t last);
    UIDataServer& facade_;
};

// The decimal number that ends a channel caption ("RGB2" → 2), 0 without one.
int TrailingNumber(const QString& text);
