#pragma once

#include "timeline/CDIB.h"
#include "timeline/ColorHsv.h"

#include <QImage>
#include <QPoint>
#include <QRect>

// The geometry and arithmetic of the hue/saturation wheel and its brightness bar, apart
// from painting: the wheel picture (202 x 201) with its centre 100 pixels in, the 20-pixel
// bar 10 pixels to its right, hit tests and what a point there means.
class ColorWheel {
public:
    static constexpr int kRadius = 100;
    static constexpr int kPictureWidth = 202;
    static constexpr int kPictureHeight = 201;

    enum DragMode { None = 0, Wheel = 1, Bar = 2 };

    // Places the wheel picture's top-left corner.
    void Layout(QPoint topLeft);
    QRect PictureRect() const { return QRect(origin_, QSize(kPictureWidth, kPictureHeight)); }
    QPoint Centre() const { return origin_ + QPoint(kRadius, kRadius); }
    QRect BarRect() const;
    // Wheel and bar together: where a press can start a drag.
    QRect Area() const { return PictureRect().united(BarRect()); }

    // The drag a press at the point starts: the wheel within the radius, else the bar.
    DragMode HitTest(QPoint point) const;
    // Hue and saturation (mode Wheel) or brightness (mode Bar) of a point; the other
    // parts of hsv stay.
    Hsv Apply(DragMode mode, QPoint point, Hsv hsv) const;

    QRect WheelMarker(const Hsv& hsv) const;
    QRect BarMarker(const Hsv& hsv) const;

    // The wheel at full brightness; pixels outside the circle take the background.
    static QImage WheelPicture(QRgb background);
    // The bar for a hue and saturation: brightest at the top, black at the bottom.
    void UpdateValueBar(const Hsv& hsv);
    const CDIB& ValueBar() const { return bar_; }

private:
    QPoint origin_;
    CDIB bar_;
};
