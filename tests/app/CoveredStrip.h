#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>
#include <utility>

// The pixels of a block's covered strip from x = left to right (its top line left out): those
// showing the block's colour dimmed towards grey, and those darker (the hatch lines).
inline std::pair<int, int> CoveredPixels(const QImage& shown, const QRect& strip, int left, int right, QColor colour)
{
    const QColor dimmed((colour.red() * 135 + 128 * 120) / 255, (colour.green() * 135 + 128 * 120) / 255,
                        (colour.blue() * 135 + 128 * 120) / 255);
    int light = 0, dark = 0;
    for (int px = left; px < right; ++px)
        for (int py = strip.top() + 1; py <= strip.bottom(); ++py) {
            const QColor p = shown.pixelColor(px, py);
            if (std::abs(p.red() - dimmed.red()) <= 2 && std::abs(p.green() - dimmed.green()) <= 2 &&
                std::abs(p.blue() - dimmed.blue()) <= 2)
                ++light;
            else if (p.lightness() < dimmed.lightness() - 30)
                ++dark;
        }
    return {light, dark};
}
