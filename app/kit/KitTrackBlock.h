#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <climits>

class KitTrackItem;
class KitTrackModel;
class QPainter;

// One block on a track row: a span of whole frames with a colour and texts. The row owns
// it once added. Draw paints it; the default is a filled box with its caption.
class KitTrackBlock {
public:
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

    // Paints the block in rect; records the rectangle used for hit tests.
    virtual void Draw(QPainter& painter, const KitTrackModel& model, QRect rect, bool selected);

    int position = 0;  // frames
    int length = 1;    // frames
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
    int rank = -1;        // place in the row's position order
    int paintRound = 0;   // the row's painting that last drew it
};
