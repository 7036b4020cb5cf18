/*
 * Connects mouse input and painting to the wheel model. A left press fixes whether the wheel or
 * the bar is being dragged, moves are then applied to the stored colour in that mode, and
 * hsvPicked reports the result. A colour set through SetHsv repaints without a signal, so an owner
 * can set it in answer to hsvPicked without a loop.
 */
#include "timeline/ColorWheelWidget.h"

#include <QMouseEvent>
#include <QPainter>

ColorWheelWidget::ColorWheelWidget(QWidget* parent) : QWidget(parent)
{
    // Room around the pictures for the markers.
    model_.Layout(QPoint(6, 6));
    const QRect area = model_.Area();
    setFixedSize(area.right() + 8, area.bottom() + 8);
    wheel_ = ColorWheel::WheelPicture(palette().color(QPalette::Window).rgb());
    model_.UpdateValueBar(hsv_);
}

void ColorWheelWidget::SetHsv(const Hsv& hsv)
{
    hsv_ = hsv;
    model_.UpdateValueBar(hsv_);
    update();
}

void ColorWheelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(model_.PictureRect().topLeft(), wheel_);
    painter.drawImage(model_.BarRect().topLeft(), model_.ValueBar().ToImage());
    // Markers in XOR, so that they show on every colour.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(model_.WheelMarker(hsv_));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawRect(model_.BarMarker(hsv_));
}

void ColorWheelWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    mode_ = model_.Area().contains(point) ? model_.HitTest(point) : ColorWheel::None;
    if (mode_ != ColorWheel::None) {
        SetHsv(model_.Apply(mode_, point, hsv_));
        emit hsvPicked(hsv_);
    }
}

void ColorWheelWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The mode from the press holds although the pointer leaves the wheel or bar, so a drag begun
    // on the wheel does not jump to brightness.
    if (!(event->buttons() & Qt::LeftButton) || mode_ == ColorWheel::None)
        return;
    SetHsv(model_.Apply(mode_, event->position().toPoint(), hsv_));
    emit hsvPicked(hsv_);
}
