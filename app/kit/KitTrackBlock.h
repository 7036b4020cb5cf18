#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <climits>
#include <vector>

class KitTrackItem;
class KitTrackModel;
class QPainter;

// One block on a track row: a span of whole frames with a colour and texts. The row owns
// it once added. Draw paints it; the default is a filled box with its caption. Where blocks
// of a row overlap, the one added first plays and lies on top; each block under it shows in a
// strip of its own along the bottom edge, drawn by DrawCovered.
class KitTrackBlock {
public:
    // A start or a length in frames: reads as an int; a new value reaches the block's row at
    // once, so its order, lookups, hit tests and painting follow whoever set it. A copy is a
    // plain number that belongs to no block.
    class Frames {
    public:
        Frames(KitTrackBlock& block, int value) : block_(&block), value_(value) {}
        Frames(const Frames& other) : value_(other.value_) {}
        Frames& operator=(const Frames& other) { return *this = int(other); }
        Frames& operator=(int value);
        Frames& operator+=(int frames) { return *this = value_ + frames; }
        Frames& operator-=(int frames) { return *this = value_ - frames; }
        operator int() const { return value_; }

    private:
        KitTrackBlock* block_ = nullptr;
        int value_;
    };

    enum Alignment { AlignTop = 0, AlignCenter = 4, AlignBottom = 8 };

    KitTrackBlock() = default;
    virtual ~KitTrackBlock() = default;
    KitTrackBlock(const KitTrackBlock&) = delete;
    KitTrackBlock& operator=(const KitTrackBlock&) = delete;

    // Locked by itself, by its row or by the whole control.
    bool IsLocked() const;
    bool IsResizable() const { return resizable; }
    KitTrackItem* Row() const { return row; }
    int Index() const { return index; }
    // The place in the row's position order (KitTrackItem::ByPosition), -1 off a row.
    int Rank() const;

    // The block's box inside a row's track cell for the given row rectangle (height and
    // vertical alignment applied, horizontal extent from position and length).
    QRect LayoutRect(const KitTrackModel& model, const QRect& cell) const;

    // The strip along the bottom edge where the block shows while one that plays lies over it:
    // `depth` places under the one that plays (1: next under it), of `lanes` blocks covered
    // there. The next under lies lowest, each deeper one on the strip above; the strips share
    // at most the lower half of the box unless that leaves them under kMinCoveredHeight
    // pixels. Empty where no room is left in the box.
    QRect CoveredRect(const KitTrackModel& model, const QRect& cell, int depth = 1, int lanes = 1) const;
    static constexpr int kMinCoveredHeight = 2;

    // Paints the block in rect; records the rectangle used for hit tests.
    virtual void Draw(QPainter& painter, const KitTrackModel& model, QRect rect, bool selected);
    // Paints the block's covered strip (the painter is clipped to where it is covered): its
    // colour, dimmed and hatched.
    virtual void DrawCovered(QPainter& painter, const KitTrackModel& model, QRect strip, bool selected);
    // Dims and hatches a covered strip and outlines it when selected.
    static void HatchCovered(QPainter& painter, const QRect& strip, bool selected);
    // Where another block plays over this one: [from, to) in frames and the block that plays.
    struct Cover {
        int from = 0;
        int to = 0;
        const KitTrackBlock* by = nullptr;
    };
    // What the accessibility tree and the tooltip add about the stretches where the block is
    // covered; the kit has no words of its own.
    virtual QString CoveredText(const std::vector<Cover>& covers) const { return {}; }

    Frames position{*this, 0};
    Frames length{*this, 1};
    int maxLength = INT_MAX;
    QColor color = QColor(255, 255, 255);
    QString caption;
    QString tooltip;
    QString description;
    bool locked = false;
    bool resizable = true;
    int fixedHeight = 0;          // pixels; 0: heightFraction of the row
    double heightFraction = 0.8;  // of the row's height
    int alignment = AlignCenter;
    QRect rect;                   // where it was painted last (client pixels)

private:
    friend class KitTrackItem;
    KitTrackItem* row = nullptr;
    int index = -1;
    int rank = -1;  // place in the row's position order
};
