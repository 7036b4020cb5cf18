/*
 * Turns points on a hue and saturation disc and on a brightness bar into colour values, and colour
 * values back into marker places. Layout has to come first, as hit tests, markers and Apply work
 * from the corner it stores. The wheel picture depends on nothing but the background, while the
 * bar follows the current hue and saturation through its palette.
 */
#include "timeline/ColorWheel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr double kPi = 3.14159265358;
}

void ColorWheel::Layout(QPoint topLeft)
{
    origin_ = topLeft;
    bar_.Create(20, kPictureHeight);
    // Row k holds palette index k, so UpdateValueBar can recolour the bar without touching its
    // pixels.
    for (int k = 0; k < kPictureHeight; ++k)
        std::fill(bar_.Row(k), bar_.Row(k) + 20, std::uint8_t(k));
}

QRect ColorWheel::BarRect() const
{
    return QRect(QPoint(origin_.x() + kPictureWidth + 10, origin_.y()), QSize(20, kPictureHeight));
}

ColorWheel::DragMode ColorWheel::HitTest(QPoint point) const
{
    const QPoint c = Centre();
    if (PointDistance(point.x(), point.y(), c.x(), c.y()) <= kRadius)
        return Wheel;
    if (BarRect().contains(point))
        return Bar;
    return None;
}

Hsv ColorWheel::Apply(DragMode mode, QPoint point, Hsv hsv) const
{
    const QPoint c = Centre();
    if (mode == Wheel) {
        // Screen y grows downwards, so it is flipped to make hue run counter-clockwise from the
        // right: a point straight above the centre gives 90, one straight below gives -90 and so
        // 270.
        const int dy = c.y() - point.y();
        const int dx = point.x() - c.x();
        int hue = 0;
        if (dx != 0 || dy != 0) {
            hue = int(std::atan2(double(dy), double(dx)) * 180.0 / kPi);
            if (hue < 0)
                hue += 360;
        }
        hsv.h = hue;
        const int distance = PointDistance(point.x(), point.y(), c.x(), c.y());
        // Distance 50 gives 127; a drag that leaves the wheel stays at 255.
        hsv.s = std::min(int(distance * 255.0 / 100.0), 255);
    } else if (mode == Bar) {
        const QRect bar = BarRect();
        const int bottom = bar.top() + bar.height();
        // The top edge gives 255, the last row 1; clamping covers drags past either end.
        hsv.v = std::clamp(int((bottom - point.y()) * 255.0 / bar.height()), 0, 255);
    }
    return hsv;
}

QRect ColorWheel::WheelMarker(const Hsv& hsv) const
{
    const double h = hsv.h * kPi / 180.0;
    // Whole-number division: saturation 127 gives radius 49.
    const double r = hsv.s * 100 / 255;
    const QPoint c = Centre();
    const QPoint p(c.x() + int(std::cos(h) * r), c.y() - int(std::sin(h) * r));
    return QRect(p.x() - 5, p.y() - 5, 10, 10);
}

QRect ColorWheel::BarMarker(const Hsv& hsv) const
{
    const QRect bar = BarRect();
    const int bottom = bar.top() + bar.height();
    const int y = bottom - int(bar.height() * hsv.v / 255.0);
    return QRect(QPoint(bar.left() - 2, y - 4), QPoint(bar.left() + bar.width() + 2, y + 4));
}

QImage ColorWheel::WheelPicture(QRgb background)
{
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    for (int y = 0; y < kPictureHeight; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kPictureWidth; ++x) {
            const int dx = x - kRadius;
            const int dy = kRadius - y;
            const double rho = std::sqrt(double(dx * dx + dy * dy));
            if (rho > kRadius) {
                line[x] = background;
                continue;
            }
            int hue = int(std::atan2(double(dy), double(dx)) * 180.0 / kPi);
            if (hue < 0)
                hue += 360;
            const Rgb rgb = HsvToRgb({hue, int(rho * 255 / 100), 255});
            line[x] = qRgb(rgb.r, rgb.g, rgb.b);
        }
    }
    return image;
}

void ColorWheel::UpdateValueBar(const Hsv& hsv)
{
    std::vector<std::uint8_t> triples(256 * 3, 0);
    const int h = kPictureHeight;
    for (int k = 0; k < h; ++k) {
        // Row 0 gets brightness 253 and row 200 gets 0. The palette entries from 201 on stay black
        // and no row uses them.
        const Rgb rgb = HsvToRgb({hsv.h, hsv.s, int((h - 1 - k) * 255.0 / h)});
        triples[3 * k] = std::uint8_t(rgb.r);
        triples[3 * k + 1] = std::uint8_t(rgb.g);
        triples[3 * k + 2] = std::uint8_t(rgb.b);
    }
    bar_.SetPalette(triples.data());
}
