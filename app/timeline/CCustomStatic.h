#pragma once

#include "timeline/GradientKeys.h"

#include <QWidget>

// The gradient preview of the colour gradient dialog: shows the keys on their ruler and
// lets the user add (double click), select, drag and delete them.
class CCustomStatic : public QWidget {
    Q_OBJECT
public:
    explicit CCustomStatic(QWidget* parent = nullptr);

    GradientKeys m_keys;
    bool m_dragging = false;

    void DrawGradient() { update(); }
    void OnDeleteKey();

signals:
    // The selected key changed; the dialog shows its colour.
    void keySelected(ColorRef color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
