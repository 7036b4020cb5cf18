#pragma once

#include "timeline/ColorHsv.h"

#include <QWidget>

// A fixed colour swatch: shows its colour and reports it while the user presses or drags
// on it.
class CZuColorFixed : public QWidget {
    Q_OBJECT
public:
    explicit CZuColorFixed(QWidget* parent = nullptr, ColorRef color = 0);
    void SetColor(ColorRef color);
    ColorRef m_color = 0;

signals:
    void colorChanged(ColorRef color, QWidget* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};
