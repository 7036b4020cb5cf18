#pragma once

#include "kit/KitTrackBlock.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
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
    // The block whose painted rectangle holds the point (the last painted on top).
    KitTrackBlock* HitTest(QPoint point) const;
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
    KitTrackRecord* record_ = nullptr;
    KitTrackModel* model_ = nullptr;
};
