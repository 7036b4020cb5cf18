/*
 * Draws smooth curves through points and picks a readable text colour for a part of an image.
 * TextColorOn compares black and white by LowContrast, which samples pixels and rates each with
 * ContrastRatio, itself built on Luminance.
 */
#include "kit/KitPaint.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace KitPaint {

QPainterPath CardinalCurve(const std::vector<QPointF>& points, double tension)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        // The end points have no outer neighbour, so they stand in for it themselves. For (0,0),
        // (30,0), (60,0) at tension 0.5 the first segment gets control points at x = 5 and x = 20
        // and ends at 30.
        const QPointF p0 = points[i == 0 ? 0 : i - 1];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[i + 2 < points.size() ? i + 2 : i + 1];
        path.cubicTo(p1 + (p2 - p0) * (tension / 3.0), p2 - (p3 - p1) * (tension / 3.0), p2);
    }
    return path;
}

double Luminance(const QColor& colour)
{
    auto linear = [](int value) {
        const double c = value / 255.0;
        // Undoes the sRGB gamma, since the weights below apply to linear light.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The 0.05 keeps the divisor above zero for black; black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double LowContrast(const QImage& image, const QRect& box, const QColor& colour, double ignoredShare)
{
    const QRect inside = box.intersected(image.rect());
    std::vector<double> contrasts;
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2)
            contrasts.push_back(ContrastRatio(image.pixelColor(x, y), colour));
    // With no pixel to look at, for example when the box lies outside the image, the highest
    // possible ratio is returned.
    if (contrasts.empty())
        return 21.0;
    // Picks the rank of the result: 101 samples and a share of 0.1 give index 10, so the ten
    // lowest contrasts are passed over. nth_element then puts just that rank in place, without a
    // full sort.
    const auto low = contrasts.begin() + std::ptrdiff_t(double(contrasts.size() - 1) * std::clamp(ignoredShare, 0.0, 1.0));
    std::nth_element(contrasts.begin(), low, contrasts.end());
    return *low;
}

QColor TextColorOn(const QImage& image, const QRect& box)
{
    const QColor black(0, 0, 0), white(255, 255, 255);
    // Black wins a tie, which includes an empty box.
    return LowContrast(image, box, black) >= LowContrast(image, box, white) ? black : white;
}

}  // namespace KitPaint
