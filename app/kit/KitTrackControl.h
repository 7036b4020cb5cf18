#pragma once

#include "kit/KitTrackModel.h"

#include <QColor>
#include <QCursor>
#include <QWidget>

#include <array>
#include <memory>

class KitTrackControl;
class QScrollBar;

// How the track control looks: colours, fonts and the time ruler. A window that wants its
// own ruler or look derives from it; the control owns the one it is given.
class KitTrackPaintManager {
public:
    KitTrackPaintManager();
    virtual ~KitTrackPaintManager() = default;

    virtual void RefreshMetrics() {}
    // Paints the ruler on the time header.
    virtual void DrawTimeRuler(QPainter& painter, const KitTrackControl& control);
    // The label of a tick at a frame; colour and length may be changed.
    virtual QString GetTickLabel(int frames, QColor& tickColour, int& tickLength) const;

    QColor gridColor = QColor(193, 193, 193);
    QColor headerColor = QColor(210, 210, 210);
    QColor captionColor = QColor(235, 235, 235);
    QColor textColor = QColor(0, 0, 0);
    QColor cursorColor = QColor(220, 40, 40);
    QColor markerColor = QColor(40, 90, 200);
    // The track's palette: 0 time header, 1 ruler band, 2 track background, 3 alternate
    // track background, 4 dark lines, 5 selected row, 6 light parts, 7 column captions,
    // 8 dark texts, 9 empty space.
    std::array<QColor, 10> trackColors;
};

// The track control: the rows of a KitTrackModel painted with a time header, blocks that
// the mouse selects, moves and resizes, a fade or other handle that derived controls may
// track, markers and a cursor. The logic lives in the model; this widget paints it and
// turns mouse and keys into calls on it.
class KitTrackControl : public QWidget, public KitAccessibleItems {
    Q_OBJECT
public:
    explicit KitTrackControl(QWidget* parent = nullptr);
    ~KitTrackControl() override;

    KitTrackModel& Model() { return model_; }
    const KitTrackModel& Model() const { return model_; }
    void SetPaintManager(KitTrackPaintManager* manager);  // takes ownership
    KitTrackPaintManager* PaintManager() const { return paint_.get(); }

    // Cursors shown while dragging.
    void SetMoveCursor(const QCursor& cursor) { moveCursor_ = cursor; }
    void SetSizeCursor(const QCursor& cursor) { sizeCursor_ = cursor; }
    QCursor MoveCursor() const { return moveCursor_; }
    QCursor SizeCursor() const { return sizeCursor_; }

    // A drag of the selected blocks in the given mode until the button goes up, Escape is
    // pressed or the mouse is taken away. Derived controls add to the start, the steps and
    // the end.
    virtual void BeginTracking(int mode);
    virtual void TrackStep(QPoint screenPoint);
    virtual void EndTracking();
    bool IsTracking() const { return tracking_; }
    int TrackingMode() const { return trackingMode_; }

    // Renders the whole control into an image of its size.
    QImage Snapshot();

    int AccessibleItemCount() const override { return model_.CaptionItemCount(); }
    bool AccessibleItem(int index, Item& out) const override { return model_.CaptionItem(index, out); }
    int AccessibleItemAt(QPoint point) const override { return model_.CaptionItemAt(point); }
    int AccessibleParentItem(int index) const override { return model_.CaptionParent(index); }
    int AccessibleChildItemCount(int parent) const override { return model_.CaptionChildCount(parent); }
    int AccessibleChildItem(int parent, int n) const override { return model_.CaptionChild(parent, n); }
    int AccessibleIndexInParent(int index) const override { return model_.CaptionIndexInParent(index); }

    // The scroll bar under the track column that moves the view along the time line.
    QScrollBar* TimeScrollBar() const { return timeScroll_; }
    // The caption column being resized by a drag on its header edge; -1 none.
    int ResizingColumn() const { return resizing_; }
    // The whole caption of the caption cell at the point when the cell shows it cut (with
    // an ellipsis); empty elsewhere. It is the cell's tooltip.
    QString CutCaptionAt(QPoint point) const;

signals:
    void BlockChanged(KitTrackBlock* block);
    void SelectionChanged();
    void ViewChanged();
    void RightClicked(KitTrackItem* item, QPoint screenPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

    virtual void PaintRows(QPainter& painter);
    // The blocks of a row's track cell that lie in view and in the rectangle being painted.
    void PaintBlocks(QPainter& painter, const KitTrackItem& item, const QRect& cell);
    // The rectangle being painted.
    QRect DirtyRect() const { return dirty_; }
    // The strip the cursor covers at a pixel.
    QRect CursorStrip(int x) const;
    // Where a caption cell's text goes.
    static QRect CaptionTextRect(const QRect& cell);
    virtual void PaintMarkers(QPainter& painter);
    QPoint lastPoint_;   // screen
    QPoint pressPoint_;  // screen, of the last press

private:
    // Puts the scroll bar under the track column and gives it the view's place.
    void SyncScrollBar();

    KitTrackModel model_;
    QRect dirty_;
    std::vector<KitTrackBlock*> shown_;  // the blocks of the row being painted
    std::vector<KitTrackItem::Stretch> stretches_;  // how its blocks play
    QScrollBar* timeScroll_ = nullptr;
    bool syncingScroll_ = false;
    int resizing_ = -1;
    int resizeStartX_ = 0;
    int resizeStartWidth_ = 0;
    std::unique_ptr<KitTrackPaintManager> paint_;
    QCursor moveCursor_ = QCursor(Qt::SizeAllCursor);
    QCursor sizeCursor_ = QCursor(Qt::SizeHorCursor);
    bool tracking_ = false;
    int trackingMode_ = 0;
};
