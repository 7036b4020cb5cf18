#pragma once

#include "timeline/ColorHsv.h"

#include <QPointer>
#include <QWidget>

// The screen-colour picker of the colour dialogs. Picking covers the screen with an
// invisible layer; the next left click takes the colour of the screen pixel under it and
// reports it to the window that started the picking. Escape ends picking with no colour.
// It belongs to that window and goes with it.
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
};
