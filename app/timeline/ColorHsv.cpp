/*
 * Converts colours between RGB and HSV and finds distances and points on a line, working in
 * doubles and cutting the results to integers. The functions keep no state. A round trip can lose
 * a little: (255, 1, 0) has a hue of 0.2 degrees, stored as 0, and comes back as (255, 0, 0).
 */
#include "timeline/ColorHsv.h"

#include <algorithm>
#include <cmath>

Rgb HsvToRgb(const Hsv& hsv)
{
    const int h = hsv.h;
    const double s = hsv.s;
    const double v = hsv.v;
    if (h == 0 && hsv.s == 0)
        return {hsv.v, hsv.v, hsv.v};
    // c is the spread between the largest channel v and the smallest m. Each branch below puts the
    // third channel between them by hue: h 90, s 255, v 200 gives f 1.5 and red 0 - (1.5 - 2) *
    // 200 = 100, so (100, 200, 0).
    const double c = s * v / 255.0;
    const double m = v - c;
    const int V = int(v);
    const int M = int(m);
    const double f = h / 60.0;
    Rgb out;
    if (h <= 60) {
        out = {V, int(f * c + m), M};
    } else if (h <= 119) {
        out = {int(m - (f - 2) * c), V, M};
    } else if (h <= 179) {
        out = {M, V, int((f - 2) * c + m)};
    } else if (h <= 239) {
        out = {M, int(m - (f - 4) * c), V};
    } else if (h <= 300) {
        out = {int((f - 4) * c + m), M, V};
    } else {
        out = {V, M, int(m - ((h - 360) / 60.0) * c)};
    }
    return out;
}

Hsv RgbToHsv(const Rgb& rgb)
{
    const int mx = std::max({rgb.r, rgb.g, rgb.b});
    const int mn = std::min({rgb.r, rgb.g, rgb.b});
    Hsv out;
    out.v = mx;
    // A grey has no hue, and black would divide by zero below, so hue and saturation stay 0.
    if (mx == mn)
        return out;
    const double span = mx - mn;
    out.s = int(span / mx * 255.0);
    double h;
    if (rgb.r == mx)
        h = (rgb.g - rgb.b) / span;
    else if (rgb.g == mx)
        h = (rgb.b - rgb.r) / span + 2;
    else
        h = (rgb.r - rgb.g) / span + 4;
    h *= 60;
    // With red largest and blue above green the hue comes out negative: (255, 0, 128) gives -30.1,
    // which becomes 329.
    if (h < 0)
        h += 360;
    out.h = int(h);
    if (out.h == 360)
        out.h = 0;
    return out;
}

int PointDistance(int x1, int y1, int x2, int y2)
{
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return int(std::sqrt(dx * dx + dy * dy));
}

QPoint PointAlongLine(int r, int limit, int x1, int y1, int x2, int y2)
{
    double ax, ay, bx, by;
    if (x1 == x2) {
        ax = x1;
        ay = y1 - r;  // above
        bx = x1;
        by = y1 + r;
    } else {
        const double slope = double(y2 - y1) / double(x2 - x1);
        // Splits r into its x and y parts: slope 0.75 and r 5 give dx 5 / 1.25 = 4 and a y step of
        // 3.
        const double dx = r / std::sqrt(1 + slope * slope);
        ax = x1 + dx;
        ay = y1 + slope * dx;
        bx = x1 - dx;
        by = y1 - slope * dx;
    }
    auto within = [&](double x, double y) {
        return int(std::hypot(x - x1, y - y1)) <= limit && int(std::hypot(x - x2, y - y2)) <= limit;
    };
    // From (0, 0) toward (-10, 0) with r 4 and limit 10, the first candidate (4, 0) is 14 away
    // from the far end, so (-4, 0) is returned.
    if (within(ax, ay))
        return QPoint(int(ax), int(ay));
    return QPoint(int(bx), int(by));
}
