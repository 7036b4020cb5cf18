#pragma once

#include "timeline/ColorWheel.h"

#include <QImage>
#include <QWidget>

// Paints the colour wheel and its brightness bar with their markers and turns presses and
// drags on them into a new hue and saturation, or brightness.
class ColorWheelWidget : public QWidget {
    Q_OBJECT
public:
    explicit ColorWheelWidget(QWidget* parent = nullptr);

    void SetHsv(const Hsv& hsv);
    const Hsv& CurrentHsv() const { return hsv_; }
    const ColorWheel& Model() const { return model_; }
    ColorWheel::DragMode Mode() const { return mode_; }

signals:
    void hsvPicked(const Hsv& hsv);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    ColorWheel model_;
    QImage wheel_;
    Hsv hsv_;
    ColorWheel::DragMode mode_ = ColorWheel::None;
};
