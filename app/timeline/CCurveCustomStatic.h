#pragma once

#include "timeline/CurveParams.h"

#include <QPointF>
#include <QWidget>

#include <vector>

class UIDataServer;

// The curve preview of the curve dialogs: asks the engine for 300 samples of a curve and
// draws them as a smooth line on a 300 x 100 plot, level 0 at the bottom, 255 at the top.
class CCurveCustomStatic : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 100;

    // Loads a first curve (constant, scale 1, amplitude 127) without drawing.
    explicit CCurveCustomStatic(UIDataServer& facade, QWidget* parent = nullptr);

    // Replaces the points with the samples of the curve; redraw: repaint the control.
    void ShowCurve(const CurveParams& params, int curveType, bool redraw);
    // For curve types 0..7: ShowCurve without redraw; other types change nothing.
    void SetCurve(int curveType, const CurveParams* params);

    const std::vector<QPointF>& Points() const { return points_; }
    // The plot as it is painted.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Request(const char* json);

    UIDataServer& facade_;
    std::vector<QPointF> points_;
};
