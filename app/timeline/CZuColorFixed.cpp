/*
 * Paints one colour as a bordered rectangle and emits that stored colour on a left press and on
 * each move with the left button held.
 */
#include "timeline/CZuColorFixed.h"

#include <QMouseEvent>
#include <QPainter>

CZuColorFixed::CZuColorFixed(QWidget* parent, ColorRef color) : QWidget(parent), m_color(color)
{
    setCursor(Qt::PointingHandCursor);
}

void CZuColorFixed::SetColor(ColorRef color)
{
    m_color = color;
    update();
}

void CZuColorFixed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(RedOf(m_color), GreenOf(m_color), BlueOf(m_color)));
    painter.setPen(QColor(90, 90, 90));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so without the -1
    // the right and bottom edges would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CZuColorFixed::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit colorChanged(m_color, this);
}

void CZuColorFixed::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        emit colorChanged(m_color, this);
}
