/*
 * Paints one fade button picture: it picks a size by fadeType, fills the background, draws the
 * ramp polygon and frames it when selected. fadeType indexes three-entry tables, so it must be 0,
 * 1 or 2.
 */
#include "timeline/FadePicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

QPixmap FadePicture(int fadeType, bool selected)
{
    // Plain 72 x 17 (71 for no fade); selected 75..79 x 27..28.
    static const QSize plain[3] = {QSize(71, 17), QSize(72, 17), QSize(72, 17)};
    static const QSize chosen[3] = {QSize(75, 27), QSize(71, 28), QSize(79, 28)};
    const QSize size = selected ? chosen[fadeType] : plain[fadeType];
    QPixmap picture(size);
    picture.fill(selected ? QColor(214, 234, 248) : QColor(240, 240, 240));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 3 keeps the shape clear of the selection frame, whose 2-pixel pen reaches 2
    // pixels in.
    const QRectF area = QRectF(picture.rect()).adjusted(3, 3, -3, -3);
    QPolygonF shape;
    // The outline runs clockwise from the bottom left; the points up to the top right set the
    // fade.
    shape << area.bottomLeft();
    if (fadeType == 0)
        shape << area.topLeft() << area.topRight();
    else if (fadeType == 1)
        shape << QPointF(area.center().x(), area.top()) << area.topRight();
    else
        shape << area.topRight();
    shape << area.bottomRight();
    QLinearGradient ramp(area.topLeft(), area.topRight());
    ramp.setColorAt(0, QColor(40, 40, 40));
    ramp.setColorAt(1, Qt::white);
    painter.setBrush(ramp);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.drawPolygon(shape);
    if (selected) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(46, 134, 222), 2));
        painter.drawRect(QRectF(picture.rect()).adjusted(1, 1, -1, -1));
    }
    return picture;
}
