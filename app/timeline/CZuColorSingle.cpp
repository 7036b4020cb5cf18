/*
 * Maps a level to a pixel row and back, with the widget's full height as the scale. Mouse and
 * arrow keys go through UpdateCursor, which stores the row and emits the level there, while
 * SetValue moves the row silently. The row is the state kept, not the level, so a level read back
 * can differ from the one set.
 */
#include "timeline/CZuColorSingle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

CZuColorSingle::CZuColorSingle(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void CZuColorSingle::SetValue(int level)
{
    // The row follows from the height at the time of the call, so the geometry must be set first.
    // With height 108 and range 0 to 255, level 128 gives 108 - int(54.2) = row 54, which
    // LevelAtCursor reads back as 127.
    const int bottom = height();
    const int span = std::max(1, m_maxValue - m_minValue);
    cursorY_ = bottom - int(double(bottom) * (level - m_minValue) / span);
    update();
}

int CZuColorSingle::LevelAtCursor() const
{
    const double h = std::max(1, height());
    return int((h - cursorY_) / h * (m_maxValue - m_minValue) + m_minValue) & 0xFF;
}

void CZuColorSingle::UpdateCursor(int y)
{
    // Row height() is allowed although it lies one past the last painted row, because only there
    // is the minimum reached: row 107 of 108 still reads as level 2.
    cursorY_ = std::clamp(y, 0, height());
    emit colorChanged(ColorRef(LevelAtCursor()), this);
    update();
}

void CZuColorSingle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x6E, 0x6E, 0x6E));
    const int h = height();
    const int barWidth = std::min(17, width());
    for (int i = 0; i < h; ++i) {
        const int grey = i == 0 ? 255 : int(double(h - i) / h * 255);
        painter.fillRect(0, i, barWidth, 1, QColor(grey, grey, grey));
    }
    // The cursor: a frame over the bar and an arrow pointing at it from the right.
    const int y = std::clamp(cursorY_, 0, h - 1);
    const QColor pen = hasFocus() ? Qt::black : palette().color(QPalette::Dark);
    painter.setPen(pen);
    painter.drawRect(0, y - 8, barWidth - 1, 16);
    const QPoint arrow[3] = {QPoint(17, y), QPoint(width() - 1, y - 5), QPoint(width() - 1, y + 5)};
    painter.setBrush(hasFocus() ? QColor(Qt::black) : palette().color(QPalette::Window));
    painter.setPen(Qt::black);
    painter.drawPolygon(arrow, 3);
}

void CZuColorSingle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        setFocus();
        UpdateCursor(event->position().toPoint().y());
    }
}

void CZuColorSingle::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        UpdateCursor(event->position().toPoint().y());
}

void CZuColorSingle::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        UpdateCursor(cursorY_ + (event->key() == Qt::Key_Up ? -1 : 1));
        return;
    }
    QWidget::keyPressEvent(event);
}

void CZuColorSingle::focusInEvent(QFocusEvent* event)
{
    // The frame and arrow take their colours from the focus state, so a change of focus needs a
    // repaint.
    update();
    QWidget::focusInEvent(event);
}

void CZuColorSingle::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}
