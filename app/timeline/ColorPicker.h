#pragma once

#include "timeline/ColorHsv.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

// The screen-colour picker of the colour dialogs. Picking takes a picture of the screen
// and covers the screen with a layer showing that picture; the next left click takes the
// colour of the picture's pixel under it and reports it to the window that started the
// picking. Escape ends picking with no colour. It belongs to that window and goes with it.
// The picture, not the live screen, is read: a window system without compositing shows a
// translucent layer as black and repaints what it covered only after it is gone.
class ColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit ColorPicker(QWidget* notifyWindow);

    void StartPicking();
    bool IsPicking() const { return isVisible(); }
    // Takes the colour at a screen point and reports it.
    void PickAt(const QPoint& globalPoint);

    QPointer<QWidget> m_hNotifyWnd;

signals:
    void picked(ColorRef color, QWidget* notifyWindow);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap shot_;  // the screen when picking started, at the layer's place
};
