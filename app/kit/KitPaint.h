#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>

#include <vector>

// Small drawing helpers the custom windows share.
namespace KitPaint {

// A cardinal spline through the points; 0.5 is the usual tension.
QPainterPath CardinalCurve(const std::vector<QPointF>& points, double tension = 0.5);

// Relative luminance (0 black .. 1 white) and the contrast ratio of two colours (1 .. 21).
double Luminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);

// The contrast of a colour that all but a share of the pixels of the image inside the box
// reach (every second pixel is looked at), so a thin line under a text does not count.
double LowContrast(const QImage& image, const QRect& box, const QColor& colour, double ignoredShare = 0.1);
// Black or white, whichever stands out more on those pixels.
QColor TextColorOn(const QImage& image, const QRect& box);

}  // namespace KitPaint
