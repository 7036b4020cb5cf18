#pragma once

#include <QPoint>
#include <cstdint>

// A colour as the engine and the effect dialogs pass it: red in the low byte, then
// green, then blue.
using ColorRef = std::uint32_t;

constexpr ColorRef MakeColorRef(int r, int g, int b)
{
    return ColorRef(r & 0xFF) | (ColorRef(g & 0xFF) << 8) | (ColorRef(b & 0xFF) << 16);
}
constexpr int RedOf(ColorRef c) { return int(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return int((c >> 8) & 0xFF); }
constexpr int BlueOf(ColorRef c) { return int((c >> 16) & 0xFF); }

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// Hue in degrees 0..359, saturation and value 0..255.
struct Hsv {
    int h = 0, s = 0, v = 0;
    bool operator==(const Hsv&) const = default;
};

// Integer conversions of the colour dialogs; every step truncates toward zero.
Rgb HsvToRgb(const Hsv& hsv);
Hsv RgbToHsv(const Rgb& rgb);

// Whole-pixel distance of two points.
int PointDistance(int x1, int y1, int x2, int y2);
// The point at distance r from (x1, y1) on the line through (x2, y2): the candidate
// toward larger x (above, for a vertical line) when it lies within limit of both ends,
// else the other one.
QPoint PointAlongLine(int r, int limit, int x1, int y1, int x2, int y2);
