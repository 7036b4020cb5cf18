/*
 * Turns curve parameters into a picture by way of the engine. The constructor and ShowCurve each
 * build a JSON request, Request sends it and converts the reply into plot coordinates in points_,
 * and Render strokes a spline through those points for paintEvent. Because points_ is kept between
 * requests, a repaint redraws the last curve without asking the engine again.
 */
#include "timeline/CCurveCustomStatic.h"

#include "EventData.h"
#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A cardinal spline through the points (tension 0.5, as the usual default).
QPainterPath Spline(const std::vector<QPointF>& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    const double tension = 0.5;
    // Each segment needs a neighbour on both sides, so at the ends the end point stands in for the
    // missing one. For samples one apart in x, p2 - p0 is 2 wide inside the curve and 2 * 0.5 / 3
    // puts the control point a third of the way along the segment.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const QPointF p0 = points[i == 0 ? 0 : i - 1];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[i + 2 < points.size() ? i + 2 : i + 1];
        const QPointF c1 = p1 + (p2 - p0) * (tension / 3.0);
        const QPointF c2 = p2 - (p3 - p1) * (tension / 3.0);
        path.cubicTo(c1, c2, p2);
    }
    return path;
}

}  // namespace

CCurveCustomStatic::CCurveCustomStatic(UIDataServer& facade, QWidget* parent) : QWidget(parent), facade_(facade)
{
    setFixedSize(kWidth, kHeight);
    JsonRequest request;
    request.AddInt("curve_type", 0);
    request.AddDouble("s", 0.0);
    request.AddDouble("e", 300.0);
    request.AddDouble("step", 1.0);
    request.AddDouble("x_offset", 0.0);
    request.AddDouble("y_offset", 0.0);
    request.AddDouble("x_scale", 1.0);
    request.AddDouble("amplitude", 127.0);
    Request(request.ToText());
}

void CCurveCustomStatic::ShowCurve(const CurveParams& params, int curveType, bool redraw)
{
    JsonRequest request;
    request.AddInt("curve_type", curveType);
    request.AddDouble("s", 0.0);
    request.AddDouble("e", 300.0);
    request.AddDouble("step", 1.0);
    request.AddDouble("x_offset", params.xOffset);
    request.AddDouble("y_offset", params.yOffset);
    request.AddDouble("x_scale", params.xScale);
    request.AddDouble("amplitude", params.amplitude);
    request.AddDouble("phasing", params.phasing);
    Request(request.ToText());
    if (redraw)
        update();
}

void CCurveCustomStatic::SetCurve(int curveType, const CurveParams* params)
{
    if (curveType >= 0 && curveType <= 7 && params != nullptr)
        ShowCurve(*params, curveType, false);
}

void CCurveCustomStatic::Request(const char* json)
{
    // The old points go first, so a reply without arrays leaves an empty plot rather than the
    // previous curve.
    points_.clear();
    std::vector<double> xs, ys;
    // The handler fills xs and ys by reference and the loop below reads them straight away, so
    // this relies on Send running the handler before it returns.
    facade_.Send("CurveCalcArray", json, [&](EventData* reply) {
        ReadDoubleArray(reply, "x_array", xs);
        ReadDoubleArray(reply, "y_array", ys);
    });
    for (std::size_t i = 0; i < ys.size() && i < xs.size(); ++i) {
        const float y = float(ys[i]);
        // Flips and scales a level to the plot: 255 gives y = 0, 127 gives about 50.2 and 0 gives
        // 100. That last value is just below pixel row 99, which the two-pixel pen in Render still
        // covers.
        points_.emplace_back(float(xs[i]), float(100 - double(y) * 100 / 255));
    }
}

QImage CCurveCustomStatic::Render() const
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(220, 220, 220));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2.0));
    painter.drawPath(Spline(points_));
    // Smoothing would blur the one-pixel dotted axes, so it is switched off once the curve is
    // drawn.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(255, 0, 0), 1, Qt::DotLine));
    painter.drawLine(0, 99, 300, 99);
    painter.drawLine(0, 0, 0, 100);
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(3, 0, 40, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("255"));
    painter.drawText(QRect(3, 88, 40, 12), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("0"));
    return image;
}

void CCurveCustomStatic::paintEvent(QPaintEvent*)
{
    QPainter(this).drawImage(0, 0, Render());
}
