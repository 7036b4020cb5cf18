/*
 * Holds a gradient's colour stops in a multimap keyed by pixel x, converts them to and from times,
 * and edits and paints them. selected_ is an iterator into keys_ and must point at a live element
 * after every change, so whatever clears or erases keys also sets it anew. The end keys at 5 and
 * 415 lie outside the inner range 10 to 410, which keeps them first and last in map order.
 */
#include "timeline/GradientKeys.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {
QColor ToQColor(ColorRef c)
{
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

void DrawMarker(QPainter& painter, int x)
{
    if (x == GradientKeys::kStartX) {
        painter.drawRect(0, 40, 10, 10);
    } else if (x == GradientKeys::kEndX) {
        painter.drawRect(410, 40, 10, 10);
    } else {
        const QPoint triangle[4] = {QPoint(x, 50), QPoint(x - 5, 40), QPoint(x + 5, 40), QPoint(x, 50)};
        painter.drawPolyline(triangle, 4);
    }
}
}  // namespace

GradientKeys::GradientKeys()
{
    selected_ = keys_.emplace(kStartX, 0x000000);
    keys_.emplace(kEndX, 0xFFFFFF);
}

bool GradientKeys::IsEndKey(Keys::const_iterator key) const
{
    // Goes by place in the map, not by x; key must not be keys_.end(), since std::next would step
    // past it.
    return key == keys_.begin() || std::next(key) == keys_.end();
}

void GradientKeys::Load(const std::vector<Key>& keys, int durationMs)
{
    keys_.clear();
    selected_ = keys_.emplace(kStartX, 0x000000);
    auto end = keys_.emplace(kEndX, 0xFFFFFF);
    // A key at 500 of 2000 ms gives x 500 * 400 / 2000 + 10 = 110, and a time past the end is
    // clamped to 410. With a length of 0, keys at other times than 0 are dropped.
    for (const Key& key : keys) {
        // selected_ is still the start key here, so this colours the start; of several keys at
        // time 0 the last wins.
        if (key.t == 0)
            selected_->second = key.color;
        else if (key.t == durationMs)
            end->second = key.color;
        else if (durationMs > 0)
            keys_.emplace(std::clamp<long long>(static_cast<long long>(key.t) * 400 / durationMs + 10, 10, 410),
                          key.color);
    }
}

std::vector<GradientKeys::Key> GradientKeys::Times(int durationMs) const
{
    std::vector<Key> out;
    for (const auto& [x, color] : keys_) {
        // Reverses the mapping in Load and drops fractions: x 11 over 1000 ms gives 2.
        int t;
        if (x == kStartX)
            t = 0;
        else if (x == kEndX)
            t = durationMs;
        else
            t = int(static_cast<long long>(x - 10) * durationMs / 400);
        out.push_back({t, color});
    }
    return out;
}

bool GradientKeys::AddAt(QPoint point)
{
    if (point.x() < 10 || point.x() > 409 || point.y() < 50 || point.y() > 99)
        return false;
    // Sampled before the key goes in, so it takes the colour the preview already shows there.
    const QColor shown = Draw().pixelColor(point);
    selected_ = keys_.emplace(point.x(), MakeColorRef(shown.red(), shown.green(), shown.blue()));
    return true;
}

bool GradientKeys::SelectAt(QPoint point)
{
    // Markers can overlap and the first in x order wins: with keys at 100 and 104, a click at x
    // 101 selects 100.
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
        if (point.x() >= it->first - 5 && point.x() < it->first + 5 && point.y() >= 40 && point.y() < 50) {
            selected_ = it;
            return true;
        }
    }
    return false;
}

bool GradientKeys::DragTo(int x)
{
    if (x < 10 || x > 410 || IsEndKey(selected_))
        return false;
    // A map key can't be changed in place, so it is erased and added again; the colour must be
    // read first, as erase invalidates the iterator.
    const ColorRef color = selected_->second;
    keys_.erase(selected_);
    selected_ = keys_.emplace(x, color);
    // An inner key never passes the end keys: emplace keeps equal x after the earlier.
    return true;
}

bool GradientKeys::DeleteSelected()
{
    if (keys_.size() <= 2 || IsEndKey(selected_))
        return false;
    // An inner key has at least the end key after it, so erase never returns keys_.end() here.
    selected_ = keys_.erase(selected_);
    return true;
}

void GradientKeys::SetSelectedColor(ColorRef color)
{
    selected_->second = color;
}

QImage GradientKeys::Draw() const
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Ruler: long ticks every 40 pixels with labels, medium every 20, short every 10.
    for (int k = 0; k <= 10; ++k) {
        const int x = 10 + 40 * k;
        painter.drawLine(x, 15, x, 25);
        if (k >= 1 && k <= 9)
            painter.drawText(QRect(x - 20, 0, 40, 14), Qt::AlignHCenter | Qt::AlignTop, QString::number(40 * k));
    }
    for (int k = 0; k < 20; ++k)
        painter.drawLine(30 + 20 * k, 18, 30 + 20 * k, 25);
    for (int k = 0; k < 40; ++k)
        painter.drawLine(20 + 10 * k, 21, 20 + 10 * k, 25);

    // Markers and the band, key by key.
    int previousX = 10;
    ColorRef previousColor = 0;
    bool first = true;
    for (const auto& [x, color] : keys_) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        DrawMarker(painter, x);
        if (first) {
            previousColor = color;
            first = false;
        } else if (x > previousX) {
            // The ramp follows the segment's diagonal, so the colour AddAt samples depends on y as
            // well as x.
            QLinearGradient ramp(QPointF(previousX, 50), QPointF(x, 100));
            ramp.setColorAt(0, ToQColor(previousColor));
            ramp.setColorAt(1, ToQColor(color));
            ramp.setSpread(QGradient::RepeatSpread);
            painter.fillRect(QRect(QPoint(previousX, 50), QPoint(x - 1, 99)), ramp);
        }
        // The start key at 5 passes on only its colour, and the band begins at 10. Two keys at one
        // x paint nothing between them, but the later colour takes over, which gives a hard edge.
        if (x >= 10) {
            previousX = x;
            previousColor = color;
        }
    }
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::NoBrush);
    DrawMarker(painter, selected_->first);
    return image;
}
