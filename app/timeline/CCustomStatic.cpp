/*
 * Translates mouse input into operations on m_keys and repaints from it. A press that hits a key
 * starts a drag, moves shift that key and the release ends it; keySelected goes out on adding,
 * picking and deleting, but not while dragging.
 */
#include "timeline/CCustomStatic.h"

#include <QMouseEvent>
#include <QPainter>

CCustomStatic::CCustomStatic(QWidget* parent) : QWidget(parent)
{
    setFixedSize(GradientKeys::kWidth, GradientKeys::kHeight);
}

void CCustomStatic::paintEvent(QPaintEvent*)
{
    QPainter(this).drawImage(0, 0, m_keys.Draw());
}

void CCustomStatic::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends the first click's release before the double click, so m_dragging is already false
    // and the new key does not follow the pointer.
    if (event->button() == Qt::LeftButton && m_keys.AddAt(event->position().toPoint())) {
        update();
        emit keySelected(m_keys.SelectedColor());
    }
}

void CCustomStatic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = m_keys.SelectAt(event->position().toPoint());
    if (m_dragging) {
        update();
        emit keySelected(m_keys.SelectedColor());
    }
}

void CCustomStatic::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && m_keys.DragTo(event->position().toPoint().x()))
        update();
}

void CCustomStatic::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void CCustomStatic::OnDeleteKey()
{
    if (m_keys.DeleteSelected())
        emit keySelected(m_keys.SelectedColor());
    update();
}
