#pragma once

#include "timeline/ColorHsv.h"

#include <QWidget>

// A vertical level bar: white at the top row, darker downward; the top row stands for
// m_maxValue and the bottom row for m_minValue. Clicks, drags and the up and down keys
// move its cursor and report the level there.
class CZuColorSingle : public QWidget {
    Q_OBJECT
public:
    explicit CZuColorSingle(QWidget* parent = nullptr);

    // Moves the cursor to the row of a level.
    void SetValue(int level);
    // The level at the cursor row, low 8 bits.
    int LevelAtCursor() const;
    int CursorY() const { return cursorY_; }

    int m_minValue = 0;
    int m_maxValue = 255;

signals:
    void colorChanged(ColorRef level, QWidget* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateCursor(int y);

    int cursorY_ = 0;
};
