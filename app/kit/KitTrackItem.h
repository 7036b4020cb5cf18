#pragma once

#include "kit/KitTrackBlock.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class KitTrackControl;
class KitTrackItem;

// What a press or double click on a row's track cell hands to its item.
struct KitTrackClick {
    KitTrackControl* control = nullptr;
    QRect cell;    // the track cell, client pixels
    QPoint point;  // client pixels
    Qt::KeyboardModifiers modifiers;
};

// One row of the track control: a caption, a channel caption with an int of the caller's,
// and the track item holding the row's blocks. Its index is its place in the control.
class KitTrackRecord {
public:
    KitTrackRecord(const QString& caption, const QString& channelCaption, uint32_t data,
                   std::unique_ptr<KitTrackItem> item = {});
    virtual ~KitTrackRecord();
    KitTrackRecord(const KitTrackRecord&) = delete;
    KitTrackRecord& operator=(const KitTrackRecord&) = delete;

    QString Caption(int column) const { return column == 0 ? caption_ : column == 1 ? channelCaption_ : QString(); }
    uint32_t Data() const { return data_; }
    KitTrackItem* Item() const { return item_.get(); }
    int GetIndex() const { return index_; }

private:
    friend class KitTrackModel;
    QString caption_;
    QString channelCaption_;
    uint32_t data_ = 0;
    std::unique_ptr<KitTrackItem> item_;
    int index_ = -1;
};

// The track cell of a row: owns its blocks in the order they were added (their index).
class KitTrackItem {
public:
    KitTrackItem() = default;
    virtual ~KitTrackItem() = default;
    KitTrackItem(const KitTrackItem&) = delete;
    KitTrackItem& operator=(const KitTrackItem&) = delete;

    void Add(KitTrackBlock* block);     // takes ownership
    void Remove(KitTrackBlock* block);  // destroys it
    void RemoveAll();
    int BlockCount() const { return int(blocks_.size()); }
    KitTrackBlock* Block(int i) const { return blocks_[size_t(i)].get(); }
    // The block painted under the point: the block whose covered strip at the point's frame
    // holds the point, else the block that plays there. On a row without a model, the first
    // added whose last painted rectangle holds the point.
    KitTrackBlock* HitTest(QPoint point) const;

    // Where blocks overlap, the row plays the one added first of those that cover a frame
    // (a track plays its entries in the order they were linked).
    // The blocks covering the frame, the one that plays first, then in the order added.
    void BlocksAt(int frame, std::vector<KitTrackBlock*>& out) const;
    // A stretch of frames [from, to) with the block that plays there and the blocks under
    // it, the next under it first (the order they would play in).
    struct Stretch {
        int from = 0;
        int to = 0;
        KitTrackBlock* top = nullptr;
        std::vector<KitTrackBlock*> under;
    };
    // The stretches of [from, to) that the blocks cover, as they play, in frame order.
    static void Stretches(const std::vector<KitTrackBlock*>& blocks, int from, int to, std::vector<Stretch>& out);
    // The stretches where a block of the row plays over the block, in frame order.
    std::vector<KitTrackBlock::Cover> Covers(const KitTrackBlock* block) const;

    // The blocks in the order of their position (ties in the order they were added), kept
    // until blocks are added or taken away or a block's start or length changes.
    const std::vector<KitTrackBlock*>& ByPosition() const;
    // The block `step` places from the block in position order; null past either end.
    KitTrackBlock* Neighbour(const KitTrackBlock* block, int step) const;
    // [first, last) of ByPosition that holds every block reaching into frames [from, to):
    // first is the first block that ends after `from`, last the first that starts at `to`
    // or later. Blocks of a row may overlap, so blocks between them may end before `from`;
    // NextReaching skips those.
    std::pair<int, int> BlocksIn(int from, int to) const;
    // The first place in [first, last) of ByPosition whose block ends after the frame;
    // last when none does. Found without going over the blocks in between.
    int NextReaching(int first, int last, int frame) const;
    // The position order and the lookups are made again on their next use.
    void PlacesChanged();
    KitTrackRecord* Record() const { return record_; }
    KitTrackModel* Model() const { return model_; }
    // Repaints the control that shows the row.
    void RedrawControl() const;

    // The kit's press: selects nothing and lets the control deal with the empty space.
    virtual bool OnLButtonDown(KitTrackClick& click) { return false; }
    virtual void OnDblClick(KitTrackClick& click) {}

    bool locked = false;

private:
    friend class KitTrackModel;
    friend class KitTrackRecord;
    std::vector<std::unique_ptr<KitTrackBlock>> blocks_;
    mutable std::vector<KitTrackBlock*> byPosition_;
    // The largest end of the blocks under each node of a tree over ByPosition (leaves from
    // ends_.size() / 2 on).
    mutable std::vector<int> ends_;
    mutable bool orderValid_ = false;
    KitTrackRecord* record_ = nullptr;
    KitTrackModel* model_ = nullptr;
};
